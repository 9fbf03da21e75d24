// The title module: presentation geometry, the entry table and the module registration.
// Also checks the PEA hook, which clears Y only for its own operand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/aot_module.h"
#include "game/title.h"
#include "runtime/interp65816.h"
#include "runtime/program_registry.h"

namespace {

TEST(Title, AspectFitCentresTheLargestRectangleOfTheAspect) {
    struct Case { double aspect; int w, h; TitleRect expected; };
    const Case cases[] = {
        {4.0 / 3.0, 1280, 720, {160, 0, 960, 720}},     // 720 * 4/3 = 960 wide, (1280-960)/2
        {16.0 / 9.0, 1024, 768, {0, 96, 1024, 576}},    // 1024 * 9/16 = 576 high
        {1.6, 1280, 800, {0, 0, 1280, 800}},            // exact fit
        {4.0 / 3.0, 0, 720, {0, 0, 0, 0}},
        {0.0, 640, 480, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        TitleRect r = title_aspect_fit(c.aspect, c.w, c.h);
        EXPECT_EQ(r.x, c.expected.x);
        EXPECT_EQ(r.y, c.expected.y);
        EXPECT_EQ(r.width, c.expected.width);
        EXPECT_EQ(r.height, c.expected.height);
    }
}

TEST(Title, DefaultDisplayModeIsFourThirdsAt256Columns) {
    int w = 0, h = 0;
    title_output_size(1920, 1080, &w, &h);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 224);
    TitleRect r{};
    title_display_rect(256, 224, 1280, 720, &r);
    EXPECT_EQ(r.width, 960);
    title_display_rect(256, 224, 1280, 720, nullptr);   // ignored
}

TEST(Title, EntryTableIsSortedAndOnlyTheHandlersHaveBodies) {
    ASSERT_EQ(kTitleEntryCount, 9u);
    for (uint32_t i = 1; i < kTitleEntryCount; ++i) EXPECT_LT(kTitleEntries[i - 1].address, kTitleEntries[i].address);
    for (uint32_t i = 0; i < kTitleEntryCount; ++i)
        for (int v = 0; v < 4; ++v)
            EXPECT_EQ(kTitleEntries[i].body[v] != nullptr, i < 2) << std::hex << kTitleEntries[i].address;
    EXPECT_EQ(kTitleGuardCount, 1u);
    EXPECT_EQ(kTitleGuards[0].address, 0xFFFFFFFFu);
}

TEST(Title, ModuleRegistersOnceAndRefusesADuplicate) {
    int first = aot_register_main_module();
    testing::internal::CaptureStderr();
    int second = aot_register_main_module();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_NE(err.find("duplicate module id 'main'"), std::string::npos) << err;
    const ProgramModule* m = program_module_find("main");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->entry_count, 9u);
    EXPECT_EQ(m->rom_size, 0x300000u);
    dispatch_set_builtin_tables(nullptr, 0, nullptr, 0);   // leave other tests an empty table
}

// The title's PEA hook clears Y for the one operand the game relies on and touches nothing
// else; through the core, the push itself stays a plain PEA (operand pushed, 5 cycles).
TEST(Title, PeaHookClearsYOnlyForItsOperand) {
    struct Case { uint16_t operand; uint16_t y_after; };
    const Case cases[] = {
        {0xC2AE, 0x0000},
        {0xC2AF, 0x1234},
        {0xC2AD, 0x1234},
        {0xAEC2, 0x1234},
        {0x0000, 0x1234},
        {0xFFFF, 0x1234},
    };
    static uint8_t mem[0x10000];
    auto rd = [](void*, uint32_t a) -> uint8_t { return mem[a & 0xFFFF]; };
    auto wr = [](void*, uint32_t a, uint8_t v) { mem[a & 0xFFFF] = v; };
    for (const Case& c : cases) {
        std::memset(mem, 0, sizeof mem);
        mem[0x8000] = 0xF4;   // PEA #operand
        mem[0x8001] = uint8_t(c.operand);
        mem[0x8002] = uint8_t(c.operand >> 8);
        InterpCpu* cpu = interp_cpu_create(nullptr, rd, wr);
        ASSERT_NE(cpu, nullptr);
        cpu->PC = 0x8000;
        cpu->S = 0x1FF0;
        cpu->A = 0xAAAA;
        cpu->X = 0x5555;
        cpu->Y = 0x1234;
        cpu->E = cpu->M = cpu->X_flag = 0;
        interp_cpu_set_pea_hook(cpu, title_pea_hook);
        EXPECT_EQ(interp_cpu_step(cpu), 5);
        EXPECT_EQ(cpu->Y, c.y_after) << std::hex << c.operand;
        EXPECT_EQ(cpu->A, 0xAAAA);
        EXPECT_EQ(cpu->X, 0x5555);
        EXPECT_EQ(cpu->S, 0x1FEE);
        EXPECT_EQ(cpu->PC, 0x8003);
        EXPECT_EQ(mem[0x1FF0], uint8_t(c.operand >> 8));
        EXPECT_EQ(mem[0x1FEF], uint8_t(c.operand));
        interp_cpu_destroy(cpu);
    }
    title_pea_hook(nullptr, 0xC2AE);   // a null record is ignored
}

}  // namespace
