// DMA and HDMA of the eight S-CPU channels: the registers, general transfers byte by
// byte, the HDMA table walk of each line, and the S-DD1's claim on armed channels.
#include "console/dma.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/cart.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "coprocessors/sdd1.h"
#include "base/switches.h"
#include "base/savestate_stream.h"
#include "base/log.h"

// General DMA walks the four-entry row of its mode; HDMA uses the first unit-bytes entries.
const uint8_t kDmaUnitOffsets[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
    {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
};
const uint8_t kDmaUnitBytes[8] = {1, 2, 2, 4, 4, 4, 2, 4};

namespace {
DmaVramObserver g_vram_observer = nullptr;
EnvSwitch g_dma_debug{"VELKOR_DMA_DEBUG"};
bool g_not_rom_warned = false;
DiagBudget g_trig_budget, g_cfg_lo_budget, g_cfg_hi_budget, g_cfg_bank_budget, g_ch_budget, g_cgram_budget;
DiagBudget g_sdd1_arm_budget, g_sdd1_byte_budget;

inline uint8_t bus_read(Dma* d, uint8_t bank, uint16_t address) {
    return snes_read(d->console, uint32_t(bank) << 16 | address);
}

// A transfer puts the S-CPU's bus on its A-bus address for the time charged next: on the SA-1's
// board the chip's record of that bus notes it before the time is charged, at the clock the
// charge starts from.
inline void note_a_bus(Dma* d, uint8_t bank, uint16_t address) {
    Cart* cart = d->console ? d->console->cart : nullptr;
    if (cart && cart->sa1) cart_sa1_meet(cart, Sa1Meeting::kBusMoves, uint32_t(bank) << 16 | address, cart_bus_clock(cart));
}

// A general DMA from a bank at or above $C0 hands the S-DD1 its source and size; the chip
// arms the channels it has decompression enabled for.
void sdd1_arm_channels(Dma* d, Sdd1* sdd1, uint8_t value) {
    for (int i = 0; i < 8; i++) {
        if (!(value >> i & 1)) continue;
        const DmaChannel& c = d->channels[i];
        if (dma_debug_enabled() && diag_budget_take(&g_sdd1_arm_budget, 20))
            log_debug("dma", "[DMA_SDD1_ARM] ch%d mode=%d bAdr=$%02X src=%02X:%04X size=$%04X r4800=$%02X r4801=$%02X\n",
                      i, c.mode, c.b_address, c.a_bank, c.a_address, c.size, sdd1_read_register(sdd1, 0x4800),
                      sdd1_read_register(sdd1, 0x4801));
        if (sdd1 && !c.from_b && c.a_bank >= 0xC0)
            sdd1_dma_arm_channel(sdd1, i, uint32_t(c.a_bank) << 16 | c.a_address, c.size);
    }
}
}

void dma_set_vram_observer(DmaVramObserver observer) { g_vram_observer = observer; }
int dma_debug_enabled() { return env_switch_present(&g_dma_debug) ? 1 : 0; }

Dma* dma_new(Snes* snes) {
    Dma* d = static_cast<Dma*>(std::calloc(1, sizeof(Dma)));
    if (d) d->console = snes;
    return d;
}

void dma_reset(Dma* d) {
    if (!d) return;
    d->hdma_reload_mask = 0;
    for (DmaChannel& c : d->channels) {
        c.b_address = 0xFF;
        c.a_address = 0xFFFF;
        c.a_bank = 0xFF;
        c.size = 0xFFFF;
        c.indirect_bank = 0xFF;
        c.table_address = 0xFFFF;
        c.line_counter = 0xFF;
        c.spare_byte = 0xFF;
        c.dma_active = c.hdma_active = 0;
        c.mode = 7;
        c.fixed = c.decrement = c.indirect = c.from_b = c.spare_bit = 1;
        c.do_transfer = c.terminated = c.unit_index = 0;
    }
    d->cycle_counter = 0;
    d->busy = 0;
    std::memcpy(d->hdma_timing, d->channels, sizeof d->hdma_timing);
    d->hdma_timing_reload = 0;
}

uint8_t dma_read_reg(Dma* d, uint16_t address) {
    if (!d) return 0;
    const DmaChannel& c = d->channels[(address >> 4) & 7];
    switch (address & 0xF) {
    case 0x0:
        return uint8_t(c.from_b << 7 | c.indirect << 6 | c.spare_bit << 5 | c.decrement << 4 | c.fixed << 3 | c.mode);
    case 0x1: return c.b_address;
    case 0x2: return uint8_t(c.a_address);
    case 0x3: return uint8_t(c.a_address >> 8);
    case 0x4: return c.a_bank;
    case 0x5: return uint8_t(c.size);
    case 0x6: return uint8_t(c.size >> 8);
    case 0x7: return c.indirect_bank;
    case 0x8: return uint8_t(c.table_address);
    case 0x9: return uint8_t(c.table_address >> 8);
    case 0xA: return c.line_counter;
    case 0xB:
    case 0xF: return c.spare_byte;
    default: return 0;
    }
}

void dma_write_reg(Dma* d, uint16_t address, uint8_t value) {
    if (!d) return;
    int ch = (address >> 4) & 7;
    DmaChannel& c = d->channels[ch];
    int reg = address & 0xF;
    switch (reg) {
    case 0x0:
        c.mode = value & 7;
        c.fixed = (value >> 3) & 1;
        c.decrement = (value >> 4) & 1;
        c.spare_bit = (value >> 5) & 1;
        c.indirect = (value >> 6) & 1;
        c.from_b = (value >> 7) & 1;
        break;
    case 0x1: c.b_address = value; break;
    case 0x2:
        c.a_address = uint16_t((c.a_address & 0xFF00) | value);
        if (dma_debug_enabled() && diag_budget_take(&g_cfg_lo_budget, 40))
            log_debug("dma", "[DMA_CFG] ch%d $43%01X(aAdr_lo)=$%02X -> aAdr=$%04X\n", ch, reg, value, c.a_address);
        break;
    case 0x3:
        c.a_address = uint16_t((c.a_address & 0x00FF) | value << 8);
        if (dma_debug_enabled() && diag_budget_take(&g_cfg_hi_budget, 40))
            log_debug("dma", "[DMA_CFG] ch%d $43%01X(aAdr_hi)=$%02X -> aAdr=$%04X\n", ch, reg, value, c.a_address);
        break;
    case 0x4:
        if (dma_debug_enabled() && diag_budget_take(&g_cfg_bank_budget, 40))
            log_debug("dma", "[DMA_CFG] ch%d $43%01X(bank)=$%02X (was $%02X) src=$%02X:%04X\n", ch, reg, value,
                      c.a_bank, value, c.a_address);
        c.a_bank = value;
        break;
    case 0x5: c.size = uint16_t((c.size & 0xFF00) | value); break;
    case 0x6: c.size = uint16_t((c.size & 0x00FF) | value << 8); break;
    case 0x7: c.indirect_bank = value; break;
    case 0x8: c.table_address = uint16_t((c.table_address & 0xFF00) | value); break;
    case 0x9: c.table_address = uint16_t((c.table_address & 0x00FF) | value << 8); break;
    case 0xA: c.line_counter = value; break;
    case 0xB:
    case 0xF: c.spare_byte = value; break;
    default: break;
    }
}

uint64_t dma_general_cost(const Dma* d, uint8_t value) {
    uint64_t cost = 12;
    if (!d) return cost;
    for (int i = 0; i < 8; i++) {
        if (!(value >> i & 1)) continue;
        uint64_t size = d->channels[i].size ? d->channels[i].size : 65536;
        cost += 8 + 8 * size;
    }
    return cost;
}

namespace {
// Adds master cycles to the console's time: through the runtime's hook when installed,
// otherwise by running the console clock (an IRQ position stops one run, not the charge).
void charge_cycles(Dma* d, uint64_t cycles) {
    Snes* s = d->console;
    if (SnesDmaCostHook hook = snes_dma_cost_hook()) {
        hook(s, cycles);
        return;
    }
    if (!s) return;
    while (cycles > 0) {
        uint64_t piece = cycles > 0xFFFFFFFFull ? 0xFFFFFFFFull : cycles;
        uint64_t ran = snes_run_cycles(s, piece, true);
        if (ran == 0) break;
        s->master_clock += ran;
        cycles -= ran;
    }
}

// Whether channel i's HDMA, enabled since the frame began with its table at `table`, is still
// running on `line`: the walk of the table from the frame-start fetch, an entry covering its
// line count (0 = 128 with the repeat bit) and a line byte of 0 ending the table.
bool hdma_runs_on_line(Dma* d, int i, uint16_t table, uint32_t line) {
    const DmaChannel& c = d->channels[i];
    const uint32_t unit = kDmaUnitBytes[c.mode & 7];
    uint16_t at = table;
    for (uint32_t first = 0; first <= line;) {
        uint8_t entry = bus_read(d, c.a_bank, at);
        if (entry == 0) return false;
        uint32_t count = (entry & 0x7F) ? (entry & 0x7F) : 128;
        if (line < first + count) return true;
        first += count;
        at = uint16_t(at + 1 + (c.indirect ? 2 : ((entry & 0x80) ? count : 1) * unit));
    }
    return false;
}

// A general DMA in time. HDMA takes the bus at the HDMA point of each line that has one (the
// start of H-blank on lines 0-224) and at the frame's HDMA set-up (the start of line 0): the
// general DMA pauses there and continues afterwards, except on a channel whose HDMA starts at
// that point, whose general DMA ends. Time is charged unit by unit (the set-up, each channel's
// 8 cycles, its bytes at 8 cycles each), and bytes move only after their time was charged, so
// every byte meets the beam (and the register journal) at the moment it completes; a byte
// that would run past a point is moved after it.
struct GeneralDma {
    Dma* d;
    uint32_t v, h;            // the beam where the charged time has brought the transfer
    uint16_t tables[8];       // each channel's HDMA table start when the DMA began (its own
                              // general DMA moves the A address the register shares)

    GeneralDma(Dma* dma) : d(dma), v(dma->console ? dma->console->v : 0u), h(dma->console ? dma->console->h : 0u) {
        for (int i = 0; i < 8; i++) tables[i] = dma->channels[i].a_address;
    }

    // Master cycles from now to the next point HDMA could take the bus at.
    uint32_t to_next_point() const {
        if (v < kSnesVblankLine && h < kSnesHblankStart) return kSnesHblankStart - h;
        return kSnesLineCycles - h;
    }
    // The point ahead has come: a channel whose HDMA starts there stops its general DMA.
    void reach_point() {
        const bool frame_setup = !(v < kSnesVblankLine && h < kSnesHblankStart) && v + 1 == kSnesLinesPerFrame;
        const bool line_point = v < kSnesVblankLine && h < kSnesHblankStart;
        if (!frame_setup && !line_point) return;
        for (int i = 0; i < 8; i++) {
            DmaChannel& c = d->channels[i];
            if (!c.dma_active || !c.hdma_active) continue;
            if (frame_setup || hdma_runs_on_line(d, i, tables[i], v)) {
                c.dma_active = 0;
                c.unit_index = 0;
            }
        }
    }
    void pass(uint32_t cycles) {
        charge_cycles(d, cycles);
        h += cycles;
        while (h >= kSnesLineCycles) {
            h -= kSnesLineCycles;
            v = v + 1 == kSnesLinesPerFrame ? 0 : v + 1;
        }
    }
    // A stretch of time with no byte in it (the set-up, a channel's start).
    void pass_unit(uint32_t cycles) {
        if (cycles >= to_next_point()) reach_point();
        pass(cycles);
    }
};

// One byte of channel ch: the B address of its place in the unit, then the A address and the
// count move on; the last byte ends the channel.
void move_general_byte(Dma* d, int ch) {
    DmaChannel& c = d->channels[ch];
    uint8_t b = uint8_t(c.b_address + kDmaUnitOffsets[c.mode & 7][c.unit_index & 3]);
    c.unit_index = uint8_t((c.unit_index + 1) & 3);
    g_ppu_write_origin = kPpuOriginDma;
    dma_transfer_byte(d, c.a_address, c.a_bank, b, c.from_b, ch);
    g_ppu_write_origin = kPpuOriginCpu;
    if (!c.fixed) c.a_address = uint16_t(c.decrement ? c.a_address - 1 : c.a_address + 1);
    c.size = uint16_t(c.size - 1);
    if (c.size == 0) {
        c.unit_index = 0;
        c.dma_active = 0;
    }
}
}  // namespace

void dma_start_general(Dma* d, uint8_t value) {
    if (!d) return;
    if (value && snes_reg_trace_enabled() && diag_budget_take(&g_trig_budget, 30)) {
        for (int i = 0; i < 8; i++) {
            if (!(value >> i & 1)) continue;
            const DmaChannel& c = d->channels[i];
            log_debug("dma", "[DMA_TRIG] ch%d bAdr=$%02X src=%02X:%04X size=$%04X\n", i, c.b_address, c.a_bank,
                      c.a_address, c.size);
        }
    }
    GeneralDma run(d);
    dma_write_enable(d, value, false);
    // The set-up, then each channel from the lowest: its start, then its bytes in runs that
    // end before the next HDMA point. The charged total is dma_general_cost's when no HDMA
    // ends a channel early; an ended channel is charged for what it moved.
    run.pass_unit(12);
    uint8_t started = 0;
    for (;;) {
        int ch = -1;
        for (int i = 0; i < 8; i++)
            if (d->channels[i].dma_active) {
                ch = i;
                break;
            }
        if (ch < 0) break;
        DmaChannel& c = d->channels[ch];
        if (!(started >> ch & 1)) {
            started = uint8_t(started | 1 << ch);
            run.pass_unit(8);
            continue;   // the point it may have met can have ended this channel
        }
        uint32_t bytes = (run.to_next_point() - 1) / 8;
        if (bytes == 0) {
            run.reach_point();
            if (!c.dma_active) continue;
            bytes = 1;
        }
        const uint32_t left = c.size ? c.size : 65536u;
        if (bytes > left) bytes = left;
        note_a_bus(d, c.a_bank, c.a_address);
        run.pass(8 * bytes);
        for (uint32_t k = 0; k < bytes; k++) move_general_byte(d, ch);
    }
    d->busy = 0;
    d->cycle_counter = 0;
}

void dma_write_enable(Dma* d, uint8_t value, bool hdma) {
    if (!d) return;
    if (hdma) {
        for (int i = 0; i < 8; i++) {
            DmaChannel& c = d->channels[i];
            bool on = value >> i & 1;
            if (on && !c.hdma_active) {
                d->hdma_reload_mask |= uint8_t(1 << i);
                d->hdma_timing_reload |= uint8_t(1 << i);
            }
            if (!on) {
                d->hdma_reload_mask &= uint8_t(~(1 << i));
                d->hdma_timing_reload &= uint8_t(~(1 << i));
            }
            c.hdma_active = on ? 1 : 0;
        }
        return;
    }
    Snes* s = d->console;
    Cart* cart = s ? s->cart : nullptr;
    if (!g_not_rom_warned && cart && (cart->kind == CART_LOROM || cart->kind == CART_DSP1)) {
        for (int i = 0; i < 8; i++) {
            const DmaChannel& c = d->channels[i];
            if ((value >> i & 1) && !c.from_b && (c.a_bank & 0x80) && c.a_address < 0x8000) {
                g_not_rom_warned = true;
                log_info("dma", "[dma] channel %d armed from $%02X:%04X, which is not ROM on this cartridge (%u bytes to "
                         "$21%02X)\n",
                         i, c.a_bank, c.a_address, c.size ? unsigned(c.size) : 65536u, c.b_address);
                break;
            }
        }
    }
    for (int i = 0; i < 8; i++) d->channels[i].dma_active = value >> i & 1;
    d->busy = value != 0;
    if (value) d->cycle_counter += 16;
    if (cart && cart->kind == CART_SDD1) sdd1_arm_channels(d, cart->sdd1, value);
    if (value && s && s->ppu) {
        for (int i = 0; i < 8; i++) {
            const DmaChannel& c = d->channels[i];
            if (!(value >> i & 1)) continue;
            if ((c.b_address == 0x18 || c.b_address == 0x19) && g_vram_observer)
                g_vram_observer(c.a_bank, c.a_address, ppu_vram_address(s->ppu), c.size ? c.size : 65536u);
            if (dma_debug_enabled() &&
                (c.b_address == 0x18 || c.b_address == 0x19 || c.b_address == 0x21 || c.b_address == 0x22) &&
                diag_budget_take(&g_ch_budget, 50))
                log_debug("dma", "[DMA_CH%d] mode=%d bAdr=$%02X src=%02X:%04X size=$%04X vmadd=$%04X fixed=%d dec=%d "
                          "fromB=%d\n",
                          i, c.mode, c.b_address, c.a_bank, c.a_address, c.size, ppu_vram_address(s->ppu), c.fixed,
                          c.decrement, c.from_b);
        }
    }
}

bool dma_step(Dma* d) {
    if (!d || !d->busy) return false;
    if (d->cycle_counter > 0) {
        d->cycle_counter = d->cycle_counter >= 2 ? d->cycle_counter - 2 : 0;
        return true;
    }
    int ch = -1;
    for (int i = 0; i < 8; i++) {
        if (d->channels[i].dma_active) {
            ch = i;
            break;
        }
    }
    if (ch < 0) {
        d->busy = 0;
        return true;
    }
    move_general_byte(d, ch);
    d->cycle_counter += 6;
    if (!d->channels[ch].dma_active) d->cycle_counter += 8;
    return true;
}

void dma_transfer_byte(Dma* d, uint16_t a_address, uint8_t a_bank, uint8_t b_address, bool from_b, int channel) {
    if (!d || !d->console) return;
    Snes* s = d->console;
    uint32_t full = uint32_t(a_bank) << 16 | a_address;
    if (from_b) {
        snes_write(s, full, snes_read_bbus(s, b_address));
        return;
    }
    Sdd1* sdd1 = s->cart && s->cart->kind == CART_SDD1 ? s->cart->sdd1 : nullptr;
    if (sdd1 && sdd1_dma_channel_armed(sdd1, channel)) {
        uint8_t decoded = sdd1_dma_next_byte(sdd1, channel);
        if (dma_debug_enabled() && diag_budget_take(&g_sdd1_byte_budget, 30))
            log_debug("dma", "[SDD1_DMA] ch%d bAdr=$%02X val=$%02X\n", channel, b_address, decoded);
        snes_write_bbus(s, b_address, decoded);
        return;
    }
    uint8_t value = snes_read(s, full);
    if (dma_debug_enabled() && (b_address == 0x21 || b_address == 0x22) && diag_budget_take(&g_cgram_budget, 30))
        log_debug("dma", "[DMA_CGRAM] ch%d bAdr=$%02X val=$%02X src=%02X:%04X fullAddr=%06X\n", channel, b_address,
                  value, a_bank, a_address, full);
    snes_write_bbus(s, b_address, value);
}

namespace {
// The time of one HDMA event: the overhead once any channel works, and each one's share. On the
// SA-1's board it keeps the event's A-bus uses too (Dma::hdma_bus).
struct HdmaTime {
    Dma* d;
    bool record;
    uint32_t shares = 0;
    bool any = false;
    explicit HdmaTime(Dma* dma) : d(dma), record(dma->console && dma->console->cart && dma->console->cart->sa1) {
        d->hdma_bus_count = 0;
    }
    // A channel's share of `cycles` with the bus on `address` (24 bits).
    void add(uint32_t address, uint32_t cycles) {
        any = true;
        shares += cycles;
        if (record && d->hdma_bus_count < kDmaHdmaBusUses) d->hdma_bus[d->hdma_bus_count++] = DmaBusUse{address, cycles};
    }
    // The event's time; the overhead goes with its first use.
    uint32_t finish() {
        if (!any) return 0;
        if (record && d->hdma_bus_count) d->hdma_bus[0].cycles += kDmaHdmaOverheadCycles;
        return kDmaHdmaOverheadCycles + shares;
    }
};

inline uint32_t table_bus_address(const DmaChannel& c, const DmaChannel& w) {
    return uint32_t(c.a_bank) << 16 | w.table_address;
}
// Where channel c's unit of this line starts on the A bus: the indirect address or the table.
inline uint32_t unit_bus_address(const DmaChannel& c, const DmaChannel& w) {
    return c.indirect ? uint32_t(c.indirect_bank) << 16 | w.size : table_bus_address(c, w);
}

// Channel c's next table entry into its walk state w (c itself for the draw's walk); returns
// the time of the entry's reads.
uint32_t fetch_entry(Dma* d, const DmaChannel& c, DmaChannel& w) {
    uint8_t line = bus_read(d, c.a_bank, w.table_address);
    w.table_address++;
    w.line_counter = line;
    w.terminated = line == 0;
    uint32_t cycles = kDmaHdmaLineByteCycles;
    if (c.indirect && line != 0) {
        uint8_t lo = bus_read(d, c.a_bank, w.table_address++);
        uint8_t hi = bus_read(d, c.a_bank, w.table_address++);
        w.size = uint16_t(lo | hi << 8);
        cycles += kDmaHdmaAddressCycles;
    }
    w.do_transfer = !w.terminated;
    return cycles;
}

// This line's unit of channel i when it transfers: moved, or (the timing walk) only passed
// over. Returns the bytes of the unit.
uint32_t hdma_units(Dma* d, const DmaChannel& c, DmaChannel& w, int i, bool move) {
    if (!c.hdma_active || w.terminated || !w.do_transfer) return 0;
    const int mode = c.mode & 7;
    const uint32_t bytes = kDmaUnitBytes[mode];
    if (!move) {
        if (c.indirect) w.size = uint16_t(w.size + bytes);
        else w.table_address = uint16_t(w.table_address + bytes);
        return bytes;
    }
    for (uint32_t j = 0; j < bytes; j++) {
        g_ppu_write_origin = kPpuOriginHdma;
        uint16_t source;
        uint8_t bank;
        if (c.indirect) {
            bank = c.indirect_bank;
            source = w.size++;
        } else {
            bank = c.a_bank;
            source = w.table_address++;
        }
        dma_transfer_byte(d, source, bank, uint8_t(c.b_address + kDmaUnitOffsets[mode][j]), false, i);
        g_ppu_write_origin = kPpuOriginCpu;
    }
    return bytes;
}

// The frame's start: every enabled channel reads its table's first entry.
uint32_t hdma_init(Dma* d, DmaChannel* walk, uint8_t& reload) {
    HdmaTime time(d);
    for (int i = 0; i < 8; i++) {
        const DmaChannel& c = d->channels[i];
        if (!c.hdma_active) continue;
        DmaChannel& w = walk[i];
        reload &= uint8_t(~(1 << i));
        w.table_address = c.a_address;
        const uint32_t at = table_bus_address(c, w);
        time.add(at, fetch_entry(d, c, w));
        w.unit_index = 0;
    }
    return time.finish();
}

// One HDMA line: a channel enabled while inactive reloads its table and moves nothing; every
// other working channel moves its unit when due, counts its line down and reads its next entry
// when the count runs out.
uint32_t hdma_line(Dma* d, DmaChannel* walk, uint8_t& reload, bool move) {
    HdmaTime time(d);
    for (int i = 0; i < 8; i++) {
        const DmaChannel& c = d->channels[i];
        if (!c.hdma_active) continue;
        DmaChannel& w = walk[i];
        if (reload >> i & 1) {
            reload &= uint8_t(~(1 << i));
            w.table_address = c.a_address;
            const uint32_t at = table_bus_address(c, w);
            time.add(at, kDmaHdmaChannelCycles + fetch_entry(d, c, w));
            w.unit_index = 0;
            continue;
        }
        if (w.terminated) continue;
        // The channel's own cycles go with its first read: its unit's, else its new entry's.
        const uint32_t unit_at = unit_bus_address(c, w);
        const uint32_t unit = kDmaHdmaByteCycles * hdma_units(d, c, w, i, move);
        uint32_t own = kDmaHdmaChannelCycles;
        if (unit) {
            time.add(unit_at, own + unit);
            own = 0;
        }
        w.line_counter = uint8_t(w.line_counter - 1);
        w.do_transfer = w.line_counter >> 7;
        const uint32_t entry_at = table_bus_address(c, w);
        uint32_t entry = 0;
        if ((w.line_counter & 0x7F) == 0) entry = fetch_entry(d, c, w);
        if (own || entry) time.add(entry_at, own + entry);
    }
    return time.finish();
}
}  // namespace

void dma_hdma_fetch_entry(Dma* d, int ch) {
    if (!d || ch < 0 || ch > 7) return;
    fetch_entry(d, d->channels[ch], d->channels[ch]);
}

uint32_t dma_hdma_init_frame(Dma* d) { return d ? hdma_init(d, d->channels, d->hdma_reload_mask) : 0; }

void dma_hdma_transfer(Dma* d) {
    if (!d) return;
    DmaChannel saved[8];
    std::memcpy(saved, d->channels, sizeof(saved));
    for (int i = 0; i < 8; i++) hdma_units(d, d->channels[i], d->channels[i], i, true);
    std::memcpy(d->channels, saved, sizeof(saved));
}

uint32_t dma_hdma_run_line(Dma* d) { return d ? hdma_line(d, d->channels, d->hdma_reload_mask, true) : 0; }

void dma_hdma_start_frame(Dma* d) {
    dma_hdma_init_frame(d);
    dma_hdma_run_line(d);
}

uint32_t dma_hdma_time_setup(Dma* d) { return d ? hdma_init(d, d->hdma_timing, d->hdma_timing_reload) : 0; }
uint32_t dma_hdma_time_line(Dma* d) { return d ? hdma_line(d, d->hdma_timing, d->hdma_timing_reload, false) : 0; }

const DmaBusUse* dma_hdma_bus_uses(const Dma* d, uint32_t* count) {
    *count = d ? d->hdma_bus_count : 0;
    return d ? d->hdma_bus : nullptr;
}

uint8_t dma_hdma_enables(const Dma* d) {
    uint8_t v = 0;
    if (d)
        for (int i = 0; i < 8; i++) v = uint8_t(v | (d->channels[i].hdma_active ? 1 << i : 0));
    return v;
}

uint8_t dma_get_hdma_reload_mask(const Dma* d) { return d ? d->hdma_reload_mask : 0; }
void dma_set_hdma_reload_mask(Dma* d, uint8_t mask) {
    if (d) d->hdma_reload_mask = mask;
}
