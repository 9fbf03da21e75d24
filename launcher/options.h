// Launcher option operations: every option a page shows is set, toggled, cycled and labelled
// by one operation here, so the pages hold no rules of their own.
//
// Common rules: the state comes first; a null state makes setters, toggles and cycles do
// nothing and makes queries and labels give their stated default (an empty text where none is
// stated). A gate is a capability byte of the state; while it is clear the operation does
// nothing. Player indices are clamped to 0..7. Out-of-range values are clamped or ignored,
// never reported. Labels are static texts, or texts in a static buffer that the next call of
// the same operation overwrites.
#pragma once

#include <cstdint>

struct LauncherState;

// ---- Setters ------------------------------------------------------------------------------
void hdk_set_window_scale(LauncherState* state, int scale);
void hdk_set_fullscreen_mode(LauncherState* state, int mode);
void hdk_set_vsync_mode(LauncherState* state, int mode);
void hdk_set_run_ahead(LauncherState* state, int frames);
void hdk_set_scanline_strength(LauncherState* state, int strength);
void hdk_set_deadzone(LauncherState* state, int player, int percent);
void hdk_adjust_volume(LauncherState* state, int delta);
void hdk_set_gyro_sensitivity(LauncherState* state, float sensitivity);
float hdk_set_mouse_sensitivity(LauncherState* state, float sensitivity);   // the stored value
void hdk_set_mouse_button(LauncherState* state, int slot, int button);
void hdk_set_solar_level(LauncherState* state, int level);
void hdk_set_solar_full_sun(LauncherState* state, int irradiance);
void hdk_set_solar_live(LauncherState* state, int flag);
void hdk_set_solar_zip(LauncherState* state, const char* text);
void hdk_set_solar_country(LauncherState* state, const char* text);
void hdk_set_audio_device(LauncherState* state, const char* name);
void hdk_set_msu1_folder(LauncherState* state, const char* path);
void hdk_set_hd_pack_folder(LauncherState* state, const char* path);
void hdk_set_custom_shader(LauncherState* state, const char* path);
void hdk_clear_custom_shader(LauncherState* state);
void hdk_set_renderer(LauncherState* state, int index);
void hdk_set_internal_resolution(LauncherState* state, int index);
void hdk_sync_renderer_name(LauncherState* state);

// ---- Toggles ------------------------------------------------------------------------------
void hdk_toggle_rewind(LauncherState* state);
void hdk_toggle_frame_blending(LauncherState* state);
void hdk_toggle_frame_interpolation(LauncherState* state);
void hdk_toggle_hd_textures(LauncherState* state);
void hdk_toggle_integer_scaling(LauncherState* state);
void hdk_toggle_affine_smoothing(LauncherState* state);
void hdk_toggle_skip_fmvs(LauncherState* state);
void hdk_toggle_hq_spu(LauncherState* state);
void hdk_toggle_msu1_music(LauncherState* state);
void hdk_toggle_mouse_invert_x(LauncherState* state);
void hdk_toggle_mouse_invert_y(LauncherState* state);
void hdk_toggle_vsync(LauncherState* state);
void hdk_toggle_virtual_stylus(LauncherState* state);
void hdk_toggle_scanlines(LauncherState* state);
void hdk_toggle_linear_filter(LauncherState* state);
void hdk_toggle_multitap(LauncherState* state);
void hdk_toggle_multitap_analog(LauncherState* state);
void hdk_toggle_zapper_crosshair(LauncherState* state);
void hdk_toggle_mouse_zapper(LauncherState* state);

// Where the Zapper toggles save both options when the library keeps its own binding files
// (the host does not own the bindings): the nes binding file's writer installs itself here.
using HdkZapperFileWriter = void (*)(int mouse, int crosshair);
void hdk_set_zapper_file_writer(HdkZapperFileWriter writer);

// ---- Cycles -------------------------------------------------------------------------------
void hdk_cycle_sample_rate(LauncherState* state);
int hdk_cycle_window_size(LauncherState* state);   // the new width (0 for a null state)
void hdk_cycle_presentation_target(LauncherState* state);
void hdk_cycle_rewind_buffer(LauncherState* state);
void hdk_cycle_rewind_interval(LauncherState* state);
void hdk_cycle_antialiasing(LauncherState* state);
void hdk_cycle_supersampling(LauncherState* state);
void hdk_cycle_fmv_filter(LauncherState* state);
void hdk_cycle_scaling_filter(LauncherState* state);
void hdk_cycle_texture_filter(LauncherState* state);
void hdk_cycle_screen_model(LauncherState* state);
void hdk_cycle_screen_layout(LauncherState* state);
void hdk_cycle_language(LauncherState* state);
void hdk_cycle_aspect(LauncherState* state);

