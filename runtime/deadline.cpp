// The bridge's frame deadline: setting and reaching it, the trap yield, and unwinding
// the body stack to the interpreter when the deadline is hit.
#include "runtime/deadline.h"

#include <cstring>

#include "runtime/bridge_bus.h"
#include "runtime/bridge_console.h"
#include "runtime/bridge_cpu.h"
#include "runtime/recomp_stack.h"
#include "runtime/runtime_machine.h"
#include "runtime/coverage_tables.h"
#include "runtime/interp_bridge.h"
#include "base/switches.h"
#include "runtime/write_log.h"
#include "base/log.h"

namespace {

// The protocol and its ring in the runtime's machine.
inline DeadlineProtocol& proto() { return runtime_machine()->deadline.protocol; }
inline DeadlineState& state() { return runtime_machine()->deadline; }

EnvSwitch g_deadline_diag{"VELKOR_DEADLINE_DIAG"};
EnvSwitch g_trap_yield{"VELKOR_TRAP_YIELD"};
EnvSwitch g_wlog_interp_target{"VELKOR_WLOG_INTERP_TARGET"};
// Each report has its own budget, so repeated suppressed reports can't use up the allowance for
// the fired ones.
DiagBudget g_suppressed_budget;
DiagBudget g_fired_budget;

// Indexed by the reason byte of a ResumeRecord, so the order of the strings carries meaning: a
// name inserted in the middle would relabel every later code in the dump.
const char* const kReasonNames[] = {"irq_pending", "deadline",      "d9_irq",          "d9_deadline",
                                    "quiescent",   "stable_poll",   "joypad_wait",     "nested_handoff",
                                    "yield_flag",  "wai",           "deadline_unwind", "yield_unwind",
                                    "yield_primitive", "step_cap",  "external",        "rollback",
                                    "handler_left"};
const char* const kActionNames[] = {"set", "unwind_arm", "unwind_consume", "restore"};

// Distance from b to a on the 16-bit stack, correct across the wrap: a = $0002, b = $FFFE gives 4,
// where a plain compare would call a the smaller. A positive result means a is above b, that is,
// more has been popped.
inline int16_t signed_diff(uint16_t a, uint16_t b) { return (int16_t)(uint16_t)(a - b); }

uint32_t wlog_interp_target() {
    // Read from the switch once, on the first call; a later change of the switch is not seen. The
    // text is taken as hexadecimal and cut to 24 bits, and an unset or empty switch keeps the
    // default.
    static bool loaded = false;
    static uint32_t target = 0xBB8CB5;
    if (!loaded) {
        loaded = true;
        const char* v = env_switch_value(&g_wlog_interp_target);
        if (v && *v) target = (uint32_t)strtoul(v, nullptr, 16) & 0xFFFFFF;
    }
    return target;
}

// The outcome rules common to every fallback run: an armed unwind passes up as a yield, and
// a nested result h > 1 passes up as h - 2. Anything else is for the caller's own table.
bool passes_up(int h, int* result) {
    // Tested before h, so an armed unwind wins over whatever the run returned. When neither rule
    // applies, *result is left unwritten and the caller must not use it.
    if (deadline_unwind_armed()) {
        *result = kBodyYield;
        return true;
    }
    // The offset of 2 keeps nested results apart from the plain outcomes 0 (bail) and 1
    // (completed): h = 2 passes up as 0, h = 3 as 1.
    if (h > 1) {
        *result = h - 2;
        return true;
    }
    return false;
}

// One fallback's report to the coverage capture: the site before the run (a goto's after it,
// once its destination is known) and the outcome after it.
struct FallbackSite {
    uint32_t site;
    uint32_t target;
    // Taken before the run, because the run changes the registers and the site must be filed under
    // the state it was entered with.
    uint32_t entry_bits;
    int kind;
};

// The returned record is the key that fallback_end uses later, so site, target, entry bits and
// kind must still match what was registered. A goto is only counted here; its caller registers it
// after the run.
FallbackSite fallback_begin(CpuState* cpu, uint32_t site, uint32_t target, bool is_goto) {
    coverage_count_fallback();
    FallbackSite f{site, target, cpu_entry_bits(cpu), is_goto ? kCoverageIndirectGoto : kCoverageIndirectDispatch};
    if (!is_goto) coverage_site_find_or_add(f.site, f.target, f.entry_bits, f.kind, -1);
    return f;
}

void fallback_end(const FallbackSite& f, int h) {
    // Yielding is tested first because a run that was cut short can still return non-zero and
    // would otherwise count as completed. This reads the live unwind and yield state, so it has to
    // come before anything clears them.
    int outcome = (deadline_unwind_armed() || deadline_yield_flag()) ? kCoverageYielded
                  : h != 0                                       ? kCoverageCompleted
                                                                 : kCoverageBail;
    coverage_site_outcome(f.site, f.target, f.entry_bits, f.kind, outcome);
}

// Enters the interpreter at target and hands back its raw result h, which callers put through
// passes_up before applying their own rules. The last PC starts at 0, so that is what the caller
// gets if the bridge reports none.
int run_at(CpuState* cpu, uint32_t target, uint16_t exit_s, uint32_t* out_return_pc, int stop_at_rti,
           uint32_t* out_last_pc = nullptr) {
    uint32_t last_pc = 0;
    int h = bridge_enter(cpu, target, exit_s, &last_pc, out_return_pc, 0, 0, 0, 0, nullptr, 0, stop_at_rti);
    if (out_last_pc) *out_last_pc = last_pc;
    return h;
}

}  // namespace

