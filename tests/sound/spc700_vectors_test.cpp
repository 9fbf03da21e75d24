// Public per-instruction SPC700 records: each runs one instruction on a flat 64 KB RAM and
// compares the registers, the status byte, the final memory, the cycle count and the bus
// activity cycle by cycle: every read and write the core makes must fall on the recorded
// cycle, with the recorded address and value, and the core makes no access the record lacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sound/spc700.h"

namespace {

using nlohmann::json;

struct Access {
    int cycle;
    int address;
    int value;
    bool write;
    bool operator==(const Access& o) const {
        return cycle == o.cycle && address == o.address && value == o.value && write == o.write;
    }
};

struct FlatRam {
    uint8_t mem[65536];
    std::vector<Access> log;
};

uint8_t flat_read(void* ctx, uint16_t a, uint8_t cycle) {
    FlatRam* ram = static_cast<FlatRam*>(ctx);
    ram->log.push_back({cycle, a, ram->mem[a], false});
    return ram->mem[a];
}
void flat_write(void* ctx, uint16_t a, uint8_t v, uint8_t cycle) {
    FlatRam* ram = static_cast<FlatRam*>(ctx);
    ram->log.push_back({cycle, a, v, true});
    ram->mem[a] = v;
}

// The record's accesses: its reads that carry a value and its writes, at their cycle. Reads
// without a value are idle cycles of the instruction, as are the waits.
std::vector<Access> recorded_accesses(const json& cycles) {
    std::vector<Access> out;
    for (size_t i = 0; i < cycles.size(); i++) {
        const json& c = cycles[i];
        const std::string kind = c[2].get<std::string>();
        if (kind == "write") out.push_back({(int)i, c[0].get<int>(), c[1].get<int>(), true});
        else if (kind == "read" && !c[1].is_null())
            out.push_back({(int)i, c[0].get<int>(), c[1].get<int>(), false});
    }
    return out;
}

std::string describe(const std::vector<Access>& list) {
    std::string out;
    for (const Access& a : list)
        out += " " + std::to_string(a.cycle) + (a.write ? ":W " : ":R ") + std::to_string(a.address) +
               "=" + std::to_string(a.value);
    return out;
}

// Opcodes whose taken branch adds two cycles to the table's count.
bool conditional_branch(int op) {
    return (op & 0x1F) == 0x10 || (op & 0x0F) == 0x03 || op == 0x2E || op == 0xDE || op == 0x6E ||
           op == 0xFE;
}

// Deliberate differences of this core from the recorded hardware behaviour. Each entry names
// the field it excuses for one opcode; everything else of the record is still compared.
struct Allowance {
    uint8_t opcode;
    bool cycles;      // cycle count may differ
    bool pc;          // program counter may differ
    const char* why;
};
const Allowance kAllowances[] = {
    // SLEEP and STOP halt the core after their base cycles; the records model a longer fixed
    // cycle list.
    {0xEF, true, false, "SLEEP halts"},
    {0xFF, true, false, "STOP halts"},
};

const Allowance* allowance_for(uint8_t op) {
    for (const Allowance& a : kAllowances)
        if (a.opcode == op) return &a;
    return nullptr;
}

std::string vector_dir() { return std::string(KESTRAVA_SHARED_DIR) + "/testdata/spc700"; }

class SpcVectors : public ::testing::TestWithParam<int> {};

TEST_P(SpcVectors, EveryRecordMatches) {
    const int op = GetParam();
    char name[16];
    snprintf(name, sizeof name, "/%02x.json", op);
    std::ifstream in(vector_dir() + name);
    ASSERT_TRUE(in.good()) << "missing vector file " << name;
    json records = json::parse(in);
    ASSERT_TRUE(records.is_array());
    ASSERT_FALSE(records.empty());

    const Allowance* allow = allowance_for((uint8_t)op);
    static FlatRam ram;
    Spc700 spc{};
    SpcBusHooks bus{flat_read, flat_write, &ram};
    int failures = 0;
    for (const json& rec : records) {
        const json& ini = rec["initial"];
        const json& fin = rec["final"];
        memset(ram.mem, 0, sizeof ram.mem);
        for (const json& cell : ini["ram"]) ram.mem[cell[0].get<int>()] = (uint8_t)cell[1].get<int>();
        spc = Spc700{};
        spc.pc = (uint16_t)ini["pc"].get<int>();
        spc.a = (uint8_t)ini["a"].get<int>();
        spc.x = (uint8_t)ini["x"].get<int>();
        spc.y = (uint8_t)ini["y"].get<int>();
        spc.sp = (uint8_t)ini["sp"].get<int>();
        spc_unpack_psw(&spc, (uint8_t)ini["psw"].get<int>());

        ram.log.clear();
        int cycles = spc_step_on_bus(&spc, &bus);

        bool relax_cycles = allow && allow->cycles;
        bool relax_pc = allow && allow->pc;
        std::string diff;
        auto check = [&](const char* what, int got, int want) {
            if (got != want) diff += std::string(" ") + what + "=" + std::to_string(got) +
                                     " want " + std::to_string(want);
        };
        check("a", spc.a, fin["a"].get<int>());
        check("y", spc.y, fin["y"].get<int>());
        check("psw", spc_pack_psw(&spc), fin["psw"].get<int>());
        check("x", spc.x, fin["x"].get<int>());
        check("sp", spc.sp, fin["sp"].get<int>());
        if (!relax_pc) check("pc", spc.pc, fin["pc"].get<int>());
        if (!relax_cycles) check("cycles", cycles, (int)rec["cycles"].size());
        // The core's own count is the table's, plus 2 for a taken branch.
        const int extra = cycles - kSpcBaseCycles[op];
        if (!(extra == 0 || (extra == 2 && conditional_branch(op))))
            diff += " cycles=" + std::to_string(cycles) + " against the table's " +
                    std::to_string(kSpcBaseCycles[op]);
        const std::vector<Access> want = recorded_accesses(rec["cycles"]);
        if (!(ram.log == want)) diff += " bus:" + describe(ram.log) + " want" + describe(want);
        for (const json& cell : fin["ram"]) {
            int addr = cell[0].get<int>();
            if (ram.mem[addr] != cell[1].get<int>())
                diff += " ram[" + std::to_string(addr) + "]=" + std::to_string(ram.mem[addr]) +
                        " want " + std::to_string(cell[1].get<int>());
        }
        if (!diff.empty() && ++failures <= 3)
            ADD_FAILURE() << rec["name"].get<std::string>() << ":" << diff;
    }
    EXPECT_EQ(failures, 0) << "records failing for opcode " << name;
}

INSTANTIATE_TEST_SUITE_P(AllOpcodes, SpcVectors, ::testing::Range(0, 256),
                         [](const ::testing::TestParamInfo<int>& info) {
                             char buf[8];
                             snprintf(buf, sizeof buf, "op%02X", info.param);
                             return std::string(buf);
                         });

}  // namespace
