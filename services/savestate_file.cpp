// Save-state files, writing side: the console and the title's block behind the header, into
// a buffer or through the platform's replacing write into a file; the load's shared flags.
#include "services/savestate_file.h"

#include <cstdio>
#include <vector>

#include "base/base_hooks.h"
#include "base/hash.h"
#include "base/savestate_stream.h"
#include "platform/platform.h"
#include "services/osd.h"
#include "services/rsguard.h"
#include "services/savestate_file_internal.h"
#include "base/log.h"

namespace {
void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

const char* savestate_last_error(const SaveFiles& files) { return files.last_error; }
void savestate_set_keep_audio(SaveFiles& files, bool keep) { files.keep_audio = keep; }
bool savestate_keep_audio(const SaveFiles& files) { return files.keep_audio; }
uint64_t savestate_write_buffer(Machine& machine, uint8_t* buffer, uint64_t capacity) {
    const GameInfo* info = game_info();
    if (gate_refuses(info)) return 0;
    const char* identity = identity_of(info);
    uint64_t reserve = 0;
    if (identity) {
        if (!rsguard_identity_ok(identity)) return 0;
        reserve = kRsguardHeaderSize;
    }
    if (buffer && capacity < reserve) return 0;
    StateStream st = buffer ? savestate_stream_for_memory_write(buffer, capacity, reserve)
                            : savestate_stream_for_measure(reserve);
    uint32_t header[2] = {current_magic(machine), kStateVersionWritten};
    state_transfer(&st, header, sizeof(header));
    base_audio_lock();
    snes_set_state_version(&machine, kStateVersionWritten);
    snes_serialize(machine.console, &st);
    if (info && info->state_extra_write) info->state_extra_write(&st);
    base_audio_unlock();
    if (st.error) return 0;
    if (identity) return rsguard_wrap(buffer, capacity, st.position - reserve, identity);
    return st.position;
}

bool savestate_write_file(SaveFiles& files, Machine& machine, const char* path) {
    const GameInfo* info = game_info();
    if (!path || !path[0]) return false;
    if (gate_refuses(info)) return false;
    // The state is built in memory and then written beside the slot as "<file>.tmp", flushed
    // and moved over it (the platform's replacing write), so a failed save keeps the previous
    // state whole.
    const bool checked = identity_of(info) == nullptr;   // a title's container has its own check
    const uint64_t state_size = savestate_write_buffer(machine, nullptr, 0);
    const uint64_t need = state_size + (checked && state_size ? kStateCheckBytes : 0);
    // A state the loader would refuse is never put in place of one it accepts.
    if (need > kStateMaxBytes) {
        log_error("savestate_file", "Save write error: %s: the state would be %llu bytes, more than a load accepts (%llu)\n",
                  path, (unsigned long long)need, (unsigned long long)kStateMaxBytes);
        saves_note_failure(files, "a save state");
        return false;
    }
    std::vector<uint8_t> bytes(need);
    if (state_size == 0 || savestate_write_buffer(machine, bytes.data(), state_size) != state_size) {
        log_error("savestate_file", "Save write error: %s: the state could not be built\n", path);
        saves_note_failure(files, "a save state");
        return false;
    }
    if (checked) {
        uint8_t* check = bytes.data() + state_size;
        put_u32(check, kStateCheckTag);
        put_u32(check + 4, static_cast<uint32_t>(state_size));
        put_u32(check + 8, crc32_compute(bytes.data(), state_size));
    }
    PlatformWriteStep step = kPlatformWriteDone;
    int error = 0;
    if (platform_write_file_atomic(path, bytes.data(), bytes.size(), &step, &error)) return true;
    if (step == kPlatformWriteOpen)
        log_error("savestate_file", "Failed fopen for save: %s: %s\n", path, platform_error_text(error).c_str());
    else
        log_error("savestate_file", "Save write error: %s: %s\n", path, platform_error_text(error).c_str());
    saves_note_failure(files, "a save state");
    return false;
}

void saves_set_display(SaveFiles& files, Osd* display) { files.failure_display = display; }

void saves_note_failure(SaveFiles& files, const char* what) {
    if (files.failures++ == 0 && files.failure_display) {
        char text[kOsdTextCapacity];
        std::snprintf(text, sizeof text, "Could not write %s (see terminal)", what && *what ? what : "a save");
        osd_toast(*files.failure_display, text, 4000);
    }
}

int saves_failure_count(const SaveFiles& files) { return files.failures; }
void saves_failures_reset(SaveFiles& files) { files.failures = 0; }
