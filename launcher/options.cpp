// The launcher's option setters: each clamps or cycles its value and stores it in the
// options record (window, video, audio, input and per-player settings).
#include "launcher/options.h"

#include <cstdio>
#include <cstring>

#include "launcher/launcher_state.h"
#include "mods/launcher_provider.h"

namespace {

// Changes and describes the launcher's options, which live mostly in one array of 32-bit settings
// slots inside LauncherState. Setters, toggles and cycles bring a value into range before storing
// it, and many do nothing while the option's availability flag is off. Labels read the same slots
// and cope with values that no setter would store, so an edited or older settings record still
// shows something. Several labels return a static buffer, valid until the next call of the same
// function. The capture calls start nothing themselves: they set request fields in the state that
// say which button, key or hotkey is wanted.
int clamp_int(int64_t value, int low, int high) {
    return static_cast<int>(value < low ? low : value > high ? high : value);
}

// NaN counts as below the range.
float clamp_float(float value, float low, float high) {
    // Written as a negated >= because a comparison with NaN is false: clamp_float(NaN, 0.25, 4)
    // gives 0.25 this way, where value < low would have let it through.
    if (!(value >= low)) return low;
    return value > high ? high : value;
}

// Folds a bad player number onto the nearest end and does not reject it, so player -1 acts on
// player 0.
int player_index(int player) { return clamp_int(player, 0, kLauncherMaxPlayers - 1); }

// Checks neither the state nor the index; callers test for null and clamp any player or port
// first. The reference from the first overload is what lets the setters assign through it.
int32_t& slot(LauncherState* state, int index) { return state->settings.slot[index]; }
int32_t slot(const LauncherState* state, int index) { return state->settings.slot[index]; }

// Any nonzero value counts as on and goes to 0, so this does not suit the slots that store off as
// -1 or 2.
void flip(LauncherState* state, int index) { slot(state, index) = slot(state, index) == 0 ? 1 : 0; }
// The gate is a pointer to a member, so one function serves every option that has its own
// availability flag in the state.
void flip_gated(LauncherState* state, uint8_t LauncherState::*gate, int index) {
    if (state && state->*gate) flip(state, index);
}

const char* text_or_empty(const char* text) { return text ? text : ""; }

// The value after `value` in a cycle; `other` for a value not in it.
int next_in_cycle(int value, const int* cycle, int count, int other) {
    // With the sample rates, 44100 gives 48000 and 48000 wraps round to 32040. The first match
    // decides, so a value repeated in a cycle would never get past its second successor.
    for (int i = 0; i < count; ++i)
        if (cycle[i] == value) return cycle[(i + 1) % count];
    return other;
}

// Takes the length from the array type, so a table can grow without a count to keep in step.
template <size_t N>
int next_in_cycle(int value, const int (&cycle)[N], int other) {
    return next_in_cycle(value, cycle, static_cast<int>(N), other);
}

template <size_t N>
bool in_list(int value, const int (&list)[N]) {
    for (int v : list)
        if (v == value) return true;
    return false;
}

// One step through a list of `count` entries: a negative index counts as before the first
// entry but one, an index past the end as the last.
int step_index(int index, int count) {
    // A negative index is shown as the first entry by list_entry, so its successor is the second.
    // With three entries -5 gives 1 and 9 gives 0; with one entry the result is 0. The count must
    // be at least 1, or the remainder divides by zero.
    if (index < 0) return 1 % count;
    if (index >= count) index = count - 1;
    return (index + 1) % count;
}

// The entry of a list at an index: a negative index gives the first, past the end the last.
const char* list_entry(const char* const* list, int count, int index) {
    // Gives an empty text, not null, for a missing list or a null entry, so labels can go straight
    // to the drawing code.
    if (!list || count < 1) return "";
    if (index < 0) index = 0;
    if (index >= count) index = count - 1;
    return text_or_empty(list[index]);
}

bool is_psx(const LauncherState* state) {
    return state->platform && state->platform->id && std::strcmp(state->platform->id, "psx") == 0;
}

// Brings the count into 1 .. kLauncherMaxPlayers, which makes it usable as a bound for the
// per-player arrays.
int capped_players(const LauncherState* state) {
    return state->max_players <= 0 ? 1 : (state->max_players > kLauncherMaxPlayers ? kLauncherMaxPlayers
                                                                                   : state->max_players);
}

// The ids of all players lie in one run of text, kLauncherDeviceIdSize bytes apart; player must
// already be in range.
char* device_id(LauncherState* state, int player) {
    return hdk_settings_text(&state->settings, kSlotGamepadDeviceId) + kLauncherDeviceIdSize * player;
}
const char* device_id(const LauncherState* state, int player) {
    return hdk_settings_text(&state->settings, kSlotGamepadDeviceId) + kLauncherDeviceIdSize * player;
}

// Stores a text into a settings run of `size` bytes.
void store_text(LauncherState* state, int index, size_t size, const char* text) {
    hdk_copy_text(hdk_setting_text(state, index), size, text);
}

// Drops leading and trailing blanks and tabs, then stores at most size - 1 characters.
void store_trimmed(LauncherState* state, int index, size_t size, const char* text) {
    const char* begin = text ? text : "";
    while (*begin == ' ' || *begin == '\t') ++begin;
    size_t length = std::strlen(begin);
    while (length && (begin[length - 1] == ' ' || begin[length - 1] == '\t')) --length;
    char* field = hdk_setting_text(state, index);
    // One byte stays free for the terminator: a field of 8 bytes keeps 7 characters. Blanks are
    // dropped before this cut, so they take up none of that room, and a text of blanks alone
    // stores as empty.
    size_t n = length < size - 1 ? length : size - 1;
    // memmove keeps this right when the text points into the very field being written, as when a
    // stored value is trimmed in place.
    std::memmove(field, begin, n);
    field[n] = '\0';
}

// Shared by the whole process, not kept per state; while it is null, toggle_zapper writes no file.
HdkZapperFileWriter g_zapper_writer = nullptr;
uint8_t g_standalone_flag = 1;

}  // namespace

// ---- Setters --------------------------------------------------------------------------------

void hdk_set_window_scale(LauncherState* state, int scale) {
    if (state) slot(state, kSlotWindowScale) = clamp_int(scale, 1, 6);
}

void hdk_set_fullscreen_mode(LauncherState* state, int mode) {
    if (state) slot(state, kSlotFullscreen) = clamp_int(mode, 0, 2);
}

