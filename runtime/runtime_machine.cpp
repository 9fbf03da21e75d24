// The runtime's machine record and its reset.
//
// What stays process-wide beside the record, and why:
// - the CPU record `g_cpu` (cpu_state.cpp): the generated bodies are compiled against it, and
//   the console's machine reset initialises it over the machine's WRAM;
// - installed tables and hooks, each set by the one who installs it: the console tables the
//   bus and the bridge use (the console attaches its own, a test installs a fake), the WRAM
//   watch, the bridge's PEA hook (the title sets it for its own frames), the write log's halt
//   dump, the watchdog's processor-time source (a test seam), the dispatch tables (the title's
//   built-in set, chosen for the ROM at start-up, and a replaceable set) and whether the ROM is
//   the title's code;
// - cached switches and what is read from them: every EnvSwitch, the step cap, the APU flush
//   threshold, the forced-interpreted target and its file, the trace switches, the ancestor
//   trap's names and frames;
// - diagnostic budgets and once-flags (the step-cap, port, deadline and legacy reports, the
//   last diagnosed PC and the last logged $2140 word);
// - constant tables (opcode lengths and kinds, reason names);
// - the program-module and variant registries, filled by static registration;
// - the interpreter's instruction and cycle counters, page tables and opcode address
//   (interp65816.cpp): shared by the S-CPU's and the SA-1's interpreters;
// - the coverage capture and the write logs (coverage.cpp, coverage_tables.cpp,
//   write_log.cpp): the process's diagnostic outputs, which span every start-up of the process.
//   Their options and requests are set before start-up makes a console, and a start-up's
//   reset would drop them with the capture an earlier run has not written yet; the host's
//   reset of an earlier run resets them (coverage_reset, wlog_reset).
#include "runtime/runtime_machine.h"

#include <cstring>
#include <type_traits>

#include "runtime/write_log.h"

// Zero pages at load time: every first value is zero.
constinit RuntimeMachine runtime_detail::the_runtime{};

static_assert(std::is_trivially_copyable_v<RuntimeMachine>, "the reset clears the record whole");

void runtime_machine_reset(RuntimeMachine* rm) {
    if (!rm) return;
    // The write log's call scope belongs to a frame of the call stack that goes now.
    if (rm->stack.calls.wlog_scope_frames != 0) wlog_close_call();
    std::memset(rm, 0, sizeof *rm);
}
