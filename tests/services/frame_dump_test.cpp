// Frame dumps: the default pixel conversion, single captures and series, the per-frame
// summary and WRAM files, picture and video files, and an unwritable folder.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "console/machine.h"
#include "console/runtime_frame.h"
#include "platform/platform.h"
#include "services/dumps.h"
#include "services/state_dump.h"
#include "support/dump_fixture.h"

namespace {

// These names are cleared before and after each test, so neither a value from the calling shell
// nor one left by an earlier test can steer a dump. A test that sets a further switch must add its
// name here, or the value stays in the process for later tests.
const char* const kSwitches[] = {"VELKOR_FRAME_BMP",        "VELKOR_FRAME_BMP_FRAME",  "VELKOR_FRAME_BMP_DIR",
                                 "VELKOR_FRAME_BMP_START",  "VELKOR_FRAME_BMP_END",    "VELKOR_FRAME_BMP_STEP",
                                 "VELKOR_FRAMEDUMP_PIXELS", "VELKOR_FRAMEDUMP_START",  "VELKOR_FRAMEDUMP_END",
                                 "VELKOR_FRAMEDUMP_VIDEO"};

// The Dumps record is new for each test, because gtest builds a fresh fixture object every time.
// The environment, the frame counter, the hook and the picture source outlive that object. The
// counter is not set back here, so a test that depends on it has to work relative to its value at
// the start.
class FrameDumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kSwitches) platform_unsetenv(name);
        dumps_reset(dumps);
    }
    // gtest calls this after a failed ASSERT as well, so a test that stops halfway still leaves no
    // switch, hook or picture source behind for the next one.
    void TearDown() override {
        for (const char* name : kSwitches) platform_unsetenv(name);
        dumps_reset(dumps);
        runtime_set_post_frame_hook(nullptr);
        dump_set_ppu_source(nullptr);
    }
    // Runs guest frames (no console: only the frame counter moves) up to `counter`.
    static void run_to(uint32_t counter) {
        while (runtime_frame_counter() < counter) runtime_run_frame(machine(), 0);
    }
    Dumps dumps;   // the record the host would own
};

// Pixel i holds seed + i, so a swapped row or a shifted column changes the values found. Seeds
// must lie further apart than the pixel count for two pictures to share no value: 16 by 2 pixels
// use 32 values, and seeds that are 256 apart never overlap.
std::vector<uint32_t> picture(int w, int h, uint32_t seed) {
    std::vector<uint32_t> p(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < p.size(); ++i) p[i] = seed + uint32_t(i);
    return p;
}

// The pitch here counts pixels, while the dump functions take it in bytes. A failed ASSERT leaves
// only this helper; the calling test carries on.
void expect_bmp32(const std::string& path, int w, int h, const uint32_t* rows, int pitch_pixels) {
    std::vector<uint8_t> f = services_read_bytes(path);
    // The headers take 14 + 40 = 54 bytes and each pixel takes 4, so a 16 by 2 picture makes a
    // file of 182 bytes. This check is fatal because the reads below index into the bytes without
    // testing the length.
    ASSERT_EQ(f.size(), 54u + size_t(w) * h * 4) << path;
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(services_le32(&f[2]), f.size());
    EXPECT_EQ(services_le32(&f[10]), 54u);
    EXPECT_EQ(services_le32(&f[14]), 40u);
    EXPECT_EQ(int32_t(services_le32(&f[18])), w);
    // A negative height marks a BMP as stored top row first, which is why the loop below compares
    // row y with row y and does not flip.
    EXPECT_EQ(int32_t(services_le32(&f[22])), -h);
    EXPECT_EQ(services_le16(&f[26]), 1);
    EXPECT_EQ(services_le16(&f[28]), 32);
    EXPECT_EQ(services_le32(&f[34]), uint32_t(w * h * 4));
    // File rows are packed at the width, source rows lie at the pitch. With w = 5 and a pitch of
    // 6, pixel x = 1, y = 2 is at file offset 54 + 11 * 4 = 98 but at source index 13.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(services_le32(&f[54 + (y * w + x) * 4]), rows[y * pitch_pixels + x]) << x << "," << y;
}

}  // namespace

