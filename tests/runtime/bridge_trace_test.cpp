// The bridge's trace and watch switches on a small program run against the fake console: what
// each prints, for which steps, with which register values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/log_capture.h"
#include "runtime/bridge_console.h"
#include "runtime/cpu_state.h"
#include "runtime/deadline.h"
#include "runtime/dispatch.h"
#include "runtime/interp_bridge.h"
#include "support/bridge_fixture.h"
#include "support/diag_fixture.h"

namespace {

// $00:8000  CLC / XCE / REP #$30 / LDA #$2000 / TCD / LDA #$0000 / TCD / JSR $9000 / JSR $0300 /
//           COP #$00 / RTS
// $00:9000  RTS         $00:9100  RTI (the COP handler)      $00:0300 (WRAM)  RTS
// $C2:FC40  NOP / RTS, followed by $77 $88 $99
std::vector<uint8_t> program_image() {
    // STP fills the gaps, so a run that leaves the planted code halts instead of executing stray
    // bytes. The image starts at $00:8000, which makes an offset the address minus $8000: $9000 is
    // 0x1000, and $C2:FC40 is 0x7C40.
    std::vector<uint8_t> rom(0x8000, 0xDB);   // STP everywhere else
    const uint8_t main[] = {0x18, 0xFB, 0xC2, 0x30, 0xA9, 0x00, 0x20, 0x5B, 0xA9, 0x00, 0x00, 0x5B,
                            0x20, 0x00, 0x90, 0x20, 0x00, 0x03, 0x02, 0x00, 0x60};
    std::copy(std::begin(main), std::end(main), rom.begin());
    rom[0x1000] = 0x60;
    rom[0x1100] = 0x40;
    const uint8_t c2[] = {0xEA, 0x60, 0x77, 0x88, 0x99};
    std::copy(std::begin(c2), std::end(c2), rom.begin() + 0x7C40);
    rom[0x7FE4] = 0x00;   // native COP vector: $9100
    rom[0x7FE5] = 0x91;
    return rom;
}

// run() pushes two bytes from here, so a run starts with S at $1FEE, and the final RTS, which
// pulls both, ends at $1FF0.
constexpr uint16_t kStackTop = 0x1FF0;

class BridgeTrace : public ::testing::Test {
protected:
    // E clear with M and X set means native mode with 8-bit registers, so the program needs its
    // REP #$30 before the three-byte LDA #$2000. The flags are set as separate fields first and
    // then folded into P by cpu_pack_p. The watch test calls this again before each of its rows.
    void SetUp() override {
        g_fake.rom = program_image();
        fake_install();
        diag_reset_capture_and_logs();
        g_test_wram[0x0300] = 0x60;
        g_cpu.E = 0;
        g_cpu.M = 1;
        g_cpu.X_flag = 1;
        g_cpu.S = kStackTop;
        cpu_pack_p(&g_cpu);
    }
    // Environment variables belong to the process and outlast a test, so each switch is cleared by
    // name. One left set would add lines to the output of the next test; a new switch used here
    // has to join the list.
    void TearDown() override {
        for (const char* name : {"VELKOR_IBRWATCH", "VELKOR_IBRWATCH_FRAME", "VELKOR_INTERP_TRACE", "VELKOR_INTERP_DTRACE",
                                 "VELKOR_INTERP_PCTRACE", "VELKOR_XCE_TRACE", "VELKOR_C2WATCH", "VELKOR_CYC_WATCH",
                                 "VELKOR_YIELD_STACK_DIAG"})
            diag_set_env(name, nullptr);
        bridge_console_install(nullptr);
        fake_uninstall();
    }

