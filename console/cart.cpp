// Cartridge mapping, ROM load and board detection: header scoring, the bus of each board
// kind, and the coprocessors the cartridge owns (catch-up, reset, IRQ, save state).
#include "console/cart.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/ppu.h"
#include "console/runtime_init.h"
#include "console/snes.h"
#include "coprocessors/cx4.h"
#include "coprocessors/gsu.h"
#include "coprocessors/sa1.h"
#include "coprocessors/dsp1.h"
#include "coprocessors/sdd1.h"
#include "runtime/cpu_state.h"
#include "base/savestate_stream.h"
#include "base/log.h"

namespace {
// Indexed by the kind number, so the order must follow the CART_ constants. A new kind needs an
// entry here and a higher limit in cart_kind_name.
const char* const kKindNames[] = {"unknown", "lorom", "hirom", "superfx", "cx4", "dsp1", "dsp1_hirom", "sa1", "sdd1"};

// Reads past the end of the image give 0, so header probing needs no bounds checks of its own. The
// position is 64 bits wide so that a sum near the 32-bit limit does not wrap back into the image.
inline uint8_t image_byte(const uint8_t* image, uint32_t size, uint64_t at) { return at < size ? image[at] : 0; }

// Writes count characters plus a terminator, so out needs count + 1 bytes. Spaces count as
// printable and are kept: a title keeps its padding, and a comparison against a full title must
// include it.
void copy_name(const uint8_t* image, uint32_t size, uint64_t at, uint32_t count, char* out) {
    for (uint32_t i = 0; i < count; i++) {
        uint8_t c = image_byte(image, size, at + i);
        out[i] = (c >= 0x20 && c <= 0x7E) ? char(c) : '.';
    }
    out[count] = 0;
}

// The sound driver's upload loop acknowledges on port 0 before reading port 1; the patch swaps
// the two so the SPC700 reads port 1 first.
void patch_sound_handshake(uint8_t* rom, uint32_t size) {
    static const uint8_t pattern[15] = {0x2F, 0x1E, 0xEB, 0xF4, 0xD0, 0xFC, 0x7E, 0xF4,
                                        0xD0, 0x10, 0xCB, 0xF4, 0xE4, 0xF5, 0xD6};
    // The replacement covers pattern bytes 10 to 13: CB F4 E4 F5 becomes E4 F5 CB F4. Two byte
    // pairs change places and the length stays the same, so nothing else in the driver moves.
    static const uint8_t replacement[4] = {0xE4, 0xF5, 0xCB, 0xF4};
    // Keeps the unsigned size - 16 below from wrapping to a huge loop limit.
    if (size <= 16) return;
    for (uint32_t at = 0; at < size - 16; at++) {
        if (std::memcmp(rom + at, pattern, sizeof(pattern)) == 0) {
            std::memcpy(rom + at + 10, replacement, sizeof(replacement));
            log_info("cart", "[Dorvane APU] Patched sound driver upload handshake at ROM 0x%06X\n", at + 10);
            // Only the first match is patched.
            return;
        }
    }
}

// Each bank supplies 32 KB and bit 7 of the bank is ignored: $81:8123 gives (1 << 15) | 0x0123 =
// 0x8123. The remainder mirrors a smaller image, and rom_size must not be 0 here;
// cart_rom_pointer_mapped checks that before calling.
inline uint32_t lorom_offset(const Cart* c, uint8_t bank, uint16_t offset) {
    return ((uint32_t(bank & 0x7F) << 15) | (offset & 0x7FFF)) % c->rom_size;
}
// Each bank supplies 64 KB and the top two bank bits are ignored, so $C1:2345 and $41:2345 both
// give 0x012345. Needs a non-zero rom_size like lorom_offset.
inline uint32_t hirom_offset(const Cart* c, uint8_t bank, uint16_t offset) {
    return ((uint32_t(bank & 0x3F) << 16) | offset) % c->rom_size;
}
// True for the upper half of every bank and for the whole of banks $40-$7F and $C0-$FF. It knows
// nothing of work RAM, SRAM or chip windows, which callers must rule out first.
inline bool rom_area(uint8_t bank, uint16_t offset) { return offset >= 0x8000 || (bank & 0x40); }
// Banks $00-$3F and $80-$BF, whose lower half holds the console's own registers and RAM.
inline bool system_bank(uint8_t bank) { return !(bank & 0x40); }

// SRAM windows; -1 when the address is not SRAM on this board shape.
int64_t lorom_sram_index(const Cart* c, uint8_t bank, uint16_t offset, bool write) {
    if (!c->sram_size || offset >= 0x8000) return -1;
    bool in = (bank >= 0x70 && bank <= 0x7D) || (write ? bank >= 0xF1 : bank >= 0xF0);
    if (!in) return -1;
    // The mask acts as a wrap only while sram_size is a power of two. With 8 KB, $71:0010 gives
    // 0x8010 & 0x1FFF = 0x0010, so the small RAM repeats through the window.
    return ((uint32_t(bank & 0x0F) << 15) | offset) & (c->sram_size - 1);
}
int64_t hirom_sram_index(const Cart* c, uint8_t bank, uint16_t offset) {
    if (!c->sram_size || !system_bank(bank) || offset < 0x6000 || offset >= 0x8000) return -1;
    // Each bank shows 8 KB. $21:6005 gives 0x42005, which a 32 KB RAM wraps to 0x2005.
    return ((uint32_t(bank & 0x3F) << 13) | (offset & 0x1FFF)) & (c->sram_size - 1);
}
int64_t dsp1_sram_index(const Cart* c, uint8_t bank, uint16_t offset) {
    if (!c->sram_size || offset < 0x6000 || offset >= 0x8000) return -1;
    uint8_t b = bank & 0x7F;
    if (b < 0x20 || b > 0x3F) return -1;
    // The bank takes no part in the index: banks $20-$3F and $A0-$BF all show the same bytes, at
    // most 8 KB of them.
    return (offset & 0x1FFF) & (c->sram_size - 1);
}
// Banks $00-$1F and $80-$9F at $6000-$7FFF. Bit 12 of the offset then picks the chip port: $6xxx
// is port 0 and $7xxx is port 1.
inline bool dsp1_window(uint8_t bank, uint16_t offset) {
    return (bank & 0x7F) <= 0x1F && offset >= 0x6000 && offset < 0x8000;
}

// An address with no ROM behind it on this board reads as 0.
uint8_t rom_byte(Cart* c, uint8_t bank, uint16_t offset) {
    const uint8_t* p = cart_rom_pointer(c, bank, offset);
    return p ? *p : 0;
}

// The S-CPU's view of a SuperFX board: the register window, the game-pak RAM in banks $70-$71
// and (its first 8 KB) at $6000-$7FFF of the system banks, and the ROM, which the chip hides
// while it runs with the ROM given to it. The chip is not caught up for these accesses.
uint8_t cart_superfx_read(SuperFx* gsu, uint8_t bank, uint16_t offset) {
    if (system_bank(bank) && offset >= 0x3000 && offset <= 0x32FF) return superfx_read_register(gsu, offset);
    // Bank $70 is the first 64 KB of the chip's RAM and $71 the second. This test must stand
    // before the bank & 0x40 one below, which would take both banks for ROM.
    if (bank == 0x70 || bank == 0x71) return superfx_read_ram(gsu, uint32_t(bank & 1) << 16 | offset, g_cpu.open_bus);
    if (system_bank(bank) && offset >= 0x6000 && offset < 0x8000)
        return superfx_read_ram(gsu, offset & 0x1FFF, g_cpu.open_bus);
    // The ROM shows in two layouts: 64 KB per bank here ($41:0000 is 0x10000) and 32 KB per bank
    // in the upper halves below ($02:8000 is also 0x10000).
    if (bank & 0x40) return superfx_read_rom(gsu, uint32_t((bank & 0x7F) - 0x40) << 16 | offset);
    if (offset >= 0x8000) return superfx_read_rom(gsu, uint32_t(bank & 0x7F) << 15 | (offset & 0x7FFF));
    return 0;
}

// Follows the address order of cart_superfx_read without its ROM part: a write outside registers
// and RAM is dropped.
void cart_superfx_write(SuperFx* gsu, uint8_t bank, uint16_t offset, uint8_t value) {
    if (system_bank(bank) && offset >= 0x3000 && offset <= 0x32FF) superfx_write_register(gsu, offset, value);
    else if (bank == 0x70 || bank == 0x71) superfx_write_ram(gsu, uint32_t(bank & 1) << 16 | offset, value);
    else if (system_bank(bank) && offset >= 0x6000 && offset < 0x8000) superfx_write_ram(gsu, offset & 0x1FFF, value);
}

// Rounds up with a floor of 32 KB: 0x280000 gives 0x400000. The size must not exceed 2^31, or n
// would shift to 0 and the loop would not end.
uint32_t next_pow2_at_least_32k(uint32_t size) {
    uint32_t n = 32768;
    while (n < size) n <<= 1;
    return n;
}
}  // namespace

