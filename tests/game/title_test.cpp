// The title module: presentation geometry, the entry table and the module registration.
// Also checks the PEA hook, which clears Y only for its own operand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/log_capture.h"
#include "game/aot_module.h"
#include "game/title.h"
#include "runtime/dispatch.h"
#include "runtime/game_info.h"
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

// A tiny ROM as the cartridge maps it: the bytes of bank $00 (and its $80 mirror) at
// $8000-$FFFF, nothing elsewhere.
uint8_t g_bank0[0x8000];
const uint8_t* fake_rom_pointer(uint32_t address) {
    if ((address & 0x7F0000) != 0 || (address & 0xFFFF) < 0x8000) return nullptr;
    return &g_bank0[(address & 0xFFFF) - 0x8000];
}
const uint8_t kNmiBytes[] = {0x08, 0x8B, 0xC2, 0x30, 0x48, 0xDA, 0x5A, 0x5C, 0x38, 0x86, 0x80};
// Bank 0 with the title's handlers where it has them: NMI at $862D, IRQ (RTI) at $86C0.
void put_title_handlers() {
    std::memset(g_bank0, 0xFF, sizeof g_bank0);
    std::memcpy(g_bank0 + 0x062D, kNmiBytes, sizeof kNmiBytes);
    g_bank0[0x06C0] = 0x40;
}
bool build_has_accepted_dump() { return std::string(kKestravaDescriptor.rom_sha256) != std::string(64, '0'); }

int row_body(CpuState*) { return 0; }

// The check against the bytes each body was translated from, on rows of its own and on the
// title's table.
TEST(Title, SourceBytesDecideWhetherTheBodiesAreTheRomsCode) {
    static const uint8_t kTwo[] = {0xA9, 0x01};
    const AotEntry rows[] = {
        {0x008010, {nullptr, nullptr, nullptr, row_body}, 0, kTwo, sizeof kTwo},
        {0x008020, {nullptr, nullptr, nullptr, nullptr}, 0},   // no body: whatever the ROM holds
    };
    const AotEntry unsourced[] = {{0x008010, {row_body, nullptr, nullptr, nullptr}, 0}};
    const AotEntry off_rom[] = {{0x7E2000, {row_body, nullptr, nullptr, nullptr}, 0, kTwo, sizeof kTwo}};
    struct Case {
        const char* name;
        int poke_at;        // bank-0 offset changed before the check, -1 none
        const AotEntry* rows;
        uint32_t count;
        bool same;
    };
    const Case cases[] = {
        {"matching bytes", -1, rows, 2, true},
        {"first byte differs", 0x0010, rows, 2, false},
        {"last byte differs", 0x0011, rows, 2, false},
        {"a byte after the source", 0x0012, rows, 2, true},
        {"a body row without source bytes", -1, unsourced, 1, false},
        {"no ROM at the address", -1, off_rom, 1, false},
        {"no rows", -1, rows, 0, true},
    };
    for (const Case& c : cases) {
        std::memset(g_bank0, 0, sizeof g_bank0);
        g_bank0[0x0010] = 0xA9;
        g_bank0[0x0011] = 0x01;
        if (c.poke_at >= 0) g_bank0[c.poke_at] ^= 0x20;
        EXPECT_EQ(dispatch_sources_match(c.rows, c.count, fake_rom_pointer), c.same) << c.name;
    }
    EXPECT_FALSE(dispatch_sources_match(rows, 2, nullptr));

    if (build_has_accepted_dump()) GTEST_SKIP() << "this build decides by the accepted dump's digest";
    // The title's table: both handlers' bytes on, one byte of either off.
    put_title_handlers();
    EXPECT_TRUE(aot_rom_is_title_code(g_bank0, sizeof g_bank0, fake_rom_pointer));
    for (int at : {0x062D, 0x0633, 0x0637, 0x06C0}) {
        put_title_handlers();
        g_bank0[at] ^= 0x01;
        EXPECT_FALSE(aot_rom_is_title_code(g_bank0, sizeof g_bank0, fake_rom_pointer)) << std::hex << at;
    }
}

