// The 65816 interpreter core's body, as a template on its owner's bus.
//
// `interp65816.cpp` instantiates it over the owner's callbacks (InterpCpu's read8, write8,
// read16, write16 and fetch windows): that is the core every owner gets through
// `interp_cpu_step`. An owner that runs one core for a long time may instantiate it over its
// own bus, so that its byte accesses are direct calls the compiler can inline, as long as the
// bus does what its callbacks would. A bus type provides:
//   kProfiled                           the step keeps the phase sampler, the opcode histogram,
//                                       the process-wide instruction and cycle counts and the
//                                       opcode address the WRAM watch reports (false: the owner
//                                       runs it only while both switches are off, see
//                                       interp_profiling_off, adds the counts, and is not the
//                                       S-CPU, whose address the watch is after)
//   read8(cpu, a), write8(cpu, a, v)    as the callbacks
//   read16(cpu, lo, hi, &out) -> bool   as the callback (false: two byte reads)
//   write16(cpu, lo, hi, v, rmw) -> bool  as the callback (false: two byte writes)
//   fetch(cpu, a)                       an opcode or operand byte, with what the fetch window
//                                       promises where the bus has one
//   window_holds(cpu, lo, hi) -> bool   both bytes of a 16-bit immediate lie in the window
//                                       (true: two fetches; false: offered to read16)
// The page table is kept by every instance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/interp65816.h"

// The step's helpers are forced inline where the build optimises for speed. Sanitised and
// fuzzing builds leave the choice to the compiler: forcing them into the opcode switch there
// makes one translation unit take many minutes to compile for no gain.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define KESTRAVA_STEP_INLINE_PLAIN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
#define KESTRAVA_STEP_INLINE_PLAIN 1
#endif
#if defined(KESTRAVA_STEP_INLINE_PLAIN)
#define KESTRAVA_STEP_INLINE
#else
#define KESTRAVA_STEP_INLINE [[gnu::always_inline]]
#endif

