#include "services/savestate_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/runtime_apu.h"
#include "console/cart.h"
#include "console/dma.h"
#include "console/runtime.h"
#include "console/snes.h"
#include "host/host_audio.h"
#include "platform/platform.h"
#include "runtime/cpu_state.h"
#include "base/switches.h"
#include "runtime/game_info.h"
#include "runtime/bridge_bus.h"
#include "runtime/deadline.h"
#include "runtime/frame_driver.h"
#include "console/ppu.h"
#include "services/rsguard.h"
#include "base/savestate_stream.h"
#include "sound/apu.h"
#include "sound/sdsp.h"
#include "sound/sfx_mixer.h"

namespace {

constexpr uint64_t kHeaderSize = 8;
constexpr uint32_t kPpuTag = 0x30555050;        // "PPU0"
constexpr uint32_t kPpuBodySize = 66656;
constexpr uint64_t kOldDmaBlockSize = 216;

bool g_keep_audio = false;
DiagLimiter g_refusal_limiter;
char g_last_error[192] = "";
// The SHA-256 of the ROM image the machine runs (all zero: not known, nothing is checked).
uint8_t g_rom_identity[kRomIdentitySize] = {};

void set_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_last_error, sizeof(g_last_error), format, args);
    va_end(args);
}

// Refuses a load: the reason is kept for the caller and said on standard error (the 1st,
// 2nd, 4th, 8th... time, so a caller probing many states does not flood the log).
bool refuse(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_last_error, sizeof(g_last_error), format, args);
    va_end(args);
    if (diag_limit_should_print(&g_refusal_limiter))
        std::fprintf(stderr, "[saves] state not loaded: %s; nothing was changed\n", g_last_error);
    return false;
}

uint32_t get_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

const GameInfo* game_info() { return runtime_game_info(); }
bool gate_refuses(const GameInfo* info) { return info && info->state_gate && !info->state_gate(); }
const char* identity_of(const GameInfo* info) { return info && info->state_identity ? info->state_identity() : nullptr; }

bool cart_has_dsp1() { return g_snes && g_snes->cart && g_snes->cart->dsp1; }
uint32_t current_magic() { return cart_has_dsp1() ? kStateMagicDsp1 : kStateMagicPlain; }

// The PPU block begins with its tag and body size wherever the stream stands now plus offset.
bool ppu_header_at(StateStream* st, uint64_t offset) {
    uint8_t probe[8];
    if (!st->peek || !st->peek(st, offset, probe, sizeof(probe))) return false;
    return get_u32(probe) == kPpuTag && get_u32(probe + 4) == kPpuBodySize;
}

// ---- The running program's block -------------------------------------------------------------
//
// Fixed layout, little-endian, every field transferred on its own:
//   0   "CPUR", u32 block size
//   8   CpuState: A X Y S D (u16), DB PB return-frame-size P, flag bytes M X E N V Z C I D,
//       open bus; u64 cycles, master, master at instruction start (the WRAM pointer is not
//       state: it always points at the runtime's WRAM)
//   56  u32 frame-driver resume PC, u8 waiting, u8 FastROM, 2 zero bytes
//   64  the bridge's 584-byte "SRBI" block
//   648 APU place on the guest clock: u64 guest reference, queue read and write (u32), u64
//       cycles, anchor guest, anchor APU, last guest, last queued, u8 synced, 7 zero bytes,
//       then the 1024 queued port writes (u64 time, u8 port, u8 value, 6 zero bytes)
//   ..  memory refresh: u64 cycles carried toward the next scan line's refresh, u64 master
//       clock of the last refresh charge (without them a loaded state charges the 40-cycle
//       refresh pauses at other instructions, and the program drifts against the interrupts)
struct RunState {
    uint32_t magic, size;
    uint16_t a, x, y, s, d;
    uint8_t db, pb, return_frame_size, p;
    uint8_t flag_m, flag_x, flag_e, flag_n, flag_v, flag_z, flag_c, flag_i, flag_d;
    uint8_t open_bus;
    uint64_t cycles, master, master_at_instruction_start;
    uint32_t resume_pc;
    uint8_t waiting, fastrom, zero[2];
    uint8_t bridge[kBridgeBlockSize];
    uint64_t guest_reference;
    uint32_t queue_read, queue_write;
    uint64_t apu_cycles, anchor_guest, anchor_apu, last_guest, last_queued;
    uint8_t synced, apu_zero[7];
    struct {
        uint64_t time;
        uint8_t port, value, zero[6];
    } queue[kApuQueueCapacity];
    uint64_t refresh_remainder, refresh_anchor;
};

