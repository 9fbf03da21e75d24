// The CX4: life cycle, the data ROM, the S-CPU's register window, the chip's bus, the cache
// pages, DMA, the run loop and the state block. The instruction set is in cx4_ops.cpp.
#include "coprocessors/cx4.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "base/savestate_stream.h"
#include "base/log.h"

namespace {

// Emulates the CX4 in bursts. The S-CPU's register writes store values and raise request flags,
// and `cx4_run_to` later turns elapsed master clocks into a cycle budget and serves those requests
// or runs cached opcodes until the budget is spent. Cache fills, DMA and opcodes charge their time
// through `cx4_step_cycles`, which also completes a pending bus access, so memory can change in
// the middle of a fill or a copy. The data ROM is outside both the reset and the state block, so
// `cx4_load_firmware` has to fill it once after creation. After a state load the owner calls
// `cx4_resume_at` before the next catch-up.
constexpr uint32_t kMask24 = 0xFFFFFF;
// Extra loop passes a catch-up may take beyond its budget: passes that spend nothing (a page
// already cached, a DMA of length 0) must not starve the chip, and a chip that never converges
// must not hang the console.
constexpr int64_t kGuardSlack = 4096;
// A saved budget lies between 0 and minus the longest single step (a 64 KB DMA at the slowest
// waits, 16 cycles a byte); anything further out comes from a damaged state.
constexpr int64_t kBudgetFloor = -(int64_t(1) << 24);

bool g_guard_reported = false;   // once per process

// Bit 22 is bit 6 of the bank number, so a clear bit selects banks $00-$3F and $80-$BF in one
// test.
inline bool system_bank(uint32_t address) { return (address & 0x400000) == 0; }
inline uint32_t bank_of(uint32_t address) { return (address >> 16) & 0xFF; }

// Offsets $6000-$7FFF whose bits 10 and 11 are not both set are data RAM; its 12-bit index is
// then always below 3072.
inline bool ram_offset(uint16_t offset) { return offset >= 0x6000 && offset < 0x8000 && (offset & 0xC00) != 0xC00; }
// The mask leaves out bit 12, which makes $6C00-$6FFF and $7C00-$7FFF the same registers: $7F40
// and $6F40 both give $6C00 here.
inline bool register_offset(uint16_t offset) { return (offset & 0xEC00) == 0x6C00; }

// ROM answers in the upper half of each system bank and in the whole of banks $C0-$FF, in both
// mapping modes.
inline bool rom_address(uint32_t address) {
    const uint32_t bank = bank_of(address);
    return (system_bank(address) && (address & 0x8000)) || bank >= 0xC0;
}

// In mode 1 this range lies inside the system banks and overlaps the data-RAM window, so callers
// must test it before `ram_offset`.
inline bool sram_address(const Cx4* x, uint32_t address) {
    const uint32_t bank = bank_of(address);
    const uint16_t offset = uint16_t(address);
    if (x->mapping_mode == 0) return bank >= 0x70 && bank <= 0x77 && offset < 0x8000;
    return ((bank & 0x7F) >= 0x30 && (bank & 0x7F) <= 0x3F) && offset >= 0x6000 && offset < 0x8000;
}

// Mode 0 squeezes address bit 15 out so that the 32 KB bank halves join up: $01:8000 gives $8000.
// The modulo mirrors a small ROM over the range, and it divides by `rom_size`, so callers check
// for an absent ROM first.
inline uint32_t rom_index(const Cx4* x, uint32_t address) {
    const uint32_t linear = x->mapping_mode == 0 ? (((address >> 1) & 0x1F8000) | (address & 0x7FFF)) : (address & 0x3FFFFF);
    return linear % x->rom_size;
}

// Mode 0 packs 32 KB a bank ($71:0000 gives $8000), mode 1 packs 8 KB a bank ($31:6000 gives
// $2000). As with `rom_index`, the size must not be 0.
inline uint32_t sram_index(const Cx4* x, uint32_t address) {
    const uint32_t linear = x->mapping_mode == 0 ? (((address >> 1) & 0x38000) | (address & 0x7FFF))
                                                 : (((address >> 3) & 0x1E000) | (address & 0x1FFF));
    return linear % x->sram_size;
}

inline uint8_t byte_of(uint32_t value, int n) { return uint8_t(value >> (8 * n)); }
// Clears byte n, puts b in its place and then applies the mask, which keeps a 24-bit register's
// top byte at 0.
inline void set_byte(uint32_t& value, int n, uint8_t b, uint32_t mask) {
    value = ((value & ~(0xFFu << (8 * n))) | uint32_t(b) << (8 * n)) & mask;
}

// $7F80-$7FAF and its mirror $7FC0-$7FEF: three bytes of each GPR, low byte first.
inline bool gpr_register(uint16_t reg) { return (reg >= 0x380 && reg < 0x3B0) || (reg >= 0x3C0 && reg < 0x3F0); }

inline bool running(const Cx4* x) { return cx4_is_busy(x) || !x->halt; }

// A pending request sets both top bits, because `running` counts a busy chip as running even while
// it is halted: a halted chip with a DMA requested reads $C0.
uint8_t status(const Cx4* x) {
    return uint8_t((x->suspend_active ? 0x01 : 0) | (x->i ? 0x02 : 0) | (running(x) ? 0x40 : 0) |
                   (cx4_is_busy(x) ? 0x80 : 0));
}

// Only records the pause; the run loop charges it later. A second call replaces the duration of a
// pause that has not been charged yet.
void suspend(Cx4* x, uint8_t duration) {
    x->suspend_active = 1;
    x->suspend_duration = duration;
}

// Fills a page from the ROM byte address: 256 words, low byte first, each word costing the
// wait states of its address once.
void fill_page(Cx4* x, int page, uint32_t address) {
    // The address is the page's only tag. `cx4_cache_load` and `cx4_advance_pc` compare nothing
    // else when they decide whether a page can be reused.
    x->page_address[page] = address;
    for (uint32_t w = 0; w < kCx4PageWords; w++) {
        const uint32_t at = (address + 2 * w) & kMask24;
        // The cost depends on the address: with ROM waits at 3 a full page takes 256 * 4 = 1024
        // cycles. That can push the budget below 0, and later catch-ups pay the debt off.
        cx4_step_cycles(x, cx4_wait_states(x, at));
        const uint8_t lo = cx4_bus_read(x, at);
        const uint8_t hi = cx4_bus_read(x, (at + 1) & kMask24);
        x->cache[page][w] = uint16_t(lo | hi << 8);
    }
}

// A page is 256 words of 2 bytes, hence the shift by 9: PB 3 with a cache base of $8000 gives
// $8600. The sum wraps at 24 bits.
inline uint32_t wanted_page_address(const Cx4* x) { return ((uint32_t(x->pb) << 9) + x->cache_base) & kMask24; }

// One entry of the data ROM file: 3 bytes, little-endian.
inline uint32_t file_entry(const std::vector<uint8_t>& bytes, uint32_t i) {
    // The caller must already have checked that the buffer holds 3 * (i + 1) bytes.
    return uint32_t(bytes[3 * i]) | uint32_t(bytes[3 * i + 1]) << 8 | uint32_t(bytes[3 * i + 2]) << 16;
}

// The data-ROM files looked for, in order.
std::vector<std::string> data_rom_candidates(const char* hint) {
    std::vector<std::string> paths;
    const char* env = platform_getenv("VELKOR_CX4_ROM");
    // A path from the environment goes first but does not replace the others; they are still tried
    // when it is missing or short.
    if (env && env[0]) paths.emplace_back(env);
    paths.emplace_back("cx4.rom");
    paths.emplace_back("cx4.data.rom");
    paths.emplace_back("firmware/cx4.rom");
    // An empty or overlong hint adds no candidate. A hint without a directory part falls back to
    // the plain file name.
    if (hint && hint[0] && std::strlen(hint) < 1008) {
        const std::string dir = platform_path_dir(hint);
        paths.push_back(dir.empty() ? std::string("cx4.rom") : platform_path_join(dir, "cx4.rom"));
    }
    return paths;
}

inline uint8_t as_flag(uint8_t v) { return v ? 1 : 0; }

// A loaded state is outside input: every flag back to 0 or 1, every register to its width,
// every index (the cache page above all: it selects the instruction page) to its range.
void sanitize_loaded(Cx4* x) {
    uint8_t* flags[] = {&x->n, &x->z, &x->c, &x->v, &x->i, &x->lock, &x->halt, &x->irq_disable, &x->single_rom,
                        &x->suspend_active, &x->cache_load_requested, &x->page_locked[0], &x->page_locked[1],
                        &x->dma_requested, &x->bus_pending, &x->bus_read, &x->bus_write, &x->irq_line};
    for (uint8_t* f : flags) *f = as_flag(*f);
    x->pb &= 0x7FFF;
    x->p &= 0x7FFF;
    x->cache_pb &= 0x7FFF;
    x->cache_page &= 1;
    x->rom_wait &= 7;
    x->ram_wait &= 7;
    uint32_t* wide[] = {&x->a, &x->mdr, &x->rom_reg, &x->ram_reg, &x->mar, &x->dpr, &x->page_address[0],
                        &x->page_address[1], &x->cache_base, &x->dma_source, &x->dma_target, &x->bus_address};
    for (uint32_t* w : wide) *w &= kMask24;
    for (uint32_t& g : x->gpr) g &= kMask24;
    // A return address is 15 bits of PB above 8 bits of PC, 23 bits in all.
    for (uint32_t& e : x->stack) e &= 0x7FFFFF;
    x->mul &= 0xFFFFFFFFFFFFull;
    if (x->bus_cycles > 8) x->bus_cycles = 8;   // at most the slowest wait + 1
    // `cx4_step_cycles` clears these together with the pending flag, so a read or write half
    // without a pending access is not a state it leaves behind.
    if (!x->bus_pending) x->bus_read = x->bus_write = x->bus_cycles = 0;
    // Every save point leaves the chip caught up, so a positive budget cannot belong to a proper
    // save; a negative one is time already spent and is kept.
    if (x->budget > 0) x->budget = 0;
    if (x->budget < kBudgetFloor) x->budget = kBudgetFloor;
    // The remainder comes from a division by this clock, so it has to stay below it.
    x->clock_remainder %= uint32_t(kCx4MasterHz);
    x->catching_up = 0;
}

}  // namespace

