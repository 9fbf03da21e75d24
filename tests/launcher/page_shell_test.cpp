// The page shell: the section table with its tabs, columns and visibility tests, the shared
// widgets, the save section's card layout, the identity card and the settings cards.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/console_profile.h"
#include "launcher/launcher_state.h"
#include "launcher/page_shell.h"
#include "mods/launcher_provider.h"
#include "launcher/support/launcher_fixture.h"
#include "launcher/support/ui_harness.h"

namespace {

const LauncherTheme* theme() { return hdk_default_theme(); }

// A region of exactly the given size to draw in (a child window without padding).
void in_region(float width, float height, const std::function<void()>& draw) {
    // Without NoScrollbar, content taller than the region would bring up a scroll bar that takes
    // some of the width, and the exact card widths expected below would no longer hold.
    ImGui::BeginChild("area", ImVec2(width, height), false, ImGuiWindowFlags_NoScrollbar);
    draw();
    ImGui::EndChild();
}

// The lists end with a null pointer instead of carrying a count. A list pointer that is itself
// null reads as an empty list.
std::vector<std::string> ids(const char* const* list) {
    std::vector<std::string> out;
    for (; list && *list; ++list) out.emplace_back(*list);
    return out;
}

}  // namespace

TEST(SectionTable, RowsInOrderWithTheirTabsColumnsAndTests) {
    struct Row {
        const char* id;
        int tab, column;
        bool has_test;
    };
    // The order matters, since row i of the table is compared with row i here. The last value says
    // whether the row has a visibility function at all, not what that function answers.
    const Row expected[] = {
        {"game", 0, 0, false},      {"controller", 0, 1, false}, {"identity", 0, 1, true},
        {"save", 0, 2, true},       {"tpak", 0, 1, true},        {"video", 1, 0, false},
        {"audio", 1, 1, false},     {"input", 1, 1, true},       {"system", 1, 1, true},
        {"solar", 1, 1, true},      {"hotkeys", 1, 2, false},    {"controller_config", 2, 2, false},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].id);
        const LauncherSection& row = hdk_sections[i];
        // This has to stop the test, not just record a failure: the table ends at a null id, so
        // going on after meeting one early would read past its end.
        ASSERT_NE(row.id, nullptr);
        EXPECT_STREQ(row.id, expected[i].id);
        EXPECT_EQ(row.tab, expected[i].tab);
        EXPECT_EQ(row.column, expected[i].column);
        EXPECT_EQ(row.visible != nullptr, expected[i].has_test);
        EXPECT_NE(row.draw, nullptr);
        // The addresses are compared, so the lookup must return the table's own row and not a copy
        // of it.
        EXPECT_EQ(hdk_find_section(expected[i].id), &row);
    }
    // The row after the twelve expected ones is the end mark, with a null id and null functions. A
    // new section has to go in front of it, and into the expected rows above.
    const LauncherSection& end = hdk_sections[std::size(expected)];
    EXPECT_TRUE(end.id == nullptr && end.draw == nullptr && end.visible == nullptr && end.tab == 0);
    EXPECT_EQ(hdk_find_section("netplay"), nullptr);
    EXPECT_STREQ(hdk_tab_names[0], "Dashboard");
    EXPECT_STREQ(hdk_tab_names[7], "Lobby");
}

