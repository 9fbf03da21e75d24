// The two records a launcher and its host exchange: `LauncherSettings`, the option values the
// host fills before a launcher runs and reads back afterwards, and `LauncherGameInfo`, which
// describes the title to the launcher. Both are plain, zero-filled by whoever makes them; the
// launcher library embeds the settings block in its own state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "launcher/launcher_limits.h"

struct LauncherProvider;

// ---- LauncherSettings --------------------------------------------------------------------
// 2796 signed 32-bit slots addressed by index. A few runs of slots hold a NUL-terminated text
// instead of numbers (the slot names below give their size), and two hold a float.
struct LauncherSettings {
    int32_t slot[kLauncherSettingsCount];
};
static_assert(sizeof(LauncherSettings) == 11184, "the settings block is 2796 32-bit slots");

enum LauncherSlot : int {
    kSlotOutputMethod = 0,         // 0 SDL renderer, 1 SDL software, 2 OpenGL
    kSlotWindowScale = 1,          // 1..6
    kSlotFullscreen = 2,           // 0 off, 1 borderless, 2 exclusive
    kSlotIgnoreAspect = 3,
    kSlotLinearFilter = 4,
    kSlotWidescreen = 5,
    kSlotAudioEnabled = 7,
    kSlotSampleRate = 8,           // Hz
    kSlotVolume = 9,               // 0..100
    kSlotInputSource = 10,         // + player: 0 none, 1 keyboard, 2 gamepad
    kSlotDeadzone = 18,            // + player: 0..100
    kSlotSkipLauncher = 26,
    kSlotMsu1Music = 27,
    kSlotMsu1Folder = 28,          // text, 512 bytes
    kSlotControllerType = 156,     // + port
    kSlotAspect = 164,
    kSlotWindowWidth = 165,
    kSlotRenderer = 166,
    kSlotSupersampling = 167,      // 1..4
    kSlotAntialiasing = 168,       // 0, 2, 4, 8
    kSlotTextureFilter = 169,
    kSlotScreenModel = 170,
    kSlotFrameInterpolation = 171,
    kSlotPresentationTarget = 172, // frames per second, 0 = the display's refresh
    kSlotHqSpu = 173,
    kSlotSkipFmvs = 174,
    kSlotLanguage = 176,
    kSlotBiosPath = 177,           // text, 512 bytes
    kSlotCardPath = 305,           // text, 2 x 512 bytes
    kSlotCardEnabled = 561,        // + card slot
    kSlotAudioDevice = 563,        // text, 128 bytes; empty = the system default
    kSlotPakCartridge = 595,       // text, 4 x 512 bytes
    kSlotPakBatterySave = 1107,    // text, 4 x 512 bytes
    kSlotPakState = 1619,          // + pak: 1 present, -1 absent, 0 present when a cartridge is set
    kSlotKeyboardMouse = 1623,
    kSlotMouseSensitivity = 1624,  // float 0.01..0.5
    kSlotMouseInvertX = 1625,
    kSlotMouseInvertY = 1626,
    kSlotMouseButtons = 1627,      // 3 slots: the button each mouse button presses, -1 none
    kSlotIntegerScaling = 1630,
    kSlotHdTextures = 1631,
    kSlotHdPackFolder = 1632,      // text, 512 bytes
    kSlotAspectLock = 1761,
    kSlotNetplayName = 1762,       // text: the local player name of the netplay seat card
    kSlotGamepadDeviceId = 1840,   // text, 8 x 40 bytes
    kSlotGyroSensitivity = 1920,   // float 0.25..4.0
    kSlotSharpScaling = 1921,
    kSlotAffineSmoothing = 1922,
    kSlotSolarZip = 1923,          // text, 16 bytes
    kSlotSolarCountry = 1927,      // text, 8 bytes
    kSlotSolarManual = 1929,       // 0 the live reading, else the manual level
    kSlotSolarLevel = 1930,        // 0..8
    kSlotSolarFullSun = 1931,      // 300..1200 W/m2
    kSlotScreenLayout = 1932,
    kSlotMultitap = 1935,
    kSlotMultitapAnalog = 1936,
    kSlotBindKeys = 1938,          // 24 keyboard scancodes per player
    kSlotBindPads = 2130,          // 24 gamepad codes per player
    kSlotFastForwardSpeed = 2322,
    kSlotShortcutKeys = 2323,      // 8
    kSlotShortcutPads = 2331,      // 8
    kSlotRewindDepth = 2339,
    kSlotRewindInterval = 2340,
    kSlotIdentityName = 2341,      // text, 64 bytes
    kSlotShaderPath = 2357,        // text, 512 bytes
    kSlotFmvFilter = 2485,         // 1 nearest, 2 bilinear, 3 sharp, 4 bicubic
    kSlotVsync = 2486,             // 1 on, 2 off, 3 adaptive
    kSlotRewindOn = 2757,
    kSlotCurrentDisc = 2758,
    kSlotVirtualStylus = 2759,     // negative off, 0 or more on
    kSlotFrameBlend = 2760,
    kSlotRunAhead = 2761,          // 0..4
    kSlotRendererId = 2762,        // text, 64 bytes
    kSlotGamepadSlot = 2778,       // + player: gamepad slot plus one, 0 none
    kSlotScanlines = 2786,
    kSlotScanlineStrength = 2787,  // 1..100
    kSlotInternalResolution = 2789,
    kSlotZapperMouse = 2790,       // 1 on, -1 off
    kSlotZapperCrosshair = 2791,   // 1 on, -1 off
    kSlotRenderThread = 2792,
    kSlotPresentThread = 2793,
    kSlotSmoothMotion = 2794,
    kSlotFastForwardMode = 2795,   // 0 hold, 1 toggle
};