const char* cart_kind_name(unsigned kind) { return kind <= 8 ? kKindNames[kind] : "unknown"; }
// A range test, so the kinds with a chip must stay one unbroken run of numbers from CART_SUPERFX
// to CART_SDD1.
bool cart_kind_has_chip(unsigned kind) { return kind >= CART_SUPERFX && kind <= CART_SDD1; }

// Decodes the header whose title starts at p and scores how plausible it looks; cart_detect
// compares the scores of its candidate positions. A wrong position is no error, just a low score.
void snes_read_header(const uint8_t* image, uint32_t size, uint32_t p, RomHeader* h) {
    if (!h) return;
    std::memset(h, 0, sizeof(*h));
    // Offsets are relative to the title and may be negative, for the extended fields in front of
    // it. A position before the image reads as 0, as one past its end does.
    auto at = [&](int64_t rel) { return int64_t(p) + rel < 0 ? uint8_t(0) : image_byte(image, size, uint64_t(p + rel)); };
    uint8_t maker = at(0x1A);
    // Offset 0x14 is also the last of the 21 title bytes, so a zero there tells version 2 from a
    // version 1 title padded with spaces. The maker code 0x33 takes precedence over both.
    h->header_version = maker == 0x33 ? 3 : (at(0x14) == 0 ? 2 : 1);
    copy_name(image, size, p, 21, h->name);
    h->speed = at(0x15) >> 4;
    h->map = at(0x15) & 0xF;
    h->coprocessor = at(0x16) >> 4;
    h->chips = at(0x16) & 0xF;
    // The byte is a power of two in KB: 0x0B gives 0x400 << 11, or 2 MB. The mask keeps the shift
    // count below 32, where it is defined; counts from 22 up push the bit out and give 0.
    h->rom_size = 0x400u << (at(0x17) & 31);
    // A byte of 0 gives 1024 and not 0, which is why cart_detect asks for more than 1024 before it
    // believes most RAM sizes.
    h->ram_size = 0x400u << (at(0x18) & 31);
    h->region = at(0x19);
    h->maker = maker;
    h->version = at(0x1B);
    h->checksum_complement = uint16_t(at(0x1C) | at(0x1D) << 8);
    h->checksum = uint16_t(at(0x1E) | at(0x1F) << 8);
    if (h->header_version == 3) {
        copy_name(image, size, uint64_t(p) - 0x10, 2, h->maker_code);
        copy_name(image, size, uint64_t(p) - 0x0E, 4, h->game_code);
        h->flash_size = 0x400u << (at(-4) & 31);
        h->expansion_ram_size = 0x400u << (at(-3) & 31);
        h->special_version = at(-2);
    }
    // Version 1 headers keep the 0 from the memset. cart_detect needs this byte to tell the CX4
    // from other custom chips.
    if (h->header_version >= 2) h->sub_type = at(-1);
    h->pal = (h->region >= 2 && h->region <= 12) || h->region == 17;
    // The two positions near 0x8000 become class 1 and the two near 0x10000 class 2; cart_detect
    // starts from LoROM for the first and HiROM for the second.
    h->location_class = p < 0x9000 ? 1 : 2;

    // A header that passes every test reaches 47. An area of zeros gets -4 for speed, +20 for the
    // next four fields, -6 for the checksum, -20 for the reset vector and -6 for the opcode, so it
    // ends at -16.
    int score = 0;
    score += (h->speed == 2 || h->speed == 3) ? 5 : -4;
    score += (h->map <= 3 || h->map == 5) ? 5 : -2;
    score += (h->coprocessor <= 5 || h->coprocessor >= 14) ? 5 : -2;
    score += (h->chips <= 6 || h->chips == 9 || h->chips == 10) ? 5 : -2;
    score += h->region <= 20 ? 5 : -2;
    // A checksum and its complement add up to 0xFFFF, as 0x1234 and 0xEDCB do. The sum is wider
    // than 16 bits, so a carry cannot fake a match.
    score += uint32_t(h->checksum) + h->checksum_complement == 0xFFFF ? 8 : -6;
    uint16_t reset = uint16_t(at(0x3C) | at(0x3D) << 8);
    // The S-CPU starts in bank 0, where cartridge ROM lies at $8000 and up, so a lower reset
    // vector weighs heavily against the header.
    score += reset >= 0x8000 ? 8 : -20;
    // The header ends its 32 KB block, so p + 0x40 - 0x8000 is where that block starts in the
    // image. With p = 0xFFC0 and a reset vector of $8100 the first instruction lies at 0x8000 +
    // 0x100 = 0x8100.
    int64_t opcode_at = int64_t(p) + 0x40 - 0x8000 + (reset & 0x7FFF);
    int opcode;
    if (opcode_at < 0 || opcode_at >= int64_t(size)) {
        score -= 14;
        opcode = 0xFF;
    } else {
        opcode = image[opcode_at];
    }
    // Judges the first instruction executed. SEI and CLC are the usual openings, JMP, JML and STZ
    // are likely ones, and BRK, SBC long (0xFF, also the out-of-range mark) and STP speak against
    // real code.
    if (opcode == 0x78 || opcode == 0x18) score += 6;
    else if (opcode == 0x4C || opcode == 0x5C || opcode == 0x9C) score += 3;
    else if (opcode == 0x00 || opcode == 0xFF || opcode == 0xDB) score -= 6;
    h->score = int16_t(score);
}

