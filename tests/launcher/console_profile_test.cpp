// Console profiles and platform descriptors: each family's console fields and constants,
// name matching regardless of case, family tests and the largest image per family.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "launcher/console_profile.h"
#include "launcher/launcher_records.h"

namespace {

// Maps a console flag number, 1 to 23, to the address of its field in info, so the tests can loop
// over fields that have separate names. The same pointer serves for writing in marked_record and
// for reading in the checks. It points into the caller's record and is valid only as long as that
// record is.
int32_t* flag(LauncherGameInfo& info, int n) {
    // The position in this array is the flag number, so the order must not change. Slot 0 is a
    // null filler that lets numbering start at 1, and slot 1 is flag_a, the one field whose name
    // does not carry its number.
    int32_t* const flags[24] = {
        nullptr,               &info.flag_a,          &info.console_flag_2,  &info.console_flag_3,
        &info.console_flag_4,  &info.console_flag_5,  &info.console_flag_6,  &info.console_flag_7,
        &info.console_flag_8,  &info.console_flag_9,  &info.console_flag_10, &info.console_flag_11,
        &info.console_flag_12, &info.console_flag_13, &info.console_flag_14, &info.console_flag_15,
        &info.console_flag_16, &info.console_flag_17, &info.console_flag_18, &info.console_flag_19,
        &info.console_flag_20, &info.console_flag_21, &info.console_flag_22, &info.console_flag_23,
    };
    // n is not range checked: 0 gives a null pointer, and anything outside 0 to 23 reads past the
    // array. Callers loop from 1 to 23.
    return flags[n];
}

// A record whose console fields all hold a mark, so the fill shows what it writes and what it
// leaves alone.
constexpr int32_t kMark = 7;
// Builds the starting record for the fill test. The mark 7 differs from every value the test
// expects the fill to write (0, 1 or 2), so a 7 found afterwards means the field was not touched.
// The strings do the same job: a null prefix after the fill proves it was actively cleared.
LauncherGameInfo marked_record() {
    LauncherGameInfo info{};
    for (int n = 1; n <= 23; ++n) *flag(info, n) = kMark;
    info.player_count = kMark;
    info.rewind_available = kMark;
    info.has_extra_actions = kMark;
    info.extra_action_count = kMark;
    info.console_name = "untouched";
    info.asset_prefix = "untouched";
    info.media_noun = "untouched";
    return info;
}

}  // namespace

