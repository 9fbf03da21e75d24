// The generated-body call stack, the frame watchdog and the abandon sites.
//
// Every generated body pushes one frame on entry and pops it on exit; every bridge run pushes
// a bridge frame. The stack names the running routine for diagnostics, tells the write log
// when a call scope opens, and lets bodies and fallbacks count how many native frames an
// unexpected guest return has to unwind. It holds at most 64 frames: a push beyond that is
// not recorded but counted, and pops consume that count first, so the recorded frames keep
// belonging to the bodies that pushed them.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>

struct CpuState;

constexpr int kCallStackFrames = 64;
constexpr int kAbandonSites = 256;

struct BodyCallFrame {
    const char* name;
    uint16_t entry_s;
    uint8_t return_size;   // 2 or 3 when the caller pushed that many bytes, else 0
    uint8_t live;          // 1: a body frame; 0: a bridge frame or one cleared by its caller
    uint8_t abandoned;     // 1: the body gave its frame up to a host return
};

struct AbandonSite {
    uint32_t site;
    uint64_t hits;
    int32_t first_frame;
    int32_t last_frame;
    uint8_t last_size;
};

// ---- State: the runtime machine's `stack` -------------------------------------------------------
struct CallStack {
    BodyCallFrame frames[kCallStackFrames];
    int depth;
    int overflow;               // pushes beyond the last slot, consumed by pops first
    const char* current;        // the current function; null: "(none)"
    int wlog_scope_frames;      // the depth with the write log's call scope frame on; 0: no scope
    bool host_return_pending;
    uint16_t host_return_s;
    uint8_t host_return_size;
    int nmi_nesting;
};

struct FrameWatchdog {
    bool armed;
    int32_t calls;              // restarts every 10000 checks
    uint32_t checks_this_frame;
    double start_seconds;
    int hold;
    bool resume_set;
    std::jmp_buf resume;
};

struct AbandonSites {
    AbandonSite sites[kAbandonSites];
    int count;
    uint64_t total_hits;
    uint64_t overflowed_hits;
};

struct RecompStackState {
    CallStack calls;
    FrameWatchdog watchdog;
    AbandonSites abandons;
};

// ---- The stack -------------------------------------------------------------------------
void recomp_enter_function(const char* name);
void recomp_enter_bridge_frame(const char* name);
void recomp_exit_function();
void recomp_exit_function_early();
void recomp_pop_function();
void recomp_print_call_stack();

int recomp_call_depth();                        // recorded frames, 0-64
int recomp_call_overflow();                     // pushes beyond 64 not yet popped
BodyCallFrame* recomp_call_frame(int index);    // slot 0 is the bottom; null outside 0..depth-1
BodyCallFrame* recomp_top_frame();              // null when empty
const char* recomp_current_function();          // "(none)" outside bodies
void recomp_set_current_function(const char* name);

int recomp_return_depth(uint16_t s);
int recomp_trap_ancestor_skip(uint16_t s);
int recomp_take_host_return(uint16_t* s_out, uint8_t* size_out);

bool recomp_nmi_nesting_active();
void recomp_nmi_nesting_enter();
void recomp_nmi_nesting_leave();

// Clears the stack, the overflow count and the pending host return of `calls`, the runtime
// machine's call stack (a console reset, and the start of every frame through the watchdog's
// arm).
void recomp_call_stack_clear(CallStack* calls);

// ---- Abandon sites -----------------------------------------------------------------------
int abandon_balanced(CpuState* cpu, uint32_t site, uint16_t entry_s, uint8_t size);
int abandon_site_count();
const AbandonSite* abandon_site(int index);
uint64_t abandon_total_hits();

void recomp_report_unresolved_abandons(FILE* file);
void recomp_report_stack_balance(FILE* file);
void recomp_print_stack_balance_disabled();

// ---- Frame watchdog --------------------------------------------------------------------
// A guest frame that runs for more than 5 seconds of processor time is abandoned: the check
// made at a block boundary jumps straight back to `recomp_watchdog_run`, which then returns
// true. The frames this jump crosses are those of bodies, the bridge and the frame driver;
// they keep no objects with destructors, and the bridge never holds the audio lock across a
// block boundary (a jump is deferred while `recomp_watchdog_hold` is in force).
void recomp_watchdog_arm();
void WatchdogCheck();
// Runs one frame hook, handed `context`, under the watchdog's resume point. Returns true when the
// watchdog abandoned the frame, false when the hook returned by itself.
bool recomp_watchdog_run(void (*hook)(void* context), void* context);
// Regions where a jump must not leave (a held lock): nesting counter.
void recomp_watchdog_hold();
void recomp_watchdog_release();
// Tests replace the processor-time source (seconds); null restores the real clock.
void recomp_watchdog_set_clock(double (*seconds)());
