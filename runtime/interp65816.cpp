// The 65816 interpreter core over its owner's callbacks: one 256-way switch, base cycles from
// one table, additions made where the processor spends them (the body is interp65816_core.h).
// No allocation, locks or string work per instruction; the two profiling switches cost one
// cached test each when off.
#include "runtime/interp65816.h"

#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>

#include "platform/platform.h"
#include "base/switches.h"
#include "base/savestate_stream.h"
#include "base/log.h"
#include "runtime/interp65816_core.h"

uint32_t interp_current_opcode_address = 0;

namespace interp_core {

uint64_t total_instructions = 0;
uint64_t total_cycles = 0;
PhaseBucket phase_buckets[4096];
uint32_t phase_samples = 0;
uint32_t phase_counter = 0;
uint32_t opcode_hist_count[256];
uint32_t opcode_hist_ns[256];
uint32_t opcode_hist_counter = 0;
int8_t phase_on = -1;
int8_t opcode_hist_on = -1;

namespace {
uint32_t brk_warnings_printed = 0;
constexpr uint32_t kBrkWarningLimit = 8;
}  // namespace

void read_profiling_switches() {
    static EnvSwitch phase{"VELKOR_PHASE_MS"};
    static EnvSwitch hist{"VELKOR_INTERP_OPCODE_HIST"};
    phase_on = env_switch_present(&phase) ? 1 : 0;
    const char* h = env_switch_value(&hist);
    opcode_hist_on = (h && h[0] != '\0' && h[0] != '0') ? 1 : 0;
}

void warn_brk(InterpCpu* c) {
    if (!c->brk_warning || brk_warnings_printed >= kBrkWarningLimit) return;
    ++brk_warnings_printed;
    log_info("interp65816", "[brk] architectural BRK at $%02X:%04X (m=%d x=%d e=%d sp=$%04X) -- vectoring; a guest that "
             "reaches BRK is off the rails\n",
             c->PB, static_cast<uint16_t>(c->PC - 1), c->M, c->X_flag, c->E, c->S);
}

}  // namespace interp_core

namespace {

// The owner's callbacks as the core's bus.
struct CallbackBus {
    static constexpr bool kProfiled = true;
    static uint8_t read8(InterpCpu* c, uint32_t a) { return c->read8(c->context, a); }
    static void write8(InterpCpu* c, uint32_t a, uint8_t v) { c->write8(c->context, a, v); }
    static bool read16(InterpCpu* c, uint32_t lo, uint32_t hi, uint16_t* r) {
        return c->read16 && c->read16(c->context, lo, hi, r);
    }
    static bool write16(InterpCpu* c, uint32_t lo, uint32_t hi, uint16_t v, uint8_t rmw) {
        return c->write16 && c->write16(c->context, lo, hi, v, rmw);
    }

    // A fetch of the byte at `a` outside the owner's window: from its shared window where it lies
    // there, else through read8. Kept out of line: the fetches it serves pay a call, the others
    // keep the window's path as short as it is without a shared window.
    [[gnu::noinline]] static uint8_t fetch_outside(InterpCpu* c, uint32_t a) {
        const uint32_t offset = a - c->shared_fetch.own.base;
        if (offset < c->shared_fetch.own.size) return interp_core::shared_window_fetch(c->shared_fetch, offset, a);
        return read8(c, a);
    }

    // A fetch of the byte at `a`: from the owner's window where it lies there, else as above.
    [[gnu::always_inline]] static inline uint8_t fetch(InterpCpu* c, uint32_t a) {
        const InterpFetchWindow& w = c->fetch;
        const uint32_t offset = a - w.base;
        if (__builtin_expect(offset < w.size, 1)) return interp_core::window_fetch(w, offset, a);
        return fetch_outside(c, a);
    }
    static bool window_holds(const InterpCpu* c, uint32_t lo, uint32_t hi) {
        return interp_core::own_window_holds(c, lo, hi);
    }
};

using Core = interp_core::InterpCore<CallbackBus>;

}  // namespace

// ---- Public interface -------------------------------------------------------------------

InterpCpu* interp_cpu_create(void* context, InterpRead8Fn read8, InterpWrite8Fn write8) {
    InterpCpu* cpu = static_cast<InterpCpu*>(std::calloc(1, sizeof(InterpCpu)));
    if (!cpu) return nullptr;
    cpu->context = context;
    cpu->read8 = read8;
    cpu->write8 = write8;
    cpu->brk_warning = 1;
    return cpu;
}

void interp_cpu_destroy(InterpCpu* cpu) { std::free(cpu); }

void interp_cpu_reset(InterpCpu* c) {
    if (c) Core::reset(c);
}

uint8_t interp_cpu_get_p(const InterpCpu* c) { return c ? interp_core::get_p(c) : 0; }

void interp_cpu_set_p(InterpCpu* c, uint8_t p) {
    if (c) interp_core::set_p(c, p);
}

void interp_cpu_set_brk_warning(InterpCpu* cpu, bool on) {
    if (cpu) cpu->brk_warning = on ? 1 : 0;
}

void interp_cpu_set_pea_hook(InterpCpu* cpu, InterpPeaHookFn hook) {
    if (cpu) cpu->pea_hook = hook;
}

void interp_cpu_interrupt(InterpCpu* c, bool is_irq) {
    if (c) Core::interrupt(c, is_irq);
}

void interp_cpu_execute(InterpCpu* c, uint8_t opcode) {
    if (c) Core::execute_opcode(c, opcode);
}

int interp_cpu_step(InterpCpu* c) {
    if (!c) return 0;
    return Core::step(c);
}

void interp_cpu_serialize(InterpCpu* c, StateStream* stream) {
    if (!c || !stream) return;
    uint8_t raw[28];
    const uint16_t words[6] = {c->A, c->X, c->Y, c->S, c->PC, c->D};
    for (int i = 0; i < 6; ++i) {
        raw[2 * i] = static_cast<uint8_t>(words[i]);
        raw[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    uint8_t* bytes[16] = {&c->PB, &c->DB, &c->C, &c->Z, &c->V, &c->N, &c->I, &c->D_flag,
                          &c->X_flag, &c->M, &c->E, &c->irq_wanted, &c->nmi_wanted, &c->waiting, &c->stopped,
                          &c->brk_warning};
    for (int i = 0; i < 16; ++i) raw[12 + i] = *bytes[i];
    state_transfer(stream, raw, sizeof(raw));
    if (!state_loading(stream) || stream->error) return;
    uint16_t* fields[6] = {&c->A, &c->X, &c->Y, &c->S, &c->PC, &c->D};
    for (int i = 0; i < 6; ++i) *fields[i] = static_cast<uint16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
    for (int i = 0; i < 16; ++i) *bytes[i] = raw[12 + i];
    c->poll_i = kInterpPollSeesI;   // not in the block: a loaded core polls with I as loaded
}

uint64_t interp_total_instructions() { return interp_core::total_instructions; }
uint64_t interp_total_cycles() { return interp_core::total_cycles; }

uint64_t clock_now_ns() {
    // The tick period is fixed for the process: read the frequency once.
    static double ns_per_tick = -1.0;
    if (ns_per_tick < 0.0) {
        const uint64_t frequency = platform_perf_frequency();
        ns_per_tick = frequency > 0 ? 1e9 / static_cast<double>(frequency) : 0.0;
    }
    if (ns_per_tick <= 0.0) return 0;
    return static_cast<uint64_t>(static_cast<double>(platform_perf_counter()) * ns_per_tick);
}
