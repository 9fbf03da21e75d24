// The compiled code's call stack: entering and leaving functions and bridge frames,
// unwinding to a trap, overflow, and printing the stack.
#include "runtime/recomp_stack.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "runtime/bridge_console.h"
#include "runtime/bridge_cpu.h"
#include "runtime/interp_bridge.h"
#include "runtime/runtime_machine.h"
#include "base/switches.h"
#include "runtime/write_log.h"
#include "base/log.h"

namespace {

// Records the running bodies in a bounded array of frames in the runtime machine, and merely
// counts those that do not fit. A push notes the CPU's S and return size; the unwinding queries
// compare a given S with those notes to tell how many native frames have to return. Pushes and
// pops must therefore pair up. Abandoned dispatch sites are tallied alongside, with S put back for
// the caller. The watchdog empties the stack when armed, is polled through WatchdogCheck, and
// jumps back into recomp_watchdog_run when a frame uses too much time.
constexpr const char* kNoFunction = "(none)";

// The stack, the watchdog and the abandon sites in the runtime's machine.
inline CallStack& stack() { return runtime_machine()->stack.calls; }
inline FrameWatchdog& watchdog() { return runtime_machine()->stack.watchdog; }
inline AbandonSites& abandons() { return runtime_machine()->stack.abandons; }

EnvSwitch g_stack_cap_abort{"VELKOR_STACK_CAP_ABORT"};
EnvSwitch g_wlog_prefix{"VELKOR_WLOG_FUNC_PREFIX"};
EnvSwitch g_trap_ancestor{"VELKOR_TRAP_ANCESTOR"};
EnvSwitch g_trap_ancestor_frames{"VELKOR_TRAP_ANCESTOR_FRAMES"};

int32_t frame_number() { return bridge_frame_number(); }

// Compiled functions push with live set and bridge frames with it clear; frames_to_unwind passes
// over the latter, so a bridge frame is not chosen as a return target.
void push_frame(const char* name, bool live) {
    int pos = stack().depth;
    if (pos < kCallStackFrames) {
        stack().depth = pos + 1;
        BodyCallFrame& f = stack().frames[pos];
        f.name = name;
        if (stack().wlog_scope_frames == 0 && wlog_call_may_open()) {
            const char* prefix = env_switch_value(&g_wlog_prefix);
            if (!prefix || !*prefix) prefix = "vram_payload_handler_M";
            size_t n = strlen(prefix);
            if (name && strncmp(name, prefix, n) == 0) {
                // The scope owner is stored as a depth, not an index, so that 0 can mean no open
                // scope. A scope opened by the frame at index 4 stores 5, and recomp_pop_function
                // closes it when it leaves depth 5. Matching frames pushed meanwhile open no
                // second scope.
                stack().wlog_scope_frames = pos + 1;
                wlog_open_call(name);
            }
        }
        CpuState* cpu = bridge_cpu_state();
        uint8_t size = cpu ? cpu_return_size(cpu) : 0;
        // Sizes 2 and 3 are the return addresses pushed by JSR and JSL. Any other size is stored
        // as 0, which makes the frame match on its entry S alone.
        f.return_size = (size == 2 || size == 3) ? size : 0;
        f.entry_s = cpu ? cpu->S : 0;
        f.live = live ? 1 : 0;
        f.abandoned = 0;
    } else {
        // The depth stays at the capacity here; recomp_pop_function takes off these
        // uncounted-by-depth frames first, which keeps the recorded ones paired with their bodies.
        stack().overflow++;
        if (env_switch_present(&g_stack_cap_abort)) {
            log_message(LogLevel::Fatal, "recomp_stack", "\n[recomp-stack-cap] next=%s depth=%d\n", name ? name : "(null)", stack().depth);
            recomp_print_call_stack();
            fflush(stderr);
            abort();
        }
    }
    stack().current = name;
}

// The trap-ancestor settings, read once.
struct AncestorTrap {
    bool loaded = false;
    char parts[16][64];
    int part_count = 0;
    bool range_set = false;
    int lo = 0, hi = 0;
};
AncestorTrap g_trap;

void load_ancestor_trap() {
    if (g_trap.loaded) return;
    g_trap.loaded = true;
    const char* list = env_switch_value(&g_trap_ancestor);
    if (list) {
        const char* p = list;
        while (*p && g_trap.part_count < 16) {
            const char* comma = strchr(p, ',');
            // Empty parts are skipped, so "a,,b" gives two parts. This matters because strstr
            // finds an empty string in every name. Parts beyond 63 characters are cut, and parts
            // after the sixteenth are ignored.
            size_t len = comma ? (size_t)(comma - p) : strlen(p);
            if (len > 0) {
                size_t keep = len > 63 ? 63 : len;
                memcpy(g_trap.parts[g_trap.part_count], p, keep);
                g_trap.parts[g_trap.part_count][keep] = 0;
                g_trap.part_count++;
            }
            if (!comma) break;
            p = comma + 1;
        }
    }
    const char* frames = env_switch_value(&g_trap_ancestor_frames);
    int lo = 0, hi = 0;
    // Both numbers are required, as in "100-200", which includes both ends. A lone "100" yields
    // one value and leaves the range unset, and an unset range admits every frame number.
    if (frames && sscanf(frames, "%d-%d", &lo, &hi) == 2) {
        g_trap.range_set = true;
        g_trap.lo = lo;
        g_trap.hi = hi;
    }
}

bool trap_names_match() {
    for (int i = 0; i < stack().depth; ++i) {
        const char* name = stack().frames[i].name;
        if (!name) continue;
        for (int k = 0; k < g_trap.part_count; ++k)
            if (strstr(name, g_trap.parts[k])) return true;
    }
    return false;
}

// The search shared by the return-depth and ancestor-skip tests: the first live frame below
// the caller's own that matches, and the native frames above it still to unwind.
int frames_to_unwind(uint16_t s, bool add_size) {
    int d = stack().depth;
    // With fewer than two recorded frames there is no ancestor to return to. The result -1 means
    // no match and must be told apart from a count, which is at least 1.
    if (d < 2 || d > kCallStackFrames) return -1;
    for (int i = d - 2; i >= 0; --i) {
        const BodyCallFrame& f = stack().frames[i];
        if (!f.live) continue;
        // With the size added, the key is S after the return address has been pulled: an entry S
        // of $1FF0 and size 3 give $1FF3. The cast wraps as the 16-bit register does, so $FFFE
        // plus 3 gives $0001.
        uint16_t key = add_size ? (uint16_t)(f.entry_s + f.return_size) : f.entry_s;
        if (key != s) continue;
        // The count starts at 1 for the frame directly above the match, and the loop adds the
        // rest. At depth 5 with a match at index 1, frames 2, 3 and 4 give 3; if frame 3 is marked
        // abandoned, the result is 2.
        int count = 1;
        for (int k = i + 2; k <= d - 1; ++k)
            if (!stack().frames[k].abandoned) count++;
        // Frames pushed beyond the last slot are running bodies too.
        return count + stack().overflow;
    }
    return -1;
}

// ---- abandon sites ----
bool g_legacy_seen = false;   // the legacy frame size was reported (once per process)

// ---- watchdog ----
double process_cpu_seconds() { return platform_process_cpu_seconds(); }

// The processor-time source: a test replaces it.
double (*g_watchdog_clock)() = process_cpu_seconds;

// Compared with the difference of two clock readings, taken in recomp_watchdog_arm and
// WatchdogCheck. The default clock counts processor time, so time spent asleep does not use up the
// limit.
constexpr double kWatchdogSeconds = 5.0;

}  // namespace

