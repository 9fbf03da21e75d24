// The rewind ring over real frames: its switches and bounds, stepping back and committing
// (the game then goes on exactly as from a state saved at that frame), cancelling (the
// present is untouched), and the filmstrip's picture, checked against one painted here from
// the font file and the pictures offered (and left in the build folder as a PPM).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "common/font_pictures.h"
#include "console/machine.h"
#include "console/runtime_init.h"
#include "console/snes.h"
#include "runtime/game_info.h"
#include "runtime/frame_driver.h"
#include "services/rewind.h"
#include "services/savestate_file.h"
#include "services/support/saves_machine.h"

namespace {

std::string demo_rom() { return std::string(KESTRAVA_BINARY_DIR) + "/roms/demo.sfc"; }

GameInfo title() { return saves_machine_title("rewind", "save", true); }

const char* const kSwitches[] = {"VELKOR_REWIND", "VELKOR_REWIND_DEPTH", "VELKOR_REWIND_INTERVAL"};

struct RewindTest : testing::Test {
    void SetUp() override {
        rw.files = &saves_files();   // as the host wires its own
        clear();
    }
    void TearDown() override {
        clear();
        runtime_set_game_info(nullptr);
    }
    void clear() {
        rewind_reset(rw);
        for (const char* s : kSwitches) unsetenv(s);
    }
    // Boots the demo and sets the ring up (quietly).
    void boot(int depth, int interval) {
        rom = saves_read_rom(demo_rom());
        ASSERT_FALSE(rom.empty());
        info = title();
        ASSERT_NE(saves_machine_boot(rom, &info), nullptr);
        rewind_configure(rw, 1, depth, interval);
        log_capture_begin();
        rewind_init(rw, *machine());
        log_capture_end();
    }
    // One host frame as the main loop runs it: the frame, the picture offered, the snapshot.
    SavesFrame frame() {
        SavesFrame f = saves_machine_frame();
        rewind_offer_frame(rw, saves_machine_picture(), kSavesFrameWidth, kSavesFrameHeight);
        log_capture_begin();
        rewind_capture(rw, *machine());
        log_capture_end();
        return f;
    }
    std::vector<SavesFrame> frames(int n) {
        std::vector<SavesFrame> out;
        for (int i = 0; i < n; ++i) out.push_back(frame());
        return out;
    }
    std::vector<uint8_t> rom;
    GameInfo info{};
    // The record the host would own: rewind as at start.
    std::unique_ptr<Rewind> held = std::make_unique<Rewind>();
    Rewind& rw = *held;
};

std::vector<uint8_t> state_now() {
    std::vector<uint8_t> b(4 << 20);
    b.resize(savestate_write_buffer(*machine(), b.data(), b.size()));
    return b;
}

std::string first_difference(const std::vector<SavesFrame>& a, const std::vector<SavesFrame>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        std::string what;
        if (a[i].picture_crc != b[i].picture_crc) what += " picture";
        if (a[i].wram_crc != b[i].wram_crc) what += " WRAM";
        if (a[i].sound != b[i].sound) what += " sound";
        if (!what.empty()) return "frame " + std::to_string(i) + ":" + what;
    }
    return a.size() == b.size() ? "" : "different lengths";
}

}  // namespace