// ---- life cycle ---------------------------------------------------------------------------------

Cx4* cx4_create(const uint8_t* rom, uint32_t rom_size, uint8_t* sram, uint32_t sram_size) {
    // Zeroed memory matters for the fields `cx4_reset` leaves alone, among them the data ROM and
    // its ready flag.
    Cx4* x = static_cast<Cx4*>(std::calloc(1, sizeof(Cx4)));
    if (!x) return nullptr;
    // Pointer and size are dropped together when either is missing, so the bus code needs to test
    // only the size.
    x->rom = rom_size ? rom : nullptr;
    x->rom_size = rom ? rom_size : 0;
    x->sram = sram_size ? sram : nullptr;
    x->sram_size = sram ? sram_size : 0;
    x->mapping_mode = 0;
    cx4_reset(x);
    return x;
}

// Returns the chip to its halted power-on state but keeps the ROM and save RAM pointers, the
// mapping mode and the data ROM. The clock restarts at 0, and the time up to the first catch-up is
// discarded there if the chip is still idle.
void cx4_reset(Cx4* x) {
    if (!x) return;
    std::memset(x->cache, 0, sizeof(x->cache));
    std::memset(x->ram, 0, sizeof(x->ram));
    x->pb = 0;
    x->pc = 0;
    x->n = x->z = x->c = x->v = x->i = 0;
    x->a = x->mdr = x->rom_reg = x->ram_reg = x->mar = x->dpr = 0;
    x->p = 0;
    x->mul = 0;
    std::memset(x->gpr, 0, sizeof(x->gpr));
    x->lock = 0;
    x->halt = 1;
    x->irq_disable = 0;
    x->single_rom = 1;
    std::memset(x->vectors, 0, sizeof(x->vectors));
    x->rom_wait = 3;
    x->ram_wait = 3;
    x->suspend_active = x->suspend_duration = 0;
    x->cache_load_requested = 0;
    x->cache_page = 0;
    x->page_locked[0] = x->page_locked[1] = 0;
    // The zeroed pages agree with this tag, since nothing answers at $000000-$0001FF on the chip's
    // bus and a real fill would read zeros as well.
    x->page_address[0] = x->page_address[1] = 0;   // both pages claim ROM address 0
    x->cache_base = 0;
    x->cache_pb = 0;
    x->cache_pc = 0;
    x->dma_requested = 0;
    x->dma_source = x->dma_target = 0;
    x->dma_length = 0;
    x->bus_pending = x->bus_read = x->bus_write = x->bus_cycles = 0;
    x->bus_address = 0;
    std::memset(x->stack, 0, sizeof(x->stack));
    x->irq_line = 0;
    x->last_master_clock = 0;
    x->budget = 0;
    x->clock_remainder = 0;
    x->catching_up = 0;
    x->clock_check_pending = 0;
}

