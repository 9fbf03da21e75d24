// The GSU record, its S-CPU window, the cost of bus and cache accesses, the catch-up to the
// master clock, the start trace and the state block.
#include "coprocessors/gsu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coprocessors/gsu_internal.h"
#include "base/savestate_stream.h"

using namespace gsu;

namespace {

// The start trace is process-wide: a ring of the newest starts of whichever chip ran them.
SuperFxTraceEntry g_trace[kGsuTraceCapacity];
uint32_t g_trace_count = 0;
const SuperFx* g_trace_last = nullptr;

// While the GSU owns the ROM (GO and SCMR bit 4), the S-CPU reads this in place of every
// 16-byte row, so its vectors lead to $0100, $0104, $0108 and $010C in WRAM.
const uint8_t kRomStub[16] = {0x00, 0x01, 0x00, 0x01, 0x04, 0x01, 0x00, 0x01,
                              0x00, 0x01, 0x08, 0x01, 0x00, 0x01, 0x0C, 0x01};

// A state load whose restored clock lies further from the first catch-up after it than this
// was saved on another time line (the console's clock was not restored with it): counting
// the gap would hand the GSU that whole time at once. Catch-ups come at least once a frame
// (357,368 master cycles), so a real resume stays far below it.
constexpr uint64_t kLoadGapLimit = 1u << 20;
// A restored budget outside this range is not one a catch-up leaves behind: a step overspends
// by at most a few hundred cycles, and the anchors keep a catch-up's gap to a few frames.
constexpr int64_t kBudgetMin = -65536;
constexpr int64_t kBudgetMax = int64_t(1) << 24;

bool power_of_two(uint32_t n) { return n && !(n & (n - 1)); }

void start_trace(SuperFx* g) {
    SuperFxTraceEntry& e = g_trace[g_trace_count & (kGsuTraceCapacity - 1)];
    e.start_master = g->last_master_clock;
    e.stop_master = 0;
    e.pc24 = uint32_t(g->pbr) << 16 | g->r[15].value;
    g_trace_count++;
    g_trace_last = g;
}

}  // namespace

namespace gsu {
// STOP fills in the stop time of the run this chip started last: the point inside the current
// catch-up where the GSU stopped, which is the catch-up's clock less the budget still unspent.
void trace_stop(SuperFx* g) {
    if (!g_trace_count || g_trace_last != g) return;
    SuperFxTraceEntry& e = g_trace[(g_trace_count - 1) & (kGsuTraceCapacity - 1)];
    if (e.stop_master) return;
    e.stop_master = g->budget > 0 ? g->last_master_clock - uint64_t(g->budget) : g->last_master_clock;
}
}  // namespace gsu

// ---- Creation and lifetime --------------------------------------------------------------------

SuperFx* superfx_create(const uint8_t* rom, uint32_t rom_size, uint8_t* ram, uint32_t ram_size) {
    // The masks stand in for a modulo, so only power-of-two sizes are accepted (the cartridge
    // mirrors its ROM up to one and sizes its RAM in powers of two).
    if ((rom && !power_of_two(rom_size)) || (ram && !power_of_two(ram_size))) return nullptr;
    auto* g = static_cast<SuperFx*>(std::calloc(1, sizeof(SuperFx)));
    if (!g) return nullptr;
    g->rom = rom;
    g->rom_size = rom ? rom_size : 0;
    g->rom_mask = rom ? rom_size - 1 : 0;
    g->ram = ram;
    g->ram_size = ram ? ram_size : 0;
    g->ram_mask = ram ? ram_size - 1 : 0;
    superfx_reset(g);
    return g;
}

void superfx_reset(SuperFx* g) {
    if (!g) return;
    const uint8_t* rom = g->rom;
    uint8_t* ram = g->ram;
    const uint32_t rom_size = g->rom_size, rom_mask = g->rom_mask, ram_size = g->ram_size, ram_mask = g->ram_mask;
    std::memset(g, 0, sizeof(*g));
    g->rom = rom, g->rom_size = rom_size, g->rom_mask = rom_mask;
    g->ram = ram, g->ram_size = ram_size, g->ram_mask = ram_mask;
    g->vcr = kGsuVersion;
    g->pixel[0].position = g->pixel[1].position = 0xFFFF;
    g->pipeline = 0x01;   // NOP
    g->current_pc = 0xFFFFFFFFu;
}