void walk_run_state(RunState& r, StateStream* st) {
    state_field(st, r.magic);
    state_field(st, r.size);
    state_field(st, r.a);
    state_field(st, r.x);
    state_field(st, r.y);
    state_field(st, r.s);
    state_field(st, r.d);
    state_field(st, r.db);
    state_field(st, r.pb);
    state_field(st, r.return_frame_size);
    state_field(st, r.p);
    state_field(st, r.flag_m);
    state_field(st, r.flag_x);
    state_field(st, r.flag_e);
    state_field(st, r.flag_n);
    state_field(st, r.flag_v);
    state_field(st, r.flag_z);
    state_field(st, r.flag_c);
    state_field(st, r.flag_i);
    state_field(st, r.flag_d);
    state_field(st, r.open_bus);
    state_field(st, r.cycles);
    state_field(st, r.master);
    state_field(st, r.master_at_instruction_start);
    state_field(st, r.resume_pc);
    state_field(st, r.waiting);
    state_field(st, r.fastrom);
    state_transfer(st, r.zero, sizeof(r.zero));
    state_transfer(st, r.bridge, sizeof(r.bridge));
    state_field(st, r.guest_reference);
    state_field(st, r.queue_read);
    state_field(st, r.queue_write);
    state_field(st, r.apu_cycles);
    state_field(st, r.anchor_guest);
    state_field(st, r.anchor_apu);
    state_field(st, r.last_guest);
    state_field(st, r.last_queued);
    state_field(st, r.synced);
    state_transfer(st, r.apu_zero, sizeof(r.apu_zero));
    for (auto& q : r.queue) {
        state_field(st, q.time);
        state_field(st, q.port);
        state_field(st, q.value);
        state_transfer(st, q.zero, sizeof(q.zero));
    }
    state_field(st, r.refresh_remainder);
    state_field(st, r.refresh_anchor);
}

uint32_t measure_run_state() {
    static RunState scratch;
    StateStream m = savestate_stream_for_measure();
    walk_run_state(scratch, &m);
    return uint32_t(m.position);
}

// The guest clock's position at a frame boundary, as the APU sync counts it: the frame-end
// target of the last frame (audio-clocked) or 17088 APU cycles per completed frame.
uint64_t guest_reference() {
    if (runtime_audio_clock_enabled()) return runtime_apu_clock()->last_apu_target;
    return uint64_t(runtime_frame_counter()) * kApuCyclesPerFrame;
}

Apu* live_apu() { return g_snes ? g_snes->apu : nullptr; }

