// The console record, the master clock with the beam (line ends, auto-joypad, IRQ and NMI
// timing), the console bus and the hooks that observe it.
#include "console/snes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/cart.h"
#include "console/dma.h"
#include "console/input_ports.h"
#include "console/machine.h"
#include "console/ppu_journal.h"
#include "console/runtime_io.h"
#include "console/runtime_apu.h"
#include "console/ppu.h"
#include "base/base_hooks.h"
#include "coprocessors/sdd1.h"
#include "runtime/bridge_bus.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"
#include "base/switches.h"
#include "sound/apu.h"
#include "sound/apu_log.h"
#include "base/log.h"

namespace {
// The hooks, the IRQ switch and the trace budget are shared by all consoles rather than kept in a
// Snes. The DMA cost hook is only stored here and handed out by snes_dma_cost_hook; the other two
// are called from this code and skipped while null.
SnesDmaCostHook g_dma_cost_hook = nullptr;
SnesHdmaTimeHook g_hdma_time_hook = nullptr;
SnesWramWriteHook g_wram_write_hook = nullptr;
// Kept inverted so that the initial false means IRQ events are on. While set, irq_position_of_line
// finds no position, so runs neither raise the IRQ line nor stop for it.
bool g_irq_events_disabled = false;
DiagBudget g_cpu_w_budget;
EnvSwitch g_reg_trace{"VELKOR_REG_TRACE"};

// Callers store the byte first, so the hook sees work RAM already changed. The offset is the index
// into the 128 KB, not a bus address; the tag names the path the write took.
inline void wram_hook(uint32_t offset, uint8_t value, const char* tag) {
    if (g_wram_write_hook) g_wram_write_hook(offset, value, tag);
}

// HDMA's events as the beam passes them: with line work off (while the frame runs) the timing
// walk gives their time, with line work on the channels' own steps move the bytes too. The time
// goes to the runtime, which stops the S-CPU for it.
void hdma_time(Snes* s, uint32_t cycles) {
    if (cycles && g_hdma_time_hook) g_hdma_time_hook(s, cycles);
}
void hdma_frame_setup(Snes* s) {
    if (s->dma) hdma_time(s, s->line_work_off ? dma_hdma_time_setup(s->dma) : dma_hdma_init_frame(s->dma));
}
void hdma_line_point(Snes* s) {
    if (s->dma) hdma_time(s, s->line_work_off ? dma_hdma_time_line(s->dma) : dma_hdma_run_line(s->dma));
}
// Tests for equality, which works only because beam_step ends a step exactly at the H-blank start.
// A step that jumped over it would lose that line's HDMA.
inline bool at_hdma_point(const Snes* s) { return s->v < kSnesVblankLine && s->h == kSnesHblankStart; }

// The end of a line: NMI at the end of line 224 (with the journal swap), frame wrap at 262.
void end_of_line(Snes* s, bool frame_events) {
    // Resets the position before moving to the next line. The NMI flag is raised whether or not
    // NMIs are enabled, and stays up until $4210 is read or the frame wraps.
    s->h = 0;
    if (s->v == 224) {
        s->nmi_flag = 1;
        if (s->machine) ppu_journal_swap(s->machine);
    }
    s->v++;
    if (s->v >= kSnesLinesPerFrame) {
        s->v = 0;
        s->nmi_flag = 0;
        if (frame_events) {
            hdma_frame_setup(s);
            // Diagnostic count of frames that ended with an IRQ enabled but none raised. The
            // per-frame mark is cleared afterwards so the next frame is judged on its own.
            if ((s->hirq_enabled || s->virq_enabled) && !s->irq_this_frame) {
                s->irqless_frames++;
                s->irqless_vtime = s->vtime;
            }
            s->irq_this_frame = 0;
        }
    }
}

// Must run before the beam moves by `step`: the pads are latched by the step that starts at
// position 0 of the first V-blank line, and a step is at least one cycle, so it happens once per
// frame. The busy time then counts down, beginning with that same step, and stops at zero.
void auto_joypad_step(Snes* s, uint32_t step) {
    if (s->auto_joypad_enabled && s->v == kSnesVblankLine && s->h == 0) {
        s->auto_joypad_busy = kSnesAutoJoypadCycles;
        input_latch_auto_joypad(s->machine->input, s);
    }
    if (s->auto_joypad_busy) s->auto_joypad_busy = s->auto_joypad_busy > step ? uint16_t(s->auto_joypad_busy - step) : 0;
}

// The H/V IRQ position (in master cycles) of the beam's line, when the line has one.
inline bool irq_position_of_line(const Snes* s, uint32_t* p) {
    // With only the H timer each line qualifies, at htime * 4; with only the V timer, line vtime
    // at position 0; with both, line vtime at htime * 4. For example, htime 50 gives position 200.
    // A position at or past the line's end never matches.
    if (g_irq_events_disabled || (!s->hirq_enabled && !s->virq_enabled)) return false;
    const bool qualifies = s->hirq_enabled ? (!s->virq_enabled || s->v == s->vtime) : s->v == s->vtime;
    *p = s->hirq_enabled ? uint32_t(s->htime) * 4 : 0;
    return qualifies && *p < kSnesLineCycles;
}

// Clips a run to the next place where something can happen: the H-blank start on a visible line,
// otherwise the line's end. With 10 cycles left to the H-blank start, a request for 64 is done as
// 10 and then 54. As long as h stays below the line length the result is non-zero for non-zero n,
// so the callers' loops end.
inline uint32_t beam_step(const Snes* s, uint64_t n) {
    uint32_t step = kSnesLineCycles - s->h;
    if (s->v < kSnesVblankLine && s->h < kSnesHblankStart) step = kSnesHblankStart - s->h;
    return n < step ? uint32_t(n) : step;
}

// A $4212 read outside the bridge nudges the beam so a polling guest sees the blanks arrive:
// the line, frame and auto-joypad steps of the clock, without IRQs, line work or clock change.
void nudge_beam(Snes* s, uint32_t cycles) {
    uint64_t n = cycles;
    while (n > 0) {
        uint32_t step = beam_step(s, n);
        auto_joypad_step(s, step);
        s->h = uint16_t(s->h + step);
        n -= step;
        // The HDMA point has to be served here too: the beam will not pass it again on this line,
        // so a later catch-up could not make up for it.
        if (at_hdma_point(s)) hdma_line_point(s);
        if (s->h >= kSnesLineCycles) end_of_line(s, true);
    }
    s->in_vblank = s->v >= kSnesVblankLine;
}
}  // namespace

