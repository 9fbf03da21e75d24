// The APU: SPC700, DSP and timers stepped together, the port writes queued between the
// two CPUs, running to a cycle, and the APU's state block.
#include "sound/apu.h"

#include <cstring>
#include <new>

#include "base/savestate_stream.h"
#include "sound/apu_log.h"
#include "sound/sdsp.h"
#include "sound/spc700.h"

// The boot program at $FFC0-$FFFF: this project's own, speaking the standard upload protocol.
// Entry $FFC0 initialises (SP = $EF, $0001-$00EF cleared), $FFC9 (a documented second entry,
// which sound drivers use to hand the unit back for a new upload) writes the ready signature
// and waits for the first kick. The command phase copies the command byte into X every time,
// so at the jump A = X = Y = 0 whatever the entry and whatever X a returning driver left; SP is
// $EF from the first entry and as the driver set it from the second; PSW has Z set (C is what
// the last handshake comparison left). Pointer at $0000/$0001, index E kept in Y.
//
//   FFC0  CD EF     mov  x,#$EF
//   FFC2  BD        mov  sp,x
//   FFC3  E8 00     mov  a,#$00
//   FFC5  C6        mov  (x),a          ; clear $00EF down to $0001
//   FFC6  1D        dec  x
//   FFC7  D0 FC     bne  $FFC5
//   FFC9  8F AA F4  mov  $F4,#$AA       ; ready signature $BBAA
//   FFCC  8F BB F5  mov  $F5,#$BB
//   FFCF  78 CC F4  cmp  $F4,#$CC       ; wait for the first kick
//   FFD2  D0 FB     bne  $FFCF
//   command:
//   FFD4  BA F6     movw ya,$F6         ; address from ports 2-3
//   FFD6  DA 00     movw $00,ya
//   FFD8  BA F4     movw ya,$F4         ; A = kick (port 0), Y = command (port 1)
//   FFDA  C4 F4     mov  $F4,a          ; acknowledge: echo the kick
//   FFDC  DD        mov  a,y
//   FFDD  5D        mov  x,a            ; X = command: 0 for the jump below
//   FFDE  D0 03     bne  transfer
//   FFE0  1F 00 00  jmp  [$0000+x]      ; command 0: execute at the address
//   transfer:
//   FFE3  EB F4     mov  y,$F4          ; wait for index 0; leaves E = Y = 0
//   FFE5  D0 FC     bne  $FFE3
//   take:
//   FFE7  E4 F5     mov  a,$F5          ; data byte
//   FFE9  CB F4     mov  $F4,y          ; echo E
//   FFEB  D7 00     mov  [$00]+y,a
//   FFED  FC        inc  y
//   FFEE  D0 02     bne  next
//   FFF0  AB 01     inc  $01            ; E wrapped: next 256 bytes
//   next:
//   FFF2  7E F4     cmp  y,$F4          ; N = bit 7 of (E - port 0)
//   FFF4  F0 F1     beq  take
//   FFF6  10 FA     bpl  next           ; host behind ($81-$FF): keep waiting
//   FFF8  7E F4     cmp  y,$F4          ; ahead by 1-$80: read again to be sure
//   FFFA  10 F6     bpl  next
//   FFFC  2F D6     bra  command        ; block ended; port 0 holds the new kick
//   FFFE  C0 FF     reset vector $FFC0
const uint8_t kApuBootRom[64] = {
    0xCD, 0xEF, 0xBD, 0xE8, 0x00, 0xC6, 0x1D, 0xD0, 0xFC, 0x8F, 0xAA, 0xF4, 0x8F, 0xBB, 0xF5, 0x78,
    0xCC, 0xF4, 0xD0, 0xFB, 0xBA, 0xF6, 0xDA, 0x00, 0xBA, 0xF4, 0xC4, 0xF4, 0xDD, 0x5D, 0xD0, 0x03,
    0x1F, 0x00, 0x00, 0xEB, 0xF4, 0xD0, 0xFC, 0xE4, 0xF5, 0xCB, 0xF4, 0xD7, 0x00, 0xFC, 0xD0, 0x02,
    0xAB, 0x01, 0x7E, 0xF4, 0xF0, 0xF1, 0x10, 0xFA, 0x7E, 0xF4, 0x10, 0xF6, 0x2F, 0xD6, 0xC0, 0xFF,
};

Apu* apu_new() {
    Apu* apu = new (std::nothrow) Apu;
    if (!apu) return nullptr;
    memset(apu, 0, sizeof(Apu));
    apu->spc = spc_new(apu);
    apu->dsp = sdsp_new(apu->ram);
    if (!apu->spc || !apu->dsp) {
        apu_free(apu);
        return nullptr;
    }
    return apu;
}