void superfx_destroy(SuperFx* g) {
    if (!g) return;
    if (g_trace_last == g) g_trace_last = nullptr;
    std::free(g);
}

void superfx_anchor(SuperFx* g, uint64_t master_clock) {
    if (!g) return;
    g->last_master_clock = master_clock;
    g->budget = 0;
    g->anchor_pending = 0;
}

// ---- The S-CPU window ---------------------------------------------------------------------------

uint8_t superfx_read_register(SuperFx* g, uint16_t address) {
    if (!g) return 0;
    const uint16_t a = address & 0x3FF;
    if (a < 0x020) return uint8_t(g->r[a >> 1].value >> ((a & 1) * 8));
    if (a >= 0x100 && a < 0x300) return g->cache[(a - 0x100 + g->cbr) & 0x1FF];
    switch (a) {
    case 0x030: return uint8_t(g->sfr);
    case 0x031: {
        uint8_t high = uint8_t(g->sfr >> 8);
        g->irq_line = 0;
        g->sfr &= uint16_t(~kGsuSfrIrq);
        return high;
    }
    case 0x034: return g->pbr;
    case 0x036: return g->rombr;
    case 0x03B: return g->vcr;
    case 0x03C: return g->rambr;
    case 0x03E: return uint8_t(g->cbr);
    case 0x03F: return uint8_t(g->cbr >> 8);
    default: return 0;
    }
}

void superfx_write_register(SuperFx* g, uint16_t address, uint8_t value) {
    if (!g) return;
    const uint16_t a = address & 0x3FF;
    if (a < 0x020) {
        SuperFxRegister& reg = g->r[a >> 1];
        reg.value = (a & 1) ? uint16_t((reg.value & 0x00FF) | value << 8) : uint16_t((reg.value & 0xFF00) | value);
        reg.written = 1;
        if ((a >> 1) == 14) {
            g->sfr |= kGsuSfrR;
            g->rom_buffer_countdown = bus_cost(g);
        }
        if (a == 0x01F) {
            g->sfr |= kGsuSfrGo;
            start_trace(g);
        }
        return;
    }
    if (a >= 0x100 && a < 0x300) {
        const uint32_t index = (a - 0x100 + g->cbr) & 0x1FF;
        g->cache[index] = value;
        if ((index & 15) == 15) g->cache_valid[index >> 4] = 1;
        return;
    }
    switch (a) {
    case 0x030: {
        const bool was_running = g->sfr & kGsuSfrGo;
        g->sfr = uint16_t((g->sfr & 0xFF00) | value);
        // Stopping the GSU from outside empties its cache.
        if (was_running && !(g->sfr & kGsuSfrGo)) {
            g->cbr = 0;
            invalidate_cache(g);
        }
        break;
    }
    case 0x031: g->sfr = uint16_t((g->sfr & 0x00FF) | value << 8); break;
    case 0x033: g->bramr = value & 1; break;
    case 0x034:
        g->pbr = value & 0x7F;
        invalidate_cache(g);
        break;
    case 0x037: g->cfgr = value & 0xA0; break;
    case 0x038: g->scbr = value; break;
    case 0x039: g->clsr = value & 1; break;
    case 0x03A: g->scmr = value & 0x3F; break;
    default: break;
    }
}

uint8_t superfx_read_ram(SuperFx* g, uint32_t offset, uint8_t open_bus) {
    if (!g || !g->ram) return open_bus;
    if ((g->sfr & kGsuSfrGo) && (g->scmr & 0x08)) return open_bus;
    return g->ram[offset & g->ram_mask];
}

void superfx_write_ram(SuperFx* g, uint32_t offset, uint8_t value) {
    if (g && g->ram) g->ram[offset & g->ram_mask] = value;
}