void recomp_enter_function(const char* name) { push_frame(name, true); }
void recomp_enter_bridge_frame(const char* name) { push_frame(name, false); }
void recomp_exit_function() { recomp_pop_function(); }
void recomp_exit_function_early() { recomp_pop_function(); }

void recomp_pop_function() {
    if (stack().overflow > 0) {
        // An unrecorded frame leaves; the recorded ones still belong to running bodies.
        stack().overflow--;
        // The names of unrecorded frames are not kept, so the current name can be restored only
        // when the last of them has left.
        if (stack().overflow == 0 && stack().depth > 0) stack().current = stack().frames[stack().depth - 1].name;
        return;
    }
    int d = stack().depth;
    // A pop on an empty stack is tolerated, since recomp_call_stack_clear may have discarded the
    // frame it belonged to.
    if (d <= 0) {
        stack().current = kNoFunction;
        return;
    }
    // The test uses the depth before the decrement, because the stored value is the depth at which
    // the opening frame was on top.
    if (d == stack().wlog_scope_frames) {
        wlog_close_call();
        stack().wlog_scope_frames = 0;
    }
    stack().depth = d - 1;
    stack().current = d >= 2 ? stack().frames[d - 2].name : kNoFunction;
}

// Printed straight to standard error, not through the log: the crash handlers call it from the
// signal context, where the log's formatting buffers and locks must not be used.
void recomp_print_call_stack() {
    fprintf(stderr, "Recomp call stack (%d deep):\n", stack().depth);
    int shown = 0;
    for (int i = stack().depth - 1; i >= 0 && shown < kCallStackFrames; --i, ++shown)
        fprintf(stderr, "  [%d] %s\n", shown, stack().frames[i].name ? stack().frames[i].name : "(null)");
}