void hdk_set_vsync_mode(LauncherState* state, int mode) {
    // An unknown mode is ignored, not clamped, because the numbers are names and not a scale: 1 is
    // on, 2 off and 3 adaptive.
    if (state && state->vsync_option_available && mode >= 1 && mode <= 3) slot(state, kSlotVsync) = mode;
}

void hdk_set_run_ahead(LauncherState* state, int frames) {
    // Clamping 0 to 4 twice gives the same value, which is what allows the run-ahead row to call
    // this every frame.
    if (state && state->run_ahead_available) slot(state, kSlotRunAhead) = clamp_int(frames, 0, 4);
}

void hdk_set_scanline_strength(LauncherState* state, int strength) {
    // The lowest strength is 1, since hdk_toggle_scanlines takes a stored 0 to mean that no
    // strength was chosen.
    if (state && state->scanlines_available) slot(state, kSlotScanlineStrength) = clamp_int(strength, 1, 100);
}

void hdk_set_deadzone(LauncherState* state, int player, int percent) {
    if (state) slot(state, kSlotDeadzone + player_index(player)) = clamp_int(percent, 0, 100);
}

void hdk_adjust_volume(LauncherState* state, int delta) {
    // The sum is made in 64 bits, so an extreme delta cannot overflow before the clamp: 90 plus 20
    // gives 100, and 5 minus 20 gives 0.
    if (state) slot(state, kSlotVolume) = clamp_int(int64_t{slot(state, kSlotVolume)} + delta, 0, 100);
}

void hdk_set_gyro_sensitivity(LauncherState* state, float sensitivity) {
    if (state && state->gyro_available)
        hdk_settings_set_float(&state->settings, kSlotGyroSensitivity, clamp_float(sensitivity, 0.25f, 4.0f));
}

float hdk_set_mouse_sensitivity(LauncherState* state, float sensitivity) {
    // Clamped before the null test, so the caller gets the usable value back even without a state
    // to store it in.
    float value = clamp_float(sensitivity, 0.01f, 0.5f);
    if (state) hdk_settings_set_float(&state->settings, kSlotMouseSensitivity, value);
    return value;
}

void hdk_set_mouse_button(LauncherState* state, int mouse_slot, int button) {
    // Every negative button collapses to -1; positive numbers have no upper limit here. A mouse
    // slot outside 0 to 2 is ignored.
    if (state && mouse_slot >= 0 && mouse_slot <= 2) slot(state, kSlotMouseButtons + mouse_slot) = button < 0 ? -1 : button;
}

void hdk_set_solar_level(LauncherState* state, int level) {
    if (state && state->solar_available) slot(state, kSlotSolarLevel) = clamp_int(level, 0, 8);
}

void hdk_set_solar_full_sun(LauncherState* state, int irradiance) {
    if (state && state->solar_available) slot(state, kSlotSolarFullSun) = clamp_int(irradiance, 300, 1200);
}

void hdk_set_solar_live(LauncherState* state, int flag) {
    if (state && state->solar_available) slot(state, kSlotSolarManual) = flag ? 1 : 0;
}

void hdk_set_solar_zip(LauncherState* state, const char* text) {
    // The size includes the terminator, so 15 characters are kept here and 7 for the country.
    if (state && state->solar_available) store_trimmed(state, kSlotSolarZip, 16, text);
}

void hdk_set_solar_country(LauncherState* state, const char* text) {
    if (state && state->solar_available) store_trimmed(state, kSlotSolarCountry, 8, text);
}

void hdk_set_audio_device(LauncherState* state, const char* name) {
    if (state) store_text(state, kSlotAudioDevice, 128, name);
}

void hdk_set_msu1_folder(LauncherState* state, const char* path) {
    if (state) store_text(state, kSlotMsu1Folder, kLauncherPathSize, path);
}

void hdk_set_hd_pack_folder(LauncherState* state, const char* path) {
    if (state) store_text(state, kSlotHdPackFolder, kLauncherPathSize, path);
}

void hdk_set_custom_shader(LauncherState* state, const char* path) {
    if (!state || !state->custom_shader_available) return;
    store_text(state, kSlotShaderPath, kLauncherPathSize, path);
    // An empty path only clears the preset: output method and renderer stay as the last choice
    // left them. This is also the path hdk_clear_custom_shader takes.
    if (!*hdk_setting_text(state, kSlotShaderPath)) return;
    // Shader presets need the OpenGL output, which is renderer 1.
    slot(state, kSlotOutputMethod) = 2;
    slot(state, kSlotRenderer) = 1;
    // Has to follow the new renderer number, because the stored renderer id is derived from it.
    hdk_sync_renderer_name(state);
}

void hdk_clear_custom_shader(LauncherState* state) { hdk_set_custom_shader(state, ""); }

void hdk_set_renderer(LauncherState* state, int index) {
    if (!state || !state->renderer_option) return;
    int count;
    // A list of ids is binding, so an empty one leaves nothing to select. Without ids the labels
    // give the count, and without those there are two renderers: index 5 then becomes 1.
    if (state->renderer_ids) {
        if (state->renderer_count < 1) return;
        count = state->renderer_count;
    } else {
        count = state->renderer_labels && state->renderer_count >= 1 ? state->renderer_count : 2;
    }
    slot(state, kSlotRenderer) = clamp_int(index, 0, count - 1);
    hdk_sync_renderer_name(state);
}

void hdk_set_internal_resolution(LauncherState* state, int index) {
    if (!state || !state->resolution_option || !state->resolution_labels || !state->resolution_values) return;
    // Stores the value behind the index, not the index itself: with values 1, 2 and 4, index 2
    // stores 4. An index outside the list changes nothing.
    if (index >= 0 && index < state->resolution_count)
        slot(state, kSlotInternalResolution) = state->resolution_values[index];
}

void hdk_sync_renderer_name(LauncherState* state) {
    if (!state) return;
    // Call this after every change of the renderer slot, or the stored id goes on naming the
    // previous renderer. An index outside the host's ids has no id to store.
    int index = slot(state, kSlotRenderer);
    const char* id = state->renderer_ids && index >= 0 && index < state->renderer_count
                         ? state->renderer_ids[index]
                         : nullptr;
    store_text(state, kSlotRendererId, 64, id);
}

// ---- Toggles --------------------------------------------------------------------------------

