// The SA-1's auxiliary units: the DMA unit with its normal transfers and the two character
// conversions (packed bitmaps into planar tiles in I-RAM), the bitmap views of BW-RAM, the
// arithmetic unit and the variable-length bit reader. Everything runs at once, inside the
// register access that starts it; only a normal transfer has a cost, added to the SA-1 cycles
// of the instruction that started it.
//
// Character notation: d is the CDMA depth code (a pixel has 8 >> d bits), a tile row has
// R = 8 >> d bytes per plane set and a tile T = 64 >> d bytes; w is the CDMA width code, a
// bitmap row of tiles being 2^w tiles wide, so one bitmap line is L = R << w bytes.
//
// Planar tile layout in I-RAM: row r of plane pair p (planes 2p and 2p+1) sits at
// p * 16 + r * 2 and p * 16 + r * 2 + 1; pixel x of a row is bit 7 - x of each plane byte.
#include <cstdint>

#include "coprocessors/sa1.h"
#include "coprocessors/sa1_internal.h"

using namespace sa1_parts;

namespace {

inline uint8_t& iram_at(Sa1* s, uint32_t address) { return s->iram[address & (kSa1IramSize - 1)]; }

// Packed pixels to planes: the R bytes read as one little-endian string of 8R bits, bit k goes
// to plane byte k mod R at bit 7 - (k div R).
void pack_to_planes(const uint8_t* packed, uint32_t row_bytes, uint8_t* planes) {
    for (uint32_t o = 0; o < row_bytes; o++) planes[o] = 0;
    for (uint32_t k = 0; k < 8 * row_bytes; k++) {
        const uint32_t bit = (packed[k >> 3] >> (k & 7)) & 1;
        planes[k % row_bytes] = uint8_t(planes[k % row_bytes] | bit << (7 - k / row_bytes));
    }
}

// BW-RAM at an address that may lie below zero or beyond 32 bits (tile arithmetic from SDA).
inline uint32_t bwram_offset(const Sa1* s, int64_t address) {
    const int64_t size = s->bwram_size;
    const int64_t m = address % size;
    return uint32_t(m < 0 ? m + size : m);
}
inline uint8_t bwram_byte(const Sa1* s, uint64_t address) {
    return s->bwram ? s->bwram[sa1_wrap(address, s->bwram_size)] : s->open_bus;
}

}  // namespace

// ---- DMA registers ----------------------------------------------------------------------------

void sa1_write_dma_register(Sa1* s, uint16_t address, uint8_t v) {
    if (!s) return;
    Sa1Registers& r = s->regs;
    switch (address) {
    case 0x2231:   // CDMA
        r.cdma_depth = uint8_t((v & 3) == 3 ? 2 : (v & 3));
        r.cdma_width = uint8_t(((v >> 2) & 7) > 5 ? 5 : ((v >> 2) & 7));
        r.cdma_end = (v >> 7) & 1;
        if (v & 0x80) s->conv1_active = 0;
        break;
    case 0x2232: set_byte24(r.sda, 0, v); break;
    case 0x2233: set_byte24(r.sda, 1, v); break;
    case 0x2234: set_byte24(r.sda, 2, v); break;
    case 0x2235: set_byte24(r.dda, 0, v); break;
    case 0x2236:
        set_byte24(r.dda, 1, v);
        if (!r.dma_enabled) break;
        if (r.dma_char && r.dma_char_type1) {
            s->conv1_active = 1;
            r.cc_irq_flag = 1;
        } else if (!r.dma_char && !r.dma_to_bwram) {
            sa1_run_dma(s);
        }
        break;
    case 0x2237:
        set_byte24(r.dda, 2, v);
        if (r.dma_enabled && !r.dma_char && r.dma_to_bwram) sa1_run_dma(s);
        break;
    default: break;
    }
}

// ---- normal transfer --------------------------------------------------------------------------

