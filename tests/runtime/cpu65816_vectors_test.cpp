// The public per-instruction 65816 records: every record of every file runs one step on a
// flat 16 MB memory through the core's byte callbacks, and the registers, P, E, every final
// memory byte, the set of bytes written and the cycle count (the length of the record's bus
// cycle list) must match. One test per file, so failures are reported by opcode file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/interp65816.h"

namespace {

const std::string kVectorDir = std::string(KESTRAVA_SHARED_DIR) + "/testdata/cpu65816";

// The bytes cover the whole 24-bit address space. The log keeps addresses in write order, repeats
// included, and has to be cleared before a step for its contents to belong to that step.
struct FlatMemory {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(1u << 24, 0);
    std::vector<uint32_t> written;
};

// The mask folds an address above 24 bits back into the vector, so no address can index past its
// end. ctx has to be the FlatMemory stored in cpu.context.
uint8_t flat_read(void* ctx, uint32_t address) {
    return static_cast<FlatMemory*>(ctx)->bytes[address & 0xFFFFFF];
}
// The address is logged even when the value equals what was already there, so a stray write shows
// up although memory looks unchanged.
void flat_write(void* ctx, uint32_t address, uint8_t value) {
    auto* m = static_cast<FlatMemory*>(ctx);
    m->bytes[address & 0xFFFFFF] = value;
    m->written.push_back(address & 0xFFFFFF);
}

// Both builders below fill this struct by position, so reordering its fields means reordering
// their initialisers too.
struct Regs {
    uint16_t a, x, y, s, pc, d;
    uint8_t dbr, pbr, p, e;
};

// All ten keys have to be present, because operator[] on a const json object cannot insert a
// missing one.
Regs regs_from_json(const nlohmann::json& j) {
    return Regs{j["a"].get<uint16_t>(),   j["x"].get<uint16_t>(),   j["y"].get<uint16_t>(),
                j["s"].get<uint16_t>(),   j["pc"].get<uint16_t>(),  j["d"].get<uint16_t>(),
                j["dbr"].get<uint8_t>(),  j["pbr"].get<uint8_t>(),  j["p"].get<uint8_t>(),
                j["e"].get<uint8_t>()};
}

Regs regs_from_cpu(const InterpCpu& c) {
    return Regs{c.A, c.X, c.Y, c.S, c.PC, c.D, c.DB, c.PB, interp_cpu_get_p(&c), c.E};
}

// The longest result is 65 characters (E=255), well inside the buffer.
std::string describe(const Regs& r) {
    char text[160];
    std::snprintf(text, sizeof(text), "A=%04X X=%04X Y=%04X S=%04X PC=%04X D=%04X DB=%02X PB=%02X P=%02X E=%u", r.a,
                  r.x, r.y, r.s, r.pc, r.d, r.dbr, r.pbr, r.p, r.e);
    return text;
}

bool same(const Regs& a, const Regs& b) {
    return a.a == b.a && a.x == b.x && a.y == b.y && a.s == b.s && a.pc == b.pc && a.d == b.d && a.dbr == b.dbr &&
           a.pbr == b.pbr && a.p == b.p && a.e == b.e;
}

// The parameter is a bare file name such as those vector_files() returns; the test adds the
// directory itself.
class VectorFile : public ::testing::TestWithParam<std::string> {};

TEST_P(VectorFile, EveryRecordMatches) {
    const std::string path = kVectorDir + "/" + GetParam();
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << "cannot open " << path;
    // With exceptions switched off, a malformed file comes back as a discarded value, which the
    // next assertion turns into an ordinary test failure.
    const nlohmann::json records = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(records.is_discarded()) << "not JSON: " << path;
    ASSERT_TRUE(records.is_array());
    ASSERT_FALSE(records.empty());

    static FlatMemory memory;   // 16 MB, reused by every file; cleared record by record
    // One cpu serves all records of a file, so state that a step may change has to be set again
    // before the next step.
    InterpCpu cpu{};
    cpu.context = &memory;
    cpu.read8 = flat_read;
    cpu.write8 = flat_write;
    interp_cpu_set_brk_warning(&cpu, false);

    int failures = 0;
    std::ostringstream report;
    for (const auto& record : records) {
        const auto& init = record["initial"];
        const auto& fin = record["final"];
        const Regs initial = regs_from_json(init);
        const Regs expected = regs_from_json(fin);
        // Seeding bypasses flat_write, so the initial cells never count as writes made by the
        // step.
        for (const auto& cell : init["ram"]) memory.bytes[cell[0].get<uint32_t>()] = cell[1].get<uint8_t>();
        memory.written.clear();

        cpu.A = initial.a;
        cpu.X = initial.x;
        cpu.Y = initial.y;
        // In emulation mode the processor's S has $01 as its high byte by construction; the
        // records store a free 16-bit value there and expect page-1 results.
        cpu.S = initial.e ? static_cast<uint16_t>(0x0100 | (initial.s & 0xFF)) : initial.s;
        cpu.PC = initial.pc;
        cpu.D = initial.d;
        cpu.DB = initial.dbr;
        cpu.PB = initial.pbr;
        cpu.E = initial.e;
        interp_cpu_set_p(&cpu, initial.p);
        // A halt or a pending interrupt left over from one record would otherwise change what the
        // next step does.
        cpu.irq_wanted = cpu.nmi_wanted = cpu.waiting = cpu.stopped = 0;

        const int cycles = interp_cpu_step(&cpu);
        const Regs got = regs_from_cpu(cpu);

        std::vector<std::string> problems;
        if (!same(got, expected)) problems.push_back("registers " + describe(got) + " want " + describe(expected));
        // Collected here for two later uses: telling stray writes from expected ones, and clearing
        // memory afterwards.
        std::set<uint32_t> final_addresses;
        for (const auto& cell : fin["ram"]) {
            const uint32_t address = cell[0].get<uint32_t>();
            final_addresses.insert(address);
            // Read as unsigned rather than as a byte, so an out-of-range number in the file shows
            // as a mismatch instead of being truncated.
            const unsigned want = cell[1].get<unsigned>();
            if (memory.bytes[address] != want) {
                char text[96];
                std::snprintf(text, sizeof(text), "mem[%06X]=%02X want %02X", address, memory.bytes[address], want);
                problems.push_back(text);
            }
        }
        // An address written twice is in the log twice, so a repeated stray write is reported
        // twice.
        for (uint32_t address : memory.written) {
            if (!final_addresses.count(address)) {
                char text[64];
                std::snprintf(text, sizeof(text), "stray write at %06X", address);
                problems.push_back(text);
            }
        }
        const int want_cycles = static_cast<int>(record["cycles"].size());
        if (cycles != want_cycles)
            problems.push_back("cycles " + std::to_string(cycles) + " want " + std::to_string(want_cycles));

        if (!problems.empty()) {
            // The counter keeps running past five, so the final message gives the true total while
            // the report stays short.
            if (++failures <= 5) {
                report << "  " << record["name"].get<std::string>() << " from " << describe(initial) << ":";
                for (const auto& p : problems) report << " " << p << ";";
                report << "\n";
            }
        }
        // Leave the memory zeroed for the next record.
        for (const auto& cell : init["ram"]) memory.bytes[cell[0].get<uint32_t>()] = 0;
        // Memory changes only by seeding or through flat_write, so clearing the seeded, final and
        // written addresses restores all zeros without wiping 16 MB per record.
        for (uint32_t address : final_addresses) memory.bytes[address] = 0;
        for (uint32_t address : memory.written) memory.bytes[address] = 0;
    }
    EXPECT_EQ(failures, 0) << GetParam() << ": " << failures << " of " << records.size()
                           << " records differ (first ones below)\n"
                           << report.str();
}

// The error_code overload makes a missing folder yield an empty list instead of throwing while the
// tests are being registered. The size check leaves out a file named just ".json".
std::vector<std::string> vector_files() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(kVectorDir, error)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.size() > 5 && name.substr(name.size() - 5) == ".json") names.push_back(name);
    }
    // Directory order is unspecified; sorting keeps the test order the same between machines.
    std::sort(names.begin(), names.end());
    return names;
}

// Cuts the ".json" that vector_files() guarantees. GoogleTest names may not contain dots, so
// "ea.n.json" becomes "op_ea_n". Two files differing only in '.' against '_' would collide, and
// names have to be unique.
std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = "op_" + info.param.substr(0, info.param.size() - 5);
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cpu65816, VectorFile, ::testing::ValuesIn(vector_files()), test_name);

// An empty or missing folder creates no VectorFile cases that could fail, so this test makes the
// absence visible.
TEST(Cpu65816Vectors, TheVectorFolderIsPresent) {
    EXPECT_GE(vector_files().size(), 1u) << "no vector files under " << kVectorDir;
}

}  // namespace