Snes* snes_new(uint8_t* wram) {
    Snes* s = static_cast<Snes*>(std::calloc(1, sizeof(Snes)));
    if (!s) return nullptr;
    s->wram = wram;
    s->cpu = snes_cpu_new();
    s->apu = apu_new();
    s->dma = dma_new(s);
    s->ppu = ppu_new();
    s->cart = cart_new(s);
    return s;
}

// Moves the beam by up to n cycles and returns how many it took; the master clock is left to the
// caller. The result is below n only when an IRQ position stopped the run early. Without
// `with_events` IRQ positions are ignored, but line ends, HDMA and the auto-joypad still happen.
uint64_t snes_run_cycles(Snes* s, uint64_t n, bool with_events) {
    if (!s || n == 0) return 0;
    uint64_t consumed = 0;
    while (n > 0) {
        uint32_t step = beam_step(s, n);
        auto_joypad_step(s, step);
        uint32_t p = 0;
        if (with_events && irq_position_of_line(s, &p)) {
            if (p < s->h) {
                uint32_t position = uint32_t(s->v) * 65536 + p;
                if (!s->irq_this_frame && position != s->late_irq_position) {
                    s->late_irq_count++;
                    s->late_irq_position = position;
                    s->late_irq_line = s->v;
                    s->late_irq_lateness = uint16_t(s->h - p);
                }
            } else if (p < uint32_t(s->h) + step) {
                // Stops one cycle past the position, so the next run finds p behind the beam and
                // does not raise the same IRQ again. With h = 100 and p = 200 this consumes 101
                // cycles and leaves h at 201; p is a multiple of 4, so p | 1 equals p + 1.
                s->irq_count++;
                s->irq_line = 1;
                s->irq_this_frame = 1;
                consumed += p - s->h + 1;
                s->h = uint16_t(p | 1);
                s->in_vblank = s->v >= kSnesVblankLine;
                return consumed;
            }
        }
        s->h = uint16_t(s->h + step);
        n -= step;
        consumed += step;
        if (at_hdma_point(s)) {
            hdma_line_point(s);
            continue;
        }
        if (s->h >= kSnesLineCycles) end_of_line(s, true);
    }
    s->in_vblank = s->v >= kSnesVblankLine;
    return consumed;
}