// Picks the best header, derives the board kind from it and then the SRAM size. The result counts
// only when this returns true: a refusal after the header was chosen leaves out partly filled.
bool cart_detect(const uint8_t* image, uint32_t size, CartDetection* out) {
    if (!out) return false;
    std::memset(out, 0, sizeof(*out));
    // 32 KB is the least that holds the first candidate header completely: 0x7FC0 + 0x40 = 0x8000.
    if (!image || size < 32768) {
        log_error("cart", "Failed to load rom: rom to small (%d bytes)\n", int(size));
        return false;
    }
    if (size > kCartMaxImageSize) {
        log_error("cart", "Failed to load rom: rom too large (%u bytes, at most %u)\n", size, kCartMaxImageSize);
        return false;
    }
    // The LoROM and HiROM places, each also shifted by 0x200 for a dump with 512 extra bytes in
    // front.
    static const uint32_t positions[4] = {0x7FC0, 0x81C0, 0xFFC0, 0x101C0};
    RomHeader headers[4];
    // A candidate exists when its 64 bytes fit: 0x81C0 + 0x40 = 0x8200, and likewise for the
    // others.
    bool exists[4] = {true, size >= 0x8200, size >= 0x10000, size >= 0x10200};
    for (int i = 0; i < 4; i++) {
        // A skipped header has no field set but its score, so the choice below tests exists as
        // well.
        if (exists[i]) snes_read_header(image, size, positions[i], &headers[i]);
        else headers[i].score = -50;
    }
    int chosen = 0;
    // A later position must beat both 0 and the first one's score, and a tie keeps the earlier. If
    // nothing scores above 0 the first position is used all the same; a poor score alone does not
    // refuse an image.
    int best = headers[0].score > 0 ? headers[0].score : 0;
    for (int i = 1; i < 4; i++) {
        if (exists[i] && headers[i].score > best) {
            best = headers[i].score;
            chosen = i;
        }
    }
    const RomHeader& h = headers[chosen];
    out->header = h;
    out->header_position = positions[chosen];
    out->header_offset = (chosen == 1 || chosen == 3) ? 512 : 0;

    // The position gives the default kind, and the tests that follow replace it in order, so a
    // later match wins.
    uint8_t kind = h.location_class == 1 ? CART_LOROM : CART_HIROM;
    if (h.coprocessor == 1) kind = CART_SUPERFX;
    else if (h.coprocessor == 3) kind = CART_SA1;
    else if (h.coprocessor == 15 && h.sub_type == 0x10) kind = CART_CX4;
    // These chip values name a DSP board. Just two layouts are accepted, one by header values and
    // one by its exact padded title as well; any other fails the load.
    if (h.coprocessor == 0 && (h.chips == 3 || h.chips == 5)) {
        if (h.speed == 2 && h.map == 0 && h.chips == 3) {
            kind = CART_DSP1;
        } else if (std::strcmp(h.name, "SUPER MARIO KART     ") == 0 && h.speed == 3 && h.map == 1 && h.chips == 5) {
            kind = CART_DSP1_HIROM;
        } else {
            log_error("cart", "Failed to load rom: unsupported NEC DSP board (map=%x, cartridge type=%02x)\n",
                        unsigned(h.speed << 4 | h.map), unsigned(h.coprocessor << 4 | h.chips));
            return false;
        }
    }
    if (h.coprocessor == 15 && h.sub_type != 0x10)
        log_warn("cart", "Warning! Unmodelled custom coprocessor ($FFBF sub-type %02x) \xE2\x80\x94 its register window is "
                    "unbacked; expect off-rails reads.\n",
                    h.sub_type);
    // Matches by header values or by a title prefix alone, so these titles get the S-DD1 board
    // whatever kind was chosen above.
    if ((h.coprocessor == 4 && (h.chips == 3 || h.chips == 5) && h.maker == 0x33) ||
        std::strncmp(h.name, "STAR OCEAN", 10) == 0 || std::strncmp(h.name, "STREET FIGHTER ALPHA2", 21) == 0 ||
        std::strncmp(h.name, "STREET FIGHTER ZERO2", 20) == 0)
        kind = CART_SDD1;
    out->kind = kind;

    int requested = runtime_mod_synthetic_sram_size();
    // Zero or a negative request means no synthetic RAM. A positive one serves boards below whose
    // header yields no usable size; SuperFX boards ignore it.
    uint32_t synthetic = requested > 0 ? uint32_t(requested) : 0;
    uint32_t sram = 0;
    switch (kind) {
    case CART_SUPERFX:
        // A SuperFX board gets RAM in every case: the expansion size of a version 3 header if it
        // is above 1 KB and at most 256 KB, else the plain RAM size if above 1 KB, else 64 KB.
        if (h.header_version == 3 && h.expansion_ram_size >= 1025 && h.expansion_ram_size <= 262144)
            sram = h.expansion_ram_size;
        else if (h.ram_size > 1024) sram = h.ram_size;
        else sram = 65536;
        break;
    case CART_CX4: sram = synthetic; break;
    case CART_DSP1:
    case CART_DSP1_HIROM:
    case CART_SA1:
    case CART_SDD1: sram = h.ram_size > 1024 ? h.ram_size : synthetic; break;
    // On a plain board the RAM byte counts only when the chips field is set. A ROM-only header
    // with both bytes 0 has ram_size 1024, which must not become save RAM.
    default: sram = (h.chips != 0 && h.ram_size != 0) ? h.ram_size : synthetic; break;
    }
    // No board holds more battery RAM than this; a header asking for more is not a real image.
    if (sram > kCartMaxSramSize) {
        log_error("cart", "Failed to load rom: the header asks for %u bytes of save RAM (at most %u)\n", sram, kCartMaxSramSize);
        return false;
    }
    out->sram_size = sram;
    return true;
}