void hdk_toggle_rewind(LauncherState* state) { flip_gated(state, &LauncherState::rewind_available, kSlotRewindOn); }
void hdk_toggle_frame_blending(LauncherState* state) {
    flip_gated(state, &LauncherState::frame_blending_available, kSlotFrameBlend);
}
void hdk_toggle_frame_interpolation(LauncherState* state) {
    if (state) flip(state, kSlotFrameInterpolation);
}
void hdk_toggle_hd_textures(LauncherState* state) {
    flip_gated(state, &LauncherState::hd_textures_available, kSlotHdTextures);
}
void hdk_toggle_integer_scaling(LauncherState* state) {
    flip_gated(state, &LauncherState::integer_scaling_available, kSlotIntegerScaling);
}
void hdk_toggle_affine_smoothing(LauncherState* state) {
    flip_gated(state, &LauncherState::affine_smoothing_available, kSlotAffineSmoothing);
}
void hdk_toggle_skip_fmvs(LauncherState* state) {
    if (state) flip(state, kSlotSkipFmvs);
}
void hdk_toggle_hq_spu(LauncherState* state) {
    if (state) flip(state, kSlotHqSpu);
}
void hdk_toggle_msu1_music(LauncherState* state) { flip_gated(state, &LauncherState::msu1_available, kSlotMsu1Music); }
void hdk_toggle_mouse_invert_x(LauncherState* state) {
    if (state) flip(state, kSlotMouseInvertX);
}
void hdk_toggle_mouse_invert_y(LauncherState* state) {
    if (state) flip(state, kSlotMouseInvertY);
}

void hdk_toggle_vsync(LauncherState* state) {
    // Only 2 is off, so adaptive (3) goes to off and the next toggle brings back plain on, not
    // adaptive.
    if (state && state->vsync_option_available) slot(state, kSlotVsync) = slot(state, kSlotVsync) == 2 ? 1 : 2;
}

void hdk_toggle_virtual_stylus(LauncherState* state) {
    if (state && state->stylus_available)
        slot(state, kSlotVirtualStylus) = slot(state, kSlotVirtualStylus) < 0 ? 1 : -1;
}

void hdk_toggle_scanlines(LauncherState* state) {
    if (!state || !state->scanlines_available) return;
    flip(state, kSlotScanlines);
    // Switching on with no strength chosen starts at 50; a strength already set survives being
    // switched off and on.
    if (slot(state, kSlotScanlines) && slot(state, kSlotScanlineStrength) == 0) slot(state, kSlotScanlineStrength) = 50;
}

void hdk_toggle_linear_filter(LauncherState* state) {
    if (!state) return;
    flip(state, kSlotLinearFilter);
    // Linear and sharp fractional scaling exclude each other.
    if (slot(state, kSlotLinearFilter) && state->sharp_scaling_available) slot(state, kSlotSharpScaling) = 0;
}

void hdk_toggle_multitap(LauncherState* state) {
    if (!state || state->max_players < 3 || !is_psx(state)) return;
    flip(state, kSlotMultitap);
    // Without the multitap only two players remain. If player index 3 was selected when it goes
    // off, the selection drops to 1, so that the page does not stay on a player that is gone.
    int limit = slot(state, kSlotMultitap) ? capped_players(state) : 2;
    if (state->selected_player >= limit) state->selected_player = limit - 1;
}

void hdk_toggle_multitap_analog(LauncherState* state) {
    if (state && state->max_players >= 3 && hdk_has_multitap(state)) flip(state, kSlotMultitapAnalog);
}

static void toggle_zapper(LauncherState* state, uint8_t LauncherState::*option, int host_slot) {
    if (!state || !state->zapper_available) return;
    state->*option = state->*option ? 0 : 1;
    if (state->host_owns_bindings) {
        // When the host owns the bindings the choice travels in the settings, as 1 or -1, and no
        // file is written.
        slot(state, host_slot) = state->*option ? 1 : -1;
        return;
    }
    // The writer gets both flags whichever one changed, so it can write the complete pair.
    if (g_zapper_writer) g_zapper_writer(state->zapper_mouse, state->zapper_crosshair);
}

void hdk_toggle_zapper_crosshair(LauncherState* state) {
    toggle_zapper(state, &LauncherState::zapper_crosshair, kSlotZapperCrosshair);
}
void hdk_toggle_mouse_zapper(LauncherState* state) { toggle_zapper(state, &LauncherState::zapper_mouse, kSlotZapperMouse); }

void hdk_set_zapper_file_writer(HdkZapperFileWriter writer) { g_zapper_writer = writer; }

// ---- Cycles ---------------------------------------------------------------------------------

namespace {
// The order of these tables is the order in which clicks step through the values; the labels for
// rewind check against the same tables.
constexpr int kSampleRates[] = {32040, 32000, 44100, 48000};
constexpr int kWindowWidths[] = {960, 1280, 1600, 1920};
constexpr int kPresentationTargets[] = {0, 90, 120, 144, 165, 240};
constexpr int kRewindDepths[] = {50, 100, 150, 200};
constexpr int kRewindIntervals[] = {1, 4, 8, 12, 15, 30};
constexpr int kAntialiasing[] = {0, 2, 4, 8};
constexpr int kFmvFilters[] = {1, 2, 3, 4};
constexpr const char* kDefaultScreenModels[] = {"Raw", "CRT", "Composite", "Aperture grille"};
constexpr const char* kDefaultAspects[] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};

// The fallback of 4 is the length of kDefaultScreenModels. The condition matches the one in
// hdk_screen_model_label, so the cycle and the label agree on which list is in use.
int screen_model_count(const LauncherState* state) {
    const PlatformDesc* p = state->platform;
    return p && p->screen_models && p->screen_model_count > 0 ? p->screen_model_count : 4;
}

bool has_aspect_list(const LauncherState* state) { return state->aspect_labels && state->aspect_count >= 1; }
// Looks at the count alone, so the callers still test the value and label pointers before using
// them.
bool has_texture_filter_list(const LauncherState* state) { return state->texture_filter_count >= 1; }
}  // namespace

void hdk_cycle_sample_rate(LauncherState* state) {
    if (state) slot(state, kSlotSampleRate) = next_in_cycle(slot(state, kSlotSampleRate), kSampleRates, 32000);
}

int hdk_cycle_window_size(LauncherState* state) {
    if (!state) return 0;
    // Hands back the new width, so the caller can use it at once; 0 means there was no state.
    return slot(state, kSlotWindowWidth) = next_in_cycle(slot(state, kSlotWindowWidth), kWindowWidths, 1280);
}

