// The title's save-state block: the running program's registers, clocks and resume point,
// behind the identity of the ROM the state was made from.
#include "game/savestate_run_state.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/base_limits.h"
#include "base/savestate_stream.h"
#include "console/machine.h"
#include "console/runtime_frame.h"
#include "console/runtime_init.h"
#include "console/runtime_apu.h"
#include "console/snes.h"
#include "runtime/bridge_bus.h"
#include "runtime/cpu_bus.h"
#include "runtime/cpu_state.h"
#include "runtime/deadline.h"
#include "runtime/frame_driver.h"
#include "sound/apu.h"

namespace {

uint32_t get_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The SHA-256 of the ROM image the machine runs (all zero: not known, nothing is checked).
uint8_t g_rom_identity[kRomIdentitySize] = {};

// ---- The running program's block -------------------------------------------------------------
//
// Fixed layout, little-endian, every field transferred on its own but the port-write queue,
// whose entries lie in memory exactly as in the layout and go as one block:
//   0   "CPUR", u32 block size
//   8   CpuState: A X Y S D (u16), DB PB return-frame-size P, flag bytes M X E N V Z C I D,
//       open bus; u64 cycles, master, master at instruction start (the WRAM pointer is not
//       state: it always points at the runtime's WRAM)
//   56  u32 frame-driver resume PC, u8 waiting, u8 FastROM, 2 zero bytes
//   64  the bridge's 584-byte "SRBI" block
//   648 APU place on the guest clock: u64 guest reference, queue read and write (u32), u64
//       cycles, anchor guest, anchor APU, last guest, last queued, u8 synced, 7 zero bytes,
//       then the 1024 queued port writes (u64 time, u8 port, u8 value, 6 zero bytes)
//   ..  the beam's stops: u64 HDMA time the CPU clock still owes (the HDMA points the console
//       passed since the last charge), u64 master clock of the last refresh charge (without
//       them a loaded state charges the 40-cycle refresh pauses and HDMA's time at other
//       instructions, and the program drifts against the interrupts)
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
    struct QueuedWrite {
        uint64_t time;
        uint8_t port, value, zero[6];
    } queue[kApuQueueCapacity];
    uint64_t refresh_remainder, refresh_anchor;
};
// The queue's bytes in memory are its layout (u64 time, port, value, 6 zero bytes, packed).
static_assert(sizeof(RunState::QueuedWrite) == 16 && offsetof(RunState::QueuedWrite, port) == 8 &&
                  offsetof(RunState::QueuedWrite, value) == 9 && offsetof(RunState::QueuedWrite, zero) == 10,
              "the queued port writes are transferred as one block");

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
    state_transfer(st, r.queue, sizeof(r.queue));
    state_field(st, r.refresh_remainder);
    state_field(st, r.refresh_anchor);
}

// The layout is fixed, so it is measured once.
uint32_t measure_run_state() {
    static const uint32_t size = [] {
        static RunState scratch;
        StateStream m = savestate_stream_for_measure();
        walk_run_state(scratch, &m);
        return uint32_t(m.position);
    }();
    return size;
}

// The guest clock's position at a frame boundary, as the APU sync counts it: the frame-end
// target of the last frame (audio-clocked) or 17088 APU cycles per completed frame.
uint64_t guest_reference(const Machine& m) {
    if (runtime_audio_clock_enabled(&m)) return m.apu_sync.last_apu_target;
    return uint64_t(m.runner.frame_counter) * kApuCyclesPerFrame;
}

Apu* live_apu(const Machine& m) { return m.console ? m.console->apu : nullptr; }