int recomp_call_depth() { return stack().depth; }
int recomp_call_overflow() { return stack().overflow; }
// The pointer refers to a slot of the array, which a later push reuses, so it should not be kept
// after the frame has left.
BodyCallFrame* recomp_call_frame(int index) {
    if (index < 0 || index >= stack().depth) return nullptr;
    return &stack().frames[index];
}
BodyCallFrame* recomp_top_frame() { return stack().depth > 0 ? &stack().frames[stack().depth - 1] : nullptr; }
const char* recomp_current_function() { return stack().current ? stack().current : kNoFunction; }
void recomp_set_current_function(const char* name) { stack().current = name ? name : kNoFunction; }

// Looks for the frame whose caller would see this S after a completed return, whereas
// recomp_trap_ancestor_skip looks for the frame that was entered with exactly this S.
int recomp_return_depth(uint16_t s) { return frames_to_unwind(s, true); }

int recomp_trap_ancestor_skip(uint16_t s) {
    int result = frames_to_unwind(s, false);
    load_ancestor_trap();
    // From here on the function only decides whether to log; the trap settings do not alter the
    // result.
    if (g_trap.part_count == 0) return result;
    int32_t frame = frame_number();
    bool in_range = !g_trap.range_set || (frame >= g_trap.lo && frame <= g_trap.hi);
    if (!in_range || !trap_names_match()) return result;
    log_warn("recomp_stack", "[trap-anc] f%d ret_s=$%04X top=%d -> skip=%d\n", frame, s, stack().depth, result);
    for (int i = stack().depth - 1; i >= 0; --i) {
        const BodyCallFrame& f = stack().frames[i];
        log_info("recomp_stack", "    [%2d] entry_s=$%04X hrv=%u %s%s%s%s\n", i, f.entry_s, f.return_size,
                 f.name ? f.name : "?", f.abandoned ? " (tail)" : "",
                 i == stack().depth - 1 ? "   <- innermost" : "", (s != 0 && f.entry_s == s) ? "   <== MATCH" : "");
    }
    fflush(stderr);
    return result;
}

int recomp_take_host_return(uint16_t* s_out, uint8_t* size_out) {
    // A call without s_out retires the top frame as an unwind target, and does so even when no
    // host return is pending.
    if (!s_out && stack().depth > 0) stack().frames[stack().depth - 1].live = 0;
    if (!stack().host_return_pending) return 0;
    if (s_out) *s_out = stack().host_return_s;
    if (size_out) *size_out = stack().host_return_size;
    // Clearing the flag hands out a pending return once; a second call gets 0 until another is
    // posted.
    stack().host_return_pending = false;
    // The frame stays on the stack but is marked, so that frames_to_unwind can leave it out of the
    // frames still to return.
    if (s_out && stack().depth > 0) stack().frames[stack().depth - 1].abandoned = 1;
    return 1;
}

bool recomp_nmi_nesting_active() { return stack().nmi_nesting != 0; }
void recomp_nmi_nesting_enter() { stack().nmi_nesting++; }
void recomp_nmi_nesting_leave() {
    // The floor at zero covers a clear of the call stack between enter and leave, which has
    // already reset the counter.
    if (stack().nmi_nesting > 0) stack().nmi_nesting--;
}