// Detects the board, drops any leading 512 bytes, pads the image to a power of two and hands it to
// cart_load, which makes its own copy. Every failure return comes before cart_load, so the
// cartridge inserted until then stays as it was.
bool snes_load(Snes* snes, const uint8_t* image, uint32_t size) {
    CartDetection det;
    if (!cart_detect(image, size, &det)) return false;
    const RomHeader& h = det.header;
    log_info("cart", "[snes_load] name=%s coproc=%d chips=%d maker=%02x -> cartType=%d\n", h.name, h.coprocessor, h.chips,
                h.maker, det.kind);
    const uint8_t* start = image + det.header_offset;
    uint32_t loaded = size - det.header_offset;
    uint32_t n = next_pow2_at_least_32k(loaded);
    uint8_t* mirrored = static_cast<uint8_t*>(std::malloc(n));
    if (!mirrored) {
        log_error("cart", "Failed to load rom: out of memory for %u bytes\n", n);
        return false;
    }
    std::memcpy(mirrored, start, loaded);
    // Fill the gap by repeating the image's tail: each set bit of the size stands for one
    // chip of that size, and the smaller chips are mirrored upward (3 MB -> last MB twice).
    uint32_t filled = loaded;
    // Each copy adds the lowest set bit of filled, and the carry moves it up. For 2.5 MB
    // (0x280000), len 0x80000 repeats the last 512 KB and gives 0x300000, then len 0x100000
    // repeats the last 1 MB and gives 0x400000 = n.
    for (uint64_t len = 1; filled < n && len <= n; len <<= 1) {
        if (filled & len) {
            std::memcpy(mirrored + filled, mirrored + filled - len, len);
            filled += uint32_t(len);
        }
    }
    Cart* cart = snes ? snes->cart : nullptr;
    if (!cart) {
        std::free(mirrored);
        return false;
    }
    cart_load(cart, det.kind, mirrored, n, det.sram_size);
    std::free(mirrored);
    // Must follow cart_load, which sets loaded_size to the padded size.
    cart->loaded_size = loaded;
    cart->pal = h.pal;
    ppu_set_pal(snes->ppu, h.pal);
    return true;
}

