// Save-state files, loading side: reading the file, the checks on size, magic, version,
// cartridge and title, and the dry pass that refuses a bad state before the machine changes.
#include "services/savestate_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/runtime_apu.h"
#include "console/dma.h"
#include "base/base_hooks.h"
#include "base/hash.h"
#include "platform/platform.h"
#include "runtime/cpu_state.h"
#include "base/switches.h"
#include "runtime/bridge_bus.h"
#include "runtime/deadline.h"
#include "runtime/frame_driver.h"
#include "console/ppu.h"
#include "services/rsguard.h"
#include "services/savestate_file_internal.h"
#include "base/savestate_stream.h"
#include "sound/apu.h"
#include "sound/sdsp.h"
#include "sound/sfx_mixer.h"
#include "base/log.h"

namespace {

constexpr uint64_t kHeaderSize = 8;
constexpr uint32_t kPpuTag = 0x30555050;        // "PPU0"
constexpr uint32_t kPpuBodySize = 66656;
constexpr uint64_t kOldDmaBlockSize = 216;

void set_error(SaveFiles& files, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(files.last_error, sizeof(files.last_error), format, args);
    va_end(args);
}

// Refuses a load: the reason is kept for the caller and said on standard error (the 1st,
// 2nd, 4th, 8th... time, so a caller probing many states does not flood the log).
bool refuse(SaveFiles& files, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(files.last_error, sizeof(files.last_error), format, args);
    va_end(args);
    if (diag_limit_should_print(&files.refusal_limiter))
        log_info("savestate_load", "[saves] state not loaded: %s; nothing was changed\n", files.last_error);
    return false;
}

uint32_t get_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The PPU block begins with its tag and body size wherever the stream stands now plus offset.
bool ppu_header_at(StateStream* st, uint64_t offset) {
    uint8_t probe[8];
    if (!st->peek || !st->peek(st, offset, probe, sizeof(probe))) return false;
    return get_u32(probe) == kPpuTag && get_u32(probe + 4) == kPpuBodySize;
}

// ---- Reading a whole state file ------------------------------------------------------------------

// A file that ends with the check loses it here once the bytes before it match; one whose
// bytes do not is refused. A file without a check (written before there was one) is kept whole.
bool strip_state_check(SaveFiles& files, const char* path, std::vector<uint8_t>* bytes) {
    if (bytes->size() < kStateCheckBytes) return true;
    const uint8_t* check = bytes->data() + bytes->size() - kStateCheckBytes;
    if (get_u32(check) != kStateCheckTag) return true;
    const uint64_t covered = bytes->size() - kStateCheckBytes;
    if (get_u32(check + 4) != covered || get_u32(check + 8) != crc32_compute(bytes->data(), covered))
        return refuse(files, "the state file is damaged: %s (its bytes do not match its check)", path);
    bytes->resize(covered);
    return true;
}

bool read_state_file(SaveFiles& files, const char* path, std::vector<uint8_t>* out, bool quiet_if_missing) {
    uint64_t size = 0;
    if (!path || !platform_is_regular_file(path) || !platform_file_size(path, &size)) {
        if (quiet_if_missing && path && !platform_file_exists(path)) return set_error(files, "%s is missing", path ? path : ""), false;
        return refuse(files, "%s cannot be read", path ? path : "(no path)");
    }
    if (size == 0) return refuse(files, "%s is empty", path);
    if (size > kStateMaxBytes)
        return refuse(files, "%s is %llu bytes (at most %llu)", path, (unsigned long long)size, (unsigned long long)kStateMaxBytes);
    if (!platform_read_file(path, out)) return refuse(files, "%s cannot be read", path);
    if (out->empty() || out->size() > kStateMaxBytes) return refuse(files, "%s changed size while it was read", path);
    return strip_state_check(files, path, out);
}

}  // namespace