// ---- the data ROM -------------------------------------------------------------------------------

void cx4_synthesize_data_rom(Cx4* x) {
    // Fills the 1024 entries from formulas: 256 reciprocals, 256 square roots, then 128 entries
    // each of sine, arcsine, tangent and cosine. `cx4_check_data_rom_file` compares against this
    // result, so it has to run first.
    if (!x) return;
    constexpr double kPi = 3.141592653589793;
    uint32_t* t = x->data_rom;
    // 1/0 has no value, so the entry saturates at the largest 24-bit number.
    t[0] = 0xFFFFFF;
    // Reciprocals scaled by 2^23 and truncated: i = 3 gives $2AAAAA.
    for (uint32_t i = 1; i < 256; i++) t[i] = 0x800000 / i;
    for (uint64_t j = 0; j < 256; j++) {
        // floor(sqrt(j << 40)) exactly: the estimate from the double root is corrected by one
        // step either way.
        const uint64_t v = j << 40;
        // v stays below 2^48, so its conversion to double is exact and only the root can be
        // rounded. The result is sqrt(j) scaled by 2^20: j = 4 gives $200000.
        uint64_t r = uint64_t(std::sqrt(double(v)));
        while (r * r > v) r--;
        while ((r + 1) * (r + 1) <= v) r++;
        t[256 + j] = uint32_t(r) & kMask24;
    }
    for (int k = 0; k < 128; k++) {
        // The 128 steps cover a quarter turn without its end point, so the tangent stays finite
        // and the sine stays below 1.
        const double a = k * kPi / 256;
        t[512 + k] = uint32_t(int64_t(std::floor(std::sin(a) * 16777216))) & kMask24;
        // The factor is 2^24 / pi, which expresses the angle with a half turn as 2^24: k = 64 is
        // asin(0.5) = pi/6 and gives $2AAAAA.
        t[640 + k] = uint32_t(int64_t(std::floor(std::asin(k / 128.0) * 5340353.715440872))) & kMask24;
        // tan(pi/4) can come out just under 1 in floating point, and the floor would then give
        // $FFFF, so the exact value is put in.
        t[768 + k] = k == 64 ? 0x10000 : uint32_t(int64_t(std::floor(std::tan(a) * 65536))) & kMask24;
        const double c = std::floor(std::cos(a) * 16777216);
        // cos(0) scales to $1000000, one bit too wide; the mask alone would turn it into 0, so it
        // saturates instead.
        t[896 + k] = c > 16777215.0 ? 0xFFFFFF : uint32_t(int64_t(c)) & kMask24;
    }
    x->data_rom_ready = 1;
}