uint8_t superfx_read_rom(SuperFx* g, uint32_t offset) {
    if (!g || !g->rom) return 0;
    if ((g->sfr & kGsuSfrGo) && (g->scmr & 0x10)) return kRomStub[offset & 15];
    return g->rom[offset & g->rom_mask];
}

// ---- The GSU's own accesses -----------------------------------------------------------------------

uint8_t superfx_bus_read(const SuperFx* g, uint32_t address) { return g ? bus_read(g, address) : 0; }

void superfx_spend_cycles(SuperFx* g, uint32_t cycles) {
    if (g) spend(g, cycles);
}

uint8_t superfx_ram_read(SuperFx* g, uint16_t address) {
    wait_ram_write(g);
    return bus_read(g, 0x700000u + (uint32_t(g->rambr) << 16) + address);
}

void superfx_queue_ram_write(SuperFx* g, uint16_t address, uint8_t value) {
    wait_ram_write(g);
    g->ram_write_address = address;
    g->ram_write_byte = value;
    g->ram_write_countdown = bus_cost(g);
}

uint8_t superfx_cache_fetch(SuperFx* g, uint16_t pc) {
    const uint16_t d = uint16_t(pc - g->cbr);
    if (d < kGsuCacheSize) {
        const uint32_t line = d >> 4;
        if (!g->cache_valid[line]) {
            const uint32_t bank = uint32_t(g->pbr) << 16;
            const uint32_t first = d & 0x1F0;
            for (uint32_t i = 0; i < 16; i++) {
                spend(g, bus_cost(g));
                g->cache[first + i] = bus_read(g, bank | ((g->cbr + first + i) & 0xFFFF));
            }
            g->cache_valid[line] = 1;
        }
        spend(g, hit_cost(g));
        return g->cache[d];
    }
    // Outside the cache the fetch shares the bus with the ROM buffer or, for code in RAM, the
    // queued write, and waits for it.
    if (g->pbr > 0x5F) wait_ram_write(g);
    else wait_rom_buffer(g);
    spend(g, bus_cost(g));
    return bus_read(g, uint32_t(g->pbr) << 16 | pc);
}

uint8_t superfx_fetch_next(SuperFx* g) { return fetch_next(g); }

// ---- Catch-up --------------------------------------------------------------------------------------

void superfx_run_to(SuperFx* g, uint64_t m) {
    if (!g) return;
    uint64_t l = g->last_master_clock;
    g->last_master_clock = m;
    if (g->anchor_pending) {
        g->anchor_pending = 0;
        if (m < l || m - l > kLoadGapLimit) l = m;
    }
    if (m < l) {
        g->budget = 0;
        return;
    }
    g->budget += int64_t(m - l);
    uint32_t steps = 0;
    while (g->budget >= int64_t(kGsuIdleCycles) && steps < kGsuStepCap) {
        if (!(g->sfr & kGsuSfrGo) && !g->rom_buffer_countdown && !g->ram_write_countdown) {
            // Stopped with nothing in flight: the idle steps left change only the budget, and
            // nothing can start the GSU inside a catch-up, so they are taken in one go.
            const uint64_t wanted = uint64_t(g->budget - kGsuIdleCycles) / kGsuIdleCycles + 1;
            const uint64_t room = kGsuStepCap - steps;
            const uint64_t k = wanted < room ? wanted : room;
            g->budget -= int64_t(k * kGsuIdleCycles);
            break;
        }
        superfx_step(g);
        steps++;
    }
}

// ---- The start trace -------------------------------------------------------------------------------

int superfx_copy_trace(SuperFxTraceEntry* out, int n) {
    if (!out || n <= 0) return 0;
    uint32_t k = uint32_t(n);
    if (k > kGsuTraceCapacity) k = kGsuTraceCapacity;
    if (k > g_trace_count) k = g_trace_count;
    for (uint32_t i = 0; i < k; i++) out[i] = g_trace[(g_trace_count - k + i) & (kGsuTraceCapacity - 1)];
    return int(k);
}

