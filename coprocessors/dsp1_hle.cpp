// The DSP-1's high-level path: the firmware's commands computed directly, without the
// firmware. It is part of the chip record and its state block, but this build fixes the chip
// to the firmware interpreter: `high_level_mode` is only ever set to 0, so none of this runs
// in the program. It is kept whole so that the state block's layout has its owner.
//
// Protocol: a command byte while waiting; its input words, low byte first; then, after the
// command's busy time (RQM 0 meanwhile), its output words in 16-bit mode, low byte first.
// Arithmetic is signed Q15: products are (a x b) >> 15.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "coprocessors/dsp1.h"
#include "base/log.h"

namespace {

// Input and output counts are in 16-bit words, so the byte counters run to twice these numbers.
// They may not exceed the seven input and four output words that the indexing below allows for.
struct CommandShape {
    uint8_t command, inputs, outputs;
    uint16_t busy;
};
constexpr CommandShape kCommands[] = {
    {0x00, 2, 1, 4},   {0x20, 2, 1, 4}, {0x02, 7, 4, 483}, {0x04, 2, 2, 4},  {0x06, 3, 3, 298}, {0x08, 3, 2, 6},
    {0x0A, 1, 4, 130}, {0x0C, 3, 2, 4}, {0x10, 2, 2, 40},  {0x18, 4, 1, 6},  {0x28, 3, 1, 65},  {0x80, 0, 0, 2},
};
constexpr uint32_t kRasterNextLineBusy = 121;
constexpr uint32_t kRasterEndBusy = 3;
constexpr uint32_t kPollDiscount = 6;
constexpr double kPi = 3.14159265358979323846;

// Indices of the projection set-up in `work`.
enum Work { FX, FY, FZ, LFE, LES, AAS, AZS, SIN_AAS, COS_AAS, SIN_AZS, COS_AZS, NX, NY, NZ, CX, CY, CZ, GX, GY };

inline int16_t clamp16(int64_t v) { return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }
// The clamp matters for one pair only: -32768 x -32768 gives 32768, which becomes 32767.
inline int16_t mul15(int32_t a, int32_t b) { return clamp16((int64_t(a) * b) >> 15); }
inline int16_t q15(double v) { return clamp16(std::lround(v * 32768.0)); }

// The index only counts up and is reduced at each use, so the log keeps the newest accesses.
// Callers log before they advance the phase or the byte counters, so an entry shows the state the
// access met.
void log_access(Dsp1* d, uint8_t byte, bool write) {
    Dsp1HostAccess& e = d->host_log[d->host_log_index % kDsp1HostLogEntries];
    e.master = d->last_master;
    e.byte = byte;
    e.write = write ? 1 : 0;
    e.status = uint8_t(dsp1_status_word(d->sr) >> 8);
    e.phase = d->hle.phase;
    e.command = d->hle.command;
    e.input_byte = d->hle.input_byte;
    e.output_byte = d->hle.output_byte;
    d->host_log_index++;
}

// Phase 3 is final here: writes are ignored, data reads return `dr`, and time no longer runs the
// busy count down.
void fail(Dsp1* d, uint8_t command) {
    Dsp1Hle& h = d->hle;
    h.phase = 3;
    h.failed_command = command;
    // Until the ring has filled once, only the entries written so far are printed, oldest first.
    const uint64_t count = d->host_log_index < kDsp1HostLogEntries ? d->host_log_index : kDsp1HostLogEntries;
    for (uint64_t i = d->host_log_index - count; i < d->host_log_index; i++) {
        const Dsp1HostAccess& e = d->host_log[i % kDsp1HostLogEntries];
        log_debug("dsp1_hle", "[dsp1-host] master=%llu %c=%02x sr=%02x phase=%u command=%02x input_byte=%u output_byte=%u\n",
                  (unsigned long long)e.master, e.write ? 'W' : 'R', e.byte, e.status, e.phase, e.command, e.input_byte,
                  e.output_byte);
    }
    log_error("dsp1_hle", "[dsp1] HLE stopped on unsupported or invalid command %02x; rebuild with VELKOR_DSP1_IMPL=LLE and "
              "provide firmware\n",
              command);
}

// Set-up parameters that are all zero count as no set-up at all, and commands 0x06 and 0x0A then
// refuse.
bool projection_ready(const Dsp1Hle& h) {
    for (uint16_t w : h.saved_params)
        if (w) return true;
    return false;
}

// Square root of a positive sum: the sum is normalised to 9 significant bits and the root is
// interpolated linearly between the two neighbouring whole roots.
int16_t distance_root(int64_t sum) {
    // The shift grows by two so that its root is a whole power of two. For a sum of 1001 the shift
    // is 2, index 250 and fraction 1; the root is about 15.82 x 2, which rounds to 32.
    int shift = 0;
    while ((sum >> shift) >= 512) shift += 2;
    const int64_t index = sum >> shift;
    const int64_t fraction = sum - (index << shift);
    const double low = std::sqrt(double(index)), high = std::sqrt(double(index + 1));
    const double root = (low + (high - low) * (shift ? double(fraction) / double(int64_t(1) << shift) : 0.0)) *
                        std::ldexp(1.0, shift / 2);
    return clamp16(std::llround(root));
}

void raster_line(Dsp1Hle& h) {
    // A zero LES is taken as 1, so the ratio below does not collapse to zero on every line.
    const int32_t les = h.work[LES] ? h.work[LES] : 1;
    const int32_t depth = les + int16_t(h.input[0]);
    const int16_t scale = depth > 0 ? clamp16((int64_t(les) << 15) / depth) : int16_t(32767);
    h.output[0] = uint16_t(mul15(h.work[COS_AAS], scale));
    h.output[1] = uint16_t(mul15(-h.work[SIN_AAS], scale));
    h.output[2] = uint16_t(mul15(h.work[SIN_AAS], scale));
    h.output[3] = uint16_t(mul15(h.work[COS_AAS], scale));
}

// Computes the command; false when it refuses its inputs. `busy` may be adjusted.
bool compute(Dsp1Hle& h, uint32_t* busy) {
    const int16_t* in = reinterpret_cast<const int16_t*>(h.input);
    uint16_t* out = h.output;
    switch (h.command) {
    // Unlike mul15 this product is not clamped: -32768 x -32768 leaves as 0x8000.
    case 0x00: out[0] = uint16_t((int32_t(in[0]) * in[1]) >> 15); return true;
    case 0x20: out[0] = uint16_t(((int32_t(in[0]) * in[1]) >> 15) | 1); return true;
    case 0x04: {
        out[0] = uint16_t(mul15(dsp1_hle_sin(uint16_t(in[0])), in[1]));
        out[1] = uint16_t(mul15(dsp1_hle_cos(uint16_t(in[0])), in[1]));
        return true;
    }
    case 0x08: {
        // The doubled sum is kept modulo 2^32, low word first. Inputs 0x4000, 0, 0 give
        // 0x20000000, sent as 0x0000 and then 0x2000.
        const uint32_t radius = uint32_t((int64_t(in[0]) * in[0] + int64_t(in[1]) * in[1] + int64_t(in[2]) * in[2]) << 1);
        out[0] = uint16_t(radius);
        out[1] = uint16_t(radius >> 16);
        return true;
    }
    case 0x0C: {
        const int16_t s = dsp1_hle_sin(uint16_t(in[0])), c = dsp1_hle_cos(uint16_t(in[0]));
        // Both products are added at full width before the one shift and clamp. At a quarter turn
        // (0x4000) the inputs 1000 and 0 become 0 and -1000.
        out[0] = uint16_t(clamp16((int64_t(in[2]) * s + int64_t(in[1]) * c) >> 15));
        out[1] = uint16_t(clamp16((int64_t(in[2]) * c - int64_t(in[1]) * s) >> 15));
        return true;
    }
    case 0x10: {
        int32_t c = in[0], e = in[1];
        if (c == 0) {
            out[0] = 0x7FFF;
            out[1] = 0x002F;
            return true;
        }
        const bool negative = c < 0;
        // -32768 has no positive 16-bit counterpart, so it is taken as 32767.
        if (negative) c = c == -32768 ? 32767 : -c;
        // Each doubling of the mantissa is paid for with one step off the exponent, so the value
        // stays the same. Zero had to leave earlier, because this loop would never end on it.
        while (c < 0x4000) {
            c <<= 1;
            e--;
        }
        int32_t inverse = int32_t((int64_t(1) << 29) / c);   // 1/c in Q15, for c in [0.5, 1)
        if (inverse > 0x7FFF) inverse = 0x7FFF;
        out[0] = uint16_t(negative ? -inverse : inverse);
        // 2^29 / c is half the reciprocal, which lets it fit 16 bits, and the 1 here restores the
        // factor of two. Input 0x2000 with exponent 0 (0.25) becomes c = 0x4000, e = -1, and
        // leaves as 0x7FFF with exponent 2, about 4.
        out[1] = uint16_t(1 - e);
        return true;
    }
    case 0x18: {
        // The result is negative when the vector is shorter than in[3]. Inputs 0x4000, 0, 0 and
        // 0x2000 give 6144.
        const int64_t r = int64_t(in[0]) * in[0] + int64_t(in[1]) * in[1] + int64_t(in[2]) * in[2] - int64_t(in[3]) * in[3];
        out[0] = uint16_t(clamp16(r >> 15));
        return true;
    }
    case 0x28: {
        const int64_t sum = int64_t(in[0]) * in[0] + int64_t(in[1]) * in[1] + int64_t(in[2]) * in[2];
        if (sum < 1) return false;   // nothing to normalise
        out[0] = uint16_t(distance_root(sum));
        return true;
    }
    case 0x02: {
        if (int32_t(in[6]) + 0x3800 > 0x7000) return false;
        int16_t* w = h.work;
        // The first seven names of `Work` must stay in the order of the input words, since this
        // loop copies by position.
        for (int i = 0; i < 7; i++) w[i] = in[i];
        std::memcpy(h.saved_params, h.input, sizeof h.saved_params);
        w[SIN_AAS] = dsp1_hle_sin(uint16_t(w[AAS]));
        w[COS_AAS] = dsp1_hle_cos(uint16_t(w[AAS]));
        w[SIN_AZS] = dsp1_hle_sin(uint16_t(w[AZS]));
        w[COS_AZS] = dsp1_hle_cos(uint16_t(w[AZS]));
        // N is built from the sines and cosines above. C then lies LFE along N from F, and G lies
        // LES back from C, so these steps depend on their order.
        w[NX] = mul15(w[SIN_AZS], -w[SIN_AAS]);
        w[NY] = mul15(w[SIN_AZS], w[COS_AAS]);
        w[NZ] = w[COS_AZS];
        w[CX] = clamp16(w[FX] + mul15(w[LFE], w[NX]));
        w[CY] = clamp16(w[FY] + mul15(w[LFE], w[NY]));
        w[CZ] = clamp16(w[FZ] + mul15(w[LFE], w[NZ]));
        w[GX] = clamp16(w[CX] - mul15(w[LES], w[NX]));
        w[GY] = clamp16(w[CY] - mul15(w[LES], w[NY]));
        out[0] = 0;                                         // vertical offset
        out[1] = uint16_t(mul15(-w[LES], w[SIN_AZS]));     // vanishing point
        out[2] = uint16_t(w[CX]);
        out[3] = uint16_t(w[CY]);
        *busy += (uint16_t(in[5]) >> 10) % 47;              // 483-529
        return true;
    }
    case 0x06: {
        if (!projection_ready(h)) return false;
        const int16_t* w = h.work;
        const int32_t rx = in[0] - w[FX], ry = in[1] - w[FY], rz = in[2] - w[FZ];
        // Depth is the distance along N from F, plus LES. A point at F itself therefore has depth
        // LES and, for a positive LES, gives 0, 0 and 32767.
        const int32_t depth = ((rx * w[NX] + ry * w[NY] + rz * w[NZ]) >> 15) + w[LES];
        const int32_t les = w[LES];
        out[0] = uint16_t(depth > 0 ? clamp16(int64_t(rx) * les / depth) : int16_t(32767));
        out[1] = uint16_t(depth > 0 ? clamp16(int64_t(ry) * les / depth) : int16_t(32767));
        out[2] = uint16_t(depth > 0 ? clamp16((int64_t(les) << 15) / depth) : int16_t(32767));
        *busy += uint32_t((std::abs(rx) + std::abs(ry) + std::abs(rz)) >> 10) % 59;   // 298-356
        return true;
    }
    case 0x0A:
        if (!projection_ready(h)) return false;
        raster_line(h);
        return true;
    default: return true;   // 0x80: nothing to compute
    }
}

void finish_input(Dsp1* d, uint32_t busy) {
    Dsp1Hle& h = d->hle;
    // A refusal is not a soft error: it stops the high-level path for good through fail().
    if (!compute(h, &busy)) {
        fail(d, h.command);
        return;
    }
    // RQM stays 0 until dsp1_hle_run or note_data_access uses up the busy time. DRC is 0 only
    // while output words are waiting; a command without output goes straight back to waiting for a
    // command.
    d->sr.rqm = 0;
    h.busy = busy;
    h.output_byte = 0;
    h.output_started = 0;
    if (h.output_count) {
        h.phase = 2;
        d->sr.drc = 0;
    } else {
        h.phase = 0;
        d->sr.drc = 1;
    }
}

// Back-to-back data-port accesses (no time passed between them) stand for a program that
// polls no status: they eat into the busy time.
void note_data_access(Dsp1* d) {
    Dsp1Hle& h = d->hle;
    // The first access at a given clock value only records it; each further one at that value
    // takes 6 off. A busy time of 483 drops to 477, while one of 4 ends at once and raises RQM.
    if (h.poll_seen && h.last_poll_master == d->last_master && h.busy) {
        if (h.busy <= kPollDiscount) {
            h.busy = 0;
            d->sr.rqm = 1;
        } else {
            h.busy -= kPollDiscount;
        }
    }
    h.last_poll_master = d->last_master;
    h.poll_seen = 1;
}

}  // namespace