void recomp_call_stack_clear(CallStack* calls) {
    // The frame that would have closed the scope is about to be discarded, so the log has to be
    // closed here. The frame slots themselves keep their old contents, which a depth of 0 puts out
    // of reach.
    if (calls->wlog_scope_frames != 0) {
        wlog_close_call();
        calls->wlog_scope_frames = 0;
    }
    calls->depth = 0;
    calls->overflow = 0;
    calls->host_return_pending = false;
    calls->nmi_nesting = 0;
    calls->current = kNoFunction;
}

// ---- abandon sites ----

int abandon_balanced(CpuState* cpu, uint32_t site, uint16_t entry_s, uint8_t size) {
    // Sites are keyed by their 24-bit address, so values that differ only in the top byte share
    // one record.
    site &= 0xFFFFFF;
    if (size == 1) {
        if (!g_legacy_seen) {
            g_legacy_seen = true;
            log_warn("recomp_stack", "[abandon_balanced] LEGACY hrv==1 seen at $%06X (S=$%04X entry_s=$%04X) — a host_return_valid "
                     "setter still writes boolean 1; frame size unknown, restoring entry baseline only\n",
                     site, cpu ? cpu->S : 0, entry_s);
        }
        // A size of 1 is a flag rather than a byte count; adding it would leave S one byte off, so
        // it counts as unknown.
        size = 0;
    }
    abandons().total_hits++;
    int32_t frame = frame_number();
    AbandonSite* rec = nullptr;
    for (int i = 0; i < abandons().count; ++i)
        if (abandons().sites[i].site == site) {
            rec = &abandons().sites[i];
            break;
        }
    if (!rec) {
        // When the table is full, a new site gets no record and is counted in the overflow total,
        // while sites already recorded keep counting. S is restored below in either case.
        if (abandons().count >= kAbandonSites) {
            abandons().overflowed_hits++;
        } else {
            // The record starts with no hits because the shared update below counts this first
            // one.
            rec = &abandons().sites[abandons().count++];
            *rec = AbandonSite{site, 0, frame, frame, 0};
            log_warn("recomp_stack", "[unresolved-abandon] first hit site=$%06X frame=%d entry_s=$%04X hrv=%u (handler side effects "
                     "SKIPPED — authorize this dispatch)\n",
                     site, frame, entry_s, size);
        }
    }
    if (rec) {
        rec->hits++;
        rec->last_frame = frame;
        rec->last_size = size;
    }
    // Leaves S as if the routine had returned: an entry S of $01F0 and size 3 give $01F3. Whatever
    // the skipped code pushed or pulled no longer matters. The result 0 is what a body gives for a
    // normal return.
    if (cpu) cpu->S = (uint16_t)(entry_s + size);
    return 0;
}

int abandon_site_count() { return abandons().count; }
const AbandonSite* abandon_site(int index) {
    return (index >= 0 && index < abandons().count) ? &abandons().sites[index] : nullptr;
}
uint64_t abandon_total_hits() { return abandons().total_hits; }

// Writes one member of a JSON object, not a whole document. It ends with a comma, so the caller
// must be inside an object and write another member after it. A null file writes nothing.
void recomp_report_unresolved_abandons(FILE* file) {
    if (!file) return;
    fprintf(file, "  \"unresolved_abandons\": {\n");
    fprintf(file, "    \"total_hits\": %llu,\n", (unsigned long long)abandons().total_hits);
    fprintf(file, "    \"distinct_sites\": %d,\n", abandons().count);
    fprintf(file, "    \"overflowed_hits\": %llu,\n", (unsigned long long)abandons().overflowed_hits);
    fprintf(file, "    \"sites\": [");
    for (int i = 0; i < abandons().count; ++i) {
        const AbandonSite& s = abandons().sites[i];
        fprintf(file, "%s\n      {\"site\": \"0x%06X\", \"hits\": %llu, \"first_frame\": %d, \"last_frame\": %d, \"last_hrv\": %u}",
                i ? "," : "", s.site, (unsigned long long)s.hits, s.first_frame, s.last_frame, s.last_size);
    }
    fprintf(file, "\n    ]\n  },\n");
}