// Makes a single run: when an IRQ position cuts it short, the clock moves only by the cycles
// really run and the rest of n is not carried over.
void snes_advance(Snes* s, uint64_t n) {
    if (!s) return;
    s->master_clock += snes_run_cycles(s, n, true);
}

// A target behind the clock only sets the clock back; the beam stays where it is. Otherwise the
// run may end short of the target at an IRQ position, with the IRQ line raised: from clock 1000
// towards 1500, with the position 100 cycles ahead, the clock stops at 1101. A further call goes
// on from there.
void snes_catch_up(Snes* s, uint64_t target) {
    if (!s) return;
    if (target < s->master_clock) {
        s->master_clock = target;
        return;
    }
    while (target > s->master_clock) {
        uint64_t want = target - s->master_clock;
        uint64_t piece = want > 0xFFFFFFFFull ? 0xFFFFFFFFull : want;
        uint64_t ran = snes_run_cycles(s, piece, true);
        s->master_clock += ran;
        if (ran < piece) break;   // stopped at an IRQ position
    }
}

// Must agree with where snes_run_cycles stops, hence the extra cycle on the IRQ distance: at clock
// 5000 with h = 100 and p = 200 the answer is 5101, if no earlier event comes first.
uint64_t snes_next_event_clock(const Snes* s) {
    if (!s) return 0;
    // Until the H-blank start of a visible line (its HDMA point, with line work on or a channel
    // enabled: the timing walk reads the tables there) or the line's end, a run only counts the
    // beam forward (and the auto-joypad's busy time down). Without an enabled channel the walk
    // reads nothing and the point costs nothing, whenever it is passed.
    uint32_t d = kSnesLineCycles - s->h;
    if (s->v < kSnesVblankLine && s->h < kSnesHblankStart && (!s->line_work_off || dma_hdma_enables(s->dma)))
        d = kSnesHblankStart - s->h;
    // This line's IRQ position, when it is still ahead: the run that passes it raises the line.
    if (uint32_t p = 0; irq_position_of_line(s, &p) && p >= s->h && p - s->h + 1 < d) d = p - s->h + 1;
    return s->master_clock + d;
}

// Zero means there is nothing to wait for: no console, the line already raised, both timers off,
// or a position the beam never reaches. Otherwise the distance runs to the position itself,
// without the extra cycle of snes_next_event_clock.
uint32_t snes_cycles_until_irq(const Snes* s) {
    if (!s || s->irq_line || (!s->hirq_enabled && !s->virq_enabled)) return 0;
    if (s->hirq_enabled && uint32_t(s->htime) * 4 >= kSnesLineCycles) return 0;
    if (s->virq_enabled && s->vtime >= kSnesLinesPerFrame) return 0;
    int64_t p = s->hirq_enabled ? int64_t(s->htime) * 4 : 0;
    int64_t h = s->h;
    int64_t result;
    if (!s->virq_enabled) {
        // Only the H timer is on, so a position at or behind the beam comes round again on the
        // next line.
        result = p > h ? p - h : p - h + kSnesLineCycles;
    } else {
        int64_t lines;
        if (s->vtime > s->v) lines = int64_t(s->vtime) - s->v;
        else if (s->vtime < s->v) lines = int64_t(s->vtime) - s->v + kSnesLinesPerFrame;
        else lines = p > h ? 0 : kSnesLinesPerFrame;
        result = lines * kSnesLineCycles - h + p;
    }
    if (result > 0xFFFFFFFFll) return 0xFFFFFFFFu;
    return result < 0 ? 0 : uint32_t(result);
}

