// The interpreter bridge: runs the 65816 interpreter against `CpuState` for a bounded stretch.
//
// A run copies the registers into an interpreter, steps it with the bridge's bus callbacks,
// keeps the master clock, the console, the coprocessors and the APU in step after every
// instruction, hands JSR and JSL targets that have a body to that body, and stops at one of a
// small set of exits, copying the registers back. The frame driver runs the main program
// through it once per slice (a scheduler run, yield PC -2) and enters interrupt handlers
// through it; bodies fall back into it for targets they cannot run.
//
// Results: 1 = stopped at an exit; 0 = the step cap, or in a scheduler run a contained bail;
// n + 2 = a body called by this nested run returned n that belongs further up.
#pragma once

#include <cstdint>

#include "runtime/interp65816.h"

struct CpuState;
struct RuntimeMachine;

constexpr int32_t kYieldScheduler = -2;
constexpr int kRunLabelSlots = 4096;

// ---- State: the runtime machine's `bridge` ------------------------------------------------------
struct BridgeNesting {
    int depth;
    int scheduler_depth;
    int bounce_owner_depth;
    // The call-stack depth at the body call the bounce owner made; meaningful while
    // `bounce_owner_depth` > 0, which the call sets and restores with it.
    int recorded_frame_index;
    int32_t flag_wait_pc;
    uint16_t flag_address;
    uint8_t flag_value;
    uint16_t entry_s;
    bool active;
    bool is_scheduler;
    int interpreter_running;
    uint32_t current_pc;
};

// The name a run gives the call stack for its entry PC, kept for the rest of the run's life.
struct BridgeRunLabel {
    uint32_t pc;
    bool used;
    char text[20];
};

struct BridgeState {
    BridgeNesting nest;
    int d9_checked;   // the wait loop's bytes at $C0:84B2: 0 unchecked, 1 they match, -1 they do not
    uint8_t scheduled_poll_i;   // InterpCpu::poll_i as the last scheduler run left it
    BridgeRunLabel labels[kRunLabelSlots];
};

struct BridgeRunArgs {
    uint32_t entry_pc = 0;
    uint16_t exit_s = 0;
    uint32_t* out_last_pc = nullptr;
    uint32_t* out_return_pc = nullptr;
    int32_t yield_pc = 0;
    uint16_t flag_address = 0;
    uint8_t flag_value = 0;
    int restart_after_call = 0;
    const uint32_t* exit_pcs = nullptr;
    int exit_count = 0;
    int stop_at_rti = 0;
};

int bridge_enter(CpuState* cpu, uint32_t entry_pc, uint16_t exit_s, uint32_t* out_last_pc, uint32_t* out_return_pc,
                 int32_t yield_pc, uint16_t flag_address, uint8_t flag_value, int restart_after_call,
                 const uint32_t* exit_pcs, int exit_count, int stop_at_rti);
// One run on `machine`, the runtime machine whose CPU `cpu` is.
int bridge_run(RuntimeMachine* machine, CpuState* cpu, const BridgeRunArgs& args);
// The frame driver's entry of an interrupt handler, outside any other run: it stops at RTI,
// and with a resume PC once S is above the interrupt's frame or at the deadline.
int bridge_run_interrupt(CpuState* cpu, uint32_t vector_pc);
int bridge_run_scheduled(CpuState* cpu, uint32_t resume_pc);
// The I flag the CPU's interrupt poll sees where the last scheduler run stopped: I as it stands,
// unless the run's last instruction changed I after polling (CLI, SEI, PLP, REP, SEP), when the
// poll still sees the I from before it.
bool bridge_scheduled_irq_masked(const CpuState* cpu);

// The PEA hook every run's interpreter record gets (null: a plain PEA). The core stays a
// plain 65816; a title that needs a workaround at a PEA installs it here for its own frames.
void bridge_set_pea_hook(InterpPeaHookFn hook);
InterpPeaHookFn bridge_pea_hook();

// Nesting state.
int bridge_depth();
int bridge_scheduler_depth();
int bridge_bounce_owner_depth();
int bridge_recorded_frame_index();
bool bridge_run_active();
bool bridge_run_is_scheduler();
uint16_t bridge_run_entry_s();
int bridge_interpreter_running();
uint32_t bridge_current_interp_pc();

// After a frame was abandoned by the watchdog's jump (which skips every run's own clean-up):
// no run in progress, no unwind, no deadline.
void bridge_abandon_cleanup();

// The step cap: "VELKOR_INTERP_STEP_CAP" (at least 1000), 2000000 by default.
uint32_t bridge_step_cap();
// Forgets the cached step cap and the run switches (tests only).
void bridge_forget_switches();