// The zeroed memory matters: cart_load releases whatever the fields hold, so they must start out
// null. The clock points into the console, which must outlive the cart unless another source is
// set.
Cart* cart_new(Snes* snes) {
    Cart* c = static_cast<Cart*>(std::calloc(1, sizeof(Cart)));
    if (!c) return nullptr;
    c->console = snes;
    c->clock = snes ? &snes->master_clock : nullptr;
    return c;
}

// The page table of a board with a fixed map: a page gets its entry when both of its ends are
// ROM and lie 4 KB - 1 apart in the image. Region limits ($6000, $8000, bank edges) fall on
// page edges and each map is linear within a page unless the image wraps inside it, which the
// distance test refuses, so the entry then answers every address of the page as the map does.
static void fill_rom_pages(Cart* c) {
    // Cleared before the early return, so a board with a moving map or no ROM keeps no pointer
    // into an image that cart_load has freed.
    std::memset(c->rom_page, 0, sizeof c->rom_page);
    // SA-1, SuperFX and S-DD1 maps follow their chip's registers.
    if (!cart_kind_fixed_map(c->kind) || !c->rom || !c->rom_size) return;
    constexpr uint32_t last = (1u << kCartPageShift) - 1;
    for (uint32_t page = 0; page < kCartPageCount; ++page) {
        // The address has 24 bits, bank on top: with 4 KB pages, page 0x812 is 0x812000, or
        // $81:2000.
        const uint32_t address = page << kCartPageShift;
        const uint8_t bank = uint8_t(address >> 16);
        const uint16_t offset = uint16_t(address);
        const uint8_t* first = cart_rom_pointer_mapped(c, bank, offset);
        const uint8_t* end = cart_rom_pointer_mapped(c, bank, uint16_t(offset + last));
        if (first && end && end == first + last) c->rom_page[page] = first;
    }
}

// Replaces the whole board. The order matters: old chips and memory go, new memory comes, the ROM
// is patched, the chip is created over that memory, and the page table and the CPU bus follow
// last. The caller keeps ownership of rom.
void cart_load(Cart* c, uint8_t kind, const uint8_t* rom, uint32_t rom_size, uint32_t sram_size) {
    if (!c) return;
    sa1_destroy(c->sa1);
    std::free(c->cx4);
    std::free(c->rom);
    std::free(c->sram);
    // Pointers and sizes are cleared together, so an allocation that fails below leaves an empty
    // part and not a stale one.
    c->rom = nullptr;
    c->sram = nullptr;
    c->rom_size = c->loaded_size = c->sram_size = 0;
    superfx_destroy(c->superfx);
    dsp1_destroy(c->dsp1);
    sdd1_destroy(c->sdd1);
    c->superfx = nullptr;
    c->cx4 = nullptr;
    c->dsp1 = nullptr;
    c->sa1 = nullptr;
    c->sdd1 = nullptr;
    c->kind = kind;
    if (rom && rom_size) {
        c->rom = static_cast<uint8_t*>(std::malloc(rom_size));
        if (c->rom) {
            std::memcpy(c->rom, rom, rom_size);
            // Set only once the copy exists: a non-zero rom_size therefore means that rom is
            // valid.
            c->rom_size = c->loaded_size = rom_size;
        }
    }
    if (sram_size > 0) {
        c->sram = static_cast<uint8_t*>(std::calloc(1, sram_size));
        // Likewise a non-zero sram_size means that sram is valid; the SRAM index functions test
        // the size alone.
        if (c->sram) c->sram_size = sram_size;
    }
    // Works on the cart's own copy, never on the caller's image, and comes before any chip or page
    // entry refers to it.
    if (c->rom) patch_sound_handshake(c->rom, c->rom_size);
    // The chips that take memory get the cart's own buffers, so these must not be replaced while
    // the chip lives.
    if (kind == CART_SA1) c->sa1 = sa1_create(c->rom, c->rom_size, c->sram, c->sram_size);
    if (kind == CART_SUPERFX) c->superfx = superfx_create(c->rom, c->rom_size, c->sram, c->sram_size);
    if (kind == CART_DSP1 || kind == CART_DSP1_HIROM) {
        c->dsp1 = dsp1_create();
        dsp1_load_firmware(c->dsp1, nullptr);
    }
    if (kind == CART_SDD1) c->sdd1 = sdd1_create(c->rom, c->rom_size);
    if (kind == CART_CX4 && (c->cx4 = cx4_create(c->rom, c->rom_size, c->sram, c->sram_size)))
        cx4_load_firmware(c->cx4, nullptr);
    // Needs kind, rom and SRAM size in their final state, because cart_rom_pointer_mapped decides
    // by them.
    fill_rom_pages(c);
    cpu_bus_cart_changed(c);
    if (cart_kind_has_chip(kind) && !c->superfx && !c->cx4 && !c->dsp1 && !c->sa1 && !c->sdd1)
        log_info("cart", "[snes_load] the %s coprocessor is not built in: the chip slot stays empty and its register "
                 "window is unbacked\n",
                 cart_kind_name(kind));
}

