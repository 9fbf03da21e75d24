// Public per-instruction SPC700 records: each runs one instruction on a flat 64 KB RAM and
// compares the registers, the status byte, the final memory and the cycle count.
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

struct FlatRam {
    uint8_t mem[65536];
};

uint8_t flat_read(void* ctx, uint16_t a) { return static_cast<FlatRam*>(ctx)->mem[a]; }
void flat_write(void* ctx, uint16_t a, uint8_t v) { static_cast<FlatRam*>(ctx)->mem[a] = v; }

// Deliberate differences of this core from the recorded hardware behaviour. Each entry names
// the field it excuses for one opcode; everything else of the record is still compared.
struct Allowance {
    uint8_t opcode;
    bool cycles;      // cycle count may differ
    bool a_y_psw;     // A, Y and the status byte may differ (DIV overflow results)
    bool pc;          // program counter may differ
    const char* why;
};
const Allowance kAllowances[] = {
    // EI and DI take 2 cycles: the core has no interrupt input to wait for.
    {0xA0, true, false, false, "EI is 2 cycles"},
    {0xC0, true, false, false, "DI is 2 cycles"},
    // DIV computes the full quotient and remainder (A = q & $FF, Y = r); the hardware's
    // 9-bit shift-subtract result differs once the quotient exceeds 511 or X = 0.
    {0x9E, false, true, false, "DIV full-division results"},
    // SLEEP and STOP halt the core after their base cycles; the records model a longer fixed
    // cycle list.
    {0xEF, true, false, false, "SLEEP halts"},
    {0xFF, true, false, false, "STOP halts"},
};

const Allowance* allowance_for(uint8_t op) {
    for (const Allowance& a : kAllowances)
        if (a.opcode == op) return &a;
    return nullptr;
}

// DIV results may differ only where the simplified form is documented to differ: a quotient
// above 511 (the hardware's 9-bit result) or X = 0. Otherwise it must match exactly.
bool div_needs_allowance(const json& initial) {
    unsigned ya = (unsigned)initial["y"].get<int>() << 8 | (unsigned)initial["a"].get<int>();
    unsigned x = (unsigned)initial["x"].get<int>();
    return x == 0 || ya / x > 511;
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

        int cycles = spc_step_on_bus(&spc, &bus);

        bool relax_ayp = allow && allow->a_y_psw && div_needs_allowance(ini);
        bool relax_cycles = allow && allow->cycles;
        bool relax_pc = allow && allow->pc;
        std::string diff;
        auto check = [&](const char* what, int got, int want) {
            if (got != want) diff += std::string(" ") + what + "=" + std::to_string(got) +
                                     " want " + std::to_string(want);
        };
        if (!relax_ayp) {
            check("a", spc.a, fin["a"].get<int>());
            check("y", spc.y, fin["y"].get<int>());
            check("psw", spc_pack_psw(&spc), fin["psw"].get<int>());
        }
        check("x", spc.x, fin["x"].get<int>());
        check("sp", spc.sp, fin["sp"].get<int>());
        if (!relax_pc) check("pc", spc.pc, fin["pc"].get<int>());
        if (!relax_cycles) check("cycles", cycles, (int)rec["cycles"].size());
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
