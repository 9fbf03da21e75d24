// State dumps: framebuffer files of the chosen columns, a full console dump with a fake
// PPU, the GSU starts of a SuperFX cartridge, and folder and failure reporting.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "console/cart.h"
#include "console/dma.h"
#include "console/machine.h"
#include "console/runtime_init.h"
#include "console/snes.h"
#include "coprocessors/gsu.h"
#include "platform/platform.h"
#include "services/state_dump.h"
#include "sound/apu.h"
#include "support/dump_fixture.h"

namespace {

using nlohmann::json;

// A picture whose pixel at (x, y) is B=x low, G=x high, R=y, X=0xEE.
std::vector<uint32_t> make_picture(int row_pixels, int height) {
    // Widening row_pixels first makes the product a size_t, so the element count is not computed
    // in int.
    std::vector<uint32_t> p(static_cast<size_t>(row_pixels) * height);
    // The position is the value: pixel (300, 2) is 0xEE02012C, with 300 = 0x12C split over G and
    // B. A shifted column or swapped row therefore shows up in a comparison. Heights must stay at
    // 256 or below, or y would spill into the X byte.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < row_pixels; ++x) p[y * row_pixels + x] = 0xEE000000u | (uint32_t(y) << 16) | uint32_t(x);
    return p;
}

// A fake PPU: a view with recognisable values and three register writes.
uint16_t g_vram[32768];
// Like g_vram, filled by the FakeConsole constructor and handed out by fake_view as a bare
// pointer, hence static storage.
uint16_t g_cgram[256];
uint8_t g_oam[544];
bool fake_view(const Ppu*, DumpPpuView* v) {
    *v = {};
    v->inidisp = 0x0F;
    v->obsel = 2;
    v->bgmode = 1;
    v->mosaic = 0x31;
    // Each entry carries its background's index, so a mixed-up order shows: hscroll must come out
    // as 100, 101, 102, 103.
    for (int i = 0; i < 4; ++i) {
        v->bgsc[i] = uint8_t(0x10 + i);
        v->hscroll[i] = uint16_t(100 + i);
        v->vscroll[i] = uint16_t(200 + i);
        v->window[i] = uint8_t(40 + i);
    }
    v->bg_tile = 0x4321;
    v->m7sel = 0x80;
    v->setini = 4;
    // Negative entries and both 16-bit and 13-bit extremes: -32768 printed as unsigned would read
    // 32768 and fail the text check.
    const int16_t m7[8] = {256, -1, 0, -32768, 4095, -4096, 7, -7};
    memcpy(v->m7, m7, sizeof m7);
    v->fixed_color = 0x7FFF;
    // Wider than 16 bits on purpose of the check: a dump that narrowed it would lose the 0xA0.
    v->window_select = 0x00A0B0C0;
    v->window_logic = 0x0102;
    v->tm = 0x13;
    v->ts = 0x04;
    v->tmw = 0x01;
    v->tsw = 0x02;
    v->cgadsub = 0x81;
    v->cgwsel = 0x02;
    v->vram = g_vram;
    v->cgram = g_cgram;
    v->oam = g_oam;
    return true;
}
// Reports three rows whatever the capacity, and writes no more than fit in `out`. The row from
// `frame - 1` and the source code 9 are there to be seen in s.ppuw.tsv, where 9 has to print as
// "?".
uint32_t fake_log(const Machine&, uint32_t frame, DumpPpuWrite* out, uint32_t capacity, int* truncated) {
    *truncated = 1;
    const DumpPpuWrite rows[3] = {{frame - 1, -1, 0x2100, 0x80, 0}, {frame, 12, 0x210D, 0x05, 2}, {frame, 224, 0x2122, 0xFF, 9}};
    for (int i = 0; i < 3 && uint32_t(i) < capacity; ++i) out[i] = rows[i];
    return 3;
}
uint8_t fake_mask() { return 0x1B; }
const DumpPpuSource kFake = {fake_view, fake_log, fake_mask};

// A console made of plain records: WRAM, an 8 KiB save RAM, a sound unit and DMA channels,
// in a machine of its own that the dump is handed (the process's machine is not it).
struct FakeConsole {
    Machine machine{};
    // The parenthesised size builds kSnesWramSize zero bytes; a braced one would be taken as a
    // list holding a single element.
    std::vector<uint8_t> wram = std::vector<uint8_t>(kSnesWramSize);
    Snes snes{};
    Cart cart{};
    Dma dma{};
    // The records point at one another and into these buffers, so the struct must stay where it
    // was built. This unique_ptr already rules out copying.
    std::unique_ptr<Apu> apu = std::make_unique<Apu>();
    std::vector<uint8_t> sram = std::vector<uint8_t>(8192, 0x5A);
    // Only the address matters: it gives snes.ppu a non-null value. It is not a Ppu and must not
    // be read as one; fake_view ignores its Ppu argument.
    int fake_ppu = 0;