void hdk_cycle_presentation_target(LauncherState* state) {
    if (state)
        slot(state, kSlotPresentationTarget) =
            next_in_cycle(slot(state, kSlotPresentationTarget), kPresentationTargets, 90);
}

void hdk_cycle_rewind_buffer(LauncherState* state) {
    if (state && state->rewind_available)
        slot(state, kSlotRewindDepth) = next_in_cycle(slot(state, kSlotRewindDepth), kRewindDepths, 100);
}

void hdk_cycle_rewind_interval(LauncherState* state) {
    // A value off the list counts as the default 15, whose successor is 30.
    if (state && state->rewind_available)
        slot(state, kSlotRewindInterval) = next_in_cycle(slot(state, kSlotRewindInterval), kRewindIntervals, 30);
}

void hdk_cycle_antialiasing(LauncherState* state) {
    // An unlisted level is labelled "On", and one click from there leads to 0, off.
    if (state) slot(state, kSlotAntialiasing) = next_in_cycle(slot(state, kSlotAntialiasing), kAntialiasing, 0);
}

void hdk_cycle_supersampling(LauncherState* state) {
    if (!state) return;
    int value = slot(state, kSlotSupersampling);
    // Zero and below read as 1x, so they step to 2 like a stored 1 does; 4 and above wrap to 1.
    // The round is 1, 2, 3, 4 and back.
    slot(state, kSlotSupersampling) = value <= 0 ? 2 : value >= 4 ? 1 : value + 1;
}

void hdk_cycle_fmv_filter(LauncherState* state) {
    if (state && state->fmv_filter_available)
        slot(state, kSlotFmvFilter) = next_in_cycle(slot(state, kSlotFmvFilter), kFmvFilters, 1);
}

void hdk_cycle_scaling_filter(LauncherState* state) {
    if (!state || !state->sharp_scaling_available) return;
    // Sharp is tested first, so if both slots are set the option counts as sharp, as it does in
    // the label, and the step clears both.
    if (slot(state, kSlotSharpScaling)) {          // sharp fractional -> nearest
        slot(state, kSlotSharpScaling) = 0;
        slot(state, kSlotLinearFilter) = 0;
    } else if (slot(state, kSlotLinearFilter)) {   // linear -> sharp fractional
        slot(state, kSlotSharpScaling) = 1;
        slot(state, kSlotLinearFilter) = 0;
    } else {                                       // nearest -> linear
        slot(state, kSlotLinearFilter) = 1;
    }
}

void hdk_cycle_texture_filter(LauncherState* state) {
    if (!state) return;
    int32_t& value = slot(state, kSlotTextureFilter);
    if (!has_texture_filter_list(state)) {
        // With no host list this is a plain switch between nearest (0) and bilinear (1).
        value = value ? 0 : 1;
        return;
    }
    if (!state->texture_filter_values) return;   // labels without values cannot be stepped
    // A value outside the host's list moves to the first entry. The list is known to have at least
    // one here, so reading entry 0 is within bounds.
    value = next_in_cycle(value, state->texture_filter_values, state->texture_filter_count,
                          state->texture_filter_values[0]);
}

void hdk_cycle_screen_model(LauncherState* state) {
    if (state) slot(state, kSlotScreenModel) = step_index(slot(state, kSlotScreenModel), screen_model_count(state));
}

void hdk_cycle_screen_layout(LauncherState* state) {
    if (state && state->screen_layout_labels && state->screen_layout_count >= 1)
        slot(state, kSlotScreenLayout) = step_index(slot(state, kSlotScreenLayout), state->screen_layout_count);
}

void hdk_cycle_language(LauncherState* state) {
    if (!state || state->language_count <= 0) return;
    int count = state->language_count;
    // Widening to 64 bits keeps the + 1 from overflowing, and the second remainder brings
    // negatives back into range: with 5 languages, 4 gives 0, and -3 gives -2, then 3.
    slot(state, kSlotLanguage) = static_cast<int>(((int64_t{slot(state, kSlotLanguage)} + 1) % count + count) % count);
}

void hdk_cycle_aspect(LauncherState* state) {
    if (!state) return;
    // Under the lock a step changes nothing while fullscreen is on. The measuring pass meets the
    // lock too, so it then sees just the current label.
    if (state->aspect_fullscreen_lock && slot(state, kSlotAspectLock) && slot(state, kSlotFullscreen)) return;
    int32_t& index = slot(state, kSlotAspect);
    if (has_aspect_list(state)) {
        index = step_index(index, state->aspect_count);
        return;
    }
    // Without a list the mask offers 16:9 (bit 1) and 21:9 (bit 2); 4:3 is always reachable.
    int mask = state->aspect_mask;
    if (mask == 0) return;
    // The index is brought into range before it is stepped, so a stray value behaves like its
    // nearest aspect.
    int at = clamp_int(index, 0, 2);
    // With mask 4, stepping from 0 tries 1, finds its bit clear and settles on 2; the next step
    // returns to 0. Three tries cover every aspect once, and because 0 is accepted without a bit
    // the search always ends.
    for (int tries = 0; tries < 3; ++tries) {
        at = (at + 1) % 3;
        if (at == 0 || (mask & (1 << at))) {
            index = at;
            return;
        }
    }
}

// ---- Labels ---------------------------------------------------------------------------------

const char* hdk_sample_rate_label(const LauncherState* state) {
    // One buffer for all callers: a second call overwrites the text of the first, so copy it if
    // both are needed.
    static char buffer[16];
    if (!state) return "";
    snprintf(buffer, sizeof buffer, "%d Hz", slot(state, kSlotSampleRate));
    return buffer;
}

const char* hdk_window_size_label(const LauncherState* state) {
    static char buffer[32];
    if (!state) return "";
    // A width below 1 is shown as the default 960.
    int64_t width = slot(state, kSlotWindowWidth) < 1 ? 960 : slot(state, kSlotWindowWidth);
    int aspect = slot(state, kSlotAspect);
    // Integer division rounds down: 1280 gives 960 at 4:3, 720 at 16:9 and 548 at 21:9. The 64-bit
    // width keeps the product from overflowing for large stored values.
    int64_t height = aspect <= 0 ? width * 3 / 4 : aspect == 1 ? width * 9 / 16 : width * 9 / 21;
    snprintf(buffer, sizeof buffer, "%lld \xC3\x97 %lld", static_cast<long long>(width), static_cast<long long>(height));
    return buffer;
}