void sa1_run_dma(Sa1* s) {
    if (!s) return;
    Sa1Registers& r = s->regs;
    const uint32_t count = r.dtc ? r.dtc : 65536;
    const uint32_t source = r.dma_source & 3;
    const bool to_bwram = r.dma_to_bwram;
    // ROM to I-RAM moves a byte per SA-1 cycle; every other pair needs two. A byte read from or
    // written to the memory the S-CPU's bus is on waits there as the processor's accesses do.
    uint32_t cost = (source == 0 && !to_bwram) ? 1 : 2;
    const int shared = s->cpu_bus_at_clock;
    static constexpr int kSourceMemory[4] = {kSa1Rom, kSa1Bwram, kSa1Iram, kSa1Elsewhere};
    if (kSourceMemory[source] == shared) cost += kSa1SharedAccessExtra[shared];
    if ((to_bwram ? kSa1Bwram : kSa1Iram) == shared) cost += kSa1SharedAccessExtra[shared];
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t from = r.sda;
        r.sda = (r.sda + 1) & 0xFFFFFF;
        uint8_t v;
        switch (source) {
        case 0: v = sa1_cpu_rom_read(s, uint8_t(from >> 16), uint16_t(from), s->open_bus); break;
        case 1: v = sa1_bwram_read(s, from, s->open_bus); break;
        case 2: v = iram_at(s, from); break;
        default: v = s->open_bus; break;
        }
        if (to_bwram) sa1_bwram_write_protected(s, r.dda, v);
        else iram_at(s, r.dda) = v;   // the DMA unit is not held by the I-RAM write enables
        s->extra_cycles += cost;
        r.dda = (r.dda + 1) & 0xFFFFFF;
    }
    r.dtc = 0;
    r.dma_flag = 1;
}

// ---- character conversion type 1 ----------------------------------------------------------------

uint8_t sa1_char_conversion(Sa1* s, uint32_t a) {
    if (!s) return 0;
    const Sa1Registers& r = s->regs;
    const uint32_t d = sa1_cdma_depth(s);
    const uint32_t w = sa1_cdma_width(s);
    const uint32_t row_bytes = 8u >> d;     // R
    const uint32_t tile_bytes = 64u >> d;   // T
    const uint32_t line_bytes = row_bytes << w;
    const uint32_t in_tile = a & (tile_bytes - 1);
    if (in_tile == 0) {
        // The tile this address starts, counted in the bitmap from SDA.
        const uint32_t e = s->bwram_size ? bwram_offset(s, int64_t(a) - int64_t(r.sda)) : 0;
        const uint32_t t = e >> (6 - d);
        const uint64_t first = uint64_t(r.sda) + uint64_t(t & ((1u << w) - 1)) * row_bytes +
                               uint64_t(t >> w) * 8 * line_bytes;
        for (uint32_t row = 0; row < 8; row++) {
            uint8_t packed[8];
            uint8_t planes[8];
            for (uint32_t j = 0; j < row_bytes; j++)
                packed[j] = bwram_byte(s, first + uint64_t(row) * line_bytes + j);
            pack_to_planes(packed, row_bytes, planes);
            for (uint32_t o = 0; o < row_bytes; o++)
                iram_at(s, r.dda + (o >> 1) * 16 + row * 2 + (o & 1)) = planes[o];
        }
    }
    return iram_at(s, r.dda + in_tile);
}

// ---- character conversion type 2 ----------------------------------------------------------------

void sa1_char_conversion2_line(Sa1* s) {
    if (!s) return;
    const Sa1Registers& r = s->regs;
    const uint32_t d = sa1_cdma_depth(s);
    const uint32_t row_bytes = 8u >> d;
    const uint32_t y = s->conv2_line & 15;
    const uint8_t* pixels = r.brf + ((y & 1) ? 8 : 0);
    // Two tiles, aligned to 2T bytes at DDA: lines 0-7 fill the first, 8-15 the second.
    const uint32_t base = (r.dda & ~((1u << (7 - d)) - 1)) + (y & 8) * row_bytes + (y & 7) * 2;
    for (uint32_t i = 0; i < row_bytes; i++) {
        uint8_t plane = 0;
        for (uint32_t x = 0; x < 8; x++) plane = uint8_t(plane | ((pixels[x] >> i) & 1) << (7 - x));
        iram_at(s, base + (i >> 1) * 16 + (i & 1)) = plane;
    }
    s->conv2_line = uint8_t((y + 1) & 15);
}

// ---- bitmap views -----------------------------------------------------------------------------

namespace {
struct PixelPlace {
    uint32_t byte;
    uint32_t shift;
    uint8_t mask;
};
inline PixelPlace pixel_place(const Sa1* s, uint32_t pixel) {
    if (s->regs.bbf) return {pixel >> 2, (pixel & 3) * 2, 3};   // four 2-bit pixels per byte
    return {pixel >> 1, (pixel & 1) * 4, 15};                    // two 4-bit pixels per byte
}
}  // namespace