TEST_F(RewindTest, SwitchesAndTheHostSettingsAreBounded) {
    struct Case {
        const char* what;
        const char* off;        // VELKOR_REWIND, null unset
        const char* depth;      // VELKOR_REWIND_DEPTH
        const char* interval;   // VELKOR_REWIND_INTERVAL
        int host_depth, host_interval;
        bool on;
        int want_depth, want_interval;
        int host_on = 1;   // config.ini's [Rewind] Enabled
    } cases[] = {
        {"defaults", nullptr, nullptr, nullptr, 0, 0, true, 60, 6},
        {"depth 2 is 4", nullptr, "2", nullptr, 0, 0, true, 4, 6},
        {"depth 1000 is 240", nullptr, "1000", nullptr, 0, 0, true, 240, 6},
        {"interval 0 is 1", nullptr, nullptr, "0", 0, 0, true, 60, 1},
        {"interval 99 is 60", nullptr, nullptr, "99", 0, 0, true, 60, 60},
        {"empty switches give the host's", "", "", "", 90, 12, true, 90, 12},
        {"the switches win", nullptr, "30", "3", 90, 12, true, 30, 3},
        {"a host depth of 100000 is 240", nullptr, nullptr, nullptr, 100000, 0, true, 240, 6},
        {"a host depth of 1 is 4", nullptr, nullptr, nullptr, 1, 0, true, 4, 6},
        {"\"0\" switches it off", "0", nullptr, nullptr, 0, 0, false, 0, 0},
        {"\"0x\" switches it off", "0x", nullptr, nullptr, 0, 0, false, 0, 0},
        {"\"1\" leaves it on", "1", nullptr, nullptr, 0, 0, true, 60, 6},
        {"\"1\" turns it on over Enabled = 0", "1", nullptr, nullptr, 0, 0, true, 60, 6, 0},
        {"unset leaves Enabled = 0 off", nullptr, nullptr, nullptr, 0, 0, false, 0, 0, 0},
        {"empty leaves Enabled = 0 off", "", nullptr, nullptr, 0, 0, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        rewind_configure(rw, c.host_on, c.host_depth, c.host_interval);
        const char* values[] = {c.off, c.depth, c.interval};
        for (int i = 0; i < 3; ++i)
            if (values[i]) setenv(kSwitches[i], values[i], 1);
        log_capture_begin();
        rewind_init(rw, *machine());
        const std::string err = log_capture_end();
        EXPECT_EQ(rewind_enabled(rw), c.on ? 1 : 0);
        if (!c.on) {
            EXPECT_EQ(err, "");
            continue;
        }
        EXPECT_EQ(rewind_depth(rw), c.want_depth);
        EXPECT_EQ(rewind_interval(rw), c.want_interval);
        char line[128];
        std::snprintf(line, sizeof line, "[snes_rewind] %d snapshots every %d frames (%.1fs of history)\n", c.want_depth,
                      c.want_interval, c.want_interval * c.want_depth / 60.0);
        EXPECT_EQ(err, line);
    }
    // The host's own setting switched off.
    clear();
    rewind_configure(rw, 0, 0, 0);
    rewind_init(rw, *machine());
    EXPECT_EQ(rewind_enabled(rw), 0);
    EXPECT_EQ(rewind_open(rw, *machine()), 0);
}

TEST_F(RewindTest, StepBackCommitAndGoOnAsFromAStateSavedThere) {
    boot(60, 6);
    // 300 frames, snapshots after frames 6, 12, ..., 300; the state after frame 180 kept aside.
    frames(180);
    const std::vector<uint8_t> at_180 = state_now();
    ASSERT_FALSE(at_180.empty());
    frames(120);
    EXPECT_EQ(rewind_count(rw), 50);

    // Cancelling leaves the present exactly as it was.
    const std::vector<uint8_t> present = state_now();
    ASSERT_EQ(rewind_open(rw, *machine()), 1);
    for (int i = 0; i < 10; ++i) rewind_step(rw, -1);
    EXPECT_EQ(rewind_selection(rw), 10);
    rewind_cancel(rw);
    EXPECT_EQ(rewind_is_open(rw), 0);
    EXPECT_EQ(state_now(), present);
    EXPECT_EQ(rewind_count(rw), 50);

    // 120 frames back is 20 snapshots back: the state after frame 180.
    ASSERT_EQ(rewind_open(rw, *machine()), 1);
    EXPECT_EQ(rewind_selection(rw), 0) << "it opens at the newest";
    for (int i = 0; i < 20; ++i) rewind_step(rw, -1);
    rewind_step(rw, 1);
    rewind_step(rw, -1);
    EXPECT_EQ(rewind_selection(rw), 20);
    const uint64_t loads = runtime_state_load_count();
    rewind_commit(rw);
    EXPECT_EQ(rewind_is_open(rw), 0);
    EXPECT_EQ(runtime_state_load_count(), loads + 1);
    EXPECT_EQ(rewind_count(rw), 30) << "the newer snapshots are dropped";
    const std::vector<SavesFrame> after_commit = frames(60);
    EXPECT_EQ(rewind_count(rw), 40) << "snapshots go on from the loaded one";

    ASSERT_TRUE(savestate_load_buffer(saves_files(), *machine(), at_180.data(), at_180.size()));
    const std::vector<SavesFrame> after_load = frames(60);
    EXPECT_EQ(first_difference(after_commit, after_load), "");
    EXPECT_NE(after_load.front().wram_crc, after_load.back().wram_crc);
}

TEST_F(RewindTest, SelectionStaysWithinTheRingAndOpeningNeedsTwo) {
    boot(4, 1);
    EXPECT_EQ(rewind_open(rw, *machine()), 0);
    frame();
    EXPECT_EQ(rewind_open(rw, *machine()), 0) << "one snapshot is not enough";
    frame();
    ASSERT_EQ(rewind_open(rw, *machine()), 1);
    rewind_step(rw, 1);
    EXPECT_EQ(rewind_selection(rw), 0);
    for (int i = 0; i < 5; ++i) rewind_step(rw, -1);
    EXPECT_EQ(rewind_selection(rw), 1);
    // No snapshots are taken while it is open.
    rewind_capture(rw, *machine());
    EXPECT_EQ(rewind_count(rw), 2);
    rewind_cancel(rw);
    frames(10);
    EXPECT_EQ(rewind_count(rw), 4) << "the ring holds its depth";
    // Keys: Left older, Right newer, Escape cancels, Enter commits.
    ASSERT_EQ(rewind_open(rw, *machine()), 1);
    rewind_filmstrip_key(rw, 0x40000050, 0);
    rewind_filmstrip_key(rw, 0x40000050, 0);
    rewind_filmstrip_key(rw, 0x4000004F, 0);
    EXPECT_EQ(rewind_selection(rw), 1);
    rewind_filmstrip_key(rw, 27, 0);
    EXPECT_EQ(rewind_is_open(rw), 0);
    ASSERT_EQ(rewind_open(rw, *machine()), 1);
    rewind_filmstrip_key(rw, 0x40000050, 0);
    rewind_filmstrip_key(rw, 13, 0);
    EXPECT_EQ(rewind_is_open(rw), 0);
    EXPECT_EQ(rewind_count(rw), 3);
}

namespace {

// Frame k of the filmstrip test: every pixel tells which frame and where it came from.
std::vector<uint32_t> numbered_frame(int k) {
    std::vector<uint32_t> f(size_t(kSavesFrameWidth) * kSavesFrameHeight);
    for (int y = 0; y < kSavesFrameHeight; ++y)
        for (int x = 0; x < kSavesFrameWidth; ++x) f[size_t(y) * kSavesFrameWidth + x] = uint32_t(k << 16 | y << 8 | x);
    return f;
}

void paint_rect(std::vector<uint32_t>& c, int x, int y, int w, int h, uint32_t colour) {
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            if (i >= 0 && j >= 0 && i < 512 && j < 176) c[size_t(j) * 512 + i] = colour;
}

void paint_button(std::vector<uint32_t>& c, int x, int y, char letter, uint32_t colour, const FontFile& font) {
    for (int j = 0; j < 19; ++j)
        for (int i = 0; i < 19; ++i) {
            int d = (i - 9) * (i - 9) + (j - 9) * (j - 9);
            if (d <= 81) c[size_t(y + j) * 512 + x + i] = d <= 64 ? 0xFF171B25u : colour;
        }
    font_paint(c, 512, 176, x + 5, y + 5, std::string(1, letter), colour, 1, false, font);
}

void write_ppm(const std::string& path, const uint32_t* px, int w, int h) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    for (int i = 0; i < w * h; ++i) {
        const unsigned char rgb[3] = {uint8_t(px[i] >> 16), uint8_t(px[i] >> 8), uint8_t(px[i])};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}

}  // namespace

TEST_F(RewindTest, FilmstripPictureIsTheCardsOfTheRing) {
    const FontFile font = font_file_read();
    boot(60, 6);
    // Eight snapshots, each with a picture of its own (offered just before it is taken).
    for (int k = 0; k < 8; ++k) {
        for (int i = 0; i < 5; ++i) frame();
        const std::vector<uint32_t> picture = numbered_frame(k + 1);
        saves_machine_frame();
        rewind_offer_frame(rw, picture.data(), kSavesFrameWidth, kSavesFrameHeight);
        log_capture_begin();
        rewind_capture(rw, *machine());
        log_capture_end();
    }
    ASSERT_EQ(rewind_count(rw), 8);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(rewind_image(rw, &px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    ASSERT_EQ(rewind_open(rw, *machine()), 1);

    const struct {
        int selection;
        const char* distance;
    } cases[] = {{5, "-0.5S"}, {0, "-0.0S"}, {7, "-0.7S"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection);
        while (rewind_selection(rw) < c.selection) rewind_step(rw, -1);
        while (rewind_selection(rw) > c.selection) rewind_step(rw, 1);
        ASSERT_EQ(rewind_image(rw, &px, &w, &h), 1);
        ASSERT_EQ(w, 512);
        ASSERT_EQ(h, 176);

        std::vector<uint32_t> want(512 * 176, 0xE0101014u);
        font_paint(want, 512, 176, 12, 10, "REWIND", 0xFFFFD24Du, 2, false, font);
        font_paint(want, 512, 176, 500 - 16 * 5, 10, c.distance, 0xFFE2E5EBu, 2, false, font);
        paint_rect(want, 12, 30, 488, 4, 0xFF303030u);
        paint_rect(want, 12, 30, std::max(2, 488 - c.selection * 488 / 7), 4, 0xFFE0E0E0u);
        paint_rect(want, 0, 132, 512, 44, 0xFF171B25u);
        paint_button(want, 12, 145, 'A', 0xFF6BE06Bu, font);
        font_paint(want, 512, 176, 36, 150, "SELECT", 0xFFE2E5EBu, 1, false, font);
        paint_button(want, 120, 145, 'B', 0xFFFF6B6Bu, font);
        font_paint(want, 512, 176, 144, 150, "BACK", 0xFFE2E5EBu, 1, false, font);
        // Eight snapshots, six places: the window keeps the selection third from the right
        // while it can; the snapshot of age a carries picture 8 - a.
        const int first = std::max(0, std::min(c.selection - 3, 8 - 6));
        for (int j = 0; j < 6; ++j) {
            const int age = first + 5 - j, x = 78 * j;
            const std::vector<uint32_t> picture = numbered_frame(8 - age);
            for (int r = 0; r < 63; ++r)
                for (int q = 0; q < 72; ++q) {
                    // Thumbnail row 112 r / 63 is frame row 224 (112 r / 63) / 112; the same for columns.
                    const int ty = 112 * r / 63, tx = 128 * q / 72;
                    want[size_t(42 + r) * 512 + x + 12 + q] =
                        picture[size_t(224 * ty / 112) * 256 + 256 * tx / 128] | 0xFF000000u;
                }
            const bool selected = age == c.selection;
            const int t = selected ? 2 : 1;
            const uint32_t colour = selected ? 0xFFFFFFFFu : 0xFF404048u;
            paint_rect(want, x + 11, 41, 74, t, colour);
            paint_rect(want, x + 11, 41 + 65 - t, 74, t, colour);
            paint_rect(want, x + 11, 41, t, 65, colour);
            paint_rect(want, x + 11 + 74 - t, 41, t, 65, colour);
        }
        for (int y = 0; y < 176; ++y)
            for (int x = 0; x < 512; ++x) ASSERT_EQ(px[y * 512 + x], want[size_t(y) * 512 + x]) << x << "," << y;
        if (c.selection == 5) write_ppm(std::string(KESTRAVA_BINARY_DIR) + "/rewind_filmstrip.ppm", px, 512, 176);
    }
    rewind_cancel(rw);
}

TEST_F(RewindTest, FewSnapshotsSitInTheRightmostPlaces) {
    boot(60, 6);
    for (int i = 0; i < 12; ++i) frame();
    ASSERT_EQ(rewind_count(rw), 2);
    ASSERT_EQ(rewind_open(rw, *machine()), 1);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(rewind_image(rw, &px, &w, &h), 1);
    // Places 4 and 5 hold cards (framed), places 0 to 3 stay background.
    auto framed = [px](int j) { return px[41 * 512 + 78 * j + 11] != 0xE0101014u; };
    for (int j = 0; j < 4; ++j) EXPECT_FALSE(framed(j)) << j;
    EXPECT_TRUE(framed(4));
    EXPECT_TRUE(framed(5));
    EXPECT_EQ(px[41 * 512 + 78 * 5 + 12], 0xFFFFFFFFu) << "the newest, selected, is rightmost";
    rewind_cancel(rw);
}

TEST_F(RewindTest, ASnapshotWithoutANewPictureCarriesTheLastOneOffered) {
    boot(8, 1);
    const std::vector<uint32_t> one = numbered_frame(1), two = numbered_frame(2);
    // Each step: the machine's frame, perhaps a picture offered, the snapshot.
    auto snapshot = [this](const std::vector<uint32_t>* picture) {
        saves_machine_frame();
        if (picture) rewind_offer_frame(rw, picture->data(), kSavesFrameWidth, kSavesFrameHeight);
        log_capture_begin();
        rewind_capture(rw, *machine());
        log_capture_end();
    };
    snapshot(&one);
    snapshot(nullptr);
    snapshot(&two);
    snapshot(nullptr);
    ASSERT_EQ(rewind_count(rw), 4);
    // Back to the second snapshot: the two newer ones are dropped, and the next snapshots,
    // taken where they were, carry the newest picture offered, the second.
    ASSERT_EQ(rewind_open(rw, *machine()), 1);
    while (rewind_selection(rw) < 2) rewind_step(rw, -1);
    rewind_commit(rw);
    ASSERT_EQ(rewind_count(rw), 2);
    snapshot(nullptr);
    snapshot(nullptr);
    ASSERT_EQ(rewind_count(rw), 4);

    ASSERT_EQ(rewind_open(rw, *machine()), 1);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(rewind_image(rw, &px, &w, &h), 1);
    ASSERT_EQ(w, 512);
    // Four snapshots sit in places 2 to 5, the newest rightmost; the one of age a in place 5 - a.
    const int picture_of_age[4] = {2, 2, 1, 1};
    for (int age = 0; age < 4; ++age) {
        const std::vector<uint32_t>& picture = picture_of_age[age] == 1 ? one : two;
        const int x = 78 * (5 - age);
        // Inside the border (the selected card's is two pixels wide).
        for (int r = 2; r < 63; r += 29)
            for (int q = 2; q < 72; q += 33) {
                const int ty = 112 * r / 63, tx = 128 * q / 72;
                EXPECT_EQ(px[size_t(42 + r) * 512 + x + 12 + q], picture[size_t(224 * ty / 112) * 256 + 256 * tx / 128] | 0xFF000000u)
                    << "age " << age << " at " << q << "," << r;
            }
    }
    rewind_cancel(rw);
}

// The distance back is interval x selection / 60 seconds in tenths, rounded; tenths that round
// up to ten carry into the seconds. One snapshot a frame, so the selection counts sixtieths.
TEST_F(RewindTest, FilmstripDistanceCarriesRoundedTenthsIntoTheSeconds) {
    const FontFile font = font_file_read();
    boot(160, 1);
    frames(151);
    ASSERT_EQ(rewind_count(rw), 151);
    ASSERT_EQ(rewind_open(rw, *machine()), 1);
    const struct {
        int selection;
        const char* distance;
    } cases[] = {
        {0, "-0.0S"},
        {59, "-1.0S"},    // 0.983 s: 9.8 tenths round to ten
        {60, "-1.0S"},
        {65, "-1.1S"},    // 1.083 s
        {119, "-2.0S"},   // 1.983 s
        {150, "-2.5S"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection);
        while (rewind_selection(rw) < c.selection) rewind_step(rw, -1);
        while (rewind_selection(rw) > c.selection) rewind_step(rw, 1);
        const uint32_t* px = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(rewind_image(rw, &px, &w, &h), 1);
        ASSERT_EQ(w, 512);
        // The title line: the background, "REWIND" and the distance, right-aligned at x 500.
        std::vector<uint32_t> want(512 * 176, 0xE0101014u);
        font_paint(want, 512, 176, 12, 10, "REWIND", 0xFFFFD24Du, 2, false, font);
        font_paint(want, 512, 176, 500 - 16 * int(std::strlen(c.distance)), 10, c.distance, 0xFFE2E5EBu, 2, false,
                   font);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 512; ++x) ASSERT_EQ(px[y * 512 + x], want[size_t(y) * 512 + x]) << x << "," << y;
    }
    rewind_cancel(rw);
}

// The ring's memory is all taken at set-up, so filling it allocates nothing; emptied (as the
// host does after a load or a reset), it fills again on those same buffers, with the new
// snapshots only: each the state of its own frame, with the picture offered for it.
TEST_F(RewindTest, AnEmptiedRingRefillsOnItsOwnMemory) {
    boot(8, 1);
    const uint64_t state_bytes = saves_machine_state().size();
    const uint64_t at_set_up = rewind_memory_bytes(rw);
    EXPECT_GE(at_set_up, 8 * (state_bytes + state_bytes / 8)) << "every slot has its buffer before the first snapshot";
    frames(12);
    ASSERT_EQ(rewind_count(rw), 8);
    EXPECT_EQ(rewind_memory_bytes(rw), at_set_up) << "filling the ring allocates nothing";
    std::vector<const uint8_t*> buffers;
    for (int age = 0; age < 8; ++age) buffers.push_back(rewind_snapshot(rw, age, nullptr));

    rewind_empty(rw, *machine());
    EXPECT_EQ(rewind_count(rw), 0);
    EXPECT_EQ(rewind_open(rw, *machine()), 0);
    EXPECT_EQ(rewind_snapshot(rw, 0, nullptr), nullptr);
    EXPECT_EQ(rewind_memory_bytes(rw), at_set_up);
    EXPECT_EQ(rewind_depth(rw), 8);
    EXPECT_EQ(rewind_interval(rw), 1);

    // Three snapshots after the emptying, each with a picture of its own and the state it was
    // taken from kept aside.
    std::vector<std::vector<uint8_t>> states;
    for (int k = 1; k <= 3; ++k) {
        saves_machine_frame();
        const std::vector<uint32_t> picture = numbered_frame(k);
        rewind_offer_frame(rw, picture.data(), kSavesFrameWidth, kSavesFrameHeight);
        log_capture_begin();
        rewind_capture(rw, *machine());
        log_capture_end();
        states.push_back(state_now());
    }
    ASSERT_EQ(rewind_count(rw), 3);
    EXPECT_EQ(rewind_memory_bytes(rw), at_set_up);
    ASSERT_NE(states[0], states[2]);
    for (int age = 0; age < 3; ++age) {
        uint64_t size = 0;
        const uint8_t* bytes = rewind_snapshot(rw, age, &size);
        ASSERT_NE(bytes, nullptr) << age;
        EXPECT_NE(std::find(buffers.begin(), buffers.end(), bytes), buffers.end()) << "age " << age << " is in a buffer of before";
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + size), states[size_t(2 - age)]) << "the state of age " << age;
    }
    EXPECT_EQ(rewind_snapshot(rw, 3, nullptr), nullptr);

    // The filmstrip shows those three, with their own pictures, and nothing from before.
    ASSERT_EQ(rewind_open(rw, *machine()), 1);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(rewind_image(rw, &px, &w, &h), 1);
    auto framed = [&px](int j) { return px[41 * 512 + 78 * j + 11] != 0xE0101014u; };
    for (int j = 0; j < 3; ++j) EXPECT_FALSE(framed(j)) << "place " << j << " is empty";
    for (int age = 0; age < 3; ++age) {
        EXPECT_TRUE(framed(5 - age)) << age;
        // A pixel inside the card: picture k carries k, its row and its column.
        const int x = 78 * (5 - age), r = 20, q = 30;
        const int ty = 112 * r / 63, tx = 128 * q / 72;
        EXPECT_EQ(px[size_t(42 + r) * 512 + x + 12 + q], numbered_frame(3 - age)[size_t(224 * ty / 112) * 256 + 256 * tx / 128] | 0xFF000000u)
            << "the picture of age " << age;
    }
    rewind_cancel(rw);
}