int cx4_check_data_rom_file(Cx4* x, const char* path) {
    if (!x || !path) return 0;
    std::vector<uint8_t> bytes;
    if (!platform_read_file_head(path, kCx4DataRomFileSize, &bytes)) return 0;
    // Returning 0 lets `cx4_load_firmware` go on to the next candidate.
    if (bytes.size() < kCx4DataRomFileSize) {
        log_warn("cx4", "[cx4] %s is %u bytes, expected 3072 \xE2\x80\x94 ignoring\n", path, unsigned(bytes.size()));
        return 0;
    }
    uint32_t differ = 0, first = 0;
    for (uint32_t i = 0; i < kCx4DataRomEntries; i++) {
        // The counter goes up only on a mismatch, and its old value of 0 marks the first one,
        // whose index is kept for the message.
        if (file_entry(bytes, i) != x->data_rom[i] && differ++ == 0) first = i;
    }
    if (differ == 0) {
        log_info("cx4", "[cx4] data ROM synthesis VERIFIED bit-exact against %s (1024/1024)\n", path);
        return 1;
    }
    log_error("cx4", "\n[cx4] ***  SYNTHESIS MISMATCH  ***\n"
              "[cx4] %u of 1024 synthesized entries differ from %s (first at %u:\n"
              "[cx4] synth=%#08x file=%#08x). Trusting the FILE and continuing.\n"
              "[cx4] This means the closed-form model is wrong on this platform's\n"
              "[cx4] libm \xE2\x80\x94 please report it with the compiler, the C library and the file's checksum.\n\n",
              differ, path, first, x->data_rom[first], file_entry(bytes, first));
    // The copy comes after the message because the message still prints the synthesized value of
    // the first differing entry.
    for (uint32_t i = 0; i < kCx4DataRomEntries; i++) x->data_rom[i] = file_entry(bytes, i);
    return 1;
}

int cx4_load_firmware(Cx4* x, const char* hint) {
    if (!x) return 0;
    cx4_synthesize_data_rom(x);
    // The search ends at the first file of sufficient length, whether it agreed or was taken over
    // the synthesis. Finding none is no failure, as the synthesized table is already in place.
    for (const std::string& path : data_rom_candidates(hint))
        if (cx4_check_data_rom_file(x, path.c_str())) return 1;
    log_info("cx4", "[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check against; none is "
             "required)\n");
    return 1;
}

// ---- the S-CPU's window -------------------------------------------------------------------------