uint32_t snes_cycles_until_line(const Snes* s, uint32_t line) {
    if (!s || line >= kSnesLinesPerFrame) return 0;
    if (s->v == line && s->h == 0) return 0;
    int64_t lines = line > s->v ? int64_t(line) - s->v : int64_t(line) - s->v + kSnesLinesPerFrame;
    return uint32_t(lines * kSnesLineCycles - s->h);
}

// ---- bus ---------------------------------------------------------------------------------
namespace {
// The CPU cycle of a multiply/divide register access: known while the bridge runs an
// interpreted instruction, none of its own elsewhere (the unit is then caught up completely).
uint64_t muldiv_access_cycle() {
    uint64_t cycle;
    return bridge_bus_access_cycle(&cycle) ? cycle : kMulDivNoCycle;
}

uint8_t apu_port_read(Snes* s, uint16_t offset) {
    // The lock covers the sync, the read and the log, so the port cannot change between them; read
    // filters called from here therefore run with the audio lock held. The sync comes first so the
    // byte is the one the APU shows at this moment. The four ports repeat through the range: $2145
    // reads port 1.
    base_audio_lock();
    runtime_apu_sync_for_port_access(s->machine);
    uint8_t value = s->apu ? s->apu->apu_to_cpu[offset & 3] : 0;
    value = runtime_filter_apu_port_read(offset, value);
    apulog_cpu_read(uint8_t(offset & 3), value);
    base_audio_unlock();
    return value;
}
}

uint8_t snes_read(Snes* s, uint32_t address) {
    if (!s) return 0;
    uint8_t bank = uint8_t(address >> 16);
    uint16_t offset = uint16_t(address);
    // The mask joins both banks into one 128 KB index: $7F1234 becomes 0x11234.
    if (bank == 0x7E || bank == 0x7F) return s->wram[address & 0x1FFFF];
    // Bank bit 6 clear selects the system banks $00-$3F and $80-$BF, where low work RAM and the
    // registers are visible. Offsets not matched below, such as $2000-$20FF, go on to the
    // cartridge.
    if (!(bank & 0x40)) {
        if (offset < 0x2000) return s->wram[offset];
        if (offset >= 0x2100 && offset <= 0x213F) return ppu_read_reg(s->ppu, uint8_t(offset));
        if (offset >= 0x2140 && offset <= 0x217F) return apu_port_read(s, offset);
        if (offset >= 0x2180 && offset <= 0x21FF) return offset == 0x2180 ? snes_read_bbus(s, 0x80) : 0;
        if (offset == 0x4016 || offset == 0x4017 || (offset >= 0x4200 && offset <= 0x421F))
            return snes_read_cpu_register(s, offset);
        if (offset >= 0x4300 && offset <= 0x437F) return dma_read_reg(s->dma, offset);
    }
    return cart_read(s->cart, bank, offset);
}

void snes_write(Snes* s, uint32_t address, uint8_t value) {
    if (!s) return;
    uint8_t bank = uint8_t(address >> 16);
    uint16_t offset = uint16_t(address);
    if (bank == 0x7E || bank == 0x7F) {
        uint32_t index = uint32_t(bank & 1) << 16 | offset;
        s->wram[index] = value;
        wram_hook(index, value, "snes_write");
    } else if (!(bank & 0x40)) {
        if (offset < 0x2000) {
            s->wram[offset] = value;
            wram_hook(offset, value, "snes_write_mirror");
        } else if (offset >= 0x2100 && offset <= 0x21FF) {
            snes_write_bbus(s, uint8_t(offset), value);
        } else if (offset == 0x4016 || (offset >= 0x4200 && offset <= 0x421F)) {
            snes_write_cpu_register(s, offset, value);
        } else if (offset >= 0x4300 && offset <= 0x437F) {
            dma_write_reg(s->dma, offset, value);
            // The S-DD1 mirrors the source and size of every channel for its read path.
            if (s->cart && s->cart->kind == CART_SDD1) sdd1_snoop_dma_register(s->cart->sdd1, offset, value);
        }
    }
    // No branch above returns, so the cartridge is offered each write, including those already
    // taken by work RAM or a register.
    cart_write(s->cart, bank, offset, value);
}