// Any of the three pointers may be null, and an unknown command leaves all of them untouched.
bool dsp1_hle_command_shape(uint8_t command, uint8_t* inputs, uint8_t* outputs, uint32_t* busy) {
    for (const CommandShape& c : kCommands) {
        if (c.command != command) continue;
        if (inputs) *inputs = c.inputs;
        if (outputs) *outputs = c.outputs;
        if (busy) *busy = c.busy;
        return true;
    }
    return false;
}

int16_t dsp1_hle_sin(uint16_t angle) {
    const double coarse = double(angle & 0xFF00) * kPi / 32768.0;
    const int64_t s = q15(std::sin(coarse));
    // The high byte of the angle goes through the library sine and the low byte is added along the
    // tangent; 102944 is pi x 32768. Angle 0x0080 gives 0 + 402.
    const int64_t c = q15(std::cos(coarse));
    // The slope of the sine over the low byte: cos x d(angle) x pi / 32768, in Q15.
    const int64_t correction = (c * int64_t(angle & 0xFF) * 102944) >> 30;
    // The tangent overshoots near the peak: 0x3FFF gives 32758 + 19 = 32777, clamped to 32767.
    return clamp16(s + correction);
}

// A quarter turn ahead; the 16-bit sum wraps, so 0xC000 becomes angle 0.
int16_t dsp1_hle_cos(uint16_t angle) { return dsp1_hle_sin(uint16_t(angle + 0x4000)); }