const char* hdk_presentation_target_label(const LauncherState* state) {
    static char buffer[24];
    if (!state) return "";
    int fps = slot(state, kSlotPresentationTarget);
    if (fps == 0) return "Display refresh";
    snprintf(buffer, sizeof buffer, "%d fps", fps);
    return buffer;
}

// "%d" of a value from a list, or of the list's default for any other value.
template <size_t N>
static const char* listed_number(char (&buffer)[16], int value, const int (&list)[N], int fallback) {
    // A stored rewind depth of 70 prints 50, for example. The setting itself is not corrected;
    // that waits for the next step of the cycle.
    snprintf(buffer, sizeof buffer, "%d", in_list(value, list) ? value : fallback);
    return buffer;
}

const char* hdk_rewind_buffer_label(const LauncherState* state) {
    static char buffer[16];
    // The fallback 50 and the successor 100 in hdk_cycle_rewind_buffer belong together: change one
    // and a click would seem to skip or repeat a value.
    return state ? listed_number(buffer, slot(state, kSlotRewindDepth), kRewindDepths, 50) : "";
}

const char* hdk_rewind_interval_label(const LauncherState* state) {
    static char buffer[16];
    return state ? listed_number(buffer, slot(state, kSlotRewindInterval), kRewindIntervals, 15) : "";
}

const char* hdk_antialiasing_label(const LauncherState* state) {
    if (!state) return "";
    switch (slot(state, kSlotAntialiasing)) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    default: return "On";
    }
}

const char* hdk_supersampling_label(const LauncherState* state) {
    static char buffer[24];
    if (!state) return "";
    int factor = slot(state, kSlotSupersampling);
    // Values below 2, negative ones included, mean no supersampling, and anything above 4 reads as
    // 4x, in line with how the cycle treats them.
    if (factor < 2) return "1x";
    snprintf(buffer, sizeof buffer, "%dx", factor > 4 ? 4 : factor);
    return buffer;
}

const char* hdk_fullscreen_label(const LauncherState* state) {
    if (!state) return "";
    int mode = slot(state, kSlotFullscreen);
    return mode <= 0 ? "Off" : mode == 1 ? "Borderless" : "Exclusive";
}

const char* hdk_vsync_label(const LauncherState* state) {
    // Without a state this reads as mode 1, so the answer is "On" and not an empty text.
    int mode = state ? slot(state, kSlotVsync) : 1;
    return mode == 2 ? "Off" : mode == 3 ? "Adaptive" : "On";
}

const char* hdk_fmv_filter_label(const LauncherState* state) {
    int filter = state ? slot(state, kSlotFmvFilter) : 4;
    return filter == 1 ? "Nearest" : filter == 2 ? "Bilinear" : filter == 3 ? "Sharp" : "Bicubic";
}

const char* hdk_scaling_filter_label(const LauncherState* state) {
    if (!state) return "Nearest";
    if (slot(state, kSlotSharpScaling)) return "Sharp fractional";
    return slot(state, kSlotLinearFilter) ? "Linear" : "Nearest";
}

const char* hdk_texture_filter_label(const LauncherState* state) {
    if (!state) return "";
    int value = slot(state, kSlotTextureFilter);
    // Values and labels are parallel arrays. A value that is not listed shows the first label,
    // while the cycle steps from it to the first value.
    if (state->texture_filter_count > 0 && state->texture_filter_labels) {
        if (state->texture_filter_values)
            for (int i = 0; i < state->texture_filter_count; ++i)
                if (state->texture_filter_values[i] == value) return text_or_empty(state->texture_filter_labels[i]);
        return text_or_empty(state->texture_filter_labels[0]);
    }
    return value ? "Bilinear" : "Nearest";
}

const char* hdk_aspect_label(const LauncherState* state) {
    if (!state) return "";
    int index = slot(state, kSlotAspect);
    // The host's list wins over the built-in names, by the same test the cycle uses, so the index
    // always refers to the list being stepped.
    if (has_aspect_list(state)) return list_entry(state->aspect_labels, state->aspect_count, index);
    return list_entry(kDefaultAspects, 3, index);
}

const char* hdk_screen_model_label(const LauncherState* state) {
    if (!state) return "";
    int index = slot(state, kSlotScreenModel);
    const PlatformDesc* p = state->platform;
    if (p && p->screen_models && p->screen_model_count > 0)
        return list_entry(p->screen_models, p->screen_model_count, index);
    return list_entry(kDefaultScreenModels, 4, index);
}

const char* hdk_screen_layout_label(const LauncherState* state) {
    if (!state) return "";
    if (state->screen_layout_labels && state->screen_layout_count > 0)
        return list_entry(state->screen_layout_labels, state->screen_layout_count, slot(state, kSlotScreenLayout));
    return "Default";
}

const char* hdk_language_label(const LauncherState* state) {
    if (!state || !state->language_labels || state->language_count <= 0) return "";
    return list_entry(state->language_labels, state->language_count, slot(state, kSlotLanguage));
}

const char* hdk_audio_device_label(const LauncherState* state) {
    if (!state) return "";
    const char* name = hdk_setting_text(state, kSlotAudioDevice);
    return *name ? name : "(system default)";
}

const char* hdk_hotkey_action_name(int action) {
    // The position in this table is the action number, so the order must follow the numbering used
    // for captures and bindings. A new action needs its name here too: an entry left out would be
    // null.
    static const char* const kNames[kLauncherHotkeyActions] = {
        "Fullscreen",   "Reset",       "Pause",          "Pause (dimmed)",   "Fast-forward",      "Window bigger",
        "Window smaller", "Volume up", "Volume down",    "FPS readout",      "Toggle renderer",   "Solar level up",
        "Solar level down", "Resume live solar", "Rewind", "Save states menu", "Open launcher", "Fast-forward toggle",
    };
    return action >= 0 && action < kLauncherHotkeyActions ? kNames[action] : "?";
}

int hdk_scanline_strength(const LauncherState* state) {
    if (!state) return 50;
    int strength = slot(state, kSlotScanlineStrength);
    // Anything outside 1 to 100, the unset 0 included, counts as 50, the same strength that
    // switching scanlines on fills in.
    return strength >= 1 && strength <= 100 ? strength : 50;
}

// ---- Host lists -----------------------------------------------------------------------------

bool hdk_has_renderer_choice(const LauncherState* state) {
    // Only an empty id list rules out a choice; without ids there are always the two standard
    // renderers to pick from.
    return state && state->renderer_option && !(state->renderer_ids && state->renderer_count < 1);
}