uint8_t cx4_read_register(Cx4* x, uint16_t reg) {
    if (!x) return 0;
    reg &= 0x3FF;
    if (gpr_register(reg)) {
        // Both mirrors give the same low six bits, 0 to 47, three to a register: $7F95 gives 21,
        // which is byte 0 of GPR 7.
        const uint32_t k = reg & 0x3F;
        return byte_of(x->gpr[k / 3], int(k % 3));
    }
    if (reg >= 0x360 && reg < 0x380) return x->vectors[reg - 0x360];
    switch (reg) {
    case 0x340: case 0x341: case 0x342: return byte_of(x->dma_source, reg - 0x340);
    case 0x343: case 0x344: return byte_of(x->dma_length, reg - 0x343);
    case 0x345: case 0x346: case 0x347: return byte_of(x->dma_target, reg - 0x345);
    case 0x348: return x->cache_page;
    case 0x349: case 0x34A: case 0x34B: return byte_of(x->cache_base, reg - 0x349);
    case 0x34C: return uint8_t(x->page_locked[1] << 1 | x->page_locked[0]);
    case 0x34D: case 0x34E: return byte_of(x->cache_pb, reg - 0x34D);
    case 0x34F: return x->cache_pc;
    case 0x350: return uint8_t(x->rom_wait << 4 | x->ram_wait);
    case 0x351: return x->irq_disable;
    case 0x352: return x->single_rom;
    case 0x358: case 0x35A: return 0;
    default:
        // $7F58 and $7F5A were answered with 0 above; the other addresses from $7F53 to $7F5F all
        // read as the status byte. Reading has no side effect.
        if (reg >= 0x353 && reg <= 0x35F) return status(x);
        return 0;
    }
}

void cx4_write_register(Cx4* x, uint16_t reg, uint8_t v) {
    if (!x) return;
    reg &= 0x3FF;
    if (gpr_register(reg)) {
        const uint32_t k = reg & 0x3F;
        set_byte(x->gpr[k / 3], int(k % 3), v, kMask24);
        return;
    }
    if (reg >= 0x360 && reg < 0x380) {
        x->vectors[reg - 0x360] = v;
        return;
    }
    switch (reg) {
    case 0x340: case 0x341: case 0x342: set_byte(x->dma_source, reg - 0x340, v, kMask24); break;
    case 0x343: x->dma_length = uint16_t((x->dma_length & 0xFF00) | v); break;
    case 0x344: x->dma_length = uint16_t((x->dma_length & 0x00FF) | v << 8); break;
    case 0x345: case 0x346: set_byte(x->dma_target, reg - 0x345, v, kMask24); break;
    case 0x347:
        set_byte(x->dma_target, 2, v, kMask24);
        // The top byte of the target is the trigger, so source, length and the lower target bytes
        // must be written before it. While a program runs, the byte is stored but no DMA is
        // requested.
        if (x->halt) x->dma_requested = 1;
        break;
    case 0x348:
        // The page selection changes even while a program runs, but `cx4_cache_load` looks the
        // wanted page up again before the next opcode, so a wrong choice does not run foreign
        // code.
        x->cache_page = v & 1;
        if (x->halt) x->cache_load_requested = 1;
        break;
    case 0x349: case 0x34A: case 0x34B: set_byte(x->cache_base, reg - 0x349, v, kMask24); break;
    case 0x34C:
        x->page_locked[0] = v & 1;
        x->page_locked[1] = (v >> 1) & 1;
        break;
    case 0x34D: x->cache_pb = uint16_t((x->cache_pb & 0x7F00) | v); break;
    case 0x34E: x->cache_pb = uint16_t((x->cache_pb & 0x00FF) | (v & 0x7F) << 8); break;
    case 0x34F:
        x->cache_pc = v;
        // This write starts the program, so PB must be in $7F4D/$7F4E beforehand. On a running
        // chip the value is only stored and PC is left alone. The first opcode runs at the next
        // catch-up.
        if (x->halt) {
            x->pb = x->cache_pb;
            x->pc = v;
            x->halt = 0;
        }
        break;
    case 0x350:
        x->ram_wait = v & 7;
        x->rom_wait = (v >> 4) & 7;
        break;
    case 0x351:
        x->irq_disable = v & 1;
        // Disabling IRQs also withdraws one that is already raised, both the status bit and the
        // line.
        if (v & 1) x->i = x->irq_line = 0;
        break;
    case 0x352: x->single_rom = v & 1; break;
    case 0x353:
        // Stops a program and frees a wedged chip, but leaves pending cache and DMA requests
        // standing.
        x->lock = 0;
        x->halt = 1;
        break;
    case 0x355: suspend(x, 0); break;
    case 0x356: case 0x357: case 0x358: case 0x359: case 0x35A: case 0x35B: case 0x35C:
        // The address selects the length in steps of 32 cycles: $7F56 pauses for 32, $7F5C for
        // 224, which still fits the 8-bit field.
        suspend(x, uint8_t((reg - 0x355) * 32));
        break;
    case 0x35D: x->suspend_active = x->suspend_duration = 0; break;
    // Clears only the status bit; the line that `cx4_irq_pending` reports is left as it is.
    case 0x35E: x->i = 0; break;
    default: break;   // $7F54, $7F5F and the unlisted addresses take nothing
    }
}

