// On-screen display on a clock the test moves: toast expiry, the banner's size and picture,
// the frame-rate badge and the volume bar, each picture painted here from the font file and
// the bar's geometry.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/font_pictures.h"
#include "services/osd.h"

namespace {

uint32_t g_ms = 0;
uint64_t g_counter = 0;
uint32_t fake_ms() { return g_ms; }
uint64_t fake_counter() { return g_counter; }
uint64_t fake_frequency() { return 6000; }   // 100 counts per frame at 60 FPS
const OsdClock kFake = {fake_ms, fake_counter, fake_frequency};

struct OsdTest : testing::Test {
    void SetUp() override {
        osd_set_clock(&kFake);
        osd_reset(osd);
        g_ms = 1000;
        g_counter = 1000;
    }
    void TearDown() override {
        osd_reset(osd);
        osd_set_clock(nullptr);
    }
    // The record the host would own.
    std::unique_ptr<Osd> held = std::make_unique<Osd>();
    Osd& osd = *held;
};

struct Image {
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    int shown = 0;
};
Image banner(Osd& osd) {
    Image i;
    i.shown = osd_banner_image(osd, &i.px, &i.w, &i.h);
    return i;
}
Image volume_bar(Osd& osd) {
    Image i;
    i.shown = osd_volume_image(osd, &i.px, &i.w, &i.h);
    return i;
}

// The banner must look like: dark fill, each shown line in white 2x2 font at (4, 4) and, for a
// second line, (4, 22).
std::vector<uint32_t> banner_picture(int w, int h, const std::vector<std::string>& lines, const FontFile& font) {
    std::vector<uint32_t> p(size_t(w) * h, 0xFF202020u);
    for (size_t i = 0; i < lines.size(); ++i) font_paint(p, w, h, 4, i ? 22 : 4, lines[i], 0xFFFFFFFFu, 2, true, font);
    return p;
}

}  // namespace

TEST_F(OsdTest, ToastLastsItsDurationThenVanishes) {
    struct Case {
        int duration;
        uint32_t lasts;   // ms it stays
    };
    const Case cases[] = {{0, 2000}, {-5, 2000}, {1, 1}, {750, 750}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        osd_reset(osd);
        g_ms = 0xFFFFFF00u;   // the tick counter wraps while the toast shows
        osd_toast(osd, "Hello", c.duration);
        uint32_t start = g_ms;
        g_ms = start + c.lasts - 1;
        EXPECT_EQ(banner(osd).shown, 1);
        EXPECT_STREQ(osd_toast_text(osd), "Hello");
        g_ms = start + c.lasts;
        Image gone = banner(osd);
        EXPECT_EQ(gone.shown, 0);
        EXPECT_EQ(gone.px, nullptr);
        EXPECT_EQ(gone.w, 0);
        EXPECT_STREQ(osd_toast_text(osd), "");
    }
    // Null and empty texts are ignored; a long text is cut to 63 characters.
    osd_reset(osd);
    osd_toast(osd, nullptr, 100);
    osd_toast(osd, "", 100);
    EXPECT_EQ(banner(osd).shown, 0);
    osd_toast(osd, std::string(80, 'x').c_str(), 100);
    EXPECT_EQ(std::string(osd_toast_text(osd)), std::string(63, 'x'));
    // The slot toasts.
    // Slot indices; the texts give the player's numbers (index + 1, as the keys count).
    osd_toast_slot_saved(osd, 3);
    EXPECT_STREQ(osd_toast_text(osd), "Slot 4 saved");
    osd_toast_slot_loaded(osd, 0);
    EXPECT_STREQ(osd_toast_text(osd), "Slot 1 loaded");
    osd_toast_slot_empty(osd, 11);
    EXPECT_STREQ(osd_toast_text(osd), "Slot 12 empty");
    g_ms += 1999;
    EXPECT_EQ(banner(osd).shown, 1);
    g_ms += 1;
    EXPECT_EQ(banner(osd).shown, 0);
}

TEST_F(OsdTest, BannerHoldsTheBadgeAndTheToastLines) {
    const FontFile font = font_file_read();
    osd_toast(osd, "Saved ok", 1000);
    Image one = banner(osd);
    ASSERT_EQ(one.shown, 1);
    EXPECT_EQ(one.w, 16 * 8 + 8);
    EXPECT_EQ(one.h, 24);
    EXPECT_EQ(std::vector<uint32_t>(one.px, one.px + one.w * one.h), banner_picture(one.w, one.h, {"Saved ok"}, font));

    // With the Turbo badge: two lines, the toast below; the width follows the longer line.
    osd_show_turbo(osd, 1);
    Image two = banner(osd);
    ASSERT_EQ(two.shown, 1);
    EXPECT_EQ(two.w, 16 * 8 + 8);
    EXPECT_EQ(two.h, 42);
    EXPECT_EQ(std::vector<uint32_t>(two.px, two.px + two.w * two.h),
              banner_picture(two.w, two.h, {"TURBO", "Saved ok"}, font));

    // Once the toast has gone, the badge alone.
    g_ms += 1000;
    Image badge = banner(osd);
    ASSERT_EQ(badge.shown, 1);
    EXPECT_EQ(badge.w, 16 * 5 + 8);
    EXPECT_EQ(badge.h, 24);
    EXPECT_EQ(std::vector<uint32_t>(badge.px, badge.px + badge.w * badge.h),
              banner_picture(badge.w, badge.h, {"TURBO"}, font));
    osd_show_turbo(osd, 0);
    EXPECT_EQ(banner(osd).shown, 0);
}