void capture_run_state(RunState& r) {
    std::memset(&r, 0, sizeof(r));
    r.magic = kRunStateMagic;
    r.size = measure_run_state();
    const CpuState& c = g_cpu;
    r.a = c.A, r.x = c.X, r.y = c.Y, r.s = c.S, r.d = c.D;
    r.db = c.DB, r.pb = c.PB, r.return_frame_size = c.return_frame_size, r.p = c.P;
    r.flag_m = c.M, r.flag_x = c.X_flag, r.flag_e = c.E, r.flag_n = c.N, r.flag_v = c.V;
    r.flag_z = c.Z, r.flag_c = c.C, r.flag_i = c.I, r.flag_d = c.D_flag;
    r.open_bus = c.open_bus;
    r.cycles = c.cycles, r.master = c.master, r.master_at_instruction_start = c.master_at_instruction_start;
    r.resume_pc = frame_driver_resume_pc();
    r.waiting = frame_driver_waiting() ? 1 : 0;
    r.fastrom = cpu_fastrom & 1;
    bridge_state_save(r.bridge);
    r.guest_reference = guest_reference();
    runtime_get_refresh_state(&r.refresh_remainder, &r.refresh_anchor);
    if (Apu* apu = live_apu()) {
        r.queue_read = apu->queue_read, r.queue_write = apu->queue_write;
        r.apu_cycles = apu->cycles, r.anchor_guest = apu->anchor_guest, r.anchor_apu = apu->anchor_apu;
        r.last_guest = apu->last_guest, r.last_queued = apu->last_queued, r.synced = apu->synced ? 1 : 0;
        for (uint32_t i = 0; i < kApuQueueCapacity; i++) {
            r.queue[i].time = apu->queue[i].time;
            r.queue[i].port = apu->queue[i].port;
            r.queue[i].value = apu->queue[i].value;
        }
    }
}

bool is_flag(uint8_t v) { return v <= 1; }

// Every field that is used as a flag, an index, a count or an address stays in its range;
// anything else marks a block this program did not write.
bool check_run_state(const RunState& r, char* why, size_t room) {
    if (r.magic != kRunStateMagic) return std::snprintf(why, room, "the title's block is not a program block"), false;
    if (r.size != measure_run_state())
        return std::snprintf(why, room, "the program block is %u bytes (expected %u)", r.size, measure_run_state()), false;
    const uint8_t flags[] = {r.flag_m, r.flag_x, r.flag_e, r.flag_n, r.flag_v,
                             r.flag_z, r.flag_c, r.flag_i, r.flag_d};
    for (uint8_t f : flags)
        if (!is_flag(f)) return std::snprintf(why, room, "a CPU flag byte is %u (0 or 1)", f), false;
    const uint8_t packed = uint8_t(r.flag_n << 7 | r.flag_v << 6 | r.flag_m << 5 | r.flag_x << 4 | r.flag_d << 3 |
                                   r.flag_i << 2 | r.flag_z << 1 | r.flag_c);
    if (packed != r.p) return std::snprintf(why, room, "P $%02X disagrees with the flag bytes ($%02X)", r.p, packed), false;
    if (r.flag_e && (!r.flag_m || !r.flag_x || (r.s >> 8) != 1))
        return std::snprintf(why, room, "emulation mode with M/X clear or S $%04X off page 1", r.s), false;
    if (r.flag_x && ((r.x >> 8) || (r.y >> 8)))
        return std::snprintf(why, room, "8-bit index registers with a high byte"), false;
    if (r.return_frame_size != 0 && r.return_frame_size != 2 && r.return_frame_size != 3)
        return std::snprintf(why, room, "return-frame size %u (0, 2 or 3)", r.return_frame_size), false;
    if (r.master_at_instruction_start > r.master)
        return std::snprintf(why, room, "the instruction starts after the master clock"), false;
    if (r.resume_pc > 0xFFFFFF) return std::snprintf(why, room, "resume PC $%X (24 bits)", r.resume_pc), false;
    if (!is_flag(r.waiting) || !is_flag(r.fastrom) || !is_flag(r.synced))
        return std::snprintf(why, room, "a program flag byte out of range"), false;
    if (std::memcmp(r.bridge, "SRBI", 4) != 0) return std::snprintf(why, room, "the bridge block has no \"SRBI\" tag"), false;
    if (get_u32(r.bridge + 56) > 0xFFFFFF) return std::snprintf(why, room, "bridge resume PC out of range"), false;
    if (r.queue_write - r.queue_read > kApuQueueCapacity)
        return std::snprintf(why, room, "APU port queue holds %u writes (at most %u)", r.queue_write - r.queue_read,
                             kApuQueueCapacity), false;
    for (const auto& q : r.queue)
        if (q.port > 3) return std::snprintf(why, room, "APU port write to port %u (0-3)", q.port), false;
    if (r.refresh_remainder >= kSnesLineCycles)
        return std::snprintf(why, room, "refresh carry of %llu cycles (less than a line)",
                             (unsigned long long)r.refresh_remainder), false;
    return true;
}

