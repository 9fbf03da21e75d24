// The write logs: the address log's lines, its cap, its halt and its state suffix; the call
// log's scopes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/cpu_state.h"
#include "runtime/write_log.h"
#include "support/bridge_fixture.h"
#include "support/diag_fixture.h"

namespace {

class WriteLog : public ::testing::Test {
protected:
    void SetUp() override {
        fake_install();   // frame 1, the test WRAM
        diag_reset_capture_and_logs();
        dir = diag_scratch_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        path = dir + "/log.txt";
    }
    void TearDown() override {
        diag_reset_capture_and_logs();
        fake_uninstall();
    }
    void address_log(const char* range) { diag_set_env("VELKOR_WLOG_ADDR", (std::string(range) + ":" + path).c_str()); }
    std::string log() const { return diag_read_text(path); }
    long lines() const {
        const std::string text = log();
        return std::count(text.begin(), text.end(), '\n');
    }

    std::string dir, path;
};

TEST_F(WriteLog, TheAddressLogTakesEveryBankThatReachesTheRange) {
    address_log("1E70:1E7F");
    cpu_write8(&g_cpu, 0x7E, 0x1E72, 0x11);
    cpu_write8(&g_cpu, 0x00, 0x1E72, 0x22);
    cpu_write8(&g_cpu, 0x80, 0x1E72, 0x33);
    cpu_write8(&g_cpu, 0x7E, 0x1E80, 0x44);   // outside the range
    cpu_write8(&g_cpu, 0x7E, 0x1E6F, 0x45);
    cpu_write16(&g_cpu, 0x7E, 0x1E7E, 0xBEEF);
    wlog_wram_write_hook(0x11E70, 0x66, "wmdata");
    wlog_wram_write_hook(0x01E71, 0x34, "snes_write");
    EXPECT_EQ(log(),
              "f1      7E:1E72=11 w1 (none)\n"
              "f1      00:1E72=22 w1 (none)\n"
              "f1      80:1E72=33 w1 (none)\n"
              "f1      7E:1E7E=BEEF w2 (none)\n"
              "f1      7F:1E70=66 w1 (none) via=wmdata\n"
              "f1      7E:1E71=34 w1 (none) via=snes_write\n");
    EXPECT_EQ(wlog_addr_state(), 1);
}

TEST_F(WriteLog, VariablesThatDoNotParseLeaveTheLogOff) {
    for (const std::string& spec :
         std::vector<std::string>{"", "zz", "1E70:1E7F", "1E70:1E7F:", "1E70:1E7F:" + dir + "/missing/log.txt"}) {
        SCOPED_TRACE(spec);
        diag_reset_capture_and_logs();
        diag_set_env("VELKOR_WLOG_ADDR", spec.c_str());
        cpu_write8(&g_cpu, 0x7E, 0x1E72, 0x11);
        EXPECT_EQ(wlog_addr_state(), 0);
    }
}

// The cap counts lines; once it is reached, writes are neither logged nor tested for the halt.
TEST_F(WriteLog, TheLineCapAlsoEndsTheHaltTest) {
    struct Row {
        const char* cap;
        int lines;
    };
    for (const Row& r : {Row{"2", 2}, Row{"0x3", 3}, Row{"04", 4}}) {
        SCOPED_TRACE(r.cap);
        diag_reset_capture_and_logs();
        address_log("0100:0101");
        diag_set_env("VELKOR_WLOG_ADDR_CAP", r.cap);
        diag_set_env("VELKOR_WLOG_ADDR_HALT", "0101:10");
        for (int i = 0; i < r.lines; ++i) cpu_write8(&g_cpu, 0x7E, 0x0100, (uint8_t)i);
        cpu_write8(&g_cpu, 0x7E, 0x0101, 0xFF);   // would halt below the cap
        EXPECT_EQ(lines(), r.lines);
    }
}

TEST_F(WriteLog, TheHaltEndsTheProcessAfterTheRecentSteps) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    address_log("0000:FFFF");
    diag_set_env("VELKOR_WLOG_ADDR_HALT", "0101:10");
    // None of these reaches $10 at WRAM offset $0101.
    cpu_write16(&g_cpu, 0x7E, 0x0100, 0x0F00);   // the high byte lands on $0101
    cpu_write8(&g_cpu, 0x7E, 0x0101, 0x0F);
    cpu_write8(&g_cpu, 0x7E, 0x0102, 0xFF);      // another offset
    cpu_write16(&g_cpu, 0x7E, 0x00FF, 0xFFFF);   // its high byte lands on $0100
    cpu_write8(&g_cpu, 0x7F, 0x0101, 0xFF);      // WRAM offset $10101
    cpu_write8(&g_cpu, 0x40, 0x0101, 0xFF);      // not WRAM at all
    EXPECT_EQ(lines(), 6);
    struct Row {
        uint8_t bank;
        uint16_t address;
        uint16_t value;
        int width;
        const char* byte;
    };
    const Row rows[] = {
        {0x7E, 0x0100, 0x1200, 2, "12"},   // the high byte of a word one below
        {0x00, 0x0101, 0x0010, 1, "10"},   // the low mirror, exactly the minimum
        {0x80, 0x0101, 0x00FE, 2, "FE"},   // a word at the offset tests its low byte
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.byte);
        EXPECT_EXIT(
            {
                if (r.width == 2) cpu_write16(&g_cpu, r.bank, r.address, r.value);
                else cpu_write8(&g_cpu, r.bank, r.address, (uint8_t)r.value);
            },
            testing::ExitedWithCode(42),
            std::string("\\[wlog_addr\\] HALT: write of ") + r.byte +
                " to g_ram\\[0101\\] at frame=1 func=\\(none\\) IPC=000000 -- exiting for post-mortem\n"
                "\\[interp_recent\\] last [0-9]+ interp steps");
    }
}