bool savestate_load_buffer(SaveFiles& files, Machine& machine, const uint8_t* bytes, uint64_t length) {
    files.last_error[0] = 0;
    savestate_clear_refusal();
    if (!bytes) return refuse(files, "no state given");
    if (length > kStateMaxBytes) return refuse(files, "the state is %llu bytes (at most %llu)", (unsigned long long)length,
                                               (unsigned long long)kStateMaxBytes);
    const GameInfo* info = game_info();
    if (gate_refuses(info)) return false;
    Snes* snes = machine.console;
    if (!snes || !snes->cpu || !snes->dma || !snes->apu) return refuse(files, "there is no console to load into");

    const char* identity = identity_of(info);
    const uint8_t* state = nullptr;
    uint64_t size = 0;
    if (!rsguard_unwrap(bytes, length, identity, &state, &size))
        return refuse(files, identity ? "not a sound state of this title (identity, length or checksum)"
                               : "the state is wrapped for another title");
    if (!state || size < kHeaderSize) return refuse(files, "the state is %llu bytes, shorter than its header", (unsigned long long)size);
    const uint32_t magic = get_u32(state), version = get_u32(state + 4);
    if (magic != kStateMagicPlain && magic != kStateMagicDsp1) return refuse(files, "not a save state (magic $%08X)", magic);
    if (magic != current_magic(machine))
        return refuse(files, magic == kStateMagicDsp1 ? "the state is of a DSP-1 cartridge" : "the state is of a cartridge without a DSP-1");
    if (version < kStateVersionOldest || version > kStateVersionWritten)
        return refuse(files, "state version %u (this program loads %u to %u)", version, kStateVersionOldest, kStateVersionWritten);
    if (info && info->min_state_version && version < info->min_state_version)
        return refuse(files, "state version %u is older than the title accepts (%u)", version, info->min_state_version);
    if (info && info->state_validate && !info->state_validate(state, size)) return refuse(files, "the title refuses this state");

    base_audio_lock();
    const uint32_t previous_version = snes_state_version(&machine);

    // Dry pass over copies of the small records; the large components stay the live ones,
    // since a count-only stream moves no byte into any field.
    {
        Snes console = *snes;
        SnesCpu cpu_copy = *snes->cpu;
        Dma dma_copy = *snes->dma;
        console.cpu = &cpu_copy;
        console.dma = &dma_copy;
        StateStream dry = savestate_stream_for_count(state, size, kHeaderSize);
        const char* fault = nullptr;
        snes_cpu_serialize(console.cpu, &dry);
        apu_serialize(console.apu, &dry);
        if (version <= 7 && ppu_header_at(&dry, kOldDmaBlockSize)) {
            dry.transfer(&dry, nullptr, kOldDmaBlockSize);
        } else {
            dma_serialize(console.dma, &dry);
        }
        if (dry.error) fault = "the state is cut short before its picture block";
        else if (!ppu_header_at(&dry, 0)) fault = "the picture block is missing (\"PPU0\" 66656 expected)";
        if (!fault) {
            dry.position = kHeaderSize;
            snes_set_state_version(&machine, version);
            snes_serialize(&console, &dry);
            snes_set_state_version(&machine, previous_version);
            if (dry.error) fault = "the console payload does not fit the state";
        }
        // A title that writes its own block needs it back: without it the console's memory
        // would run under a CPU and a program position that belong to another moment.
        if (!fault && info && info->state_extra_write && info->state_extra_read && dry.position >= size)
            fault = "the title's block is missing (the state ends after the console payload)";
        if (!fault && info && info->state_extra_read && dry.position < size) {
            info->state_extra_read(&dry, version);
            if (dry.error) fault = savestate_refusal()[0] ? savestate_refusal() : "the title's block is refused";
            else if (dry.position != size) fault = "bytes follow the title's block (the state is too long)";
        }
        if (fault) {
            snes_set_state_version(&machine, previous_version);
            base_audio_unlock();
            char copy[sizeof(files.last_error)];
            std::snprintf(copy, sizeof(copy), "%s", fault);
            return refuse(files, "%s", copy);
        }
    }

    static SDspRingSnapshot ring;
    const bool keep_audio = files.keep_audio && snes->apu->dsp;
    if (keep_audio) sdsp_ring_store(snes->apu->dsp, &ring);

    StateStream st = savestate_stream_for_memory_read(state, size, kHeaderSize);
    snes_set_state_version(&machine, version);
    snes_serialize(snes, &st);
    const bool console_refused = st.error != 0;
    if (!st.error && info && info->state_extra_read && st.position < size) info->state_extra_read(&st, version);
    if (keep_audio) sdsp_ring_restore(snes->apu->dsp, &ring);
    else if (!st.error) runtime_audio_reprime(&machine);
    base_audio_unlock();
    if (st.error) {
        // A refused console field leaves the machine as it was, its state version included.
        if (console_refused) {
            snes_set_state_version(&machine, previous_version);
            return refuse(files, "the console refused a field of the state");
        }
        log_error("savestate_load", "[saves] the title's block failed after the console was loaded: %s\n", savestate_refusal());
        return false;
    }

    snes->master_clock = machine.cpu->master;
    if (!files.keep_audio) sfx_clear_voices();
    ppu_reset_obj_caches(snes->ppu);
    if (info && info->after_load) info->after_load(version);
    runtime_note_state_load(&machine);
    return true;
}

bool savestate_load_file(SaveFiles& files, Machine& machine, const char* path) {
    files.last_error[0] = 0;
    if (gate_refuses(game_info())) return false;
    std::vector<uint8_t> bytes;
    if (!read_state_file(files, path, &bytes, false)) return false;
    return savestate_load_buffer(files, machine, bytes.data(), bytes.size());
}

bool savestate_load_file_if_present(SaveFiles& files, Machine& machine, const char* path) {
    std::vector<uint8_t> bytes;
    if (!read_state_file(files, path, &bytes, true)) return false;
    return savestate_load_buffer(files, machine, bytes.data(), bytes.size());
}