// ---- The state block ---------------------------------------------------------------------------------
//
// 696 bytes, little-endian, moved through the stream in one piece; gaps are zero:
//   0    R0-R15: u16 value, u8 written flag, 0         64  SFR (u16)
//   66   PBR, ROMBR, RAMBR, 0                          70  CBR (u16)
//   72   SCBR, SCMR, COLR, POR, BRAMR, VCR, CFGR, CLSR 80  pipeline, 0
//   82   last RAM address (u16)                        84  source, destination, 0, 0
//   88   ROM-buffer countdown (u32), byte, 0 0 0       96  RAM-write countdown (u32)
//   100  RAM-write address (u16), byte                 103 cache (512)
//   615  cache line flags (32), 0
//   648  primary pixel cache: u16 position, u8 pending mask, 8 colours, 0
//   660  secondary pixel cache, the same
//   672  last master clock (u64)                       680 budget (i64)
//   688  IRQ line, 7 zero bytes
namespace {

void put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; i++) p[i] = uint8_t(v >> (8 * i));
}
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= uint32_t(p[i]) << (8 * i);
    return v;
}
uint64_t get64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

constexpr uint32_t kPixelAt[2] = {648, 660};

void pack(const SuperFx* g, uint8_t* b) {
    std::memset(b, 0, kGsuStateSize);
    for (int i = 0; i < 16; i++) {
        put16(b + 4 * i, g->r[i].value);
        b[4 * i + 2] = g->r[i].written;
    }
    put16(b + 64, g->sfr);
    b[66] = g->pbr, b[67] = g->rombr, b[68] = g->rambr;
    put16(b + 70, g->cbr);
    b[72] = g->scbr, b[73] = g->scmr, b[74] = g->colr, b[75] = g->por;
    b[76] = g->bramr, b[77] = g->vcr, b[78] = g->cfgr, b[79] = g->clsr;
    b[80] = g->pipeline;
    put16(b + 82, g->last_ram_address);
    b[84] = g->source, b[85] = g->destination;
    put32(b + 88, g->rom_buffer_countdown);
    b[92] = g->rom_buffer;
    put32(b + 96, g->ram_write_countdown);
    put16(b + 100, g->ram_write_address);
    b[102] = g->ram_write_byte;
    std::memcpy(b + 103, g->cache, kGsuCacheSize);
    std::memcpy(b + 615, g->cache_valid, kGsuCacheLines);
    for (int c = 0; c < 2; c++) {
        uint8_t* p = b + kPixelAt[c];
        put16(p, g->pixel[c].position);
        p[2] = g->pixel[c].pending;
        std::memcpy(p + 3, g->pixel[c].colour, 8);
    }
    put64(b + 672, g->last_master_clock);
    put64(b + 680, uint64_t(g->budget));
    b[688] = g->irq_line;
}

// Fields go in as stored; superfx_state_fault judges them afterwards, so a refused state can
// be told apart from a good one. The register indexes are masked here: they select an array
// element on every instruction.
void unpack(SuperFx* g, const uint8_t* b) {
    for (int i = 0; i < 16; i++) {
        g->r[i].value = get16(b + 4 * i);
        g->r[i].written = b[4 * i + 2];
    }
    g->sfr = get16(b + 64);
    g->pbr = b[66], g->rombr = b[67], g->rambr = b[68];
    g->cbr = get16(b + 70);
    g->scbr = b[72], g->scmr = b[73], g->colr = b[74], g->por = b[75];
    g->bramr = b[76], g->vcr = b[77], g->cfgr = b[78], g->clsr = b[79];
    g->pipeline = b[80];
    g->last_ram_address = get16(b + 82);
    g->source = b[84] & 15;
    g->destination = b[85] & 15;
    g->rom_buffer_countdown = get32(b + 88);
    g->rom_buffer = b[92];
    g->ram_write_countdown = get32(b + 96);
    g->ram_write_address = get16(b + 100);
    g->ram_write_byte = b[102];
    std::memcpy(g->cache, b + 103, kGsuCacheSize);
    std::memcpy(g->cache_valid, b + 615, kGsuCacheLines);
    for (int c = 0; c < 2; c++) {
        const uint8_t* p = b + kPixelAt[c];
        g->pixel[c].position = get16(p);
        g->pixel[c].pending = p[2];
        std::memcpy(g->pixel[c].colour, p + 3, 8);
    }
    g->last_master_clock = get64(b + 672);
    g->budget = int64_t(get64(b + 680));
    g->irq_line = b[688];
}

}  // namespace

