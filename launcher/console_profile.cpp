// The console families the launcher knows: their names and flags, the profile filled
// for each, the platform descriptions and the largest image each accepts.
#include "launcher/console_profile.h"

#include "launcher/launcher_records.h"

#include <initializer_list>

namespace {

// ---- Names -------------------------------------------------------------------------------

bool same_name(const char* a, const char* b) {
    // A null on either side or an empty `a` never matches. An empty `b` needs no test of its own:
    // the loop is skipped and the final comparison sees that `a` still has characters.
    if (!a || !b || !*a) return false;
    for (; *a && *b; ++a, ++b) {
        // Case is folded by hand for A to Z alone, so the result does not depend on the locale:
        // 'P' (80) becomes 'p' (112). Spaces and punctuation count as they are, so "Game Boy" does
        // not match "gameboy".
        char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a + 32) : *a;
        char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b + 32) : *b;
        if (x != y) return false;
    }
    // The loop also ends when one name is a prefix of the other. With "gb" against "gbc" it stops
    // at the terminator against 'c', and this comparison turns that into a mismatch.
    return *a == *b;
}

// ---- Buttons -------------------------------------------------------------------------------

constexpr PlatformButton kSnesButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},      {"B", 5},
    {"X", 6},  {"Y", 7},    {"L", 8},    {"R", 9},     {"Start", 10}, {"Select", 11},
};
// As in the other button tables, each number equals the entry's position. Insert or reorder
// entries only together with their numbers and with whatever refers to them.
constexpr PlatformButton kPsxButtons[] = {
    {"Up", 0},          {"Down", 1},          {"Left", 2},          {"Right", 3},          {"Triangle", 4},
    {"Circle", 5},      {"Cross", 6},         {"Square", 7},        {"L1", 8},             {"L2", 9},
    {"R1", 10},         {"R2", 11},           {"L3", 12},           {"R3", 13},            {"Start", 14},
    {"Select", 15},     {"L-Stick Up", 16},   {"L-Stick Down", 17}, {"L-Stick Left", 18},  {"L-Stick Right", 19},
    {"R-Stick Up", 20}, {"R-Stick Down", 21}, {"R-Stick Left", 22}, {"R-Stick Right", 23},
};
constexpr PlatformButton kGbaButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5}, {"L", 6}, {"R", 7}, {"Start", 8}, {"Select", 9},
};
// The order differs from the other families: the face buttons come first and the D-pad takes 4 to
// 7. kN64Grid refers to these numbers, so the two must change together.
constexpr PlatformButton kN64Buttons[] = {
    {"A", 0},          {"B", 1},         {"Z", 2},           {"Start", 3},       {"D-Pad Up", 4},     {"D-Pad Down", 5},
    {"D-Pad Left", 6}, {"D-Pad Right", 7}, {"L", 8},         {"R", 9},           {"C-Up", 10},        {"C-Down", 11},
    {"C-Left", 12},    {"C-Right", 13},  {"Stick Up", 14},   {"Stick Down", 15}, {"Stick Left", 16},  {"Stick Right", 17},
};
// Shared by the nes, gbc and gb descriptors, so an edit here changes all three.
constexpr PlatformButton kEightButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5}, {"Start", 6}, {"Select", 7},
};
// The order carries meaning: the first eight entries, Up to Start, are the 3-button pad, and X, Y,
// Z and Mode follow as the 6-button pad's additions.
constexpr PlatformButton kGenesisButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3}, {"A", 4}, {"B", 5},
    {"C", 6},  {"Start", 7}, {"X", 8},    {"Y", 9},     {"Z", 10}, {"Mode", 11},
};
constexpr PlatformButton kVbButtons[] = {
    {"Left Up", 0},  {"Left Down", 1},  {"Left Left", 2},  {"Left Right", 3},  {"Right Up", 4},
    {"Right Down", 5}, {"Right Left", 6}, {"Right Right", 7}, {"A", 8},        {"B", 9},
    {"L", 10},       {"R", 11},         {"Start", 12},     {"Select", 13},
};

// The last value is how many leading kGenesisButtons entries the pad has: 8 stops after Start, 12
// takes in the whole table. Moving a button across that boundary would move it to the wrong pad.
constexpr ControllerType kGenesisPads[] = {{0, "3-Button", 8}, {1, "6-Button", 12}};

