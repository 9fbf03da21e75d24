// The hand-written bodies for the bridge_protocol ROM: leaf and calling routines, wide and
// gap callers, mid-body returns and the flag and cycle helpers they use.
#include "bridge_test_bodies.h"

#include <algorithm>
#include <vector>

#include "bridge_fixture.h"
#include "game/body_shape.h"

std::map<std::string, int> g_body_runs;
std::vector<std::pair<std::string, int>> g_body_results;

namespace {

// Filled from the ROM's address table by test_bodies_install; until then every routine address is
// zero.
uint16_t g_addr[kTestRoutineCount];
// Kept at file scope because dispatch is given a pointer to the rows, which must outlive the
// install function.
std::vector<AotEntry> g_rows;

// Packs P as well, so the status byte agrees with the separate flags. A value of 0x80 gives N=1
// and Z=0.
void set_nz8(CpuState* cpu, uint8_t v) {
    cpu->N = v >> 7;
    cpu->Z = v == 0;
    cpu_pack_p(cpu);
}
// An 8-bit load leaves the accumulator's high byte alone.
void set_a8(CpuState* cpu, uint8_t v) {
    cpu->A = (uint16_t)((cpu->A & 0xFF00) | v);
    set_nz8(cpu, v);
}
uint8_t rd(CpuState* cpu, uint16_t a) { return cpu_read8(cpu, 0, a); }
void wr(CpuState* cpu, uint16_t a, uint8_t v) { cpu_write8(cpu, 0, a, v); }
void extra_cycles(CpuState* cpu, uint32_t n) {
    cpu->cycles += n;
    cpu->master += 8ull * n;
}

// Shows the pattern the bodies follow: enter, charge a block, do its work, then return through
// body_rts. A nonzero result from entering or from a block ends the body at once with r.
int leaf(CpuState* cpu) {
    g_body_runs["leaf"]++;
    BodyFrame f;
    int r;
    uint16_t a = g_addr[kLeaf];
    if (body_enter(cpu, &f, "leaf_M1X1", a, &r)) return r;
    if (body_block(cpu, a, 16, &r)) return r;
    set_a8(cpu, 0x12);
    wr(cpu, 0x10, 0x12);
    uint8_t v = (uint8_t)(rd(cpu, 0x11) + 1);
    wr(cpu, 0x11, v);
    set_nz8(cpu, v);
    return body_rts(cpu, f, (uint16_t)(a + 6));
}

int caller(CpuState* cpu) {
    g_body_runs["caller"]++;
    BodyFrame f;
    int r;
    uint16_t a = g_addr[kCaller];
    if (body_enter(cpu, &f, "caller_M1X1", a, &r)) return r;
    if (body_block(cpu, a, 6, &r)) return r;
    r = body_jsr(cpu, a, g_addr[kLeaf], leaf);
    // A nonzero result means control does not come back to the instruction after the JSR. This
    // body leaves too and passes on one less, so the count shrinks by one per frame.
    if (r) {
        recomp_exit_function();
        return r - 1;
    }
    WatchdogCheck();
    if (body_block(cpu, (uint16_t)(a + 3), 16, &r)) return r;
    uint8_t m = rd(cpu, 0x10);
    uint32_t sum = (uint32_t)m + 1 + 0;   // CLC; ADC #$01
    uint8_t res = (uint8_t)sum;
    // C and V are set before set_a8, which packs P. For m = 0x7F the result is 0x80, giving V=1
    // and C=0; for 0x12 it is 0x13 with both clear.
    cpu->C = sum > 0xFF;
    cpu->V = ((~(m ^ 0x01)) & (m ^ res) & 0x80) ? 1 : 0;
    set_a8(cpu, res);
    wr(cpu, 0x12, res);
    return body_rts(cpu, f, (uint16_t)(a + 10));
}

int wide(CpuState* cpu) {
    // Only an 8-bit-index body exists; the test calls this routine with 16-bit X.
    g_body_runs["wide"]++;
    BodyFrame f;
    int r;
    if (body_enter(cpu, &f, "wide_M1X1", g_addr[kWide], &r)) return r;
    recomp_exit_function();
    return 0;
}

int gap_caller(CpuState* cpu) {
    g_body_runs["gap_caller"]++;
    BodyFrame f;
    int r;
    uint16_t a = g_addr[kGapCaller];
    if (body_enter(cpu, &f, "gap_caller_M1X1", a, &r)) return r;
    if (body_block(cpu, a, 9, &r)) return r;
    // The flag is cleared and packed before the call, so the callee is reached with 16-bit index
    // registers.
    cpu->X_flag = 0;   // REP #$10
    cpu_pack_p(cpu);
    // The callee has no body for 16-bit index registers.
    r = body_jsr(cpu, (uint16_t)(a + 2), g_addr[kWide], nullptr);
    if (r) {
        recomp_exit_function();
        return r - 1;
    }
    WatchdogCheck();
    if (body_block(cpu, (uint16_t)(a + 5), 9, &r)) return r;
    cpu->X_flag = 1;   // SEP #$10
    // Going back to 8-bit index registers clears the high bytes of X and Y on the 65816, so the
    // body must do it too.
    cpu->X &= 0xFF;
    cpu->Y &= 0xFF;
    cpu_pack_p(cpu);
    return body_rts(cpu, f, (uint16_t)(a + 7));
}

// The three frames of the skip: outer -> mid1 -> mid2 -> skip2, which drops two return
// addresses and so returns straight into outer.
int skip2(CpuState* cpu) {
    g_body_runs["skip2"]++;
    BodyFrame f;
    int r;
    uint16_t a = g_addr[kSkip2];
    if (body_enter(cpu, &f, "skip2_M1X1", a, &r)) return r;
    if (body_block(cpu, a, 27, &r)) return r;
    // Four one-byte pulls remove two return addresses, those into mid2 and mid1, which leaves
    // outer's on top for the RTS.
    for (int i = 0; i < 4; ++i) set_a8(cpu, body_pull8(cpu));
    set_a8(cpu, 0x55);
    wr(cpu, 0x18, 0x55);
    r = body_rts(cpu, f, (uint16_t)(a + 8));
    g_body_results.emplace_back("skip2", r);
    return r;
}

int mid_body(CpuState* cpu, TestRoutine self, TestRoutine callee_routine, AotBody callee, uint8_t value,
             const char* name, const char* key) {
    g_body_runs[key]++;
    BodyFrame f;
    int r;
    uint16_t a = g_addr[self];
    if (body_enter(cpu, &f, name, a, &r)) return r;
    if (body_block(cpu, a, 6, &r)) return r;
    r = body_jsr(cpu, a, g_addr[callee_routine], callee);
    // If the call in mid2 yields 2, mid2 returns 1; a 1 seen in mid1 becomes 0, and outer, seeing
    // 0, carries on after its JSR.
    if (r) {
        recomp_exit_function();
        g_body_results.emplace_back(key, r - 1);
        return r - 1;
    }
    WatchdogCheck();
    if (body_block(cpu, (uint16_t)(a + 3), 11, &r)) return r;
    set_a8(cpu, value);
    // Both middle bodies write $17 and outer writes $16, so an untouched $17 shows that the skip
    // passed over them.
    wr(cpu, self == kOuter ? 0x16 : 0x17, value);
    r = body_rts(cpu, f, (uint16_t)(a + 7));
    g_body_results.emplace_back(key, r);
    return r;
}
int mid2(CpuState* cpu) { return mid_body(cpu, kMid2, kSkip2, skip2, 0xDD, "mid2_M1X1", "mid2"); }
int mid1(CpuState* cpu) { return mid_body(cpu, kMid1, kMid2, mid2, 0xEE, "mid1_M1X1", "mid1"); }
int outer(CpuState* cpu) { return mid_body(cpu, kOuter, kMid1, mid1, 0x77, "outer_M1X1", "outer"); }

int counter(CpuState* cpu) {
    g_body_runs["counter"]++;
    BodyFrame f;
    int r;
    uint16_t a = g_addr[kCounter];
    uint16_t loop = g_addr[kCounterLoop];
    if (body_enter(cpu, &f, "counter_M1X1", a, &r)) return r;
    if (body_block(cpu, a, 2, &r)) return r;
    cpu->X = 0x08;   // LDX #$08
    set_nz8(cpu, 0x08);
    // X counts from 8 to 0, so $20 rises by 8. The cycles are 2 for LDX, 8 passes of 9, 7 taken
    // branches and 6 for the RTS: 87 in all.
    for (;;) {
        WatchdogCheck();
        if (body_block(cpu, loop, 9, &r)) return r;
        uint8_t v = (uint8_t)(rd(cpu, 0x20) + 1);   // INC $20
        wr(cpu, 0x20, v);
        cpu->X = (uint8_t)(cpu->X - 1);              // DEX
        // The flags come from DEX alone; those INC would set are overwritten before BNE reads
        // them.
        set_nz8(cpu, (uint8_t)cpu->X);
        if (!cpu->Z) {                               // BNE taken
            extra_cycles(cpu, 1);
            continue;
        }
        break;
    }
    WatchdogCheck();
    if (body_block(cpu, (uint16_t)(loop + 5), 6, &r)) return r;
    return body_rts(cpu, f, (uint16_t)(loop + 5));
}

int redirect(CpuState* cpu) {
    g_body_runs["redirect"]++;
    BodyFrame f;
    int r;
    uint16_t a = g_addr[kRedirect];
    if (body_enter(cpu, &f, "redirect_M1X1", a, &r)) return r;
    if (body_block(cpu, a, 19, &r)) return r;
    set_a8(cpu, body_pull8(cpu));
    set_a8(cpu, body_pull8(cpu));
    // RTS adds one to the address it pulls, so the target minus one is pushed, high byte first. A
    // target of $8123 is pushed as $81, then $22.
    uint16_t operand = (uint16_t)(g_addr[kRedirectTarget] - 1);   // PEA
    body_push8(cpu, (uint8_t)(operand >> 8));
    body_push8(cpu, (uint8_t)operand);
    return body_rts(cpu, f, (uint16_t)(a + 5));
}

int bail(CpuState* cpu) {
    g_body_runs["bail"]++;
    BodyFrame f;
    int r;
    uint16_t a = g_addr[kBail];
    if (body_enter(cpu, &f, "bail_M1X1", a, &r)) return r;
    // Charges only the load; the jump is left to the bridge, which starts at that instruction.
    if (body_block(cpu, a, 2, &r)) return r;
    set_a8(cpu, 0x01);
    // JMP ($0030): an indirect jump the body cannot follow; the bridge runs it from the jump.
    uint32_t jump = g_addr[kBailJump];
    recomp_exit_function();
    return bridge_fallback_dispatch(cpu, jump, jump, f.entry_s, f.size, 1);
}

// The body index has M in bit 1 and X in bit 0, so 3 is M1X1 and 2 is M1X0. A null body means that
// width has none.
void add_row(TestRoutine r, AotBody m1x1, AotBody m1x0 = nullptr) {
    AotEntry e{};
    e.address = g_addr[r];
    e.body[3] = m1x1;
    e.body[2] = m1x0;
    g_rows.push_back(e);
}

}  // namespace

uint16_t test_routine(TestRoutine r) { return fake_rom_table(r); }

void test_bodies_install() {
    // The addresses must be read before the rows are built, because add_row takes them from
    // g_addr.
    for (int i = 0; i < kTestRoutineCount; ++i) g_addr[i] = fake_rom_table(i);
    g_rows.clear();
    add_row(kLeaf, leaf);
    add_row(kCaller, caller);
    add_row(kGapCaller, gap_caller);
    add_row(kWide, wide);
    add_row(kOuter, outer);
    add_row(kMid1, mid1);
    add_row(kMid2, mid2);
    add_row(kSkip2, skip2);
    add_row(kCounter, counter);
    add_row(kRedirect, redirect);
    add_row(kBail, bail);
    // The rows are added by routine, not by address; sorting hands dispatch a table in ascending
    // address order.
    std::sort(g_rows.begin(), g_rows.end(), [](const AotEntry& x, const AotEntry& y) { return x.address < y.address; });
    g_body_runs.clear();
    g_body_results.clear();
    dispatch_install_tables(g_rows.data(), (uint32_t)g_rows.size(), nullptr, 0);
}