    FakeConsole() {
        machine.console = &snes;
        machine.wram = wram.data();
        machine.io.last_hdmaen = 0xA5;
        snes.wram = wram.data();
        snes.cart = &cart;
        snes.dma = &dma;
        snes.apu = apu.get();
        snes.ppu = reinterpret_cast<Ppu*>(&fake_ppu);
        snes.v = 225;
        snes.h = 1000;
        cart.sram = sram.data();
        cart.sram_size = 8192;
        // Every channel gets values computed from its number, and each flag is set on one channel
        // only: indirect on 3, from_b on 5, hdma_active on 7. Channel 6, for instance, must come
        // back with address 0x6000 and size 600.
        for (int ch = 0; ch < 8; ++ch) {
            DmaChannel& c = dma.channels[ch];
            c.mode = uint8_t(ch & 7);
            c.indirect = ch == 3;
            c.from_b = ch == 5;
            c.b_address = uint8_t(0x18 + ch);
            c.a_bank = 0x7E;
            c.a_address = uint16_t(0x1000 * ch);
            c.indirect_bank = uint8_t(ch);
            c.size = ch == 0 ? 0 : uint16_t(ch * 100);
            c.hdma_active = ch == 7;
        }
        memset(apu->ram, 0xA5, sizeof apu->ram);
        // The product is cut to 16 bits: word 1000 holds 3000, while the last word, 32767 * 3 =
        // 98301, wraps to 32765.
        for (int i = 0; i < 32768; ++i) g_vram[i] = uint16_t(i * 3);
        // The high byte is 0x7C in every entry and the low byte is the index, which makes the byte
        // order in the file visible.
        for (int i = 0; i < 256; ++i) g_cgram[i] = uint16_t(0x7C00 | i);
        for (int i = 0; i < 544; ++i) g_oam[i] = uint8_t(i);
        // The source is set without naming a machine, so it is shared state. Keep one FakeConsole
        // alive at a time: the destructor of either would remove the source for both.
        dump_set_ppu_source(&kFake);
    }
    ~FakeConsole() { dump_set_ppu_source(nullptr); }
};

// Splits at newlines without a trailing empty entry: "a\nb\n" gives two strings, as does "a\nb".
// Blank lines inside the text are kept as empty strings, so the counts checked below include them.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

}  // namespace

