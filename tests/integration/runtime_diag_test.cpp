// The coverage capture and the write logs over whole frames of a program none of whose routines
// has a body (runtime_diag.s): the checkpoint and the journal it leaves, the address log of its
// stores through three banks, and the halt.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "common/diag_env.h"
#include "console/runtime_init.h"
#include "console/snes.h"
#include "integration/support/int_harness.h"
#include "platform/platform.h"
#include "runtime/bridge_diag.h"
#include "runtime/coverage.h"
#include "runtime/coverage_tables.h"
#include "base/hash.h"
#include "runtime/interp_bridge.h"
#include "base/switches.h"
#include "runtime/write_log.h"

namespace {

using ordered = nlohmann::ordered_json;

uint32_t hex(const ordered& text) { return (uint32_t)std::stoul(text.get<std::string>(), nullptr, 16); }

// The program's one-time part is done at $7E:0010 = $A5; a few more frames run its NMI handler.
Snes* run_program(const std::vector<uint8_t>& rom) {
    Snes* s = int_boot(rom, int_test_title());
    if (!s) return nullptr;
    for (int frame = 0; frame < 10 && s->wram[0x10] != 0xA5; ++frame) int_run_frames(1);
    if (s->wram[0x10] != 0xA5) return nullptr;
    int_run_frames(4);
    return s;
}

class RuntimeDiag : public ::testing::Test {
protected:
    void SetUp() override {
        diag_reset_capture_and_logs();
        rom = int_read_rom("runtime_diag.sfc");
        ASSERT_FALSE(rom.empty()) << "runtime_diag.sfc was not built";
    }
    void TearDown() override { diag_reset_capture_and_logs(); }

    // The byte of the image at a LoROM address of banks $00-$03.
    uint8_t rom_byte(uint32_t address) const { return rom[((address >> 16) & 0x7F) * 0x8000 + (address & 0x7FFF)]; }
    uint16_t rom_word(uint32_t address) const {
        return (uint16_t)(rom_byte(address) | rom_byte((address & 0xFF0000) | ((address + 1) & 0xFFFF)) << 8);
    }