// ---- deadline ----

void bridge_set_deadline(uint64_t master) { proto().deadline = master; }
// Returns the deadline stored by bridge_set_deadline, not the running clock; 0 means that none is
// set.
uint64_t deadline_master_clock() { return proto().deadline; }
// Only the hit mark is dropped. The deadline value stays, so the next check with the clock still
// past it can mark a hit again.
void deadline_clear_hit() { proto().deadline_hit = false; }

int bridge_deadline_reached(CpuState* cpu) {
    if (!cpu) return 0;
    // Zero switches the deadline off; without that test every clock value would count as past it.
    bool reached = proto().deadline != 0 && cpu->master >= proto().deadline;
    int sched = bridge_scheduler_depth();
    int bounce = bridge_bounce_owner_depth();
    // Being past the deadline counts only inside both a scheduler run and a bounce owner. With
    // scheduler depth 1 and bounce depth 0 the answer is 0 and no hit is marked, so a later check
    // at the right depth can still fire.
    if (reached && (sched < 1 || bounce < 1)) {
        if (env_switch_present(&g_deadline_diag) && diag_budget_take(&g_suppressed_budget, 8))
            log_debug("deadline", "[deadline_diag] past deadline but suppressed: sched_depth=%d bounce_owner_depth=%d master=%llu "
                      "deadline=%llu\n",
                      sched, bounce, (unsigned long long)cpu->master, (unsigned long long)proto().deadline);
        return 0;
    }
    if (!reached) return 0;
    // The mark outlives this call: bridge_trap_yield copies it into unwind_from_deadline, which
    // tells a deadline unwind from an ordinary yield.
    proto().deadline_hit = true;
    if (env_switch_present(&g_deadline_diag) && diag_budget_take(&g_fired_budget, 4))
        log_debug("deadline", "[deadline_diag] FIRED master=%llu deadline=%llu sched=%d bounce=%d S=%04X X=%04X Y=%04X DB=%02X "
                  "D=%04X PB=%02X m=%u x=%u\n",
                  (unsigned long long)cpu->master, (unsigned long long)proto().deadline, sched, bounce, cpu->S, cpu->X,
                  cpu->Y, cpu->DB, cpu->D, cpu->PB, cpu->M ? 1u : 0u, cpu->X_flag ? 1u : 0u);
    return 1;
}