// Offsets that are neither data RAM nor registers read as 0, and `cx4_write` drops writes to them.
uint8_t cx4_read(Cx4* x, uint16_t offset) {
    if (!x) return 0;
    if (ram_offset(offset)) return x->ram[offset & 0xFFF];
    if (register_offset(offset)) return cx4_read_register(x, offset & 0x3FF);
    return 0;
}

void cx4_write(Cx4* x, uint16_t offset, uint8_t value) {
    if (!x) return;
    if (ram_offset(offset)) x->ram[offset & 0xFFF] = value;
    else if (register_offset(offset)) cx4_write_register(x, offset & 0x3FF, value);
}

uint8_t* cx4_ram_pointer(Cx4* x, uint16_t offset) {
    return x && ram_offset(offset) ? x->ram + (offset & 0xFFF) : nullptr;
}

// Keeps the low six bits of the address: $FFEA becomes register $36A, which is `vectors[10]`.
uint8_t cx4_read_vector(Cx4* x, uint16_t address) { return cx4_read_register(x, uint16_t(0x340 + (address & 0x3F))); }

bool cx4_is_busy(const Cx4* x) { return x && (x->cache_load_requested || x->dma_requested || x->bus_pending); }

bool cx4_irq_pending(const Cx4* x) { return x && x->irq_line; }

// ---- the chip's bus -----------------------------------------------------------------------------

uint8_t cx4_bus_read(Cx4* x, uint32_t address) {
    address &= kMask24;
    if (rom_address(address)) return x->rom_size ? x->rom[rom_index(x, address)] : 0;
    // Save RAM is tested before the system banks because in mode 1 it covers $6000-$7FFF of banks
    // $30-$3F and $B0-$BF, where data RAM and the registers would otherwise answer.
    if (sram_address(x, address)) return x->sram_size ? x->sram[sram_index(x, address)] : 0;
    if (system_bank(address)) {
        const uint16_t offset = uint16_t(address);
        if (ram_offset(offset)) return x->ram[offset & 0xFFF];
        if (register_offset(offset)) return cx4_read_register(x, offset & 0x3FF);
    }
    return 0;
}

void cx4_bus_write(Cx4* x, uint32_t address, uint8_t value) {
    address &= kMask24;
    if (rom_address(address)) return;
    if (sram_address(x, address)) {
        // The return below applies even without save RAM, so a mode 1 write does not fall through
        // to data RAM.
        if (x->sram_size) x->sram[sram_index(x, address)] = value;   // no save RAM: dropped
        return;
    }
    if (system_bank(address)) {
        const uint16_t offset = uint16_t(address);
        if (ram_offset(offset)) x->ram[offset & 0xFFF] = value;
        else if (register_offset(offset)) cx4_write_register(x, offset & 0x3FF, value);
    }
}

// Takes the regions in the same order as `cx4_bus_read`, so that an access is charged for the
// memory that answers it. Data RAM, registers and unmapped addresses cost 1 cycle.
uint32_t cx4_wait_states(const Cx4* x, uint32_t address) {
    address &= kMask24;
    if (rom_address(address)) return x->rom_wait + 1u;
    if (sram_address(x, address)) return x->ram_wait + 1u;
    return 1;
}

void cx4_step_cycles(Cx4* x, uint32_t n) {
    // The budget may go below 0: a step is never split, and the overshoot is taken from the next
    // catch-up.
    x->budget -= n;
    if (!x->bus_pending) return;
    // The access completes in the step that uses up its last cycle: with 4 cycles left, three
    // steps of 1 leave it pending and the fourth performs it.
    if (n < x->bus_cycles) {
        x->bus_cycles = uint8_t(x->bus_cycles - n);
        return;
    }
    // Both kinds may be waiting (a second access started before the first finished): the read
    // goes first, then the write, both at the latest address.
    if (x->bus_read) x->mdr = cx4_bus_read(x, x->bus_address);
    // The write sends the low byte of MDR, so when both are waiting it stores the byte that was
    // just read.
    if (x->bus_write) cx4_bus_write(x, x->bus_address, uint8_t(x->mdr));
    // Cleared only after the access, so a bus read of the chip's own status register still sees
    // the chip as busy.
    x->bus_pending = x->bus_read = x->bus_write = x->bus_cycles = 0;
}

