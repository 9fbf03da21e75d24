// Applies an IPS patch to a ROM image record by record, refusing a truncated patch,
// and the MSU-1 patch step, with a text for each result.
#include "launcher/ips.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/console_profile.h"
#include "launcher/game_id.h"
#include "launcher/launcher_state.h"
#include "launcher/selection.h"
#include "platform/platform.h"
#include "base/log.h"

namespace {

// The caller checks that width bytes are there. Widths of 2, 3 and 4 are used, so the value fits
// in 32 bits: 01 02 03 gives 0x010203.
uint32_t read_be(const uint8_t* p, int width) {
    uint32_t value = 0;
    for (int i = 0; i < width; ++i) value = value << 8 | p[i];
    return value;
}

// Grows the buffer so it holds at least `end` bytes, doubling from its capacity but never
// past the limit (end itself is within it).
bool reserve(uint8_t** buffer, size_t* capacity, size_t end, size_t limit) {
    if (end <= *capacity) return true;
    // With a limit of 100, a capacity of 40 and an end of 90, 40 doubles to 80. 80 is over half
    // the limit, so the next step takes 90 exactly instead of 160. Comparing with half the limit
    // also keeps the doubling from overflowing.
    size_t grown = *capacity ? *capacity : kIpsStartCapacity;
    while (grown < end) grown = grown > limit / 2 ? end : grown * 2;
    if (grown > limit) grown = end;
    // When realloc fails the old block stays valid and *buffer still points to it, so the caller
    // can free it.
    uint8_t* bigger = static_cast<uint8_t*>(std::realloc(*buffer, grown));
    if (!bigger) return false;
    *buffer = bigger;
    *capacity = grown;
    return true;
}

}  // namespace

// The output starts as a copy of the input and the records are applied in patch order, so a later
// record overwrites an earlier one where they overlap.
IpsResult hdk_ips_patch(const uint8_t* input, size_t input_size, const uint8_t* patch, size_t patch_size,
                        size_t max_output, uint8_t** output, size_t* output_size) {
    if (!output || !output_size || (input_size > 0 && !input) || !patch) return kIpsBadArguments;
    if (patch_size < 5) return kIpsBadHeader;
    int width;
    const char* marker;
    if (std::memcmp(patch, "PATCH", 5) == 0) {
        width = 3;
        marker = "EOF";
    } else if (std::memcmp(patch, "IPS32", 5) == 0) {
        width = 4;
        marker = "EEOF";
    } else {
        return kIpsBadHeader;
    }
    // Room for an end marker is required even though the marker is optional: at least 8 bytes for
    // PATCH and 9 for IPS32.
    if (patch_size < static_cast<size_t>(5 + width)) return kIpsBadHeader;
    if (input_size > max_output) return kIpsTooLarge;

    size_t capacity = input_size ? input_size : (max_output < kIpsStartCapacity ? max_output : kIpsStartCapacity);
    // malloc(0) may return null, which would be reported as out of memory, so at least one byte is
    // requested.
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(capacity ? capacity : 1));
    if (!buffer) return kIpsNoMemory;
    if (input_size) std::memcpy(buffer, input, input_size);
    size_t size = input_size;

    IpsResult result = kIpsOk;
    size_t p = 5;
    for (;;) {
        // The marker is tested before the offset is read, so an offset whose bytes spell the
        // marker ends the patch. Whatever follows the marker is ignored.
        if (p + width <= patch_size && std::memcmp(patch + p, marker, static_cast<size_t>(width)) == 0) break;
        if (p + width + 2 > patch_size) {
            result = kIpsTruncated;
            break;
        }
        size_t offset = read_be(patch + p, width);
        size_t length = read_be(patch + p + width, 2);
        p += static_cast<size_t>(width) + 2;
        const uint8_t* data = nullptr;
        uint8_t fill = 0;
        // Bounds are checked before p moves past the data. A size of 0 leaves data null, which
        // later selects the fill.
        if (length > 0) {
            if (p + length > patch_size) {
                result = kIpsTruncated;
                break;
            }
            data = patch + p;
            p += length;
        } else {
            if (p + 3 > patch_size) {
                result = kIpsTruncated;
                break;
            }
            length = read_be(patch + p, 2);
            fill = patch[p + 2];
            p += 3;
        }
        size_t end = offset + length;
        // Checked before reserve, which relies on end being within the limit.
        if (end > max_output) {
            result = kIpsTooLarge;
            break;
        }
        if (!reserve(&buffer, &capacity, end, max_output)) {
            result = kIpsNoMemory;
            break;
        }
        // New memory is uninitialised, so the gap is cleared first. With size 100 and a record of
        // 10 bytes at 120, bytes 100 to 129 become zero and 120 to 129 are then written. A run
        // with count 0 still extends the image to its offset.
        if (end > size) {
            std::memset(buffer + size, 0, end - size);
            size = end;
        }
        if (data) std::memcpy(buffer + offset, data, length);
        else if (length) std::memset(buffer + offset, fill, length);
        if (p + width > patch_size) break;   // ends after a whole record, without a marker
    }
    // Every failure inside the loop breaks to here, so the buffer is freed in one place.
    if (result != kIpsOk) {
        std::free(buffer);
        return result;
    }
    *output = buffer;
    *output_size = size;
    return kIpsOk;
}

