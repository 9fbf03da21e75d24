// S-DD1: bank mapper, decompressor, DMA jobs, the read path and the state block.
//
// The compressed stream: the top four bits of the first byte are the header (bitplane type in
// bits 7-6, context-bits type in bits 5-4), then an MSB-first bit stream of Golomb code words.
// Decoding runs five stages per output bit:
//   input      code words of c + 1 bits ("1" + c bits: a run of MPS ended by an LPS) or of one
//              bit ("0": 2^c MPS and no LPS), read from the ROM through the bank registers;
//   generators eight run decoders, one per code length c, each holding its current run;
//   estimation 32 contexts, each a state of the evolution table (which generator to ask, where
//              to go after a run) and its more probable symbol;
//   context    the bitplane being decoded and the previous bits of that bitplane pick the
//              context of the next bit;
//   output     bits gathered into bytes: bitplane types 0x00, 0x40 and 0x80 as interleaved
//              byte pairs MSB first, type 0xC0 as single bytes LSB first.
#include "coprocessors/sdd1.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/switches.h"
#include "base/savestate_stream.h"
#include "base/log.h"

namespace {
// Turns 24-bit addresses into ROM offsets through four bank registers, and expands the compressed
// data found there for two consumers: DMA transfers and repeated reads of one address. Both routes
// decode a whole block with one call to sdd1_decompress, keep it in the channel's job or read
// channel, and hand it out a byte at a time. A channel takes part only while its bit is set in
// both r4800 and r4801. DMA needs sdd1_dma_arm_channel before sdd1_dma_next_byte, while the read
// path takes its source and size from sdd1_snoop_dma_register and opens when r4801 is written.
EnvSwitch g_debug{"VELKOR_SDD1_DEBUG"};
EnvSwitch g_mmc_map{"VELKOR_MMC_MAP"};
DiagBudget g_write_budget, g_ch_write_budget, g_cpu_read_budget, g_cpu_decomp_budget, g_dma_decomp_budget,
    g_mmc_read_budget;

constexpr uint32_t kAddressMask = 0xFFFFFF;

// Entry i >= 1: the k low bits of i (k = the position of i's top bit) reversed, XOR 2^k - 1.
constexpr uint8_t run_length(unsigned i) {
    if (i == 0) return 0;
    unsigned k = 0;
    while ((i >> (k + 1)) != 0) k++;
    unsigned reversed = 0;
    for (unsigned b = 0; b < k; b++)
        if (i >> b & 1) reversed |= 1u << (k - 1 - b);
    // For i = 11 (binary 1011), k is 3 and the low bits 011 reverse to 110; XOR 111 gives a run of
    // 1. Low bits that are all ones give 0, and all zeros give 2^k - 1.
    return uint8_t(reversed ^ ((1u << k) - 1));
}

struct RunTable {
    uint8_t v[256];
    constexpr RunTable() : v() {
        for (unsigned i = 0; i < 256; i++) v[i] = run_length(i);
    }
};
constexpr RunTable kRuns{};

// Nulling the caller's pointer makes a second release harmless, since free accepts null. The
// blocks come from malloc in decode_block.
void release(uint8_t*& block) {
    std::free(block);
    block = nullptr;
}

// Decoder state, built on the stack for one block.
struct Decoder {
    const Sdd1* chip;
    bool debug;
    uint32_t pointer;             // 24-bit byte pointer
    uint8_t bit_count;            // 0-7
    // Zeros still to deliver from each generator's current run.
    uint8_t mps_count[8];
    // Set while the run still owes its closing 1. When this and mps_count are both 0, the next
    // request must read a new code word.
    uint8_t lps_indicator[8];
    // Index into kSdd1EvolutionTable for each context.
    uint8_t context_status[32];
    uint8_t context_mps[32];
    uint8_t bitplane_type;        // first byte & 0xC0
    uint8_t context_type;         // first byte & 0x30
    uint8_t bitplane;
    // History of each bitplane, newest bit in bit 0, so bit n is the bit decoded n + 1 steps
    // earlier in that plane.
    uint16_t previous_bits[8];
    // Wraps after 65536 bits without effect, because only its low seven bits are used and 65536 is
    // a multiple of 128.
    uint16_t bit_number;
};

// The mask lets a read at pointer + 1 wrap from FFFFFF to 0. An address outside the ROM reads as
// 0.
inline uint8_t fetch(const Decoder& d, uint32_t address) { return sdd1_mmc_read(d.chip, address & kAddressMask); }

// Returns the next code word left-aligned, with unused stream bits below it, and consumes only the
// word's own bits. With bit_count 6 and length 3, two bits come from byte0 and six from byte1;
// four are consumed, so the pointer moves on one byte and bit_count becomes 2.
uint8_t code_word(Decoder& d, uint8_t length) {
    const uint8_t byte0 = fetch(d, d.pointer);
    uint8_t cw = uint8_t(byte0 << d.bit_count);
    if (d.debug)
        log_debug("sdd1", "[SDD1_GCR_DEBUG] byte_ptr=%u byte0=%02X bit_count=%u code_len=%u codeword_partial=%02X\n",
                  d.pointer, byte0, d.bit_count, length, cw);
    d.bit_count++;
    const bool escape = cw & 0x80;
    uint8_t byte1 = 0;
    if (escape) {
        byte1 = fetch(d, d.pointer + 1);
        // bit_count already includes the leading 1, so the shift is 8 minus the old position. At
        // old position 0 it is 8 and byte1 adds nothing.
        cw |= uint8_t(byte1 >> (9 - d.bit_count));
        d.bit_count = uint8_t(d.bit_count + length);
    }
    // At most 7 + 1 + 7 = 15 bits are counted here, so one byte step is enough.
    if (d.bit_count >= 8) {
        d.pointer = (d.pointer + 1) & kAddressMask;
        d.bit_count &= 7;
    }
    if (d.debug) {
        if (escape)
            log_debug("sdd1", "[SDD1_GCR] byte0=%02X byte1=%02X bit_count=%u code_len=%u codeword=%02X ESCAPE\n", byte0,
                      byte1, d.bit_count, length, cw);
        else
            log_debug("sdd1", "[SDD1_GCR] byte0=%02X bit_count=%u code_len=%u codeword=%02X\n", byte0, d.bit_count,
                      length, cw);
    }
    return cw;
}

// Runs belong to the code length and not to the context, so contexts in states with the same code
// number draw from one shared run. The result is 0 for the more probable symbol and 1 for the less
// probable one.
uint8_t generator_bit(Decoder& d, uint8_t c, bool* end_of_run) {
    uint8_t& mps = d.mps_count[c];
    uint8_t& lps = d.lps_indicator[c];
    const bool new_run = !mps && !lps;
    if (d.debug)
        log_debug("sdd1", "[SDD1_BG_PRE] code_num=%u MPScount(BEFORE)=%u LPSind(BEFORE)=%u will_call_getRunCount=%u\n", c,
                  mps, lps, new_run ? 1u : 0u);
    if (new_run) {
        const uint8_t cw = code_word(d, c);
        if (cw & 0x80) {
            // For c from 0 to 7, c ^ 7 equals 7 - c, which leaves the top c + 1 bits. With c = 2
            // and cw = A0 the index is 5, whose run is 1: one zero, then the closing 1.
            const unsigned index = cw >> (c ^ 7);
            lps = 1;
            mps = kRuns.v[index];
            if (d.debug)
                log_debug("sdd1", "[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=1 MPScount=%u (table_idx=%u)\n", c, cw,
                          mps, index);
        } else {
            // The largest value, 128 for c = 7, still fits the byte. With no closing 1 owed, the
            // run ends on its last zero.
            mps = uint8_t(1u << c);
            if (d.debug)
                log_debug("sdd1", "[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=0 MPScount=%u\n", c, cw, mps);
        }
    }
    if (d.debug) log_debug("sdd1", "[SDD1_BG_MID] code_num=%u MPScount(AFTER)=%u LPSind(AFTER)=%u\n", c, mps, lps);
    uint8_t bit;
    // The zeros go out first and the closing 1 last, so a run that ends on bit 1 is one that held
    // an LPS.
    if (mps) {
        bit = 0;
        mps--;
    } else {
        bit = 1;
        lps = 0;
    }
    *end_of_run = !mps && !lps;
    if (d.debug) {
        log_debug("sdd1", "[SDD1_BG_POST] code_num=%u MPScount=%u LPSind=%u -> bit=%u\n", c, mps, lps, bit);
        log_debug("sdd1", "[SDD1_BG] code_num=%u MPScount=%u LPSind=%u -> bit=%u endOfRun=%u\n", c, mps, lps, bit,
                  *end_of_run ? 1u : 0u);
    }
    return bit;
}

// A context changes state only when the run it draws from ends, and only the context that asked
// for that last bit moves, even if others used up the earlier bits.
uint8_t context_bit(Decoder& d, uint8_t context) {
    const uint8_t status = d.context_status[context];
    const Sdd1Evolution& state = kSdd1EvolutionTable[status];
    // Copied before the flip below, because the current bit must still be decoded against the old
    // symbol.
    const uint8_t mps = d.context_mps[context];
    bool end_of_run = false;
    const uint8_t bit = generator_bit(d, state.code_number, &end_of_run);
    if (end_of_run) {
        if (bit) {
            // Only in states 0 and 1 does an LPS swap which symbol counts as more probable;
            // elsewhere it only changes the state.
            if (status < 2) d.context_mps[context] ^= 1;
            d.context_status[context] = state.next_if_lps;
        } else {
            d.context_status[context] = state.next_if_mps;
        }
    }
    const uint8_t decoded = bit ^ mps;
    if (d.debug)
        log_debug("sdd1", "[SDD1_PEM] context=%u currStatus=%u code_num=%u currentMPS=%u bit=%u endOfRun=%u\n", context,
                  status, state.code_number, mps, decoded, end_of_run ? 1u : 0u);
    return decoded;
}

uint8_t model_bit(Decoder& d) {
    // True on the first bit and every 128 bits after it, which is 16 output bytes for the paired
    // types. The initial bitplanes set in sdd1_decompress rely on it being true at bit 0.
    const bool at_row = (d.bit_number & 0x7F) == 0;
    switch (d.bitplane_type) {
    case 0x00: d.bitplane ^= 1; break;
    case 0x40:
        d.bitplane ^= 1;
        // After a group ends on plane 1, the toggle gives 0 and the step gives 2, so the pairs run
        // 0/1, 2/3, 4/5, 6/7 and then 0/1 again.
        if (at_row) d.bitplane = (d.bitplane + 2) & 7;
        break;
    case 0x80: {
        const uint8_t before = d.bitplane;
        d.bitplane ^= 1;
        // A group that ends on plane 1 leads to plane 2, and one that ends on plane 3 leads back
        // to 0, so the pairs 0/1 and 2/3 alternate.
        if (at_row) d.bitplane = before ^ 3;
        break;
    }
    default: d.bitplane = d.bit_number & 7; break;
    }
    uint16_t& p = d.previous_bits[d.bitplane & 7];
    // The plane's parity selects the upper or lower 16 contexts; the history supplies the other
    // four bits.
    uint8_t context = uint8_t((d.bitplane & 1) << 4);
    switch (d.context_type) {
    // Takes the bits 7, 8 and 9 steps back plus the latest one. With history 0181 on an odd plane,
    // 0C, 01 and the parity bit 10 combine to context 1D. The other types choose different history
    // bits but also fill four bits.
    case 0x00: context |= uint8_t(((p >> 5) & 0x0E) | (p & 1)); break;
    case 0x10: context |= uint8_t(((p >> 5) & 0x0C) | (p & 1)); break;
    case 0x20: context |= uint8_t(((p >> 5) & 0x06) | (p & 1)); break;
    default: context |= uint8_t(((p >> 5) & 0x0C) | (p & 3)); break;
    }
    const uint8_t bit = context_bit(d, context);
    if (d.debug)
        log_debug("sdd1", "[SDD1_CM] bitplane_type=%02X contextBitsInfo=%02X bit_number=%u currBitplane=%u currContext=%u -> bit=%u\n",
                  d.bitplane_type, d.context_type, d.bit_number, d.bitplane, context, bit);
    // The history takes the new bit only after it has served to choose the context. p refers to
    // the array entry, so this updates the decoder.
    p = uint16_t(p << 1 | bit);
    d.bit_number++;
    return bit;
}

void print_first16(const uint8_t* block, uint32_t size) {
    for (uint32_t i = 0; i < size && i < 16; i++) log_debug("sdd1", "%02X ", block[i]);
    log_debug("sdd1", "\n");
}

// The caller owns the returned block. On a failed allocation it returns null and leaves end_out
// untouched.
uint8_t* decode_block(const Sdd1* s, uint32_t source, uint32_t length, uint32_t* end_out) {
    uint8_t* block = static_cast<uint8_t*>(std::malloc(length));
    if (block) sdd1_decompress(s, source, length, block, end_out);
    return block;
}

// The shift binds tighter than the last AND, so this tests the channel's bit of the combined
// registers.
inline bool enabled(const Sdd1* s, int channel) { return (s->r4800 & s->r4801) >> channel & 1; }

// Source and size are kept: they mirror console registers, and a channel enabled again without new
// writes must still find them.
void clear_read_channel(Sdd1ReadChannel& c) {
    release(c.block);
    c.block_size = 0;
    c.read_position = 0;
    c.active = 0;
}

// The decoded block stays allocated until the channel is armed again, the chip is reset or
// destroyed, or a state is loaded.
void finish_job(Sdd1* s, int channel) {
    s->jobs[channel].armed = 0;
    s->r4801 &= uint8_t(~(1u << channel));
}
}  // namespace

