// The host's settings (config.ini, then config.local.ini) and the config directory, with the
// program's own paths (its folder, base name, full paths of arguments).
#pragma once

#include <cstdint>

struct HostSettings {
    int32_t window_width, window_height;   // WindowSize; 0 = automatic
    uint8_t new_renderer, ignore_aspect_ratio;
    uint8_t display_aspect;                // 0..3
    uint8_t fullscreen;                    // 0..2
    uint8_t window_scale;
    uint8_t enable_audio, linear_filtering;
    uint8_t output_method;                 // 0 SDL, 1 SDL-Software, 2 OpenGL
    uint16_t audio_freq;
    uint8_t audio_channels;
    uint16_t audio_samples;
    uint8_t autosave, no_sprite_limits, widescreen, display_perf_in_title, disable_frame_delay,
        skip_launcher, expose_coverage_mod;
    int32_t coverage_capture;              // -1 unset, 0, 1
    char player_name[64];
    char rewind_gesture[64], launcher_gesture[64];
    uint8_t frame_blend;
    uint8_t vsync;                         // 0, 1, 2 adaptive
    uint8_t rewind_enabled;
    int32_t rewind_depth, rewind_interval, run_ahead;
    char renderer[32];
    int32_t volume;                        // 0..100
    uint8_t enable_reference_oracle;
    const char* last_config_text;          // text of the last file read (kept for the run)
    const char* shader;                    // points into a config text; null when empty
    uint8_t enable_gamepad[8];
    int32_t source[8];                     // 0 none, 1 keyboard, 2 gamepad
    int32_t gamepad_deadzone;
};

extern HostSettings g_host_settings;

// Executable paths. host_exe_dir ends with its separator ("./" when unknown).
void host_exe_dir(char* buffer, int size);
int host_full_path(const char* path, char* buffer, int size);
int host_anchor_to_exe_dir();
int host_exe_base_name(char* buffer, int size);
int host_exe_relative_path(const char* name, char* buffer, int size);
int host_module_path(char* buffer, int size);

// Start-up: anchor or search, then generate config.ini from the default text when missing.
// Returns the anchoring result (1 when the executable's directory was taken).
int host_config_dir_setup(const char* program_path);

void config_load(const char* path);
bool config_parse_file(const char* path, int depth);
bool config_handle_key(int section, const char* key, const char* value);
bool config_parse_vsync(const char* text, uint8_t* out);
bool config_source_given(int player);
// A config file gave the player's SourceP<n> (player 0..7).
void config_mark_source_given(int player);
// Sets the Shader setting (null or empty: none); the text is copied.
void config_set_shader(const char* path);
void config_set_config_path(const char* path);
const char* config_config_path();
// The settings back to their defaults, as before any file was read (the run's reset).
void config_set_defaults();

// The default config.ini text (the descriptor's own when it has one).
const char* config_default_text();