void apu_free(Apu* apu) {
    if (!apu) return;
    spc_free(apu->spc);
    sdsp_free(apu->dsp);
    delete apu;
}

void apu_reset(Apu* apu) {
    if (!apu) return;
    memset(apu->ram, 0, sizeof(apu->ram));
    apu->ipl_enabled = 1;
    apu->dsp_address = 0;
    apu->cycle_phase = 0;
    memset(apu->cpu_to_apu, 0, sizeof(apu->cpu_to_apu));
    memset(apu->aux, 0, sizeof(apu->aux));
    memset(apu->apu_to_cpu, 0, sizeof(apu->apu_to_cpu));
    memset(apu->timers, 0, sizeof(apu->timers));
    apu->spc_wait = 7;  // the first instruction runs on the eighth cycle
    apu->timers_ahead = 0;
    apu->cycles = 0;
    apu->queue_read = apu->queue_write = 0;
    apu->anchor_guest = apu->anchor_apu = apu->last_guest = apu->last_queued = 0;
    apu->synced = 0;
    spc_reset(apu->spc);  // vector through the boot ROM: $FFC0
    sdsp_reset(apu->dsp);
}

// Each case ends in its own return, and a call comes last where there is one: the plain
// registers then cost no more than their store.
uint8_t apu_io_read(Apu* apu, uint16_t address) {
    switch (address & 15) {
    case 0x2: return apu->dsp_address;
    case 0x3: return sdsp_read_reg(apu->dsp, apu->dsp_address & 0x7F);
    case 0x4: case 0x5: case 0x6: case 0x7: {
        const uint8_t port = (uint8_t)(address & 3);
        const uint8_t v = apu->cpu_to_apu[port];
        apulog_spc_read(port, v);
        return v;
    }
    case 0x8: case 0x9: return apu->aux[address & 1];
    case 0xD: case 0xE: case 0xF: {
        ApuTimer& t = apu->timers[(address & 15) - 0xD];
        const uint8_t v = t.output;
        t.output = 0;
        return v;
    }
    default: return 0;  // $F0, $F1, $FA-$FC are write-only
    }
}

void apu_io_write(Apu* apu, uint16_t address, uint8_t value) {
    apu->ram[address] = value;  // the registers write through to RAM
    switch (address & 15) {
    case 0x1:
        for (int n = 0; n < 3; n++) {
            uint8_t on = (value >> n) & 1;
            if (!apu->timers[n].enabled && on) {
                apu->timers[n].counter = 0;
                apu->timers[n].output = 0;
            }
            apu->timers[n].enabled = on;
        }
        if (value & 0x10) apu->cpu_to_apu[0] = apu->cpu_to_apu[1] = 0;
        if (value & 0x20) apu->cpu_to_apu[2] = apu->cpu_to_apu[3] = 0;
        apu->ipl_enabled = value >> 7;
        return;
    case 0x2: apu->dsp_address = value; return;
    case 0x3:
        if (apu->dsp_address < 0x80) sdsp_write_reg(apu->dsp, apu->dsp_address, value);
        return;
    case 0x4: case 0x5: case 0x6: case 0x7: {
        const uint8_t port = (uint8_t)(address & 3);
        apu->apu_to_cpu[port] = value;
        apulog_spc_write(port, value);
        return;
    }
    case 0x8: case 0x9: apu->aux[address & 1] = value; return;
    case 0xA: case 0xB: case 0xC: apu->timers[(address & 15) - 0xA].target = value; return;
    default: return;
    }
}

uint8_t apu_read(Apu* apu, uint16_t address) {
    if (!apu) return 0;
    if ((address & 0xFFF0) == 0x00F0) return apu_io_read(apu, address);
    if (address >= 0xFFC0 && apu->ipl_enabled) return kApuBootRom[address - 0xFFC0];
    return apu->ram[address];
}

void apu_write(Apu* apu, uint16_t address, uint8_t value) {
    if (!apu) return;
    if ((address & 0xFFF0) == 0x00F0) {
        apu_io_write(apu, address, value);
        return;
    }
    apu->ram[address] = value;  // the boot ROM overlay writes through as well
}