// ---- yield and unwind ----

int bridge_trap_yield(CpuState* cpu, uint32_t resume_pc) {
    resume_pc &= 0xFFFFFF;
    static bool trap_loaded = false;
    static bool trap_on = false;
    static uint32_t trap_lo = 0, trap_hi = 0;
    // The range is parsed on the first call only and needs both hexadecimal ends, as in
    // 808000-80FFFF; anything else leaves the trace off. Both ends are inclusive.
    if (!trap_loaded) {
        trap_loaded = true;
        const char* v = env_switch_value(&g_trap_yield);
        unsigned lo = 0, hi = 0;
        if (v && sscanf(v, "%x-%x", &lo, &hi) == 2) {
            trap_on = true;
            trap_lo = lo;
            trap_hi = hi;
        }
    }
    if (trap_on && resume_pc >= trap_lo && resume_pc <= trap_hi) {
        log_debug("deadline", "[trap-yield] f%d resume=$%06X S=$%04X func=%s deadline=%d depth=%d\n",
                  bridge_frame_number(), resume_pc, cpu ? cpu->S : 0, recomp_current_function(),
                  proto().deadline_hit ? 1 : 0, bridge_bounce_owner_depth());
        fflush(stderr);
    }
    recomp_take_host_return(nullptr, nullptr);
    // Recorded before the fields below change, so the old PC is that of an unwind already armed,
    // or 0 when there was none.
    deadline_record_resume(proto().unwind_armed ? proto().unwind_pc : 0, resume_pc, cpu ? cpu->S : 0,
                         kResumeYieldPrimitive, kActionUnwindArm);
    // The unwind is aimed at the bounce owner's depth as it stands now, whereas
    // bridge_record_yield aims one level below the current bridge depth.
    proto().unwind_target_depth = bridge_bounce_owner_depth();
    // Must come before deadline_hit is cleared below, or the unwind would lose the fact that the
    // deadline caused it.
    proto().unwind_from_deadline = proto().deadline_hit;
    proto().unwind_armed = true;
    proto().unwind_pc = resume_pc;
    proto().deadline_hit = false;
    return kBodyYield;
}

bool deadline_unwind_armed() { return proto().unwind_armed; }
uint32_t deadline_unwind_pc() { return proto().unwind_pc; }
int deadline_unwind_target_depth() { return proto().unwind_target_depth; }
bool deadline_unwind_from_deadline() { return proto().unwind_from_deadline; }
// Disarms the unwind and forgets its details together, so no stale PC or depth remains for the
// next one. The deadline, its hit mark and the resume PC are not touched.
void deadline_clear_unwind() {
    proto().unwind_armed = false;
    proto().unwind_pc = 0;
    proto().unwind_target_depth = 0;
    proto().unwind_from_deadline = false;
}

// ---- resume PC and ring ----

uint32_t bridge_resume_pc() { return proto().resume_pc; }
// Puts a resume PC back without writing to the ring, unlike bridge_record_resume_set.
void deadline_restore_resume_pc(uint32_t pc) { proto().resume_pc = pc & 0xFFFFFF; }
// Reads and clears in one step, so a raised flag is reported once; any non-zero value comes back
// as 1. deadline_yield_flag looks at the flag without clearing it.
int bridge_take_yield_flag() {
    int v = proto().yield_flag ? 1 : 0;
    proto().yield_flag = 0;
    return v;
}
uint32_t deadline_yield_flag() { return proto().yield_flag; }
void deadline_set_yield_flag(uint32_t value) { proto().yield_flag = value; }