// ---- Labels -------------------------------------------------------------------------------
const char* hdk_sample_rate_label(const LauncherState* state);
const char* hdk_window_size_label(const LauncherState* state);
const char* hdk_presentation_target_label(const LauncherState* state);
const char* hdk_rewind_buffer_label(const LauncherState* state);
const char* hdk_rewind_interval_label(const LauncherState* state);
const char* hdk_antialiasing_label(const LauncherState* state);
const char* hdk_supersampling_label(const LauncherState* state);
const char* hdk_fullscreen_label(const LauncherState* state);
const char* hdk_vsync_label(const LauncherState* state);
const char* hdk_fmv_filter_label(const LauncherState* state);
const char* hdk_scaling_filter_label(const LauncherState* state);
const char* hdk_texture_filter_label(const LauncherState* state);
const char* hdk_aspect_label(const LauncherState* state);
const char* hdk_screen_model_label(const LauncherState* state);
const char* hdk_screen_layout_label(const LauncherState* state);
const char* hdk_language_label(const LauncherState* state);
const char* hdk_audio_device_label(const LauncherState* state);
const char* hdk_hotkey_action_name(int action);
int hdk_scanline_strength(const LauncherState* state);

// ---- Host lists ---------------------------------------------------------------------------
bool hdk_has_renderer_choice(const LauncherState* state);
int hdk_renderer_count(const LauncherState* state);
const char* hdk_renderer_label(const LauncherState* state);
const char* hdk_renderer_item(const LauncherState* state, int index);
const char* hdk_renderer_tooltip(const LauncherState* state);
bool hdk_render_thread_available(const LauncherState* state);
bool hdk_present_thread_available(const LauncherState* state);
bool hdk_has_internal_resolution(const LauncherState* state);
int hdk_internal_resolution_count(const LauncherState* state);
int hdk_internal_resolution_index(const LauncherState* state);
const char* hdk_internal_resolution_label(const LauncherState* state);
const char* hdk_internal_resolution_item(const LauncherState* state, int index);
const char* hdk_internal_resolution_tooltip(const LauncherState* state);

// ---- Players and controllers --------------------------------------------------------------
int hdk_player_limit(const LauncherState* state);
int hdk_player_seat_count(const LauncherState* state);   // also the number of pak slots
bool hdk_is_psx_multiplayer(const LauncherState* state);
bool hdk_has_multitap(const LauncherState* state);
bool hdk_multitap_on(const LauncherState* state);
bool hdk_multitap_analog_on(const LauncherState* state);
bool hdk_has_virtual_stylus(const LauncherState* state);
bool hdk_virtual_stylus_on(const LauncherState* state);
void hdk_configure_player(LauncherState* state, int player);
// kind: 0 none, 1 keyboard, 2 gamepad.
void hdk_assign_controller(LauncherState* state, int player, int kind, int device_index, const char* name,
                           const char* device_id);
void hdk_player_default_controller_type(LauncherState* state, int player);
void hdk_use_keyboard_mouse(LauncherState* state, int flag);
void hdk_set_controller_type(LauncherState* state, int port, int type);
int hdk_player_button_count(const LauncherState* state, int port);
bool hdk_player_has_gamepad(const LauncherState* state);
const char* hdk_controller_source_label(const LauncherState* state, int player);
void hdk_reset_player_bindings(LauncherState* state, int player);

// ---- Capture requests (the launcher's event handling completes and clears them) -----------
int hdk_begin_button_capture(LauncherState* state, int button);   // the button count n
int hdk_begin_button_capture_mode(LauncherState* state, int button, int mode);
int hdk_begin_button_capture_next(LauncherState* state, int button);
void hdk_map_all_bindings(LauncherState* state);
void hdk_begin_key_capture(LauncherState* state, int key);
void hdk_begin_hotkey_capture(LauncherState* state, int action);
void hdk_begin_shortcut_capture(LauncherState* state, int slot, int alternate);

// ---- Queries and requests ------------------------------------------------------------------
bool hdk_bios_choice_applies(const LauncherState* state);
bool hdk_bios_missing(const LauncherState* state);
bool hdk_mod_ops_allowed(const LauncherState* state);
void hdk_request_fmv_optimize(LauncherState* state);
// The name of the first enabled mod feature that forces VSync off, or null.
const char* hdk_vsync_blocking_mod(const LauncherState* state);

// Sizes a cycling option: steps a scratch copy of the state (the caller's state is untouched)
// and measures each label until one repeats. Returns the number of distinct labels (64 at
// most), 0 when an argument is null.
using HdkOptionStepFn = void (*)(LauncherState* state);
using HdkOptionLabelFn = const char* (*)(const LauncherState* state);
using HdkMeasureFn = void (*)(const char* text, void* user);
int hdk_measure_option_labels(const LauncherState* state, HdkOptionStepFn step, HdkOptionLabelFn label,
                              HdkMeasureFn measure, void* user);

// The library's standalone flag (1 until set): the host clears it while a launcher runs
// during a game.
void hdk_set_standalone_flag(int value);
int hdk_standalone_flag();