// Translates an S-CPU address to a place in the image by the board's current map, or null where no
// ROM answers. Banks $7E and $7F are the console's work RAM on every board.
const uint8_t* cart_rom_pointer_mapped(Cart* c, uint8_t bank, uint16_t offset) {
    if (!c || !c->rom || !c->rom_size || bank == 0x7E || bank == 0x7F) return nullptr;
    switch (c->kind) {
    case CART_LOROM:
        // Banks $70-$7D and $F0-$FF have bit 6 set, so rom_area would count their lower half as
        // ROM; with SRAM fitted it belongs to the SRAM.
        if (c->sram_size && offset < 0x8000 && ((bank >= 0x70 && bank <= 0x7D) || bank >= 0xF0)) return nullptr;
        return rom_area(bank, offset) ? c->rom + lorom_offset(c, bank, offset) : nullptr;
    case CART_CX4:
        return rom_area(bank, offset) ? c->rom + lorom_offset(c, bank, offset) : nullptr;
    case CART_DSP1:
    case CART_DSP1_HIROM: {
        if (offset >= 0x6000 && offset < 0x8000) {
            uint8_t b = bank & 0x7F;
            if (b <= 0x1F) return nullptr;
            if (c->sram_size && b >= 0x20 && b <= 0x3F) return nullptr;
        }
        if (!rom_area(bank, offset)) return nullptr;
        return c->rom + (c->kind == CART_DSP1 ? lorom_offset(c, bank, offset) : hirom_offset(c, bank, offset));
    }
    case CART_HIROM:
        return rom_area(bank, offset) ? c->rom + hirom_offset(c, bank, offset) : nullptr;
    case CART_SA1:
        if (c->sa1) return sa1_memory_pointer(c->sa1, bank, offset);
        // Without the SA-1 chip its memory map is absent; the plain LoROM rule stands in.
        return rom_area(bank, offset) ? c->rom + lorom_offset(c, bank, offset) : nullptr;
    case CART_SDD1: {
        if (system_bank(bank) && offset >= 0x4800 && offset <= 0x4807) return nullptr;
        // Banks $C0-$FF follow the chip's bank registers; elsewhere its LoROM remap, if any.
        int64_t at = -1;
        if (c->sdd1) at = bank >= 0xC0 ? sdd1_map_offset(c->sdd1, uint32_t(bank) << 16 | offset)
                                       : sdd1_map_lorom_offset(c->sdd1, bank, offset);
        if (at >= 0) return c->rom + at;
        // In $C0-$FF a present chip has the last word: no mapping means no ROM. In the other banks
        // a -1 falls through to the plain LoROM rule.
        if (c->sdd1 && bank >= 0xC0) return nullptr;
        return rom_area(bank, offset) ? c->rom + lorom_offset(c, bank, offset) : nullptr;
    }
    default: return nullptr;   // unknown and SuperFX: no direct ROM pointer
    }
}

namespace {
uint8_t board_read(Cart* c, uint8_t bank, uint16_t offset);
void board_write(Cart* c, uint8_t bank, uint16_t offset, uint8_t value);
}  // namespace

// The SA-1 board takes every S-CPU cartridge access (its program fetches included), so its
// path stays short and the other boards' decoding is a call away.
uint8_t cart_read(Cart* c, uint8_t bank, uint16_t offset) {
    if (!c) return 0;
    if (c->kind == CART_SA1 && c->sa1) {   // the only chip of its board: its meeting alone
        // The meeting comes before the read, so the S-CPU sees what the chip has done up to this
        // moment. Its clock is cart_bus_clock, which may be finer than the plain clock pointer.
        cart_sa1_meet(c, Sa1Meeting::kAccess, uint32_t(bank) << 16 | offset, cart_bus_clock(c));
        return sa1_cpu_read(c->sa1, bank, offset, 0xFF);
    }
    return board_read(c, bank, offset);
}

void cart_write(Cart* c, uint8_t bank, uint16_t offset, uint8_t value) {
    if (!c) return;
    if (c->kind == CART_SA1 && c->sa1) {
        // The chip runs up to this moment before the new value lands; the other way round it would
        // see the write too early.
        cart_sa1_meet(c, Sa1Meeting::kAccess, uint32_t(bank) << 16 | offset, cart_bus_clock(c));
        sa1_cpu_write(c->sa1, bank, offset, value);
        return;
    }
    board_write(c, bank, offset, value);
}

