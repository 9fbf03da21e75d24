// The runtime's machine: one record that holds the state of the emulated machine kept by the
// runtime's own folder, so that start-up and a test put all of it back to where a fresh process
// starts with one call (`runtime_machine_reset`). The console's machine record points at it and
// its reset runs this one (console/machine.h).
//
//   RuntimeMachine
//   |- bus            cpu_state.cpp      the CPU-side bus: cartridge, board kind, save RAM, the
//   |                                    cartridge view, FastROM, the I/O access counts
//   |- bridge_bus     bridge_bus.cpp     progress counters and access sampling, the run's ROM
//   |                                    pages, the console catch-up owed, the poll table
//   |- dma_poll       dma_poll.cpp       the exits held after a general DMA
//   |- deadline       deadline.cpp       the deadline, yield and unwind protocol; the resume ring
//   |- frame_driver   frame_driver.cpp   the resume PC and the wait state between frames
//   |- bridge         interp_bridge.cpp  the nesting of runs, the wait loop's byte check, the
//   |                 and bridge_run.h   run labels (the bridge's files share it)
//   |- stack          recomp_stack.cpp   the body call stack, the frame watchdog, abandon sites
//   |- dispatch       dispatch.cpp       the ram-guard hit counts
//   `- diag           bridge_diag.cpp    the step and control-transfer rings
//
// Each sub-record is declared in the header of the file named beside it, and only that file
// changes it; the other files go through its functions, except for the bus members named in
// runtime/cpu_bus.h, which keep the names the other folders use (the I/O dispatch sets
// FastROM, the state transfers restore it and the counts, the APU sync reads and clears the
// counts), and where a header's inline functions are handed a sub-record on a per-instruction
// path (the bridge bus's sampling, run pages and console debt, the held DMA exits and the
// step ring). This header only composes them: a file that needs one part's record includes
// that part's header, and only the files that reach the whole machine include this one.
//
// The record is reached through runtime_machine(): the address of one static object, so the
// per-instruction paths (the bridge's bus callbacks, cpu_read8 and cpu_write8) reach every
// member at a constant address and pay neither a pointer load nor a call for it. A bridge run
// is handed the machine and carries it in its record; its step holds it in a register.
//
// Every member's first value is zero (null, false, 0): the record starts in zero pages at load
// time and the reset clears it whole. What stays process-wide beside it is listed in
// runtime_machine.cpp.
#pragma once

#include "runtime/bridge_bus.h"
#include "runtime/bridge_diag.h"
#include "runtime/cpu_state.h"
#include "runtime/deadline.h"
#include "runtime/dispatch.h"
#include "runtime/dma_poll.h"
#include "runtime/frame_driver.h"
#include "runtime/interp_bridge.h"
#include "runtime/recomp_stack.h"

// ---- The record -----------------------------------------------------------------------------
// On a cache line of its own: the bus and the bridge bus's progress fill one line each, and the
// run pages and console debt share the next.
struct alignas(64) RuntimeMachine {
    CpuBus bus;
    BridgeBusState bridge_bus;
    DmaPoll dma_poll;
    DeadlineState deadline;
    FrameDriverState frame_driver;
    BridgeState bridge;
    RecompStackState stack;
    DispatchState dispatch;
    BridgeDiagRings diag;
};

namespace runtime_detail {
extern RuntimeMachine the_runtime;   // runtime_machine.cpp
}
// The process's runtime machine; constant, so the console's machine record can point at it
// from load time.
inline constexpr RuntimeMachine* runtime_machine() { return &runtime_detail::the_runtime; }

// The sub-records the bridge's per-instruction paths hand to their parts' inline functions, at
// the machine's constant address.
inline BridgeBusProgress& bridge_bus_progress() { return runtime_machine()->bridge_bus.progress; }
inline const BridgeBusCounters& bridge_bus_counters() { return bridge_bus_progress().counters; }
inline BridgeBusRunPages& bridge_bus_run_pages() { return runtime_machine()->bridge_bus.run_pages; }
inline BridgeConsoleDebt& bridge_console_debt() { return runtime_machine()->bridge_bus.console_debt; }
inline DmaPoll& dma_poll_state() { return runtime_machine()->dma_poll; }

// Puts every record of the runtime's machine back to where a fresh process starts it: the bus
// with no cartridge, save RAM, view, FastROM or access counted, no bridge run, deadline,
// yield, unwind, held exit or console debt, the frame driver before its first frame, an empty
// call stack (a write-log call scope still open is closed), the watchdog unarmed, no abandon
// site or ram-guard hit, and empty rings. The CPU record (`g_cpu`), the installed tables and
// hooks and the cached switches stay; the console's machine reset runs this one.
void runtime_machine_reset(RuntimeMachine* rm);