namespace {

constexpr uint64_t kNoPortWrite = ~(uint64_t)0;

// Applies the queued port writes due by APU cycle `time`, in their order; returns the cycle
// of the first write left in the queue (kNoPortWrite when none is).
inline uint64_t apply_port_writes_to(Apu* apu, uint64_t time) {
    while (apu->queue_write != apu->queue_read) {
        const ApuPortWrite& w = apu->queue[apu->queue_read & (kApuQueueCapacity - 1)];
        if (w.time > time) return w.time;
        apu->cpu_to_apu[w.port & 3] = w.value;
        apulog_port_applied(w.port & 3, w.value);
        apu->queue_read++;
    }
    return kNoPortWrite;
}

// Advances one timer by `step` cycles, with the result of stepping each cycle: a tick happens
// on each cycle that begins with the divider at 0 (which then reloads `period` and counts
// down), and a tick of an enabled timer counts towards the target. Worked out in closed form,
// so a long stretch costs no more than a short one.
template <uint32_t period>
inline void timer_advance(ApuTimer& t, uint32_t step) {
    const uint32_t d = t.divider;
    if (step <= d) {  // the divider does not reach 0 inside the stretch
        t.divider = (uint8_t)(d - step);
        return;
    }
    const uint32_t after_first = step - 1 - d;   // cycles after the first tick
    t.divider = (uint8_t)(period - 1 - after_first % period);
    if (!t.enabled) return;
    uint32_t ticks = 1 + after_first / period;
    // The counter steps (wrapping at 8 bits) until it equals the target, then restarts at 0;
    // target 0 is reached after 256 ticks.
    const uint32_t to_target = (uint8_t)(t.target - t.counter) ? (uint8_t)(t.target - t.counter) : 256;
    if (ticks < to_target) {
        t.counter = (uint8_t)(t.counter + ticks);
        return;
    }
    ticks -= to_target;
    const uint32_t full = t.target ? t.target : 256;
    t.output = (uint8_t)((t.output + 1 + ticks / full) & 15);
    t.counter = (uint8_t)(ticks % full);
}

inline void timers_run(Apu* apu, uint32_t step) {
    timer_advance<128>(apu->timers[0], step);
    timer_advance<128>(apu->timers[1], step);
    timer_advance<16>(apu->timers[2], step);
}

// The port writes and the SPC700 instructions of the cycles before `stop`, in the order of
// their cycles; a write due on the cycle an instruction begins on comes before it. Returns the
// cycle the next instruction begins on.
inline uint64_t run_stretch(Apu* apu, uint64_t spc_next, uint64_t stop) {
    for (;;) {
        const uint64_t next_write = apply_port_writes_to(apu, spc_next < stop ? spc_next : stop - 1);
        if (spc_next >= stop) return spc_next;
        spc_next = spc_run(apu->spc, spc_next, next_write < stop ? next_write : stop);
    }
}

}  // namespace

void apu_timers_run_to(Apu* apu, uint64_t at) {
    timers_run(apu, (uint32_t)(at - apu->timers_clock));
    apu->timers_clock = at;
}

void apu_apply_due_port_writes(Apu* apu) {
    if (!apu) return;
    apply_port_writes_to(apu, apu->cycles);
}

void apu_cycle(Apu* apu) { apu_run_cycles(apu, 1); }

// Each cycle in turn: the port writes due on it, the instruction beginning on it, and on every
// 32nd cycle the S-DSP's sample, in that order. Between samples nothing but the port writes
// interrupts the SPC700, so it runs a stretch of instructions at a time; the timers are only
// brought up to date where an instruction touches them and at the end.
void apu_run_cycles(Apu* apu, int n) {
    if (!apu || n <= 0) return;
    uint64_t now = apu->cycles;
    const uint64_t end = now + (uint64_t)n;
    apu->timers_clock = now + apu->timers_ahead;
    uint64_t spc_next = now + apu->spc_wait;
    while (now < end) {
        const uint64_t to_sample = (32 - (apu->cycle_phase & 31)) & 31;
        const bool sample = to_sample < end - now;
        const uint64_t stop = sample ? now + to_sample + 1 : end;
        spc_next = run_stretch(apu, spc_next, stop);
        if (sample) sdsp_run_sample(apu->dsp);
        apu->cycle_phase += (uint32_t)(stop - now);
        now = stop;
        apu->cycles = now;
    }
    if (apu->timers_clock < now) apu_timers_run_to(apu, now);
    apu->timers_ahead = (uint8_t)(apu->timers_clock - now);
    apu->spc_wait = (uint8_t)(spc_next - now);
}

void apu_run(Apu* apu, int n) { apu_run_cycles(apu, n); }

bool apu_queue_port_write(Apu* apu, uint8_t port, uint8_t value, uint64_t g) {
    if (!apu) return false;
    if (apu->queue_write - apu->queue_read >= kApuQueueCapacity) return false;
    if (!apu->synced || g < apu->last_guest) {
        apu->anchor_guest = g;
        apu->anchor_apu = apu->cycles;
        apu->synced = 1;
    }
    uint64_t t = apu->anchor_apu + (g - apu->anchor_guest);
    if (t < apu->cycles) {  // the APU ran ahead of the guest
        apu->anchor_guest = g;
        apu->anchor_apu = apu->cycles;
        t = apu->cycles;
    }
    if (t < apu->last_queued) t = apu->last_queued;
    ApuPortWrite& w = apu->queue[apu->queue_write & (kApuQueueCapacity - 1)];
    w.time = t;
    w.port = port & 3;
    w.value = value;
    apu->queue_write++;
    apu->last_queued = t;
    apu->last_guest = g;
    return true;
}