namespace {

[[gnu::noinline]] uint8_t board_read(Cart* c, uint8_t bank, uint16_t offset) {
    // The chip's window and vectors come first; any other address of a CX4 board goes on to the
    // switch below.
    if (c->kind == CART_CX4 && c->cx4) {
        if (c->clock) cart_catch_up(c, *c->clock);
        if (system_bank(bank) && offset >= 0x6000 && offset < 0x8000) return cx4_read(c->cx4, offset);
        // While the chip works, the S-CPU's vectors come from its registers.
        if ((bank == 0x00 || bank == 0x80) && offset >= 0xFFC0 && cx4_is_busy(c->cx4))
            return cx4_read_vector(c->cx4, offset);
    }
    int64_t i;
    switch (c->kind) {
    case CART_SDD1:
        if (c->clock) cart_catch_up(c, *c->clock);
        if (c->sdd1 && system_bank(bank) && offset >= 0x4800 && offset <= 0x4807)
            return sdd1_read_register(c->sdd1, offset);
        if (c->sdd1 && bank >= 0xC0) {
            uint8_t value = 0;
            // sdd1_cpu_read says whether it supplied the byte itself. If it declines, the byte is
            // read as ordinary ROM through the chip's banks.
            if (offset >= 0x8000 && sdd1_cpu_read(c->sdd1, uint32_t(bank) << 16 | offset, &value)) return value;
            return sdd1_rom_read(c->sdd1, uint32_t(bank) << 16 | offset);
        }
        if ((i = lorom_sram_index(c, bank, offset, false)) >= 0) return c->sram[i];
        return rom_byte(c, bank, offset);
    // An SA-1 board gets here only without its chip, since cart_read answers for it otherwise; it
    // then behaves as LoROM.
    case CART_LOROM:
    case CART_CX4:
    case CART_SA1:
        if (c->kind != CART_LOROM && c->clock) cart_catch_up(c, *c->clock);
        // SRAM is asked before ROM because the two overlap in the lower half of the high banks.
        if ((i = lorom_sram_index(c, bank, offset, false)) >= 0) return c->sram[i];
        return rom_byte(c, bank, offset);
    case CART_HIROM:
        if ((i = hirom_sram_index(c, bank, offset)) >= 0) return c->sram[i];
        return rom_byte(c, bank, offset);
    case CART_SUPERFX:
        if (c->superfx) return cart_superfx_read(c->superfx, bank, offset);
        // Without the chip: its RAM banks read from the cartridge SRAM, ROM as the chip maps it.
        if ((bank == 0x70 || bank == 0x71) && c->sram_size)
            return c->sram[((uint32_t(bank & 1) << 16) | offset) & (c->sram_size - 1)];
        if (offset >= 0x8000 || (bank & 0x40)) {
            uint32_t at = (bank & 0x40) ? ((uint32_t((bank & 0x7F) - 0x40) << 16) | offset)
                                        : ((uint32_t(bank & 0x7F) << 15) | (offset & 0x7FFF));
            // Same layout as in cart_superfx_read, wrapped to the image size. The size test also
            // prevents a remainder by zero.
            return c->rom_size ? c->rom[at % c->rom_size] : 0;
        }
        return 0;
    case CART_DSP1:
    case CART_DSP1_HIROM:
        if (c->clock) cart_catch_up(c, *c->clock);
        if (dsp1_window(bank, offset)) return dsp1_read(c->dsp1, (offset >> 12) & 1);
        if ((i = dsp1_sram_index(c, bank, offset)) >= 0) return c->sram[i];
        return rom_byte(c, bank, offset);
    default: return 0;
    }
}

// A chip access finishes in its branch; every other branch only works out an SRAM index, and the
// single store at the end does the write. An index of -1, as for a ROM address, drops it.
[[gnu::noinline]] void board_write(Cart* c, uint8_t bank, uint16_t offset, uint8_t value) {
    if (c->kind == CART_CX4 && c->cx4) {
        if (c->clock) cart_catch_up(c, *c->clock);
        if (system_bank(bank) && offset >= 0x6000 && offset < 0x8000) {
            cx4_write(c->cx4, offset, value);
            return;
        }
    }
    int64_t i = -1;
    switch (c->kind) {
    case CART_SDD1:
        if (c->clock) cart_catch_up(c, *c->clock);
        if (system_bank(bank) && offset >= 0x4800 && offset <= 0x4807) {
            sdd1_write_register(c->sdd1, offset, value);
            return;
        }
        i = lorom_sram_index(c, bank, offset, true);
        break;
    case CART_LOROM:
    case CART_CX4:
        i = lorom_sram_index(c, bank, offset, true);
        break;
    case CART_HIROM: i = hirom_sram_index(c, bank, offset); break;
    case CART_SUPERFX:
        if (c->superfx) {
            cart_superfx_write(c->superfx, bank, offset, value);
            return;
        }
        if ((bank == 0x70 || bank == 0x71) && c->sram_size)
            i = ((uint32_t(bank & 1) << 16) | offset) & (c->sram_size - 1);
        break;
    case CART_DSP1:
    case CART_DSP1_HIROM:
        if (c->clock) cart_catch_up(c, *c->clock);
        if (dsp1_window(bank, offset)) {
            dsp1_write(c->dsp1, (offset >> 12) & 1, value);
            return;
        }
        i = dsp1_sram_index(c, bank, offset);
        if (i < 0) i = c->kind == CART_DSP1_HIROM ? hirom_sram_index(c, bank, offset) : lorom_sram_index(c, bank, offset, true);
        break;
    case CART_SA1:
        i = lorom_sram_index(c, bank, offset, true);
        break;
    default: return;
    }
    // An index of 0 or more implies a non-zero sram_size, and so a valid sram pointer.
    if (i >= 0) c->sram[i] = value;
}

}  // namespace

void cart_set_last_address(Cart* c, uint8_t bank, uint16_t offset) {
    if (c) c->last_address = uint32_t(bank) << 16 | offset;
}
// Keeps the pointer and reads through it later, so the clock must live as long as the cart uses
// it.
void cart_set_clock_source(Cart* c, const uint64_t* clock) {
    if (c) c->clock = clock;
}
void cart_set_bus_clock(Cart* c, uint64_t (*bus_clock)()) {
    if (c) c->bus_clock = bus_clock;
}
// The bus clock function wins over the clock pointer; with neither, time stands at 0.
uint64_t cart_bus_clock(const Cart* c) {
    if (!c) return 0;
    if (c->bus_clock) return c->bus_clock();
    return c->clock ? *c->clock : 0;
}
// The S-DD1 has no clock of its own: nothing to run. A board carries one chip at most; the
// SA-1's is asked first.
void cart_catch_up(Cart* c, uint64_t master_clock) {
    if (!c) return;
    if (c->sa1) {
        // kStop ignores the address argument, so 0 will do: the catch-up goes by last_address.
        cart_sa1_meet(c, Sa1Meeting::kStop, 0, master_clock);
        return;
    }
    if (c->cx4) cx4_run_to(c->cx4, master_clock);
    if (c->superfx) superfx_run_to(c->superfx, master_clock);
    if (c->dsp1) dsp1_run_to(c->dsp1, master_clock);
}