// The decision reaches dispatch (the title's rows or none) and the presentation hooks: on the
// title's code they widen the picture, on any other ROM the size stays the host's and the wide
// modes fit 4:3.
TEST(Title, PresentationHooksFollowTheLoadedRom) {
    std::memset(g_bank0, 0xEA, sizeof g_bank0);
    log_capture_begin();
    EXPECT_FALSE(aot_select_for_rom(g_bank0, sizeof g_bank0, fake_rom_pointer));
    EXPECT_NE(log_capture_end().find("[aot] the loaded ROM is not the code"), std::string::npos);
    EXPECT_FALSE(game_rom_is_title_code());
    EXPECT_EQ(dispatch_find_entry(0x00862D), nullptr);
    int w = 300, h = 200;
    title_output_size(1920, 1080, &w, &h);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
    static uint8_t mode = 0;
    game_set_host_settings_source([] { return GameHostSettings{mode, 0}; });
    // Every mode leaves the host's size; the wide modes (1, 2) fit 4:3 as mode 0 does.
    const int widths[4] = {960, 960, 960, 1280};
    for (mode = 0; mode < 4; ++mode) {
        w = 300;
        title_output_size(1920, 1080, &w, &h);
        EXPECT_EQ(w, 300) << int(mode);
        TitleRect r{};
        title_display_rect(256, 224, 1280, 720, &r);
        EXPECT_EQ(r.width, widths[mode]) << int(mode);
    }
    mode = 0;
    TitleRect r{};

    if (build_has_accepted_dump()) {
        game_set_host_settings_source(nullptr);
        GTEST_SKIP() << "this build decides by the accepted dump's digest";
    }
    put_title_handlers();
    EXPECT_TRUE(aot_select_for_rom(g_bank0, sizeof g_bank0, fake_rom_pointer));
    EXPECT_TRUE(game_rom_is_title_code());
    EXPECT_EQ(dispatch_find_entry(0x00862D), &kTitleEntries[0]);
    // The default display mode is 4:3 at 256 columns; 16:9 is 384 columns shown at 16:9.
    title_output_size(1920, 1080, &w, &h);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 224);
    title_display_rect(256, 224, 1280, 720, &r);
    EXPECT_EQ(r.width, 960);
    title_display_rect(256, 224, 1280, 720, nullptr);   // ignored
    mode = 1;
    title_output_size(1920, 1080, &w, &h);
    EXPECT_EQ(w, 384);
    title_display_rect(384, 224, 1280, 720, &r);
    EXPECT_EQ(r.width, 1280);
    // Every mode on the title's code: the width of the picture it draws and the rectangle of
    // its aspect, centred in a window taller and one wider than every aspect (16:10 is 1.6).
    struct ModeCase {
        uint8_t mode;
        int window_w, window_h;
        int picture_w;
        TitleRect rect;
    };
    const ModeCase modes[] = {
        {0, 1280, 1024, 256, {0, 32, 1280, 960}},      // 1280 * 3 / 4
        {1, 1280, 1024, 384, {0, 152, 1280, 720}},     // 1280 * 9 / 16
        {2, 1280, 1024, 352, {0, 112, 1280, 800}},     // 1280 / 1.6
        {3, 1280, 1024, 256, {0, 0, 1280, 1024}},      // stretched over the window
        {0, 2560, 1080, 256, {560, 0, 1440, 1080}},    // 1080 * 4 / 3
        {1, 2560, 1080, 384, {320, 0, 1920, 1080}},    // 1080 * 16 / 9
        {2, 2560, 1080, 352, {416, 0, 1728, 1080}},    // 1080 * 1.6
        {3, 2560, 1080, 256, {0, 0, 2560, 1080}},
        {3, 0, 0, 256, {0, 0, 1, 1}},                  // never an empty rectangle
    };
    for (const ModeCase& c : modes) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " in " << c.window_w << " x " << c.window_h);
        mode = c.mode;
        w = h = 0;
        title_output_size(c.window_w, c.window_h, &w, &h);
        EXPECT_EQ(w, c.picture_w);
        EXPECT_EQ(h, 224);
        r = TitleRect{-1, -1, -1, -1};
        title_display_rect(c.picture_w, 224, c.window_w, c.window_h, &r);
        EXPECT_EQ(r.x, c.rect.x);
        EXPECT_EQ(r.y, c.rect.y);
        EXPECT_EQ(r.width, c.rect.width);
        EXPECT_EQ(r.height, c.rect.height);
    }
    mode = 0;
    game_set_host_settings_source(nullptr);
    std::memset(g_bank0, 0xEA, sizeof g_bank0);
    log_capture_begin();
    aot_select_for_rom(g_bank0, sizeof g_bank0, fake_rom_pointer);   // leave other tests no tables
    log_capture_end();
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
    log_capture_begin();
    int second = aot_register_main_module();
    std::string err = log_capture_end();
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
