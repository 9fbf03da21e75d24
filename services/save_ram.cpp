// Battery save RAM: loading it (with the backup and the legacy file name), saving it
// atomically, and the flush tick that writes it when it changed.
#include "services/save_ram.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/runtime_init.h"
#include "platform/platform.h"
#include "runtime/game_info.h"
#include "runtime/bridge_bus.h"
#include "runtime/deadline.h"
#include "runtime/frame_driver.h"
#include "services/savestate_slots.h"
#include "base/log.h"

namespace {
constexpr size_t kPathCapacity = 128;
constexpr size_t kLegacyCapacity = 64;

enum class ReadResult { Missing, Unreadable, WrongSize, Read };

// Reads up to `size` bytes of the file into `into` (only the bytes that arrived are stored).
// A file of another size than the save RAM is read as far as it goes and reported as
// WrongSize: it is not a save of this cartridge as it stands.
ReadResult read_prefix(const char* path, uint8_t* into, uint32_t size, uint32_t* got, uint64_t* file_size) {
    *got = 0;
    *file_size = 0;
    if (!platform_file_exists(path)) return ReadResult::Missing;
    if (!platform_is_regular_file(path) || !platform_file_size(path, file_size)) return ReadResult::Unreadable;
    std::vector<uint8_t> buffer;
    if (!platform_read_file_head(path, size, &buffer) || (buffer.empty() && size > 0)) return ReadResult::Unreadable;
    std::memcpy(into, buffer.data(), buffer.size());
    *got = uint32_t(buffer.size());
    return *file_size == size ? ReadResult::Read : ReadResult::WrongSize;
}

// A backup is sound when it holds exactly one SRAM image.
bool backup_is_sound(const std::string& backup, uint32_t size) {
    uint64_t file_size = 0;
    return platform_is_regular_file(backup) && platform_file_size(backup, &file_size) && file_size == size;
}

bool load_backup(const std::string& backup, uint8_t* sram, uint32_t size) {
    if (!backup_is_sound(backup, size)) return false;
    std::vector<uint8_t> bytes;
    if (!platform_read_file(backup, &bytes) || bytes.size() != size) return false;
    std::memcpy(sram, bytes.data(), size);
    return true;
}

void migrate_legacy(const SaveFiles& files, const char* path) {
    const GameInfo* info = runtime_game_info();
    if (!info || !info->id || !info->id[0] || std::strcmp(files.save_dir, "saves") != 0) return;
    // The legacy file is the title's own: a ROM with saves of its own never takes it.
    if (files.file_stem[0]) return;
    if (platform_file_readable(path)) return;
    char legacy[kLegacyCapacity];
    std::snprintf(legacy, sizeof(legacy), "saves/%s.srm", info->id);
    if (std::strcmp(legacy, path) == 0) return;
    std::vector<uint8_t> bytes;
    if (!platform_read_file(legacy, &bytes)) return;
    savestate_make_dirs(files);
    // The copy goes through the same temporary-and-rename step as a save: a copy cut short
    // never stands under the new name.
    if (!platform_write_file_atomic(path, bytes.data(), bytes.size())) return;
    log_info("save_ram", "[saves] migrated legacy %s -> %s\n", legacy, path);
}

// A name longer than the buffer is cut, as the slots' names are.
void sram_file_name(const SaveFiles& files, char* out) {
    const char* stem = files.file_stem;
    const int length = stem[0] ? std::snprintf(out, kPathCapacity, "%s/%s.srm", files.save_dir, stem)
                               : std::snprintf(out, kPathCapacity, "%s/save.srm", files.save_dir);
    (void)length;
}

// After a load or a save the file and the running save RAM agree.
void flush_baseline(SramFlush& flush, const uint8_t* sram, uint32_t size) {
    flush.seen.assign(sram, sram + size);
    flush.on_disk = flush.seen;
    flush.pending = false;
}

const char* why(int error_number) {
    static std::string text;
    text = platform_error_text(error_number);
    return text.c_str();
}
}  // namespace