void superfx_serialize(SuperFx* g, StateStream* st) {
    if (!g || !st) return;
    uint8_t block[kGsuStateSize];
    pack(g, block);
    if (st->is_write) {
        state_transfer(st, block, kGsuStateSize);
        return;
    }
    uint8_t before[kGsuStateSize];
    std::memcpy(before, block, kGsuStateSize);
    state_transfer(st, block, kGsuStateSize);
    // A count-only pass and a failed stream leave the block as it was.
    if (st->error || st->transfer == savestate_stream_count) return;
    const bool changed = std::memcmp(before, block, kGsuStateSize) != 0;
    unpack(g, block);
    if (changed) g->current_pc = (g->sfr & kGsuSfrGo) ? (uint32_t(g->pbr) << 16 | uint16_t(g->r[15].value - 1)) : 0xFFFFFFFFu;
    g->anchor_pending = 1;
}

const char* superfx_state_fault(const SuperFx* g, char* detail, size_t room) {
    if (!g || !detail || !room) return nullptr;
    auto say = [&](const char* format, auto... values) {
        std::snprintf(detail, room, format, values...);
        return detail;
    };
    for (int i = 0; i < 16; i++)
        if (g->r[i].written > 1) return say("GSU R%d written flag %u (0-1)", i, g->r[i].written);
    if (g->pbr > 0x7F) return say("GSU PBR $%02X (7 bits)", g->pbr);
    if (g->rombr > 0x7F) return say("GSU ROMBR $%02X (7 bits)", g->rombr);
    if (g->rambr > 1) return say("GSU RAMBR %u (0-1)", g->rambr);
    if (g->cbr & 15) return say("GSU CBR $%04X (a multiple of 16)", g->cbr);
    if (g->scmr > 0x3F) return say("GSU SCMR $%02X (6 bits)", g->scmr);
    if (g->por > 0x1F) return say("GSU POR $%02X (5 bits)", g->por);
    if (g->bramr > 1) return say("GSU BRAMR %u (0-1)", g->bramr);
    if (g->cfgr & ~0xA0) return say("GSU CFGR $%02X (bits 5 and 7)", g->cfgr);
    if (g->clsr > 1) return say("GSU CLSR %u (0-1)", g->clsr);
    const uint32_t most = 6;   // the slow clock's bus access
    if (g->rom_buffer_countdown > most) return say("GSU ROM-buffer countdown %u (0-%u)", g->rom_buffer_countdown, most);
    if (g->ram_write_countdown > most) return say("GSU RAM-write countdown %u (0-%u)", g->ram_write_countdown, most);
    for (uint32_t i = 0; i < kGsuCacheLines; i++)
        if (g->cache_valid[i] > 1) return say("GSU cache line %u flag %u (0-1)", i, g->cache_valid[i]);
    for (int c = 0; c < 2; c++)
        if (g->pixel[c].position != 0xFFFF && g->pixel[c].position > 0x1FFF)
            return say("GSU pixel cache %d position $%04X ($0000-$1FFF or $FFFF)", c, g->pixel[c].position);
    if (g->budget < kBudgetMin || g->budget > kBudgetMax)
        return say("GSU cycle budget %lld (%lld to %lld)", (long long)g->budget, (long long)kBudgetMin,
                   (long long)kBudgetMax);
    if (g->irq_line > 1) return say("GSU IRQ line %u (0-1)", g->irq_line);
    return nullptr;
}