int hdk_renderer_count(const LauncherState* state) {
    if (!state) return 0;
    // Follows the same order as hdk_set_renderer: ids first, then labels, then the standard pair.
    // Keep the two alike, or the list would offer items that the setter clamps away.
    if (state->renderer_ids) return state->renderer_count < 1 ? 0 : state->renderer_count;
    if (state->renderer_labels) return state->renderer_count < 1 ? 2 : state->renderer_count;
    return 2;
}

// The name of renderer `index`; `clamp_labels` lets the current renderer's label clamp its
// index into a label list where an item outside it gives an empty text.
static const char* renderer_name(const LauncherState* state, int index, bool clamp_labels) {
    if (!state) return "";
    // The sources are tried in order: the host's ids, its labels, the platform's names, then the
    // built-in pair. With ids present, a missing or empty label falls back to the id itself.
    if (state->renderer_ids) {
        if (index < 0 || index >= state->renderer_count) return "";
        if (state->renderer_labels && !hdk_text_empty(state->renderer_labels[index])) return state->renderer_labels[index];
        return text_or_empty(state->renderer_ids[index]);
    }
    if (state->renderer_labels && state->renderer_count > 0) {
        // With three labels and a stored index of 7, the current label shows the third name, while
        // asking for item 7 gives an empty text.
        if (clamp_labels) index = clamp_int(index, 0, state->renderer_count - 1);
        else if (index < 0 || index >= state->renderer_count) return "";
        return text_or_empty(state->renderer_labels[index]);
    }
    // The platform supplies two names, so every nonzero index means the second.
    if (state->platform && state->platform->renderer_names)
        return text_or_empty(state->platform->renderer_names[index != 0 ? 1 : 0]);
    return index != 0 ? "OpenGL" : "Software";
}

const char* hdk_renderer_label(const LauncherState* state) {
    return renderer_name(state, state ? slot(state, kSlotRenderer) : 0, true);
}

const char* hdk_renderer_item(const LauncherState* state, int index) { return renderer_name(state, index, false); }

const char* hdk_renderer_tooltip(const LauncherState* state) { return state ? state->renderer_tooltip : nullptr; }

bool hdk_render_thread_available(const LauncherState* state) {
    // The thread options hang together: a render thread needs renderer 1, and the present thread
    // also needs the render thread switched on.
    return state && state->threads_available && slot(state, kSlotRenderer) == 1;
}

bool hdk_present_thread_available(const LauncherState* state) {
    return hdk_render_thread_available(state) && slot(state, kSlotRenderThread);
}

bool hdk_has_internal_resolution(const LauncherState* state) {
    return state && state->resolution_option && state->resolution_labels && state->resolution_values &&
           state->resolution_count > 0;
}

int hdk_internal_resolution_count(const LauncherState* state) {
    return hdk_has_internal_resolution(state) ? state->resolution_count : 0;
}

int hdk_internal_resolution_index(const LauncherState* state) {
    if (!hdk_has_internal_resolution(state)) return -1;
    // The slot holds a value and not an index, so the list has to be searched. A value that is no
    // longer offered gives -1, for which hdk_internal_resolution_item returns an empty text.
    for (int i = 0; i < state->resolution_count; ++i)
        if (state->resolution_values[i] == slot(state, kSlotInternalResolution)) return i;
    return -1;
}

const char* hdk_internal_resolution_label(const LauncherState* state) {
    return hdk_internal_resolution_item(state, hdk_internal_resolution_index(state));
}

const char* hdk_internal_resolution_item(const LauncherState* state, int index) {
    if (!hdk_has_internal_resolution(state) || index < 0 || index >= state->resolution_count) return "";
    return text_or_empty(state->resolution_labels[index]);
}

const char* hdk_internal_resolution_tooltip(const LauncherState* state) {
    return hdk_has_internal_resolution(state) ? state->resolution_tooltip : nullptr;
}

// ---- Players and controllers ----------------------------------------------------------------

int hdk_player_limit(const LauncherState* state) {
    if (!state) return 1;
    int limit = capped_players(state);
    // Without a multitap this platform is held to two players, even if the host allows more.
    if (is_psx(state) && limit > 2 && !slot(state, kSlotMultitap)) limit = 2;
    return limit;
}

int hdk_player_seat_count(const LauncherState* state) {
    if (!state) return 0;
    int seats = capped_players(state);
    if (is_psx(state) && state->max_players > 2 && !slot(state, kSlotMultitap) && seats > 2) seats = 2;
    // The game's own player count can lower the seats further, unless the platform says to ignore
    // it.
    if (!(state->platform && state->platform->seats_ignore_game_players) && state->game_player_count < seats)
        seats = state->game_player_count;
    // With 8 players allowed, the multitap on and a game for 3, the result is 3; a game count of 0
    // gives no seats, and then every pak slot is refused.
    return clamp_int(seats, 0, 4);
}

bool hdk_is_psx_multiplayer(const LauncherState* state) { return state && state->max_players > 2 && is_psx(state); }

bool hdk_has_multitap(const LauncherState* state) {
    // The multitap is ruled out when the port type is fixed (the option is disabled) and that
    // fixed mode is 2.
    return hdk_is_psx_multiplayer(state) && !(!state->port_type_option_enabled && state->port_type_mode == 2);
}

bool hdk_multitap_on(const LauncherState* state) {
    return hdk_is_psx_multiplayer(state) && slot(state, kSlotMultitap);
}

bool hdk_multitap_analog_on(const LauncherState* state) {
    return hdk_has_multitap(state) && slot(state, kSlotMultitapAnalog);
}

bool hdk_has_virtual_stylus(const LauncherState* state) { return state && state->stylus_available; }

bool hdk_virtual_stylus_on(const LauncherState* state) {
    return hdk_has_virtual_stylus(state) && slot(state, kSlotVirtualStylus) >= 0;
}

void hdk_configure_player(LauncherState* state, int player) {
    if (!state) return;
    state->requested_tab = 2;
    state->selected_player = player_index(player);
}

static void clear_gamepad(LauncherState* state, int player) {
    // Index 0 is also the first real device, so the 0 in the settings slot is what marks that no
    // gamepad is set: device n is stored there as n + 1.
    state->player_gamepad_index[player] = 0;
    slot(state, kSlotGamepadSlot + player) = 0;
    state->player_gamepad_name[player][0] = '\0';
    device_id(state, player)[0] = '\0';
}