void capture_run_state(RunState& r, const Machine& m) {
    std::memset(&r, 0, sizeof(r));
    r.magic = kRunStateMagic;
    r.size = measure_run_state();
    const CpuState& c = *m.cpu;
    r.a = c.A, r.x = c.X, r.y = c.Y, r.s = c.S, r.d = c.D;
    r.db = c.DB, r.pb = c.PB, r.return_frame_size = c.return_frame_size, r.p = c.P;
    r.flag_m = c.M, r.flag_x = c.X_flag, r.flag_e = c.E, r.flag_n = c.N, r.flag_v = c.V;
    r.flag_z = c.Z, r.flag_c = c.C, r.flag_i = c.I, r.flag_d = c.D_flag;
    r.open_bus = c.open_bus;
    r.cycles = c.cycles, r.master = c.master, r.master_at_instruction_start = c.master_at_instruction_start;
    r.resume_pc = frame_driver_resume_pc(m.runtime);
    r.waiting = frame_driver_waiting(m.runtime) ? 1 : 0;
    r.fastrom = cpu_fastrom & 1;
    bridge_state_save(r.bridge);
    r.guest_reference = guest_reference(m);
    runtime_get_refresh_state(&m, &r.refresh_remainder, &r.refresh_anchor);
    if (Apu* apu = live_apu(m)) {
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
    // The HDMA time the CPU clock still owes: the last points of a frame, never a frame's worth.
    if (r.refresh_remainder >= kSnesFrameCycles)
        return std::snprintf(why, room, "HDMA time owed of %llu cycles (less than a frame)",
                             (unsigned long long)r.refresh_remainder), false;
    return true;
}

void apply_run_state(const RunState& r, Machine& m) {
    CpuState& c = *m.cpu;
    c.A = r.a, c.X = r.x, c.Y = r.y, c.S = r.s, c.D = r.d;
    c.DB = r.db, c.PB = r.pb, c.return_frame_size = r.return_frame_size, c.P = r.p;
    c.M = r.flag_m, c.X_flag = r.flag_x, c.E = r.flag_e, c.N = r.flag_n, c.V = r.flag_v;
    c.Z = r.flag_z, c.C = r.flag_c, c.I = r.flag_i, c.D_flag = r.flag_d;
    c.open_bus = r.open_bus;
    c.cycles = r.cycles, c.master = r.master, c.master_at_instruction_start = r.master_at_instruction_start;
    cpu_fastrom = r.fastrom;
    deadline_clear_unwind();
    bridge_state_restore(r.bridge);
    frame_driver_set_resume_state(m.runtime, r.resume_pc, r.waiting != 0);
    runtime_set_refresh_state(&m, r.refresh_remainder, r.refresh_anchor);
    // The APU keeps its own cycle count and the guest clock keeps running forward; what the
    // state restores is where the APU stood against the guest clock. Every guest-time value
    // moves by the guest clock's distance since the save and every APU-time value by the
    // APU's, so each difference the sync compares is the saved one.
    if (Apu* apu = live_apu(m)) {
        const uint64_t guest_shift = guest_reference(m) - r.guest_reference;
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
        savestate_note_refusal("the program block is cut short");
        return -1;
    }
    if (get_u32(head) != kRomIdentityMagic) return 0;
    if (get_u32(head + 4) != kRomIdentityBlockSize || !st->peek(st, 0, head, sizeof(head))) {
        savestate_note_refusal("the ROM identity block is damaged or cut short");
        return -1;
    }
    const uint8_t* theirs = head + 8;
    if (identity_known(theirs) && identity_known(g_rom_identity) &&
        std::memcmp(theirs, g_rom_identity, kRomIdentitySize) != 0) {
        savestate_note_refusal("the state was made from another ROM (its SHA-256 begins %02x%02x%02x%02x%02x%02x, this ROM's "
                  "%02x%02x%02x%02x%02x%02x)",
                  theirs[0], theirs[1], theirs[2], theirs[3], theirs[4], theirs[5], g_rom_identity[0],
                  g_rom_identity[1], g_rom_identity[2], g_rom_identity[3], g_rom_identity[4], g_rom_identity[5]);
        return -1;
    }
    return kRomIdentityBlockSize;
}

}  // namespace

uint32_t savestate_run_state_size() { return measure_run_state(); }
uint32_t savestate_rom_identity_block_size() { return kRomIdentityBlockSize; }

void savestate_set_rom_identity(const uint8_t* sha256) {
    if (sha256) std::memcpy(g_rom_identity, sha256, kRomIdentitySize);
    else std::memset(g_rom_identity, 0, kRomIdentitySize);
}

// The title's state hooks are handed the stream only: the machine they serve is the process's,
// taken here once and handed down.
void savestate_run_state_write(StateStream* stream) {
    if (!stream || !stream->is_write) return;
    static RunState r;
    capture_run_state(r, *machine());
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
    // (count-only and reading streams both offer peek), decode, check, then consume. The peek
    // fills every byte or the block is refused, so the scratch is not cleared first (run-ahead
    // reads a block twice a frame).
    static std::vector<uint8_t> raw;
    raw.resize(size);
    if (!stream->peek || !stream->peek(stream, uint64_t(identity_bytes), raw.data(), size)) {
        savestate_note_refusal("the program block is cut short (%u bytes expected)", size);
        stream->error = 1;
        return;
    }
    StateStream decode = savestate_stream_for_memory_read(raw.data(), raw.size());
    walk_run_state(r, &decode);
    char why[128];
    if (decode.error || !check_run_state(r, why, sizeof(why))) {
        savestate_note_refusal("%s", decode.error ? "the program block cannot be decoded" : why);
        stream->error = 1;
        return;
    }
    if (identity_bytes > 0) {
        uint8_t identity_block[kRomIdentityBlockSize];
        state_transfer(stream, identity_block, sizeof(identity_block));
    }
    state_transfer(stream, raw.data(), size);
    if (stream->error || stream->transfer == savestate_stream_count) return;   // the dry pass only checks
    apply_run_state(r, *machine());
}
