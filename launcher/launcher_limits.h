// Fixed capacities and magic numbers of the launcher library, in one place: the records
// shared with the host, the state's texts, discs, paks, files, patches, pages, pickers.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Records shared with the host ------------------------------------------------------
constexpr int kLauncherSettingsCount = 2796;      // 32-bit slots of LauncherSettings
constexpr int kLauncherMaxPlayers = 8;
constexpr int kLauncherBindingRows = 24;           // bindable buttons per player

// ---- Launcher state texts ----------------------------------------------------------------
constexpr size_t kLauncherPathSize = 512;          // every path held in the state or settings
constexpr size_t kLauncherFileNameSize = 128;
constexpr size_t kLauncherSizeTextSize = 48;
constexpr size_t kLauncherMessageSize = 1024;
constexpr size_t kLauncherRequiredTextSize = 640;
constexpr size_t kLauncherStatusLabelSize = 64;
constexpr size_t kLauncherDumpNameSize = 256;
constexpr size_t kLauncherBiosMessageSize = 256;
constexpr size_t kLauncherPasswordTextSize = 128;
constexpr size_t kLauncherModsMessageSize = 256;
constexpr size_t kLauncherGamepadNameSize = 64;
constexpr size_t kLauncherDeviceIdSize = 40;
constexpr size_t kLauncherBindTextSize = 32;
constexpr int kLauncherCameraKeys = 12;
constexpr int kLauncherHotkeyActions = 18;

// ---- Discs -------------------------------------------------------------------------------
constexpr int kLauncherMaxDiscs = 8;
constexpr size_t kLauncherDiscLabelSize = 32;
constexpr size_t kLauncherDiscListTextSize = 4160;  // joined disc.cfg text, terminator included
// The serial a disc family's game gets when nobody could name its disc: four letters, a
// hyphen and five digits, as the console's serials are written. It names no real disc.
constexpr const char* kLauncherFallbackDiscSerial = "UNKN-00000";

// ---- Memory cards and paks ---------------------------------------------------------------
constexpr int kLauncherCardSlots = 2;
constexpr int kLauncherCardDataBlocks = 15;
constexpr size_t kMemcardFrameSize = 128;
constexpr size_t kMemcardImageSize = 131072;        // 16 blocks of 64 frames
constexpr int kLauncherPakSlots = 4;
constexpr size_t kPakInfoSize = 152;

// ---- Files -------------------------------------------------------------------------------
constexpr size_t kLauncherCfgPathLimit = 1100;      // a selection-file path this long is not written
constexpr size_t kLauncherFolderLimit = 1024;       // the executable's and the anchor's folder
constexpr size_t kLauncherFullPathLimit = 260;      // absolute paths of the BIOS and the executable
constexpr size_t kLauncherSideFileSize = 600;       // "%s.bak", "%s.tmp" and the patched ROM's name
constexpr int64_t kLauncherMaxFileSize = 0x7FFFFFFF;  // file sizes are 32-bit signed counts

// ---- Save-file password record -------------------------------------------------------------
constexpr size_t kPasswordRecordSize = 22;
constexpr int kPasswordDigits = 12;
constexpr int kPasswordDefaultMinSize = 2048;

// ---- IPS patches ---------------------------------------------------------------------------
constexpr size_t kIpsStartCapacity = 4096;

// ---- Pages ---------------------------------------------------------------------------------
constexpr int kLauncherThemeColours = 17;
constexpr int kLauncherSectionCount = 12;          // rows of the section table, end row not counted
constexpr int kLauncherCartridgeIcons = 5;         // 0 generic, 1..4 by the probed cartridge kind
constexpr float kLauncherCardWidth = 300.0f;       // memory and pak cards at their standard width
constexpr float kLauncherQuickModsCardHeight = 250.0f;
constexpr float kLauncherCardFillMinHeight = 180.0f;   // memory cards fill only above this height
constexpr int kLauncherMaxPakCards = 4;
constexpr size_t kLauncherEllipsisTail = 319;      // bytes of text kept behind the ellipsis
constexpr float kLauncherMinControlWidth = 150.0f;
constexpr float kLauncherRowButtonHeight = 30.0f;
constexpr float kLauncherBrowseButtonWidth = 78.0f;
constexpr int kLauncherConnectedPads = 8;
constexpr int kLauncherHotkeyMaskAll = 2047;       // hotkeys 0..10 when the family names none
constexpr int kLauncherMaxShortcuts = 8;
constexpr uint64_t kCoverFileLimit = 33554432;     // bytes of one listed cover image
constexpr uint64_t kCoverPixelBudget = 33554432;   // pixels of all kept cover images
constexpr int kLauncherMaxQuickMods = 256;         // features listed on the Quick Mods card
constexpr int kLauncherPadCandidates = 32;         // entries of an input-source combo's pad list
constexpr double kLauncherSavedNoticeSeconds = 2.5;   // "Input Profile Saved!" after a save

// ---- File pickers --------------------------------------------------------------------------
constexpr size_t kPickerResultSize = 512;
constexpr size_t kBrowserTitleSize = 96;
constexpr size_t kBrowserFolderSize = 1024;
constexpr size_t kBrowserSelectionSize = 1024;
constexpr size_t kBrowserNameSize = 256;
constexpr size_t kPlainFileNameMax = 64;
// Where the in-app browser starts when nothing better is known, and the disc the game page
// suggests: environment variables set by whoever bundles the launcher.
constexpr const char* kLauncherBundlePathVariable = "HEARTHDECK_BUNDLE_PATH";
constexpr const char* kLauncherDiscHintVariable = "HEARTHDECK_DISC_HINT";

// ---- Binding stores and binding files -----------------------------------------------------
// Players whose bindings the launcher pages show, and binding rows per player.
constexpr int HDK_BIND_PLAYERS = kLauncherMaxPlayers;
constexpr int HDK_BIND_ROWS = kLauncherBindingRows;
// Display texts of the binding tables (31 characters and the terminator).
constexpr int HDK_BIND_TEXT = 32;
constexpr int HDK_NES_CAMERA_KEYS = 12;

// pad_binds store: four families at most share the process, sixteen controllers per family.
constexpr int HDK_PAD_MAX_STORES = 4;
constexpr int HDK_PAD_MAX_DEVICES = 16;
constexpr int HDK_PAD_MAX_ACTIONS = 24;
constexpr int HDK_PAD_BINDING_TEXT = 48;   // one SDL source name, 47 characters
constexpr int HDK_PAD_ID_TEXT = 40;        // SDL joystick GUID text, 39 characters
constexpr int HDK_PAD_NAME_TEXT = 64;
constexpr int HDK_PAD_PATH_TEXT = 1024;

// The binding files are read the way a 256-byte line buffer reads them: a longer line is
// taken as several lines. The genesis settings file uses a 512-byte buffer.
constexpr int HDK_BIND_LINE_MAX = 255;
constexpr int HDK_GENESIS_LINE_MAX = 511;
// One INI line written by the set-value writer, and a section header.
constexpr int HDK_INI_LINE_MAX = 767;
constexpr int HDK_INI_SECTION_MAX = 95;

// SNES gamepad map: twelve tokens per row, 47 characters each.
constexpr int HDK_SNES_MAP_TOKENS = 12;
constexpr int HDK_SNES_TOKEN_TEXT = 48;

// Mouse buttons 1 to 5 in the psx keyboard file take the codes after SDL's 512 scancodes.
constexpr int HDK_MOUSE_CODE_FIRST = 513;
constexpr int HDK_MOUSE_CODE_LAST = 517;

constexpr int HDK_OPEN_GAMEPADS = 8;
