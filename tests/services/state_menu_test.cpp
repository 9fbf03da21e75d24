// The save-state browser: its thumbnail files (what is written, what is refused, what a failed
// write leaves), its pad and key handling, loading and saving from it, and the panel's
// layout, checked against pictures painted from the font file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "common/font_pictures.h"
#include "console/machine.h"
#include "platform/platform.h"
#include "services/osd.h"
#include "services/savestate_file.h"
#include "services/savestate_slots.h"
#include "services/state_menu.h"
#include "services/support/saves_fixture.h"

namespace {

// The browser's record, as the host would own it: one for the test program.
Osd& test_osd() {
    static Osd* const record = new Osd();
    return *record;
}
StateMenu& test_menu() {
    static StateMenu* const record = new StateMenu();
    record->display = &test_osd();   // its toasts go to the display, as the host wires them
    record->files = &saves_files();
    return *record;
}

struct Menu : SavesFixture {
    explicit Menu(const char* name) : SavesFixture(name) {
        state_menu_reset(test_menu());
        osd_reset(test_osd());
    }
    ~Menu() {
        state_menu_reset(test_menu());
        osd_reset(test_osd());
    }
};

// A frame whose every pixel tells where it came from (alpha 0, which a thumbnail must set).
std::vector<uint32_t> numbered_frame(int w, int h) {
    std::vector<uint32_t> f(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) f[size_t(y) * w + x] = uint32_t(y) << 12 | uint32_t(x);
    return f;
}

// The thumbnail file the rule gives for a frame: header, then row i from frame row h*i/112
// and column j from frame column w*j/128, opaque.
std::vector<uint8_t> thumb_file_for(const std::vector<uint32_t>& frame, int w, int h) {
    std::vector<uint8_t> out;
    auto le = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    le(0x42485453u);
    le(128);
    le(112);
    for (int i = 0; i < 112; ++i)
        for (int j = 0; j < 128; ++j) le(frame[size_t(h * i / 112) * w + w * j / 128] | 0xFF000000u);
    return out;
}

std::string text_of(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

const uint32_t* panel() {
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(state_menu_image(test_menu(), &px, &w, &h), 1);
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 448);
    return px;
}

// The pixels of a box of the panel must be the background with the text painted over it.
std::string box_difference(const uint32_t* panel, int x, int y, int w, int h, uint32_t background,
                           const std::string& text, uint32_t colour, int scale, const FontFile& font) {
    std::vector<uint32_t> want(size_t(w) * h, background);
    font_paint(want, w, h, 0, 0, text, colour, scale, false, font);
    for (int dy = 0; dy < h; ++dy)
        for (int dx = 0; dx < w; ++dx)
            if (panel[(y + dy) * 512 + x + dx] != want[size_t(dy) * w + dx])
                return "at " + std::to_string(x + dx) + "," + std::to_string(y + dy) + " for '" + text + "'";
    return "";
}

void open_menu() {
    state_menu_check_chord(test_menu(), *machine(), 0);
    ASSERT_EQ(state_menu_check_chord(test_menu(), *machine(), kMenuChord), 1);
}

}  // namespace