void apply_run_state(const RunState& r) {
    CpuState& c = g_cpu;
    c.A = r.a, c.X = r.x, c.Y = r.y, c.S = r.s, c.D = r.d;
    c.DB = r.db, c.PB = r.pb, c.return_frame_size = r.return_frame_size, c.P = r.p;
    c.M = r.flag_m, c.X_flag = r.flag_x, c.E = r.flag_e, c.N = r.flag_n, c.V = r.flag_v;
    c.Z = r.flag_z, c.C = r.flag_c, c.I = r.flag_i, c.D_flag = r.flag_d;
    c.open_bus = r.open_bus;
    c.cycles = r.cycles, c.master = r.master, c.master_at_instruction_start = r.master_at_instruction_start;
    cpu_fastrom = r.fastrom;
    bridge_clear_unwind();
    bridge_state_restore(r.bridge);
    frame_driver_set_resume_state(r.resume_pc, r.waiting != 0);
    runtime_set_refresh_state(r.refresh_remainder, r.refresh_anchor);
    // The APU keeps its own cycle count and the guest clock keeps running forward; what the
    // state restores is where the APU stood against the guest clock. Every guest-time value
    // moves by the guest clock's distance since the save and every APU-time value by the
    // APU's, so each difference the sync compares is the saved one.
    if (Apu* apu = live_apu()) {
        const uint64_t guest_shift = guest_reference() - r.guest_reference;
        const uint64_t apu_shift = apu->cycles - r.apu_cycles;
        apu->queue_read = r.queue_read, apu->queue_write = r.queue_write;
        apu->anchor_guest = r.anchor_guest + guest_shift;
        apu->last_guest = r.last_guest + guest_shift;
        apu->anchor_apu = r.anchor_apu + apu_shift;
        apu->last_queued = r.last_queued + apu_shift;
        apu->synced = r.synced;
        for (uint32_t i = 0; i < kApuQueueCapacity; i++) {
            apu->queue[i].time = r.queue[i].time + apu_shift;
            apu->queue[i].port = r.queue[i].port;
            apu->queue[i].value = r.queue[i].value;
        }
    }
}

// ---- The ROM identity block -------------------------------------------------------------------
//
// It opens the title's block: "ROMI", u32 block size 40, then the 32-byte SHA-256 of the ROM
// image the state was made from. A state of another ROM would run that ROM's memory and
// program position over this one's code, so it is refused before anything is loaded. States
// of an earlier version begin the title's block with "CPUR" and carry no identity.
constexpr uint32_t kRomIdentityMagic = 0x494D4F52;   // "ROMI"
constexpr uint32_t kRomIdentityBlockSize = 8 + kRomIdentitySize;

bool identity_known(const uint8_t* identity) {
    for (uint32_t i = 0; i < kRomIdentitySize; i++)
        if (identity[i]) return true;
    return false;
}

void write_rom_identity(StateStream* st) {
    uint32_t magic = kRomIdentityMagic, size = kRomIdentityBlockSize;
    uint8_t identity[kRomIdentitySize];
    std::memcpy(identity, g_rom_identity, sizeof(identity));
    state_field(st, magic);
    state_field(st, size);
    state_transfer(st, identity, sizeof(identity));
}