// The binding editor's grids, column by column.
constexpr int32_t kSnesGrid[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// Eighteen button numbers for the 3 and 6 given in kN64. Read in runs of six, the first column is
// the D-pad, A and B (4 to 7, 0, 1), the second Z, Start and the stick (2, 3, 14 to 17), the third
// the C buttons, L and R (10 to 13, 8, 9).
constexpr int32_t kN64Grid[] = {4, 5, 6, 7, 0, 1, 2, 3, 14, 15, 16, 17, 10, 11, 12, 13, 8, 9};

// ---- Lists ---------------------------------------------------------------------------------

constexpr const char* kGbaScreens[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
// Used by both kGbc and kGb, so a position in this list means the same screen for either family.
constexpr const char* kGbScreens[] = {"DMG",           "Game Boy Pocket",  "Game Boy Light",
                                      "Black & White", "Amber (Phosphor)", "Super Game Boy",
                                      "Super Game Boy (No Border)"};
constexpr const char* kNesRenderers[] = {"Accelerated", "Software"};

constexpr const char* kSnesFiles[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
// Patterns may repeat between families: "*.bin" is also in the gba, genesis and vb lists, so an
// extension alone does not identify the console.
constexpr const char* kPsxFiles[] = {"*.cue", "*.bin", "*.car", "*.chd"};
constexpr const char* kGbaFiles[] = {"*.gba", "*.agb", "*.bin"};
constexpr const char* kN64Files[] = {"*.z64", "*.n64", "*.v64"};
constexpr const char* kNesFiles[] = {"*.nes"};
constexpr const char* kGenesisFiles[] = {"*.bin", "*.md", "*.gen", "*.smd"};
constexpr const char* kGbFiles[] = {"*.gb", "*.gbc", "*.sgb"};
constexpr const char* kNdsFiles[] = {"*.nds", "*.srl"};
constexpr const char* kVbFiles[] = {"*.vb", "*.vboy", "*.bin"};

// Tab sections: tab 0 and tab 1 per family; tab 2 is the controller configuration for all.
constexpr const char* kTabController[] = {"controller_config", nullptr};
// Section lists go into the descriptor as bare pointers with no count, so the closing nullptr is
// what ends them and must stay last. This one serves every family without a tab 0 list of its own.
constexpr const char* kTab0Basic[] = {"game", "controller", nullptr};
constexpr const char* kTab0Psx[] = {"game", "controller", "save", nullptr};
constexpr const char* kTab0N64[] = {"game", "controller", "tpak", nullptr};
constexpr const char* kTab0Nds[] = {"game", "controller", "identity", nullptr};
constexpr const char* kTab1Hotkeys[] = {"video", "audio", "hotkeys", nullptr};
constexpr const char* kTab1Psx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
constexpr const char* kTab1Gba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
constexpr const char* kTab1Plain[] = {"video", "audio", nullptr};
constexpr const char* kTab1System[] = {"video", "audio", "system", nullptr};
constexpr const char* kTab1Nds[] = {"video", "audio", "input", nullptr};

// Takes the array by reference so the length comes from its type. A plain pointer or nullptr does
// not compile here, which is why descriptors without a list spell out "nullptr, 0".
template <typename T, size_t N>
constexpr int32_t count_of(const T (&)[N]) {
    return static_cast<int32_t>(N);
}

// Expands to two initializers, the pointer and its length, so one macro use fills two neighbouring
// PlatformDesc fields and the count cannot drift from the table.
#define BUTTONS(list) list, count_of(list)
#define LIST(list) list, count_of(list)

// Field order as in PlatformDesc. The feature words list words 1 to 18 in order.
const PlatformDesc kSnes = {
    "snes", "SUPER NINTENDO", nullptr, "ROM", BUTTONS(kSnesButtons), "pad.tga", nullptr, nullptr,
    2, 0, 1, nullptr, 0, 1, kSnesGrid, 3, 4, 0, kSaveModeBattery, 1, nullptr, {1, 1, 1, 1}, kMediaRom, nullptr,
    0xC7FF, {kTab0Basic, kTab1Hotkeys, kTabController}, nullptr, 0, LIST(kSnesFiles),
    "SNES ROM (.sfc .smc .fig .swc)", nullptr, 0, nullptr, nullptr,
};
// Feature words left off the end of the braces are zero. Sixteen values are given here, so words
// 2, 5, 8, 9 and 13 to 16 are on, while 17 and 18 are off without being written.
const PlatformDesc kPsx = {
    "psx", "PLAYSTATION", "psx", "Disc", BUTTONS(kPsxButtons), "pad.tga", "pad_analog.tga", "pad_digital.tga",
    8, 1, 2, nullptr, 0, 0, nullptr, 0, 0, 0, kSaveModeMemoryCards, 2, nullptr,
    {0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1}, kMediaDisc, nullptr,
    0x2C391, {kTab0Psx, kTab1Psx, kTabController}, nullptr, 0, LIST(kPsxFiles),
    "PlayStation disc image (.cue .bin .car .chd)", nullptr, 1, "brand_psx.tga", nullptr,
};
const PlatformDesc kGba = {
    "gba", "GAME BOY ADVANCE", "gba", "ROM", BUTTONS(kGbaButtons), "pad_gba.tga", nullptr, nullptr,
    1, 0, 0, nullptr, 0, 0, nullptr, 0, 0, 0, kSaveModeBattery, 1, nullptr,
    {1, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, kMediaRom, nullptr,
    0x3F5, {kTab0Basic, kTab1Gba, kTabController}, LIST(kGbaScreens), LIST(kGbaFiles),
    "Game Boy Advance ROM (.gba)", nullptr, 0, nullptr, nullptr,
};
// The grid's 3 by 6 must equal the length of kN64Grid, 18, which in turn covers each of the 18
// buttons once.
const PlatformDesc kN64 = {
    "n64", "NINTENDO 64", "n64", "ROM", BUTTONS(kN64Buttons), "pad_n64.tga", nullptr, nullptr,
    4, 0, 1, nullptr, 0, 1, kN64Grid, 3, 6, 1, kSaveModeBattery, 1, nullptr,
    {0, 1, 0, 1, 1, 1, 0, 0, 0, 0, 1}, kMediaRom, nullptr,
    0, {kTab0N64, kTab1Plain, kTabController}, nullptr, 0, LIST(kN64Files),
    "N64 ROM (.z64 .n64 .v64)", nullptr, 0, "", "wordmark_n64.tga",
};
const PlatformDesc kNes = {
    "nes", "NINTENDO ENTERTAINMENT SYSTEM", "nes", "ROM", BUTTONS(kEightButtons), "pad_nes.tga", nullptr, nullptr,
    4, 0, 0, nullptr, 0, 0, nullptr, 0, 0, 0, kSaveModeBattery, 1, nullptr, {1, 1, 1, 1}, kMediaRom, nullptr,
    0, {kTab0Basic, kTab1System, kTabController}, nullptr, 0, LIST(kNesFiles),
    "NES ROM (.nes)", kNesRenderers, 1, "brand_nes.tga", nullptr,
};
// The one descriptor with a controller type list. LIST fills both the pointer and the count where
// the others write "nullptr, 0", so the fields after it still line up.
const PlatformDesc kGenesis = {
    "genesis", "SEGA GENESIS", "genesis", "ROM", BUTTONS(kGenesisButtons), "pad_genesis.tga", nullptr, nullptr,
    4, 1, 1, LIST(kGenesisPads), 1, nullptr, 0, 0, 0, kSaveModeBattery, 1, nullptr,
    {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, kMediaRom, nullptr,
    0, {kTab0Basic, kTab1Plain, kTabController}, nullptr, 0, LIST(kGenesisFiles),
    "Sega Genesis ROM (.bin/.md/.gen/.smd)", nullptr, 0, "brand_genesis.tga", nullptr,
};
const PlatformDesc kGbc = {
    "gbc", "GAME BOY COLOR", "gbc", "ROM", BUTTONS(kEightButtons), "pad_gbc.tga", nullptr, nullptr,
    1, 0, 2, nullptr, 0, 0, nullptr, 0, 0, 0, kSaveModeBattery, 1, nullptr,
    {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, kMediaRom, nullptr,
    0, {kTab0Basic, kTab1System, kTabController}, LIST(kGbScreens), LIST(kGbFiles),
    "Game Boy Color ROM (.gbc/.gb)", nullptr, 0, "brand_gbc.tga", nullptr,
};
// Differs from kGbc just in its names, artwork and file description. Buttons, screens, file
// patterns, tabs and feature words are the same, so a change to one usually belongs in the other.
const PlatformDesc kGb = {
    "gb", "GAME BOY", "gb", "ROM", BUTTONS(kEightButtons), "pad_gb.tga", nullptr, nullptr,
    1, 0, 2, nullptr, 0, 0, nullptr, 0, 0, 0, kSaveModeBattery, 1, nullptr,
    {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, kMediaRom, nullptr,
    0, {kTab0Basic, kTab1System, kTabController}, LIST(kGbScreens), LIST(kGbFiles),
    "Game Boy ROM (.gb/.gbc)", nullptr, 0, "brand_gb.tga", nullptr,
};
// Borrows the SNES button table, as kSmsgg does, so editing kSnesButtons affects these families
// too. It does not take the SNES grid.
const PlatformDesc kNds = {
    "nds", "NINTENDO DS", "nds", "ROM", BUTTONS(kSnesButtons), "pad_nds.tga", nullptr, nullptr,
    1, 0, 0, nullptr, 0, 0, nullptr, 0, 0, 0, kSaveModeNone, 0, nullptr,
    {1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1}, kMediaRom, nullptr,
    0, {kTab0Nds, kTab1Nds, kTabController}, nullptr, 0, LIST(kNdsFiles),
    "Nintendo DS ROM (.nds .srl)", nullptr, 1, "brand_nds.tga", nullptr,
};
// Has no file patterns and no file description: the pointers are null and the count is 0, so a
// reader must check before using them.
const PlatformDesc kSmsgg = {
    "smsgg", "MASTER SYSTEM", nullptr, "ROM", BUTTONS(kSnesButtons), "pad.tga", nullptr, nullptr,
    2, 0, 0, nullptr, 0, 0, nullptr, 0, 0, 0, kSaveModeNone, 0, nullptr, {1, 0, 1}, kMediaRom, nullptr,
    0x7FF, {kTab0Basic, kTab1Hotkeys, kTabController}, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr,
};
const PlatformDesc kVb = {
    "vb", "VIRTUAL BOY", nullptr, "ROM", BUTTONS(kVbButtons), "pad.tga", nullptr, nullptr,
    4, 0, 1, nullptr, 0, 1, nullptr, 0, 0, 0, kSaveModeBattery, 1, nullptr, {1, 1, 1}, kMediaRom, nullptr,
    0x7FF, {kTab0Basic, kTab1Hotkeys, kTabController}, nullptr, 0, LIST(kVbFiles),
    "Virtual Boy ROM (.vb .vboy .bin)", nullptr, 0, nullptr, nullptr,
};

#undef BUTTONS
#undef LIST

// ---- Profiles ------------------------------------------------------------------------------

// The console flag words by number (1..23); flag 1 is the record's `flag_a`.
int32_t* console_flag(LauncherGameInfo* info, int n) {
    // Slot 0 is an unused null so that flag numbers index the table directly. The table holds
    // addresses inside the given record, so it is rebuilt on each call and cannot be static.
    int32_t* const flags[24] = {
        nullptr,                &info->flag_a,          &info->console_flag_2,  &info->console_flag_3,
        &info->console_flag_4,  &info->console_flag_5,  &info->console_flag_6,  &info->console_flag_7,
        &info->console_flag_8,  &info->console_flag_9,  &info->console_flag_10, &info->console_flag_11,
        &info->console_flag_12, &info->console_flag_13, &info->console_flag_14, &info->console_flag_15,
        &info->console_flag_16, &info->console_flag_17, &info->console_flag_18, &info->console_flag_19,
        &info->console_flag_20, &info->console_flag_21, &info->console_flag_22, &info->console_flag_23,
    };
    // There is no range check: `n` must be 1 to 23, which the loop in hdk_console_profile_fill
    // keeps to. 0 would give a null pointer.
    return flags[n];
}

// The three arrays run in parallel and share one count: the first action has defaults 43 and 109,
// the second 0 and 1. An added action needs an entry in each.
constexpr const char* kNdsActions[] = {"Virtual Stylus", "Virtual Stylus Tap"};
constexpr int32_t kNdsActionDefaults1[] = {43, 0};
constexpr int32_t kNdsActionDefaults2[] = {109, 1};

// One row ties a family's accepted names to its descriptor and to the values that
// hdk_console_profile_fill writes into a game record.
struct Family {
    // The first alias must equal the descriptor's id, because hdk_platform_max_image_size looks a
    // descriptor up again by that id. Genesis already fills all four places, so a fifth name needs
    // a larger array.
    const char* aliases[4];       // the id first; unused entries null
    const PlatformDesc* desc;
    const char* console_name;
    const char* asset_prefix;
    const char* media_noun;
    int32_t player_count;         // 0 leaves the record's count alone
    uint32_t flags_on;            // bit n: console flag n becomes 1
    // Applied after flags_on for the same number, so a bit set in both masks would end as 0. A
    // flag in neither mask keeps the record's value.
    uint32_t flags_off;           // bit n: console flag n becomes 0
    bool rewind_off;
    bool stylus_actions;
};

// Builds a mask from flag numbers: bits({1, 2, 3}) is 2 + 4 + 8 = 14. Numbers must stay below 32,
// the width of the mask.
constexpr uint32_t bits(std::initializer_list<int> numbers) {
    uint32_t out = 0;
    for (int n : numbers) out |= 1u << n;
    return out;
}

// In the order the fill tests them.
const Family kFamilies[] = {
    {{"psx", "ps1", "playstation"}, &kPsx, "PLAYSTATION", "psx", "Disc", 0,
     bits({2, 3, 5, 6, 14, 15, 16, 19, 23}), bits({1, 4, 7, 8, 9, 10, 11, 12, 13, 20, 22}), true, false},
    {{"snes", "sfc", "supernintendo"}, &kSnes, "SUPER NINTENDO", nullptr, "ROM", 0, bits({1}), 0, false, false},
    {{"gba", "gameboyadvance"}, &kGba, "GAME BOY ADVANCE", "gba", "ROM", 1, bits({10, 15}), 0, false, false},
    {{"n64", "nintendo64"}, &kN64, "NINTENDO 64", "n64", "ROM", 0, bits({6, 7, 8}), 0, false, false},
    {{"nes", "famicom", "nintendoentertainmentsystem"}, &kNes, "NINTENDO ENTERTAINMENT SYSTEM", "nes", "ROM", 0,
     bits({6, 17, 18}), 0, false, false},
    {{"genesis", "megadrive", "md", "segagenesis"}, &kGenesis, "SEGA GENESIS", "genesis", "ROM", 0, bits({1, 2, 3}),
     0, false, false},
    {{"gbc", "gameboycolor", "cgb"}, &kGbc, "GAME BOY COLOR", "gbc", "ROM", 1, bits({10}), 0, false, false},
    {{"gb", "gameboy", "dmg"}, &kGb, "GAME BOY", "gb", "ROM", 1, bits({10}), 0, false, false},
    {{"nds", "nintendods", "ds"}, &kNds, "NINTENDO DS", "nds", "ROM", 1, bits({7, 8, 15, 21}), 0, false, true},
    {{"smsgg", "sms", "gg"}, &kSmsgg, "MASTER SYSTEM", nullptr, "ROM", 0, 0, 0, false, false},
    {{"vb", "virtualboy"}, &kVb, "VIRTUAL BOY", nullptr, "ROM", 0, 0, 0, false, false},
};

// Compares the whole name with each alias, ignoring case, and returns the first match. No alias
// appears in two families, so the row order does not affect the answer. Null, empty and unknown
// names give null.
const Family* find_family(const char* name) {
    if (!name) return nullptr;
    for (const Family& f : kFamilies)
        for (const char* alias : f.aliases)
            if (alias && same_name(name, alias)) return &f;
    return nullptr;
}

// Compares descriptor addresses rather than text, so any alias counts: "PS1" and "playstation"
// both lead to &kPsx. An unknown name gives 0.
int is_family(const char* name, const PlatformDesc* desc) {
    const Family* f = find_family(name);
    return f && f->desc == desc ? 1 : 0;
}

// The largest image per family, header included, from the console's own address reach.
struct ImageLimit {
    // Compared by address with the result of hdk_platform_desc, so it must point at this file's
    // own descriptor.
    const PlatformDesc* desc;
    size_t bytes;
};
// Being size_t, it makes the products below size_t arithmetic instead of int.
constexpr size_t kMiB = 1024 * 1024;
// Each family needs a row, or it falls back to the largest limit. The disc row works out to
// 360,000 sectors of 2352 bytes, 846,720,000 bytes, which is the largest value in the table.
const ImageLimit kImageLimits[] = {
    {&kSnes, 16 * kMiB + 512},            // the S-CPU's 24-bit bus, plus a copier header
    {&kPsx, 80 * 60 * 75 * size_t{2352}}, // an 80-minute disc of raw 2352-byte sectors
    {&kGba, 32 * kMiB},                   // the cartridge window 0x08000000-0x09FFFFFF
    {&kN64, 64 * kMiB},
    {&kNes, 16 * kMiB + 16},              // plus the iNES header
    {&kGenesis, 16 * kMiB + 512},         // the 68000's 24-bit bus, plus an SMD header
    {&kGbc, 8 * kMiB},                    // 512 banks of 16 KiB
    {&kGb, 8 * kMiB},
    {&kNds, 512 * kMiB},                  // the largest game cards
    {&kSmsgg, 4 * kMiB},                  // 256 banks of 16 KiB
    {&kVb, 16 * kMiB},                    // the cartridge ROM window 0x07000000-0x07FFFFFF
};

}  // namespace

int hdk_console_is_psx(const char* name) { return is_family(name, &kPsx); }
int hdk_console_is_snes(const char* name) { return is_family(name, &kSnes); }
int hdk_console_is_nes(const char* name) { return is_family(name, &kNes); }
int hdk_console_is_genesis(const char* name) { return is_family(name, &kGenesis); }
// Separate from hdk_console_is_gb: "gbc" or "cgb" answers 1 here and 0 there, so code meant for
// both handhelds has to ask both.
int hdk_console_is_gbc(const char* name) { return is_family(name, &kGbc); }
int hdk_console_is_gb(const char* name) { return is_family(name, &kGb); }
int hdk_console_is_nds(const char* name) { return is_family(name, &kNds); }

// Overlays a family's values on an existing record and returns 1. A return of 0 means either a
// null record or an unknown name.
int hdk_console_profile_fill(const char* name, LauncherGameInfo* info) {
    if (!info) return 0;
    const Family* f = find_family(name);
    if (!f) {
        // An unknown name still resets these two fields, so no prefix or noun from an earlier
        // family remains. The rest of the record is left as it was.
        info->asset_prefix = nullptr;
        info->media_noun = "ROM";
        return 0;
    }
    info->console_name = f->console_name;
    info->asset_prefix = f->asset_prefix;
    info->media_noun = f->media_noun;
    if (f->player_count) info->player_count = f->player_count;
    // Only flags named in a mask are written. For psx, 17, 18 and 21 are in neither mask and keep
    // what the record held, including anything left by an earlier fill.
    for (int n = 1; n <= 23; ++n) {
        if (f->flags_on & (1u << n)) *console_flag(info, n) = 1;
        if (f->flags_off & (1u << n)) *console_flag(info, n) = 0;
    }
    // Rewind is only ever cleared here, never switched on, so other families keep the record's
    // setting.
    if (f->rewind_off) info->rewind_available = 0;
    if (f->stylus_actions) {
        info->has_extra_actions = 1;
        // The record receives pointers to this file's static arrays, not copies. They stay valid
        // for the whole run and must not be freed.
        info->extra_action_names = kNdsActions;
        info->extra_action_count = count_of(kNdsActions);
        info->extra_action_defaults_1 = kNdsActionDefaults1;
        info->extra_action_defaults_2 = kNdsActionDefaults2;
    }
    return 1;
}

// Returns the shared static descriptor, so two names of one family give the same pointer. Null
// means the name is unknown.
const PlatformDesc* hdk_platform_desc(const char* name) {
    const Family* f = find_family(name);
    return f ? f->desc : nullptr;
}

const PlatformDesc* const* hdk_platform_descs(int* count) {
    // Same order as kFamilies, but kept by hand: a new family needs an entry here, in kFamilies
    // and in kImageLimits. The list has no null at its end, so callers need the count to walk it.
    static const PlatformDesc* const kAll[] = {&kPsx, &kSnes, &kGba, &kN64, &kNes, &kGenesis,
                                               &kGbc, &kGb,   &kNds, &kSmsgg, &kVb};
    if (count) *count = count_of(kAll);
    return kAll;
}

size_t hdk_platform_max_image_size(const PlatformDesc* platform) {
    // A host may supply its own descriptor for a family; its id tells which one it is.
    const PlatformDesc* known = platform ? hdk_platform_desc(platform->id) : nullptr;
    // Tracks the maximum while searching, so the fallback is ready if no row matches.
    size_t largest = 0;
    for (const ImageLimit& limit : kImageLimits) {
        // When `known` is null, from a null platform or an unrecognised id, no row can match and
        // the loop runs to the end. The result is then the psx limit, the most generous one,
        // rather than 0.
        if (known == limit.desc) return limit.bytes;
        if (limit.bytes > largest) largest = limit.bytes;
    }
    return largest;
}