// Runs the fill on a freshly marked record for each family and checks every console field,
// including those that must stay as they were. A fill that writes one flag too many fails here
// just as one that misses a flag does.
TEST(ConsoleProfile, EachFamilyFillsItsConsoleFields) {
    // One family's expected result. Flags named in on must become 1 and those in off must become
    // 0; a flag in neither list must still hold kMark.
    struct Case {
        const char* name;
        const char* console_name;
        const char* prefix;   // null: none
        const char* noun;
        int32_t players;      // kMark: left alone
        std::vector<int> on;
        std::vector<int> off;
        int32_t rewind;       // kMark: left alone
    };
    // Only psx has flags that are explicitly cleared and a rewind value that is written. In its
    // row flag 2 must go from 7 to 1, flag 4 from 7 to 0, and flag 17, which is in neither list,
    // must stay 7.
    const Case cases[] = {
        {"psx", "PLAYSTATION", "psx", "Disc", kMark, {2, 3, 5, 6, 14, 15, 16, 19, 23},
         {1, 4, 7, 8, 9, 10, 11, 12, 13, 20, 22}, 0},
        {"snes", "SUPER NINTENDO", nullptr, "ROM", kMark, {1}, {}, kMark},
        {"gba", "GAME BOY ADVANCE", "gba", "ROM", 1, {10, 15}, {}, kMark},
        {"n64", "NINTENDO 64", "n64", "ROM", kMark, {6, 7, 8}, {}, kMark},
        {"nes", "NINTENDO ENTERTAINMENT SYSTEM", "nes", "ROM", kMark, {6, 17, 18}, {}, kMark},
        {"genesis", "SEGA GENESIS", "genesis", "ROM", kMark, {1, 2, 3}, {}, kMark},
        {"gbc", "GAME BOY COLOR", "gbc", "ROM", 1, {10}, {}, kMark},
        {"gb", "GAME BOY", "gb", "ROM", 1, {10}, {}, kMark},
        {"nds", "NINTENDO DS", "nds", "ROM", 1, {7, 8, 15, 21}, {}, kMark},
        {"smsgg", "MASTER SYSTEM", nullptr, "ROM", kMark, {}, {}, kMark},
        {"vb", "VIRTUAL BOY", nullptr, "ROM", kMark, {}, {}, kMark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record is rebuilt for every family; reusing one would let values from the previous
        // family pass as written by this one.
        LauncherGameInfo info = marked_record();
        EXPECT_EQ(hdk_console_profile_fill(c.name, &info), 1);
        EXPECT_STREQ(info.console_name, c.console_name);
        if (c.prefix) EXPECT_STREQ(info.asset_prefix, c.prefix);
        else EXPECT_EQ(info.asset_prefix, nullptr);
        EXPECT_STREQ(info.media_noun, c.noun);
        EXPECT_EQ(info.player_count, c.players);
        EXPECT_EQ(info.rewind_available, c.rewind);
        std::set<int> on(c.on.begin(), c.on.end()), off(c.off.begin(), c.off.end());
        for (int n = 1; n <= 23; ++n) {
            // The on list is consulted first, then off, and whatever is left expects the mark. For
            // gb, flag 10 wants 1 and the other 22 flags want 7.
            int32_t want = on.count(n) ? 1 : off.count(n) ? 0 : kMark;
            EXPECT_EQ(*flag(info, n), want) << "console flag " << n;
        }
        // The extra action fields are written for nds alone, with 1 and a count of 2. For the
        // other families both must still hold the mark.
        bool stylus = std::string(c.name) == "nds";
        EXPECT_EQ(info.has_extra_actions, stylus ? 1 : kMark);
        EXPECT_EQ(info.extra_action_count, stylus ? 2 : kMark);
    }
}

// Checks the contents of the action arrays, where the table test above sees only their count.
// Entry i of the names and of both default arrays describes the same action, so the second action
// pairs 0 with 1.
TEST(ConsoleProfile, TheDsGetsItsTwoStylusActions) {
    LauncherGameInfo info{};
    ASSERT_EQ(hdk_console_profile_fill("NDS", &info), 1);
    ASSERT_EQ(info.extra_action_count, 2);
    EXPECT_STREQ(info.extra_action_names[0], "Virtual Stylus");
    EXPECT_STREQ(info.extra_action_names[1], "Virtual Stylus Tap");
    EXPECT_EQ(info.extra_action_defaults_1[0], 43);
    EXPECT_EQ(info.extra_action_defaults_1[1], 0);
    EXPECT_EQ(info.extra_action_defaults_2[0], 109);
    EXPECT_EQ(info.extra_action_defaults_2[1], 1);
}

// Covers aliases and near misses. A name matches only in full: "sne" is too short, "snesx" and
// "snes " are too long, and the inner space in "super nintendo" rules it out although
// "supernintendo" is accepted.
TEST(ConsoleProfile, NamesAreWholeAndIgnoreLetterCase) {
    struct Case {
        const char* name;
        const char* console_name;   // null: unknown
    };
    const Case cases[] = {
        {"SNES", "SUPER NINTENDO"},  {"Snes", "SUPER NINTENDO"},   {"supernintendo", "SUPER NINTENDO"},
        {"SFC", "SUPER NINTENDO"},   {"ps1", "PLAYSTATION"},       {"PlayStation", "PLAYSTATION"},
        {"gg", "MASTER SYSTEM"},     {"sms", "MASTER SYSTEM"},     {"virtualboy", "VIRTUAL BOY"},
        {"MegaDrive", "SEGA GENESIS"}, {"md", "SEGA GENESIS"},     {"segagenesis", "SEGA GENESIS"},
        {"famicom", "NINTENDO ENTERTAINMENT SYSTEM"}, {"cgb", "GAME BOY COLOR"}, {"dmg", "GAME BOY"},
        {"ds", "NINTENDO DS"},       {"gameboyadvance", "GAME BOY ADVANCE"}, {"nintendo64", "NINTENDO 64"},
        {"super nintendo", nullptr}, {"snes ", nullptr},           {"sne", nullptr},
        {"snesx", nullptr},          {"", nullptr},                {"gamecube", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LauncherGameInfo info{};
        // Both strings are preset so the unknown case can tell keeping from clearing: the name
        // must still read "before" while the prefix must have become null. The noun starts null,
        // so finding "ROM" there shows that the fill wrote it.
        info.console_name = "before";
        info.asset_prefix = "before";
        int known = hdk_console_profile_fill(c.name, &info);
        if (c.console_name) {
            EXPECT_EQ(known, 1);
            EXPECT_STREQ(info.console_name, c.console_name);
        } else {
            // An unknown family keeps the name it had, loses its prefix and is a ROM family.
            EXPECT_EQ(known, 0);
            EXPECT_STREQ(info.console_name, "before");
            EXPECT_EQ(info.asset_prefix, nullptr);
            EXPECT_STREQ(info.media_noun, "ROM");
        }
    }
    // A null name takes the same path as an unknown one: the result is 0, yet the record still
    // gets its noun.
    LauncherGameInfo info{};
    EXPECT_EQ(hdk_console_profile_fill(nullptr, &info), 0);
    EXPECT_STREQ(info.media_noun, "ROM");
    // With no record to fill the result is 0 even though "snes" is a known name, so the return
    // value alone does not tell whether a name is known.
    EXPECT_EQ(hdk_console_profile_fill("snes", nullptr), 0);
}

// Calls each family test through a function pointer and expects exactly 1 or 0, not merely a
// nonzero value. The rejected names include close relatives, such as "gbc" for the gb test and
// "snes" for the nes test.
TEST(ConsoleProfile, FamilyTests) {
    using Test = int (*)(const char*);
    // Null means different things in the two arrays: in yes it only pads a row with fewer than
    // four names, while in no it is a real input.
    struct Case {
        Test test;
        const char* yes[4];
        const char* no[3];
    };
    const Case cases[] = {
        {hdk_console_is_psx, {"psx", "PS1", "playstation", nullptr}, {"ps2", "", nullptr}},
        {hdk_console_is_snes, {"snes", "sfc", "SuperNintendo", nullptr}, {"super nintendo", "nes", nullptr}},
        {hdk_console_is_nes, {"nes", "Famicom", "nintendoentertainmentsystem", nullptr}, {"snes", "fc", nullptr}},
        {hdk_console_is_genesis, {"genesis", "megadrive", "MD", "segagenesis"}, {"sega", "gen", nullptr}},
        {hdk_console_is_gbc, {"gbc", "gameboycolor", "CGB", nullptr}, {"gb", "gba", nullptr}},
        {hdk_console_is_gb, {"gb", "gameboy", "DMG", nullptr}, {"gbc", "gameboycolor", nullptr}},
        {hdk_console_is_nds, {"nds", "nintendods", "DS", nullptr}, {"3ds", "n64", nullptr}},
    };
    for (const Case& c : cases) {
        // Padding entries are skipped here, since a null name is not expected to match.
        for (const char* name : c.yes)
            if (name) {
                EXPECT_EQ(c.test(name), 1) << name;
            }
        // Null is passed on purpose: each family test must answer 0 for it. The message swaps in
        // printable text for that case.
        for (const char* name : c.no) EXPECT_EQ(c.test(name), 0) << (name ? name : "(null)");
    }
}

// Compares each family's descriptor with a full row of expected constants, so a changed constant
// in any descriptor must be matched by a change in this table.
TEST(PlatformDescriptors, EveryFamilysConstants) {
    // Expected constants for one descriptor. A null prefix or brand demands a null pointer in the
    // descriptor, whereas a null file_label only skips the comparison.
    struct Case {
        const char* id;
        const char* display_name;
        const char* prefix;
        const char* noun;
        int max_players, save_mode, card_slots, media_kind;
        uint32_t hotkeys;
        int buttons;
        const char* first_button;
        const char* last_button;
        int patterns;
        const char* file_label;
        std::vector<int> feature_words;   // the words that are 1, numbered 1..18
        int keys_per_button, input_bindings, sample_rate_fixed, seats_ignore, aux_1;
        const char* pad_image;
        const char* brand;
    };
    const Case cases[] = {
        {"snes", "SUPER NINTENDO", nullptr, "ROM", 2, 1, 1, 0, 0xC7FF, 12, "Up", "Select", 4,
         "SNES ROM (.sfc .smc .fig .swc)", {1, 2, 3, 4}, 1, 1, 0, 0, 0, "pad.tga", nullptr},
        {"psx", "PLAYSTATION", "psx", "Disc", 8, 2, 2, 1, 0x2C391, 24, "Up", "R-Stick Right", 4, nullptr,
         {2, 5, 8, 9, 13, 14, 15, 16}, 2, 0, 1, 0, 1, "pad.tga", "brand_psx.tga"},
        {"gba", "GAME BOY ADVANCE", "gba", "ROM", 1, 1, 1, 0, 0x3F5, 10, "Up", "Select", 3,
         "Game Boy Advance ROM (.gba)", {1, 2, 3, 4, 7, 15}, 0, 0, 0, 0, 0, "pad_gba.tga", nullptr},
        {"n64", "NINTENDO 64", "n64", "ROM", 4, 1, 1, 0, 0, 18, "A", "Stick Right", 3, "N64 ROM (.z64 .n64 .v64)",
         {2, 4, 5, 6, 11}, 1, 1, 0, 1, 0, "pad_n64.tga", ""},
        {"nes", "NINTENDO ENTERTAINMENT SYSTEM", "nes", "ROM", 4, 1, 1, 0, 0, 8, "Up", "Select", 1, "NES ROM (.nes)",
         {1, 2, 3, 4}, 0, 0, 1, 0, 0, "pad_nes.tga", "brand_nes.tga"},
        {"genesis", "SEGA GENESIS", "genesis", "ROM", 4, 1, 1, 0, 0, 12, "Up", "Mode", 4,
         "Sega Genesis ROM (.bin/.md/.gen/.smd)", {1, 2, 3, 4, 17}, 1, 1, 0, 0, 1, "pad_genesis.tga",
         "brand_genesis.tga"},
        {"gb", "GAME BOY", "gb", "ROM", 1, 1, 1, 0, 0, 8, "Up", "Select", 3, "Game Boy ROM (.gb/.gbc)",
         {1, 2, 3, 15}, 2, 0, 0, 0, 0, "pad_gb.tga", "brand_gb.tga"},
        {"gbc", "GAME BOY COLOR", "gbc", "ROM", 1, 1, 1, 0, 0, 8, "Up", "Select", 3, "Game Boy Color ROM (.gbc/.gb)",
         {1, 2, 3, 15}, 2, 0, 0, 0, 0, "pad_gbc.tga", "brand_gbc.tga"},
        {"nds", "NINTENDO DS", "nds", "ROM", 1, 0, 0, 0, 0, 12, "Up", "Select", 2, "Nintendo DS ROM (.nds .srl)",
         {1, 2, 6, 11, 15}, 0, 0, 1, 0, 0, "pad_nds.tga", "brand_nds.tga"},
        {"vb", "VIRTUAL BOY", nullptr, "ROM", 4, 1, 1, 0, 0x7FF, 14, "Left Up", "Select", 3,
         "Virtual Boy ROM (.vb .vboy .bin)", {1, 2, 3}, 1, 1, 0, 0, 0, "pad.tga", nullptr},
        {"smsgg", "MASTER SYSTEM", nullptr, "ROM", 2, 0, 0, 0, 0x7FF, 12, "Up", "Select", 0, nullptr, {1, 3}, 0, 0,
         0, 0, 0, "pad.tga", nullptr},
    };
    int count = 0;
    hdk_platform_descs(&count);
    // The total equals the number of rows in the table above. Adding a family therefore needs both
    // a new row and a higher count, which keeps a new descriptor from going unchecked.
    EXPECT_EQ(count, 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const PlatformDesc* d = hdk_platform_desc(c.id);
        // A fatal check, because everything below dereferences d. It leaves the whole test, so
        // families later in the table are not examined after such a failure.
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->id, c.id);
        EXPECT_STREQ(d->display_name, c.display_name);
        if (c.prefix) EXPECT_STREQ(d->asset_prefix, c.prefix);
        else EXPECT_EQ(d->asset_prefix, nullptr);
        EXPECT_STREQ(d->media_noun, c.noun);
        EXPECT_EQ(d->max_players, c.max_players);
        EXPECT_EQ(d->save_mode, c.save_mode);
        EXPECT_EQ(d->card_slots, c.card_slots);
        EXPECT_EQ(d->media_kind, c.media_kind);
        EXPECT_EQ(d->hotkey_mask, c.hotkeys);
        // Fatal as well: the last button is read at c.buttons - 1, which would be out of bounds if
        // the descriptor had fewer buttons.
        ASSERT_EQ(d->button_count, c.buttons);
        EXPECT_STREQ(d->buttons[0].name, c.first_button);
        EXPECT_STREQ(d->buttons[c.buttons - 1].name, c.last_button);
        // A button's index must equal its position in the array, so either can be used to find it.
        for (int i = 0; i < d->button_count; ++i) EXPECT_EQ(d->buttons[i].index, i);
        EXPECT_EQ(d->file_pattern_count, c.patterns);
        if (c.file_label) {
            EXPECT_STREQ(d->file_label, c.file_label);
        }
        for (int w = 1; w <= 18; ++w) {
            bool set = false;
            for (int n : c.feature_words) set = set || n == w;
            // The words are numbered from 1 but stored from 0, so word 15 of gba is
            // feature_words[14]. Words missing from the list must be 0, not just different from 1.
            EXPECT_EQ(d->feature_words[w - 1], set ? 1 : 0) << "feature word " << w;
        }
        EXPECT_EQ(d->keys_per_button, c.keys_per_button);
        EXPECT_EQ(d->input_bindings, c.input_bindings);
        EXPECT_EQ(d->sample_rate_fixed, c.sample_rate_fixed);
        EXPECT_EQ(d->seats_ignore_game_players, c.seats_ignore);
        EXPECT_EQ(d->aux_1, c.aux_1);
        EXPECT_STREQ(d->pad_image, c.pad_image);
        if (c.brand) EXPECT_STREQ(d->brand_image, c.brand);
        else EXPECT_EQ(d->brand_image, nullptr);
        EXPECT_EQ(d->card_slot_usable, nullptr);
        EXPECT_EQ(d->disc_info, nullptr);
        // Every tab list ends, and the third tab is the controller configuration.
        ASSERT_NE(d->tab_sections[2], nullptr);
        EXPECT_STREQ(d->tab_sections[2][0], "controller_config");
        // The tab lists have no count and end with a null pointer, so this shows the third tab
        // holds a single section.
        EXPECT_EQ(d->tab_sections[2][1], nullptr);
        EXPECT_STREQ(d->tab_sections[0][0], "game");
        EXPECT_STREQ(d->tab_sections[1][0], "video");
    }
}

// Checks ordered lists and single entries that the constants table does not cover, for selected
// families.
TEST(PlatformDescriptors, ListsOfSomeFamilies) {
    const PlatformDesc* snes = hdk_platform_desc("snes");
    // The product is checked first because the loop below reads 12 entries of grid_order. With 3
    // columns confirmed next, the grid has 4 rows.
    ASSERT_EQ(snes->grid_columns * snes->grid_rows, 12);
    EXPECT_EQ(snes->grid_columns, 3);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(snes->grid_order[i], i);
    const char* const snes_files[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(snes->file_patterns[i], snes_files[i]);
    const char* const snes_tab1[] = {"video", "audio", "hotkeys", nullptr};
    // The loop runs over the terminator too: EXPECT_STREQ accepts two null pointers as equal, so
    // the fourth step proves the list stops after "hotkeys".
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(snes->tab_sections[1][i], snes_tab1[i]);

    const PlatformDesc* n64 = hdk_platform_desc("n64");
    // Unlike the snes grid, this one is not in button order. It holds each number from 0 to 17
    // once, which fits the 18 buttons of n64 and the 3 by 6 grid.
    const int n64_grid[] = {4, 5, 6, 7, 0, 1, 2, 3, 14, 15, 16, 17, 10, 11, 12, 13, 8, 9};
    EXPECT_EQ(n64->grid_columns, 3);
    EXPECT_EQ(n64->grid_rows, 6);
    for (int i = 0; i < 18; ++i) EXPECT_EQ(n64->grid_order[i], n64_grid[i]);
    EXPECT_STREQ(n64->wordmark_image, "wordmark_n64.tga");
    const char* const n64_tab0[] = {"game", "controller", "tpak", nullptr};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(n64->tab_sections[0][i], n64_tab0[i]);

    const PlatformDesc* psx = hdk_platform_desc("psx");
    EXPECT_STREQ(psx->pad_image_analog, "pad_analog.tga");
    EXPECT_STREQ(psx->pad_image_digital, "pad_digital.tga");
    EXPECT_STREQ(psx->buttons[6].name, "Cross");
    const char* const psx_tab1[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(psx->tab_sections[1][i], psx_tab1[i]);
    // strstr must not be given a null pointer, hence the fatal check. The label is tested only for
    // the extensions it contains, so its other wording is free to change.
    ASSERT_NE(psx->file_label, nullptr);
    for (const char* ext : {".cue", ".bin", ".car", ".chd"}) EXPECT_NE(std::strstr(psx->file_label, ext), nullptr);

    const PlatformDesc* genesis = hdk_platform_desc("genesis");
    // The two types differ in how many buttons they use: 8 for the first, while the second uses
    // all 12 of the genesis descriptor.
    ASSERT_EQ(genesis->controller_type_count, 2);
    EXPECT_EQ(genesis->controller_types[0].id, 0);
    EXPECT_STREQ(genesis->controller_types[0].name, "3-Button");
    EXPECT_EQ(genesis->controller_types[0].button_count, 8);
    EXPECT_EQ(genesis->controller_types[1].id, 1);
    EXPECT_STREQ(genesis->controller_types[1].name, "6-Button");
    EXPECT_EQ(genesis->controller_types[1].button_count, 12);

    // Looks the family up by an alias instead of its id "gb", so descriptor lookup accepts more
    // than the ids.
    const PlatformDesc* gb = hdk_platform_desc("gameboy");
    ASSERT_EQ(gb->screen_model_count, 7);
    EXPECT_STREQ(gb->screen_models[0], "DMG");
    EXPECT_STREQ(gb->screen_models[6], "Super Game Boy (No Border)");
    EXPECT_EQ(hdk_platform_desc("gba")->screen_model_count, 5);
    const PlatformDesc* nes = hdk_platform_desc("nes");
    EXPECT_STREQ(nes->renderer_names[0], "Accelerated");
    EXPECT_STREQ(nes->renderer_names[1], "Software");
    EXPECT_STREQ(hdk_platform_desc("vb")->buttons[7].name, "Right Right");
    // An unknown name yields null and no fallback descriptor, so callers with an unverified name
    // must check the result.
    EXPECT_EQ(hdk_platform_desc("unknown"), nullptr);
}

// Checks the size limit for a table descriptor, for a copy of one and for null.
TEST(PlatformDescriptors, LargestImagePerFamily) {
    // The SNES bus reaches 16 MiB; a copier header rides on top.
    EXPECT_EQ(hdk_platform_max_image_size(hdk_platform_desc("snes")), size_t{16} * 1024 * 1024 + 512);
    EXPECT_EQ(hdk_platform_max_image_size(hdk_platform_desc("gba")), size_t{32} * 1024 * 1024);
    // A host's own descriptor for a family is judged by its id.
    PlatformDesc own = *hdk_platform_desc("gb");
    // The copy has a different address from the table's entry, so a pointer comparison would miss
    // it; its id "gb" still leads to 8 MiB, or 8388608 bytes.
    EXPECT_EQ(hdk_platform_max_image_size(&own), size_t{8} * 1024 * 1024);
    // Without a family: the largest of all, at least every family's.
    size_t any = hdk_platform_max_image_size(nullptr);
    int count = 0;
    const PlatformDesc* const* all = hdk_platform_descs(&count);
    // At least is enough here, since the limit for null may exceed every family's own. With gba at
    // 32 MiB it cannot be below 33554432 bytes.
    for (int i = 0; i < count; ++i) EXPECT_GE(any, hdk_platform_max_image_size(all[i])) << all[i]->id;
}