// Each family's tab lists name sections of the table, each on the tab its row names.
TEST(SectionTable, EveryFamilyListsItsSectionsOnTheirTabs) {
    struct Family {
        const char* id;
        std::vector<std::string> tabs[3];
    };
    // These two lists are shared by many families: "basic" is the first tab where nothing is added
    // to it, and "config" is the third tab of all the families below.
    const std::vector<std::string> basic = {"game", "controller"}, config = {"controller_config"};
    const Family families[] = {
        {"snes", {basic, {"video", "audio", "hotkeys"}, config}},
        {"vb", {basic, {"video", "audio", "hotkeys"}, config}},
        {"smsgg", {basic, {"video", "audio", "hotkeys"}, config}},
        {"psx", {{"game", "controller", "save"}, {"video", "audio", "input", "system", "hotkeys"}, config}},
        {"gba", {basic, {"video", "audio", "system", "solar", "hotkeys"}, config}},
        {"n64", {{"game", "controller", "tpak"}, {"video", "audio"}, config}},
        {"nes", {basic, {"video", "audio", "system"}, config}},
        {"gb", {basic, {"video", "audio", "system"}, config}},
        {"gbc", {basic, {"video", "audio", "system"}, config}},
        {"genesis", {basic, {"video", "audio"}, config}},
        {"nds", {{"game", "controller", "identity"}, {"video", "audio", "input"}, config}},
    };
    for (const Family& family : families) {
        SCOPED_TRACE(family.id);
        const PlatformDesc* desc = hdk_platform_desc(family.id);
        ASSERT_NE(desc, nullptr);
        // The rows of the section table use tabs 0 to 2 only, so three lists per family cover
        // them, although there are names for more tabs.
        for (int tab = 0; tab < 3; ++tab) {
            // Whole vectors are compared, so the order of the ids within a tab counts as well as
            // which ids are there.
            EXPECT_EQ(ids(desc->tab_sections[tab]), family.tabs[tab]) << "tab " << tab;
            for (const std::string& id : family.tabs[tab]) {
                const LauncherSection* row = hdk_find_section(id.c_str());
                ASSERT_NE(row, nullptr) << id;
                // The tab is recorded twice, in the family's lists and in the section's own row.
                // Moving a section to another tab means changing both, or this fails.
                EXPECT_EQ(row->tab, tab) << id;
            }
        }
    }
}

TEST(SectionTable, VisibilityTests) {
    StateBox none(nullptr);
    EXPECT_FALSE(hdk_section_save_visible(none.get())) << "no descriptor, no save section";
    EXPECT_FALSE(hdk_section_save_visible(nullptr));

    StateBox psx("psx");
    EXPECT_TRUE(hdk_section_save_visible(psx.get())) << "memory cards";
    EXPECT_TRUE(hdk_section_shown(hdk_find_section("save"), psx.get()));

    // A battery-save family shows the section only for a game with a battery save.
    const PlatformDesc* const* all = nullptr;
    int count = 0;
    all = hdk_platform_descs(&count);
    const PlatformDesc* battery = nullptr;
    // The family is found by its save mode, not by a fixed id. The loop has no break, so the last
    // battery family is taken, and any of them would do.
    for (int i = 0; i < count; ++i)
        if (all[i]->save_mode == kSaveModeBattery) battery = all[i];
    ASSERT_NE(battery, nullptr);
    StateBox cart(battery->id);
    EXPECT_FALSE(hdk_section_save_visible(cart.get()));
    cart->has_battery_save = 1;
    EXPECT_TRUE(hdk_section_save_visible(cart.get()));

    // The SNES lists name none of identity, solar or system, yet these calls can return true. The
    // visibility functions look at the state's flags, not at whether the family lists the section.
    StateBox snes("snes");
    EXPECT_FALSE(hdk_section_identity_visible(snes.get()));
    snes->identity_available = 1;
    EXPECT_TRUE(hdk_section_identity_visible(snes.get()));
    EXPECT_FALSE(hdk_section_solar_visible(snes.get()));
    snes->solar_available = 1;
    EXPECT_TRUE(hdk_section_solar_visible(snes.get()));
    EXPECT_FALSE(hdk_section_system_visible(snes.get()));
    snes->bios_required = 1;
    EXPECT_TRUE(hdk_section_system_visible(snes.get()));
    // bios_required is still 1 here, so the built-in flag has to outweigh it.
    snes->bios_builtin = 1;
    EXPECT_FALSE(hdk_section_system_visible(snes.get())) << "a built-in BIOS leaves nothing to choose";
    EXPECT_TRUE(hdk_section_shown(hdk_find_section("video"), snes.get())) << "rows without a test always show";
}