void sram_load(SaveFiles& files) {
    uint8_t* sram = runtime_sram();
    const uint32_t size = runtime_sram_size();
    if (!sram || size == 0) return;
    char path[kPathCapacity];
    sram_file_name(files, path);
    migrate_legacy(files, path);
    uint32_t got = 0;
    uint64_t file_size = 0;
    const ReadResult result = read_prefix(path, sram, size, &got, &file_size);
    if (result == ReadResult::Read) {
        flush_baseline(files.flush, sram, size);
        return;
    }
    const std::string backup = std::string(path) + ".bak";
    if (load_backup(backup, sram, size)) {
        if (result == ReadResult::WrongSize)
            log_info("save_ram", "[saves] %s is %llu bytes, not the cartridge's %u; loaded the backup %s\n", path,
                     (unsigned long long)file_size, size, backup.c_str());
        else
            log_error("save_ram", "[saves] %s is %s; loaded the backup %s\n", path,
                      result == ReadResult::Missing ? "missing" : "unreadable", backup.c_str());
        flush_baseline(files.flush, sram, size);
        return;
    }
    if (result == ReadResult::WrongSize) {
        // No sound backup: the bytes that fit are the best there is.
        if (got < size) log_error("save_ram", "Error reading %s\n", path);
        else
            log_info("save_ram", "[saves] %s is %llu bytes, not the cartridge's %u; read its first %u\n", path,
                     (unsigned long long)file_size, size, size);
    } else if (result == ReadResult::Unreadable) {
        log_error("save_ram", "Error reading %s\n", path);
    }
    flush_baseline(files.flush, sram, size);
}

int sram_save(SaveFiles& files) {
    uint8_t* sram = runtime_sram();
    const uint32_t size = runtime_sram_size();
    if (!sram || size == 0) return 1;
    savestate_make_dirs(files);
    char path[kPathCapacity];
    sram_file_name(files, path);
    const int ok = sram_write_atomic(files, path, sram, size);
    if (ok) flush_baseline(files.flush, sram, size);
    return ok;
}

int sram_flush_tick(SaveFiles& files, double now_seconds) {
    SramFlush& flush = files.flush;
    const uint8_t* sram = runtime_sram();
    const uint32_t size = runtime_sram_size();
    if (!sram || size == 0) return 0;
    if (flush.seen.size() != size) {
        // A console that was not loaded through sram_load: start watching from here.
        flush_baseline(files.flush, sram, size);
        return 0;
    }
    if (std::memcmp(flush.seen.data(), sram, size) != 0) {
        std::memcpy(flush.seen.data(), sram, size);
        flush.changed_at = now_seconds;
        flush.pending = true;
        return 0;
    }
    if (!flush.pending || now_seconds - flush.changed_at < kSramFlushQuietSeconds) return 0;
    if (flush.on_disk.size() == size && std::memcmp(flush.on_disk.data(), sram, size) == 0) {
        flush.pending = false;   // changed and changed back
        return 0;
    }
    if (sram_save(files)) return 1;
    // A failed write said why; the next try waits for another quiet spell.
    flush.changed_at = now_seconds;
    return 0;
}

int sram_write_atomic(SaveFiles& files, const char* path, const uint8_t* bytes, uint32_t length) {
    if (!path || !path[0] || (!bytes && length)) return 0;
    if (std::strlen(path) > 4096) return 0;
    const std::string target = path;
    PlatformWriteStep step = kPlatformWriteDone;
    int error = 0;
    // The current file stays as "<file>.bak"; a current file of the wrong size is damaged and
    // never takes the place of a sound backup.
    if (platform_write_file_atomic_with_backup(target, bytes, length, &step, &error)) return 1;
    if (step == kPlatformWriteBackup)
        log_error("save_ram", "Unable to rotate %s to %s.bak: %s\n", path, path, why(error));
    else if (step == kPlatformWriteRename)
        log_error("save_ram", "Unable to publish %s: %s\n", path, why(error));
    else
        log_error("save_ram", "Unable to write %s.tmp: %s\n", path, why(error));
    saves_note_failure(files, "the save RAM");
    return 0;
}