TEST_F(RewindTest, TheFilmstripCommitsIntoTheMachineItWasOpenedOn) {
    boot(60, 6);
    frames(60);
    ASSERT_EQ(rewind_count(rw), 10);
    const std::vector<uint8_t> present = state_now();
    const uint64_t loads = runtime_state_load_count();

    // Opened on a machine without a console: the commit has nothing to load into, and the
    // machine the process runs stays exactly as it was.
    ::Machine idle;
    ASSERT_EQ(rewind_open(rw, idle), 1);
    rewind_step(rw, -1);
    log_capture_begin();
    rewind_commit(rw);
    const std::string said = log_capture_end();
    EXPECT_NE(said.find("[snes_rewind] snapshot 1 refused; staying put\n"), std::string::npos) << said;
    EXPECT_EQ(rewind_is_open(rw), 0);
    EXPECT_EQ(state_now(), present);
    EXPECT_EQ(runtime_state_load_count(), loads);
    EXPECT_EQ(rewind_count(rw), 10);

    ASSERT_EQ(rewind_open(rw, *machine()), 1);
    rewind_step(rw, -1);
    rewind_commit(rw);
    EXPECT_EQ(runtime_state_load_count(), loads + 1);
    EXPECT_EQ(rewind_count(rw), 9);
    EXPECT_NE(state_now(), present);
}