    // A fallback-style run at pc returning through $00:BEEF; what it printed on standard error.
    static std::string run(uint32_t pc) {
        // The high byte goes first, as JSR pushes it, leaving $BE at $1FF0 and $EF at $1FEF. S
        // after both pushes is what bridge_enter receives as the run's stack level, so the pushes
        // must precede the call.
        cpu_write8(&g_cpu, 0, g_cpu.S, 0xBE);
        g_cpu.S--;
        cpu_write8(&g_cpu, 0, g_cpu.S, 0xEF);
        g_cpu.S--;
        log_capture_begin();
        bridge_enter(&g_cpu, pc, g_cpu.S, nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, 0);
        return log_capture_end();
    }
};

bool has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

TEST_F(BridgeTrace, StepTracesPrintTheirEvents) {
    diag_set_env("VELKOR_INTERP_TRACE", "1");
    diag_set_env("VELKOR_INTERP_DTRACE", "1");
    diag_set_env("VELKOR_INTERP_PCTRACE", "3");
    diag_set_env("VELKOR_XCE_TRACE", "1");
    diag_set_env("VELKOR_CYC_WATCH", "8000-8001");
    // The run takes fourteen steps, 0 to 13. The RTS at $9000 is step 8, the RTS at $0300 step 10,
    // COP step 11, the RTI of its handler step 12 and the last RTS step 13, which is why step 9
    // below is $00800F and step 12 is $009100.
    const std::string err = run(0x008000);
    // S is $1FEE after the return address; JSR pushes two more bytes.
    EXPECT_TRUE(has(err, "[xce] f=1 pc=$008001 e=0->0 sp=$1FEE\n")) << err;
    EXPECT_TRUE(has(err, "[interp_d] f=1 pc=$008007 op=$5B D=$0000->$2000 S=$1FEE->$1FEE\n"));
    EXPECT_TRUE(has(err, "[interp_d] f=1 pc=$00800B op=$5B D=$2000->$0000 S=$1FEE->$1FEE\n"));
    // The search starts one character past the second TCD line, so a third D change anywhere later
    // in the output would be found.
    EXPECT_EQ(err.find("[interp_d]", err.find("$00800B op=$5B") + 1), std::string::npos) << "only two changes";
    // Every third step, and the first four in detail.
    for (const char* line : {"[pctrace] step=0 pc=008000 op=18\n", "[pctrace] step=3 pc=008004 op=A9\n",
                             "[pctrace] step=6 pc=00800B op=5B\n", "[pctrace] step=9 pc=00800F op=20\n",
                             "[pctrace] step=12 pc=009100 op=40\n", "[pctrace] step=0 pre-runOpcode pc=008000\n",
                             "[pctrace] step=0 post-runOpcode cyc=2 pc=00:8001\n",
                             "[pctrace] step=3 post-runOpcode cyc=3 pc=00:8007\n"})
        EXPECT_TRUE(has(err, line)) << line;
    // Step 4 lies past the detailed steps, and step 1 is not a multiple of three.
    EXPECT_FALSE(has(err, "[pctrace] step=4 pre-runOpcode"));
    EXPECT_FALSE(has(err, "[pctrace] step=1 pc="));
    // CLC and XCE take two cycles each; the watch covers them and nothing else.
    EXPECT_TRUE(has(err, "[cyc] f=1 pc=$008000 op=$18 cyc=2 "));
    EXPECT_TRUE(has(err, "[cyc] f=1 pc=$008001 op=$FB cyc=2 "));
    EXPECT_EQ(err.find("[cyc] f=1 pc=$008002"), std::string::npos);
    // From $00:800F (JSR) down to $00:0300, and the COP, each with the steps before them.
    EXPECT_TRUE(has(err, "[interp_low_exec] from=$00800F/20 to=$000300 m=0 x=0 db=$00 sp=$1FEC a=$0000 prior: "
                         "$008000/18 $008001/FB $008002/C2 $008004/A9 $008007/5B $008008/A9 $00800B/5B $00800C/20 "
                         "$009000/60 $00800F/20\n"))
        << err;
    // Compared with the list above, this one has grown by the RTS at $0300, and sp is back at
    // $1FEE because that RTS pulled its two bytes.
    EXPECT_TRUE(has(err, "[interp_cop] pc=$008012 m=0 x=0 db=$00 sp=$1FEE a=$0000 prior: $008000/18 $008001/FB "
                         "$008002/C2 $008004/A9 $008007/5B $008008/A9 $00800B/5B $00800C/20 $009000/60 $00800F/20 "
                         "$000300/60\n"));
}

// The same program still jumps to $00:0300 and executes COP, so an empty result shows that the
// low-execution and COP lines depend on a switch too.
TEST_F(BridgeTrace, NoSwitchNoLines) {
    EXPECT_EQ(run(0x008000), "");
}

int g_body_mode = 0;   // 0 returns like RTS, 1 yields to $00:9000
// In mode 0 the body drops the return address that JSR pushed, taking S from $1FEC to $1FEE, and
// returns 0. In mode 1 it leaves S alone and passes on the yield result, so the address is still
// on the stack when $9000 is resumed.
int body_9000(CpuState* cpu) {
    if (g_body_mode == 1) return bridge_trap_yield(cpu, 0x009000);
    cpu->S = (uint16_t)(cpu->S + 2);
    return 0;
}

TEST_F(BridgeTrace, TheWatchedRunShowsItsCallsReturnsAndUnwinds) {
    // Static, so the table handed to dispatch_install_tables outlives the test function.
    static AotEntry rows[1];
    rows[0] = AotEntry{};
    rows[0].address = 0x009000;
    // Each slot gets the same function, so the result does not depend on which one the dispatcher
    // picks.
    for (AotBody& b : rows[0].body) b = body_9000;
    struct Row {
        const char* name;
        const char* frame_switch;
        int body;   // -1 no body, 0 returns, 1 yields
        int32_t frame;
        std::vector<std::string> lines;   // in this order
        std::vector<std::string> absent;
    };
    const Row rows_[] = {
        {"interpreted", nullptr, -1, 1,
         {"[ibr] ENTER frame=1 pc=$008000 s_exit=$1FEE cpu->S=$1FEE\n",
          "[ibr] call op=$20 pc=$00800C -> $009000 (interp into target) sp=$1FEC\n",
          "[ibr] ret  op=$60 pc=$009000 sp=$1FEE (s_enter=$1FEE exit=0)\n",
          "[ibr] call op=$20 pc=$00800F -> $000300 (interp into target) sp=$1FEC\n",
          "[ibr] ret  op=$60 pc=$000300 sp=$1FEE (s_enter=$1FEE exit=0)\n",
          "[ibr] ret  op=$60 pc=$008014 sp=$1FF0 (s_enter=$1FEE exit=1)\n"},
         {}},
        {"a body", nullptr, 0, 1,
         {"[ibr] ENTER frame=1", "[ibr] call op=$20 pc=$00800C -> $009000 sp_pre=$1FEC aot_ret=0 sp_post=$1FEE\n"},
         {"[yield_stack]"}},
        {"a body that yields", nullptr, 1, 5390,
         {"[ibr] call op=$20 pc=$00800C -> $009000 sp_pre=$1FEC aot_ret=1073741824 sp_post=$1FEC\n",
          "[ibr] yield-unwind -> $009000 sp=$1FEC yield_pc=$000000 sched=0 depth=1\n",
          "[yield_stack] frame=5390 bounce=$009000 sp_pre=$1FEC sp_unwind=$1FEC resume=$009000\n",
          "[ibr] ret  op=$60 pc=$009000 sp=$1FEE (s_enter=$1FEE exit=0)\n"},
         {}},
        {"another frame", "5", -1, 1, {}, {"[ibr]"}},
        {"that frame", "0x5", -1, 5, {"[ibr] ENTER frame=5 pc=$008000"}, {}},
    };
    for (const Row& r : rows_) {
        SCOPED_TRACE(r.name);
        // A row starts from a fresh machine, since the run before it moved S and changed the
        // registers.
        SetUp();
        // The range holds just the entry address, yet the rows expect lines for calls at $00800C
        // and $00800F: the range picks a run by where it enters, and the whole run is then shown.
        diag_set_env("VELKOR_IBRWATCH", "8000-8000");
        diag_set_env("VELKOR_IBRWATCH_FRAME", r.frame_switch);
        diag_set_env("VELKOR_YIELD_STACK_DIAG", "");
        g_fake.frame = r.frame;
        g_body_mode = r.body;
        dispatch_install_tables(r.body >= 0 ? rows : nullptr, r.body >= 0 ? 1 : 0, nullptr, 0);
        const std::string err = run(0x008000);
        // Searching on from the end of the previous match makes the order of the lines part of the
        // test.
        size_t at = 0;
        for (const std::string& line : r.lines) {
            const size_t found = err.find(line, at);
            ASSERT_NE(found, std::string::npos) << line << "\nin:\n" << err;
            at = found + line.size();
        }
        for (const std::string& line : r.absent) EXPECT_FALSE(has(err, line)) << err;
        // The yielding row unwinds inside the run; nothing of that may stay armed once
        // bridge_enter has returned.
        EXPECT_FALSE(deadline_unwind_armed());
    }
}

TEST_F(BridgeTrace, TheC2WatchShowsTheCodeBytesAndTheSdd1Banks) {
    diag_set_env("VELKOR_C2WATCH", "1");
    EXPECT_EQ(run(0xC2FC40),
              "[c2w] f=1 pc=$C2FC40 m=1 x=1 e=0 db=$00 sp=$1FEE a=$0000 b=EA 60 77 88 r4804=FF r4805=FF r4806=FF "
              "r4807=FF\n"
              "[c2w] f=1 pc=$C2FC41 m=1 x=1 e=0 db=$00 sp=$1FEE a=$0000 b=60 77 88 99 r4804=FF r4805=FF r4806=FF "
              "r4807=FF\n");
    // With the chip: its four bank registers.
    static BridgeConsole with_sdd1;
    // Starting from a copy of the installed console keeps its other functions, so the bank
    // register values are the one thing that differs from the run above.
    with_sdd1 = *bridge_console();
    with_sdd1.sdd1_bank_registers = [](void*, uint8_t out[4]) {
        for (int i = 0; i < 4; ++i) out[i] = (uint8_t)(i + 1);
    };
    // The console stays installed until TearDown, after this function has returned, so with_sdd1
    // has to be static.
    bridge_console_install(&with_sdd1);
    g_cpu.S = kStackTop;
    EXPECT_TRUE(has(run(0xC2FC40), "b=EA 60 77 88 r4804=01 r4805=02 r4806=03 r4807=04\n"));
}

}  // namespace