void deadline_record_resume(uint32_t old_pc, uint32_t new_pc, uint16_t s, uint8_t reason, uint8_t action) {
    // ring_count is the running total and its remainder picks the slot, so once the ring is full
    // each new record replaces the oldest.
    ResumeRecord& r = state().ring[state().ring_count % kResumeRingSize];
    r.old_pc = old_pc & 0xFFFFFF;
    r.new_pc = new_pc & 0xFFFFFF;
    r.frame = bridge_frame_number();
    r.s = s;
    r.reason = reason;
    r.action = action;
    r.bridge_depth = (uint8_t)bridge_depth();
    r.scheduler_depth = (uint8_t)bridge_scheduler_depth();
    // Advanced last, because until then the count still names the slot being filled.
    state().ring_count++;
}

void bridge_record_resume_set(uint32_t pc, uint8_t reason, uint16_t s) {
    // Logged before the store below, so the record holds the PC being replaced.
    deadline_record_resume(proto().resume_pc, pc, s, reason, kActionSet);
    proto().resume_pc = pc & 0xFFFFFF;
}

int bridge_record_yield(CpuState* cpu, InterpCpu* interp, uint32_t pc, int32_t yield_pc, uint8_t reason) {
    // A non-zero yield_pc means execution resumes through the resume PC. Zero arms an unwind
    // instead, carrying pc up the body stack.
    if (yield_pc != 0) {
        bridge_record_resume_set(pc, reason, cpu ? cpu->S : 0);
    } else {
        deadline_record_resume(proto().unwind_armed ? proto().unwind_pc : 0, pc, cpu ? cpu->S : 0, reason,
                             kActionUnwindArm);
        proto().unwind_from_deadline = false;
        proto().unwind_armed = true;
        proto().unwind_pc = pc & 0xFFFFFF;
        // One level out from the current run: at bridge depth 3 the target is 2.
        proto().unwind_target_depth = bridge_depth() - 1;
    }
    // Brings registers, flags and P across so that whoever resumes sees the interpreter's state.
    // The clocks in cpu are not part of the copy.
    if (cpu && interp) bridge_copy_regs_to_cpu(interp, cpu);
    bridge_apu_catch_up(cpu);
    return 1;
}

// Counts every record ever written, including those the ring has since overwritten.
uint64_t deadline_resume_count() { return state().ring_count; }

const ResumeRecord* deadline_resume_recent(uint64_t k) {
    // Only this many slots hold records. The check below also covers an empty ring, where the
    // index would otherwise go below zero.
    uint64_t kept = state().ring_count < kResumeRingSize ? state().ring_count : kResumeRingSize;
    if (k >= kept) return nullptr;
    // k = 0 is the newest: with 10 records written, it reads index 9 and k = 2 reads index 7, each
    // taken modulo the ring size.
    return &state().ring[(state().ring_count - 1 - k) % kResumeRingSize];
}

const char* deadline_resume_reason_name(uint8_t reason) { return reason <= 15 ? kReasonNames[reason] : "?"; }
const char* deadline_resume_action_name(uint8_t action) { return action <= 3 ? kActionNames[action] : "?"; }

void bridge_dump_resume(int n, FILE* file) {
    if (!file) file = stderr;
    uint64_t kept = state().ring_count < kResumeRingSize ? state().ring_count : kResumeRingSize;
    // An n below 1 or above what is kept shows everything kept.
    uint64_t shown = (n < 1 || (uint64_t)n > kept) ? kept : (uint64_t)n;
    fprintf(file, "[interp_resume] last %d resume-PC writes (of %llu total):\n", (int)shown,
            (unsigned long long)state().ring_count);
    // Counts down to print the oldest first: for 3 records k runs 2, 1, 0.
    for (uint64_t k = shown; k-- > 0;) {
        const ResumeRecord* r = deadline_resume_recent(k);
        fprintf(file, "  f%-6d %-15s %-14s $%06X -> $%06X sp=%04X depth=%d sched=%d\n", r->frame,
                deadline_resume_reason_name(r->reason), deadline_resume_action_name(r->action), r->old_pc, r->new_pc,
                r->s, r->bridge_depth, r->scheduler_depth);
    }
}

