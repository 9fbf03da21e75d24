#include "services/save_ram.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/runtime.h"
#include "platform/platform.h"
#include "game/game_info.h"
#include "runtime/bridge_bus.h"
#include "runtime/deadline.h"
#include "runtime/frame_driver.h"
#include "services/savestate_slots.h"

namespace {
constexpr size_t kPathCapacity = 128;
constexpr size_t kLegacyCapacity = 64;
constexpr size_t kCopyBlock = 4096;

enum class ReadResult { Missing, Unreadable, Read };

// Reads up to `size` bytes of the file into `into` (only the bytes that arrived are stored).
ReadResult read_prefix(const char* path, uint8_t* into, uint32_t size, uint32_t* got) {
    *got = 0;
    if (!platform_file_exists(path)) return ReadResult::Missing;
    if (!platform_is_regular_file(path)) return ReadResult::Unreadable;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return ReadResult::Unreadable;
    std::vector<uint8_t> buffer(size);
    size_t n = std::fread(buffer.data(), 1, size, f);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed || (n == 0 && size > 0)) return ReadResult::Unreadable;
    std::memcpy(into, buffer.data(), n);
    *got = uint32_t(n);
    return ReadResult::Read;
}

// A backup is sound when it holds exactly one SRAM image.
bool load_backup(const std::string& backup, uint8_t* sram, uint32_t size) {
    uint64_t file_size = 0;
    if (!platform_is_regular_file(backup) || !platform_file_size(backup, &file_size) || file_size != size) return false;
    std::vector<uint8_t> bytes;
    if (!platform_read_file(backup, &bytes) || bytes.size() != size) return false;
    std::memcpy(sram, bytes.data(), size);
    return true;
}

void migrate_legacy(const char* path) {
    const GameInfo* info = runtime_game_info();
    if (!info || !info->id || !info->id[0] || std::strcmp(savestate_save_dir(), "saves") != 0) return;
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

void sram_file_name(char* out) { std::snprintf(out, kPathCapacity, "%s/save.srm", savestate_save_dir()); }
}  // namespace

void sram_load() {
    uint8_t* sram = runtime_sram();
    const uint32_t size = runtime_sram_size();
    if (!sram || size == 0) return;
    char path[kPathCapacity];
    sram_file_name(path);
    migrate_legacy(path);
    uint32_t got = 0;
    const ReadResult result = read_prefix(path, sram, size, &got);
    if (result == ReadResult::Read) {
        if (got < size) std::fprintf(stderr, "Error reading %s\n", path);
        return;
    }
    const std::string backup = std::string(path) + ".bak";
    if (load_backup(backup, sram, size)) {
        std::fprintf(stderr, "[saves] %s is %s; loaded the backup %s\n", path,
                     result == ReadResult::Missing ? "missing" : "unreadable", backup.c_str());
        return;
    }
    if (result == ReadResult::Unreadable) std::fprintf(stderr, "Error reading %s\n", path);
}

int sram_save() {
    uint8_t* sram = runtime_sram();
    const uint32_t size = runtime_sram_size();
    if (!sram || size == 0) return 1;
    savestate_make_dirs();
    char path[kPathCapacity];
    sram_file_name(path);
    return sram_write_atomic(path, sram, size);
}

int sram_write_atomic(const char* path, const uint8_t* bytes, uint32_t length) {
    if (!path || !path[0] || (!bytes && length)) return 0;
    if (std::strlen(path) > 4096) return 0;
    const std::string target = path;
    const std::string backup = target + ".bak";
    const std::string temp = target + ".tmp";
    const PlatformFileOps* ops = platform_file_ops();

    const int handle = ops->open_write(temp.c_str());
    if (handle < 0) {
        std::fprintf(stderr, "Unable to write %s\n", temp.c_str());
        return 0;
    }
    bool ok = length == 0 || ops->write(handle, bytes, length) == (long long)length;
    ok = ok && ops->sync(handle);
    ok = ops->close(handle) && ok;
    if (!ok) {
        std::fprintf(stderr, "Unable to write %s\n", temp.c_str());
        ops->remove(temp.c_str());
        return 0;
    }

    // The current file becomes the backup by a second name (a hard link), so it stays under
    // its own name until the rename below replaces it in one step. Where links are not
    // available it is moved to the backup name instead; then the backup stands in for it
    // until the new file is in place.
    bool moved = false;
    if (platform_is_regular_file(target)) {
        ops->remove(backup.c_str());
        if (!ops->link(target.c_str(), backup.c_str())) {
            if (!ops->rename(target.c_str(), backup.c_str())) {
                std::fprintf(stderr, "Unable to rotate %s to %s\n", target.c_str(), backup.c_str());
                ops->remove(temp.c_str());
                return 0;
            }
            moved = true;
        }
    }
    if (!ops->rename(temp.c_str(), target.c_str())) {
        std::fprintf(stderr, "Unable to publish %s\n", target.c_str());
        if (moved) ops->rename(backup.c_str(), target.c_str());
        ops->remove(temp.c_str());
        return 0;
    }
    return 1;
}
