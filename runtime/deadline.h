// The deadline, yield and unwind protocol between generated bodies, the interpreter bridge
// and the frame driver, and the fallbacks through which a body hands the bridge a target it
// cannot run itself.
//
// Body results: 0 = returned where the caller expected; n > 0 = native frames still to leave,
// counting the caller of the returning body; kBodyYield = an unwind travelling up. A body that
// gets a non-zero result from a body it called returns it minus one after popping its frame
// (so kBodyYield stays far above zero on its way up); a fallback's result is returned as is.
//
// A yield arms an unwind carrying a resume PC. It travels up to the bridge call that started
// the outermost body: a yield the deadline caused ends that bridge run and, in a scheduler
// run, becomes the resume PC; any other yield is consumed by the bridge whose depth equals
// the unwind's target depth, which goes on interpreting at the resume PC.
//
// Names: what generated bodies, the frame driver and the bridge call across this boundary
// (the deadline test, the yield trap, the resume PC and its ring entries, the stack tests and
// the fallbacks) keeps its bridge_ name, the name the generated code is written against; the
// protocol's own state (the deadline's clock, the unwind, the yield flag, the ring) is deadline_.
#pragma once

#include <cstdint>
#include <cstdio>

struct CpuState;
struct InterpCpu;

constexpr int kBodyYield = 0x40000000;

enum ResumeReason : uint8_t {
    kResumeIrqPending = 0,
    kResumeDeadline = 1,
    kResumeD9Irq = 2,
    kResumeD9Deadline = 3,
    kResumeQuiescent = 4,
    kResumeStablePoll = 5,
    kResumeJoypadWait = 6,
    kResumeNestedHandoff = 7,
    kResumeYieldFlag = 8,
    kResumeWai = 9,
    kResumeDeadlineUnwind = 10,
    kResumeYieldUnwind = 11,
    kResumeYieldPrimitive = 12,
    kResumeStepCap = 13,
    kResumeExternal = 14,
    kResumeRollback = 15,
    kResumeHandlerLeft = 16,
};

enum ResumeAction : uint8_t {
    kActionSet = 0,
    kActionUnwindArm = 1,
    kActionUnwindConsume = 2,
    kActionRestore = 3,
};

struct ResumeRecord {
    uint32_t old_pc;
    uint32_t new_pc;
    int32_t frame;
    uint16_t s;
    uint8_t reason;
    uint8_t action;
    uint8_t bridge_depth;
    uint8_t scheduler_depth;
};

constexpr int kResumeRingSize = 1024;

// ---- State: the runtime machine's `deadline` ----------------------------------------------------
struct DeadlineProtocol {
    uint64_t deadline;        // master clock; 0: none
    bool deadline_hit;
    bool unwind_armed;
    uint32_t unwind_pc;
    int unwind_target_depth;
    bool unwind_from_deadline;
    uint32_t resume_pc;
    uint32_t yield_flag;
};

struct DeadlineState {
    DeadlineProtocol protocol;
    ResumeRecord ring[kResumeRingSize];
    uint64_t ring_count;
};

// ---- Deadline ------------------------------------------------------------------------
void bridge_set_deadline(uint64_t master);
uint64_t deadline_master_clock();
int bridge_deadline_reached(CpuState* cpu);
void deadline_clear_hit();

// ---- Yield and unwind ----------------------------------------------------------------
int bridge_trap_yield(CpuState* cpu, uint32_t resume_pc);
bool deadline_unwind_armed();
uint32_t deadline_unwind_pc();
int deadline_unwind_target_depth();
bool deadline_unwind_from_deadline();    // the deadline-at-yield mark
void deadline_clear_unwind();

// ---- Resume PC, yield flag and the ring ----------------------------------------------
uint32_t bridge_resume_pc();
void deadline_restore_resume_pc(uint32_t pc);   // run-ahead restore only
int bridge_take_yield_flag();
uint32_t deadline_yield_flag();
void deadline_set_yield_flag(uint32_t value);
void deadline_record_resume(uint32_t old_pc, uint32_t new_pc, uint16_t s, uint8_t reason, uint8_t action);
void bridge_record_resume_set(uint32_t pc, uint8_t reason, uint16_t s);
int bridge_record_yield(CpuState* cpu, InterpCpu* interp, uint32_t pc, int32_t yield_pc, uint8_t reason);
uint64_t deadline_resume_count();
// The k-th newest entry (0 = newest); null beyond what the ring holds.
const ResumeRecord* deadline_resume_recent(uint64_t k);
const char* deadline_resume_reason_name(uint8_t reason);
const char* deadline_resume_action_name(uint8_t action);
void bridge_dump_resume(int n, FILE* file);

// ---- Stack tests of the return protocol ----------------------------------------------
int bridge_frames_share_entry_s();
int bridge_return_crosses_entry(uint16_t s_after_return, uint16_t s_now);
int bridge_s_above_entry(uint16_t s);

// ---- Fallbacks -----------------------------------------------------------------------
int bridge_fallback_dispatch(CpuState* cpu, uint32_t target, uint32_t site, uint16_t entry_s, uint8_t size,
                             int is_goto);
int bridge_fallback_variant(CpuState* cpu, uint32_t target, uint32_t site, uint16_t s_value);
int bridge_fallback_return(CpuState* cpu, uint32_t target, uint32_t site);
int bridge_fallback_nmi(CpuState* cpu, uint32_t target, uint32_t site, uint16_t entry_s, uint8_t size);
int bridge_fallback_call(CpuState* cpu, uint32_t target, uint32_t site, uint8_t size, uint32_t* out_return_pc);

// A console reset restarts the program: no deadline, no yield, no unwind, resume PC 0, in
// `deadline`, the runtime machine's record (its resume ring stays).
void deadline_protocol_reset(DeadlineState* deadline);
