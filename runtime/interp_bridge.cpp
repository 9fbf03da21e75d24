// The interpreter bridge's runs as the rest of the runtime sees them: the entries (a run, an
// interrupt handler's, a scheduler slice), the nesting of runs with the flag waits and labels
// they carry, the step cap, the PEA hook handed to every run, and the clean-up after an
// abandoned frame. The run itself is the step loop in bridge_step.cpp.
#include "runtime/interp_bridge.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/bridge_bus.h"
#include "runtime/bridge_run.h"
#include "runtime/bridge_trace.h"
#include "runtime/deadline.h"
#include "runtime/recomp_stack.h"
#include "runtime/runtime_machine.h"
#include "base/log.h"
#include "base/switches.h"

using namespace bridge_detail;

namespace {

InterpPeaHookFn g_pea_hook = nullptr;   // handed to every run's interpreter record
const char* const kLabelTableFull = "interp@(table full)";

EnvSwitch g_step_cap_switch{"VELKOR_INTERP_STEP_CAP"};
EnvSwitch g_lle_interp_target{"VELKOR_LLE_INTERP_TARGET"};
uint32_t g_step_cap = 0;
int g_interp_target_loaded = 0;
uint32_t g_interp_target = 0;
bool g_interp_target_set = false;

const char* run_label(uint32_t pc) {
    for (uint32_t i = 0; i < kRunLabelSlots; ++i) {
        BridgeRunLabel& slot = bridge().labels[(i - pc * 1615u) % kRunLabelSlots];
        if (!slot.used) {
            slot.used = true;
            slot.pc = pc;
            snprintf(slot.text, sizeof slot.text, "interp@$%06X", pc);
            return slot.text;
        }
        if (slot.pc == pc) return slot.text;
    }
    return kLabelTableFull;
}

uint32_t interp_target() {
    if (!g_interp_target_loaded) {
        g_interp_target_loaded = 1;
        const char* v = env_switch_value(&g_lle_interp_target);
        if (v && *v) {
            g_interp_target = (uint32_t)strtoul(v, nullptr, 16) & 0x7FFFFF;
            g_interp_target_set = true;
        }
    }
    return g_interp_target;
}

}  // namespace

bool bridge_detail::call_target_forced_interpreted(uint32_t target) {
    const uint32_t excluded = interp_target();
    return g_interp_target_set && (target & 0x7FFFFF) == excluded;
}

uint32_t bridge_step_cap() {
    if (g_step_cap == 0) {
        long long cap = env_switch_int(&g_step_cap_switch, 2000000);
        g_step_cap = cap < 1000 ? 1000 : (uint32_t)(cap > 0xFFFFFFFFll ? 0xFFFFFFFFll : cap);
    }
    return g_step_cap;
}

void bridge_abandon_cleanup() {
    nest() = BridgeNesting{};
    // The jump skipped the runs' exits too, which hand the outer run's page table back.
    bridge_bus_run_pages() = BridgeBusRunPages{};
    bridge_console_pay(bridge_console_debt());
    bridge_console_debt() = BridgeConsoleDebt{};
    // The jump also skipped the title's own end-of-frame step that takes its PEA hook off;
    // the title puts it back at the start of its next frame.
    g_pea_hook = nullptr;
    deadline_clear_unwind();
    deadline_clear_hit();
    bridge_set_deadline(0);
}

void bridge_forget_switches() {
    g_step_cap = 0;
    g_interp_target_loaded = 0;
    g_interp_target_set = false;
    bridge_trace_forget();
}

int bridge_depth() { return nest().depth; }
int bridge_scheduler_depth() { return nest().scheduler_depth; }
int bridge_bounce_owner_depth() { return nest().bounce_owner_depth; }
// -1 outside a body call of the bounce owner: the call sets the index with the owner's depth.
int bridge_recorded_frame_index() { return nest().bounce_owner_depth > 0 ? nest().recorded_frame_index : -1; }
bool bridge_run_active() { return nest().active; }
bool bridge_run_is_scheduler() { return nest().is_scheduler; }
uint16_t bridge_run_entry_s() { return nest().entry_s; }
int bridge_interpreter_running() { return nest().interpreter_running; }
uint32_t bridge_current_interp_pc() { return nest().current_pc; }