bool hdk_ips_apply(const uint8_t* input, size_t input_size, const uint8_t* patch, size_t patch_size, uint8_t** output,
                   size_t* output_size) {
    return hdk_ips_patch(input, input_size, patch, patch_size, hdk_platform_max_image_size(nullptr), output,
                         output_size) == kIpsOk;
}

// Each early return leaves the state as it was, so the offer stays pending after a failure.
void hdk_apply_msu1_patch(LauncherState* state) {
    if (!state || !state->patch_offer_pending || !state->has_file || hdk_text_empty(state->msu1_patch_path)) return;
    uint8_t* rom = nullptr;
    size_t rom_size = 0;
    uint8_t* patch = nullptr;
    size_t patch_size = 0;
    if (!hdk_read_file(state->file_path, &rom, &rom_size)) return;
    if (!hdk_read_file(state->msu1_patch_path, &patch, &patch_size)) {
        std::free(rom);
        return;
    }
    uint8_t* patched = nullptr;
    size_t patched_size = 0;
    size_t limit = hdk_platform_max_image_size(state->platform);
    IpsResult result = hdk_ips_patch(rom, rom_size, patch, patch_size, limit, &patched, &patched_size);
    std::free(rom);
    std::free(patch);
    if (result == kIpsTooLarge) {
        log_error("ips", "launcher: IPS patch refused (%s): the patched ROM would be larger than %zu bytes\n",
                  state->msu1_patch_path, limit);
        return;
    }
    if (result != kIpsOk) {
        log_error("ips", "launcher: IPS patch failed (%s)\n", state->msu1_patch_path);
        return;
    }

    // game.sfc -> game.msu1.sfc in the same folder; a name without an extension gets ".msu1".
    const char* path = state->file_path;
    const char* base = hdk_path_base_name(path);
    const char* dot = std::strrchr(base, '.');
    // The dot is searched in the base name, so dots in folder names don't count. For roms/game.sfc
    // the stem is 4 and the result is roms/game.msu1.sfc; a.b.sfc becomes a.b.msu1.sfc.
    int stem = dot ? static_cast<int>(dot - base) : static_cast<int>(std::strlen(base));
    char out_path[kLauncherSideFileSize];
    int length = snprintf(out_path, sizeof out_path, "%.*s%.*s.msu1%s", static_cast<int>(base - path), path, stem,
                          base, dot ? dot : "");
    // A cut name would be some other file.
    if (length < 0 || static_cast<size_t>(length) >= sizeof out_path) {
        log_error("ips", "launcher: cannot write %s\n", out_path);
        std::free(patched);
        return;
    }
    PlatformWriteStep failed = kPlatformWriteDone;
    bool written = platform_write_file_atomic(out_path, patched, patched_size, &failed);
    std::free(patched);
    if (!written) {
        // The failed step tells a file that could not be opened from a later write failure.
        log_error("ips", failed == kPlatformWriteOpen ? "launcher: cannot write %s\n" : "launcher: short write to %s\n",
                  out_path);
        return;
    }
    log_info("ips", "launcher: wrote MSU-1 patched ROM: %s\n", out_path);
    // Set only once the file is written, and before the selection, so hdk_select_game_file runs
    // with the step already marked done.
    state->patch_step_done = 1;
    hdk_select_game_file(state, out_path);
}

void hdk_skip_msu1_patch(LauncherState* state) {
    if (!state || !state->patch_offer_pending) return;
    state->patch_offer_pending = 0;
    state->patch_step_done = 1;
}