void dsp1_hle_clamp(Dsp1Hle* h) {
    if (!h) return;
    if (h->phase > 3) h->phase = 0;
    // The counts are limited before the byte positions, which are checked against them. A position
    // at or past the end restarts at 0.
    if (h->input_count > 7) h->input_count = 7;
    if (h->output_count > 4) h->output_count = 4;
    if (h->input_byte >= 2 * h->input_count) h->input_byte = 0;
    if (h->output_byte >= 2 * h->output_count) h->output_byte = 0;
    h->output_started = h->output_started ? 1 : 0;
    h->poll_seen = h->poll_seen ? 1 : 0;
}

uint8_t dsp1_hle_read(Dsp1* d, int select) {
    if (!d) return 0;
    Dsp1Hle& h = d->hle;
    uint8_t value;
    if (select & 1) {
        value = uint8_t(dsp1_status_word(d->sr) >> 8);
        log_access(d, value, false);
        return value;
    }
    // This comes before the busy test, so the access that uses up the last of the busy time
    // already gets output.
    note_data_access(d);
    // Without output ready the read returns the low byte of `dr` and does not advance, so no
    // output byte is lost.
    if (h.phase != 2 || h.busy) {
        value = uint8_t(d->dr);
        log_access(d, value, false);
        return value;
    }
    const uint16_t word = h.output[(h.output_byte >> 1) & 3];
    value = (h.output_byte & 1) ? uint8_t(word >> 8) : uint8_t(word);
    log_access(d, value, false);
    h.output_started = 1;
    if (++h.output_byte < 2 * h.output_count) return value;
    h.output_byte = 0;
    if (h.command == 0x0A) {
        // The raster command goes on to the next line for as long as the program only reads.
        h.input[0]++;
        raster_line(h);
        // The phase stays 2 and DRC stays 0, so the next line follows without a new command; a
        // data write is what ends the sequence.
        h.busy = kRasterNextLineBusy;
        d->sr.rqm = 0;
        return value;
    }
    h.phase = 0;
    d->sr.drc = 1;
    return value;
}