void hdk_assign_controller(LauncherState* state, int player, int kind, int device_index, const char* name,
                           const char* id) {
    if (!state) return;
    int p = player_index(player);
    // 0 is no controller, 1 the keyboard and 2 a gamepad; other kinds are clamped to the nearest
    // of these.
    int source = clamp_int(kind, 0, 2);
    slot(state, kSlotInputSource + p) = source;
    if (source == 2) {
        state->player_gamepad_index[p] = device_index;
        slot(state, kSlotGamepadSlot + p) = device_index + 1;
        // This placeholder is recognised by hdk_controller_source_label, which then prefers the
        // device id. A different word here would be shown as if it were a real name.
        hdk_copy_text(state->player_gamepad_name[p], hdk_text_empty(name) ? "Gamepad" : name);
        hdk_copy_text(device_id(state, p), kLauncherDeviceIdSize, id);
    } else {
        clear_gamepad(state, p);
    }
    // Has to come last, as it reads the input source stored above.
    hdk_player_default_controller_type(state, p);
}

void hdk_player_default_controller_type(LauncherState* state, int player) {
    if (!state || !state->port_type_option || !state->port_type_option_enabled) return;
    // A platform with its own list of controller types numbers them itself, so the defaults 1 and
    // 2 below would not fit and the type is left alone.
    if (state->platform && state->platform->controller_types && state->platform->controller_type_count >= 1) return;
    int p = player_index(player);
    int source = slot(state, kSlotInputSource + p);
    // A keyboard drives the digital pad; a gamepad the analog one.
    if (source == 1) slot(state, kSlotControllerType + p) = 2;
    else if (source == 2) slot(state, kSlotControllerType + p) = 1;
}

void hdk_use_keyboard_mouse(LauncherState* state, int flag) {
    if (!state || !state->keyboard_mouse_available) return;
    // Player 1 is moved to the keyboard whatever the flag is; the flag only says whether the mouse
    // joins in. The old gamepad is cleared so that its id does not linger beside a keyboard
    // source.
    slot(state, kSlotInputSource) = 1;
    clear_gamepad(state, 0);
    hdk_player_default_controller_type(state, 0);
    slot(state, kSlotKeyboardMouse) = flag ? 1 : 0;
}

void hdk_set_controller_type(LauncherState* state, int port, int type) {
    if (!state || !state->port_type_option || !state->port_type_option_enabled) return;
    int p = clamp_int(port, 0, 1);
    const PlatformDesc* desc = state->platform;
    if (desc && desc->controller_types && desc->controller_type_count >= 1) {
        // With a platform list, only an id found in it is accepted; an unknown type leaves the
        // setting as it was.
        for (int i = 0; i < desc->controller_type_count; ++i) {
            if (desc->controller_types[i].id == type) {
                slot(state, kSlotControllerType + p) = type;
                return;
            }
        }
        return;
    }
    // A keyboard can only be the digital pad, type 2, so a port driven by one refuses any other
    // type. Otherwise the number is brought into 1 to 2.
    if (slot(state, kSlotInputSource + p) == 1 && type != 2) return;
    slot(state, kSlotControllerType + p) = type <= 0 ? 1 : type > 2 ? 2 : type;
}

int hdk_player_button_count(const LauncherState* state, int port) {
    if (!state || !state->platform) return 12;
    const PlatformDesc* desc = state->platform;
    int type = slot(state, kSlotControllerType + clamp_int(port, 0, 1));
    // The platform's count is the starting point, replaced by that of the selected controller type
    // when the type is listed.
    int count = desc->button_count;
    if (desc->controller_types)
        for (int i = 0; i < desc->controller_type_count; ++i)
            if (desc->controller_types[i].id == type) {
                count = desc->controller_types[i].button_count;
                break;
            }
    // Limited to the number of binding rows, since callers may use the count to walk a player's
    // bindings.
    return clamp_int(count, 0, kLauncherBindingRows);
}

bool hdk_player_has_gamepad(const LauncherState* state) {
    if (!state) return false;
    int p = player_index(state->selected_player);
    // A gamepad source alone is not enough: without a device id there is nothing to tell which pad
    // is meant.
    return slot(state, kSlotInputSource + p) == 2 && *device_id(state, p);
}

const char* hdk_controller_source_label(const LauncherState* state, int player) {
    if (!state) return "";
    int p = player_index(player);
    int source = clamp_int(slot(state, kSlotInputSource + p), 0, 2);
    if (source == 2) {
        const char* name = state->player_gamepad_name[p];
        // A real device name comes first, then the id, and the plain word "Gamepad" only when
        // neither is known.
        if (*name && std::strcmp(name, "Gamepad") != 0) return name;
        const char* id = device_id(state, p);
        return *id ? id : "Gamepad";
    }
    // The mouse can join the first player's keyboard only, so the others are always labelled
    // "Keyboard".
    if (source == 1 && p == 0 && state->keyboard_mouse_available)
        return slot(state, kSlotKeyboardMouse) == 0 ? "Keyboard" : "Keyboard + Mouse";
    return source == 0 ? "None" : "Keyboard";
}

void hdk_reset_player_bindings(LauncherState* state, int player) {
    // Waits until the defaults are loaded, or the reset would overwrite working bindings with
    // whatever the default tables hold before that.
    if (!state || !state->host_owns_bindings || !state->default_bindings_loaded) return;
    int p = player_index(player);
    for (int row = 0; row < kLauncherBindingRows; ++row) {
        // Each player has kLauncherBindingRows slots in a row, so row 3 of player index 1 lies
        // kLauncherBindingRows + 3 slots after the start. Keys and pads have the same layout.
        slot(state, kSlotBindKeys + kLauncherBindingRows * p + row) = state->default_keys[p][row];
        slot(state, kSlotBindPads + kLauncherBindingRows * p + row) = state->default_pads[p][row];
    }
}

// ---- Capture requests -----------------------------------------------------------------------

static int capture_button_count(const LauncherState* state) {
    if (!state->platform) return 12;
    return clamp_int(state->platform->button_count, 0, kLauncherBindingRows);
}

int hdk_begin_button_capture_mode(LauncherState* state, int button, int mode) {
    if (!state) return 0;
    int n = capture_button_count(state);
    // The count comes back for a refused button as well, so the return value does not tell whether
    // a capture began.
    if (button < 0 || button >= n) return n;
    // The other kinds of capture are switched off first, because a button and a shortcut share
    // capture_active and capture_target and only capture_shortcut tells them apart.
    state->capture_shortcut = 0;
    state->capture_hotkey = 0;
    state->capture_started = 1;
    state->capture_keyboard = 0;
    state->capture_active = 1;
    state->capture_target = button;
    state->capture_mode = mode == 1 ? 1 : 0;
    state->capture_pad = 0;
    return n;
}