// The values are constants that keep the report's keys present; no balance is measured. The
// trailing comma again requires a following member.
void recomp_report_stack_balance(FILE* file) {
    if (!file) return;
    fprintf(file, "  \"stack_balance\": [],\n");
    fprintf(file, "  \"stack_balance_disabled\": true,\n");
}

void recomp_print_stack_balance_disabled() {
    log_info("recomp_stack", "=== stack-balance auditor: disabled ===\n");
    fflush(stderr);
}

// ---- watchdog ----

void recomp_watchdog_arm() {
    // Arming starts a new time allowance and empties the call stack, so it belongs where no body
    // is running; frames of running bodies would be lost to the unwinding queries.
    watchdog().start_seconds = g_watchdog_clock();
    watchdog().calls = 0;
    watchdog().checks_this_frame = 0;
    recomp_call_stack_clear(&stack());
    watchdog().armed = true;
}

// Applies the refresh cycles on each call, before the armed test, so that console timing does not
// depend on the watchdog. The time limit is noticed only through these calls: a loop that does not
// reach this function is not interrupted.
void WatchdogCheck() {
    const BridgeConsole* con = bridge_console();
    con->apply_refresh_cycles(con->context);
    if (!watchdog().armed) return;
    int32_t frame = frame_number();
    if (frame == 0) return;
    watchdog().checks_this_frame++;
    // The clock is read once in 10000 calls to keep the check cheap, so a frame can run somewhat
    // past the limit before it is stopped.
    if (++watchdog().calls < 10000) return;
    watchdog().calls = 0;
    double elapsed = g_watchdog_clock() - watchdog().start_seconds;
    if (elapsed <= kWatchdogSeconds) return;
    if (watchdog().hold > 0) {
        // A lock is held below this check: leave at the next boundary instead.
        watchdog().calls = 9999;
        return;
    }
    CpuState* cpu = bridge_cpu_state();
    unsigned mode = (cpu && cpu_wram(cpu)) ? cpu_wram(cpu)[0x0100] : 0;
    log_info("recomp_stack", "\n=== WATCHDOG: Frame %d exceeded %.1fs ===\nGame mode: %u | WatchdogCheck calls: %u\nCall stack (most "
             "recent first):\n",
             frame, elapsed, mode, watchdog().checks_this_frame);
    if (stack().depth == 0) {
        log_info("recomp_stack", "  (empty — last was %s)\n", recomp_current_function());
    } else {
        int shown = 0;
        for (int i = stack().depth - 1; i >= 0; --i, ++shown)
            log_info("recomp_stack", "  [%d] %s\n", shown, stack().frames[i].name ? stack().frames[i].name : "(null)");
    }
    log_info("recomp_stack", "\n");
    recomp_print_stack_balance_disabled();
    fflush(stderr);
    // Disarming first limits the report to one per arming. Without a resume point the function
    // simply returns, and the frame carries on unwatched.
    watchdog().armed = false;
    // The jump runs no destructors or pops in the frames it leaves, so code that must finish its
    // clean-up has to hold the watchdog meanwhile.
    if (watchdog().resume_set) std::longjmp(watchdog().resume, 1);
}

bool recomp_watchdog_run(void (*hook)(void* context), void* context) {
    // The jump buffer is valid only while this function is active, which is why resume_set is
    // cleared on both ways out. There is one buffer per machine, so these runs must not nest.
    // After a jump the abandoned bodies' frames remain recorded until the next arming clears them.
    if (setjmp(watchdog().resume) != 0) {
        watchdog().resume_set = false;
        watchdog().hold = 0;
        bridge_abandon_cleanup();
        return true;
    }
    watchdog().resume_set = true;
    if (hook) hook(context);
    watchdog().resume_set = false;
    return false;
}

// Holds are counted, so they may nest; the jump stays barred until the last one is released.
void recomp_watchdog_hold() { watchdog().hold++; }
void recomp_watchdog_release() {
    if (watchdog().hold > 0) watchdog().hold--;
}
// Null restores the processor-time clock. Change the clock before arming, because the start time
// is a reading of the clock in use then.
void recomp_watchdog_set_clock(double (*seconds)()) { g_watchdog_clock = seconds ? seconds : process_cpu_seconds; }