TEST_F(FrameDumpTest, DefaultConversionCopiesRowsAtThePitch) {
    std::vector<uint32_t> src = picture(4, 3, 100);
    // The destination is two pixels wider than the picture. The filler value must survive in
    // columns 4 and 5, which shows that the copy stops at the width and does not run on to the
    // pitch.
    std::vector<uint32_t> dst(6 * 3, 0xDEADBEEF);
    dump_frame_bmp_capture(dumps, dst.data(), 6 * 4, src.data(), 4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(dst[y * 6 + x], x < 4 ? src[y * 4 + x] : 0xDEADBEEF) << x << "," << y;
}

TEST_F(FrameDumpTest, SingleCaptureEverySixtiethPicture) {
    std::string dir = services_scratch_dir("single60");
    std::string path = dir + "/one.bmp";
    platform_setenv("VELKOR_FRAME_BMP", path.c_str());
    std::vector<uint32_t> out(16 * 2);
    // No guest frame runs in this loop, so the sixty are counted in capture calls, not by the
    // frame counter.
    for (int i = 1; i <= 119; ++i) {
        std::vector<uint32_t> src = picture(16, 2, uint32_t(i) << 8);
        dump_frame_bmp_capture(dumps, out.data(), 64, src.data(), 16, 2);
        if (i == 59) {
            EXPECT_FALSE(services_exists(path));
        }
        if (i == 60) expect_bmp32(path, 16, 2, src.data(), 16);
    }
    // The 120th call writes to the same path again, so the file must now hold this picture in
    // place of the 60th.
    std::vector<uint32_t> src = picture(16, 2, 120u << 8);
    dump_frame_bmp_capture(dumps, out.data(), 64, src.data(), 16, 2);
    expect_bmp32(path, 16, 2, src.data(), 16);
}

TEST_F(FrameDumpTest, SingleCaptureAtAFrameAndSeries) {
    std::string dir = services_scratch_dir("series");
    std::string one = dir + "/at.bmp";
    // Earlier tests may have moved the counter, so every frame number below is an offset from this
    // value.
    uint32_t base = runtime_frame_counter();
    platform_setenv("VELKOR_FRAME_BMP", one.c_str());
    platform_setenv("VELKOR_FRAME_BMP_FRAME", std::to_string(base + 100).c_str());
    platform_setenv("VELKOR_FRAME_BMP_DIR", dir.c_str());
    platform_setenv("VELKOR_FRAME_BMP_START", std::to_string(base).c_str());
    platform_setenv("VELKOR_FRAME_BMP_STEP", "0");   // below 1: every 60th
    std::vector<uint32_t> out(8 * 2);
    auto name = [&](uint32_t f) {
        char b[32];
        snprintf(b, sizeof b, "/frame_%06u.bmp", f);
        return dir + b;
    };
    // The counter still stands at the start frame, so the first capture already writes a series
    // file, while the single capture waits for base + 100.
    std::vector<uint32_t> first = picture(8, 2, 1);
    dump_frame_bmp_capture(dumps, out.data(), 32, first.data(), 8, 2);
    expect_bmp32(name(base), 8, 2, first.data(), 8);
    EXPECT_FALSE(services_exists(name(base + 60)));
    EXPECT_FALSE(services_exists(one));

    run_to(base + 130);   // jumped over two scheduled frames: both get the current picture
    std::vector<uint32_t> later = picture(8, 2, 5000);
    dump_frame_bmp_capture(dumps, out.data(), 32, later.data(), 8, 2);
    expect_bmp32(name(base + 60), 8, 2, later.data(), 8);
    expect_bmp32(name(base + 120), 8, 2, later.data(), 8);
    EXPECT_FALSE(services_exists(name(base + 180)));
    expect_bmp32(one, 8, 2, later.data(), 8);   // frame base+100 reached: written once
    // The counter has not moved and the picture differs, so a second write of the single capture
    // would show up as changed pixels.
    std::vector<uint32_t> again = picture(8, 2, 9000);
    dump_frame_bmp_capture(dumps, out.data(), 32, again.data(), 8, 2);
    expect_bmp32(one, 8, 2, later.data(), 8);
}

TEST_F(FrameDumpTest, SummaryAndWorkRamPerFrameInRange) {
    std::string dir = services_scratch_dir("framedump");
    // The start is given in hexadecimal and the end in decimal, and the log line below must show
    // both as decimal.
    platform_setenv("VELKOR_FRAMEDUMP_START", "0x2");
    platform_setenv("VELKOR_FRAMEDUMP_END", "3");
    log_capture_begin();
    dump_framedump_start(dumps, (dir + "/out").c_str());
    EXPECT_EQ(log_capture_end(), "framedump: writing to '" + dir + "/out' frames 2..3\n");

    std::vector<uint8_t> wram(131072, 0);
    std::vector<uint32_t> pic = picture(4, 4, 7);
    // Frames 1 and 4 lie just outside the range, so both ends are tested as inclusive. The frame
    // number is passed in, and the runtime counter plays no part.
    for (uint32_t f = 1; f <= 4; ++f) {
        dump_framedump_frame(dumps, f, wram.data());
        dump_framedump_bmp(dumps, f, pic.data(), 16, 4, 4);   // pictures are off
    }
    char name[64];
    for (uint32_t f = 1; f <= 4; ++f) {
        snprintf(name, sizeof name, "/out/frame_%06u", f);
        bool in = f == 2 || f == 3;
        EXPECT_EQ(services_exists(dir + name + ".json"), in) << f;
        EXPECT_EQ(services_exists(dir + name + "_wram.bin"), in) << f;
        EXPECT_FALSE(services_exists(dir + name + ".bmp")) << f;
    }
    char crc[16];
    snprintf(crc, sizeof crc, "0x%08X", services_crc32(wram.data(), wram.size()));
    // The whole text is compared, so key order, spacing, the eight upper-case hex digits and the
    // final newline are all part of the format.
    EXPECT_EQ(services_read_text(dir + "/out/frame_000002.json"),
              std::string("{\n  \"frame\": 2,\n  \"wram_size\": 131072,\n  \"crc32_wram\": \"") + crc + "\"\n}\n");
    EXPECT_EQ(services_read_bytes(dir + "/out/frame_000003_wram.bin"), wram);

    // Identical work RAM gives identical checksums; one changed byte changes it.
    std::string path = dir + "/w.json";
    wram[77] = 1;
    // This call takes no Dumps record, so the range 2..3 does not hold back frame 9.
    dump_write_wram_json(path.c_str(), 9, wram.data());
    nlohmann::json j = nlohmann::json::parse(services_read_text(path));
    snprintf(crc, sizeof crc, "0x%08X", services_crc32(wram.data(), wram.size()));
    EXPECT_EQ(j["crc32_wram"], crc);
    EXPECT_EQ(j["frame"], 9);
}

namespace {
uint16_t g_vram[32768];
uint16_t g_cgram[256];
uint8_t g_oam[544];
// The Ppu argument is ignored, which lets the test pass a pointer to something that is no Ppu. The
// arrays are filled at different indexes, so an entry written at the wrong place shows in the
// JSON.
bool view(const Ppu*, DumpPpuView* v) {
    *v = {};
    v->bgmode = 7;
    v->bg_tile = 0x1234;
    v->bgsc[0] = 1;
    v->bgsc[3] = 4;
    v->hscroll[1] = 300;
    v->vscroll[2] = 1023;
    v->tm = 0x1F;
    v->ts = 2;
    v->tmw = 3;
    v->tsw = 4;
    v->cgadsub = 5;
    v->cgwsel = 6;
    v->fixed_color = 0x7FFF;
    v->window_select = 0x00332211;
    v->window[3] = 255;
    v->vram = g_vram;
    v->cgram = g_cgram;
    v->oam = g_oam;
    return true;
}
const DumpPpuSource kSource = {view, nullptr, nullptr};
}  // namespace

TEST_F(FrameDumpTest, PicturesAndVideoFiles) {
    for (int i = 0; i < 32768; ++i) g_vram[i] = uint16_t(0xA000 + i);
    for (int i = 0; i < 256; ++i) g_cgram[i] = uint16_t(i * 129);
    dump_set_ppu_source(&kSource);
    int fake_ppu = 0;
    // The pointer only has to be non-null; it must never be dereferenced as a Ppu, since an int
    // lies behind it.
    const Ppu* ppu = reinterpret_cast<const Ppu*>(&fake_ppu);
    std::string dir = services_scratch_dir("video");

    // Video without pictures writes nothing.
    platform_setenv("VELKOR_FRAMEDUMP_VIDEO", "1");
    log_capture_begin();
    dump_framedump_start(dumps, dir.c_str());
    log_capture_end();
    dump_framedump_video(dumps, 5, ppu);
    EXPECT_FALSE(services_exists(dir + "/frame_000005_vram.bin"));

    dumps_reset(dumps);
    platform_setenv("VELKOR_FRAMEDUMP_PIXELS", "1");
    platform_setenv("VELKOR_FRAMEDUMP_VIDEO", "yes");   // only exactly "1" counts
    log_capture_begin();
    dump_framedump_start(dumps, dir.c_str());
    log_capture_end();
    dump_framedump_video(dumps, 5, ppu);
    EXPECT_FALSE(services_exists(dir + "/frame_000005_vram.bin"));
    platform_setenv("VELKOR_FRAMEDUMP_VIDEO", "1");   // read again at every frame
    dump_framedump_video(dumps, 6, ppu);
    std::vector<uint8_t> vram = services_read_bytes(dir + "/frame_000006_vram.bin");
    ASSERT_EQ(vram.size(), 65536u);
    // Words are stored low byte first: word 0 is 0xA000 and gives 00 A0, and word 300 is 0xA12C,
    // so byte 600 is 0x2C.
    EXPECT_EQ(vram[0], 0x00);
    EXPECT_EQ(vram[1], 0xA0);
    EXPECT_EQ(vram[2 * 300], uint8_t(300));
    std::vector<uint8_t> cgram = services_read_bytes(dir + "/frame_000006_cgram.bin");
    ASSERT_EQ(cgram.size(), 512u);
    EXPECT_EQ(cgram[2 * 255] | (cgram[2 * 255 + 1] << 8), 255 * 129);
    std::string ppu_text = services_read_text(dir + "/frame_000006_ppu.json");
    // The values set in hexadecimal appear in decimal: 0x1234 as 4660 and 0x00332211 as 3351057.
    // The screen pairs join tm with ts and tmw with tsw.
    EXPECT_EQ(ppu_text,
              "{\"frame\":6,\"bgmode\":7,\"bg_tile_address\":4660,\"bg_maps\":[1,0,0,4],\"hscroll\":[0,300,0,0],"
              "\"vscroll\":[0,0,1023,0],\"screen_enabled\":[31,2],\"screen_windowed\":[3,4],\"cgadsub\":5,\"cgwsel\":6,"
              "\"fixed_color\":32767,\"windowsel\":3351057,\"window_positions\":[0,0,0,255]}\n");
    EXPECT_NO_THROW(nlohmann::json::parse(ppu_text));
    dump_framedump_video(dumps, 7, nullptr);
    EXPECT_FALSE(services_exists(dir + "/frame_000007_vram.bin"));

    // The presented picture at its pitch; malformed sizes are refused.
    std::vector<uint32_t> pic = picture(6, 3, 40);
    dump_framedump_bmp(dumps, 8, pic.data(), 6 * 4, 5, 3);   // width 5 of a 6-pixel pitch
    expect_bmp32(dir + "/frame_000008.bmp", 5, 3, pic.data(), 6);
    // Five pixels need 20 bytes a row and this pitch gives 16; the next two calls pass a zero
    // width and null pixels.
    dump_framedump_bmp(dumps, 9, pic.data(), 4 * 4, 5, 3);   // pitch too small
    dump_framedump_bmp(dumps, 10, pic.data(), 24, 0, 3);
    dump_framedump_bmp(dumps, 11, nullptr, 24, 6, 3);
    for (const char* absent : {"/frame_000009.bmp", "/frame_000010.bmp", "/frame_000011.bmp"})
        EXPECT_FALSE(services_exists(dir + absent)) << absent;
}

TEST_F(FrameDumpTest, NothingBeforeStartAndUnwritableFolderIsSilent) {
    std::string dir = services_scratch_dir("early");
    std::vector<uint8_t> wram(131072, 1);
    dump_framedump_frame(dumps, 0, wram.data());   // not started: nothing, nowhere
    // A regular file cannot be a parent folder, so creating the path below it fails even for a
    // user whom permissions would not stop.
    services_write_text(dir + "/x.file", "file");
    log_capture_begin();
    dump_framedump_start(dumps, (dir + "/x.file/sub").c_str());
    dump_framedump_frame(dumps, 0, wram.data());
    std::string err = log_capture_end();
    // The start line is still logged, and the failed frame must add nothing after it. With no
    // range set, the limits run from 0 to the largest 32-bit value.
    EXPECT_EQ(err, "framedump: writing to '" + dir + "/x.file/sub' frames 0..4294967295\n");
}