// Which columns the picture comes from: never beyond a row of the buffer.
TEST(StateDump, PictureSpanStaysInsideTheRow) {
    // With extra 64 the full picture needs 256 + 2 * 64 = 384 pixels. A row of 383 falls back to
    // 256 columns from column 64, which needs 64 + 256 = 320; a row of 319 is too short for that
    // and starts at column 0. A negative extra acts like none.
    const struct {
        int row_pixels, extra, width, first;
    } cases[] = {
        {256, 0, 256, 0},   {384, 64, 384, 0},  {400, 64, 384, 0},  {320, 64, 256, 64},
        {383, 64, 256, 64}, {319, 64, 256, 0},  {256, 64, 256, 0},  {256, -5, 256, 0},
        {200, 0, 200, 0},   {0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // No case expects -1, so an output that was never written fails.
        int width = -1, first = -1;
        // The first argument is the row length in bytes, four per pixel.
        dump_picture_span(c.row_pixels * 4, c.extra, &width, &first);
        EXPECT_EQ(width, c.width) << c.row_pixels << " " << c.extra;
        EXPECT_EQ(first, c.first) << c.row_pixels << " " << c.extra;
    }
}

TEST(StateDump, FramebufferFilesHoldTheChosenColumns) {
    std::string dir = services_scratch_dir("fb");
    const struct {
        int row_pixels, extra, height, width, first;
    } cases[] = {
        {256, 0, 224, 256, 0},
        {384, 64, 4, 384, 0},
        {320, 64, 3, 256, 64},
        {256, 64, 5, 256, 0},   // a 256-pixel buffer is read from column 0 only
        {258, 1, 2, 258, 0},    // 258 * 3 bytes: rows need fill bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row_pixels << "/" << c.extra);
        std::vector<uint32_t> picture = make_picture(c.row_pixels, c.height);
        ASSERT_EQ(dump_write_framebuffer(dir.c_str(), "p", picture.data(), c.row_pixels * 4, c.extra, c.height), 0);
        std::vector<uint8_t> raw = services_read_bytes(dir + "/p.fb.bgrx");
        // Stops the test on a wrong size, because the loops below index straight into the bytes.
        ASSERT_EQ(raw.size(), size_t(c.width) * c.height * 4);
        std::vector<uint8_t> bmp = services_read_bytes(dir + "/p.fb.bmp");
        // BMP rows are rounded up to a multiple of 4 bytes: 258 * 3 = 774 becomes 776, while 256 *
        // 3 = 768 stays.
        size_t row = (size_t(c.width) * 3 + 3) / 4 * 4;
        // 54 is the 14-byte file header plus the 40-byte info header.
        ASSERT_EQ(bmp.size(), 54 + row * c.height);
        EXPECT_EQ(bmp[0], 'B');
        EXPECT_EQ(bmp[1], 'M');
        EXPECT_EQ(services_le32(&bmp[2]), bmp.size());
        EXPECT_EQ(services_le32(&bmp[10]), 54u);
        EXPECT_EQ(services_le32(&bmp[14]), 40u);
        EXPECT_EQ(int32_t(services_le32(&bmp[18])), c.width);
        // A positive height means the rows are stored bottom first, which the BMP lookup below
        // relies on.
        EXPECT_EQ(int32_t(services_le32(&bmp[22])), c.height);
        EXPECT_EQ(services_le16(&bmp[26]), 1);
        EXPECT_EQ(services_le16(&bmp[28]), 24);
        EXPECT_EQ(services_le32(&bmp[30]), 0u);
        EXPECT_EQ(services_le32(&bmp[34]), row * c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                // The source index steps by the buffer's row, the files by the chosen width. In
                // the 320-pixel case, file pixel (0, 1) is picture[320 + 64].
                uint32_t expect = picture[y * c.row_pixels + c.first + x];
                const uint8_t* r = &raw[(size_t(y) * c.width + x) * 4];
                ASSERT_EQ(services_le32(r), expect) << x << "," << y;
                // Flips the row: with height 4, picture row 0 is the fourth row in the file.
                const uint8_t* b = &bmp[54 + size_t(c.height - 1 - y) * row + size_t(x) * 3];
                // The BMP keeps three bytes per pixel, so the 0xEE in X is masked off before
                // comparing.
                ASSERT_EQ(b[0] | (b[1] << 8) | (b[2] << 16), int(expect & 0xFFFFFF)) << x << "," << y;
            }
        // Looks at the fill bytes of the first stored row. Only the 258-pixel case has them, at
        // offsets 774 and 775.
        for (size_t pad = size_t(c.width) * 3; pad < row; ++pad) EXPECT_EQ(bmp[54 + pad], 0);
    }
}

TEST(StateDump, FullDumpOfAConsole) {
    FakeConsole console;
    std::string dir = services_scratch_dir("full");
    uint8_t* wram = console.wram.data();
    for (uint32_t i = 0; i < kSnesWramSize; ++i) wram[i] = uint8_t(i * 7);
    std::vector<uint32_t> picture = make_picture(256, 224);
    ASSERT_EQ(state_dump(console.machine, dir.c_str(), "s", picture.data(), 1024, 0, 224, 42), 0);

    const struct {
        const char* suffix;
        size_t size;
    } images[] = {{".fb.bgrx", 256 * 224 * 4}, {".fb.bmp", 54 + 768 * 224}, {".wram.bin", 131072}, {".vram.bin", 65536},
                  {".cgram.bin", 512},          {".oam.bin", 544},          {".sram.bin", 8192},    {".apu_ram.bin", 65536}};
    for (const auto& i : images) EXPECT_EQ(services_read_bytes(dir + "/s" + i.suffix).size(), i.size) << i.suffix;
    EXPECT_EQ(services_read_bytes(dir + "/s.wram.bin"), std::vector<uint8_t>(wram, wram + kSnesWramSize));
    std::vector<uint8_t> vram = services_read_bytes(dir + "/s.vram.bin");
    // Words are stored low byte first, so word 1000 sits at bytes 2000 and 2001.
    EXPECT_EQ(vram[2 * 1000] | (vram[2 * 1000 + 1] << 8), 3000);
    std::vector<uint8_t> cgram = services_read_bytes(dir + "/s.cgram.bin");
    EXPECT_EQ(cgram[2 * 5], 0x05);
    EXPECT_EQ(cgram[2 * 5 + 1], 0x7C);
    // The fill wrapped at 256, so the last byte is 543 - 512 = 31.
    EXPECT_EQ(services_read_bytes(dir + "/s.oam.bin")[543], uint8_t(543));
    EXPECT_EQ(services_read_bytes(dir + "/s.sram.bin")[100], 0x5A);
    EXPECT_FALSE(services_exists(dir + "/s.gsu.tsv"));   // no SuperFX on this cartridge

    std::string regs_text = services_read_text(dir + "/s.regs.json");
    std::vector<std::string> regs_lines = lines(regs_text);
    ASSERT_EQ(regs_lines.size(), 22u);
    EXPECT_EQ(regs_lines[0], "{");
    EXPECT_EQ(regs_lines[1], "  \"frame\": 42,");
    EXPECT_EQ(regs_lines[2], "  \"inidisp\": 15, \"obsel\": 2, \"bgmode\": 1, \"mosaic\": 49,");
    EXPECT_EQ(regs_lines[5], "  \"m7sel\": 128, \"setini\": 4, \"m7matrix\": [256, -1, 0, -32768, 4095, -4096, 7, -7],");
    EXPECT_EQ(regs_lines[11], "  \"dma\": [");
    EXPECT_EQ(regs_lines[12],
              "    {\"ch\": 0, \"mode\": 0, \"indirect\": 0, \"fromB\": 0, \"bAdr\": 24, \"aBank\": 126, \"aAdr\": 0, "
              "\"indBank\": 0, \"size\": 0, \"hdmaActive\": 0},");
    EXPECT_EQ(regs_lines[20], "  ]");
    EXPECT_EQ(regs_lines[21], "}");
    // From here on values are looked up by key, which leaves the position of the remaining fields
    // open.
    json regs = json::parse(regs_text);
    EXPECT_EQ(regs["bgsc"], json({16, 17, 18, 19}));
    EXPECT_EQ(regs["bg_tile_adr"], 0x4321);
    EXPECT_EQ(regs["hscroll"], json({100, 101, 102, 103}));
    EXPECT_EQ(regs["vscroll"], json({200, 201, 202, 203}));
    EXPECT_EQ(regs["fixed_color"], 0x7FFF);
    EXPECT_EQ(regs["windowsel"], 0x00A0B0C0);
    EXPECT_EQ(regs["wbgobjlog"], 0x0102);
    EXPECT_EQ(regs["window"], json({40, 41, 42, 43}));
    EXPECT_EQ(regs["tm"], 0x13);
    EXPECT_EQ(regs["tsw"], 2);
    EXPECT_EQ(regs["cgwsel"], 2);
    EXPECT_EQ(regs["cgadsub"], 0x81);
    EXPECT_EQ(regs["hdmaen_last"], 0xA5) << "the $420C value of the machine dumped";
    ASSERT_EQ(regs["dma"].size(), 8u);
    EXPECT_EQ(regs["dma"][3]["indirect"], 1);
    EXPECT_EQ(regs["dma"][5]["fromB"], 1);
    EXPECT_EQ(regs["dma"][6]["aAdr"], 0x6000);
    EXPECT_EQ(regs["dma"][6]["size"], 600);
    EXPECT_EQ(regs["dma"][7]["hdmaActive"], 1);

    // The note in the heading follows from fake_log setting `truncated`. The row of frame 41 is
    // kept although frame 42 is dumped, and sources 0, 2 and 9 become cpu, hdma and "?".
    EXPECT_EQ(services_read_text(dir + "/s.ppuw.tsv"),
              "# frame\tline\taddr\tvalue\tsource\t(ring evicted part of this frame)\n"
              "41\t-1\t2100\t80\tcpu\n"
              "42\t12\t210D\t05\thdma\n"
              "42\t224\t2122\tFF\t?\n");
    EXPECT_EQ(services_read_text(dir + "/s.dma.tsv"), "# frame\tline\tphase\tchannel\tdir\tsource\tbreg\tdest\tsize\n");
    std::string apu = services_read_text(dir + "/s.apu.tsv");
    // rfind from position 0 tests for a prefix, so rows after the heading are allowed.
    EXPECT_EQ(apu.rfind("# frame\tscanline\thclock\tevent\tport\tvalue\tsample\n", 0), 0u) << apu;

    std::string info_text = services_read_text(dir + "/s.info.json");
    // One line plus the newline checked next: the whole object is written without line breaks
    // inside.
    EXPECT_EQ(lines(info_text).size(), 1u);
    EXPECT_EQ(info_text.back(), '\n');
    json info = json::parse(info_text);
    EXPECT_EQ(info["frame"], 42);
    EXPECT_EQ(info["fb_width"], 256);
    EXPECT_EQ(info["fb_height"], 224);
    EXPECT_EQ(info["pixel_format"], "BGRX8888");
    EXPECT_EQ(info["source"], "velkor");
    EXPECT_EQ(info["layer_mask"], 0x1B);
    EXPECT_EQ(info["sram_size"], 8192);
    EXPECT_EQ(info["vpos"], 225);
    EXPECT_EQ(info["hpos"], 1000);
    EXPECT_TRUE(info["master_clock"].is_number_unsigned());
    std::vector<std::string> keys;
    for (auto it = info.begin(); it != info.end(); ++it) keys.push_back(it.key());
    // The ten keys are those checked above; adding a field to info.json means changing this count
    // too.
    EXPECT_EQ(keys.size(), 10u);
}

// A SuperFX cartridge adds the GSU's start trace: one row per start, the newest last, a run
// that has not stopped with stop 0 and clocks -1.
TEST(StateDump, SuperFxCartridgeListsTheGsuStarts) {
    FakeConsole console;
    std::vector<uint8_t> rom(0x8000, 0x01);   // NOPs
    rom[0] = 0x00;                            // $00:8000: STOP
    SuperFx* gsu = superfx_create(rom.data(), uint32_t(rom.size()), nullptr, 0);
    ASSERT_NE(gsu, nullptr);
    // The cartridge only borrows the chip; the test destroys it at the end.
    console.cart.superfx = gsu;
    // Moves the chip's clock to 1200 before the start, which is why the first row must begin at
    // 1200 and, after two 6-cycle fetches, stop at 1212.
    superfx_run_to(gsu, 1200);   // idle steps only: nothing left over
    superfx_write_register(gsu, 0x301E, 0x00);
    // The write of the high address byte starts the chip, so the low byte has to be in place
    // already.
    superfx_write_register(gsu, 0x301F, 0x80);
    // Two fetches of 6 cycles (the chip starts on the slow clock) before STOP runs.
    superfx_run_to(gsu, 2000);
    superfx_write_register(gsu, 0x301E, 0x10);
    superfx_write_register(gsu, 0x301F, 0x80);   // NOPs from $8010 on: still running
    superfx_run_to(gsu, 2100);

    std::string dir = services_scratch_dir("gsu");
    std::vector<uint32_t> picture = make_picture(256, 224);
    ASSERT_EQ(state_dump(console.machine, dir.c_str(), "s", picture.data(), 1024, 0, 224, 7), 0);
    std::vector<std::string> rows = lines(services_read_text(dir + "/s.gsu.tsv"));
    // Rows are then taken from the end, so the check does not depend on how many came before.
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], "# start_master\tstop_master\tclocks\tpc24");
    EXPECT_EQ(rows[rows.size() - 2], "1200\t1212\t12\t008000");
    EXPECT_EQ(rows[rows.size() - 1], "2000\t0\t-1\t008010");
    // Unhooked first, so the cartridge does not keep a pointer to a destroyed chip.
    console.cart.superfx = nullptr;
    superfx_destroy(gsu);
}