TEST_F(OsdTest, FrameRateBadgeIsTheRunningMean) {
    osd_show_fps(osd, 1);
    // 10 frames of 100 counts (60 FPS): the mean over the samples so far, not over 64.
    for (int i = 0; i <= 10; ++i) {
        osd_fps_sample(osd);
        g_counter += 100;
    }
    EXPECT_STREQ(osd_badge_text(osd), "60 FPS");
    osd_show_turbo(osd, 1);
    EXPECT_STREQ(osd_badge_text(osd), "60 FPS  TURBO");
    // A full ring of 30 FPS frames: the ring's mean.
    for (int i = 0; i < 64; ++i) {
        g_counter += 200;
        osd_fps_sample(osd);
    }
    EXPECT_STREQ(osd_badge_text(osd), "30 FPS  TURBO");
    // Half the ring at 60: the mean of both halves, 45.
    for (int i = 0; i < 32; ++i) {
        g_counter += 100;
        osd_fps_sample(osd);
    }
    EXPECT_STREQ(osd_badge_text(osd), "45 FPS  TURBO");
    // Switching it off and on starts a new ring (no previous counter: the first sample only
    // remembers the counter).
    osd_toggle_fps(osd);
    EXPECT_STREQ(osd_badge_text(osd), "TURBO");
    osd_toggle_fps(osd);
    EXPECT_STREQ(osd_badge_text(osd), "0 FPS  TURBO");
    osd_fps_sample(osd);
    EXPECT_STREQ(osd_badge_text(osd), "0 FPS  TURBO");
    g_counter += 50;
    osd_fps_sample(osd);
    EXPECT_STREQ(osd_badge_text(osd), "120 FPS  TURBO");
    // Setting the same value again does nothing (the ring is kept).
    osd_show_fps(osd, 1);
    EXPECT_STREQ(osd_badge_text(osd), "120 FPS  TURBO");
}

TEST_F(OsdTest, VolumeBarFillsTwoRowsPerStep) {
    const FontFile font = font_file_read();
    struct Case {
        int volume, shown_as;
    };
    const Case cases[] = {{100, 100}, {1, 1}, {0, 0}, {50, 50}, {75, 75}, {140, 100}, {-3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        osd_set_volume(osd, c.volume);
        Image bar = volume_bar(osd);
        ASSERT_EQ(bar.shown, 1);
        ASSERT_EQ(bar.w, 60);
        ASSERT_EQ(bar.h, 160);
        std::vector<uint32_t> want(60 * 160, 0xC0202020u);
        int filled = (c.shown_as * 64 + 50) / 100;
        for (int y = 4; y <= 131; ++y)
            for (int x = 22; x <= 37; ++x) want[y * 60 + x] = y > 131 - 2 * filled ? 0xFFFFFFFFu : 0xFF505050u;
        for (int y : {36, 37, 68, 69, 100, 101})
            for (int x : {20, 21, 38, 39}) want[y * 60 + x] = 0xFFC0C0C0u;
        std::string text = std::to_string(c.shown_as) + "%";
        font_paint(want, 60, 160, 2 * ((30 - 8 * static_cast<int>(text.size())) / 2), 138, text, 0xFFFFFFFFu, 2, true,
                   font);
        EXPECT_EQ(std::vector<uint32_t>(bar.px, bar.px + 60 * 160), want);
    }
    // The rows the rule names: 100 fills 4-131, 1 fills 130-131, 0 nothing.
    osd_set_volume(osd, 1);
    Image one = volume_bar(osd);
    EXPECT_EQ(one.px[129 * 60 + 30], 0xFF505050u);
    EXPECT_EQ(one.px[130 * 60 + 30], 0xFFFFFFFFu);
}

TEST_F(OsdTest, VolumeBarShowsFor1500MsFromTheLastChange) {
    osd_set_volume(osd, 40);
    ASSERT_EQ(volume_bar(osd).shown, 1);
    EXPECT_EQ(osd_dirty(osd), 1);   // drawn
    osd_clear_dirty(osd);
    g_ms += 1000;
    osd_set_volume(osd, 40);   // the same value: the picture stays, the time starts again
    g_ms += 1499;
    EXPECT_EQ(volume_bar(osd).shown, 1);
    EXPECT_EQ(osd_dirty(osd), 0);   // not drawn again
    g_ms += 1;
    Image gone = volume_bar(osd);
    EXPECT_EQ(gone.shown, 0);
    EXPECT_EQ(gone.px, nullptr);
    EXPECT_EQ(gone.h, 0);
}