TEST_F(WriteLog, TheStateSuffixShowsTheRegistersAndTheDirectPage) {
    address_log("1E70:1E7F");
    diag_set_env("VELKOR_WLOG_STATE", "");   // on when present at all
    g_cpu.A = 0x1234;
    g_cpu.X = 0x0005;
    g_cpu.Y = 0x0006;
    g_cpu.S = 0x1FF0;
    g_cpu.DB = 0x7E;
    g_cpu.M = 1;
    g_cpu.X_flag = 0;
    // D = $1FC9: the variables at $34-$36 are the last bytes of work RAM below $2000; the rest
    // lie beyond it and print as dashes.
    g_cpu.D = 0x1FC9;
    g_test_wram[0x1FFD] = 0xCD;
    g_test_wram[0x1FFE] = 0xAB;
    g_test_wram[0x1FFF] = 0xEF;
    cpu_write8(&g_cpu, 0x7E, 0x1E72, 0x11);
    // D = 0: every variable from work RAM.
    g_cpu.D = 0;
    for (int i = 0x34; i <= 0x57; ++i) g_test_wram[i] = (uint8_t)(0xA0 + i);
    cpu_write8(&g_cpu, 0x7E, 0x1E73, 0x22);
    EXPECT_EQ(log(),
              "f1      7E:1E72=11 w1 (none) A=1234 X=0005 Y=0006 S=1FF0 D=1FC9 DB=7E M=1 Xf=0 IPC=000000 "
              "p34=EFABCD p38=---- p3C=---- p3E=---- p42=-- p46=-- p4A=-- p4E=-- p52=-- p53=-- p54=---- p56=-- "
              "p57=--\n"
              "f1      7E:1E73=22 w1 (none) A=1234 X=0005 Y=0006 S=1FF0 D=0000 DB=7E M=1 Xf=0 IPC=000000 "
              "p34=D6D5D4 p38=D9D8 p3C=DDDC p3E=DFDE p42=E2 p46=E6 p4A=EA p4E=EE p52=F2 p53=F3 p54=F5F4 p56=F6 "
              "p57=F7\n");
}

TEST_F(WriteLog, CallScopesLogTheirWritesForTheFirstCallsThatWrite) {
    diag_set_env("VELKOR_WLOG", path.c_str());
    auto scope = [](const char* name, int writes, uint16_t a_at_exit) {
        g_cpu.A = 0x00AA;
        g_cpu.X = 0x0001;
        g_cpu.Y = 0x0002;
        g_cpu.M = 1;
        g_cpu.X_flag = 1;
        g_cpu.DB = 0x7E;
        g_cpu.PB = 0x80;
        if (wlog_call_may_open()) wlog_open_call(name);
        for (int i = 0; i < writes; ++i) cpu_write8(&g_cpu, 0x7E, (uint16_t)(0x0200 + i), (uint8_t)(0x10 + i));
        g_cpu.A = a_at_exit;
        wlog_close_call();
    };
    scope("first", 2, 0x00BB);
    scope("silent", 0, 0x00CC);   // writes nothing: no lines, does not count
    const std::string long_name(100, 'n');
    scope(long_name.c_str(), 1, 0x00DD);
    cpu_write16(&g_cpu, 0x7E, 0x0300, 0x1234);   // outside any scope
    wlog_open_call("third");
    cpu_write16(&g_cpu, 0x7E, 0x0300, 0x5678);
    wlog_close_call();
    EXPECT_FALSE(wlog_call_may_open()) << "three calls logged";
    wlog_open_call("fourth");
    EXPECT_FALSE(wlog_call_active());
    cpu_write8(&g_cpu, 0x7E, 0x0400, 0x01);
    wlog_close_call();
    EXPECT_EQ(log(), "# CALL 0 first A=00AA X=0001 Y=0002 M=1 Xf=1 DB=7E PB=80\n"
                     "7E:0200=10 w1\n"
                     "7E:0201=11 w1\n"
                     "# EXIT 0 A=00BB X=0001 Y=0002 M=1 Xf=1 DB=7E\n"
                     "# CALL 1 " + std::string(79, 'n') + " A=00AA X=0001 Y=0002 M=1 Xf=1 DB=7E PB=80\n"
                     "7E:0200=10 w1\n"
                     "# EXIT 1 A=00DD X=0001 Y=0002 M=1 Xf=1 DB=7E\n"
                     "# CALL 2 third A=00DD X=0001 Y=0002 M=1 Xf=1 DB=7E PB=80\n"
                     "7E:0300=5678 w2\n"
                     "# EXIT 2 A=00DD X=0001 Y=0002 M=1 Xf=1 DB=7E\n");
}

}  // namespace