uint8_t snes_read_bbus(Snes* s, uint8_t b) {
    if (!s) return 0;
    if (b < 0x40) return ppu_read_reg(s->ppu, b);
    if (b < 0x80) return apu_port_read(s, uint16_t(0x2100 | b));
    if (b == 0x80) {
        // The port address moves on after each access and wraps from 0x1FFFF to 0. Reads and
        // writes share it, so mixing them walks through the same memory.
        uint8_t value = s->wram[s->wram_port_address & 0x1FFFF];
        s->wram_port_address = (s->wram_port_address + 1) & 0x1FFFF;
        return value;
    }
    return 0;
}

void snes_write_bbus(Snes* s, uint8_t b, uint8_t value) {
    if (!s) return;
    if (b < 0x40) {
        ppu_write_reg(s->ppu, b, value);
    } else if (b < 0x80) {
        // Goes to the port hooks and the APU queue directly, so the mod runtime's filter does not
        // see writes arriving over the B bus.
        runtime_apu_port_write(s, uint16_t(0x2100 | b), value);
    } else if (b == 0x80) {
        uint32_t index = s->wram_port_address & 0x1FFFF;
        s->wram[index] = value;
        wram_hook(index, value, "wmdata");
        s->wram_port_address = (index + 1) & 0x1FFFF;
    } else if (b == 0x81) {
        // $2181-$2183 each replace only their own part of the 17-bit address and keep the rest:
        // writing $34, $12 and $01 in turn gives 0x11234. Of the last, only bit 0 counts.
        s->wram_port_address = (s->wram_port_address & 0x1FF00) | value;
    } else if (b == 0x82) {
        s->wram_port_address = (s->wram_port_address & 0x100FF) | uint32_t(value) << 8;
    } else if (b == 0x83) {
        s->wram_port_address = (s->wram_port_address & 0x0FFFF) | uint32_t(value & 1) << 16;
    }
}

uint8_t snes_read_cpu_register(Snes* s, uint16_t address) {
    if (!s) return 0;
    switch (address) {
    case 0x4016: return input_read_serial(s->machine->input, s, 0);
    case 0x4017: return input_read_serial(s->machine->input, s, 1);
    case 0x4210: {
        // Reading acknowledges the NMI: bit 7 is reported once and both flags drop, so a second
        // read straight after gives 0x02.
        uint8_t value = (s->nmi_flag || s->in_nmi) ? 0x82 : 0x02;
        s->nmi_flag = 0;
        s->in_nmi = 0;
        return value;
    }
    case 0x4211: {
        // Reading also lowers the IRQ line. Until it is lowered, snes_cycles_until_irq returns 0.
        uint8_t value = uint8_t(s->irq_line << 7);
        s->irq_line = 0;
        return value;
    }
    case 0x4212: {
        // Only the beam moves, not the master clock, so the next catch-up still runs its full
        // distance on top of these cycles. The interpreter gets no nudge.
        if (!bridge_interpreter_running()) nudge_beam(s, 64);
        uint8_t value = 0;
        if (s->in_vblank || s->v >= kSnesVblankLine) value |= 0x80;
        if (s->h >= kSnesHblankStart) value |= 0x40;
        if (s->auto_joypad_busy) value |= 0x01;
        return value;
    }
    case 0x4213: return input_read_rdio(s->machine->input);
    case 0x4214: case 0x4215: case 0x4216: case 0x4217:
        return muldiv_read(&s->muldiv, address, muldiv_access_cycle());
    default:
        if (address >= 0x4218 && address <= 0x421F) return input_read_joy_reg(s->machine->input, s, address);
        return 0;
    }
}

