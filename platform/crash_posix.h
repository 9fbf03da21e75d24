// What the crash reporter needs of the operating system: the crash signals and their
// contexts, the stacks of the process's threads, symbols, readable memory, the loaded
// modules and the machine's description.
//
// Signals. `platform_crash_install` catches SIGSEGV, SIGBUS, SIGILL, SIGFPE (the faults) and
// SIGABRT with SA_SIGINFO | SA_ONSTACK; the installing thread gets an alternate signal stack,
// so a stack overflow is still reported. The handler fills a `PlatformCrashContext` from the
// signal context (registers, faulting address, access kind, the walked frames) and hands it
// to the fault or the abort callback. When the callback returns, the signal's default action
// is restored and the signal raised again, so the process ends with the usual status (139
// for SIGSEGV, 134 for SIGABRT) and without exit hooks.
//
// Re-entry: one thread at a time reports. A second crash on the reporting thread (a fault
// inside the report) ends the process at once with that signal's default action; a crash on
// another thread waits for the first report, which ends the process.
//
// Nothing here allocates once installed: contexts live in caller storage, the thread list is
// read with getdents64, memory is read with a system call that fails instead of faulting.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kCrashMaxFrames = 64;      // frames kept per context
constexpr int kCrashMaxRegisters = 24;   // general registers kept per context
constexpr int kCrashMaxThreads = 256;    // threads listed per report

enum PlatformCrashKind : int {
    kCrashCaptured = 0,   // captured on request, no signal
    kCrashFault = 1,      // SIGSEGV, SIGBUS, SIGILL, SIGFPE
    kCrashAbort = 2,      // SIGABRT
};

// How a faulting memory access touched its address (SIGSEGV and SIGBUS on x86-64).
enum PlatformFaultAccess : int {
    kFaultAccessUnknown = -1,
    kFaultAccessRead = 0,
    kFaultAccessWrite = 1,
    kFaultAccessExecute = 2,
};

struct PlatformCrashRegister {
    char name[8];   // "rax", "rip", ... (NUL-padded)
    uint64_t value;
};

struct PlatformCrashContext {
    int kind;                 // PlatformCrashKind
    int signal;               // 0 for a capture
    int code;                 // si_code
    int access;               // PlatformFaultAccess
    int tid;                  // kernel thread id
    uint64_t fault_address;   // si_addr
    uint64_t pc, sp, fp;      // instruction, stack and frame pointers
    int register_count;
    PlatformCrashRegister registers[kCrashMaxRegisters];
    int frame_count;
    uint64_t frames[kCrashMaxFrames];   // innermost first; frames[0] is pc when the walk found it
};

using PlatformCrashCallback = void (*)(const PlatformCrashContext* context);

// Installs the crash signals (once per process; later calls only swap the callbacks) and
// warms up the stack walker, whose first use loads a library. False when a signal or the
// alternate stack could not be set up (the rest is still installed).
bool platform_crash_install(PlatformCrashCallback on_fault, PlatformCrashCallback on_abort);

// The calling thread's registers and frames here (kind kCrashCaptured), innermost frame the
// caller of this function.
void platform_crash_capture_self(PlatformCrashContext* out);
// Another thread's registers and frames: it is asked through a signal to capture itself.
// False when it did not answer within the time-out (it may have the signal blocked) or the
// crash signals are not installed.
bool platform_crash_capture_thread(int tid, PlatformCrashContext* out, uint32_t timeout_ms);

int platform_current_tid();
// The process's threads in the order the kernel lists them; returns how many were stored.
int platform_crash_list_threads(int* tids, int capacity);
// The thread's name (its comm, at most 15 characters); empty when it cannot be read.
void platform_thread_name(int tid, char* out, size_t size);

// The symbol whose extent holds pc and the module that holds pc: a library's from its dynamic
// symbols, the program's own from the symbol table of its file (it exports none; a stripped
// program's frames go unnamed). False when no module holds pc; the name is empty when no
// symbol covers it.
struct PlatformSymbol {
    char name[256];
    char module[512];
    uint64_t module_base;
};
bool platform_crash_symbolize(uint64_t pc, PlatformSymbol* out);

// Copies readable memory; returns how many bytes from the start of the range could be read
// (0 for an unmapped address). Never faults.
size_t platform_crash_read_memory(uint64_t address, void* out, size_t size);
constexpr uint64_t kCrashPageSize = 4096;

// The loaded modules: load address of the first segment, the extent of all segments, path.
struct PlatformModule {
    uint64_t base;
    uint64_t size;
    char path[512];
};
int platform_crash_modules(PlatformModule* out, int capacity);

// The machine: kernel release and its leading three numbers, processor architecture, online
// processors, the processor's brand text (empty when it has none), memory in MB.
struct PlatformOsInfo {
    char release[128];
    unsigned major, minor, patch;
    char machine[65];
    long cpus;
    char cpu_brand[49];
    uint64_t ram_total_mb;
    uint64_t ram_avail_mb;
};
void platform_os_info(PlatformOsInfo* out);

// The program's build id (the linker's GNU build-id note) as lower-case hexadecimal; empty
// when the program carries none.
void platform_build_id(char* hex_out, size_t size);

// Crash drills: a write to a page that is never accessible, and a runaway recursion that
// overflows the stack. Neither returns.
[[noreturn]] void platform_crash_drill_access_fault();
[[noreturn]] void platform_crash_drill_stack_overflow();
