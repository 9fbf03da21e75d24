// Diagnostics that look at guest code or data in work RAM read work RAM itself, never the CPU
// bus: a bus read can reach I/O registers with read side effects, give open bus, or move the
// cartridge's last address. Each test watches the bus through a console stand-in that records
// every call (with a cartridge present, so even the last-address notice is seen).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "runtime/coverage.h"
#include "runtime/coverage_tables.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/write_log.h"
#include "support/bridge_fixture.h"
#include "support/cpu_fake_console.h"
#include "support/diag_fixture.h"

namespace {

uint32_t fnv(const std::vector<uint8_t>& bytes) {
    uint32_t h = 0x811C9DC5u;
    for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
    return h;
}

// `length` bytes of WRAM from a 24-bit address in bank $7E/$7F, wrapping within the bank.
std::vector<uint8_t> wram_bytes(uint32_t address, uint32_t length) {
    std::vector<uint8_t> out;
    const uint32_t base = (address >> 16) == 0x7F ? 0x10000 : 0;
    for (uint32_t i = 0; i < length; ++i) out.push_back(g_test_wram[base + ((address + i) & 0xFFFF)]);
    return out;
}

int body(CpuState*) { return 0; }

class WramDirect : public ::testing::Test {
protected:
    void SetUp() override {
        fake_install();
        diag_reset_capture_and_logs();
        for (uint32_t i = 0; i < sizeof g_test_wram; ++i) g_test_wram[i] = (uint8_t)(i * 7 + (i >> 8));
        bus = cpu_fake_console_install();
        cpu_bus_set_cart(reinterpret_cast<Cart*>(&cart_storage), 1);
    }
    void TearDown() override {
        cpu_fake_console_remove();
        diag_reset_capture_and_logs();
        fake_uninstall();
    }
    CpuFakeConsole* bus = nullptr;
    alignas(16) uint8_t cart_storage[64] = {};
};

TEST_F(WramDirect, TheRamGuardHashesWorkRam) {
    // One guard inside bank $7E, one wrapping from the end of bank $7F to its start.
    static AotEntry rows[2];
    static RamGuardRecord guards[2];
    const uint32_t at[2] = {0x7E2000, 0x7FFFF8};
    for (int i = 0; i < 2; ++i) {
        rows[i] = AotEntry{};
        rows[i].address = at[i];
        for (AotBody& b : rows[i].body) b = body;
        guards[i] = RamGuardRecord{at[i], 16, fnv(wram_bytes(at[i], 16))};
    }
    dispatch_install_tables(rows, 2, guards, 2);
    for (uint32_t address : at) {
        SCOPED_TRACE(address);
        EXPECT_EQ(dispatch_ram_guard_refuses(&g_cpu, address), 0);
        EXPECT_EQ(dispatch_has_body(&g_cpu, address), 1);
    }
    g_test_wram[0x10003] ^= 1;   // inside the wrapped guard's second half
    log_capture_begin();
    EXPECT_EQ(dispatch_ram_guard_refuses(&g_cpu, 0x7FFFF8), 1);
    EXPECT_NE(log_capture_end().find("no longer match the recompiled snapshot"), std::string::npos);
    EXPECT_EQ(bus->calls, std::vector<std::string>{});
    dispatch_install_tables(nullptr, 0, nullptr, 0);
}

TEST_F(WramDirect, TheRamRoutineSnapshotCopiesWorkRam) {
    diag_set_env("VELKOR_TIER2", "1");
    coverage_update_enabled();
    coverage_note_ram_routine(0x7FFF00, 0x808000, 3);
    ASSERT_EQ(coverage_ram_routine_count(), 1u);
    const RamRoutineSnapshot* r = coverage_ram_routine_at(0);
    const std::vector<uint8_t> want = wram_bytes(0x7FFF00, kRamRoutineBytes);
    EXPECT_EQ(std::vector<uint8_t>(r->bytes, r->bytes + kRamRoutineBytes), want);
    EXPECT_EQ(r->hash, fnv(want));
    coverage_note_ram_routine(0x7FFF00, 0x808000, 3);   // a second visit hashes again
    EXPECT_FALSE(r->changed);
    EXPECT_EQ(bus->calls, std::vector<std::string>{});
}

// The direct page at $2100 lies over the PPU's registers: the suffix shows dashes and reads
// nothing there.
TEST_F(WramDirect, TheWriteLogSuffixReadsNoRegisters) {
    const std::string dir = diag_scratch_dir("WramDirectSuffix");
    diag_set_env("VELKOR_WLOG_ADDR", ("1E70:1E7F:" + dir + "/log.txt").c_str());
    diag_set_env("VELKOR_WLOG_STATE", "1");
    g_cpu.D = 0x2100;
    cpu_write8(&g_cpu, 0x7E, 0x1E72, 0x11);
    const std::string log = diag_read_text(dir + "/log.txt");
    EXPECT_NE(log.find(" p34=------ p38=---- p3C=---- p3E=---- p42=-- p46=-- p4A=-- p4E=-- p52=-- p53=-- "
                       "p54=---- p56=-- p57=--\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(bus->calls, std::vector<std::string>{"last 7E:1E72"}) << "only the write itself";
}

}  // namespace