// Seats whose pak kind is "None" get no card; the others follow in seat order, at most four.
TEST(SectionTable, PakRowSeats) {
    StateBox n64("n64");
    n64->paks_available = 1;
    n64->max_players = 4;
    n64->game_player_count = 4;
    // Room for the largest number of cards. hdk_pak_row_seats fills the array from the front and
    // returns how many entries it wrote, so only that many may be read.
    int seats[kLauncherMaxPakCards] = {};
    EXPECT_FALSE(hdk_section_tpak_visible(n64.get()));
    EXPECT_EQ(hdk_pak_row_seats(n64.get(), seats), 0);
    // Seat 0 stays at mode 0, which gives no card here because no cartridge is set. Seats 1 and 3
    // are switched on and seat 2 is switched off with -1, so the result is the two seats 1 and 3,
    // counted from 0.
    n64->settings.slot[kSlotPakState + 1] = 1;
    n64->settings.slot[kSlotPakState + 3] = 1;
    n64->settings.slot[kSlotPakState + 2] = -1;
    // The count must be right before the entries are read, since with fewer than two seats
    // seats[1] would just be the zero it started with.
    ASSERT_EQ(hdk_pak_row_seats(n64.get(), seats), 2);
    EXPECT_EQ(seats[0], 1);
    EXPECT_EQ(seats[1], 3);
    EXPECT_TRUE(hdk_section_tpak_visible(n64.get()));
    // The seats' modes are left as they were, so this shows that the family's flag alone is enough
    // to hide the row.
    n64->paks_available = 0;
    EXPECT_FALSE(hdk_section_tpak_visible(n64.get())) << "a family without paks";
    EXPECT_STREQ(hdk_pak_kind(0)->name, "None");
    EXPECT_EQ(hdk_pak_kind(0)->page, nullptr);
    EXPECT_STREQ(hdk_pak_kind(1)->name, "Transfer Pak");
    EXPECT_NE(hdk_pak_kind(1)->page, nullptr);
    EXPECT_EQ(hdk_pak_kind(2), hdk_pak_kind(0)) << "states above 1 read as none";
}

TEST(SectionTable, ModEntriesListedWhenVisibleOrHiddenAndEnabled) {
    static LauncherProvider table{};
    static LauncherProvider table_without_hidden{};
    // Only whether this pointer is null may matter to the call. Address 1 is not null but cannot
    // be read through, so an attempt to follow it would crash the test.
    table_without_hidden.hidden_features = reinterpret_cast<const void*>(uintptr_t{1});
    const LauncherProvider* provider = &table;
    const LauncherProvider* no_hidden = &table_without_hidden;
    struct Case {
        int hidden, enabled;
        const LauncherProvider* provider;
        bool applies;
    };
    // An entry that is not hidden applies even when disabled. A hidden one must be enabled, and
    // its provider must not have hidden_features set: the pair 1, 1 applies with the plain table
    // and with no provider, but not with the last table.
    const Case cases[] = {
        {0, 0, provider, true},  {0, 1, nullptr, true},  {1, 1, provider, true}, {1, 0, provider, false},
        {1, 1, nullptr, true},   {1, 0, nullptr, false}, {1, 1, no_hidden, false},
    };
    for (const Case& c : cases) {
        ProviderFeatureInfo feature{};
        feature.hidden = c.hidden;
        feature.enabled = c.enabled;
        EXPECT_EQ(hdk_mod_entry_applies(c.provider, &feature), c.applies)
            << "hidden " << c.hidden << " enabled " << c.enabled << " provider " << (c.provider ? "set" : "none");
    }
    EXPECT_FALSE(hdk_mod_entry_applies(provider, nullptr));
}

TEST(SharedWidgets, LowercaseChangesOnlyAsciiCapitals) {
    EXPECT_EQ(hdk_lowercase_string("SUPER Nintendo 64-Z"), "super nintendo 64-z");
    // In UTF-8 the capital E with an acute accent is C3 89 and the small one C3 A9. The first pair
    // must come back unchanged, so the bytes of longer characters are passed through as they are.
    EXPECT_EQ(hdk_lowercase_string("\xC3\x89t\xC3\xA9"), "\xC3\x89t\xC3\xA9");
}

TEST(SharedWidgets, HeadingDrawsItsTextAndReservesItsLetters) {
    UiHarness ui;
    // The heading call takes only its text and no theme, so the global theme has to be set before
    // the frame is drawn.
    hdk_current_theme = theme();
    float reserved = 0.0f, expected = 0.0f;
    std::string log = ui.frame([&] {
        hdk_section_heading("AUDIO");
        // ImGui reports the size of the last item submitted, so this must be read directly after
        // the heading and before anything else is drawn.
        reserved = ImGui::GetItemRectSize().x;
        expected = 10.0f;
        // Each letter is measured alone and followed by a gap of 2.2. For the five letters of
        // "AUDIO" that makes 10 + 5 * 2.2 = 21 on top of the letter widths. The sum of floats is
        // compared with a small tolerance.
        for (const char* letter : {"A", "U", "D", "I", "O"}) expected += ImGui::CalcTextSize(letter).x + 2.2f;
    });
    EXPECT_TRUE(has_text(log, "AUDIO")) << log;
    EXPECT_NEAR(reserved, expected, 0.01f);
}