int hdk_begin_button_capture(LauncherState* state, int button) { return hdk_begin_button_capture_mode(state, button, 0); }

int hdk_begin_button_capture_next(LauncherState* state, int button) {
    int n = hdk_begin_button_capture(state, button);
    // Raised after the call, since beginning a capture resets capture_pad to 0.
    if (state && state->capture_active) state->capture_pad = 1;
    return n;
}

void hdk_map_all_bindings(LauncherState* state) {
    // The platform test also proves that the platform pointer is set, which the button count below
    // relies on.
    if (!state || !is_psx(state)) return;
    state->map_all = 1;
    state->map_all_companion = 0;
    // Mapping starts at button 0. With a gamepad the first capture is begun with capture_pad
    // raised, otherwise as a plain button capture.
    state->map_all_step = 0;
    if (hdk_player_has_gamepad(state)) hdk_begin_button_capture_next(state, 0);
    else if (state->platform->button_count >= 1) hdk_begin_button_capture(state, 0);
}

void hdk_begin_key_capture(LauncherState* state, int key) {
    if (!state || key < 0 || key >= kLauncherCameraKeys) return;
    // A key capture takes over from a button or hotkey capture, and has its own target field, so
    // the button target is left as it was.
    state->capture_active = 0;
    state->capture_pad = 0;
    state->capture_hotkey = 0;
    state->capture_started = 1;
    state->capture_keyboard = 1;
    state->capture_key_target = key;
}

void hdk_begin_hotkey_capture(LauncherState* state, int action) {
    if (!state || action < 0 || action >= kLauncherHotkeyActions) return;
    state->capture_active = 0;
    state->capture_keyboard = 0;
    state->capture_hotkey = 1;
    state->capture_hotkey_target = action;
}

void hdk_begin_shortcut_capture(LauncherState* state, int shortcut, int alternate) {
    if (!state || shortcut < 0 || shortcut >= state->shortcut_count) return;
    state->capture_shortcut = 1;
    // Uses the button capture's fields, with capture_shortcut marking that the target is a
    // shortcut number; alternate selects capture_pad.
    state->capture_active = 1;
    state->capture_pad = alternate ? 1 : 0;
    state->capture_target = shortcut;
    state->capture_mode = 0;
}

// ---- Queries and requests -------------------------------------------------------------------

bool hdk_bios_choice_applies(const LauncherState* state) {
    // A built-in BIOS leaves nothing to choose, even on a platform that requires one;
    // hdk_bios_missing builds on this, so it does not report one missing then either.
    return state && state->bios_required && !state->bios_builtin;
}

bool hdk_bios_missing(const LauncherState* state) { return hdk_bios_choice_applies(state) && !state->bios_ok; }

bool hdk_mod_ops_allowed(const LauncherState* state) {
    // Blocked mods or a running job refuse every mod operation, before the kind of game is looked
    // at. Families without discs need no further check.
    if (!state || state->mods_blocked || state->busy) return false;
    if (!hdk_is_disc_family(state)) return true;
    // A disc must be verified; one nobody could check is not.
    return state->has_file && state->disc_verdict == kDiscVerified;
}

void hdk_request_fmv_optimize(LauncherState* state) {
    // Only raises a request, and only if the host has supplied a job and nothing is running; a
    // second call before it is taken up changes nothing.
    if (state && !state->busy && state->fmv_optimize_job) state->fmv_optimize_requested = 1;
}

const char* hdk_vsync_blocking_mod(const LauncherState* state) {
    static char buffer[128];
    if (!state || !state->launcher_provider) return nullptr;
    const LauncherProvider* provider = state->launcher_provider;
    if (!provider->feature_count || !provider->feature_get) return nullptr;
    int count = provider->feature_count(provider->context);
    static ProviderFeatureInfo record;
    for (int i = 0; i < count; ++i) {
        // Cleared for every feature, so a provider that fills in only some fields cannot pass on
        // the name or flags of the one before.
        std::memset(&record, 0, sizeof record);
        if (!provider->feature_get(provider->context, i, &record)) continue;
        if (!record.enabled || !record.forces_vsync_off) continue;
        // The provider fills these arrays, so the last byte is set to end the text even if it used
        // the full length.
        record.feature_name[sizeof record.feature_name - 1] = '\0';
        record.feature_id[sizeof record.feature_id - 1] = '\0';
        // A feature without a name is shown by its id. The first enabled feature that forces VSync
        // off decides, and later ones are not looked at.
        snprintf(buffer, sizeof buffer, "%s", record.feature_name[0] ? record.feature_name : record.feature_id);
        return buffer;
    }
    return nullptr;
}

int hdk_measure_option_labels(const LauncherState* state, HdkOptionStepFn step, HdkOptionLabelFn label,
                              HdkMeasureFn measure, void* user) {
    constexpr int kRounds = 64;
    constexpr size_t kTextSize = 64;
    // Scratch and seen are static, so calls must not overlap: neither the callbacks nor a second
    // thread may enter this function while it runs.
    static LauncherState scratch;
    static char seen[kRounds][kTextSize];
    if (!state || !step || !label || !measure) return 0;
    // A byte copy shares the pointers of the real state. The step function may change the copy's
    // own fields, but nothing that is reached through a pointer.
    std::memcpy(&scratch, state, sizeof scratch);
    for (int round = 0; round < kRounds; ++round) {
        char text[kTextSize];
        // Copied at once, because the label may sit in a static buffer that the next call
        // overwrites. Only 63 bytes are kept, so labels that first differ after that count as the
        // same.
        hdk_copy_text(text, label(&scratch));
        // Stops at the first text seen before and returns how many were measured. Three aspects
        // starting from index 1 are measured as 1, 2 and 0; the fourth text repeats and the result
        // is 3. At most 64 are measured.
        for (int earlier = 0; earlier < round; ++earlier)
            if (std::strcmp(seen[earlier], text) == 0) return round;
        std::memcpy(seen[round], text, kTextSize);
        measure(seen[round], user);
        step(&scratch);
    }
    return kRounds;
}

// Kept as one byte, so only the low eight bits survive: 256 reads back as 0 and -1 as 255.
void hdk_set_standalone_flag(int value) { g_standalone_flag = static_cast<uint8_t>(value); }
int hdk_standalone_flag() { return g_standalone_flag; }