TEST(StateMenu, SavingWritesTheSlotAndItsThumbnail) {
    Menu f("menu_save");
    saves_disturb(4);
    const std::vector<uint32_t> frame = numbered_frame(256, 224);
    state_menu_offer_frame(test_menu(), frame.data(), 256, 224);
    open_menu();
    // Offers while the browser is open do not change the picture of the next save.
    const std::vector<uint32_t> other(256 * 224, 0xFF123456u);
    state_menu_offer_frame(test_menu(), other.data(), 256, 224);
    state_menu_move(test_menu(), 1);   // slot 1, card "SLOT 02"
    state_menu_activate(test_menu(), *machine(), 1);
    EXPECT_STREQ(state_menu_status(test_menu()), "SAVED SLOT 02");
    EXPECT_STREQ(osd_toast_text(test_osd()), "Slot 2 saved") << "the card's number, as the keys count";
    EXPECT_EQ(state_menu_is_open(test_menu()), 1);
    EXPECT_TRUE(platform_is_regular_file("saves/save1.sav"));
    const std::vector<uint8_t> thumb = saves_file_bytes("saves/save1.sav.thumb");
    ASSERT_EQ(thumb.size(), 57356u);
    EXPECT_EQ(text_of(thumb).substr(0, 4), "STHB");
    EXPECT_EQ(thumb, thumb_file_for(frame, 256, 224));
    EXPECT_FALSE(platform_file_exists("saves/save1.sav.thumb.tmp"));
    // The set was read again: the slot shows that picture.
    ASSERT_NE(state_menu_thumbnail(test_menu(), 1), nullptr);
    EXPECT_EQ(state_menu_thumbnail(test_menu(), 1)[0], frame[0] | 0xFF000000u);

    // The host's capture, when it gives a picture, wins over the offered frames; a wide frame
    // is scaled down the same way. The quick slot has its own status and toast.
    static std::vector<uint32_t> captured = numbered_frame(400, 200);
    state_menu_set_capture(test_menu(), [](uint32_t* dst, int capacity, int* w, int* h) {
        if (capacity < 400 * 200) return 0;
        std::memcpy(dst, captured.data(), captured.size() * 4);
        *w = 400;
        *h = 200;
        return 1;
    });
    state_menu_key(test_menu(), 'q', 0);
    state_menu_activate(test_menu(), *machine(), 1);
    EXPECT_STREQ(state_menu_status(test_menu()), "QUICK STATE SAVED");
    EXPECT_STREQ(osd_toast_text(test_osd()), "Quick state saved");
    EXPECT_EQ(saves_file_bytes("saves/savequick.sav.thumb"), thumb_file_for(captured, 400, 200));
    // Slots past the browser's get the state but no thumbnail.
    EXPECT_EQ(state_menu_save_slot(test_menu(), *machine(), 15), 1);
    EXPECT_TRUE(platform_is_regular_file("saves/save15.sav"));
    EXPECT_FALSE(platform_file_exists("saves/save15.sav.thumb"));
    state_menu_set_capture(test_menu(), nullptr);
}

// Without the browser open the picture of a save is the host's capture when it gives one, else
// the frame offered last before the save; a frame offered before a capture that won is not
// taken up by a later save.
TEST(StateMenu, AClosedBrowserSavesTheCaptureOrTheLastOfferedFrame) {
    Menu f("menu_save_closed");
    const std::vector<uint32_t> older = numbered_frame(256, 224);
    const std::vector<uint32_t> offered(256 * 224, 0xFF204060u);
    state_menu_offer_frame(test_menu(), older.data(), 256, 224);
    state_menu_offer_frame(test_menu(), offered.data(), 256, 224);
    ASSERT_EQ(state_menu_save_slot(test_menu(), *machine(), 2), 1);
    EXPECT_EQ(saves_file_bytes("saves/save2.sav.thumb"), thumb_file_for(offered, 256, 224));

    static std::vector<uint32_t> captured = numbered_frame(400, 200);
    static bool capture_works = true;
    state_menu_set_capture(test_menu(), [](uint32_t* dst, int capacity, int* w, int* h) {
        if (!capture_works || capacity < 400 * 200) return 0;
        std::memcpy(dst, captured.data(), captured.size() * 4);
        *w = 400;
        *h = 200;
        return 1;
    });
    state_menu_offer_frame(test_menu(), older.data(), 256, 224);
    ASSERT_EQ(state_menu_save_slot(test_menu(), *machine(), 3), 1);
    EXPECT_EQ(saves_file_bytes("saves/save3.sav.thumb"), thumb_file_for(captured, 400, 200));
    capture_works = false;
    ASSERT_EQ(state_menu_save_slot(test_menu(), *machine(), 4), 1);
    EXPECT_EQ(saves_file_bytes("saves/save4.sav.thumb"), thumb_file_for(captured, 400, 200));
    state_menu_offer_frame(test_menu(), offered.data(), 256, 224);
    ASSERT_EQ(state_menu_save_slot(test_menu(), *machine(), 5), 1);
    EXPECT_EQ(saves_file_bytes("saves/save5.sav.thumb"), thumb_file_for(offered, 256, 224));
    state_menu_set_capture(test_menu(), nullptr);
    capture_works = true;
}