// ---- cache pages and DMA ------------------------------------------------------------------------

bool cx4_cache_load(Cx4* x) {
    // The request is dropped even when the load fails below; otherwise the run loop would retry it
    // on each pass.
    x->cache_load_requested = 0;
    const uint32_t want = wanted_page_address(x);
    int page = x->cache_page;
    if (x->page_address[page] == want) return true;
    // Switching to the other page costs no cycles, which keeps jumps between two cached pages
    // cheap.
    if (x->page_address[page ^ 1] == want) {
        x->cache_page = uint8_t(page ^ 1);
        return true;
    }
    // Prefers to fill the page not in use, so the current one stays cached. If that one is locked,
    // the current page is overwritten, and if both are locked nothing is loaded.
    page ^= 1;
    if (x->page_locked[page]) page ^= 1;
    if (x->page_locked[page]) return false;
    x->cache_page = uint8_t(page);
    fill_page(x, page, want);
    return true;
}

// Copies the whole block in one call, whatever budget is left. From ROM at 3 waits to data RAM a
// byte costs 4 + 1 cycles, so 256 bytes take 1280.
void cx4_run_dma(Cx4* x) {
    for (uint32_t k = 0; k < x->dma_length; k++) {
        const uint32_t from = (x->dma_source + k) & kMask24;
        const uint32_t to = (x->dma_target + k) & kMask24;
        // Tested for each byte, because either address can run into another region on the way.
        // Bytes copied before the conflict stay written.
        if ((rom_address(from) && rom_address(to)) || (sram_address(x, from) && sram_address(x, to))) {
            // The bus cannot serve both ends: the chip wedges with the DMA still requested,
            // until the S-CPU stops it ($7F53); the next catch-up then starts the DMA over.
            x->lock = 1;
            return;
        }
        cx4_step_cycles(x, cx4_wait_states(x, from));
        const uint8_t b = cx4_bus_read(x, from);
        cx4_step_cycles(x, cx4_wait_states(x, to));
        cx4_bus_write(x, to, b);
    }
    x->dma_requested = 0;
}

// ---- the program counter and halting ------------------------------------------------------------

void cx4_halt(Cx4* x) {
    x->halt = 1;
    if (!x->irq_disable) x->i = x->irq_line = 1;
}

void cx4_advance_pc(Cx4* x) {
    x->pc = uint8_t(x->pc + 1);
    if (x->pc != 0) return;
    // Past the end of a page: page 0 runs on into page 1 at PB = P; past page 1 the program ends.
    if (x->cache_page == 1 || x->page_locked[1]) {
        cx4_halt(x);
        return;
    }
    x->cache_page = 1;
    // P has to name the following page before page 0 runs out; PC has already wrapped to 0, so
    // execution goes on at the first word of page 1.
    x->pb = x->p;
    const uint32_t want = wanted_page_address(x);
    if (x->page_address[1] != want) fill_page(x, 1, want);
}

// ---- the run loop -------------------------------------------------------------------------------

void cx4_resume_at(Cx4* x, uint64_t master_clock) {
    if (!x) return;
    x->last_master_clock = master_clock;
    x->clock_check_pending = 1;
}