// ---- stack tests ----

int bridge_frames_share_entry_s() {
    if (bridge_bounce_owner_depth() < 1) return 0;
    int index = bridge_recorded_frame_index();
    int depth = recomp_call_depth();
    // With no recorded frame, or with that frame on top, there is nothing above it that could
    // differ, so the answer is yes.
    if (index < 0 || index + 1 >= depth) return 1;
    const BodyCallFrame* recorded = recomp_call_frame(index);
    if (!recorded) return 1;
    // Checks the frames above the recorded one: at index 2 and depth 5, frames 3 and 4. A single
    // different entry S makes the answer no.
    for (int i = index + 1; i < depth; ++i)
        if (recomp_call_frame(i)->entry_s != recorded->entry_s) return 0;
    return 1;
}

// The stack grows downward, so S above the run's entry value means the run has popped more than it
// pushed. Scheduler runs always answer 0.
int bridge_s_above_entry(uint16_t s) {
    return (bridge_run_active() && !bridge_run_is_scheduler() && signed_diff(s, bridge_run_entry_s()) > 0) ? 1 : 0;
}

int bridge_return_crosses_entry(uint16_t s_after_return, uint16_t s_now) {
    if (bridge_bounce_owner_depth() <= 0) return 0;
    int index = bridge_recorded_frame_index();
    // The index must lie within the live call stack before its frame is read below.
    if (index < 0 || !bridge_run_active() || index >= recomp_call_depth()) return 0;
    const BodyCallFrame* recorded = recomp_call_frame(index);
    // Landing exactly on the recorded entry S does not cross it: with entry $1FF0, a return to
    // $1FF0 gives 0, while one to $1FF2 goes on to the last test.
    if (signed_diff(s_after_return, recorded->entry_s) <= 0) return 0;
    // If S is already above the run's entry, the crossing happened earlier and this return is not
    // the one that makes it.
    return bridge_s_above_entry(s_now) ? 0 : 1;
}

// ---- fallbacks ----

int bridge_fallback_dispatch(CpuState* cpu, uint32_t target, uint32_t site, uint16_t entry_s, uint8_t size,
                             int is_goto) {
    if (!cpu) return 0;
    target &= 0xFFFFFF;
    // A goto is filed under the place it jumps to; its coverage target is filled in from the PC
    // the run reports.
    if (is_goto) site = target;
    FallbackSite cov = fallback_begin(cpu, site, target, is_goto != 0);
    bool scoped = target == wlog_interp_target();
    if (scoped) wlog_open_call("interp:scoped_target");
    uint32_t first_destination = 0;
    int h = run_at(cpu, target, entry_s, nullptr, 0, &first_destination);
    if (scoped) wlog_close_call();
    if (is_goto) {
        cov.target = first_destination;
        // Must precede fallback_end, which records the outcome under this same target.
        coverage_site_find_or_add(cov.site, cov.target, cov.entry_bits, cov.kind, -1);
    }
    fallback_end(cov, h);
    int result;
    if (passes_up(h, &result)) return result;
    if (h == 0) return abandon_balanced(cpu, site, entry_s, size);
    // The expected balance is the entry S with the return frame popped: $1FED and size 3 give
    // $1FF0. The cast keeps the sum right across the 16-bit wrap.
    if (cpu->S == (uint16_t)(entry_s + size)) return 0;
    // S ended elsewhere, so the result comes from the return depth that matches it; a depth below
    // 1 counts as a normal return.
    int depth = recomp_return_depth(cpu->S);
    return depth < 1 ? 0 : depth;
}

int bridge_fallback_variant(CpuState* cpu, uint32_t target, uint32_t site, uint16_t s_value) {
    if (!cpu) return 0;
    FallbackSite cov = fallback_begin(cpu, site, target & 0xFFFFFF, false);
    int h = run_at(cpu, target & 0xFFFFFF, cpu->S, nullptr, 0);
    fallback_end(cov, h);
    int result;
    if (passes_up(h, &result)) return result;
    // A bail leaves S wherever the run stopped, so the caller's value is put back. Both a bail and
    // a completed run return 0 here.
    if (h == 0) cpu->S = s_value;
    return 0;
}