// States 25 to 32 form a fast start: each run without an LPS raises the code length by one, from 0
// up to 7. An LPS there drops into states 1 to 24, which climb more slowly and never lead back.
// State 24 repeats itself for as long as its runs hold no LPS.
const Sdd1Evolution kSdd1EvolutionTable[kSdd1States] = {
    {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},   {1, 8, 6},   {1, 9, 7},
    {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12}, {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16},
    {4, 19, 17}, {5, 20, 18}, {5, 21, 19}, {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, {0, 26, 1},  {1, 27, 2},
    {2, 28, 4},  {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22},
};

uint8_t sdd1_run_length(uint8_t index) { return kRuns.v[index]; }

// ---- Life cycle -------------------------------------------------------------------------------

Sdd1* sdd1_create(const uint8_t* rom, uint32_t rom_size) {
    // Zeroed memory gives null block pointers and closed channels, but also four bank registers of
    // 0; sdd1_reset is what sets pages 0 to 3.
    Sdd1* s = static_cast<Sdd1*>(std::calloc(1, sizeof(Sdd1)));
    if (!s) return nullptr;
    s->rom = rom;
    // A null ROM forces size 0, so the size never promises bytes that are not there.
    s->rom_size = rom ? rom_size : 0;
    return s;
}

void sdd1_destroy(Sdd1* s) {
    if (!s) return;
    for (uint32_t i = 0; i < kSdd1Channels; i++) {
        release(s->jobs[i].block);
        release(s->channels[i].block);
    }
    std::free(s);
}

void sdd1_reset(Sdd1* s) {
    if (!s) return;
    s->r4800 = s->r4801 = 0;
    for (uint8_t i = 0; i < 4; i++) s->bank[i] = i;
    for (uint32_t i = 0; i < kSdd1Channels; i++) {
        // Both blocks must be freed before the structures are overwritten below, or their pointers
        // would be lost.
        release(s->jobs[i].block);
        release(s->channels[i].block);
        s->jobs[i] = Sdd1DmaJob{};
        s->channels[i] = Sdd1ReadChannel{};
    }
}

// ---- Registers --------------------------------------------------------------------------------

uint8_t sdd1_read_register(const Sdd1* s, uint16_t address) {
    if (!s || (address & 8)) return 0;
    switch (address & 15) {
    case 0: return s->r4800;
    case 1: return s->r4801;
    case 4:
    case 5:
    case 6:
    case 7: return s->bank[(address & 15) - 4];
    default: return 0;
    }
}

void sdd1_write_register(Sdd1* s, uint16_t address, uint8_t value) {
    // Only the low four address bits are decoded, and the upper half of those 16 registers ignores
    // writes. Bit 3 is therefore clear below, and three bits are enough to pick the register.
    if (!s || (address & 8)) return;
    const unsigned reg = address & 7;
    if ((reg == 0 || reg == 1) && sdd1_debug_enabled() && diag_budget_take(&g_write_budget, 30))
        log_debug("sdd1", "[SDD1_WRITE] $480%d=$%02X (raw=$%04X)\n", int(reg), value, address);
    switch (reg) {
    case 0: s->r4800 = value; break;
    case 1:
        s->r4801 = value;
        // A write to r4801 opens and closes read channels. One that stays enabled keeps its block
        // and position; one that loses its bit drops whatever was not yet delivered.
        for (uint32_t i = 0; i < kSdd1Channels; i++) {
            Sdd1ReadChannel& c = s->channels[i];
            if (enabled(s, int(i))) {
                c.active = 1;
            } else if (c.active) {
                clear_read_channel(c);
            }
        }
        break;
    case 4:
    case 5:
    case 6:
    // Bits 0-3 select the page and bit 7 the remap in sdd1_map_lorom_offset; FF is stored as 8F.
    case 7: s->bank[reg - 4] = value & kSdd1BankWriteMask; break;
    default: break;
    }
}

void sdd1_bank_registers(const Sdd1* s, uint8_t out[4]) {
    if (!out) return;
    // Stored values have bits 4-6 clear, so FF cannot be mistaken for a real register.
    for (int i = 0; i < 4; i++) out[i] = s ? s->bank[i] : 0xFF;
}

void sdd1_snoop_dma_register(Sdd1* s, uint16_t address, uint8_t value) {
    if (!s || address < 0x4300 || address > 0x437F) return;
    const unsigned channel = (address >> 4) & 7;
    const unsigned reg = address & 15;
    // Only the source address and size registers are mirrored, each write replacing a single byte
    // of the value.
    if (reg < 2 || reg > 6) return;
    if (sdd1_debug_enabled() && diag_budget_take(&g_ch_write_budget, 30))
        log_debug("sdd1", "[SDD1_CH_WRITE] ch%u $%04X=$%02X\n", channel, address, value);
    Sdd1ReadChannel& c = s->channels[channel];
    switch (reg) {
    case 2: c.source = (c.source & 0xFFFF00) | value; break;
    case 3: c.source = (c.source & 0xFF00FF) | uint32_t(value) << 8; break;
    case 4: c.source = (c.source & 0x00FFFF) | uint32_t(value) << 16; break;
    case 5: c.size = uint16_t((c.size & 0xFF00) | value); break;
    default: c.size = uint16_t((c.size & 0x00FF) | value << 8); break;
    }
}

// ---- DMA path ---------------------------------------------------------------------------------

void sdd1_dma_arm_channel(Sdd1* s, int channel, uint32_t source, uint32_t size) {
    // A refused call changes nothing, so an earlier job on this channel stays as it was.
    if (!s || channel < 0 || channel >= int(kSdd1Channels) || !enabled(s, channel) || !s->rom) return;
    Sdd1DmaJob& j = s->jobs[channel];
    release(j.block);
    j.armed = 1;
    j.source = j.decoder_position = source & kAddressMask;
    j.remaining = size ? size : kSdd1MaxBlock;
    j.ready = 0;
    j.block_size = 0;
    j.read_position = 0;
}

bool sdd1_dma_channel_armed(const Sdd1* s, int channel) {
    if (!s || channel < 0 || channel >= int(kSdd1Channels)) return false;
    return s->jobs[channel].armed && s->jobs[channel].remaining > 0;
}

uint8_t sdd1_dma_next_byte(Sdd1* s, int channel) {
    if (!sdd1_dma_channel_armed(s, channel)) return 0;
    Sdd1DmaJob& j = s->jobs[channel];
    // Decoding waits for the first byte requested, so the stream is read through the bank
    // registers as they stand then, not as they stood when the channel was armed.
    if (!j.ready) {
        const uint32_t length = j.remaining < kSdd1MaxBlock ? j.remaining : kSdd1MaxBlock;
        uint32_t end = j.decoder_position;
        uint8_t* block = decode_block(s, j.decoder_position, length, &end);
        // Without memory the job is closed, so further calls return 0 at the armed check and do
        // not try again.
        if (!block) {
            finish_job(s, channel);
            return 0;
        }
        release(j.block);
        j.block = block;
        j.block_size = length;
        j.read_position = 0;
        j.decoder_position = end;
        j.ready = 1;
        if (sdd1_debug_enabled() && diag_budget_take(&g_dma_decomp_budget, 10)) {
            log_debug("sdd1", "[SDD1_DECOMP] ch%d src=%06X size=%u decomp=%u first16: ", channel, j.source, j.remaining,
                      j.block_size);
            print_first16(j.block, j.block_size);
        }
    }
    uint8_t value = 0;
    if (j.read_position < j.block_size) value = j.block[j.read_position++];
    // The armed check guarantees remaining is at least 1 here, so the decrement cannot wrap.
    if (--j.remaining == 0) finish_job(s, channel);
    return value;
}

// ---- Read path --------------------------------------------------------------------------------

bool sdd1_cpu_read(Sdd1* s, uint32_t address, uint8_t* out) {
    if (!s) return false;
    address &= kAddressMask;
    const uint8_t e = s->r4800 & s->r4801;
    if (sdd1_debug_enabled() && diag_budget_take(&g_cpu_read_budget, 20))
        log_debug("sdd1", "[SDD1_CPU_READ] addr=%06X en=$%02X r4800=$%02X r4801=$%02X\n", address, e, s->r4800, s->r4801);
    if (!e) return false;
    for (uint32_t i = 0; i < kSdd1Channels; i++) {
        Sdd1ReadChannel& c = s->channels[i];
        // The source must match exactly. If several enabled channels share an address, the
        // lowest-numbered one is tried first.
        if (!(e >> i & 1) || (c.source & kAddressMask) != address) continue;
        if (!c.block) {
            const uint32_t length = c.size ? c.size : kSdd1MaxBlock;
            c.block = decode_block(s, address, length, nullptr);
            if (!c.block) return false;
            c.block_size = length;
            c.read_position = 0;
            if (sdd1_debug_enabled() && diag_budget_take(&g_cpu_decomp_budget, 10)) {
                log_debug("sdd1", "[SDD1_CPU_DECOMP] ch%u addr=%06X size=%u first16: ", i, address, length);
                print_first16(c.block, c.block_size);
            }
        }
        if (c.read_position >= c.block_size) continue;
        // The byte is copied before the block may be freed below. A null out still consumes it.
        if (out) *out = c.block[c.read_position];
        // The last byte closes the channel, so another read of this address is no longer served by
        // it until r4801 enables it again.
        if (++c.read_position == c.block_size) {
            clear_read_channel(c);
            s->r4801 &= uint8_t(~(1u << i));
        }
        return true;
    }
    return false;
}

// ---- Mapper -----------------------------------------------------------------------------------

uint32_t sdd1_mmc_offset(const Sdd1* s, uint32_t address) {
    // Address bits 20-21 choose the register and the low 20 bits pass through: with bank[2] = 05,
    // E12345 becomes 512345. The mask keeps the remap bit out of the page number.
    const uint32_t page = s ? (s->bank[(address >> 20) & 3] & 0x0F) : 0;
    return page << 20 | (address & 0xFFFFF);
}

int64_t sdd1_map_offset(const Sdd1* s, uint32_t address) {
    if (!s || !s->rom) return -1;
    const uint32_t offset = sdd1_mmc_offset(s, address);
    const uint32_t page = address & 0xFFF000;
    if ((page == 0xC20000 || page == 0xC2D000 || page == 0xCA6000)) {
        const char* v = env_switch_value(&g_mmc_map);
        if (v && v[0] && v[0] != '0')
            log_debug("sdd1", "[MMC_MAP] addr24=%06X off=%06X p4=%02X p5=%02X p6=%02X p7=%02X\n", address & kAddressMask,
                      offset, s->bank[0], s->bank[1], s->bank[2], s->bank[3]);
    }
    // Offsets past the end are rejected and not mirrored back into the ROM.
    return offset < s->rom_size ? int64_t(offset) : -1;
}

uint8_t sdd1_rom_read(const Sdd1* s, uint32_t address) {
    const int64_t offset = sdd1_map_offset(s, address);
    return offset >= 0 ? s->rom[offset] : 0;
}

uint8_t sdd1_mmc_read(const Sdd1* s, uint32_t address) {
    const uint8_t value = sdd1_rom_read(s, address);
    if (s && sdd1_debug_enabled() && diag_budget_take(&g_mmc_read_budget, 50)) {
        const int64_t offset = sdd1_map_offset(s, address);
        // For an address outside the ROM the trace shows FF, while the function returns 0.
        log_debug("sdd1", "[SDD1_MMC_READ] addr24=%06X -> linear_off=%06X rom_size=%u byte=%02X (r4804=%02X r4805=%02X "
                  "r4806=%02X r4807=%02X)\n",
                  address & kAddressMask, sdd1_mmc_offset(s, address), s->rom_size, offset >= 0 ? value : 0xFF,
                  s->bank[0], s->bank[1], s->bank[2], s->bank[3]);
    }
    return value;
}

int64_t sdd1_map_lorom_offset(const Sdd1* s, uint8_t bank, uint16_t offset) {
    if (!s || !s->rom || offset < 0x8000 || (bank & 0x40)) return -1;
    uint32_t b = bank & 0x7F;
    // Banks with bit 7 set obey the last bank register and the others the second, each through its
    // bit 7.
    const bool remapped = (bank & 0x80) ? (s->bank[3] & 0x80) : (s->bank[1] & 0x80);
    if ((bank & 0x20) && remapped) b = bank & 0x1F;
    // For bank A3 and offset 9234, a remap reduces the bank to 03 and gives 019234; without it the
    // bank counts as 23 and gives 119234.
    const uint32_t at = b << 15 | (offset & 0x7FFF);
    return at < s->rom_size ? int64_t(at) : -1;
}

// ---- Decompressor -----------------------------------------------------------------------------

void sdd1_decompress(const Sdd1* s, uint32_t source, uint32_t length, uint8_t* out, uint32_t* end_out) {
    Decoder d;
    // Zero is the required start: all contexts in state 0 with symbol 0, no run pending and an
    // empty history.
    std::memset(&d, 0, sizeof d);
    d.chip = s;
    d.debug = sdd1_debug_enabled();
    d.pointer = source & kAddressMask;
    d.bit_count = 4;   // the header fills the first four bits
    // The pointer stays on this byte, because its low four bits already belong to the code words.
    const uint8_t header = fetch(d, d.pointer);
    d.bitplane_type = header & 0xC0;
    d.context_type = header & 0x30;
    // These are the planes before the first step: model_bit moves on before it decodes, so 1, 7
    // and 3 all lead to plane 0 for the first bit.
    switch (d.bitplane_type) {
    case 0x00: d.bitplane = 1; break;
    case 0x40: d.bitplane = 7; break;
    case 0x80: d.bitplane = 3; break;
    default: d.bitplane = 0; break;
    }
    // With a null out only the header is read, and end_out receives the masked source address.
    if (out) {
        uint32_t produced = 0;
        if (d.bitplane_type == 0xC0) {
            while (produced < length) {
                uint8_t byte = 0;
                // The mask has to be wider than a byte: the loop ends when it reaches 0x100.
                for (unsigned mask = 0x01; mask <= 0x80; mask <<= 1)
                    if (model_bit(d)) byte |= uint8_t(mask);
                out[produced++] = byte;
            }
        } else {
            while (produced < length) {
                uint8_t first = 0, second = 0;
                // model_bit switches planes on every call, so the even plane's bits collect in
                // first and the odd plane's in second.
                for (unsigned mask = 0x80; mask; mask >>= 1) {
                    if (model_bit(d)) first |= uint8_t(mask);
                    if (model_bit(d)) second |= uint8_t(mask);
                }
                out[produced++] = first;
                // For an odd length the last second byte is decoded but dropped, and the stream
                // pointer has still moved past its bits.
                if (produced < length) out[produced++] = second;
            }
        }
    }
    // Only the byte address is reported; the bit position inside that byte is not.
    if (end_out) *end_out = d.pointer;
}

bool sdd1_debug_enabled() { return env_switch_present(&g_debug); }

// ---- State ------------------------------------------------------------------------------------

void sdd1_serialize(Sdd1* s, StateStream* st) {
    if (!s || !st) return;
    // The order of these fields is the state layout: 2 register bytes, 4 bank bytes and 14 for
    // each of the 8 jobs make the 118 of kSdd1StateBytes.
    state_field(st, s->r4800);
    state_field(st, s->r4801);
    state_transfer(st, s->bank, sizeof s->bank);
    for (Sdd1DmaJob& j : s->jobs) {
        state_field(st, j.armed);
        state_field(st, j.source);
        state_field(st, j.decoder_position);
        state_field(st, j.remaining);
        state_field(st, j.ready);
    }
    // A count-only pass moves nothing and must leave the live chip alone.
    if (!state_loading(st) || st->error || st->transfer == savestate_stream_count) return;
    // The decoded blocks belong to the machine before the load; the loaded registers decide
    // which read channels are open.
    for (uint8_t& b : s->bank) b &= kSdd1BankWriteMask;
    for (uint32_t i = 0; i < kSdd1Channels; i++) {
        Sdd1DmaJob& j = s->jobs[i];
        // Loaded values are brought back into the ranges the other functions keep: flags of 0 or 1
        // and 24-bit addresses.
        j.armed = j.armed ? 1 : 0;
        j.ready = j.ready ? 1 : 0;
        j.source &= kAddressMask;
        j.decoder_position &= kAddressMask;
        release(j.block);
        j.block_size = j.read_position = 0;
        Sdd1ReadChannel& c = s->channels[i];
        clear_read_channel(c);
        // Derived from the loaded registers, so this must come after clear_read_channel, which
        // sets active to 0.
        c.active = enabled(s, int(i)) ? 1 : 0;
    }
}