void apu_write_port_now(Apu* apu, uint8_t port, uint8_t value) {
    if (!apu) return;
    apu->cpu_to_apu[port & 3] = value;
    apulog_port_applied(port & 3, value);
}

bool apu_sync_to(Apu* apu, uint64_t g, uint32_t budget) {
    if (!apu) return true;
    if (!apu->synced || g < apu->anchor_guest) return true;
    uint64_t target = apu->anchor_apu + (g - apu->anchor_guest);
    if (apu->last_queued > target) target = apu->last_queued;
    uint64_t b = budget;
    for (;;) {
        bool due = apu->queue_write != apu->queue_read &&
                   apu->queue[apu->queue_read & (kApuQueueCapacity - 1)].time <= target;
        if (apu->cycles >= target && !due) return true;
        if (b == 0) return false;
        uint64_t run = apu->cycles >= target ? 1 : target - apu->cycles;
        if (run > b) run = b;
        apu_run_cycles(apu, (int)run);
        b -= run;
    }
}

void apu_serialize(Apu* apu, StateStream* s) {
    if (!apu || !s) return;
    state_transfer(s, apu->ram, sizeof(apu->ram));
    state_field(s, apu->ipl_enabled);
    state_field(s, apu->dsp_address);
    uint8_t reserved2[2] = {0, 0};
    state_transfer(s, reserved2, 2);
    uint8_t phase[4] = {(uint8_t)apu->cycle_phase, (uint8_t)(apu->cycle_phase >> 8),
                        (uint8_t)(apu->cycle_phase >> 16), (uint8_t)(apu->cycle_phase >> 24)};
    state_transfer(s, phase, 4);
    if (state_loading(s))
        apu->cycle_phase = (uint32_t)phase[0] | ((uint32_t)phase[1] << 8) |
                           ((uint32_t)phase[2] << 16) | ((uint32_t)phase[3] << 24);
    state_transfer(s, apu->cpu_to_apu, 4);
    state_transfer(s, apu->aux, 2);
    state_transfer(s, apu->apu_to_cpu, 4);
    for (ApuTimer& t : apu->timers) {
        state_field(s, t.divider);
        state_field(s, t.counter);
        state_field(s, t.target);
        state_field(s, t.output);
        state_field(s, t.enabled);
        if (state_loading(s)) t.output &= 15;
    }
    state_field(s, apu->spc_wait);
    state_field(s, apu->timers_ahead);
    if (state_loading(s) && apu->timers_ahead >= apu->spc_wait) apu->timers_ahead = 0;
    uint8_t reserved5[5] = {};
    state_transfer(s, reserved5, 5);
    sdsp_serialize(apu->dsp, s);
    spc_serialize(apu->spc, s);
}

void apu_capture_port_queue(const Apu* apu, ApuQueueSnapshot* out) {
    if (!apu || !out) return;
    memset(out, 0, sizeof(*out));
    for (uint32_t i = 0; i < kApuQueueCapacity; i++) {
        out->queue[i].time = apu->queue[i].time;
        out->queue[i].port = apu->queue[i].port;
        out->queue[i].value = apu->queue[i].value;
    }
    out->queue_read = apu->queue_read;
    out->queue_write = apu->queue_write;
    out->cycles = apu->cycles;
    out->anchor_guest = apu->anchor_guest;
    out->anchor_apu = apu->anchor_apu;
    out->last_guest = apu->last_guest;
    out->last_queued = apu->last_queued;
    out->synced = apu->synced;
}

void apu_restore_port_queue(Apu* apu, const ApuQueueSnapshot* in) {
    if (!apu || !in) return;
    for (uint32_t i = 0; i < kApuQueueCapacity; i++) {
        apu->queue[i].time = in->queue[i].time;
        apu->queue[i].port = in->queue[i].port;
        apu->queue[i].value = in->queue[i].value;
    }
    // A snapshot never holds more than a full queue; a damaged one is clamped to stay valid.
    apu->queue_read = in->queue_read;
    apu->queue_write = in->queue_write;
    if (apu->queue_write - apu->queue_read > kApuQueueCapacity)
        apu->queue_write = apu->queue_read + kApuQueueCapacity;
    apu->cycles = in->cycles;
    apu->anchor_guest = in->anchor_guest;
    apu->anchor_apu = in->anchor_apu;
    apu->last_guest = in->last_guest;
    apu->last_queued = in->last_queued;
    apu->synced = in->synced ? 1 : 0;
}