    std::vector<uint8_t> rom;
};

TEST_F(RuntimeDiag, CaptureOffRecordsNothing) {
    ASSERT_NE(run_program(rom), nullptr);
    EXPECT_FALSE(coverage_capture_on());
    EXPECT_STREQ(coverage_enable_source(), "default");
    EXPECT_EQ(coverage_site_count(), 0u);
    EXPECT_STREQ(coverage_capture_id(), "") << "never named";
}

TEST_F(RuntimeDiag, ACaptureLeavesACheckpointAndAJournalOfEveryGap) {
    const std::string dir = diag_scratch_dir("RuntimeDiagCapture");
    diag_set_env("VELKOR_TIER2", "1");
    diag_set_env("VELKOR_COVERAGE_DIR", dir.c_str());
    log_capture_begin();
    Snes* s = run_program(rom);
    const uint64_t steps = bridge_step_count();   // the boot's machine reset starts the ring over
    runtime_flush_coverage();
    coverage_close_journal();
    const std::string err = log_capture_end();
    ASSERT_NE(s, nullptr);

    const std::string id = coverage_capture_id();
    const std::string path = dir + "/integration/" + id + ".json";
    EXPECT_NE(err.find("[coverage] enabled (environment); export: " + path + "\n"), std::string::npos) << err;
    const std::string text = diag_read_text(path);
    ordered doc = ordered::parse(text, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << text.substr(0, 300);
    std::vector<std::string> keys;
    for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"schema", "capture_id", "rom_title", "sequence", "identity",
                                              "total_tier_hits", "distinct_sites", "overflowed_tuples",
                                              "journal_write_failures", "discoveries", "ram_routines_overflow",
                                              "ram_routines", "dropped_cost_samples", "costs", "checkpoint_complete"}));
    EXPECT_EQ(doc["schema"], "velkor tier2 coverage v2");
    EXPECT_EQ(doc["checkpoint_complete"], true);
    EXPECT_EQ(doc["capture_id"], id);
    EXPECT_EQ(doc["rom_title"], "integration");
    uint8_t digest[32];
    sha256_digest(rom.data(), rom.size(), digest);
    char sha[65];
    for (int i = 0; i < 32; ++i) snprintf(sha + 2 * i, 3, "%02x", digest[i]);
    EXPECT_EQ(doc["identity"]["rom_sha256"], sha);
    EXPECT_EQ(doc["identity"]["module_id"], "main");
    EXPECT_EQ(doc["identity"]["mapper"], "lorom");
    EXPECT_EQ(doc["total_tier_hits"], 0) << "no body fell back";
    EXPECT_EQ(doc["overflowed_tuples"], 0);
    EXPECT_EQ(doc["journal_write_failures"], 0);

    // Six gaps: JSL to the RAM routine, JSR near_sub, JSL far_sub, JSR (table,X), the NMI
    // handler's JSR near_sub, and JMP (vector). Each site and target is what the instruction
    // in the image says.
    const ordered& sites = doc["discoveries"];
    ASSERT_EQ(doc["distinct_sites"], 6);
    ASSERT_EQ(sites.size(), 6u);
    std::map<uint32_t, int> calls_to;
    uint32_t ram_call_site = 0;
    int gotos = 0;
    for (const ordered& site : sites) {
        const uint32_t at = hex(site["site_pc24"]);
        const uint32_t target = hex(site["target_pc24"]);
        const uint8_t op = rom_byte(at);
        const uint16_t operand = rom_word(at + 1);
        SCOPED_TRACE(site.dump());
        EXPECT_EQ(site["entry_mx"], "M1X0");
        EXPECT_EQ(site["emulation"], 0);
        EXPECT_EQ(site["fallback_reason"], "missing_entry");
        EXPECT_EQ(site["pending_hits"], 0);
        if (site["site_kind"] == "goto_gap") {
            gotos++;
            ASSERT_EQ(op, 0x6C) << "JMP (a)";
            EXPECT_EQ(target, rom_word(operand));
            continue;
        }
        ASSERT_EQ(site["site_kind"], "call_gap");
        if (op == 0x22) {
            EXPECT_EQ(target, (uint32_t)operand | (uint32_t)rom_byte(at + 3) << 16);
            if (target == 0x7E3000) ram_call_site = at;
        } else if (op == 0x20) {
            EXPECT_EQ(target, (at & 0xFF0000) | operand);
        } else {
            ASSERT_EQ(op, 0xFC) << "JSR (a,X) with X = 0";
            EXPECT_EQ(target, (at & 0xFF0000) | rom_word((at & 0xFF0000) | operand));
        }
        calls_to[target] += (int)site["observed_hits"].get<int>();
    }
    EXPECT_EQ(gotos, 1);
    EXPECT_NE(ram_call_site, 0u);
    // near_sub counts its calls at $0011: once from the reset code, then once per NMI.
    EXPECT_EQ(calls_to.size(), 4u);
    int most = 0;
    for (const auto& [target, hits] : calls_to) most = std::max(most, hits);
    EXPECT_EQ(most, s->wram[0x11]);

    // The routine run from WRAM, as the program copied it.
    ASSERT_EQ(doc["ram_routines"].size(), 1u);
    const ordered& routine = doc["ram_routines"][0];
    EXPECT_EQ(routine["entry_pc24"], "0x7E3000");
    EXPECT_EQ(hex(routine["first_caller"]), ram_call_site);
    EXPECT_EQ(routine["bytes"].get<std::string>().substr(0, 12), "A9428D20036B");
    EXPECT_EQ(routine["nondeterministic"], false);
    char hash[16];
    snprintf(hash, sizeof hash, "0x%08X", int_fnv(s->wram + 0x3000, 512));
    EXPECT_EQ(routine["hash"], hash);

    // Every interpreted instruction is in the costs, all of the main CPU.
    uint64_t instructions = 0, cycles = 0;
    for (const ordered& c : doc["costs"]) {
        EXPECT_EQ(c["processor"], "snes_cpu");
        instructions += c["interpreted_instructions"].get<uint64_t>();
        cycles += c["guest_cycles"].get<uint64_t>();
    }
    EXPECT_EQ(instructions, steps);
    EXPECT_GE(cycles, 2 * instructions);

    // The journal: one row per site, at its first (and only kind of) outcome.
    const std::vector<std::string> rows = diag_lines(diag_read_text(dir + "/integration/" + id + ".jsonl"));
    ASSERT_EQ(rows.size(), 6u);
    std::set<std::string> seen;
    for (const std::string& line : rows) {
        ordered row = ordered::parse(line, nullptr, false);
        ASSERT_FALSE(row.is_discarded()) << line;
        EXPECT_EQ(row["schema"], "velkor tier2 discovery v2");
        EXPECT_EQ(row["capture_id"], id);
        EXPECT_EQ(row["row"]["observed_hits"], 1);
        seen.insert(row["row"]["site_pc24"].get<std::string>() + row["row"]["target_pc24"].get<std::string>());
    }
    EXPECT_EQ(seen.size(), 6u);
}