TEST(StateDump, WithoutConsoleOnlyWorkRamAndEmptyRegisters) {
    Machine bare{};
    bare.wram = runtime_wram();
    std::string dir = services_scratch_dir("bare");
    EXPECT_EQ(state_dump(bare, dir.c_str(), "b", nullptr, 0, 0, 0, 7), 0);
    EXPECT_EQ(services_read_bytes(dir + "/b.wram.bin").size(), 131072u);
    // Existence is tested separately so that the empty text below stands for an empty file, not an
    // absent one.
    EXPECT_TRUE(services_exists(dir + "/b.regs.json"));
    EXPECT_EQ(services_read_text(dir + "/b.regs.json"), "");
    for (const char* absent : {".fb.bgrx", ".fb.bmp", ".vram.bin", ".cgram.bin", ".oam.bin", ".sram.bin", ".apu_ram.bin", ".gsu.tsv"})
        EXPECT_FALSE(services_exists(dir + "/b" + absent)) << absent;
    json info = json::parse(services_read_text(dir + "/b.info.json"));
    EXPECT_EQ(info["fb_height"], 0);
    EXPECT_EQ(info["sram_size"], 0);
    EXPECT_EQ(info["vpos"], 0);
}

TEST(StateDump, EmptyDirectoryWritesIntoTheWorkingDirectory) {
    std::string dir = services_scratch_dir("cwd");
    std::string saved = platform_working_dir();
    ASSERT_TRUE(platform_set_working_dir(dir));
    Machine bare{};
    bare.wram = runtime_wram();
    EXPECT_EQ(state_dump(bare, "", "here", nullptr, 0, 0, 0, 1), 0);
    // The working directory belongs to the whole process, so it is put back before the checks and
    // the tests that follow.
    platform_set_working_dir(saved);
    EXPECT_TRUE(services_exists(dir + "/here.wram.bin"));
    EXPECT_TRUE(services_exists(dir + "/here.info.json"));
}