TEST(SharedWidgets, EllipsizeKeepsTheTailThatFits) {
    UiHarness ui;
    // The checks run inside a frame because CalcTextSize measures with the current font, which
    // ImGui sets up when a frame begins.
    ui.frame([] {
        char out[64];
        const char* path = "/games/collection/Some Game (Europe).sfc";
        float full = ImGui::CalcTextSize(path).x;
        EXPECT_STREQ(hdk_ellipsize_left(path, full, out, sizeof out), path) << "a text that fits stays";
        // Room for the ellipsis and the last 10 bytes: the longest tail that fits is those bytes.
        std::string tail = std::string("\xE2\x80\xA6") + "urope).sfc";
        hdk_ellipsize_left(path, ImGui::CalcTextSize(tail.c_str()).x, out, sizeof out);
        EXPECT_EQ(std::string(out), tail);
        EXPECT_STREQ(hdk_ellipsize_left(path, 1.0f, out, sizeof out), "\xE2\x80\xA6") << "not even one byte fits";
        // The width is enough here and the buffer is not: 8 bytes hold 7 characters and the
        // closing NUL. The text then loses its end, while a lack of width makes it lose its
        // beginning.
        hdk_ellipsize_left(path, full, out, 8);
        EXPECT_STREQ(out, "/games/") << "cut to the out size";
        // A tail never starts inside a character.
        const char* accented = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
        // The text is six characters of two bytes each, and half a pixel too little forces at
        // least one out. The ellipsis takes 3 bytes, so what follows must have an even length; an
        // odd one would mean that a character was split.
        hdk_ellipsize_left(accented, ImGui::CalcTextSize(accented).x - 0.5f, out, sizeof out);
        EXPECT_EQ(std::string(out).substr(0, 3), "\xE2\x80\xA6");
        EXPECT_EQ((std::strlen(out) - 3) % 2, 0u) << out;
    });
}

TEST(SaveSection, MemoryCardWidthsAndColumns) {
    struct Case {
        int card_slots;
        uint8_t quick_mods;
        float width;
        int cards;             // children drawn
        float card_width;
        int second_row_from;   // first entry on the second row, or -1
    };
    const Case cases[] = {
        {1, 0, 200.0f, 1, 200.0f, -1},   // one entry in a narrow region takes the region's width
        {2, 1, 700.0f, 3, 300.0f, 2},    // three entries in 700: two columns of standard cards
        {0, 0, 900.0f, 2, 300.0f, -1},   // no card count: two cards
        {3, 0, 900.0f, 2, 300.0f, -1},   // a count the family cannot have: two cards
        {2, 0, 250.0f, 2, 250.0f, 1},    // one column fits: each card takes the narrow width
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("slots " + std::to_string(c.card_slots) + " width " + std::to_string(c.width));
        // The descriptor is copied because card_slots is changed per case, and a change to the
        // shared one would carry over into other tests. The copy is declared before the StateBox
        // that points to it, so it is destroyed after it.
        PlatformDesc desc = *hdk_platform_desc("psx");
        desc.card_slots = c.card_slots;
        StateBox state("psx");
        state->platform = &desc;
        state->quick_mods_available = c.quick_mods;
        UiHarness ui;
        LauncherTheme t = *theme();
        // The gap is fixed so the column count can be worked out. Two cards need 2 * 300 + 8 =
        // 608, which fits in 700, and three need 916, which does not. In 250 not even one standard
        // card fits, so the card shrinks to the region.
        t.item_gap = 8.0f;
        auto draw = [&] { in_region(c.width, 600.0f, [&] { hdk_section_save_draw(state.get(), &t); }); };
        ui.settle(draw);
        // The loop goes past the expected number on purpose, to show that no further card window
        // exists. ImGui names a child by its parent, a slash, its own name, an underscore and an
        // id, which is why the search text has that form.
        for (int i = 0; i < 4; ++i) {
            ImGuiWindow* card = ui.window(("/mcc" + std::to_string(i) + "_").c_str());
            if (i >= c.cards) {
                EXPECT_EQ(card, nullptr) << "card " << i;
                continue;
            }
            ASSERT_NE(card, nullptr) << "card " << i;
            EXPECT_FLOAT_EQ(card->Size.x, c.card_width) << "card " << i;
            ImGuiWindow* first = ui.window("/mcc0_");
            bool second_row = c.second_row_from >= 0 && i >= c.second_row_from;
            if (i > 0) {
                // Only the height on the page is compared: a card on the second row lies lower
                // than card 0, and a card on the first row does not.
                EXPECT_EQ(card->Pos.y > first->Pos.y, second_row) << "card " << i;
            }
        }
        if (c.quick_mods) {
            // The Quick Mods card follows the memory cards, so with two slots it is number 2. A
            // new case with quick mods and another number of slots would need another name here.
            EXPECT_FLOAT_EQ(ui.window("/mcc2_")->Size.y, 250.0f) << "the Quick Mods card";
        }
    }
}