void cx4_run_to(Cx4* x, uint64_t m) {
    if (!x || x->catching_up) return;
    if (x->clock_check_pending) {
        x->clock_check_pending = 0;
        // Only a gap that is too large is skipped here; a clock behind the last one is caught by
        // the test below.
        if (m > x->last_master_clock + kCx4ClockResyncWindow) x->last_master_clock = m;
    }
    const uint64_t last = x->last_master_clock;
    // Stored even when the clock has moved backwards, so counting goes on from the new position
    // without running anything.
    x->last_master_clock = m;
    if (m <= last) return;
    // The remainder carries the fraction of a cycle over, so frequent short catch-ups lose no
    // time. 1364 master clocks give 1270 cycles and leave 3864560 for the next call.
    const uint64_t t = (m - last) * kCx4ClockHz + x->clock_remainder;
    x->budget += int64_t(t / kCx4MasterHz);
    x->clock_remainder = uint32_t(t % kCx4MasterHz);
    // Either less than one cycle has passed, or an earlier long step is still being paid off.
    if (x->budget < 1) return;
    if (!cx4_is_busy(x) && x->halt && !x->lock && !x->suspend_active) {
        x->budget = 0;   // an idle chip banks no time
        return;
    }
    x->catching_up = 1;
    int64_t passes = x->budget + kGuardSlack;
    while (passes-- > 0) {
        // The order of these branches is the chip's priority: a wedge blocks everything, a pause
        // holds back requests, and requests go before the program. Each branch that only waits
        // still spends cycles, so a pending bus access can finish.
        if (x->lock) {
            cx4_step_cycles(x, 1);
        } else if (x->suspend_active) {
            if (x->suspend_duration) {
                // A timed pause is charged in one step and then ends, even if it takes the budget
                // below 0.
                cx4_step_cycles(x, x->suspend_duration);
                x->suspend_active = x->suspend_duration = 0;
            } else {
                cx4_step_cycles(x, 1);
            }
        } else if (x->cache_load_requested) {
            cx4_cache_load(x);
        } else if (x->dma_requested) {
            cx4_run_dma(x);
        } else if (x->halt) {
            cx4_step_cycles(x, 1);
        } else if (!cx4_cache_load(x)) {
            cx4_halt(x);   // both pages locked and neither holds the program
        } else {
            // The opcode is taken before PC moves, as `cx4_advance_pc` may switch or refill the
            // page. The instruction therefore executes with PC on the next word, and the last word
            // of page 1 still executes although the advance has already halted the chip.
            const uint16_t opcode = x->cache[x->cache_page][x->pc];
            cx4_advance_pc(x);
            cx4_step_cycles(x, 1);
            cx4_execute(x, opcode);
        }
        if (x->budget < 1) break;
    }
    // `passes` ends at -1 only when the loop ran out of passes; a break in the last pass leaves it
    // at 0. The unspent budget is dropped so that it does not pile up for the next call.
    if (passes < 0 && x->budget >= 1) {
        if (!g_guard_reported) {
            g_guard_reported = true;
            log_warn("cx4", "[cx4] sync guard tripped \xE2\x80\x94 DSP is not converging\n");
        }
        x->budget = 0;
    }
    x->catching_up = 0;
}

// ---- the state block ----------------------------------------------------------------------------

void cx4_serialize(Cx4* x, StateStream* st) {
    if (!x || !st) return;
    // Stands in for the padding bytes of the block, which hold no field.
    uint8_t zero[4] = {0, 0, 0, 0};
    // The order and widths from here on are the saved format, 4337 bytes in total, so a field that
    // is moved, resized or added makes older states unreadable. Data ROM, mapping mode and memory
    // pointers are not part of it and must already be set up before a load.
    state_transfer(st, x->cache, sizeof(x->cache));
    state_transfer(st, x->ram, sizeof(x->ram));
    state_field(st, x->pb);
    state_field(st, x->pc);
    state_field(st, x->n);
    state_field(st, x->z);
    state_field(st, x->c);
    state_field(st, x->v);
    state_field(st, x->i);
    state_field(st, x->a);
    state_field(st, x->p);
    state_transfer(st, zero, 2);
    state_field(st, x->mul);
    state_field(st, x->mdr);
    state_field(st, x->rom_reg);
    state_field(st, x->ram_reg);
    state_field(st, x->mar);
    state_field(st, x->dpr);
    state_transfer(st, x->gpr, sizeof(x->gpr));
    state_transfer(st, zero, 4);
    state_field(st, x->lock);
    state_field(st, x->halt);
    state_field(st, x->irq_disable);
    state_field(st, x->single_rom);
    state_transfer(st, x->vectors, sizeof(x->vectors));
    state_field(st, x->rom_wait);
    state_field(st, x->ram_wait);
    state_field(st, x->suspend_active);
    state_field(st, x->suspend_duration);
    state_field(st, x->cache_load_requested);
    state_field(st, x->cache_page);
    state_transfer(st, x->page_locked, sizeof(x->page_locked));
    state_transfer(st, x->page_address, sizeof(x->page_address));
    state_field(st, x->cache_base);
    state_field(st, x->cache_pb);
    state_field(st, x->cache_pc);
    state_transfer(st, zero, 1);
    state_field(st, x->dma_requested);
    state_transfer(st, zero, 3);
    state_field(st, x->dma_source);
    state_field(st, x->dma_target);
    state_field(st, x->dma_length);
    state_transfer(st, zero, 2);
    state_field(st, x->bus_pending);
    state_field(st, x->bus_read);
    state_field(st, x->bus_write);
    state_field(st, x->bus_cycles);
    state_field(st, x->bus_address);
    state_transfer(st, x->stack, sizeof(x->stack));
    state_field(st, x->irq_line);
    state_field(st, x->budget);
    state_field(st, x->clock_remainder);
    // The dry pass moves nothing into the fields, so there is nothing to check after it.
    if (!state_loading(st) || st->error || st->transfer == savestate_stream_count) return;
    sanitize_loaded(x);
    x->clock_check_pending = 1;   // the chip's clock is the owner's to set (`cx4_resume_at`)
}