uint8_t sa1_bitmap_read(Sa1* s, uint32_t pixel) {
    const PixelPlace p = pixel_place(s, pixel);
    return uint8_t((sa1_bwram_read(s, p.byte, s->open_bus) >> p.shift) & p.mask);
}

void sa1_bitmap_write(Sa1* s, uint32_t pixel, uint8_t value) {
    const PixelPlace p = pixel_place(s, pixel);
    if (!s->bwram || sa1_bwram_protected(s, p.byte)) return;
    uint8_t& byte = s->bwram[sa1_wrap(p.byte, s->bwram_size)];
    byte = uint8_t((byte & ~(p.mask << p.shift)) | (value & p.mask) << p.shift);
}

// ---- arithmetic unit --------------------------------------------------------------------------

void sa1_arithmetic(Sa1* s) {
    if (!s) return;
    Sa1Registers& r = s->regs;
    const int64_t product = int64_t(r.ma) * int64_t(r.mb);
    if (r.mcnt_sum) {
        // The 40-bit accumulator: anything above bit 39, a carry out or a borrow below zero,
        // is an overflow; the low 40 bits stay.
        const uint64_t sum = r.mr + uint64_t(product);
        r.overflow = (sum >> 40) != 0;
        r.mr = sum & 0xFFFFFFFFFFull;
        r.mb = 0;
    } else if (!r.mcnt_divide) {
        r.mr = uint32_t(int32_t(product));
        r.mb = 0;
    } else {
        const int32_t divisor = uint16_t(r.mb);
        if (divisor == 0) {
            r.mr = 0;
        } else {
            int32_t remainder = r.ma % divisor;
            if (remainder < 0) remainder += divisor;
            const int32_t quotient = (r.ma - remainder) / divisor;
            r.mr = (uint32_t(quotient) & 0xFFFF) | uint64_t(uint32_t(remainder)) << 16;
        }
        r.ma = 0;
        r.mb = 0;
    }
}

// ---- bit reader -------------------------------------------------------------------------------

uint8_t sa1_side_read(Sa1* s, uint32_t address) {
    const uint8_t bank = uint8_t(address >> 16);
    const uint16_t offset = uint16_t(address);
    const bool system = (bank & 0x40) == 0;
    if ((system && offset >= 0x8000) || bank >= 0xC0) return sa1_mapped_rom_read(s, bank, offset, 0xFF);
    if (bank >= 0x40 && bank <= 0x4F) return sa1_bwram_read(s, address - 0x400000, s->open_bus);
    if (system && offset >= 0x6000 && offset <= 0x7FFF)
        return sa1_bwram_read(s, uint32_t(s->regs.bmaps & 0x1F) * 8192 + (offset & 0x1FFF), s->open_bus);
    if (system && (offset < 0x0800 || (offset >= 0x3000 && offset <= 0x37FF))) return iram_at(s, offset);
    return 0xFF;
}

namespace {
inline uint32_t step_bits(const Sa1* s) {
    const uint32_t bits = s->regs.vbd_bits;
    return (bits == 0 || bits > 16) ? 16 : bits;
}
inline uint32_t window(Sa1* s) {
    const uint32_t a = s->regs.vda;
    const uint32_t bytes = uint32_t(sa1_side_read(s, (a + 2) & 0xFFFFFF)) << 16 |
                           uint32_t(sa1_side_read(s, (a + 1) & 0xFFFFFF)) << 8 | sa1_side_read(s, a);
    return bytes >> (s->regs.bit_offset & 7);
}
}  // namespace

void sa1_bitstream_step(Sa1* s) {
    Sa1Registers& r = s->regs;
    const uint32_t bits = step_bits(s);
    const uint32_t offset = r.bit_offset & 7;
    r.vda = (r.vda + ((bits + offset) >> 3)) & 0xFFFFFF;
    r.bit_offset = uint8_t((offset + bits) & 7);
}

uint8_t sa1_read_bitstream(Sa1* s, bool advance) {
    if (!s) return 0xFF;
    const uint32_t value = window(s);
    if (!advance) return uint8_t(value);
    if (s->regs.vbd_auto) sa1_bitstream_step(s);
    return uint8_t(value >> 8);
}
