// The VELKOR_ switches the runtime reads: all diagnostics and debugging aids of the bridge,
// the interpreter, the deadline protocol and the call stack. Each is read once and cached.
#pragma once

#include "base/switches.h"

// Describes the runtime's environment switches as plain data, one row per switch: its name, the
// form its value takes, and what it does. The table reads nothing itself; the code behind a switch
// fetches the value, as the write log does for VELKOR_WLOG_STATE, where even an empty value counts
// as set. Defaults quoted in the text, such as 2000000 steps or $BB8CB5, are only words here, so a
// change to the real default must be repeated in its row. Being inline constexpr, the table is one
// object shared by every source that includes it.
inline constexpr SwitchInfo kRuntimeSwitches[] = {
    {"VELKOR_INTERP_STEP_CAP", "number", "steps one bridge run may take before it bails (at least 1000; 2000000 unset)"},
    {"VELKOR_NO_D9FF", "on unless 0...", "turns off the $D9FF wait-loop shortcut of the bridge"},
    {"VELKOR_NO_POLLGATE", "on unless 0...", "turns off the bridge's poll gate"},
    {"VELKOR_NO_VBLANK_FF", "on unless 0...", "turns off the V-blank fast-forward of the title's wait loops"},
    {"VELKOR_VFF_LOG", "set", "logs every V-blank fast-forward"},
    {"VELKOR_LLE_BOUNCE", "text", "a value beginning with 0 interprets every call while a yield is pending"},
    {"VELKOR_LLE_INTERP_TARGET", "number", "a call target (hex) that is always interpreted, never run as a body"},
    {"VELKOR_LLE_INTERP_TARGET_FILE", "path", "a file of call targets (hex, one a line) that are always interpreted"},
    {"VELKOR_LLE_APU_FLUSH_THRESH", "number", "APU-port accesses gathered before the APU is caught up"},
    {"VELKOR_INTERP_NOAPU", "set", "the interpreter's APU-port accesses leave the APU where it is"},
    {"VELKOR_APU_PORT_DIAG", "set", "traces the CPU's APU-port reads and writes"},
    {"VELKOR_REGWRITE_DIAG", "set", "traces the interpreter's writes to the I/O registers"},
    {"VELKOR_WLOG_INTERP_TARGET", "number", "the call target (hex) whose interpreted run gets a write-log scope ($BB8CB5 unset)"},
    {"VELKOR_WLOG_STATE", "set", "keeps CpuState current with the interpreter at every step for the write log"},
    {"VELKOR_WLOG_FUNC_PREFIX", "text", "the body-name prefix that opens a write-log scope"},
    {"VELKOR_INTERP_TRACE", "set", "keeps a 256-step ring of the interpreter's steps for the bail report"},
    {"VELKOR_TRAP_BADPB", "set", "ends the process (exit 43) when code runs outside the program banks"},
    {"VELKOR_TRAP_YIELD", "text", "\"lo-hi\" (hex PCs): traces every resume inside the range"},
    {"VELKOR_DEADLINE_DIAG", "set", "reports deadlines that fired or were held off"},
    {"VELKOR_STACK_CAP_ABORT", "set", "aborts with the call stack when it overflows"},
    {"VELKOR_TRAP_ANCESTOR", "text", "comma-separated body-name parts whose calls below them are trapped"},
    {"VELKOR_TRAP_ANCESTOR_FRAMES", "text", "\"first-last\": the frames in which the ancestor trap acts (every frame otherwise)"},
    {"VELKOR_PHASE_MS", "set", "times the interpreter's phases into an in-memory table"},
    {"VELKOR_INTERP_OPCODE_HIST", "on unless 0...", "counts and times every 64th instruction per opcode (set and not empty)"},
};
