#include "services/save_ram.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/runtime.h"
#include "platform/platform.h"
#include "runtime/game_info.h"
#include "runtime/bridge_bus.h"
#include "runtime/deadline.h"
#include "runtime/frame_driver.h"
#include "services/savestate_slots.h"

namespace {
constexpr size_t kPathCapacity = 128;
constexpr size_t kLegacyCapacity = 64;
constexpr size_t kCopyBlock = 4096;

enum class ReadResult { Missing, Unreadable, WrongSize, Read };

// What the running game's save RAM held when it was last looked at, and what the save RAM
// file holds (as far as this program wrote or read it), for the write after a quiet spell.
struct FlushState {
    std::vector<uint8_t> seen;
    std::vector<uint8_t> on_disk;
    double changed_at = 0;
    bool pending = false;
};
FlushState g_flush;

// Reads up to `size` bytes of the file into `into` (only the bytes that arrived are stored).
// A file of another size than the save RAM is read as far as it goes and reported as
// WrongSize: it is not a save of this cartridge as it stands.
ReadResult read_prefix(const char* path, uint8_t* into, uint32_t size, uint32_t* got, uint64_t* file_size) {
    *got = 0;
    *file_size = 0;
    if (!platform_file_exists(path)) return ReadResult::Missing;
    if (!platform_is_regular_file(path) || !platform_file_size(path, file_size)) return ReadResult::Unreadable;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return ReadResult::Unreadable;
    std::vector<uint8_t> buffer(size);
    size_t n = std::fread(buffer.data(), 1, size, f);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed || (n == 0 && size > 0)) return ReadResult::Unreadable;
    std::memcpy(into, buffer.data(), n);
    *got = uint32_t(n);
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

void migrate_legacy(const char* path) {
    const GameInfo* info = runtime_game_info();
    if (!info || !info->id || !info->id[0] || std::strcmp(savestate_save_dir(), "saves") != 0) return;
    // The legacy file is the title's own: a ROM with saves of its own never takes it.
    if (savestate_file_stem()[0]) return;
    std::FILE* current = std::fopen(path, "rb");
    if (current) {
        std::fclose(current);
        return;
    }
    char legacy[kLegacyCapacity];
    std::snprintf(legacy, sizeof(legacy), "saves/%s.srm", info->id);
    if (std::strcmp(legacy, path) == 0) return;
    std::FILE* in = std::fopen(legacy, "rb");
    if (!in) return;
    savestate_make_dirs();
    std::vector<uint8_t> bytes;
    uint8_t block[kCopyBlock];
    size_t n;
    while ((n = std::fread(block, 1, sizeof(block), in)) > 0) bytes.insert(bytes.end(), block, block + n);
    std::fclose(in);
    // The copy goes through the same temporary-and-rename step as a save: a copy cut short
    // never stands under the new name.
    if (!platform_write_file_atomic(path, bytes.data(), bytes.size())) return;
    std::fprintf(stderr, "[saves] migrated legacy %s -> %s\n", legacy, path);
}

void sram_file_name(char* out) {
    const char* stem = savestate_file_stem();
    if (stem[0]) std::snprintf(out, kPathCapacity, "%s/%s.srm", savestate_save_dir(), stem);
    else std::snprintf(out, kPathCapacity, "%s/save.srm", savestate_save_dir());
}

// After a load or a save the file and the running save RAM agree.
void flush_baseline(const uint8_t* sram, uint32_t size) {
    g_flush.seen.assign(sram, sram + size);
    g_flush.on_disk = g_flush.seen;
    g_flush.pending = false;
}

const char* why(int error_number) {
    static std::string text;
    text = platform_error_text(error_number);
    return text.c_str();
}
}  // namespace

void sram_load() {
    uint8_t* sram = runtime_sram();
    const uint32_t size = runtime_sram_size();
    if (!sram || size == 0) return;
    char path[kPathCapacity];
    sram_file_name(path);
    migrate_legacy(path);
    uint32_t got = 0;
    uint64_t file_size = 0;
    const ReadResult result = read_prefix(path, sram, size, &got, &file_size);
    if (result == ReadResult::Read) {
        flush_baseline(sram, size);
        return;
    }
    const std::string backup = std::string(path) + ".bak";
    if (load_backup(backup, sram, size)) {
        if (result == ReadResult::WrongSize)
            std::fprintf(stderr, "[saves] %s is %llu bytes, not the cartridge's %u; loaded the backup %s\n", path,
                         (unsigned long long)file_size, size, backup.c_str());
        else
            std::fprintf(stderr, "[saves] %s is %s; loaded the backup %s\n", path,
                         result == ReadResult::Missing ? "missing" : "unreadable", backup.c_str());
        flush_baseline(sram, size);
        return;
    }
    if (result == ReadResult::WrongSize) {
        // No sound backup: the bytes that fit are the best there is.
        if (got < size) std::fprintf(stderr, "Error reading %s\n", path);
        else
            std::fprintf(stderr, "[saves] %s is %llu bytes, not the cartridge's %u; read its first %u\n", path,
                         (unsigned long long)file_size, size, size);
    } else if (result == ReadResult::Unreadable) {
        std::fprintf(stderr, "Error reading %s\n", path);
    }
    flush_baseline(sram, size);
}