namespace interp_core {

// Base cycles per opcode with 8-bit registers, the direct-page low byte zero and no page
// crossing; the step adds the width, direct-page, indexing and branch cycles as it executes.
inline constexpr uint8_t kBaseCycles[256] = {
    //       0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    /* 0 */ 7, 6, 7, 4, 5, 3, 5, 6, 3, 2, 2, 4, 6, 4, 6, 5,
    /* 1 */ 2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 2, 2, 6, 4, 7, 5,
    /* 2 */ 6, 6, 8, 4, 3, 3, 5, 6, 4, 2, 2, 5, 4, 4, 6, 5,
    /* 3 */ 2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 2, 2, 4, 4, 7, 5,
    /* 4 */ 6, 6, 2, 4, 7, 3, 5, 6, 3, 2, 2, 3, 3, 4, 6, 5,
    /* 5 */ 2, 5, 5, 7, 7, 4, 6, 6, 2, 4, 3, 2, 4, 4, 7, 5,
    /* 6 */ 6, 6, 6, 4, 3, 3, 5, 6, 4, 2, 2, 6, 5, 4, 6, 5,
    /* 7 */ 2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 4, 2, 6, 4, 7, 5,
    /* 8 */ 3, 6, 4, 4, 3, 3, 3, 6, 2, 2, 2, 3, 4, 4, 4, 5,
    /* 9 */ 2, 6, 5, 7, 4, 4, 4, 6, 2, 5, 2, 2, 4, 5, 5, 5,
    /* A */ 2, 6, 2, 4, 3, 3, 3, 6, 2, 2, 2, 4, 4, 4, 4, 5,
    /* B */ 2, 5, 5, 7, 4, 4, 4, 6, 2, 4, 2, 2, 4, 4, 4, 5,
    /* C */ 2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,
    /* D */ 2, 5, 5, 7, 6, 4, 6, 6, 2, 4, 3, 3, 6, 4, 7, 5,
    /* E */ 2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,
    /* F */ 2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 4, 2, 8, 4, 7, 5,
};

// The opcode and operand bytes the step fetches for each opcode with 8-bit registers: BRK, COP
// and WDM step over their second byte without reading it, a block move fetches its two banks
// at every execution. A 16-bit immediate (fetched_bytes) is one more.
inline constexpr uint8_t kFetchedBytes[256] = {
    //       0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    /* 0 */ 1, 2, 1, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,
    /* 1 */ 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    /* 2 */ 3, 2, 4, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,
    /* 3 */ 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    /* 4 */ 1, 2, 1, 2, 3, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,
    /* 5 */ 2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 4, 3, 3, 4,
    /* 6 */ 1, 2, 3, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,
    /* 7 */ 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    /* 8 */ 2, 2, 3, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,
    /* 9 */ 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    /* A */ 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,
    /* B */ 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    /* C */ 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,
    /* D */ 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    /* E */ 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,
    /* F */ 2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
};
// ... per width of M and X (1: 8-bit), at (M * 2 + X) * 256 + opcode: one more for a 16-bit
// immediate, whose width follows M (ORA AND EOR ADC BIT LDA CMP SBC #) or X (LDY LDX CPY CPX #).
struct FetchedBytes {
    uint8_t of[4 * 256];
};
constexpr FetchedBytes make_fetched_bytes() {
    FetchedBytes t{};
    for (int m = 0; m < 2; m++)
        for (int x = 0; x < 2; x++)
            for (int op = 0; op < 256; op++) {
                const bool of_m = (op & 0x1F) == 0x09;
                const bool of_x = op == 0xA0 || op == 0xA2 || op == 0xC0 || op == 0xE0;
                t.of[(m * 2 + x) * 256 + op] = uint8_t(kFetchedBytes[op] + (((of_m && !m) || (of_x && !x)) ? 1 : 0));
            }
    return t;
}
inline constexpr FetchedBytes kFetchedBytesByWidth = make_fetched_bytes();
// The bytes the step fetches for `opcode` run with the record's current widths.
inline uint32_t fetched_bytes(const InterpCpu* c, uint8_t opcode) {
    return kFetchedBytesByWidth.of[((c->M != 0) * 2 + (c->X_flag != 0)) * 256 + opcode];
}

// ---- Process-wide counters and profiling tables (main thread only) ----------------------
extern uint64_t total_instructions;
extern uint64_t total_cycles;

// Phase sampler: every 8th step hashes PB:PC into one of 4096 buckets.
struct PhaseBucket {
    uint32_t count;
    uint32_t last_address;
};
extern PhaseBucket phase_buckets[4096];
extern uint32_t phase_samples;
extern uint32_t phase_counter;

// Opcode histogram: every 64th instruction is timed.
extern uint32_t opcode_hist_count[256];
extern uint32_t opcode_hist_ns[256];
extern uint32_t opcode_hist_counter;

// -1 until the first step reads the environment.
extern int8_t phase_on;
extern int8_t opcode_hist_on;
void read_profiling_switches();

// The byte at `offset` of window `w`, fetched from address `a`, with the owner's bookkeeping
// for it (see InterpFetchWindow).
[[gnu::always_inline]] inline uint8_t window_fetch(const InterpFetchWindow& w, uint32_t offset, uint32_t a) {
    const uint8_t v = w.bytes[offset];
    ++*w.access_count;
    *w.cost_sum += w.cost;
    *w.last_address = a;
    *w.last_byte = v;
    return v;
}
// The same inside a shared window (offset < s.own.size), with the peer's record of the read
// (see InterpSharedFetchWindow).
[[gnu::always_inline]] inline uint8_t shared_window_fetch(const InterpSharedFetchWindow& s, uint32_t offset,
                                                          uint32_t a) {
    const uint8_t v = window_fetch(s.own, offset, a);
    if (__builtin_expect(*s.peer_bus != s.peer_memory, 0)) s.peer_note(s.peer_context, a, s.peer_memory);
    return v;
}
// Both bytes of a 16-bit immediate in a window.
inline bool window_holds_word(const InterpFetchWindow& w, uint32_t lo, uint32_t hi) {
    return lo - w.base < w.size && hi - w.base < w.size;
}
// In the owner's own window. The interpreter over the callbacks never asks the shared one:
// immediate data there is offered to read16 as without it (see InterpSharedFetchWindow).
inline bool own_window_holds(const InterpCpu* c, uint32_t lo, uint32_t hi) { return window_holds_word(c->fetch, lo, hi); }

// The BRK warning (out of line: it writes to the log).
void warn_brk(InterpCpu* c);

// Both profiling switches read and off: a step without them is the step with them.
inline bool interp_profiling_off() { return phase_on == 0 && opcode_hist_on == 0; }

// Packs N V M X D I Z C (bit 7..0) from the flag bytes.
KESTRAVA_STEP_INLINE inline uint8_t get_p(const InterpCpu* c) {
    return static_cast<uint8_t>((c->N != 0) << 7 | (c->V != 0) << 6 | (c->M != 0) << 5 | (c->X_flag != 0) << 4 |
                                (c->D_flag != 0) << 3 | (c->I != 0) << 2 | (c->Z != 0) << 1 | (c->C != 0));
}
// The interrupt poll of an instruction that changes I in its last cycle sees I as it was
// before the change (see InterpCpu::poll_i); the next step clears the mark again.
KESTRAVA_STEP_INLINE inline void poll_before(InterpCpu* c, uint8_t old_i) {
    c->poll_i = old_i ? kInterpPollSawSet : kInterpPollSawClear;
}

// Unpacks P with the width rules (see interp_cpu_set_p).
KESTRAVA_STEP_INLINE inline void set_p(InterpCpu* c, uint8_t p) {
    c->C = p & 1;
    c->Z = (p >> 1) & 1;
    c->I = (p >> 2) & 1;
    c->D_flag = (p >> 3) & 1;
    c->X_flag = (p >> 4) & 1;
    c->M = (p >> 5) & 1;
    c->V = (p >> 6) & 1;
    c->N = (p >> 7) & 1;
    if (c->E) {
        c->M = c->X_flag = 1;
        c->S = static_cast<uint16_t>(0x0100 | (c->S & 0xFF));
    }
    if (c->X_flag) {
        c->X &= 0xFF;
        c->Y &= 0xFF;
    }
}

// The operation families, each over an addressing-mode expression. The width test picks the
// 8- or 16-bit form; a 16-bit accumulator or index costs one more cycle, a 16-bit
// read-modify-write two.
#define READ_A(op, mode)                                 \
    do {                                                 \
        const Ea e_ = (mode);                            \
        if (c->M) {                                      \
            op##8(c, rd8(c, e_.lo));                     \
        } else {                                         \
            c->cycles++;                                 \
            op##16(c, rd16(c, e_.lo, e_.hi));            \
        }                                                \
    } while (0)
#define READ_A_IMM(op)                                   \
    do {                                                 \
        if (c->M) {                                      \
            op##8(c, fetch8(c));                         \
        } else {                                         \
            c->cycles++;                                 \
            op##16(c, imm16(c));                         \
        }                                                \
    } while (0)
#define READ_XY(op, mode)                                \
    do {                                                 \
        const Ea e_ = (mode);                            \
        if (c->X_flag) {                                 \
            op##8(c, rd8(c, e_.lo));                     \
        } else {                                         \
            c->cycles++;                                 \
            op##16(c, rd16(c, e_.lo, e_.hi));            \
        }                                                \
    } while (0)
#define READ_XY_IMM(op)                                  \
    do {                                                 \
        if (c->X_flag) {                                 \
            op##8(c, fetch8(c));                         \
        } else {                                         \
            c->cycles++;                                 \
            op##16(c, imm16(c));                         \
        }                                                \
    } while (0)
#define STORE(value, wide_flag_clear, mode)                                  \
    do {                                                                     \
        const Ea e_ = (mode);                                                \
        if (!(wide_flag_clear)) {                                            \
            wr8(c, e_.lo, static_cast<uint8_t>(value));                      \
        } else {                                                             \
            c->cycles++;                                                     \
            wr16(c, e_.lo, e_.hi, static_cast<uint16_t>(value), 0);          \
        }                                                                    \
    } while (0)
#define STORE_A(value, mode) STORE(value, !c->M, mode)
#define STORE_XY(value, mode) STORE(value, !c->X_flag, mode)
#define RMW(op, mode)                                    \
    do {                                                 \
        const Ea e_ = (mode);                            \
        if (c->M) {                                      \
            const uint8_t v_ = rd8(c, e_.lo);            \
            wr8(c, e_.lo, op##8(c, v_));                 \
        } else {                                         \
            c->cycles += 2;                              \
            const uint16_t v_ = rd16(c, e_.lo, e_.hi);   \
            wr16(c, e_.lo, e_.hi, op##16(c, v_), 1);     \
        }                                                \
    } while (0)
#define RMW_A(op)                                        \
    do {                                                 \
        if (c->M)                                        \
            set_a8(c, op##8(c, lo8(c->A)));              \
        else                                             \
            c->A = op##16(c, c->A);                      \
    } while (0)

// The fifteen addressing modes of the accumulator group (ORA AND EOR ADC LDA CMP SBC), at
// their offsets from the group's base opcode.
#define ALU_GROUP(base, op)                                   \
    case base + 0x01: READ_A(op, m_dpxind(c)); break;         \
    case base + 0x03: READ_A(op, m_sr(c)); break;             \
    case base + 0x05: READ_A(op, m_dp(c)); break;             \
    case base + 0x07: READ_A(op, m_dplong(c)); break;         \
    case base + 0x09: READ_A_IMM(op); break;                  \
    case base + 0x0D: READ_A(op, m_abs(c)); break;            \
    case base + 0x0F: READ_A(op, m_long(c)); break;           \
    case base + 0x11: READ_A(op, m_dpindy(c, true)); break;   \
    case base + 0x12: READ_A(op, m_dpind(c)); break;          \
    case base + 0x13: READ_A(op, m_sriy(c)); break;           \
    case base + 0x15: READ_A(op, m_dpx(c)); break;            \
    case base + 0x17: READ_A(op, m_dplongy(c)); break;        \
    case base + 0x19: READ_A(op, m_absy(c, true)); break;     \
    case base + 0x1D: READ_A(op, m_absx(c, true)); break;     \
    case base + 0x1F: READ_A(op, m_longx(c)); break;

// Every helper of the step is forced inline in optimised builds (KESTRAVA_STEP_INLINE): the
// opcode switch is large enough that the compiler's own growth limits would otherwise leave the
// small ones (the flag setters, the addressing modes, the word accesses, P's packing) as calls
// on every instruction.
template <class Bus>
struct InterpCore {
    struct Ea {
        uint32_t lo;
        uint32_t hi;
    };

    [[gnu::always_inline]] static inline uint8_t rd8(InterpCpu* c, uint32_t a) { return Bus::read8(c, a); }
    [[gnu::always_inline]] static inline void wr8(InterpCpu* c, uint32_t a, uint8_t v) { Bus::write8(c, a, v); }

    KESTRAVA_STEP_INLINE static inline uint16_t rd16(InterpCpu* c, uint32_t lo, uint32_t hi) {
        uint16_t r = 0;
        if (Bus::read16(c, lo, hi, &r)) return r;
        const uint8_t l = rd8(c, lo);
        return static_cast<uint16_t>(l | rd8(c, hi) << 8);
    }

    // A store writes low then high; a read-modify-write writes back high then low.
    KESTRAVA_STEP_INLINE static inline void wr16(InterpCpu* c, uint32_t lo, uint32_t hi, uint16_t v, uint8_t rmw) {
        if (Bus::write16(c, lo, hi, v, rmw)) return;
        if (rmw) {
            wr8(c, hi, static_cast<uint8_t>(v >> 8));
            wr8(c, lo, static_cast<uint8_t>(v));
        } else {
            wr8(c, lo, static_cast<uint8_t>(v));
            wr8(c, hi, static_cast<uint8_t>(v >> 8));
        }
    }

    KESTRAVA_STEP_INLINE static inline uint32_t pc24(const InterpCpu* c) { return static_cast<uint32_t>(c->PB) << 16 | c->PC; }

    // An opcode or operand byte: the bus fetches it, from the owner's window where the bus has
    // one (see InterpFetchWindow).
    [[gnu::always_inline]] static inline uint8_t fetch_at(InterpCpu* c, uint32_t a) { return Bus::fetch(c, a); }

    [[gnu::always_inline]] static inline uint8_t fetch8(InterpCpu* c) {
        const uint8_t v = fetch_at(c, pc24(c));
        c->PC = static_cast<uint16_t>(c->PC + 1);
        return v;
    }
    [[gnu::always_inline]] static inline uint16_t fetch16(InterpCpu* c) {
        const uint8_t lo = fetch8(c);
        return static_cast<uint16_t>(lo | fetch8(c) << 8);
    }
    [[gnu::always_inline]] static inline uint32_t fetch24(InterpCpu* c) {
        const uint16_t lo = fetch16(c);
        return static_cast<uint32_t>(fetch8(c)) << 16 | lo;
    }
    // 16-bit immediate data: offered to read16 as PB:PC and PB:PC+1 (the PC wraps in its bank).
    [[gnu::always_inline]] static inline uint16_t imm16(InterpCpu* c) {
        const uint32_t lo = pc24(c);
        const uint32_t hi = static_cast<uint32_t>(c->PB) << 16 | static_cast<uint16_t>(c->PC + 1);
        c->PC = static_cast<uint16_t>(c->PC + 2);
        // Both bytes in the window: what read16 would refuse and two reads would give.
        if (Bus::window_holds(c, lo, hi)) {
            const uint8_t l = fetch_at(c, lo);
            return static_cast<uint16_t>(l | fetch_at(c, hi) << 8);
        }
        return rd16(c, lo, hi);
    }

    KESTRAVA_STEP_INLINE static inline Ea ea_bank0(uint32_t a) {
        a &= 0xFFFF;
        return {a, (a + 1) & 0xFFFF};
    }
    KESTRAVA_STEP_INLINE static inline Ea ea_long(uint32_t a) {
        a &= 0xFFFFFF;
        return {a, (a + 1) & 0xFFFFFF};
    }
    KESTRAVA_STEP_INLINE static inline uint16_t pointer_bank0(InterpCpu* c, uint32_t a) {
        a &= 0xFFFF;
        return rd16(c, a, (a + 1) & 0xFFFF);
    }

    // ---- Addressing modes -------------------------------------------------------------------
    KESTRAVA_STEP_INLINE static inline void dp_penalty(InterpCpu* c) {
        if (c->D & 0xFF) c->cycles++;
    }
    KESTRAVA_STEP_INLINE static inline void index_penalty(InterpCpu* c, uint32_t base, uint32_t indexed) {
        if (!c->X_flag || ((base ^ indexed) & 0xFFFF00)) c->cycles++;
    }

    // Bank-0 address of a direct-page byte at operand + index. In emulation mode with D's low
    // byte zero the direct page is the 6502's zero page: every byte stays inside D's page.
    // Otherwise the address is D + operand + index, wrapping in bank 0.
    KESTRAVA_STEP_INLINE static inline uint32_t dp_addr(const InterpCpu* c, uint32_t offset) {
        if (c->E && !(c->D & 0xFF)) return c->D | (offset & 0xFF);
        return (c->D + offset) & 0xFFFF;
    }
    // The two bytes of a direct-page pointer (or 16-bit operand) at operand + index.
    KESTRAVA_STEP_INLINE static inline Ea dp_word(const InterpCpu* c, uint32_t offset) { return {dp_addr(c, offset), dp_addr(c, offset + 1)}; }
    KESTRAVA_STEP_INLINE static inline uint16_t dp_pointer(InterpCpu* c, uint32_t offset) {
        const Ea e = dp_word(c, offset);
        return rd16(c, e.lo, e.hi);
    }

    [[gnu::always_inline]] static inline Ea m_dp(InterpCpu* c) {
        const uint8_t o = fetch8(c);
        dp_penalty(c);
        return ea_bank0(c->D + o);
    }
    KESTRAVA_STEP_INLINE static inline Ea m_dpx(InterpCpu* c) {
        const uint8_t o = fetch8(c);
        dp_penalty(c);
        return dp_word(c, o + c->X);
    }
    KESTRAVA_STEP_INLINE static inline Ea m_dpy(InterpCpu* c) {
        const uint8_t o = fetch8(c);
        dp_penalty(c);
        return dp_word(c, o + c->Y);
    }
    KESTRAVA_STEP_INLINE static inline Ea m_dpind(InterpCpu* c) {
        const uint8_t o = fetch8(c);
        dp_penalty(c);
        return ea_long(static_cast<uint32_t>(c->DB) << 16 | dp_pointer(c, o));
    }
    // (dp,X): in emulation mode with D's low byte not zero the pointer's low byte is at
    // D + operand + X and its high byte at the next address inside that byte's page.
    KESTRAVA_STEP_INLINE static inline Ea m_dpxind(InterpCpu* c) {
        const uint8_t o = fetch8(c);
        dp_penalty(c);
        Ea p = dp_word(c, o + c->X);
        if (c->E && (c->D & 0xFF)) p.hi = (p.lo & 0xFF00) | ((p.lo + 1) & 0xFF);
        return ea_long(static_cast<uint32_t>(c->DB) << 16 | rd16(c, p.lo, p.hi));
    }
    KESTRAVA_STEP_INLINE static inline Ea m_dpindy(InterpCpu* c, bool read) {
        const uint8_t o = fetch8(c);
        dp_penalty(c);
        const uint32_t base = static_cast<uint32_t>(c->DB) << 16 | dp_pointer(c, o);
        const uint32_t a = (base + c->Y) & 0xFFFFFF;
        if (read) index_penalty(c, base, a);
        return ea_long(a);
    }
    KESTRAVA_STEP_INLINE static inline uint32_t long_pointer(InterpCpu* c, uint32_t p) {
        const uint16_t word = pointer_bank0(c, p);
        return static_cast<uint32_t>(rd8(c, (p + 2) & 0xFFFF)) << 16 | word;
    }
    KESTRAVA_STEP_INLINE static inline Ea m_dplong(InterpCpu* c) {
        const uint8_t o = fetch8(c);
        dp_penalty(c);
        return ea_long(long_pointer(c, c->D + o));
    }
    KESTRAVA_STEP_INLINE static inline Ea m_dplongy(InterpCpu* c) {
        const uint8_t o = fetch8(c);
        dp_penalty(c);
        return ea_long(long_pointer(c, c->D + o) + c->Y);
    }
    KESTRAVA_STEP_INLINE static inline Ea m_sr(InterpCpu* c) {
        const uint8_t o = fetch8(c);
        return ea_bank0(c->S + o);
    }
    KESTRAVA_STEP_INLINE static inline Ea m_sriy(InterpCpu* c) {
        const uint8_t o = fetch8(c);
        const uint32_t base = static_cast<uint32_t>(c->DB) << 16 | pointer_bank0(c, c->S + o);
        return ea_long(base + c->Y);
    }
    [[gnu::always_inline]] static inline Ea m_abs(InterpCpu* c) { return ea_long(static_cast<uint32_t>(c->DB) << 16 | fetch16(c)); }
    [[gnu::always_inline]] static inline Ea m_absx(InterpCpu* c, bool read) {
        const uint32_t base = static_cast<uint32_t>(c->DB) << 16 | fetch16(c);
        const uint32_t a = (base + c->X) & 0xFFFFFF;
        if (read) index_penalty(c, base, a);
        return ea_long(a);
    }
    [[gnu::always_inline]] static inline Ea m_absy(InterpCpu* c, bool read) {
        const uint32_t base = static_cast<uint32_t>(c->DB) << 16 | fetch16(c);
        const uint32_t a = (base + c->Y) & 0xFFFFFF;
        if (read) index_penalty(c, base, a);
        return ea_long(a);
    }
    [[gnu::always_inline]] static inline Ea m_long(InterpCpu* c) { return ea_long(fetch24(c)); }
    [[gnu::always_inline]] static inline Ea m_longx(InterpCpu* c) { return ea_long(fetch24(c) + c->X); }

    // ---- Flags and the stack ----------------------------------------------------------------
    KESTRAVA_STEP_INLINE static inline void nz8(InterpCpu* c, uint8_t v) {
        c->Z = v == 0;
        c->N = v >> 7;
    }
    KESTRAVA_STEP_INLINE static inline void nz16(InterpCpu* c, uint16_t v) {
        c->Z = v == 0;
        c->N = v >> 15;
    }
    KESTRAVA_STEP_INLINE static inline uint8_t lo8(uint16_t v) { return static_cast<uint8_t>(v); }
    KESTRAVA_STEP_INLINE static inline void set_a8(InterpCpu* c, uint8_t v) { c->A = static_cast<uint16_t>((c->A & 0xFF00) | v); }

    // In emulation mode the stack lives in page 1: every single step of S is followed by forcing
    // its high byte back to $01.
    KESTRAVA_STEP_INLINE static inline void push8(InterpCpu* c, uint8_t v) {
        wr8(c, c->S, v);
        c->S = static_cast<uint16_t>(c->S - 1);
        if (c->E) c->S = static_cast<uint16_t>(0x0100 | (c->S & 0xFF));
    }
    KESTRAVA_STEP_INLINE static inline uint8_t pull8(InterpCpu* c) {
        c->S = static_cast<uint16_t>(c->S + 1);
        if (c->E) c->S = static_cast<uint16_t>(0x0100 | (c->S & 0xFF));
        return rd8(c, c->S);
    }
    KESTRAVA_STEP_INLINE static inline void push16(InterpCpu* c, uint16_t v) {
        push8(c, static_cast<uint8_t>(v >> 8));
        push8(c, static_cast<uint8_t>(v));
    }
    KESTRAVA_STEP_INLINE static inline uint16_t pull16(InterpCpu* c) {
        const uint8_t lo = pull8(c);
        return static_cast<uint16_t>(lo | pull8(c) << 8);
    }

    // The 65816's own stack instructions (PEA, PEI, PER, PHD, PLD, PLB, JSL, RTL, JSR (a,X)) step
    // S as a full 16-bit value, even in emulation mode, so they can reach $00FF or $0200; S's
    // high byte is put back to $01 when the instruction ends (stack_end).
    KESTRAVA_STEP_INLINE static inline void push8_wide(InterpCpu* c, uint8_t v) {
        wr8(c, c->S, v);
        c->S = static_cast<uint16_t>(c->S - 1);
    }
    KESTRAVA_STEP_INLINE static inline uint8_t pull8_wide(InterpCpu* c) {
        c->S = static_cast<uint16_t>(c->S + 1);
        return rd8(c, c->S);
    }
    KESTRAVA_STEP_INLINE static inline void push16_wide(InterpCpu* c, uint16_t v) {
        push8_wide(c, static_cast<uint8_t>(v >> 8));
        push8_wide(c, static_cast<uint8_t>(v));
    }
    KESTRAVA_STEP_INLINE static inline uint16_t pull16_wide(InterpCpu* c) {
        const uint8_t lo = pull8_wide(c);
        return static_cast<uint16_t>(lo | pull8_wide(c) << 8);
    }
    KESTRAVA_STEP_INLINE static inline void stack_end(InterpCpu* c) {
        if (c->E) c->S = static_cast<uint16_t>(0x0100 | (c->S & 0xFF));
    }

    // ---- Operations -------------------------------------------------------------------------
    KESTRAVA_STEP_INLINE static inline void ora8(InterpCpu* c, uint8_t v) {
        const uint8_t r = lo8(c->A) | v;
        set_a8(c, r);
        nz8(c, r);
    }
    KESTRAVA_STEP_INLINE static inline void ora16(InterpCpu* c, uint16_t v) {
        c->A |= v;
        nz16(c, c->A);
    }
    KESTRAVA_STEP_INLINE static inline void andm8(InterpCpu* c, uint8_t v) {
        const uint8_t r = lo8(c->A) & v;
        set_a8(c, r);
        nz8(c, r);
    }
    KESTRAVA_STEP_INLINE static inline void andm16(InterpCpu* c, uint16_t v) {
        c->A &= v;
        nz16(c, c->A);
    }
    KESTRAVA_STEP_INLINE static inline void eor8(InterpCpu* c, uint8_t v) {
        const uint8_t r = lo8(c->A) ^ v;
        set_a8(c, r);
        nz8(c, r);
    }
    KESTRAVA_STEP_INLINE static inline void eor16(InterpCpu* c, uint16_t v) {
        c->A ^= v;
        nz16(c, c->A);
    }
    KESTRAVA_STEP_INLINE static inline void lda8(InterpCpu* c, uint8_t v) {
        set_a8(c, v);
        nz8(c, v);
    }
    KESTRAVA_STEP_INLINE static inline void lda16(InterpCpu* c, uint16_t v) {
        c->A = v;
        nz16(c, v);
    }

    // Decimal mode works digit by digit; V comes from the sum after the low-digit corrections and
    // before the top digit is corrected.
    KESTRAVA_STEP_INLINE static inline void adc8(InterpCpu* c, uint8_t v) {
        const uint32_t a = lo8(c->A);
        uint32_t r;
        if (!c->D_flag) {
            r = a + v + c->C;
        } else {
            r = (a & 0x0F) + (v & 0x0F) + c->C;
            if (r > 0x09) r += 0x06;
            const uint32_t carry = r > 0x0F;
            r = (a & 0xF0) + (v & 0xF0) + (carry << 4) + (r & 0x0F);
        }
        c->V = ((~(a ^ v) & (a ^ r)) >> 7) & 1;
        if (c->D_flag && r > 0x9F) r += 0x60;
        c->C = r > 0xFF;
        set_a8(c, static_cast<uint8_t>(r));
        nz8(c, static_cast<uint8_t>(r));
    }
    KESTRAVA_STEP_INLINE static inline void adc16(InterpCpu* c, uint16_t v) {
        const uint32_t a = c->A;
        uint32_t r;
        if (!c->D_flag) {
            r = a + v + c->C;
        } else {
            r = (a & 0x000F) + (v & 0x000F) + c->C;
            if (r > 0x0009) r += 0x0006;
            uint32_t carry = r > 0x000F;
            r = (a & 0x00F0) + (v & 0x00F0) + (carry << 4) + (r & 0x000F);
            if (r > 0x009F) r += 0x0060;
            carry = r > 0x00FF;
            r = (a & 0x0F00) + (v & 0x0F00) + (carry << 8) + (r & 0x00FF);
            if (r > 0x09FF) r += 0x0600;
            carry = r > 0x0FFF;
            r = (a & 0xF000) + (v & 0xF000) + (carry << 12) + (r & 0x0FFF);
        }
        c->V = ((~(a ^ v) & (a ^ r)) >> 15) & 1;
        if (c->D_flag && r > 0x9FFF) r += 0x6000;
        c->C = r > 0xFFFF;
        c->A = static_cast<uint16_t>(r);
        nz16(c, c->A);
    }
    KESTRAVA_STEP_INLINE static inline void sbc8(InterpCpu* c, uint8_t value) {
        const uint32_t a = lo8(c->A);
        const uint32_t v = static_cast<uint8_t>(~value);
        int32_t r;
        if (!c->D_flag) {
            r = static_cast<int32_t>(a + v + c->C);
        } else {
            r = static_cast<int32_t>((a & 0x0F) + (v & 0x0F) + c->C);
            if (r <= 0x0F) r -= 0x06;
            const int32_t carry = r > 0x0F;
            r = static_cast<int32_t>((a & 0xF0) + (v & 0xF0)) + (carry << 4) + (r & 0x0F);
        }
        c->V = ((~(a ^ v) & (a ^ static_cast<uint32_t>(r))) >> 7) & 1;
        if (c->D_flag && r <= 0xFF) r -= 0x60;
        c->C = r > 0xFF;
        set_a8(c, static_cast<uint8_t>(r));
        nz8(c, static_cast<uint8_t>(r));
    }
    KESTRAVA_STEP_INLINE static inline void sbc16(InterpCpu* c, uint16_t value) {
        const uint32_t a = c->A;
        const uint32_t v = static_cast<uint16_t>(~value);
        int32_t r;
        if (!c->D_flag) {
            r = static_cast<int32_t>(a + v + c->C);
        } else {
            r = static_cast<int32_t>((a & 0x000F) + (v & 0x000F) + c->C);
            if (r <= 0x000F) r -= 0x0006;
            int32_t carry = r > 0x000F;
            r = static_cast<int32_t>((a & 0x00F0) + (v & 0x00F0)) + (carry << 4) + (r & 0x000F);
            if (r <= 0x00FF) r -= 0x0060;
            carry = r > 0x00FF;
            r = static_cast<int32_t>((a & 0x0F00) + (v & 0x0F00)) + (carry << 8) + (r & 0x00FF);
            if (r <= 0x0FFF) r -= 0x0600;
            carry = r > 0x0FFF;
            r = static_cast<int32_t>((a & 0xF000) + (v & 0xF000)) + (carry << 12) + (r & 0x0FFF);
        }
        c->V = ((~(a ^ v) & (a ^ static_cast<uint32_t>(r))) >> 15) & 1;
        if (c->D_flag && r <= 0xFFFF) r -= 0x6000;
        c->C = r > 0xFFFF;
        c->A = static_cast<uint16_t>(r);
        nz16(c, c->A);
    }

    KESTRAVA_STEP_INLINE static inline void compare8(InterpCpu* c, uint8_t reg, uint8_t v) {
        c->C = reg >= v;
        nz8(c, static_cast<uint8_t>(reg - v));
    }
    KESTRAVA_STEP_INLINE static inline void compare16(InterpCpu* c, uint16_t reg, uint16_t v) {
        c->C = reg >= v;
        nz16(c, static_cast<uint16_t>(reg - v));
    }
    KESTRAVA_STEP_INLINE static inline void cmp8(InterpCpu* c, uint8_t v) { compare8(c, lo8(c->A), v); }
    KESTRAVA_STEP_INLINE static inline void cmp16(InterpCpu* c, uint16_t v) { compare16(c, c->A, v); }
    KESTRAVA_STEP_INLINE static inline void cpx8(InterpCpu* c, uint8_t v) { compare8(c, lo8(c->X), v); }
    KESTRAVA_STEP_INLINE static inline void cpx16(InterpCpu* c, uint16_t v) { compare16(c, c->X, v); }
    KESTRAVA_STEP_INLINE static inline void cpy8(InterpCpu* c, uint8_t v) { compare8(c, lo8(c->Y), v); }
    KESTRAVA_STEP_INLINE static inline void cpy16(InterpCpu* c, uint16_t v) { compare16(c, c->Y, v); }

    KESTRAVA_STEP_INLINE static inline void bit8(InterpCpu* c, uint8_t v) {
        c->Z = (lo8(c->A) & v) == 0;
        c->N = v >> 7;
        c->V = (v >> 6) & 1;
    }
    KESTRAVA_STEP_INLINE static inline void bit16(InterpCpu* c, uint16_t v) {
        c->Z = (c->A & v) == 0;
        c->N = v >> 15;
        c->V = (v >> 14) & 1;
    }
    KESTRAVA_STEP_INLINE static inline void ldx8(InterpCpu* c, uint8_t v) {
        c->X = v;
        nz8(c, v);
    }
    KESTRAVA_STEP_INLINE static inline void ldx16(InterpCpu* c, uint16_t v) {
        c->X = v;
        nz16(c, v);
    }
    KESTRAVA_STEP_INLINE static inline void ldy8(InterpCpu* c, uint8_t v) {
        c->Y = v;
        nz8(c, v);
    }
    KESTRAVA_STEP_INLINE static inline void ldy16(InterpCpu* c, uint16_t v) {
        c->Y = v;
        nz16(c, v);
    }

    KESTRAVA_STEP_INLINE static inline uint8_t asl8(InterpCpu* c, uint8_t v) {
        c->C = v >> 7;
        const uint8_t r = static_cast<uint8_t>(v << 1);
        nz8(c, r);
        return r;
    }
    KESTRAVA_STEP_INLINE static inline uint16_t asl16(InterpCpu* c, uint16_t v) {
        c->C = v >> 15;
        const uint16_t r = static_cast<uint16_t>(v << 1);
        nz16(c, r);
        return r;
    }
    KESTRAVA_STEP_INLINE static inline uint8_t lsr8(InterpCpu* c, uint8_t v) {
        c->C = v & 1;
        const uint8_t r = v >> 1;
        nz8(c, r);
        return r;
    }
    KESTRAVA_STEP_INLINE static inline uint16_t lsr16(InterpCpu* c, uint16_t v) {
        c->C = v & 1;
        const uint16_t r = v >> 1;
        nz16(c, r);
        return r;
    }
    KESTRAVA_STEP_INLINE static inline uint8_t rol8(InterpCpu* c, uint8_t v) {
        const uint8_t r = static_cast<uint8_t>(v << 1 | c->C);
        c->C = v >> 7;
        nz8(c, r);
        return r;
    }
    KESTRAVA_STEP_INLINE static inline uint16_t rol16(InterpCpu* c, uint16_t v) {
        const uint16_t r = static_cast<uint16_t>(v << 1 | c->C);
        c->C = v >> 15;
        nz16(c, r);
        return r;
    }
    KESTRAVA_STEP_INLINE static inline uint8_t ror8(InterpCpu* c, uint8_t v) {
        const uint8_t r = static_cast<uint8_t>(v >> 1 | c->C << 7);
        c->C = v & 1;
        nz8(c, r);
        return r;
    }
    KESTRAVA_STEP_INLINE static inline uint16_t ror16(InterpCpu* c, uint16_t v) {
        const uint16_t r = static_cast<uint16_t>(v >> 1 | c->C << 15);
        c->C = v & 1;
        nz16(c, r);
        return r;
    }
    KESTRAVA_STEP_INLINE static inline uint8_t inc8(InterpCpu* c, uint8_t v) {
        const uint8_t r = static_cast<uint8_t>(v + 1);
        nz8(c, r);
        return r;
    }
    KESTRAVA_STEP_INLINE static inline uint16_t inc16(InterpCpu* c, uint16_t v) {
        const uint16_t r = static_cast<uint16_t>(v + 1);
        nz16(c, r);
        return r;
    }
    KESTRAVA_STEP_INLINE static inline uint8_t dec8(InterpCpu* c, uint8_t v) {
        const uint8_t r = static_cast<uint8_t>(v - 1);
        nz8(c, r);
        return r;
    }
    KESTRAVA_STEP_INLINE static inline uint16_t dec16(InterpCpu* c, uint16_t v) {
        const uint16_t r = static_cast<uint16_t>(v - 1);
        nz16(c, r);
        return r;
    }
    KESTRAVA_STEP_INLINE static inline uint8_t tsb8(InterpCpu* c, uint8_t v) {
        c->Z = (lo8(c->A) & v) == 0;
        return v | lo8(c->A);
    }
    KESTRAVA_STEP_INLINE static inline uint16_t tsb16(InterpCpu* c, uint16_t v) {
        c->Z = (c->A & v) == 0;
        return v | c->A;
    }
    KESTRAVA_STEP_INLINE static inline uint8_t trb8(InterpCpu* c, uint8_t v) {
        c->Z = (lo8(c->A) & v) == 0;
        return static_cast<uint8_t>(v & ~lo8(c->A));
    }
    KESTRAVA_STEP_INLINE static inline uint16_t trb16(InterpCpu* c, uint16_t v) {
        c->Z = (c->A & v) == 0;
        return static_cast<uint16_t>(v & ~c->A);
    }

    [[gnu::always_inline]] static inline void branch(InterpCpu* c, bool taken) {
        const int8_t offset = static_cast<int8_t>(fetch8(c));
        if (taken) {
            c->PC = static_cast<uint16_t>(c->PC + offset);
            c->cycles++;
        }
    }

    // Software and hardware interrupt entry. Native mode pushes PB, PC, P and uses the native
    // vectors; emulation mode pushes only PC and P (bit 4 tells BRK from IRQ/NMI there) and uses
    // the 6502 vectors.
    KESTRAVA_STEP_INLINE static inline void enter_vector(InterpCpu* c, uint16_t vector) {
        c->I = 1;
        c->D_flag = 0;
        c->PB = 0;
        c->PC = rd16(c, vector, static_cast<uint16_t>(vector + 1));
    }


    // The step's own copy of the opcode switch, inlined into it so the hot loop has no call.
    [[gnu::always_inline]] static inline void execute_opcode(InterpCpu* c, uint8_t opcode) {
        switch (opcode) {
        ALU_GROUP(0x00, ora)
        ALU_GROUP(0x20, andm)
        ALU_GROUP(0x40, eor)
        ALU_GROUP(0x60, adc)
        ALU_GROUP(0xA0, lda)
        ALU_GROUP(0xC0, cmp)
        ALU_GROUP(0xE0, sbc)

        // STA (no immediate form; $89 is BIT #)
        case 0x81: STORE_A(c->A, m_dpxind(c)); break;
        case 0x83: STORE_A(c->A, m_sr(c)); break;
        case 0x85: STORE_A(c->A, m_dp(c)); break;
        case 0x87: STORE_A(c->A, m_dplong(c)); break;
        case 0x8D: STORE_A(c->A, m_abs(c)); break;
        case 0x8F: STORE_A(c->A, m_long(c)); break;
        case 0x91: STORE_A(c->A, m_dpindy(c, false)); break;
        case 0x92: STORE_A(c->A, m_dpind(c)); break;
        case 0x93: STORE_A(c->A, m_sriy(c)); break;
        case 0x95: STORE_A(c->A, m_dpx(c)); break;
        case 0x97: STORE_A(c->A, m_dplongy(c)); break;
        case 0x99: STORE_A(c->A, m_absy(c, false)); break;
        case 0x9D: STORE_A(c->A, m_absx(c, false)); break;
        case 0x9F: STORE_A(c->A, m_longx(c)); break;
        // STZ
        case 0x64: STORE_A(0, m_dp(c)); break;
        case 0x74: STORE_A(0, m_dpx(c)); break;
        case 0x9C: STORE_A(0, m_abs(c)); break;
        case 0x9E: STORE_A(0, m_absx(c, false)); break;
        // STX, STY
        case 0x86: STORE_XY(c->X, m_dp(c)); break;
        case 0x8E: STORE_XY(c->X, m_abs(c)); break;
        case 0x96: STORE_XY(c->X, m_dpy(c)); break;
        case 0x84: STORE_XY(c->Y, m_dp(c)); break;
        case 0x8C: STORE_XY(c->Y, m_abs(c)); break;
        case 0x94: STORE_XY(c->Y, m_dpx(c)); break;
        // LDX, LDY, CPX, CPY
        case 0xA2: READ_XY_IMM(ldx); break;
        case 0xA6: READ_XY(ldx, m_dp(c)); break;
        case 0xAE: READ_XY(ldx, m_abs(c)); break;
        case 0xB6: READ_XY(ldx, m_dpy(c)); break;
        case 0xBE: READ_XY(ldx, m_absy(c, true)); break;
        case 0xA0: READ_XY_IMM(ldy); break;
        case 0xA4: READ_XY(ldy, m_dp(c)); break;
        case 0xAC: READ_XY(ldy, m_abs(c)); break;
        case 0xB4: READ_XY(ldy, m_dpx(c)); break;
        case 0xBC: READ_XY(ldy, m_absx(c, true)); break;
        case 0xE0: READ_XY_IMM(cpx); break;
        case 0xE4: READ_XY(cpx, m_dp(c)); break;
        case 0xEC: READ_XY(cpx, m_abs(c)); break;
        case 0xC0: READ_XY_IMM(cpy); break;
        case 0xC4: READ_XY(cpy, m_dp(c)); break;
        case 0xCC: READ_XY(cpy, m_abs(c)); break;
        // BIT
        case 0x24: READ_A(bit, m_dp(c)); break;
        case 0x2C: READ_A(bit, m_abs(c)); break;
        case 0x34: READ_A(bit, m_dpx(c)); break;
        case 0x3C: READ_A(bit, m_absx(c, true)); break;
        case 0x89:   // the immediate form changes only Z
            if (c->M) {
                c->Z = (lo8(c->A) & fetch8(c)) == 0;
            } else {
                c->cycles++;
                c->Z = (c->A & imm16(c)) == 0;
            }
            break;

        // Read-modify-write
        case 0x06: RMW(asl, m_dp(c)); break;
        case 0x0E: RMW(asl, m_abs(c)); break;
        case 0x16: RMW(asl, m_dpx(c)); break;
        case 0x1E: RMW(asl, m_absx(c, false)); break;
        case 0x0A: RMW_A(asl); break;
        case 0x26: RMW(rol, m_dp(c)); break;
        case 0x2E: RMW(rol, m_abs(c)); break;
        case 0x36: RMW(rol, m_dpx(c)); break;
        case 0x3E: RMW(rol, m_absx(c, false)); break;
        case 0x2A: RMW_A(rol); break;
        case 0x46: RMW(lsr, m_dp(c)); break;
        case 0x4E: RMW(lsr, m_abs(c)); break;
        case 0x56: RMW(lsr, m_dpx(c)); break;
        case 0x5E: RMW(lsr, m_absx(c, false)); break;
        case 0x4A: RMW_A(lsr); break;
        case 0x66: RMW(ror, m_dp(c)); break;
        case 0x6E: RMW(ror, m_abs(c)); break;
        case 0x76: RMW(ror, m_dpx(c)); break;
        case 0x7E: RMW(ror, m_absx(c, false)); break;
        case 0x6A: RMW_A(ror); break;
        case 0xC6: RMW(dec, m_dp(c)); break;
        case 0xCE: RMW(dec, m_abs(c)); break;
        case 0xD6: RMW(dec, m_dpx(c)); break;
        case 0xDE: RMW(dec, m_absx(c, false)); break;
        case 0x3A: RMW_A(dec); break;
        case 0xE6: RMW(inc, m_dp(c)); break;
        case 0xEE: RMW(inc, m_abs(c)); break;
        case 0xF6: RMW(inc, m_dpx(c)); break;
        case 0xFE: RMW(inc, m_absx(c, false)); break;
        case 0x1A: RMW_A(inc); break;
        case 0x04: RMW(tsb, m_dp(c)); break;
        case 0x0C: RMW(tsb, m_abs(c)); break;
        case 0x14: RMW(trb, m_dp(c)); break;
        case 0x1C: RMW(trb, m_abs(c)); break;

        // Index increments and decrements
        case 0xE8:
            if (c->X_flag) { c->X = static_cast<uint8_t>(c->X + 1); nz8(c, lo8(c->X)); }
            else { c->X = static_cast<uint16_t>(c->X + 1); nz16(c, c->X); }
            break;
        case 0xC8:
            if (c->X_flag) { c->Y = static_cast<uint8_t>(c->Y + 1); nz8(c, lo8(c->Y)); }
            else { c->Y = static_cast<uint16_t>(c->Y + 1); nz16(c, c->Y); }
            break;
        case 0xCA:
            if (c->X_flag) { c->X = static_cast<uint8_t>(c->X - 1); nz8(c, lo8(c->X)); }
            else { c->X = static_cast<uint16_t>(c->X - 1); nz16(c, c->X); }
            break;
        case 0x88:
            if (c->X_flag) { c->Y = static_cast<uint8_t>(c->Y - 1); nz8(c, lo8(c->Y)); }
            else { c->Y = static_cast<uint16_t>(c->Y - 1); nz16(c, c->Y); }
            break;

        // Transfers
        case 0xAA:   // TAX
            if (c->X_flag) { c->X = lo8(c->A); nz8(c, lo8(c->X)); } else { c->X = c->A; nz16(c, c->X); }
            break;
        case 0xA8:   // TAY
            if (c->X_flag) { c->Y = lo8(c->A); nz8(c, lo8(c->Y)); } else { c->Y = c->A; nz16(c, c->Y); }
            break;
        case 0x8A:   // TXA
            if (c->M) { set_a8(c, lo8(c->X)); nz8(c, lo8(c->X)); } else { c->A = c->X; nz16(c, c->A); }
            break;
        case 0x98:   // TYA
            if (c->M) { set_a8(c, lo8(c->Y)); nz8(c, lo8(c->Y)); } else { c->A = c->Y; nz16(c, c->A); }
            break;
        case 0x9B:   // TXY
            if (c->X_flag) { c->Y = lo8(c->X); nz8(c, lo8(c->Y)); } else { c->Y = c->X; nz16(c, c->Y); }
            break;
        case 0xBB:   // TYX
            if (c->X_flag) { c->X = lo8(c->Y); nz8(c, lo8(c->X)); } else { c->X = c->Y; nz16(c, c->X); }
            break;
        case 0xBA:   // TSX
            if (c->X_flag) { c->X = lo8(c->S); nz8(c, lo8(c->X)); } else { c->X = c->S; nz16(c, c->X); }
            break;
        // TXS and TCS: in emulation mode only S's low byte changes; the high byte stays $01.
        case 0x9A: c->S = c->E ? static_cast<uint16_t>(0x0100 | (c->X & 0xFF)) : c->X; break;
        case 0x1B: c->S = c->E ? static_cast<uint16_t>(0x0100 | (c->A & 0xFF)) : c->A; break;
        case 0x3B: c->A = c->S; nz16(c, c->A); break;   // TSC
        case 0x5B: c->D = c->A; nz16(c, c->D); break;   // TCD
        case 0x7B: c->A = c->D; nz16(c, c->A); break;   // TDC
        case 0xEB:                                      // XBA
            c->A = static_cast<uint16_t>(c->A >> 8 | c->A << 8);
            nz8(c, lo8(c->A));
            break;

        // Flags
        case 0x18: c->C = 0; break;
        case 0x38: c->C = 1; break;
        case 0x58: poll_before(c, c->I); c->I = 0; break;   // CLI
        case 0x78: poll_before(c, c->I); c->I = 1; break;   // SEI
        case 0xB8: c->V = 0; break;
        case 0xD8: c->D_flag = 0; break;
        case 0xF8: c->D_flag = 1; break;
        case 0xC2: {   // REP
            const uint8_t mask = fetch8(c);
            poll_before(c, c->I);
            set_p(c, static_cast<uint8_t>(get_p(c) & ~mask));
            break;
        }
        case 0xE2: {   // SEP
            const uint8_t mask = fetch8(c);
            poll_before(c, c->I);
            set_p(c, static_cast<uint8_t>(get_p(c) | mask));
            break;
        }
        case 0xFB: {   // XCE
            const uint8_t carry = c->C;
            c->C = c->E;
            c->E = carry;
            set_p(c, get_p(c));
            break;
        }

        // Stack
        case 0x48:
            if (c->M) push8(c, lo8(c->A));
            else { c->cycles++; push16(c, c->A); }
            break;
        case 0x68:
            if (c->M) { const uint8_t v = pull8(c); set_a8(c, v); nz8(c, v); }
            else { c->cycles++; c->A = pull16(c); nz16(c, c->A); }
            break;
        case 0xDA:
            if (c->X_flag) push8(c, lo8(c->X));
            else { c->cycles++; push16(c, c->X); }
            break;
        case 0xFA:
            if (c->X_flag) { c->X = pull8(c); nz8(c, lo8(c->X)); }
            else { c->cycles++; c->X = pull16(c); nz16(c, c->X); }
            break;
        case 0x5A:
            if (c->X_flag) push8(c, lo8(c->Y));
            else { c->cycles++; push16(c, c->Y); }
            break;
        case 0x7A:
            if (c->X_flag) { c->Y = pull8(c); nz8(c, lo8(c->Y)); }
            else { c->cycles++; c->Y = pull16(c); nz16(c, c->Y); }
            break;
        case 0x08: push8(c, get_p(c)); break;   // PHP
        case 0x28: {   // PLP
            const uint8_t p = pull8(c);
            poll_before(c, c->I);
            set_p(c, p);
            break;
        }
        case 0x8B: push8(c, c->DB); break;                 // PHB
        case 0xAB: c->DB = pull8_wide(c); nz8(c, c->DB); stack_end(c); break;   // PLB
        case 0x4B: push8(c, c->PB); break;                 // PHK
        case 0x0B: push16_wide(c, c->D); stack_end(c); break;                    // PHD
        case 0x2B: c->D = pull16_wide(c); nz16(c, c->D); stack_end(c); break;    // PLD
        case 0xF4: {                                       // PEA
            const uint16_t operand = fetch16(c);
            if (c->pea_hook) c->pea_hook(c, operand);
            push16_wide(c, operand);
            stack_end(c);
            break;
        }
        case 0xD4: {   // PEI
            const uint8_t o = fetch8(c);
            dp_penalty(c);
            push16_wide(c, pointer_bank0(c, c->D + o));
            stack_end(c);
            break;
        }
        case 0x62: {   // PER
            const uint16_t offset = fetch16(c);
            push16_wide(c, static_cast<uint16_t>(c->PC + offset));
            stack_end(c);
            break;
        }

        // Branches
        case 0x10: branch(c, !c->N); break;
        case 0x30: branch(c, c->N); break;
        case 0x50: branch(c, !c->V); break;
        case 0x70: branch(c, c->V); break;
        case 0x90: branch(c, !c->C); break;
        case 0xB0: branch(c, c->C); break;
        case 0xD0: branch(c, !c->Z); break;
        case 0xF0: branch(c, c->Z); break;
        case 0x80: {   // BRA: its base count already holds the taken cycle
            const int8_t offset = static_cast<int8_t>(fetch8(c));
            c->PC = static_cast<uint16_t>(c->PC + offset);
            break;
        }
        case 0x82: {   // BRL
            const uint16_t offset = fetch16(c);
            c->PC = static_cast<uint16_t>(c->PC + offset);
            break;
        }

        // Jumps, calls and returns
        case 0x4C: c->PC = fetch16(c); break;   // JMP a
        case 0x5C: {                            // JML al
            const uint32_t target = fetch24(c);
            c->PC = static_cast<uint16_t>(target);
            c->PB = static_cast<uint8_t>(target >> 16);
            break;
        }
        case 0x6C: c->PC = pointer_bank0(c, fetch16(c)); break;   // JMP (a)
        case 0x7C: {                                              // JMP (a,X)
            const uint16_t at = static_cast<uint16_t>(fetch16(c) + c->X);
            const uint32_t bank = static_cast<uint32_t>(c->PB) << 16;
            c->PC = rd16(c, bank | at, bank | static_cast<uint16_t>(at + 1));
            break;
        }
        case 0xDC: {   // JML [a]
            const uint32_t target = long_pointer(c, fetch16(c));
            c->PC = static_cast<uint16_t>(target);
            c->PB = static_cast<uint8_t>(target >> 16);
            break;
        }
        case 0x20: {   // JSR a: pushes the address of its last byte
            const uint16_t target = fetch16(c);
            push16(c, static_cast<uint16_t>(c->PC - 1));
            c->PC = target;
            break;
        }
        case 0xFC: {   // JSR (a,X)
            const uint16_t operand = fetch16(c);
            push16_wide(c, static_cast<uint16_t>(c->PC - 1));
            stack_end(c);
            const uint16_t at = static_cast<uint16_t>(operand + c->X);
            const uint32_t bank = static_cast<uint32_t>(c->PB) << 16;
            c->PC = rd16(c, bank | at, bank | static_cast<uint16_t>(at + 1));
            break;
        }
        case 0x22: {   // JSL al
            const uint32_t target = fetch24(c);
            push8_wide(c, c->PB);
            push16_wide(c, static_cast<uint16_t>(c->PC - 1));
            stack_end(c);
            c->PC = static_cast<uint16_t>(target);
            c->PB = static_cast<uint8_t>(target >> 16);
            break;
        }
        case 0x60: c->PC = static_cast<uint16_t>(pull16(c) + 1); break;   // RTS
        case 0x6B:                                                        // RTL
            c->PC = static_cast<uint16_t>(pull16_wide(c) + 1);
            c->PB = pull8_wide(c);
            stack_end(c);
            break;
        case 0x40:   // RTI: the bank byte exists only in a native frame
            set_p(c, pull8(c));
            c->cycles++;
            c->PC = pull16(c);
            if (!c->E) c->PB = pull8(c);
            break;

        // Software interrupts
        case 0x00:   // BRK
            warn_brk(c);
            c->PC = static_cast<uint16_t>(c->PC + 1);   // the signature byte
            if (!c->E) {
                push8(c, c->PB);
                push16(c, c->PC);
                push8(c, get_p(c));
                c->cycles++;
                enter_vector(c, 0xFFE6);
            } else {
                push16(c, c->PC);
                push8(c, static_cast<uint8_t>(get_p(c) | 0x10));
                enter_vector(c, 0xFFFE);
            }
            break;
        case 0x02:   // COP
            c->PC = static_cast<uint16_t>(c->PC + 1);
            if (!c->E) {
                push8(c, c->PB);
                push16(c, c->PC);
                push8(c, get_p(c));
            } else {
                push16(c, c->PC);
                push8(c, get_p(c));
            }
            c->cycles++;
            enter_vector(c, c->E ? 0xFFF4 : 0xFFE4);
            break;

        // Block moves: one byte per execution; PC steps back until A runs out so that interrupts
        // can be taken between bytes.
        case 0x54:
        case 0x44: {
            const uint8_t dest = fetch8(c);
            const uint8_t src = fetch8(c);
            c->DB = dest;
            const uint8_t v = rd8(c, static_cast<uint32_t>(src) << 16 | c->X);
            wr8(c, static_cast<uint32_t>(dest) << 16 | c->Y, v);
            const uint16_t step = opcode == 0x54 ? 1 : 0xFFFF;
            c->X = static_cast<uint16_t>(c->X + step);
            c->Y = static_cast<uint16_t>(c->Y + step);
            if (c->X_flag) {
                c->X &= 0xFF;
                c->Y &= 0xFF;
            }
            const uint16_t before = c->A;
            c->A = static_cast<uint16_t>(c->A - 1);
            if (before != 0) c->PC = static_cast<uint16_t>(c->PC - 3);
            break;
        }

        case 0xCB: c->waiting = 1; break;   // WAI
        case 0xDB: c->stopped = 1; break;   // STP
        case 0x42: c->PC = static_cast<uint16_t>(c->PC + 1); break;   // WDM
        case 0xEA: break;                                             // NOP
        }
    }

    // Software and hardware interrupt entry used by the step (is_irq false: NMI).
    static void interrupt(InterpCpu* c, bool is_irq) {
        uint16_t vector;
        if (!c->E) {
            push8(c, c->PB);
            push16(c, c->PC);
            push8(c, get_p(c));
            vector = is_irq ? 0xFFEE : 0xFFEA;
        } else {
            push16(c, c->PC);
            push8(c, static_cast<uint8_t>(get_p(c) & ~0x10));
            vector = is_irq ? 0xFFFE : 0xFFFA;
        }
        c->cycles++;
        enter_vector(c, vector);
    }

    // Power-on state and PC from the reset vector (see interp_cpu_reset).
    static void reset(InterpCpu* c) {
        c->A = c->X = c->Y = c->D = 0;
        c->S = 0x0100;
        c->PB = c->DB = 0;
        c->C = c->Z = c->V = c->N = 0;
        c->I = 1;
        c->D_flag = 0;
        c->X_flag = c->M = c->E = 1;
        c->irq_wanted = c->nmi_wanted = 0;
        c->waiting = c->stopped = 0;
        c->poll_i = kInterpPollSeesI;
        c->cycles = 0;
        const uint8_t lo = rd8(c, 0x00FFFC);
        c->PC = static_cast<uint16_t>(lo | rd8(c, 0x00FFFD) << 8);
    }

    // The timed copy of the switch, for the opcode histogram's sampled instructions.
    [[gnu::noinline]] static void execute_timed(InterpCpu* c, uint8_t opcode) { execute_opcode(c, opcode); }

    static_assert(offsetof(InterpCpu, nmi_wanted) == offsetof(InterpCpu, irq_wanted) + 1 &&
                      offsetof(InterpCpu, waiting) == offsetof(InterpCpu, irq_wanted) + 2 &&
                      offsetof(InterpCpu, stopped) == offsetof(InterpCpu, irq_wanted) + 3,
                  "the interrupt requests and the two halts are one word");

    // One instruction or one interrupt entry (see interp_cpu_step).
    [[gnu::always_inline]] static inline int step(InterpCpu* c) {
        c->cycles = 0;
        if constexpr (Bus::kProfiled) {
            if (__builtin_expect(phase_on != 0, 0)) {
                if (phase_on < 0) read_profiling_switches();
                if (phase_on > 0 && ++phase_counter >= 8) {
                    phase_counter = 0;
                    const uint32_t address = pc24(c);
                    PhaseBucket& bucket = phase_buckets[(address * 0x9E3779B1u) >> 20];
                    bucket.count++;
                    bucket.last_address = address;
                    phase_samples++;
                }
            }
        }
        // Nothing asked of the core and not halted: one test.
        uint32_t requests;
        memcpy(&requests, &c->irq_wanted, sizeof requests);
        if (__builtin_expect(requests != 0, 0)) {
            if (c->stopped) return 1;
            if (c->waiting) {
                if (!c->nmi_wanted && !c->irq_wanted) return 1;
                c->waiting = 0;   // an IRQ ends the wait even while I = 1; it is then not taken
            }
            if (c->nmi_wanted) {
                c->nmi_wanted = 0;
                c->poll_i = kInterpPollSeesI;
                c->cycles = 7;
                interrupt(c, false);
                return c->cycles;
            }
            if (!interp_cpu_irq_masked(c) && c->irq_wanted) {
                c->irq_wanted = 0;
                c->poll_i = kInterpPollSeesI;
                c->cycles = 7;
                interrupt(c, true);
                return c->cycles;
            }
        }
        const uint32_t address = pc24(c);
        return run_fetched(c, address, fetch_at(c, address));
    }

    // The rest of a step that runs an instruction, from its opcode fetched at `address` (PC
    // still there) on. A bus without kProfiled has the owner add the instruction and its cycles
    // to the process-wide counts.
    [[gnu::always_inline]] static inline int run_fetched(InterpCpu* c, uint32_t address, uint8_t opcode) {
        c->PC = static_cast<uint16_t>(c->PC + 1);
        if constexpr (Bus::kProfiled) interp_current_opcode_address = address;
        c->cycles = kBaseCycles[opcode];
        c->poll_i = kInterpPollSeesI;   // the previous instruction's poll is behind us
        if constexpr (Bus::kProfiled) {
            if (__builtin_expect(!opcode_hist_on, 1)) {
                execute_opcode(c, opcode);
            } else if (opcode_hist_counter++ % 64 != 0) {
                execute_opcode(c, opcode);
            } else {
                const uint64_t start = clock_now_ns();
                execute_timed(c, opcode);
                const uint64_t elapsed = clock_now_ns() - start;
                opcode_hist_count[opcode]++;
                opcode_hist_ns[opcode] += elapsed > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(elapsed);
            }
            ++total_instructions;
            total_cycles += c->cycles;
        } else {
            execute_opcode(c, opcode);
        }
        return c->cycles;
    }

};

}  // namespace interp_core

#undef ALU_GROUP
#undef READ_A
#undef READ_A_IMM
#undef READ_XY
#undef READ_XY_IMM
#undef STORE
#undef STORE_A
#undef STORE_XY
#undef RMW
#undef RMW_A