// Looks at the start of the title's block without consuming it. Returns the bytes the identity
// block takes (0 for a state without one), or -1 with the reason set when the state must be
// refused.
int64_t check_rom_identity(StateStream* st) {
    uint8_t head[kRomIdentityBlockSize];
    if (!st->peek || !st->peek(st, 0, head, 8)) {
        set_error("the program block is cut short");
        return -1;
    }
    if (get_u32(head) != kRomIdentityMagic) return 0;
    if (get_u32(head + 4) != kRomIdentityBlockSize || !st->peek(st, 0, head, sizeof(head))) {
        set_error("the ROM identity block is damaged or cut short");
        return -1;
    }
    const uint8_t* theirs = head + 8;
    if (identity_known(theirs) && identity_known(g_rom_identity) &&
        std::memcmp(theirs, g_rom_identity, kRomIdentitySize) != 0) {
        set_error("the state was made from another ROM (its SHA-256 begins %02x%02x%02x%02x%02x%02x, this ROM's "
                  "%02x%02x%02x%02x%02x%02x)",
                  theirs[0], theirs[1], theirs[2], theirs[3], theirs[4], theirs[5], g_rom_identity[0],
                  g_rom_identity[1], g_rom_identity[2], g_rom_identity[3], g_rom_identity[4], g_rom_identity[5]);
        return -1;
    }
    return kRomIdentityBlockSize;
}

// ---- Reading a whole state file ------------------------------------------------------------------

bool read_state_file(const char* path, std::vector<uint8_t>* out, bool quiet_if_missing) {
    uint64_t size = 0;
    if (!path || !platform_is_regular_file(path) || !platform_file_size(path, &size)) {
        if (quiet_if_missing && path && !platform_file_exists(path)) return set_error("%s is missing", path ? path : ""), false;
        return refuse("%s cannot be read", path ? path : "(no path)");
    }
    if (size == 0) return refuse("%s is empty", path);
    if (size > kStateMaxBytes)
        return refuse("%s is %llu bytes (at most %llu)", path, (unsigned long long)size, (unsigned long long)kStateMaxBytes);
    if (!platform_read_file(path, out)) return refuse("%s cannot be read", path);
    if (out->empty() || out->size() > kStateMaxBytes) return refuse("%s changed size while it was read", path);
    return true;
}

}  // namespace

const char* savestate_last_error() { return g_last_error; }
void savestate_set_keep_audio(bool keep) { g_keep_audio = keep; }
uint32_t savestate_run_state_size() { return measure_run_state(); }
uint32_t savestate_rom_identity_block_size() { return kRomIdentityBlockSize; }

void savestate_set_rom_identity(const uint8_t* sha256) {
    if (sha256) std::memcpy(g_rom_identity, sha256, kRomIdentitySize);
    else std::memset(g_rom_identity, 0, kRomIdentitySize);
}

void savestate_run_state_write(StateStream* stream) {
    if (!stream || !stream->is_write) return;
    static RunState r;
    capture_run_state(r);
    write_rom_identity(stream);
    walk_run_state(r, stream);
}

void savestate_run_state_read(StateStream* stream, uint32_t) {
    if (!stream || stream->is_write || stream->error) return;
    static RunState r;
    const uint32_t size = measure_run_state();
    const int64_t identity_bytes = check_rom_identity(stream);
    if (identity_bytes < 0) {
        stream->error = 1;
        return;
    }
    // The whole block is looked at before any of it is used: peek it into a scratch buffer
    // (count-only and reading streams both offer peek), decode, check, then consume.
    static std::vector<uint8_t> raw;
    raw.assign(size, 0);
    if (!stream->peek || !stream->peek(stream, uint64_t(identity_bytes), raw.data(), size)) {
        set_error("the program block is cut short (%u bytes expected)", size);
        stream->error = 1;
        return;
    }
    StateStream decode = savestate_stream_for_memory_read(raw.data(), raw.size());
    walk_run_state(r, &decode);
    char why[128];
    if (decode.error || !check_run_state(r, why, sizeof(why))) {
        set_error("%s", decode.error ? "the program block cannot be decoded" : why);
        stream->error = 1;
        return;
    }
    if (identity_bytes > 0) {
        uint8_t identity_block[kRomIdentityBlockSize];
        state_transfer(stream, identity_block, sizeof(identity_block));
    }
    state_transfer(stream, raw.data(), size);
    if (stream->error || stream->transfer == savestate_stream_count) return;   // the dry pass only checks
    apply_run_state(r);
}