TEST(StateMenu, ForeignThumbnailFilesShowNoPicture) {
    Menu f("menu_foreign");
    const std::vector<uint32_t> frame = numbered_frame(256, 224);
    const std::vector<uint8_t> good = thumb_file_for(frame, 256, 224);
    auto with = [&good](size_t offset, uint32_t value) {
        std::vector<uint8_t> b = good;
        for (int i = 0; i < 4; ++i) b[offset + i] = uint8_t(value >> (8 * i));
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool shown;
    };
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    const Case cases[] = {
        {"whole", good, true},
        {"wrong magic", with(0, 0x42485454u), false},
        {"width 256", with(4, 256), false},
        {"height 111", with(8, 111), false},
        {"one pixel short", std::vector<uint8_t>(good.begin(), good.end() - 4), false},
        {"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1), false},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 12), false},
        {"one byte longer", longer, false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform_make_dir("saves");
        saves_write_bytes("saves/save2.sav", {1, 2, 3});   // a slot file, so the card says SAVED
        saves_write_bytes("saves/save2.sav.thumb", c.bytes);
        state_menu_load_thumbnails(test_menu());
        if (!c.shown) {
            EXPECT_EQ(state_menu_thumbnail(test_menu(), 2), nullptr);
            continue;
        }
        ASSERT_NE(state_menu_thumbnail(test_menu(), 2), nullptr);
        EXPECT_EQ(state_menu_thumbnail(test_menu(), 2)[128 * 112 - 1], frame[size_t(224 * 111 / 112) * 256 + 256 * 127 / 128] | 0xFF000000u);
    }
    // The card of a slot with a state and no usable picture says SAVED in its picture box.
    const FontFile font = font_file_read();
    open_menu();
    state_menu_key(test_menu(), '3', 0);
    const uint32_t* px = panel();
    // Selection 2: cards for slots 1, 2, 3; slot 2 is the middle card (top 164).
    EXPECT_EQ(box_difference(px, 142, 164 + 46, 40, 8, 0xFF242A35u, "SAVED", 0xFF9AA3B2u, 1, font), "");
    EXPECT_EQ(box_difference(px, 142, 276 + 46, 24, 8, 0xFF242A35u, "NEW", 0xFF707887u, 1, font), "");
}

namespace {
// A file layer that fails one step of writing the thumbnail (and nothing else).
enum ThumbFail { FailOpen, FailWrite, FailSync, FailClose, FailRename };
ThumbFail g_fail;
const PlatformFileOps* g_real = nullptr;
int g_thumb_handle = -1;
bool is_thumb(const char* p) { return std::strstr(p, ".thumb") != nullptr; }
int open_through(int (*open)(const char*), const char* p) {
    if (is_thumb(p) && g_fail == FailOpen) {
        errno = EACCES;
        return -1;
    }
    int h = open(p);
    if (is_thumb(p)) g_thumb_handle = h;
    return h;
}
int fail_open(const char* p) { return open_through(g_real->open_write, p); }
// The replacing write makes its temporary file new.
int fail_open_new(const char* p) { return open_through(g_real->open_new, p); }
long long fail_write(int h, const void* d, size_t n) {
    if (h == g_thumb_handle && g_fail == FailWrite) return static_cast<long long>(n / 2);   // a full disk
    return g_real->write(h, d, n);
}
bool fail_sync(int h) { return h == g_thumb_handle && g_fail == FailSync ? false : g_real->sync(h); }
bool fail_close(int h) {
    bool ok = g_real->close(h);
    return h == g_thumb_handle && g_fail == FailClose ? false : ok;
}
bool fail_rename(const char* a, const char* b) { return is_thumb(a) && g_fail == FailRename ? false : g_real->rename(a, b); }
bool passthrough_remove(const char* p) { return g_real->remove(p); }
bool passthrough_link(const char* a, const char* b) { return g_real->link(a, b); }
const PlatformFileOps kFailing = {fail_open, fail_write, fail_sync, fail_close, fail_rename, passthrough_remove, passthrough_link,
                                  nullptr,   fail_open_new};
}  // namespace

TEST(StateMenu, AFailedThumbnailWriteKeepsTheOldOne) {
    for (ThumbFail step : {FailOpen, FailWrite, FailSync, FailClose, FailRename}) {
        SCOPED_TRACE(step);
        Menu f("menu_thumb_fail");
        const std::vector<uint32_t> first = numbered_frame(256, 224);
        state_menu_offer_frame(test_menu(), first.data(), 256, 224);
        ASSERT_EQ(state_menu_save_slot(test_menu(), *machine(), 0), 1);
        const std::vector<uint8_t> old = saves_file_bytes("saves/save0.sav.thumb");
        ASSERT_EQ(old.size(), 57356u);

        const std::vector<uint32_t> second(256 * 224, 0xFF00FF00u);
        state_menu_offer_frame(test_menu(), second.data(), 256, 224);
        g_real = platform_file_ops();
        g_fail = step;
        g_thumb_handle = -1;
        platform_set_file_ops(&kFailing);
        // The state itself is written; only its picture failed, and that is not reported.
        EXPECT_EQ(state_menu_save_slot(test_menu(), *machine(), 0), 1);
        platform_set_file_ops(nullptr);
        EXPECT_EQ(saves_file_bytes("saves/save0.sav.thumb"), old);
        EXPECT_FALSE(platform_file_exists("saves/save0.sav.thumb.tmp"));
        ASSERT_NE(state_menu_thumbnail(test_menu(), 0), nullptr);
        EXPECT_EQ(state_menu_thumbnail(test_menu(), 0)[0], first[0] | 0xFF000000u);
    }
}

TEST(StateMenu, PadOpensMovesAndClosesOnce) {
    Menu f("menu_pad");
    // Holding the chord opens once; it opens again only after it was let go.
    EXPECT_EQ(state_menu_check_chord(test_menu(), *machine(), kMenuPadSelect), 0);
    EXPECT_EQ(state_menu_check_chord(test_menu(), *machine(), kMenuChord), 1);
    state_menu_close(test_menu());
    EXPECT_EQ(state_menu_check_chord(test_menu(), *machine(), kMenuChord), 0);
    EXPECT_EQ(state_menu_check_chord(test_menu(), *machine(), kMenuChord | kMenuPadA), 0);
    EXPECT_EQ(state_menu_check_chord(test_menu(), *machine(), kMenuPadA), 0);
    EXPECT_EQ(state_menu_check_chord(test_menu(), *machine(), kMenuChord), 1);
    // The chord that opened it, still held, does not close it; completing it again does.
    state_menu_pad(test_menu(), kMenuChord, 0);
    EXPECT_EQ(state_menu_is_open(test_menu()), 1);
    state_menu_pad(test_menu(), kMenuPadSelect, 0);
    state_menu_pad(test_menu(), kMenuChord, 0);
    EXPECT_EQ(state_menu_is_open(test_menu()), 0);

    // Up from slot 0 is the quick slot; down from it slot 0; keys pick slots.
    open_menu();
    state_menu_pad(test_menu(), kMenuPadUp, 100);
    EXPECT_EQ(state_menu_selection(test_menu()), 12);
    state_menu_pad(test_menu(), 0, 110);
    state_menu_pad(test_menu(), kMenuPadDown, 120);
    EXPECT_EQ(state_menu_selection(test_menu()), 0);
    state_menu_pad(test_menu(), 0, 130);
    const struct {
        int key;
        int slot;
    } keys[] = {{'1', 0}, {'9', 8}, {'0', 9}, {'-', 10}, {'=', 11}, {'q', 12}, {'x', 12}, {'5', 4}};
    for (auto k : keys) {
        state_menu_key(test_menu(), k.key, 0);
        EXPECT_EQ(state_menu_selection(test_menu()), k.slot) << char(k.key);
    }
    state_menu_key(test_menu(), '2', 1);   // a repeat does nothing
    EXPECT_EQ(state_menu_selection(test_menu()), 4);

    // Holding Down: a move at once, again after 350 ms, then every 90 ms.
    struct Step {
        uint32_t ms;
        int selection;
    };
    const Step held[] = {{1000, 5}, {1349, 5}, {1350, 6}, {1439, 6}, {1440, 7}, {1530, 8}, {1600, 8}};
    for (const Step& s : held) {
        state_menu_pad(test_menu(), kMenuPadDown, s.ms);
        EXPECT_EQ(state_menu_selection(test_menu()), s.selection) << s.ms;
    }
    // Turning to Up moves at once, the other way.
    state_menu_pad(test_menu(), kMenuPadUp, 1601);
    EXPECT_EQ(state_menu_selection(test_menu()), 7);

    // B closes; held at close, it does not reach the game until it has been released.
    state_menu_pad(test_menu(), kMenuPadB | kMenuPadX, 2000);
    EXPECT_EQ(state_menu_is_open(test_menu()), 0);
    EXPECT_EQ(state_menu_fresh_buttons(test_menu(), kMenuPadB | kMenuPadX | kMenuPadA), kMenuPadA);
    EXPECT_EQ(state_menu_fresh_buttons(test_menu(), kMenuPadX), 0u);
    EXPECT_EQ(state_menu_fresh_buttons(test_menu(), 0), 0u);
    EXPECT_EQ(state_menu_fresh_buttons(test_menu(), kMenuPadB | kMenuPadX), kMenuPadB | kMenuPadX);
    // Buttons an overlay loop adds stay back the same way.
    state_menu_suppress(test_menu(), kMenuPadA);
    EXPECT_EQ(state_menu_fresh_buttons(test_menu(), kMenuPadA | kMenuPadB), kMenuPadB);
    // Escape and Backspace close.
    for (int key : {27, 8}) {
        open_menu();
        state_menu_key(test_menu(), key, 0);
        EXPECT_EQ(state_menu_is_open(test_menu()), 0) << key;
    }
}

// The host's slot keys do what the browser does, without opening it: the same toast (with the
// number the key and the card show), the thumbnail beside the slot, and a toast for a failure.
TEST(StateMenu, KeyedSavesAndLoadsShowWhatTheBrowserShows) {
    Menu f("menu_keys");
    const std::vector<uint32_t> frame = numbered_frame(256, 224);
    state_menu_offer_frame(test_menu(), frame.data(), 256, 224);
    log_capture_begin();
    saves_disturb(3);
    ASSERT_EQ(state_menu_key_slot(test_menu(), *machine(), 1, 2), 1);
    EXPECT_STREQ(osd_toast_text(test_osd()), "Slot 3 saved");
    EXPECT_EQ(saves_file_bytes("saves/save2.sav.thumb"), thumb_file_for(frame, 256, 224)) << "as the browser writes it";
    EXPECT_EQ(state_menu_is_open(test_menu()), 0);
    const std::vector<uint8_t> saved = saves_fingerprint();
    saves_disturb(5);
    ASSERT_EQ(state_menu_key_slot(test_menu(), *machine(), 0, 2), 1);
    EXPECT_STREQ(osd_toast_text(test_osd()), "Slot 3 loaded");
    EXPECT_EQ(saves_fingerprint(), saved);
    EXPECT_EQ(state_menu_key_slot(test_menu(), *machine(), 0, 6), 0);
    EXPECT_STREQ(osd_toast_text(test_osd()), "Slot 7 empty");
    ASSERT_EQ(state_menu_key_slot(test_menu(), *machine(), 1, kStateMenuQuickSlot), 1);
    EXPECT_STREQ(osd_toast_text(test_osd()), "Quick state saved");
    // A slot the loader refuses says so on the picture.
    FILE* bad = std::fopen("saves/save5.sav", "wb");
    ASSERT_NE(bad, nullptr);
    std::fputs("not a state", bad);
    std::fclose(bad);
    log_capture_begin();
    EXPECT_EQ(state_menu_key_slot(test_menu(), *machine(), 0, 5), 0);
    log_capture_end();
    EXPECT_STREQ(osd_toast_text(test_osd()), "Slot 6 load failed");
    const std::string out = log_capture_end();
    EXPECT_NE(out.find("*** Saving slot 3: saves/save2.sav\n"), std::string::npos) << out;
    EXPECT_NE(out.find("*** Slot 7 is empty: saves/save6.sav\n"), std::string::npos) << out;
    EXPECT_NE(out.find("*** Saving quick slot: "), std::string::npos) << out;
}

TEST(StateMenu, LoadingFromTheBrowser) {
    Menu f("menu_load");
    open_menu();
    // An empty slot 3 (card 04): status line and toast both say the card's number.
    state_menu_key(test_menu(), '4', 0);
    state_menu_pad(test_menu(), kMenuPadA, 0);
    EXPECT_STREQ(state_menu_status(test_menu()), "SLOT 04 IS EMPTY");
    EXPECT_STREQ(osd_toast_text(test_osd()), "Slot 4 empty");
    EXPECT_EQ(state_menu_is_open(test_menu()), 1);
    state_menu_pad(test_menu(), 0, 0);
    state_menu_key(test_menu(), 'q', 0);
    state_menu_activate(test_menu(), *machine(), 0);
    EXPECT_STREQ(state_menu_status(test_menu()), "QUICK SLOT IS EMPTY");
    EXPECT_STREQ(osd_toast_text(test_osd()), "Quick slot is empty");
    // Moving clears the status line.
    state_menu_move(test_menu(), 1);
    EXPECT_STREQ(state_menu_status(test_menu()), "");

    // A saved slot loads, the machine comes back and the browser closes.
    saves_disturb(7);
    ASSERT_EQ(state_menu_save_slot(test_menu(), *machine(), 3), 1);
    const std::vector<uint8_t> saved = saves_fingerprint();
    saves_disturb(8);
    ASSERT_NE(saves_fingerprint(), saved);
    state_menu_key(test_menu(), '4', 0);
    state_menu_activate(test_menu(), *machine(), 0);
    EXPECT_EQ(state_menu_is_open(test_menu()), 0);
    EXPECT_STREQ(osd_toast_text(test_osd()), "Slot 4 loaded");
    EXPECT_EQ(saves_fingerprint(), saved);

    // A slot file that does not load: the status says so, the browser stays open.
    saves_write_bytes("saves/save5.sav", std::vector<uint8_t>(64, 0x5A));
    open_menu();
    state_menu_key(test_menu(), '6', 0);
    log_capture_begin();
    log_capture_begin();
    state_menu_activate(test_menu(), *machine(), 0);
    log_capture_end();
    log_capture_end();
    EXPECT_STREQ(state_menu_status(test_menu()), "LOAD FAILED: SLOT 06");
    EXPECT_EQ(state_menu_is_open(test_menu()), 1);
    EXPECT_EQ(saves_fingerprint(), saved);
    // A save that cannot be written: the save folder is a file.
    platform_run_process({"rm", "-rf", "saves"}, nullptr);
    saves_write_bytes("saves", {0});
    log_capture_begin();
    log_capture_begin();
    state_menu_activate(test_menu(), *machine(), 1);
    log_capture_end();
    log_capture_end();
    EXPECT_STREQ(state_menu_status(test_menu()), "SAVE FAILED: SLOT 06");
    state_menu_key(test_menu(), 'q', 0);
    log_capture_begin();
    log_capture_begin();
    state_menu_activate(test_menu(), *machine(), 1);
    log_capture_end();
    log_capture_end();
    EXPECT_STREQ(state_menu_status(test_menu()), "QUICK SAVE FAILED");
}

TEST(StateMenu, PanelLayout) {
    Menu f("menu_panel");
    const FontFile font = font_file_read();
    const std::vector<uint32_t> frame = numbered_frame(256, 224);
    state_menu_offer_frame(test_menu(), frame.data(), 256, 224);
    ASSERT_EQ(state_menu_save_slot(test_menu(), *machine(), 12), 1);
    open_menu();
    state_menu_key(test_menu(), 'q', 0);
    const uint32_t* px = panel();
    // The header, and the range of the three cards shown: slots 10, 11 and the quick slot.
    EXPECT_EQ(box_difference(px, 20, 12, 11 * 16, 16, 0xFF171B25u, "SAVE STATES", 0xFFFFD24Du, 2, font), "");
    EXPECT_EQ(box_difference(px, 384, 16, 13 * 8, 8, 0xFF171B25u, "SELECT+R MENU", 0xFFB8BDC8u, 1, font), "");
    EXPECT_EQ(box_difference(px, 20, 42, 12 * 8, 8, 0xFF0F1118u, "11-13 / 13", 0xFF7F8796u, 1, font), "");
    EXPECT_EQ(box_difference(px, 32, 52 + 14, 7 * 8, 8, 0xFF191D27u, "SLOT 11", 0xFFE2E5EBu, 1, font), "");
    EXPECT_EQ(box_difference(px, 32, 164 + 14, 7 * 8, 8, 0xFF191D27u, "SLOT 12", 0xFFE2E5EBu, 1, font), "");
    EXPECT_EQ(box_difference(px, 32, 276 + 14, 5 * 8, 8, 0xFF2B2830u, "QUICK", 0xFFFFD24Du, 1, font), "");
    EXPECT_EQ(box_difference(px, 420, 276 + 84, 6 * 8, 8, 0xFF2B2830u, "SELECT", 0xFFFFD24Du, 1, font), "");
    EXPECT_EQ(box_difference(px, 242, 52 + 42, 8 * 8, 8, 0xFF191D27u, "NEW SLOT", 0xFFB2B8C2u, 1, font), "");
    // The selected card's frame, and an unselected one's.
    EXPECT_EQ(px[276 * 512 + 20], 0xFFFFD24Du);
    EXPECT_EQ(px[(276 + 105) * 512 + 491], 0xFFFFD24Du);
    EXPECT_EQ(px[52 * 512 + 20], 0xFF303746u);
    // The quick slot's picture box: the thumbnail scaled to 116 x 100 inside a 1-pixel frame.
    const uint32_t* thumb = state_menu_thumbnail(test_menu(), 12);
    ASSERT_NE(thumb, nullptr);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 116; ++x) {
            bool edge = x == 0 || y == 0 || x == 115 || y == 99;
            uint32_t want = edge ? 0xFF3A4352u : thumb[(112 * y / 100) * 128 + 128 * x / 116];
            ASSERT_EQ(px[(276 + 3 + y) * 512 + 108 + x], want) << x << "," << y;
        }
    // The footer: the button glyphs' rings and the labels.
    EXPECT_EQ(px[398 * 512 + 20 + 9], 0xFF6BE06Bu);
    EXPECT_EQ(px[398 * 512 + 116 + 9], 0xFF5FA8FFu);
    EXPECT_EQ(px[398 * 512 + 212 + 9], 0xFFFF6B6Bu);
    EXPECT_EQ(box_difference(px, 44, 402, 32, 8, 0xFF171B25u, "LOAD", 0xFFE2E5EBu, 1, font), "");
    EXPECT_EQ(box_difference(px, 20, 422, 52 * 8, 8, 0xFF171B25u,
                             "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK  Q QUICK", 0xFFB8BDC8u, 1, font),
              "");
    // Bindings of the player's own: the line names their keys, and no quick key a pad took.
    state_menu_set_keys(test_menu(), "Q", "Right Shift", "");
    px = panel();
    EXPECT_EQ(box_difference(px, 20, 422, 52 * 8, 8, 0xFF171B25u, "KEYS: ARROWS SLOT  Q LOAD  RIGHT SHIFT SAVE  ESC BACK",
                             0xFFB8BDC8u, 1, font),
              "");
    state_menu_set_keys(test_menu(), "X", "S", "Q");
    EXPECT_STREQ(state_menu_key_line(test_menu()), "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK  Q QUICK");
    // The status line shows at the foot once there is one.
    state_menu_key(test_menu(), '7', 0);
    state_menu_activate(test_menu(), *machine(), 0);
    px = panel();
    EXPECT_EQ(box_difference(px, 20, 436, 16 * 8, 8, 0xFF171B25u, "SLOT 07 IS EMPTY", 0xFFFFD24Du, 1, font), "");
    // Closed, there is no panel.
    state_menu_close(test_menu());
    const uint32_t* none = reinterpret_cast<const uint32_t*>(1);
    int w = 1, h = 1;
    EXPECT_EQ(state_menu_image(test_menu(), &none, &w, &h), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(w + h, 0);
}