void snes_write_cpu_register(Snes* s, uint16_t address, uint8_t value) {
    if (!s) return;
    switch (address) {
    case 0x4016: input_write_strobe(s->machine->input, s, value); break;
    case 0x4200:
        s->auto_joypad_enabled = value & 1;
        // Switching the automatic read off also ends the busy state, so $4212 bit 0 does not stay
        // set for a read that was cancelled.
        if (!s->auto_joypad_enabled) s->auto_joypad_busy = 0;
        s->hirq_enabled = (value >> 4) & 1;
        s->virq_enabled = (value >> 5) & 1;
        s->nmi_enabled = (value >> 7) & 1;
        // A pending IRQ is dropped only when both timers are off; keeping either one enabled
        // leaves the line as it was.
        if (!s->hirq_enabled && !s->virq_enabled) s->irq_line = 0;
        if (snes_reg_trace_enabled() && diag_budget_take(&g_cpu_w_budget, 20))
            log_debug("snes", "[CPU_W] $4200=$%02X (NMI=%d IRQ_h=%d IRQ_v=%d AJR=%d)\n", value, s->nmi_enabled,
                      s->hirq_enabled, s->virq_enabled, s->auto_joypad_enabled);
        break;
    case 0x4201:
        // Only a change of bit 7 from 1 to 0 latches the beam counters, done by reading PPU
        // register $37 and ignoring its value. The test needs the previous bit, so it must come
        // before the line that stores the new one.
        if (s->wrio_bit7 && !(value & 0x80)) ppu_read_reg(s->ppu, 0x37);   // counter latch
        s->wrio_bit7 = value >> 7;
        input_write_wrio(s->machine->input, s, value);
        break;
    case 0x4202: case 0x4203: case 0x4204: case 0x4205: case 0x4206:
        muldiv_write(&s->muldiv, address, value, muldiv_access_cycle());
        break;
    // The timers are 9 bits wide and written in two halves, each keeping the other. Between the
    // two writes the timer holds a mix of old and new, and a run in that gap uses it.
    case 0x4207: s->htime = uint16_t((s->htime & 0x100) | value); break;
    case 0x4208: s->htime = uint16_t((s->htime & 0xFF) | (value & 1) << 8); break;
    case 0x4209: {
        uint16_t vtime = uint16_t((s->vtime & 0x100) | value);
        s->vtime = vtime;
        // Diagnostic only: notes a V target moved to a line the beam has already passed in this
        // frame. The IRQ state is not changed.
        if (s->virq_enabled && s->v <= 224 && vtime < s->v) {
            s->vtime_behind_count++;
            s->vtime_behind_value = vtime;
            s->vtime_behind_line = s->v;
        }
        break;
    }
    case 0x420A: s->vtime = uint16_t((s->vtime & 0xFF) | (value & 1) << 8); break;
    case 0x420B: dma_start_general(s->dma, value); break;
    case 0x420C:
        // The write is recorded with the beam's line and position before the DMA unit takes it. A
        // console without a machine has nowhere to record it but still sets the channels.
        if (s->machine) {
            ppu_write_log_record(*s->machine->write_log, 0x420C, value);
            ppu_journal_record(*s->machine->journal, 0x420C, s->v, s->h, value);
        }
        dma_write_enable(s->dma, value, true);
        break;
    default: break;
    }
}

void snes_set_line_work_enabled(Snes* s, bool enabled) {
    if (s) s->line_work_off = enabled ? 0 : 1;
}
void snes_set_dma_cost_hook(SnesDmaCostHook hook) { g_dma_cost_hook = hook; }
SnesDmaCostHook snes_dma_cost_hook() { return g_dma_cost_hook; }
void snes_set_hdma_time_hook(SnesHdmaTimeHook hook) { g_hdma_time_hook = hook; }
void snes_set_wram_write_hook(SnesWramWriteHook hook) { g_wram_write_hook = hook; }
void snes_set_irq_events_enabled(bool enabled) { g_irq_events_disabled = !enabled; }

int snes_reg_trace_enabled() {
    // Unset, empty or anything beginning with '0' counts as off, so "1" turns the trace on and
    // "01" does not.
    const char* v = env_switch_value(&g_reg_trace);
    return (v && v[0] && v[0] != '0') ? 1 : 0;
}