uint64_t savestate_write_buffer(uint8_t* buffer, uint64_t capacity) {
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
    uint32_t header[2] = {current_magic(), kStateVersionWritten};
    state_transfer(&st, header, sizeof(header));
    host_audio_lock();
    snes_set_state_version(kStateVersionWritten);
    snes_serialize(g_snes, &st);
    if (info && info->state_extra_write) info->state_extra_write(&st);
    host_audio_unlock();
    if (st.error) return 0;
    if (identity) return rsguard_wrap(buffer, capacity, st.position - reserve, identity);
    return st.position;
}

bool savestate_write_file(const char* path) {
    const GameInfo* info = game_info();
    if (!path || !path[0]) return false;
    if (gate_refuses(info)) return false;
    // The state is built in memory and then written beside the slot as "<file>.tmp", flushed
    // and moved over it, so a failed save keeps the previous state whole.
    const uint64_t need = savestate_write_buffer(nullptr, 0);
    // A state the loader would refuse is never put in place of one it accepts.
    if (need > kStateMaxBytes) {
        std::fprintf(stderr, "Save write error: %s: the state would be %llu bytes, more than a load accepts (%llu)\n",
                     path, (unsigned long long)need, (unsigned long long)kStateMaxBytes);
        return false;
    }
    std::vector<uint8_t> bytes(need);
    if (need == 0 || savestate_write_buffer(bytes.data(), bytes.size()) != need) {
        std::fprintf(stderr, "Save write error: %s: the state could not be built\n", path);
        return false;
    }
    const PlatformFileOps* ops = platform_file_ops();
    const std::string tmp = std::string(path) + ".tmp";
    errno = 0;
    const int handle = ops->open_write(tmp.c_str());
    if (handle < 0) {
        std::fprintf(stderr, "Failed fopen for save: %s: %s\n", path, platform_error_text(errno).c_str());
        return false;
    }
    // The first step that fails gives the reason; the later ones are not tried.
    int reason = 0;
    errno = 0;
    bool ok = ops->write(handle, bytes.data(), bytes.size()) == (long long)bytes.size();
    if (!ok) reason = errno ? errno : ENOSPC;   // a short write without a reason: the disk is full
    ok = ok && ops->sync(handle);
    if (!ok && !reason) reason = errno;
    errno = 0;
    const bool closed = ops->close(handle);
    if (!closed && !reason) reason = errno;
    ok = closed && ok;
    errno = 0;
    ok = ok && ops->rename(tmp.c_str(), path);
    if (!ok && !reason) reason = errno;
    if (!ok) {
        ops->remove(tmp.c_str());
        std::fprintf(stderr, "Save write error: %s: %s\n", path, platform_error_text(reason).c_str());
    }
    return ok;
}