// The text that begins at a slot. Texts are NUL-terminated within the size their slot names.
inline char* hdk_settings_text(LauncherSettings* settings, int slot) {
    return reinterpret_cast<char*>(&settings->slot[slot]);
}
inline const char* hdk_settings_text(const LauncherSettings* settings, int slot) {
    return reinterpret_cast<const char*>(&settings->slot[slot]);
}
inline float hdk_settings_float(const LauncherSettings* settings, int slot) {
    float value;
    std::memcpy(&value, &settings->slot[slot], sizeof value);
    return value;
}
inline void hdk_settings_set_float(LauncherSettings* settings, int slot, float value) {
    std::memcpy(&settings->slot[slot], &value, sizeof value);
}

// ---- Known dumps -------------------------------------------------------------------------
// The launcher form of a known-dump row. An empty or missing hash text is not checked.
struct KnownDump {
    const char* name;
    const char* sha256;      // hex
    const char* sha1;        // hex
    const char* crc32;       // hex
    int32_t supported;       // 1 when this row is the dump the game needs
    const char* note;
};
static_assert(sizeof(KnownDump) == 48, "a known-dump row is 48 bytes");

// ---- LauncherGameInfo ----------------------------------------------------------------------
// Progress of a long job: fraction 0..1, or -1 for a log or error line.
using LauncherProgressFn = void (*)(void* user, float fraction, const char* text);
// The code-generation jobs return 1 on success, 0 on failure with a message in `error`.
using LauncherJobFn = int (*)(const char* rom_path, char* result, int result_size, char* error, int error_size,
                              LauncherProgressFn progress, void* user);
using LauncherToolchainAvailableFn = int (*)();
using LauncherToolchainEnsureFn = int (*)(int mode, const char* zip_path, char* error, int error_size,
                                          LauncherProgressFn progress, void* user);
// 1 when a newer toolchain than the installed one is offered; both versions come back as texts.
using LauncherUpdateCheckFn = int (*)(char* current, int current_size, char* latest, int latest_size);
// Describes a ROM file's internal header into `buffer`; nonzero when it found one.
using LauncherHeaderFn = int (*)(void* user, const uint8_t* bytes, size_t size, char* buffer, int buffer_size);

// One record per launcher run. The console fields (marked) are written by
// `hdk_console_profile_fill`; `flag_a` is the profile's first console flag, which the host
// then overwrites with the title's first launcher flag, and `asset_prefix` is the profile's
// image-folder word. Fields a host does not fill stay zero.
struct LauncherGameInfo {
    const char* title;
    const char* region_text;                  // "(%s)", or null without a region
    uint32_t expected_crc32;
    int32_t has_identity;                     // the SHA-256 and CRC-32 below parsed
    const uint8_t* expected_sha256;           // 32 bytes per digest
    uint64_t sha256_count;
    const char* const* sha1_list;             // accepted SHA-1 texts
    uint64_t sha1_count;
    int32_t flag_a;                           // console flag 1
    int32_t player_count;                     // console
    int32_t flag_b;
    const char* save_path;
    const char* console_name;                 // console
    const char* asset_prefix;                 // console, may be null
    int32_t console_flag_2, console_flag_3, console_flag_4, console_flag_5, console_flag_6;
    int32_t console_flag_7, console_flag_8, console_flag_9, console_flag_10, console_flag_11;
    int32_t console_flag_12, console_flag_13, console_flag_14, console_flag_15, console_flag_16;
    const char* config_path;                  // null: readers use "config.ini"
    int32_t setup_flag;
    const char* media_noun;                   // console: "ROM" or "Disc"
    int32_t console_flag_17, console_flag_18;
    int32_t rewind_available;                 // console
    int32_t console_flag_19;
    int32_t has_extra_actions;                // console
    const char* const* extra_action_names;    // console
    int32_t extra_action_count;               // console
    int32_t console_flag_20;
    const int32_t* extra_action_defaults_1;   // console, one per extra action
    const int32_t* extra_action_defaults_2;   // console, one per extra action
    int32_t console_flag_21, console_flag_22, console_flag_23;
    const char* poster_path;
    const char* const* display_mode_labels;
    int32_t display_mode_count;
    const char* const* renderer_names;
    int32_t renderer_count;
    int32_t setup_needed;
    const char* setup_button_label;
    const char* setup_tooltip;
    const LauncherProvider* provider;
    int32_t setup_flag_c;
    const char* generate_label;
    const char* generate_busy_text;
    const char* generate_done_text;
    LauncherJobFn generate_job;
    LauncherJobFn rebuild_job;
    int32_t rebuild_flag_a;
    int32_t rebuild_flag_b;
    const char* rebuild_busy_text;
    const char* rebuild_done_text;
    int32_t setup_needed_b;
    int32_t setup_flag_d;
    LauncherToolchainAvailableFn toolchain_available;
    LauncherToolchainEnsureFn toolchain_ensure_job;
    int32_t rewind_in_config;
    int32_t rewind_flag_b;
    int32_t setup_present;
    LauncherUpdateCheckFn update_check_job;
    const char* display_mode_name;
    const char* display_mode_tooltip;
    int32_t shader_presets;
    int32_t option_flag_a;
    int32_t option_flag_b;
    int32_t display_mode_builtin;
    int32_t in_game;
    int32_t in_game_launcher;
    const KnownDump* known_dumps;
    int32_t known_dump_count;
    const char* rom_hint;
    LauncherHeaderFn header_callback;
    void* header_user;
};