// The one place where the S-CPU's side meets the SA-1: the kind of meeting decides whether the
// chip has to run or can stay behind. Returns the chip's IRQ line, or false without a chip.
bool cart_sa1_meet(Cart* c, Sa1Meeting meeting, uint32_t address, uint64_t clock) {
    Sa1* s = c ? c->sa1 : nullptr;
    if (!s) return false;
    switch (meeting) {
    case Sa1Meeting::kBusMoves:
        // The S-CPU's last address is where its bus stands: a state saved later restarts the
        // chip's record from it.
        c->last_address = address & 0xFFFFFF;
        // Only notes the move together with its clock; the chip is not run here.
        sa1_note_cpu_bus(s, sa1_cpu_bus_memory(address), clock);
        return sa1_irq_pending(s);
    case Sa1Meeting::kAccess:
        // An access that does not concern the chip leaves it behind the S-CPU and reports the line
        // as it stands.
        if (!sa1_cpu_access_meets_chip(uint8_t(address >> 16), uint16_t(address))) return sa1_irq_pending(s);
        break;
    case Sa1Meeting::kMaskedStep:
    case Sa1Meeting::kStep: return cart_sa1_step(c, clock, meeting == Sa1Meeting::kMaskedStep);
    case Sa1Meeting::kStop: break;
    }
    // Reached by a stop and by an access that meets the chip: both bring it up to clock.
    return sa1_catch_up(s, c->last_address, clock);
}

// Checks no pointer: the cart and its SA-1 must exist, as cart_sa1_meet makes sure before it
// calls.
bool cart_sa1_step(void* cart, uint64_t clock, bool irq_masked) {
    Cart* c = static_cast<Cart*>(cart);
    Sa1* s = c->sa1;
    // A line that is up stays up until the S-CPU's own write to SIC, and one whose sources are
    // all switched off (SIE, another S-CPU write) stays down: the chip need not run.
    if (irq_masked || !sa1_irq_can_rise(s)) return sa1_irq_pending(s);
    return sa1_catch_up_at_step(s, clock);
}

void cart_reset_coprocessors(Cart* c) {
    if (!c) return;
    cx4_reset(c->cx4);
    sa1_reset(c->sa1);
    // The chips' clocks start over while the console's keeps running: they count from now
    // instead of owing the whole time since power-on.
    if (c->superfx) {
        superfx_reset(c->superfx);
        superfx_anchor(c->superfx, c->clock ? *c->clock : 0);
    }
    if (c->dsp1) {
        dsp1_reset(c->dsp1);
        dsp1_defer_clock_reference(c->dsp1);
    }
    if (c->sdd1) sdd1_reset(c->sdd1);
}

// Asked at every S-CPU step: a board without a chip answers without a call.
bool cart_coprocessor_irq(const Cart* c) {
    // Reports the lines as they stand and runs no chip, so the answer is as recent as the last
    // catch-up. DSP-1 and S-DD1 boards raise no interrupt here.
    return c && ((c->sa1 && sa1_irq_pending(c->sa1)) || (c->cx4 && cx4_irq_pending(c->cx4)) ||
                 (c->superfx && c->superfx->irq_line));
}

// Only a SuperFX board is checked. For any other, the result is null and detail is left untouched.
const char* cart_state_fault(const Cart* c, char* detail, size_t room) {
    if (c && c->superfx) return superfx_state_fault(c->superfx, detail, room);
    return nullptr;
}

void cart_sdd1_bank_registers(const Cart* c, uint8_t out[4]) { sdd1_bank_registers(c ? c->sdd1 : nullptr, out); }

void cart_state_loaded(Cart* c, uint64_t master_clock) {
    if (c) cx4_resume_at(c->cx4, master_clock);
}

// The order of the blocks is the state format. No board kind or SRAM size is written here, so a
// state must be loaded into a cart with the same board and the same SRAM size.
void cart_serialize(Cart* c, StateStream* stream, uint32_t version) {
    if (!c || !stream) return;
    if (c->sram_size) state_transfer(stream, c->sram, c->sram_size);
    // Up to version 8 a state has no SuperFX block; reading one there would take the bytes of
    // whatever comes next.
    if (c->superfx && version > 8) superfx_serialize(c->superfx, stream);
    if (c->dsp1) dsp1_serialize(c->dsp1, stream);
    if (c->sdd1) sdd1_serialize(c->sdd1, stream);
    if (c->cx4) cx4_serialize(c->cx4, stream);
    if (c->sa1) {
        // A state holds the chip as it stands at the S-CPU's clock: nothing the S-CPU's side
        // noted is left for the chip to reach.
        if (!state_loading(stream)) cart_sa1_meet(c, Sa1Meeting::kStop, 0, cart_bus_clock(c));
        state_field(stream, c->last_address);
        // A loaded value may carry bits above the 24-bit address; they are cleared before anything
        // uses it.
        c->last_address &= 0xFFFFFF;
        sa1_serialize(c->sa1, stream);
    }
}