bool savestate_load_buffer(const uint8_t* bytes, uint64_t length) {
    g_last_error[0] = 0;
    if (!bytes) return refuse("no state given");
    if (length > kStateMaxBytes) return refuse("the state is %llu bytes (at most %llu)", (unsigned long long)length,
                                               (unsigned long long)kStateMaxBytes);
    const GameInfo* info = game_info();
    if (gate_refuses(info)) return false;
    Snes* snes = g_snes;
    if (!snes || !snes->cpu || !snes->dma || !snes->apu) return refuse("there is no console to load into");

    const char* identity = identity_of(info);
    const uint8_t* state = nullptr;
    uint64_t size = 0;
    if (!rsguard_unwrap(bytes, length, identity, &state, &size))
        return refuse(identity ? "not a sound state of this title (identity, length or checksum)"
                               : "the state is wrapped for another title");
    if (!state || size < kHeaderSize) return refuse("the state is %llu bytes, shorter than its header", (unsigned long long)size);
    const uint32_t magic = get_u32(state), version = get_u32(state + 4);
    if (magic != kStateMagicPlain && magic != kStateMagicDsp1) return refuse("not a save state (magic $%08X)", magic);
    if (magic != current_magic())
        return refuse(magic == kStateMagicDsp1 ? "the state is of a DSP-1 cartridge" : "the state is of a cartridge without a DSP-1");
    if (version < kStateVersionOldest || version > kStateVersionWritten)
        return refuse("state version %u (this program loads %u to %u)", version, kStateVersionOldest, kStateVersionWritten);
    if (info && info->min_state_version && version < info->min_state_version)
        return refuse("state version %u is older than the title accepts (%u)", version, info->min_state_version);
    if (info && info->state_validate && !info->state_validate(state, size)) return refuse("the title refuses this state");

    host_audio_lock();
    const uint32_t previous_version = snes_state_version();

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
            snes_set_state_version(version);
            snes_serialize(&console, &dry);
            snes_set_state_version(previous_version);
            if (dry.error) fault = "the console payload does not fit the state";
        }
        // A title that writes its own block needs it back: without it the console's memory
        // would run under a CPU and a program position that belong to another moment.
        if (!fault && info && info->state_extra_write && info->state_extra_read && dry.position >= size)
            fault = "the title's block is missing (the state ends after the console payload)";
        if (!fault && info && info->state_extra_read && dry.position < size) {
            info->state_extra_read(&dry, version);
            if (dry.error) fault = g_last_error[0] ? g_last_error : "the title's block is refused";
            else if (dry.position != size) fault = "bytes follow the title's block (the state is too long)";
        }
        if (fault) {
            snes_set_state_version(previous_version);
            host_audio_unlock();
            char copy[sizeof(g_last_error)];
            std::snprintf(copy, sizeof(copy), "%s", fault);
            return refuse("%s", copy);
        }
    }

    static SDspRingSnapshot ring;
    const bool keep_audio = g_keep_audio && snes->apu->dsp;
    if (keep_audio) sdsp_ring_store(snes->apu->dsp, &ring);

    StateStream st = savestate_stream_for_memory_read(state, size, kHeaderSize);
    snes_set_state_version(version);
    snes_serialize(snes, &st);
    const bool console_refused = st.error != 0;
    if (!st.error && info && info->state_extra_read && st.position < size) info->state_extra_read(&st, version);
    if (keep_audio) sdsp_ring_restore(snes->apu->dsp, &ring);
    else if (!st.error) runtime_audio_reprime();
    host_audio_unlock();
    if (st.error) {
        if (console_refused) return refuse("the console refused a field of the state");
        std::fprintf(stderr, "[saves] the title's block failed after the console was loaded: %s\n", g_last_error);
        return false;
    }

    snes->master_clock = g_cpu.master;
    if (!g_keep_audio) sfx_clear_voices();
    ppu_reset_obj_caches(snes->ppu);
    if (info && info->after_load) info->after_load(version);
    runtime_note_state_load();
    return true;
}

bool savestate_load_file(const char* path) {
    g_last_error[0] = 0;
    if (gate_refuses(game_info())) return false;
    std::vector<uint8_t> bytes;
    if (!read_state_file(path, &bytes, false)) return false;
    return savestate_load_buffer(bytes.data(), bytes.size());
}

bool savestate_load_file_if_present(const char* path) {
    std::vector<uint8_t> bytes;
    if (!read_state_file(path, &bytes, true)) return false;
    return savestate_load_buffer(bytes.data(), bytes.size());
}
