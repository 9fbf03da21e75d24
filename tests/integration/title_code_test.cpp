// The title's compiled code on a ROM that is not the title's: a program with routines of its
// own at the addresses where the title's bodies are registered runs its own routines under the
// title's real hook table, and the bodies come on only for a ROM that holds the bytes they
// were made from.
#include <gtest/gtest.h>

#include <string>

#include "common/log_capture.h"
#include "console/snes.h"
#include "game/aot_module.h"
#include "game/title.h"
#include "integration/support/int_harness.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/game_info.h"

namespace {

uint16_t wram16(const Snes* s, uint32_t at) { return uint16_t(s->wram[at] | s->wram[at + 1] << 8); }

const char kOffLine[] = "[aot] the loaded ROM is not the code the compiled bodies were made from";

size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// The program's order: the title's module is registered before main, the title looks at the
// ROM image the host read, then the console starts on it under the title's hook table.
Snes* boot_as_the_program(const std::vector<uint8_t>& rom) {
    if (kKestravaDescriptor.on_rom_loaded) kKestravaDescriptor.on_rom_loaded(rom.data(), rom.size());
    return int_boot_as_program(rom, &kKestravaGameInfo);
}

class TitleCode : public testing::Test {
protected:
    void SetUp() override { aot_register_main_module(); }   // a second registration is refused; either way it is in
    void TearDown() override { dispatch_set_builtin_tables(nullptr, 0, nullptr, 0); }
};

TEST_F(TitleCode, ForeignRoutinesAtTheBodiesAddressesRunAsTheRomWrote) {
    std::vector<uint8_t> rom = int_read_rom("title_foreign_code.sfc");
    ASSERT_FALSE(rom.empty()) << "title_foreign_code.sfc was not built";
    log_capture_begin();
    Snes* s = boot_as_the_program(rom);
    const std::string err = log_capture_end();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(count_of(err, kOffLine), 1u) << err;
    for (int frame = 0; frame < 10 && wram16(s, 0x00) != 0xBEEF; ++frame) int_run_frames(1);
    ASSERT_EQ(wram16(s, 0x00), 0xBEEF) << "the program did not come back from its routines; PB "
                                       << std::hex << int(g_cpu.PB);
    EXPECT_EQ(wram16(s, 0x10), 0x1234) << "JSR $862D";
    EXPECT_EQ(wram16(s, 0x12), 0x5678) << "JSL $80:862D";
    EXPECT_EQ(wram16(s, 0x14), 0x9ABC) << "JSR $86C0";
    // The frames say nothing further about it.
    log_capture_begin();
    int_run_frames(2);
    EXPECT_EQ(count_of(log_capture_end(), kOffLine), 0u);
}

// The same image with the handlers' bytes where the title has them is the title's code as far
// as a build without an accepted dump can tell: the bodies are dispatch's again, also behind a
// copier header. With one of those bytes different, they stay off.
TEST_F(TitleCode, BodiesComeOnOnlyForTheBytesTheyWereMadeFrom) {
    if (std::string(kKestravaDescriptor.rom_sha256) != std::string(64, '0'))
        GTEST_SKIP() << "a build with an accepted dump decides by the dump's digest alone";
    std::vector<uint8_t> rom = int_read_rom("title_foreign_code.sfc");
    ASSERT_FALSE(rom.empty());
    const uint8_t nmi[] = {0x08, 0x8B, 0xC2, 0x30, 0x48, 0xDA, 0x5A, 0x5C, 0x38, 0x86, 0x80};
    std::vector<uint8_t> title_bytes = rom;
    std::copy(std::begin(nmi), std::end(nmi), title_bytes.begin() + 0x062D);
    title_bytes[0x06C0] = 0x40;
    std::vector<uint8_t> one_off = title_bytes;
    one_off[0x0637] ^= 0x01;   // the JML's bank byte
    std::vector<uint8_t> headered(512 + title_bytes.size(), 0x00);   // a copier header in front
    std::copy(title_bytes.begin(), title_bytes.end(), headered.begin() + 512);
    struct Case {
        const char* name;
        const std::vector<uint8_t>* image;
        bool on;
    };
    const Case cases[] = {{"foreign", &rom, false}, {"title bytes", &title_bytes, true}, {"one byte off", &one_off, false},
                          {"title bytes behind a copier header", &headered, true}};
    for (const Case& c : cases) {
        log_capture_begin();
        Snes* s = boot_as_the_program(*c.image);
        log_capture_end();
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(game_rom_is_title_code(), c.on) << c.name;
        for (int widths = 0; widths < 4; ++widths) {
            g_cpu.M = uint8_t(widths >> 1);
            g_cpu.X_flag = uint8_t(widths & 1);
            EXPECT_EQ(dispatch_has_body(&g_cpu, 0x00862D), c.on ? 1 : 0) << c.name << " widths " << widths;
            EXPECT_EQ(dispatch_has_body(&g_cpu, 0x80862D), c.on ? 1 : 0) << c.name << " mirror, widths " << widths;
            EXPECT_EQ(dispatch_has_body(&g_cpu, 0x0086C0), c.on ? 1 : 0) << c.name << " widths " << widths;
        }
    }
}

}  // namespace
