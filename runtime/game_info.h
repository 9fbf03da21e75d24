// The two records through which a title describes itself: `GameDescriptor`, handed by `main`
// to the desktop host, and `GameInfo`, the hook table the emulation runtime calls. Both are
// constant data; a null hook or a zero field keeps the host's or the runtime's default.
#pragma once

#include <cstddef>
#include <cstdint>

struct RuntimeMachine;
struct StateStream;
struct LauncherGameInfo;
struct LauncherProvider;

// One known dump of the game's ROM: the ROM verifier and the mod runtime check a file
// against a catalogue of these rows. Hashes are lower-case hexadecimal text.
struct RomKnownDump {
    const char* name;
    const char* sha256;
    const char* sha1;
    const char* crc32;
    const char* note;
};
static_assert(sizeof(RomKnownDump) == 40, "a known-dump row is five text pointers");

struct GameInfo {
    const char* id;
    void (*init)();
    void (*run_frame)(RuntimeMachine* rm);   // one guest frame on the runtime's machine it is handed
    void (*draw)();
    const char* slot_prefix;
    void (*state_extra_write)(StateStream* stream);
    void (*state_extra_read)(StateStream* stream, uint32_t version);
    void (*after_load)(uint32_t version);
    void (*reset)(RuntimeMachine* rm);      // the frame driver of `rm` before its first frame
    void (*on_reset)(RuntimeMachine* rm);   // after a console reset of the machine `rm` is part of
    uint32_t capture_by_default;
    uint32_t min_state_version;
    size_t (*snapshot_extra_size)();
    size_t (*snapshot_extra_write)(uint8_t* buffer, size_t room);
    bool (*snapshot_extra_read)(const uint8_t* buffer, size_t size);
    const char* (*state_identity)();
    bool (*state_validate)(const uint8_t* state, size_t length);
    bool (*state_gate)();
    bool (*input_filter)(uint32_t* input);
    void (*end_of_frame)();
};

// The picture rectangle the video outputs draw into.
struct TitleRect {
    int32_t x, y, width, height;
};

// Timing of one simulated frame handed to `on_frame_timing`.
struct GameFrameTiming {
    uint64_t frame;
    double run_seconds;
    double total_seconds;
};

struct GameDescriptor {
    const char* display_name;
    const char* window_title;
    const char* launcher_title;
    const char* region;
    const char* rom_file_hint;
    const char* rom_sha256;
    const char* rom_crc32;
    const char* mods_game_id;
    const char* version;
    const char* env_prefix;
    const char* save_path;
    const char* default_config_text;
    const GameInfo* game_info;
    int32_t max_players;
    uint32_t launcher_flag1;
    uint32_t launcher_flag2;
    double simulation_hz;
    int32_t base_width;
    int32_t base_height;
    uint32_t widescreen;
    uint32_t alt_save_keys;
    uint32_t host_display_aspect;
    uint32_t shader_presets;
    const void* (*sound_player_create)();
    const LauncherProvider* (*launcher_provider)();
    void (*after_config)();
    void (*on_rom_loaded)(const uint8_t* rom, size_t size);
    void (*after_state_load)();
    void (*on_frame_start)(double seconds);
    void (*on_frame_timing)(const GameFrameTiming* timing, double seconds);
    bool (*paces_presents)();
    void (*output_size)(int output_width, int output_height, int* width, int* height);
    void (*post_frame)(uint32_t value);
    void (*frame_hook)(uint32_t* frame_buffer, uint32_t value);
    int (*frame_convert)(void* destination, int pitch, const uint32_t* frame_buffer, int width, int height, double scale);
    double (*refresh_hz)(double value);
    int (*window_width)(int picture_width);
    int (*window_height)();
    void (*display_rect)(int picture_width, int picture_height, int output_width, int output_height, TitleRect* rect);
    const char* const* display_modes;
    int32_t display_mode_count;
    const char* display_mode_label;
    const char* display_mode_help;
    const void* launcher_list;
    int32_t launcher_list_count;
    uint32_t rewind_settings;
    uint32_t ingame_launcher;
    void (*launcher_customize)(LauncherGameInfo* record);
    void (*at_shutdown)();
    const RomKnownDump* known_dumps;
    int32_t known_dump_count;
    const char* rom_hint_text;
    void (*frame_hook2)(uint32_t* frame_buffer, uint32_t value);
};

// The host's settings a title's presentation hooks read: the display mode ("DisplayAspect",
// 0 to 3) and "IgnoreAspectRatio". The host hands in the function that reads them at start-up;
// the hooks ask it afresh at every call, so a change takes effect at the next frame. Without
// one both are 0.
struct GameHostSettings {
    uint8_t display_aspect;
    uint8_t ignore_aspect_ratio;
};
void game_set_host_settings_source(GameHostSettings (*source)());
GameHostSettings game_host_settings();

// Whether the ROM on the cartridge is the title's own code, as the title decided when the ROM
// was loaded (its `init` hook): only then do its compiled bodies and its presentation hooks
// apply, and only then may a mod plan made for the title be committed. False until a title
// says otherwise.
void game_set_rom_is_title_code(bool is_title_code);
bool game_rom_is_title_code();

// The desktop program a title's `main` hands its descriptor and command line to; it owns the
// process from then on and its result is the process exit code. The host defines it, so the
// title's entry reaches it without depending on the host's headers.
int velkor_desktop_main(const GameDescriptor* descriptor, int argc, char** argv);