int bridge_enter(CpuState* cpu, uint32_t entry_pc, uint16_t exit_s, uint32_t* out_last_pc, uint32_t* out_return_pc,
                 int32_t yield_pc, uint16_t flag_address, uint8_t flag_value, int restart_after_call,
                 const uint32_t* exit_pcs, int exit_count, int stop_at_rti) {
    if (!cpu) return 0;
    entry_pc &= 0xFFFFFF;
    int saved_running = nest().interpreter_running;
    nest().interpreter_running = 1;
    int32_t saved_wait_pc = nest().flag_wait_pc;
    uint16_t saved_flag_address = nest().flag_address;
    uint8_t saved_flag_value = nest().flag_value;
    if (yield_pc != 0) {
        nest().scheduler_depth++;
        if (yield_pc != kYieldScheduler) {
            nest().flag_wait_pc = yield_pc;
            nest().flag_address = flag_address;
            nest().flag_value = flag_value;
        }
    }
    uint16_t saved_entry_s = nest().entry_s;
    bool saved_active = nest().active;
    bool saved_is_scheduler = nest().is_scheduler;
    nest().depth++;
    nest().is_scheduler = yield_pc != 0;
    nest().entry_s = exit_s;
    nest().active = true;
    const char* saved_name = recomp_current_function();

    const char* label = run_label(entry_pc);
    recomp_set_current_function(label);
    recomp_enter_bridge_frame(label);

    BridgeRunArgs args;
    args.entry_pc = entry_pc;
    args.exit_s = exit_s;
    args.out_last_pc = out_last_pc;
    args.out_return_pc = out_return_pc;
    args.yield_pc = yield_pc;
    args.flag_address = flag_address;
    args.flag_value = flag_value;
    args.restart_after_call = restart_after_call;
    args.exit_pcs = exit_pcs;
    args.exit_count = exit_count;
    args.stop_at_rti = stop_at_rti;
    int result = bridge_run(runtime_machine(), cpu, args);

    nest().current_pc = 0;
    recomp_exit_function();
    nest().depth--;
    recomp_set_current_function(saved_name);
    nest().entry_s = saved_entry_s;
    nest().active = saved_active;
    nest().is_scheduler = saved_is_scheduler;
    nest().flag_wait_pc = saved_wait_pc;
    nest().flag_address = saved_flag_address;
    nest().flag_value = saved_flag_value;
    if (yield_pc != 0) {
        nest().scheduler_depth--;
        if (deadline_unwind_armed()) {
            uint32_t pc = deadline_unwind_pc();
            deadline_clear_unwind();
            log_info("bridge", "[interp_bridge] stale LLE yield unwind cleared at scheduler exit (pc=$%06X)\n", pc);
        }
    }
    nest().interpreter_running = saved_running;
    return result;
}

void bridge_set_pea_hook(InterpPeaHookFn hook) { g_pea_hook = hook; }
InterpPeaHookFn bridge_pea_hook() { return g_pea_hook; }

int bridge_run_interrupt(CpuState* cpu, uint32_t vector_pc) {
    if (!cpu) return 0;
    return bridge_enter(cpu, vector_pc, cpu->S, nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, 1);
}

int bridge_run_scheduled(CpuState* cpu, uint32_t resume_pc) {
    if (!cpu) return 0;
    return bridge_enter(cpu, resume_pc, cpu->S, nullptr, nullptr, kYieldScheduler, 0, 0, 0, nullptr, 0, 0);
}

bool bridge_scheduled_irq_masked(const CpuState* cpu) {
    const uint8_t poll = bridge().scheduled_poll_i;
    return poll == kInterpPollSeesI ? cpu->I != 0 : poll == kInterpPollSawSet;
}