int sram_save() {
    uint8_t* sram = runtime_sram();
    const uint32_t size = runtime_sram_size();
    if (!sram || size == 0) return 1;
    savestate_make_dirs();
    char path[kPathCapacity];
    sram_file_name(path);
    const int ok = sram_write_atomic(path, sram, size);
    if (ok) flush_baseline(sram, size);
    return ok;
}

int sram_flush_tick(double now_seconds) {
    const uint8_t* sram = runtime_sram();
    const uint32_t size = runtime_sram_size();
    if (!sram || size == 0) return 0;
    if (g_flush.seen.size() != size) {
        // A console that was not loaded through sram_load: start watching from here.
        flush_baseline(sram, size);
        return 0;
    }
    if (std::memcmp(g_flush.seen.data(), sram, size) != 0) {
        std::memcpy(g_flush.seen.data(), sram, size);
        g_flush.changed_at = now_seconds;
        g_flush.pending = true;
        return 0;
    }
    if (!g_flush.pending || now_seconds - g_flush.changed_at < kSramFlushQuietSeconds) return 0;
    if (g_flush.on_disk.size() == size && std::memcmp(g_flush.on_disk.data(), sram, size) == 0) {
        g_flush.pending = false;   // changed and changed back
        return 0;
    }
    if (sram_save()) return 1;
    // A failed write said why; the next try waits for another quiet spell.
    g_flush.changed_at = now_seconds;
    return 0;
}

int sram_write_atomic(const char* path, const uint8_t* bytes, uint32_t length) {
    if (!path || !path[0] || (!bytes && length)) return 0;
    if (std::strlen(path) > 4096) return 0;
    const std::string target = path;
    const std::string backup = target + ".bak";
    const std::string temp = target + ".tmp";
    const PlatformFileOps* ops = platform_file_ops();

    errno = 0;
    const int handle = ops->open_write(temp.c_str());
    if (handle < 0) {
        std::fprintf(stderr, "Unable to write %s: %s\n", temp.c_str(), why(errno));
        return 0;
    }
    int reason = 0;
    errno = 0;
    bool ok = length == 0 || ops->write(handle, bytes, length) == (long long)length;
    if (!ok) reason = errno ? errno : ENOSPC;   // a short write without a reason: the disk is full
    ok = ok && ops->sync(handle);
    if (!ok && !reason) reason = errno;
    errno = 0;
    const bool closed = ops->close(handle);
    if (!closed && !reason) reason = errno;
    ok = closed && ok;
    if (!ok) {
        std::fprintf(stderr, "Unable to write %s: %s\n", temp.c_str(), why(reason));
        ops->remove(temp.c_str());
        return 0;
    }

    // The current file becomes the backup by a second name (a hard link), so it stays under
    // its own name until the rename below replaces it in one step. Where links are not
    // available it is moved to the backup name instead; then the backup stands in for it
    // until the new file is in place. A current file of the wrong size is damaged: it never
    // takes the place of a sound backup.
    bool moved = false;
    uint64_t current_size = 0;
    const bool current_damaged =
        platform_is_regular_file(target) && platform_file_size(target, &current_size) && current_size != length;
    if (platform_is_regular_file(target) && !(current_damaged && backup_is_sound(backup, length))) {
        ops->remove(backup.c_str());
        if (!ops->link(target.c_str(), backup.c_str())) {
            errno = 0;
            if (!ops->rename(target.c_str(), backup.c_str())) {
                std::fprintf(stderr, "Unable to rotate %s to %s: %s\n", target.c_str(), backup.c_str(), why(errno));
                ops->remove(temp.c_str());
                return 0;
            }
            moved = true;
        }
    }
    errno = 0;
    if (!ops->rename(temp.c_str(), target.c_str())) {
        std::fprintf(stderr, "Unable to publish %s: %s\n", target.c_str(), why(errno));
        if (moved) ops->rename(backup.c_str(), target.c_str());
        ops->remove(temp.c_str());
        return 0;
    }
    return 1;
}