void dsp1_hle_write(Dsp1* d, int select, uint8_t value) {
    if (!d) return;
    Dsp1Hle& h = d->hle;
    log_access(d, value, true);
    // Writes to the status port are logged and otherwise have no effect.
    if (select & 1) return;
    note_data_access(d);
    d->dr = uint16_t((d->dr & 0xFF00) | value);
    switch (h.phase) {
    case 0: {
        uint8_t inputs = 0, outputs = 0;
        uint32_t busy = 0;
        h.command = value;
        if (!dsp1_hle_command_shape(value, &inputs, &outputs, &busy)) {
            fail(d, value);
            return;
        }
        h.input_count = inputs;
        h.output_count = outputs;
        h.input_byte = h.output_byte = 0;
        if (inputs == 0) {
            finish_input(d, 2);
            return;
        }
        h.phase = 1;
        d->sr.rqm = 1;
        return;
    }
    case 1: {
        uint16_t& word = h.input[(h.input_byte >> 1) % 7];
        // Only one half of the word is replaced: 0x34 followed by 0x12 builds 0x1234.
        word = (h.input_byte & 1) ? uint16_t((word & 0x00FF) | value << 8) : uint16_t((word & 0xFF00) | value);
        if (++h.input_byte < 2 * h.input_count) return;
        uint32_t busy = 0;
        // The busy time was not kept when the command byte arrived, so it is looked up again here.
        dsp1_hle_command_shape(h.command, nullptr, nullptr, &busy);
        finish_input(d, busy);
        return;
    }
    case 2:
        // A write ends the output; the raster command stops its line after a short delay.
        h.phase = 0;
        // The written byte only ends the output, whichever command produced it; it is not taken as
        // a new command.
        h.output_byte = 0;
        d->sr.drc = 1;
        d->sr.rqm = 0;
        h.busy = kRasterEndBusy;
        return;
    default: return;   // stopped
    }
}

void dsp1_hle_run(Dsp1* d, uint64_t dsp_cycles) {
    if (!d) return;
    Dsp1Hle& h = d->hle;
    if (h.phase == 3 || !h.busy) return;
    // Cycles beyond the end of the busy time are dropped. In the other branch the count is below
    // `busy`, so narrowing it to 32 bits loses nothing.
    if (dsp_cycles >= h.busy) {
        h.busy = 0;
        d->sr.rqm = 1;
    } else {
        h.busy -= uint32_t(dsp_cycles);
    }
}