int bridge_fallback_return(CpuState* cpu, uint32_t target, uint32_t site) {
    if (!cpu) return 0;
    target &= 0xFFFFFF;
    FallbackSite cov = fallback_begin(cpu, site, target, false);
    // Under a bounce owner, when the frames above the recorded one share its entry S, the target
    // is yielded as a resume PC and nothing is run here. The exception is a recorded index of 1 or
    // more with S already above the run's entry, which goes on to the interpreter.
    if (bridge_bounce_owner_depth() > 0 && bridge_frames_share_entry_s() &&
        !(bridge_recorded_frame_index() >= 1 && bridge_s_above_entry(cpu->S)))
        return bridge_trap_yield(cpu, target);
    uint16_t s_before = cpu->S;
    int h = run_at(cpu, target, cpu->S, nullptr, 0);
    fallback_end(cov, h);
    int result;
    if (passes_up(h, &result)) return result;
    if (h == 0) {
        cpu->S = s_before;
        return 0;
    }
    int depth = recomp_return_depth(cpu->S);
    // Completed runs report at least 1, which keeps them apart from the bail above, where S is
    // restored and 0 returned.
    return depth < 1 ? 1 : depth;
}

int bridge_fallback_call(CpuState* cpu, uint32_t target, uint32_t site, uint8_t size, uint32_t* out_return_pc) {
    if (!cpu) return 0;
    uint16_t s_before = cpu->S;
    FallbackSite cov = fallback_begin(cpu, site, target & 0xFFFFFF, false);
    int h = run_at(cpu, target & 0xFFFFFF, cpu->S, out_return_pc, 0);
    fallback_end(cov, h);
    int result;
    if (passes_up(h, &result)) return result;
    if (h == 0) {
        // A bail is made to look like a balanced call: S ends as if the return frame had been
        // popped, for instance $1FED plus 3 gives $1FF0.
        cpu->S = (uint16_t)(s_before + size);
        return 0;
    }
    if (cpu->S == (uint16_t)(s_before + size)) return 0;
    int depth = recomp_return_depth(cpu->S);
    return depth < 1 ? 1 : depth;
}

int bridge_fallback_nmi(CpuState* cpu, uint32_t target, uint32_t site, uint16_t entry_s, uint8_t size) {
    if (!cpu) return 0;
    target &= 0xFFFFFF;
    // Decided before coverage is touched, so a handler yielded to the bounce owner is not counted
    // as a fallback.
    if (bridge_bounce_owner_depth() > 0) return bridge_trap_yield(cpu, target);
    // The nested path needs active nesting and a zero frame size; everything else is handled as an
    // ordinary dispatch that is not a goto.
    if (!recomp_nmi_nesting_active() || size != 0) return bridge_fallback_dispatch(cpu, target, site, entry_s, size, 0);
    FallbackSite cov = fallback_begin(cpu, site, target, false);
    recomp_nmi_nesting_enter();
    // The final 1 asks the bridge to stop at RTI. Enter and leave bracket this run alone, so the
    // nesting is undone whatever h is.
    int h = run_at(cpu, target, cpu->S, nullptr, 1);
    recomp_nmi_nesting_leave();
    fallback_end(cov, h);
    // The order is the reverse of passes_up: a nested result wins over an armed unwind. With h = 3
    // and an unwind armed this returns 1, not the yield code.
    if (h > 1) return h - 2;
    return deadline_unwind_armed() ? kBodyYield : 0;
}

// Only the protocol goes back to its initial values; the ring and its count keep their history.
void deadline_protocol_reset(DeadlineState* deadline) { deadline->protocol = DeadlineProtocol{}; }