TEST_F(RuntimeDiag, TheAddressLogTakesTheStoresOfAllThreeBanks) {
    const std::string dir = diag_scratch_dir("RuntimeDiagWlog");
    const std::string path = dir + "/wlog.txt";
    diag_set_env("VELKOR_WLOG_ADDR", ("1E70:1E7F:" + path).c_str());
    diag_set_env("VELKOR_WLOG_STATE", "1");
    ASSERT_NE(run_program(rom), nullptr);
    const std::vector<std::string> lines = diag_lines(diag_read_text(path));
    ASSERT_EQ(lines.size(), 3u) << diag_read_text(path);
    const char* const banks[] = {"7E:1E72=11", "00:1E72=22", "80:1E72=33"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(lines[i]);
        const std::string& line = lines[i];
        EXPECT_EQ(line.substr(0, 8), "f0      ");
        EXPECT_EQ(line.substr(8, 10), banks[i]);
        // The current function is the name of the run the frame driver entered at the reset vector.
        char name[32];
        snprintf(name, sizeof name, " w1 interp@$%06X ", rom_word(0x00FFFC));
        EXPECT_EQ(line.substr(18, 19), name);
        // The registers as the store found them: 8-bit A holding the value, 16-bit index.
        const size_t a = line.find(" A=");
        ASSERT_NE(a, std::string::npos);
        EXPECT_EQ(line.substr(a + 5, 2), std::string(banks[i]).substr(8, 2));
        EXPECT_NE(line.find(" D=0000 DB=00 M=1 Xf=0 IPC="), std::string::npos);
        // IPC is the store itself: STA long to this bank's $1E72.
        const size_t ipc = line.find("IPC=");
        const uint32_t pc = (uint32_t)std::stoul(line.substr(ipc + 4, 6), nullptr, 16);
        EXPECT_EQ(rom_byte(pc), 0x8F);
        EXPECT_EQ(rom_word(pc + 1), 0x1E72);
        EXPECT_EQ(line.substr(ipc + 10), " p34=000000 p38=0000 p3C=0000 p3E=0000 p42=00 p46=00 p4A=00 p4E=00 "
                                         "p52=00 p53=00 p54=0000 p56=00 p57=00");
    }
}

TEST_F(RuntimeDiag, TheHaltEndsTheRunWithCode42AfterTheRecentSteps) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string dir = diag_scratch_dir("RuntimeDiagHalt");
    diag_set_env("VELKOR_WLOG_ADDR", ("0100:0101:" + dir + "/wlog.txt").c_str());
    diag_set_env("VELKOR_WLOG_ADDR_HALT", "0101:10");
    // $0F00 first (high byte $0F on $0101: below the minimum), then $1200.
    EXPECT_EXIT(run_program(rom), testing::ExitedWithCode(42),
                "\\[wlog_addr\\] HALT: write of 12 to g_ram\\[0101\\] at frame=0 func=interp@\\$00[0-9A-F]{4} "
                "IPC=00[0-9A-F]{4} -- exiting for post-mortem\n"
                "\\[interp_recent\\] last [0-9]+ interp steps \\(of [0-9]+ total\\):\n"
                "(  f0 .*\n)+"
                "\\[interp_edges\\]");
}

}  // namespace
