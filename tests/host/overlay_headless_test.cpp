// The built program plays the demo ROM headless (dummy video, no sound, unpaced) with the
// overlay self-test switches: the browser saves a slot with its thumbnail and loads it, the
// game goes on exactly as in a run that never opened it, a later run shows the thumbnail in
// the panel (its picture is left in the build folder for a person to look at), and the pad
// self-test opens and closes the browser through a virtual gamepad.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/host_fixture.h"

namespace {

struct Run {
    std::string dir;
    std::string env;
};

// Starts every run at once, each in its own folder with its own copy of the program and the
// ROM, and waits for all of them. Each leaves rc.txt, out.txt and err.txt.
void run_all(const std::vector<Run>& runs, int frames) {
    std::string command;
    for (const Run& r : runs)
        command += "(cd '" + r.dir + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy VELKOR_RUN_FRAMES=" +
                   std::to_string(frames) + " " + r.env +
                   " timeout 300 ./kestrava --no-launcher demo.sfc >out.txt 2>err.txt; echo $? >rc.txt) & ";
    command += "wait";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

std::string prepare(const char* name, bool fresh = true) {
    const std::string program = std::string(KESTRAVA_BINARY_DIR) + "/kestrava";
    const std::string rom = std::string(KESTRAVA_BINARY_DIR) + "/roms/demo.sfc";
    std::string dir = fresh ? host_test_scratch_dir(name) : std::string(KESTRAVA_BINARY_DIR) + "/host_test_scratch/" + name;
    if (!fresh) return dir;
    std::filesystem::copy_file(program, dir + "/kestrava");
    std::filesystem::permissions(dir + "/kestrava", std::filesystem::perms::owner_all);
    std::filesystem::copy_file(rom, dir + "/demo.sfc");
    host_test_write(dir + "/config.ini", "[General]\nDisableFrameDelay = 1\n[Sound]\nEnableAudio = 0\n");
    return dir;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// A state-trace row without its frame number: the WRAM checksum and the CPU registers.
std::string machine_of(const std::string& row) { return row.substr(row.find(',') + 1); }

uint32_t le32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

std::string thumbnail_in(const std::string& dir) {
    std::vector<PlatformDirEntry> entries;
    platform_list_dir(dir + "/saves", &entries);
    for (const PlatformDirEntry& e : entries)
        if (e.name.size() > 11 && e.name.substr(e.name.size() - 11) == "0.sav.thumb") return dir + "/saves/" + e.name;
    return "";
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(OverlayHeadless, BrowserSavesLoadsAndTheGameGoesOnExactly) {
    if (!platform_is_regular_file(std::string(KESTRAVA_BINARY_DIR) + "/kestrava") ||
        !platform_is_regular_file(std::string(KESTRAVA_BINARY_DIR) + "/roms/demo.sfc"))
        GTEST_SKIP() << "the program or the demo ROM is not built";
    const int kFrames = 220;
    const std::string plain = prepare("overlay_plain"), saveload = prepare("overlay_saveload"),
                      later = prepare("overlay_loadat");
    // The machine after every frame, and the picture of the last frame.
    const std::string trace = " VELKOR_STATE_TRACE=trace.csv VELKOR_SCREENSHOT_DIR=. VELKOR_SCREENSHOT_FROM=220"
                              " VELKOR_SCREENSHOT_TO=220";
    const std::string shot = " VELKOR_SCREENSHOT=shot60.ppm VELKOR_SCREENSHOT_FRAME=60";
    run_all({{plain, trace},
             {saveload, trace + shot + " VELKOR_OVERLAY_SELFTEST=60 VELKOR_OVERLAY_SELFTEST_SAVELOAD=1"},
             {later, trace + shot +
                         " VELKOR_OVERLAY_SELFTEST=60 VELKOR_OVERLAY_SELFTEST_SAVEONLY=1 VELKOR_OVERLAY_SELFTEST_LOADAT=150"}},
            kFrames);
    for (const std::string& d : {plain, saveload, later}) {
        ASSERT_EQ(host_test_read(d + "/rc.txt"), "0\n") << d << "\n" << host_test_read(d + "/err.txt");
        EXPECT_TRUE(has(host_test_read(d + "/err.txt"), "exit: RUN_FRAMES reached after 220 frames")) << d;
    }
    const std::string err_saveload = host_test_read(saveload + "/err.txt");
    EXPECT_TRUE(has(err_saveload, "[overlay_selftest] opening save-state browser at frame 60\n"
                                  "[overlay_selftest] pad X (save)...\n"
                                  "[overlay_selftest] pad A (load)...\n"
                                  "[overlay_selftest] after load, menu is closed\n"
                                  "[overlay_selftest] pumped 30 present passes, closed: ok\n"))
        << err_saveload;
    const std::string err_later = host_test_read(later + "/err.txt");
    EXPECT_TRUE(has(err_later, "[overlay_selftest] pad X (save) only\n[overlay_selftest] pumped 30 present passes, closed: ok\n"))
        << err_later;
    EXPECT_TRUE(has(err_later, "[overlay_selftest] loading the state saved earlier, at frame 150\n"
                               "[overlay_selftest] load issued\n"))
        << err_later;

    // Saving and loading at frame 60 changes nothing: every frame after it is the frame of the
    // run that never opened the browser, machine and picture alike.
    const auto rows_plain = lines(host_test_read(plain + "/trace.csv"));
    const auto rows_saveload = lines(host_test_read(saveload + "/trace.csv"));
    const auto rows_later = lines(host_test_read(later + "/trace.csv"));
    ASSERT_EQ(rows_plain.size(), size_t(kFrames));
    EXPECT_EQ(rows_saveload, rows_plain);
    // The last picture is the same too, but for the corner where the toasts of the save and the
    // load may still show (they last two seconds, however many frames that is).
    HostPpm last_plain, last_saveload;
    ASSERT_TRUE(host_test_read_ppm(host_test_read(plain + "/present_000000.ppm"), &last_plain));
    ASSERT_TRUE(host_test_read_ppm(host_test_read(saveload + "/present_000000.ppm"), &last_saveload));
    ASSERT_EQ(last_plain.w, last_saveload.w);
    ASSERT_EQ(last_plain.h, last_saveload.h);
    for (int y = 0; y < last_plain.h; ++y)
        for (int x = 0; x < last_plain.w; ++x)
            if (x >= 128 || y >= 28) {
                ASSERT_EQ(last_saveload.at(x, y), last_plain.at(x, y)) << x << "," << y;
            }
    // The state saved at frame 60 and loaded at 150: frame 150 + k is frame 60 + k again.
    ASSERT_EQ(rows_later.size(), size_t(kFrames));
    for (int f = 1; f <= kFrames; ++f) {
        int same_as = f <= 150 ? f : f - 90;
        ASSERT_EQ(machine_of(rows_later[f - 1]), machine_of(rows_plain[same_as - 1])) << "frame " << f;
    }
    // The demo's frames differ from each other, so the comparison above means something.
    EXPECT_NE(machine_of(rows_plain[59]), machine_of(rows_plain[149]));

    // The slot's thumbnail: 57,356 bytes, "STHB", 128 x 112, the frame-60 picture halved.
    const std::string thumb_path = thumbnail_in(later);
    ASSERT_FALSE(thumb_path.empty());
    const std::string thumb = host_test_read(thumb_path);
    ASSERT_EQ(thumb.size(), 57356u);
    EXPECT_EQ(thumb.substr(0, 4), "STHB");
    EXPECT_EQ(le32(thumb, 4), 128u);
    EXPECT_EQ(le32(thumb, 8), 112u);
    HostPpm frame60;
    ASSERT_TRUE(host_test_read_ppm(host_test_read(later + "/shot60.ppm"), &frame60));
    ASSERT_EQ(frame60.w, 256);
    ASSERT_EQ(frame60.h, 224);
    for (int i = 0; i < 112; ++i)
        for (int j = 0; j < 128; ++j)
            ASSERT_EQ(le32(thumb, 12 + 4 * (size_t(i) * 128 + j)), 0xFF000000u | frame60.at(2 * j, 2 * i)) << j << "," << i;

    // A later run in the same folder opens the browser and dumps its frozen picture into the
    // build folder: the card of slot 0 ("SLOT 01", selected, the top one) shows the thumbnail in its box.
    const std::string dump = std::string(KESTRAVA_BINARY_DIR) + "/overlay_browser.ppm";
    platform_remove(dump);
    run_all({{prepare("overlay_loadat", false), "VELKOR_OVERLAY_SELFTEST=5 VELKOR_OVERLAY_DUMP='" + dump + "'"}}, 10);
    ASSERT_EQ(host_test_read(later + "/rc.txt"), "0\n") << host_test_read(later + "/err.txt");
    EXPECT_TRUE(has(host_test_read(later + "/err.txt"), "[overlay_dump] wrote " + dump + " (512x448, save-state browser)\n"));
    HostPpm panel;
    ASSERT_TRUE(host_test_read_ppm(host_test_read(dump), &panel));
    ASSERT_EQ(panel.w, 512);
    ASSERT_EQ(panel.h, 448);
    for (int y = 1; y < 99; ++y)
        for (int x = 1; x < 115; ++x) {
            uint32_t p = le32(thumb, 12 + 4 * (size_t(112 * y / 100) * 128 + 128 * x / 116));
            ASSERT_EQ(panel.at(108 + x, 55 + y), p & 0xFFFFFFu) << x << "," << y;
        }
}

TEST(OverlayHeadless, PadSelfTestOpensAndClosesBothOverlays) {
    if (!platform_is_regular_file(std::string(KESTRAVA_BINARY_DIR) + "/kestrava") ||
        !platform_is_regular_file(std::string(KESTRAVA_BINARY_DIR) + "/roms/demo.sfc"))
        GTEST_SKIP() << "the program or the demo ROM is not built";
    const std::string dir = prepare("overlay_pad");
    run_all({{dir, "VELKOR_OVERLAY_SELFTEST_PAD=30"}}, 160);
    ASSERT_EQ(host_test_read(dir + "/rc.txt"), "0\n") << host_test_read(dir + "/err.txt");
    const std::string err = host_test_read(dir + "/err.txt");
    const char* const expected[] = {
        "[overlay_selftest_pad] virtual gamepad attached\n",
        "[overlay_selftest_pad] frame 30: holding Select+R on the pad\n",
        "save-state browser OPEN - guest frozen until it closes",
        "save-state browser CLOSED after 16 pumps - guest resuming",
        "[overlay_selftest_pad] frame 90: holding Select+R3 on the pad\n",
        "rewind filmstrip OPEN - guest frozen until it closes",
        "rewind filmstrip CLOSED after 16 pumps - guest resuming",
        "[overlay_selftest_pad] ok: browser and rewind both opened and closed from the pad\n",
        "exit: RUN_FRAMES reached after 160 frames",
    };
    size_t at = 0;
    for (const char* line : expected) {
        size_t found = err.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << err;
        at = found;
    }
}