TEST(SaveSection, CardsFillOnlyWhenAskedAndThereIsRoom) {
    StateBox state("psx");
    UiHarness ui;
    // The two heights stand for the two outcomes: 400 leaves enough room for the cards to fill,
    // and 150 does not even when filling is asked for.
    for (float height : {400.0f, 150.0f}) {
        SCOPED_TRACE(height);
        uint8_t seen = 0;
        auto draw = [&] {
            // The section sets the flag back to 0 while it draws, so it has to be raised again in
            // each frame; otherwise only the first frame would ask for filling.
            hdk_fill_card_row = 1;
            in_region(900.0f, height, [&] {
                ImGui::Dummy(ImVec2(10.0f, 20.0f));
                // Measured after the dummy item and before the section, so this is the height the
                // cards can really use and not that of the whole region.
                float left = ImGui::GetContentRegionAvail().y;
                hdk_section_save_draw(state.get(), theme());
                seen = hdk_fill_card_row;
                ImGuiWindow* card = ui.window("/mcc0_");
                if (!card) return;
                if (height > 200.0f) {
                    EXPECT_FLOAT_EQ(card->Size.y, left) << "fills the height left";
                } else {
                    // As tall as the card's own content, which may be more than the room left.
                    EXPECT_NE(card->Size.y, left) << "fits its content";
                }
            });
        };
        ui.settle(draw);
        EXPECT_EQ(seen, 0) << "the flag reads 0 after the section";
    }
}

TEST(IdentityCard, NameFieldNoteAndHeading) {
    StateBox state("nds");
    state->identity_available = 1;
    // The state holds only a pointer to the note. A string literal lasts for the whole program, so
    // nothing needs to keep it alive.
    state->identity_note = "Shown to everyone in the lobby.";
    UiHarness ui;
    auto draw = [&] { hdk_section_identity_draw(state.get(), theme()); };
    std::string log = ui.settle(draw);
    EXPECT_TRUE(has_text(log, "ONLINE")) << log;
    EXPECT_TRUE(has_text(log, "Player name"));
    EXPECT_TRUE(has_text(log, "Shown to everyone in the lobby."));
    ui.type_into(ui.id("/identity_", {"##identity_name"}), "Kestrel", draw);
    EXPECT_STREQ(hdk_setting_text(state.get(), kSlotIdentityName), "Kestrel");
}

// The video card fits its page unless the shell asks settings cards to fill and the page has
// no optional block; then it takes the height left.
TEST(SettingsCards, VideoCardFitsOrFills) {
    UiHarness ui;
    for (bool optional_block : {false, true})
        for (uint8_t fill : {uint8_t{0}, uint8_t{1}}) {
            SCOPED_TRACE(std::string(optional_block ? "with" : "without") + " an option block, fill " +
                         std::to_string(fill));
            StateBox state("snes");
            // Run-ahead is the switch used here to give the page an optional block.
            state->run_ahead_available = optional_block ? 1 : 0;
            hdk_fill_settings_cards = fill;
            auto draw = [&] { in_region(600.0f, 700.0f, [&] { hdk_section_video_draw(state.get(), theme()); }); };
            ui.settle(draw);
            ImGuiWindow* card = ui.window("/disp_");
            ASSERT_NE(card, nullptr);
            // Of the four combinations only one fills, the one that asks for filling and has no
            // optional block. The region has no padding, so a filling card is exactly 700 high.
            bool fills = fill && !optional_block;
            EXPECT_EQ(card->Size.y == 700.0f, fills) << card->Size.y;
        }
    // The flag is global and the last round of the loop leaves it at 1, so it is put back for the
    // tests that follow.
    hdk_fill_settings_cards = 0;
}