TEST(StateDump, UnwritableFolderReportsEveryFile) {
    FakeConsole console;
    std::string dir = services_scratch_dir("blocked");
    // A path that runs through a plain file cannot be opened whatever the user's permissions, so
    // the failure also happens when running as root.
    services_write_text(dir + "/x.file", "a file, not a folder");
    std::string target = dir + "/x.file/sub";
    std::vector<uint32_t> picture = make_picture(256, 8);
    log_capture_begin();
    int result = state_dump(console.machine, target.c_str(), "s", picture.data(), 1024, 0, 8, 1);
    std::string err = log_capture_end();
    EXPECT_EQ(result, -1);
    // All thirteen files must be reported, so the dump has to carry on after the first failure.
    // There is no .gsu.tsv because this cartridge has no SuperFX.
    for (const char* suffix : {".fb.bgrx", ".fb.bmp", ".wram.bin", ".vram.bin", ".cgram.bin", ".oam.bin", ".sram.bin",
                               ".apu_ram.bin", ".regs.json", ".ppuw.tsv", ".dma.tsv", ".apu.tsv", ".info.json"})
        EXPECT_NE(err.find("state_dump: cannot open '" + target + "/s" + suffix + "'\n"), std::string::npos) << suffix;
}

// The failing file layer: only the image group decides the result; a short write counts.
namespace {
// The replaced file operations are plain functions with no context argument, so the case under
// test reaches them through these globals.
std::string g_fail_suffix;
bool g_short = false;
int g_short_handle = -1;
const PlatformFileOps* g_real = nullptr;
bool ends_with(const std::string& s, const std::string& tail) {
    // The length test comes first; without it the subtraction would wrap for a string shorter than
    // the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
// Two modes: with g_short off the matching file is refused; with it on the file opens normally and
// its handle is remembered for short_write.
int fail_open(const char* path) {
    if (!g_short && ends_with(path, g_fail_suffix)) return -1;
    int h = g_real->open_write(path);
    if (g_short && ends_with(path, g_fail_suffix)) g_short_handle = h;
    return h;
}
long long short_write(int h, const void* d, size_t n) {
    // Writes one byte less and returns the real count for that, so the caller sees a partial
    // write. Empty writes pass through, as n - 1 would wrap.
    if (h == g_short_handle && n > 0) return g_real->write(h, d, n - 1);
    return g_real->write(h, d, n);
}
}  // namespace

TEST(StateDump, ResultCountsOnlyTheImageGroup) {
    FakeConsole console;
    // Taken before the replacement is installed: fail_open and short_write forward through it, and
    // would call themselves if it were the replaced table.
    g_real = platform_file_ops();
    // A copy of the real table, so operations other than these two keep working.
    PlatformFileOps ops = *g_real;
    ops.open_write = fail_open;
    ops.write = short_write;
    std::string dir = services_scratch_dir("layer");
    std::vector<uint32_t> picture = make_picture(256, 4);
    const struct {
        const char* suffix;
        bool short_write;
        int result;
    } cases[] = {
        {".fb.bmp", false, -1},    {".sram.bin", false, -1},  {".oam.bin", true, -1}, {".wram.bin", true, -1},
        {".apu_ram.bin", false, 0}, {".regs.json", false, 0}, {".apu.tsv", true, 0},  {".info.json", false, 0},
    };
    for (const auto& c : cases) {
        g_fail_suffix = c.suffix;
        g_short = c.short_write;
        // Handle numbers can be reused, so one left from the previous case could shorten the wrong
        // file.
        g_short_handle = -1;
        platform_set_file_ops(&ops);
        log_capture_begin();
        int result = state_dump(console.machine, dir.c_str(), "s", picture.data(), 1024, 0, 4, 3);
        log_capture_end();
        // Back to the real layer before the check, and before `ops`, a local, goes out of scope.
        platform_set_file_ops(nullptr);
        EXPECT_EQ(result, c.result) << c.suffix << (c.short_write ? " short" : " refused");
    }
}
