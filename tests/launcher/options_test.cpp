// The launcher's option operations: clamping setters, toggles, cycles and labels, renderers
// and shaders, players and controllers, binding resets, capture requests and mod overrides.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/options.h"
#include "launcher/support/launcher_fixture.h"
#include "mods/launcher_provider.h"

namespace {

// The settings are one flat array of 32-bit slots, so this reference serves both to arrange a
// value and to check it afterwards. The index is not checked, so the caller has to pass a slot
// inside the array.
int32_t& at(StateBox& s, int slot) { return s->settings.slot[slot]; }

}  // namespace

TEST(LauncherOptions, SettersClampOrIgnore) {
    using Setter = void (*)(LauncherState*, int);
    // A row says what the slot holds before the call, what the setter is given and what must be
    // left. The gate is a pointer to a member of LauncherState, which lets one loop switch on a
    // different availability flag for different rows.
    struct Case {
        const char* what;
        Setter set;
        uint8_t LauncherState::*gate;   // null: ungated
        int slot;
        int before, given, after;
    };
    // Most setters pull a value into range: scale 9 becomes 6, full sun 100 becomes 300. VSync
    // instead drops 0 and 4 and keeps 3. Volume takes a change, not a level: 95 + 20 ends at 100,
    // and 50 + 0x7FFFFFFF, which does not fit in an int, must end at 100 rather than wrap to a
    // negative number.
    const Case cases[] = {
        {"scale low", hdk_set_window_scale, nullptr, kSlotWindowScale, 3, 0, 1},
        {"scale high", hdk_set_window_scale, nullptr, kSlotWindowScale, 3, 9, 6},
        {"fullscreen", hdk_set_fullscreen_mode, nullptr, kSlotFullscreen, 0, -3, 0},
        {"fullscreen high", hdk_set_fullscreen_mode, nullptr, kSlotFullscreen, 0, 5, 2},
        {"vsync 0 ignored", hdk_set_vsync_mode, &LauncherState::vsync_option_available, kSlotVsync, 3, 0, 3},
        {"vsync 4 ignored", hdk_set_vsync_mode, &LauncherState::vsync_option_available, kSlotVsync, 3, 4, 3},
        {"vsync taken", hdk_set_vsync_mode, &LauncherState::vsync_option_available, kSlotVsync, 3, 2, 2},
        {"run-ahead", hdk_set_run_ahead, &LauncherState::run_ahead_available, kSlotRunAhead, 0, 7, 4},
        {"scanlines", hdk_set_scanline_strength, &LauncherState::scanlines_available, kSlotScanlineStrength, 50, 0, 1},
        {"scanlines high", hdk_set_scanline_strength, &LauncherState::scanlines_available, kSlotScanlineStrength, 50,
         400, 100},
        {"solar level", hdk_set_solar_level, &LauncherState::solar_available, kSlotSolarLevel, 0, 9, 8},
        {"full sun", hdk_set_solar_full_sun, &LauncherState::solar_available, kSlotSolarFullSun, 500, 100, 300},
        {"full sun high", hdk_set_solar_full_sun, &LauncherState::solar_available, kSlotSolarFullSun, 500, 5000, 1200},
        {"solar live", hdk_set_solar_live, &LauncherState::solar_available, kSlotSolarManual, 0, 42, 1},
        {"volume up", hdk_adjust_volume, nullptr, kSlotVolume, 95, 20, 100},
        {"volume down", hdk_adjust_volume, nullptr, kSlotVolume, 10, -30, 0},
        {"volume huge", hdk_adjust_volume, nullptr, kSlotVolume, 50, 0x7FFFFFFF, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StateBox s;
        at(s, c.slot) = c.before;
        // A gated setter is called twice with the same value. The first call, with the flag still
        // clear, must leave the slot alone; then the flag is set through the member pointer and
        // the second call must take effect. This relies on a new StateBox having its gates clear.
        if (c.gate) {
            c.set(s.get(), c.given);
            EXPECT_EQ(at(s, c.slot), c.before) << "the gate is clear";
            s.state->*c.gate = 1;
        }
        c.set(s.get(), c.given);
        EXPECT_EQ(at(s, c.slot), c.after);
        c.set(nullptr, c.given);   // a null state is no error
    }
    StateBox s;
    // Players count from 1 here, so player 8 owns offset 7. The value is clamped as well, 150 to
    // 100.
    hdk_set_deadzone(s.get(), 12, 150);   // player 12 is player 8
    EXPECT_EQ(at(s, kSlotDeadzone + 7), 100);
    // Button index 3 is not folded back onto the last button: offset 2 stays 0. Index 2 is
    // accepted, and its value -7 is raised to -1.
    hdk_set_mouse_button(s.get(), 3, 5);
    EXPECT_EQ(at(s, kSlotMouseButtons + 2), 0);
    hdk_set_mouse_button(s.get(), 2, -7);
    EXPECT_EQ(at(s, kSlotMouseButtons + 2), -1);
}

TEST(LauncherOptions, FloatAndTextSetters) {
    StateBox s;
    // The setter clamps to 0.01 through 0.5 and returns the value it kept, so 2.0 gives back 0.5.
    // The float lives in a settings slot and has to be read with hdk_settings_float, not as an
    // integer.
    EXPECT_FLOAT_EQ(hdk_set_mouse_sensitivity(s.get(), 2.0f), 0.5f);
    EXPECT_FLOAT_EQ(hdk_settings_float(&s->settings, kSlotMouseSensitivity), 0.5f);
    EXPECT_FLOAT_EQ(hdk_set_mouse_sensitivity(s.get(), 0.0f), 0.01f);
    hdk_set_gyro_sensitivity(s.get(), 9.0f);
    EXPECT_FLOAT_EQ(hdk_settings_float(&s->settings, kSlotGyroSensitivity), 0.0f);   // gated
    s->gyro_available = 1;
    hdk_set_gyro_sensitivity(s.get(), 9.0f);
    EXPECT_FLOAT_EQ(hdk_settings_float(&s->settings, kSlotGyroSensitivity), 4.0f);

    s->solar_available = 1;
    // Blanks are trimmed before the text is cut to 15 characters. Cutting first would spend three
    // places on the leading blanks and leave only 12 digits.
    hdk_set_solar_zip(s.get(), " \t 12345678901234567890 \t");
    EXPECT_STREQ(hdk_setting_text(s.get(), kSlotSolarZip), "123456789012345");
    hdk_set_solar_country(s.get(), "\tUS ");
    EXPECT_STREQ(hdk_setting_text(s.get(), kSlotSolarCountry), "US");
    // A null text clears the field instead of keeping the old country.
    hdk_set_solar_country(s.get(), nullptr);
    EXPECT_STREQ(hdk_setting_text(s.get(), kSlotSolarCountry), "");

    // A text longer than its field is cut to the field minus one and stays terminated.
    std::string long_path(700, 'p');
    // This marks the memory right behind the folder field: 128 slots of 4 bytes are 512 bytes. If
    // the 700-character path were copied even one byte too far, the marker would change.
    at(s, kSlotMsu1Folder + 128) = 0x5A5A5A5A;   // the slot after the 512-byte field
    hdk_set_msu1_folder(s.get(), long_path.c_str());
    EXPECT_EQ(std::strlen(hdk_setting_text(s.get(), kSlotMsu1Folder)), 511u);
    EXPECT_EQ(at(s, kSlotMsu1Folder + 128), 0x5A5A5A5A);
    // The audio device field is shorter, 127 characters and a terminator. The label shows the
    // stored, cut text, and falls back to a fixed phrase once a null name has emptied the field.
    hdk_set_audio_device(s.get(), long_path.c_str());
    EXPECT_EQ(std::strlen(hdk_setting_text(s.get(), kSlotAudioDevice)), 127u);
    EXPECT_STREQ(hdk_audio_device_label(s.get()), hdk_setting_text(s.get(), kSlotAudioDevice));
    hdk_set_audio_device(s.get(), nullptr);
    EXPECT_STREQ(hdk_audio_device_label(s.get()), "(system default)");
}

TEST(LauncherOptions, ShaderAndRenderer) {
    StateBox s;
    const char* ids[] = {"sdl", "opengl", "vulkan"};
    const char* labels[] = {"SDL", "", "Vulkan"};
    // The state takes pointers to these arrays, not copies, so the arrays must outlive the calls
    // that read them. The count is set separately and has to match their length.
    s->renderer_ids = ids;
    s->renderer_labels = labels;
    s->renderer_count = 3;
    s->renderer_option = 1;
    hdk_set_custom_shader(s.get(), "crt.glslp");
    EXPECT_STREQ(hdk_setting_text(s.get(), kSlotShaderPath), "");   // gated
    s->custom_shader_available = 1;
    // Taking a shader has side effects on other settings: the output method becomes 2 and the
    // renderer moves from entry 0 to entry 1. The renderer is stored twice, as an index and as an
    // id text, and both must change together.
    hdk_set_custom_shader(s.get(), "crt.glslp");
    EXPECT_EQ(at(s, kSlotOutputMethod), 2);
    EXPECT_EQ(at(s, kSlotRenderer), 1);
    EXPECT_STREQ(hdk_setting_text(s.get(), kSlotRendererId), "opengl");
    EXPECT_STREQ(hdk_renderer_label(s.get()), "opengl");   // an empty label shows the id
    hdk_clear_custom_shader(s.get());
    EXPECT_STREQ(hdk_setting_text(s.get(), kSlotShaderPath), "");
    EXPECT_EQ(at(s, kSlotRenderer), 1);                      // the renderer stays
    // The setter clamps, so 9 selects the last entry, 2, and writes its id too. Reading an item by
    // index does not clamp: item 3 gives an empty text.
    hdk_set_renderer(s.get(), 9);
    EXPECT_EQ(at(s, kSlotRenderer), 2);
    EXPECT_STREQ(hdk_setting_text(s.get(), kSlotRendererId), "vulkan");
    EXPECT_STREQ(hdk_renderer_item(s.get(), 0), "SDL");
    EXPECT_STREQ(hdk_renderer_item(s.get(), 3), "");
    EXPECT_EQ(hdk_renderer_count(s.get()), 3);
    EXPECT_TRUE(hdk_has_renderer_choice(s.get()));
    // With a count of 0 the renderer option being on is not enough to offer a choice, and the id
    // array still being set makes no difference.
    s->renderer_count = 0;
    EXPECT_FALSE(hdk_has_renderer_choice(s.get()));
    hdk_set_renderer(s.get(), 0);
    EXPECT_EQ(at(s, kSlotRenderer), 2);   // an empty id list offers nothing
}

TEST(LauncherOptions, RendererNamesWithoutIds) {
    struct Case {
        const char* family;
        const char* const* labels;
        int count;
        int current;
        const char* label;
        int total;
    };
    const char* two[] = {"Fast", "Pretty"};
    // With no usable list, two built-in names are offered and the family decides their order: 0 is
    // "Software" on snes but "Accelerated" on nes. A nonzero value, even -1 or 5, then means the
    // second name. With a list the index is clamped instead, so 7 gives "Pretty" and -2 gives
    // "Fast". Labels with a count of 0 are treated as no list.
    const Case cases[] = {
        {"snes", nullptr, 0, 0, "Software", 2},  {"snes", nullptr, 0, 1, "OpenGL", 2},
        {"snes", nullptr, 0, -1, "OpenGL", 2},   {"nes", nullptr, 0, 0, "Accelerated", 2},
        {"nes", nullptr, 0, 5, "Software", 2},   {"snes", two, 2, 7, "Pretty", 2},
        {"snes", two, 2, -2, "Fast", 2},         {"snes", two, 0, 1, "OpenGL", 2},
    };
    for (const Case& c : cases) {
        StateBox s(c.family);
        s->renderer_labels = c.labels;
        s->renderer_count = c.count;
        at(s, kSlotRenderer) = c.current;
        EXPECT_STREQ(hdk_renderer_label(s.get()), c.label) << c.family << " " << c.current;
        EXPECT_EQ(hdk_renderer_count(s.get()), c.total);
    }
    StateBox s;
    s->renderer_labels = two;
    s->renderer_count = 2;
    EXPECT_STREQ(hdk_renderer_item(s.get(), 2), "");   // items do not clamp
    EXPECT_STREQ(hdk_renderer_label(nullptr), "");
}

TEST(LauncherOptions, Toggles) {
    StateBox s;
    s->vsync_option_available = 1;
    // Pairs of the value before and after. Mode 2 is off and goes to 1; the other modes go to 2.
    // Adaptive, mode 3, is therefore not remembered: two toggles take it 3, 2, 1.
    const int vsync[][2] = {{2, 1}, {1, 2}, {3, 2}, {0, 2}};
    for (const auto& v : vsync) {
        at(s, kSlotVsync) = v[0];
        hdk_toggle_vsync(s.get());
        EXPECT_EQ(at(s, kSlotVsync), v[1]) << v[0];
    }
    s->stylus_available = 1;
    // The sign carries the state here: below zero is off, zero and above is on. That is why 0
    // toggles to -1, and why the toggle writes 1 or -1 instead of 1 or 0.
    const int stylus[][2] = {{-1, 1}, {-9, 1}, {0, -1}, {4, -1}};
    for (const auto& v : stylus) {
        at(s, kSlotVirtualStylus) = v[0];
        hdk_toggle_virtual_stylus(s.get());
        EXPECT_EQ(at(s, kSlotVirtualStylus), v[1]) << v[0];
    }
    // The last pair left -1 in the slot, so the query must answer off.
    EXPECT_TRUE(hdk_virtual_stylus_on(s.get()) == (at(s, kSlotVirtualStylus) >= 0));

    // Scanlines turned on with no strength get 50; a strength already set stays.
    s->scanlines_available = 1;
    hdk_toggle_scanlines(s.get());
    EXPECT_EQ(at(s, kSlotScanlines), 1);
    EXPECT_EQ(at(s, kSlotScanlineStrength), 50);
    // Set by hand so that the next toggle turns scanlines on again, this time with a strength of
    // 30 that must survive.
    at(s, kSlotScanlines) = 0;
    at(s, kSlotScanlineStrength) = 30;
    hdk_toggle_scanlines(s.get());
    EXPECT_EQ(at(s, kSlotScanlineStrength), 30);

    // Linear filtering turned on ends sharp fractional scaling.
    at(s, kSlotSharpScaling) = 1;
    hdk_toggle_linear_filter(s.get());
    EXPECT_EQ(at(s, kSlotSharpScaling), 1);   // without the sharp option it is not touched
    // The slot goes back to 0 so that the second toggle is also one that turns filtering on.
    // Otherwise it would turn filtering off and say nothing about the sharp scaling rule.
    at(s, kSlotLinearFilter) = 0;
    s->sharp_scaling_available = 1;
    hdk_toggle_linear_filter(s.get());
    EXPECT_EQ(at(s, kSlotLinearFilter), 1);
    EXPECT_EQ(at(s, kSlotSharpScaling), 0);

    // A plain toggle: any nonzero value counts as on.
    at(s, kSlotHqSpu) = 5;
    hdk_toggle_hq_spu(s.get());
    EXPECT_EQ(at(s, kSlotHqSpu), 0);
    hdk_toggle_rewind(s.get());
    EXPECT_EQ(at(s, kSlotRewindOn), 0);   // gated
    s->rewind_available = 1;
    hdk_toggle_rewind(s.get());
    EXPECT_EQ(at(s, kSlotRewindOn), 1);
}

namespace {
// The writer callback is a plain function pointer with no context argument, so what it receives
// has to be kept in globals. They outlive a test, hence the count is cleared before it is checked.
int g_zapper_calls = 0;
int g_zapper_mouse = -1, g_zapper_crosshair = -1;
void record_zapper(int mouse, int crosshair) {
    ++g_zapper_calls;
    g_zapper_mouse = mouse;
    g_zapper_crosshair = crosshair;
}
}  // namespace

// Who owns the bindings decides where a toggle goes. When the host does, the slot gets 1 or -1 and
// the file writer is not called. Otherwise the writer receives both zapper values and the slot
// keeps what it had.
TEST(LauncherOptions, ZapperTogglesGoToTheHostOrTheBindingFile) {
    StateBox s("nes");
    s->zapper_available = 1;
    s->host_owns_bindings = 1;
    hdk_set_zapper_file_writer(record_zapper);
    g_zapper_calls = 0;
    hdk_toggle_mouse_zapper(s.get());
    EXPECT_EQ(s->zapper_mouse, 1);
    EXPECT_EQ(at(s, kSlotZapperMouse), 1);
    hdk_toggle_mouse_zapper(s.get());
    EXPECT_EQ(at(s, kSlotZapperMouse), -1);
    EXPECT_EQ(g_zapper_calls, 0);
    s->host_owns_bindings = 0;
    hdk_toggle_zapper_crosshair(s.get());
    EXPECT_EQ(g_zapper_calls, 1);
    // Toggling the crosshair passes the mouse value along too. It arrives as 0, although the mouse
    // slot holds -1 after being switched on and off, so the file gets plain 0 or 1 and not the
    // slot's encoding.
    EXPECT_EQ(g_zapper_mouse, 0);
    EXPECT_EQ(g_zapper_crosshair, 1);
    EXPECT_EQ(at(s, kSlotZapperCrosshair), 0);   // the host's slot is not written
    // The writer is registered without a state, so it would stay in force for later tests if it
    // were not taken out here.
    hdk_set_zapper_file_writer(nullptr);
}

TEST(LauncherOptions, CyclesThroughTheirLists) {
    using Cycle = void (*)(LauncherState*);
    struct Case {
        const char* what;
        Cycle cycle;
        int slot;
        // The two lists run in parallel: from[i] must step to to[i]. They need equal lengths,
        // because the loop counts over the first and indexes the second.
        std::vector<int> from, to;
    };
    // Listed values step to the next one and wrap at the end. Values off the list differ by cycle.
    // Sample rate 22050 goes to 32000, as if it were the first entry, 32040. Rewind interval 7
    // goes to 30, as if it were 15. Supersampling clamps before it steps: -5 counts as 1 and gives
    // 2, while 9 counts as 4 and wraps to 1. Antialiasing 3 drops straight to 0.
    const Case cases[] = {
        {"sample rate", hdk_cycle_sample_rate, kSlotSampleRate, {32040, 32000, 44100, 48000, 22050},
         {32000, 44100, 48000, 32040, 32000}},
        {"presentation", hdk_cycle_presentation_target, kSlotPresentationTarget, {0, 90, 165, 240, 60},
         {90, 120, 240, 0, 90}},
        {"antialiasing", hdk_cycle_antialiasing, kSlotAntialiasing, {0, 2, 4, 8, 3}, {2, 4, 8, 0, 0}},
        {"supersampling", hdk_cycle_supersampling, kSlotSupersampling, {1, 2, 3, 4, 0, -5, 9}, {2, 3, 4, 1, 2, 2, 1}},
        {"rewind depth", hdk_cycle_rewind_buffer, kSlotRewindDepth, {50, 200, 75}, {100, 50, 100}},
        {"rewind interval", hdk_cycle_rewind_interval, kSlotRewindInterval, {1, 12, 15, 30, 7}, {4, 15, 30, 1, 30}},
        {"fmv filter", hdk_cycle_fmv_filter, kSlotFmvFilter, {1, 4, 0}, {2, 1, 1}},
        {"screen model", hdk_cycle_screen_model, kSlotScreenModel, {0, 3, -2, 10}, {1, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        for (size_t i = 0; i < c.from.size(); ++i) {
            // A new state for each step keeps the results independent: the expected value follows
            // from from[i] alone, not from the step before. The two flags open the rewind and FMV
            // filter cycles, which are gated.
            StateBox s;
            s->rewind_available = 1;
            s->fmv_filter_available = 1;
            at(s, c.slot) = c.from[i];
            c.cycle(s.get());
            EXPECT_EQ(at(s, c.slot), c.to[i]) << c.what << " from " << c.from[i];
        }
    }
    StateBox s;
    // The call returns the new width. 1920 is the last size and wraps to 960; 1000 is not a listed
    // width and moves on to 1280. A null state gives 0.
    at(s, kSlotWindowWidth) = 1920;
    EXPECT_EQ(hdk_cycle_window_size(s.get()), 960);
    at(s, kSlotWindowWidth) = 1000;
    EXPECT_EQ(hdk_cycle_window_size(s.get()), 1280);
    EXPECT_EQ(hdk_cycle_window_size(nullptr), 0);
    // A family's own screen models: seven for the Game Boy.
    StateBox gb("gb");
    // Index 6 is the last of the seven and wraps to 0, whereas the default list above already
    // wraps at 3. The next step, from 3 to 4, lands on a name from this family's own list.
    at(gb, kSlotScreenModel) = 6;
    hdk_cycle_screen_model(gb.get());
    EXPECT_EQ(at(gb, kSlotScreenModel), 0);
    at(gb, kSlotScreenModel) = 3;
    hdk_cycle_screen_model(gb.get());
    EXPECT_STREQ(hdk_screen_model_label(gb.get()), "Amber (Phosphor)");
}

TEST(LauncherOptions, ScalingTextureLayoutAndLanguageCycles) {
    StateBox s;
    s->sharp_scaling_available = 1;
    // The label expected after each step. The fourth repeats the first, which shows that the cycle
    // has three stops when sharp scaling is available.
    const char* expected[] = {"Linear", "Sharp fractional", "Nearest", "Linear"};
    for (const char* label : expected) {
        hdk_cycle_scaling_filter(s.get());
        EXPECT_STREQ(hdk_scaling_filter_label(s.get()), label);
    }
    // Without a list from the host, the texture filter is a plain switch between 0 and 1.
    hdk_cycle_texture_filter(s.get());
    EXPECT_EQ(at(s, kSlotTextureFilter), 1);
    EXPECT_STREQ(hdk_texture_filter_label(s.get()), "Bilinear");
    hdk_cycle_texture_filter(s.get());
    EXPECT_EQ(at(s, kSlotTextureFilter), 0);

    const char* filters[] = {"Point", "Smooth", "xBR"};
    // The slot stores an entry's value, not its index, so 5 has to be found at index 1 to give
    // "Smooth". Values with gaps make a mix-up of the two visible.
    const int values[] = {0, 5, 9};
    s->texture_filter_labels = filters;
    s->texture_filter_values = values;
    s->texture_filter_count = 3;
    at(s, kSlotTextureFilter) = 9;
    hdk_cycle_texture_filter(s.get());
    EXPECT_EQ(at(s, kSlotTextureFilter), 0);   // wraps
    at(s, kSlotTextureFilter) = 4;
    EXPECT_STREQ(hdk_texture_filter_label(s.get()), "Point");   // off the list: the first label
    // Unlike the sample rate, an unlisted value does not step past the first entry: 4 goes to 0,
    // not on to 5.
    hdk_cycle_texture_filter(s.get());
    EXPECT_EQ(at(s, kSlotTextureFilter), 0);   // off the list: the first value
    at(s, kSlotTextureFilter) = 5;
    EXPECT_STREQ(hdk_texture_filter_label(s.get()), "Smooth");

    const char* layouts[] = {"Stacked", "Side by side"};
    hdk_cycle_screen_layout(s.get());
    EXPECT_EQ(at(s, kSlotScreenLayout), 0);   // no list: nothing to cycle
    EXPECT_STREQ(hdk_screen_layout_label(s.get()), "Default");
    s->screen_layout_labels = layouts;
    s->screen_layout_count = 2;
    hdk_cycle_screen_layout(s.get());
    EXPECT_STREQ(hdk_screen_layout_label(s.get()), "Side by side");

    const char* languages[] = {"English", "Deutsch", "Español"};
    EXPECT_STREQ(hdk_language_label(s.get()), "");
    s->language_labels = languages;
    s->language_count = 3;
    // Index 2 is the last language, so the cycle wraps to 0. The label clamps instead of wrapping:
    // 17 shows the last name. With no list the label is empty, where the screen layout shows
    // "Default".
    at(s, kSlotLanguage) = 2;
    hdk_cycle_language(s.get());
    EXPECT_STREQ(hdk_language_label(s.get()), "English");
    at(s, kSlotLanguage) = 17;
    EXPECT_STREQ(hdk_language_label(s.get()), "Español");
}

TEST(LauncherOptions, AspectCycleWithMaskListAndLock) {
    // The cycle skips shapes whose bit is missing: mask 4 goes 0, 2, 0, while mask 6 goes 0, 1, 2.
    // Values out of range are clamped before the step, so -3 counts as 0 and 7 as 2. With mask 0
    // there is nothing to move to, and the slot keeps its 1.
    struct Case {
        int mask, from, to;
    };
    // Without a list: 4:3 always, 16:9 with bit 1, 21:9 with bit 2.
    const Case cases[] = {{4, 0, 2}, {4, 2, 0}, {6, 0, 1}, {6, 1, 2}, {2, 1, 0},
                          {0, 1, 1}, {4, -3, 2}, {2, 7, 0}, {6, 7, 0}};
    for (const Case& c : cases) {
        StateBox s;
        s->aspect_mask = c.mask;
        at(s, kSlotAspect) = c.from;
        hdk_cycle_aspect(s.get());
        EXPECT_EQ(at(s, kSlotAspect), c.to) << "mask " << c.mask << " from " << c.from;
    }
    StateBox s;
    // Once the host gives a list, names and wrapping come from it: index 0 steps to 1, "Wide", and
    // a further step returns to "Auto".
    const char* aspects[] = {"Auto", "Wide"};
    s->aspect_labels = aspects;
    s->aspect_count = 2;
    hdk_cycle_aspect(s.get());
    EXPECT_STREQ(hdk_aspect_label(s.get()), "Wide");
    // The lock freezes the aspect only with the lock option, the lock slot and full screen.
    s->aspect_fullscreen_lock = 1;
    at(s, kSlotAspectLock) = 1;
    at(s, kSlotFullscreen) = 1;
    hdk_cycle_aspect(s.get());
    EXPECT_STREQ(hdk_aspect_label(s.get()), "Wide");
    // Only one of the three lock conditions is taken away, and that is enough to let the cycle
    // move again.
    at(s, kSlotFullscreen) = 0;
    hdk_cycle_aspect(s.get());
    EXPECT_STREQ(hdk_aspect_label(s.get()), "Auto");
}

TEST(LauncherOptions, Labels) {
    using Label = const char* (*)(const LauncherState*);
    struct Case {
        Label label;
        int slot, value;
        const char* text;
    };
    // Labels must cope with values that no cycle would store, and their fallbacks match the
    // cycles. Rewind depth 75 shows "50" and cycles to 100; interval 7 shows "15" and cycles to
    // 30. Supersampling clamps, so 9 shows "4x" and 0 shows "1x". The presentation target prints
    // its number as it is, except that 0 means the display's own rate.
    const Case cases[] = {
        {hdk_sample_rate_label, kSlotSampleRate, 32040, "32040 Hz"},
        {hdk_presentation_target_label, kSlotPresentationTarget, 0, "Display refresh"},
        {hdk_presentation_target_label, kSlotPresentationTarget, 144, "144 fps"},
        {hdk_rewind_buffer_label, kSlotRewindDepth, 150, "150"},
        {hdk_rewind_buffer_label, kSlotRewindDepth, 75, "50"},
        {hdk_rewind_interval_label, kSlotRewindInterval, 7, "15"},
        {hdk_rewind_interval_label, kSlotRewindInterval, 12, "12"},
        {hdk_antialiasing_label, kSlotAntialiasing, 0, "Off"},
        {hdk_antialiasing_label, kSlotAntialiasing, 8, "8x"},
        {hdk_antialiasing_label, kSlotAntialiasing, 3, "On"},
        {hdk_supersampling_label, kSlotSupersampling, 3, "3x"},
        {hdk_supersampling_label, kSlotSupersampling, 9, "4x"},
        {hdk_supersampling_label, kSlotSupersampling, 0, "1x"},
        {hdk_fullscreen_label, kSlotFullscreen, -1, "Off"},
        {hdk_fullscreen_label, kSlotFullscreen, 1, "Borderless"},
        {hdk_fullscreen_label, kSlotFullscreen, 7, "Exclusive"},
        {hdk_vsync_label, kSlotVsync, 2, "Off"},
        {hdk_vsync_label, kSlotVsync, 3, "Adaptive"},
        {hdk_vsync_label, kSlotVsync, 0, "On"},
        {hdk_fmv_filter_label, kSlotFmvFilter, 2, "Bilinear"},
        {hdk_fmv_filter_label, kSlotFmvFilter, 0, "Bicubic"},
        {hdk_aspect_label, kSlotAspect, -4, "4:3 (Native)"},
        {hdk_aspect_label, kSlotAspect, 9, "21:9 (Ultrawide)"},
        {hdk_screen_model_label, kSlotScreenModel, 3, "Aperture grille"},
        {hdk_screen_model_label, kSlotScreenModel, -1, "Raw"},
    };
    for (const Case& c : cases) {
        StateBox s;
        at(s, c.slot) = c.value;
        EXPECT_STREQ(c.label(s.get()), c.text) << c.text;
    }
    // The defaults of a null state.
    EXPECT_STREQ(hdk_vsync_label(nullptr), "On");
    EXPECT_STREQ(hdk_fmv_filter_label(nullptr), "Bicubic");
    EXPECT_STREQ(hdk_scaling_filter_label(nullptr), "Nearest");
    EXPECT_STREQ(hdk_sample_rate_label(nullptr), "");
    EXPECT_EQ(hdk_scanline_strength(nullptr), 50);

    struct Size {
        int width, aspect;
        const char* text;
    };
    // The height follows from width and aspect, rounded down: 1280 * 9 / 16 = 720, and 1280 * 9 /
    // 21 = 548.57 gives 548. A width of 0 falls back to 960, which at 4:3 is 720 high. Aspect -1
    // counts as 4:3, so 1600 gives 1200.
    const Size sizes[] = {{1280, 1, "1280 \xC3\x97 720"}, {1280, 2, "1280 \xC3\x97 548"}, {0, 0, "960 \xC3\x97 720"},
                          {1600, -1, "1600 \xC3\x97 1200"}};
    for (const Size& z : sizes) {
        StateBox s;
        at(s, kSlotWindowWidth) = z.width;
        at(s, kSlotAspect) = z.aspect;
        EXPECT_STREQ(hdk_window_size_label(s.get()), z.text);
    }
    EXPECT_STREQ(hdk_hotkey_action_name(0), "Fullscreen");
    EXPECT_STREQ(hdk_hotkey_action_name(14), "Rewind");
    // 17 is the last hotkey action; numbers on either side of 0 to 17 give "?" instead of reading
    // outside the names.
    EXPECT_STREQ(hdk_hotkey_action_name(17), "Fast-forward toggle");
    EXPECT_STREQ(hdk_hotkey_action_name(18), "?");
    EXPECT_STREQ(hdk_hotkey_action_name(-1), "?");
    StateBox s;
    // Reading and setting treat a strength that is too high differently: the setter clamps 400 to
    // 100, but a stored 101 is read as the default 50.
    at(s, kSlotScanlineStrength) = 101;
    EXPECT_EQ(hdk_scanline_strength(s.get()), 50);
    at(s, kSlotScanlineStrength) = 100;
    EXPECT_EQ(hdk_scanline_strength(s.get()), 100);
}

TEST(LauncherOptions, InternalResolutionsAndThreads) {
    StateBox s;
    const char* labels[] = {"1x", "2x", "4x"};
    const int values[] = {1, 2, 4};
    s->resolution_labels = labels;
    s->resolution_values = values;
    s->resolution_count = 3;
    s->resolution_tooltip = "Render size";
    // A complete list is not enough: until the option is switched on, no resolution is offered and
    // the tooltip is null.
    EXPECT_FALSE(hdk_has_internal_resolution(s.get()));
    EXPECT_EQ(hdk_internal_resolution_tooltip(s.get()), nullptr);
    s->resolution_option = 1;
    EXPECT_EQ(hdk_internal_resolution_count(s.get()), 3);
    // The slot still holds 0, which is not among the values 1, 2 and 4, so there is no current
    // entry and the label is empty.
    EXPECT_EQ(hdk_internal_resolution_index(s.get()), -1);
    EXPECT_STREQ(hdk_internal_resolution_label(s.get()), "");
    // The argument is an index and the slot receives the value behind it: index 2 stores 4. Index
    // 3 is past the end and is ignored, not clamped.
    hdk_set_internal_resolution(s.get(), 2);
    EXPECT_EQ(at(s, kSlotInternalResolution), 4);
    hdk_set_internal_resolution(s.get(), 3);
    EXPECT_EQ(at(s, kSlotInternalResolution), 4);
    EXPECT_STREQ(hdk_internal_resolution_label(s.get()), "4x");
    EXPECT_STREQ(hdk_internal_resolution_item(s.get(), 1), "2x");
    EXPECT_STREQ(hdk_internal_resolution_item(s.get(), -1), "");
    EXPECT_STREQ(hdk_internal_resolution_tooltip(s.get()), "Render size");

    // The thread options build on one another. The render thread also needs a renderer other than
    // 0, and the present thread also needs the render thread to be switched on.
    s->threads_available = 1;
    EXPECT_FALSE(hdk_render_thread_available(s.get()));
    at(s, kSlotRenderer) = 1;
    EXPECT_TRUE(hdk_render_thread_available(s.get()));
    EXPECT_FALSE(hdk_present_thread_available(s.get()));
    at(s, kSlotRenderThread) = 1;
    EXPECT_TRUE(hdk_present_thread_available(s.get()));
}

TEST(LauncherOptions, PlayerLimitsAndSeats) {
    struct Case {
        const char* family;
        int max_players, game_players, multitap;
        int limit, seats;
    };
    // The limit is the maximum held within 1 to 8, and psx without multitap is cut to 2. Seats are
    // the smallest of that limit, the game's player count and 4: for 12 and 8 the limit is 8 and
    // the seats 4. With a null state the limit is 1 but there are no seats.
    const Case cases[] = {
        {"snes", 2, 2, 0, 2, 2},   {"snes", 0, 2, 0, 1, 1},  {"snes", 12, 8, 0, 8, 4},
        {"psx", 8, 8, 0, 2, 2},    {"psx", 8, 8, 1, 8, 4},   {"psx", 2, 2, 0, 2, 2},
        {"snes", 4, 1, 0, 4, 1},   {"n64", 4, 1, 0, 4, 4},   // n64 seats ignore the game's count
    };
    for (const Case& c : cases) {
        StateBox s(c.family);
        s->max_players = c.max_players;
        s->game_player_count = c.game_players;
        at(s, kSlotMultitap) = c.multitap;
        EXPECT_EQ(hdk_player_limit(s.get()), c.limit) << c.family << " " << c.max_players;
        EXPECT_EQ(hdk_player_seat_count(s.get()), c.seats) << c.family << " " << c.max_players;
    }
    EXPECT_EQ(hdk_player_limit(nullptr), 1);
    EXPECT_EQ(hdk_player_seat_count(nullptr), 0);
}

TEST(LauncherOptions, PsxMultitap) {
    StateBox s("psx");
    s->max_players = 8;
    EXPECT_TRUE(hdk_is_psx_multiplayer(s.get()));
    EXPECT_TRUE(hdk_has_multitap(s.get()));
    s->port_type_mode = 2;
    EXPECT_FALSE(hdk_has_multitap(s.get()));   // port types off in mode 2: no multitap offered
    s->port_type_option_enabled = 1;
    EXPECT_TRUE(hdk_has_multitap(s.get()));

    hdk_toggle_multitap(s.get());
    EXPECT_TRUE(hdk_multitap_on(s.get()));
    // The selected player is an index from 0. When the limit falls to 2, index 5 would point at a
    // player who is gone, so it has to come down to 1, the last one left.
    s->selected_player = 5;
    hdk_toggle_multitap(s.get());   // off: only two players remain
    EXPECT_FALSE(hdk_multitap_on(s.get()));
    EXPECT_EQ(s->selected_player, 1);
    hdk_toggle_multitap_analog(s.get());
    EXPECT_TRUE(hdk_multitap_analog_on(s.get()));

    StateBox snes("snes");
    // Eight players do not make a multitap: the toggle does nothing outside the psx family.
    snes->max_players = 8;
    hdk_toggle_multitap(snes.get());
    EXPECT_EQ(at(snes, kSlotMultitap), 0);
    EXPECT_FALSE(hdk_is_psx_multiplayer(snes.get()));
}

TEST(LauncherOptions, AssigningControllers) {
    StateBox s("psx");
    s->port_type_option = s->port_type_option_enabled = 1;
    // The player is an index from 0, followed by the kind of input, the device index, its name and
    // its id. The gamepad slot stores the device index plus one, here 4 as 5, which leaves 0 free
    // to mean no gamepad. A null name is stored as "Gamepad".
    hdk_assign_controller(s.get(), 1, 2, 4, nullptr, "030000005e040000");
    EXPECT_EQ(at(s, kSlotInputSource + 1), 2);
    EXPECT_EQ(at(s, kSlotGamepadSlot + 1), 5);
    EXPECT_EQ(s->player_gamepad_index[1], 4);
    EXPECT_STREQ(s->player_gamepad_name[1], "Gamepad");
    EXPECT_EQ(at(s, kSlotControllerType + 1), 1);   // a gamepad drives the analog pad
    // A gamepad named exactly "Gamepad" is shown by its device id.
    EXPECT_STREQ(hdk_controller_source_label(s.get(), 1), "030000005e040000");
    s->selected_player = 1;
    EXPECT_TRUE(hdk_player_has_gamepad(s.get()));

    std::string long_name(90, 'n');
    // Name and id are copied and cut to 63 and 39 characters. The copy matters because the
    // temporary id string is gone once this statement ends. An id takes 40 bytes, or 10 slots, so
    // player index 1 starts at offset 10.
    hdk_assign_controller(s.get(), 1, 2, 0, long_name.c_str(), std::string(60, 'g').c_str());
    EXPECT_EQ(std::strlen(s->player_gamepad_name[1]), 63u);
    EXPECT_EQ(std::strlen(hdk_setting_text(s.get(), kSlotGamepadDeviceId + 10)), 39u);
    EXPECT_EQ(hdk_controller_source_label(s.get(), 1), std::string(63, 'n'));

    hdk_assign_controller(s.get(), 1, 5, 0, "x", "y");   // kind 5 is a gamepad too
    EXPECT_EQ(at(s, kSlotInputSource + 1), 2);
    hdk_assign_controller(s.get(), 1, 1, 3, "x", "y");   // keyboard: the gamepad is forgotten
    EXPECT_EQ(at(s, kSlotGamepadSlot + 1), 0);
    EXPECT_STREQ(s->player_gamepad_name[1], "");
    EXPECT_STREQ(hdk_setting_text(s.get(), kSlotGamepadDeviceId + 10), "");
    EXPECT_EQ(at(s, kSlotControllerType + 1), 2);   // a keyboard drives the digital pad
    EXPECT_STREQ(hdk_controller_source_label(s.get(), 1), "Keyboard");
    EXPECT_FALSE(hdk_player_has_gamepad(s.get()));
    hdk_assign_controller(s.get(), 1, -4, 0, nullptr, nullptr);
    EXPECT_STREQ(hdk_controller_source_label(s.get(), 1), "None");
    EXPECT_EQ(at(s, kSlotControllerType + 1), 2);   // no input keeps its type

    // Keyboard and mouse for player 1.
    hdk_use_keyboard_mouse(s.get(), 1);
    EXPECT_EQ(at(s, kSlotInputSource), 0);   // gated
    s->keyboard_mouse_available = 1;
    // Player 1 gets a gamepad first, so that switching to keyboard and mouse has something to
    // clear: the gamepad slot must drop back to 0.
    hdk_assign_controller(s.get(), 0, 2, 1, "Pad", "id");
    hdk_use_keyboard_mouse(s.get(), 1);
    EXPECT_EQ(at(s, kSlotInputSource), 1);
    EXPECT_EQ(at(s, kSlotGamepadSlot), 0);
    EXPECT_STREQ(hdk_controller_source_label(s.get(), 0), "Keyboard + Mouse");
    hdk_use_keyboard_mouse(s.get(), 0);
    EXPECT_STREQ(hdk_controller_source_label(s.get(), 0), "Keyboard");
}

TEST(LauncherOptions, ControllerTypesAndButtonCounts) {
    StateBox genesis("genesis");
    genesis->port_type_option = genesis->port_type_option_enabled = 1;
    // The button count follows the controller type: 12 for type 1, 8 for type 0. Type 2 is refused
    // and not clamped, so the slot keeps its 0.
    hdk_set_controller_type(genesis.get(), 0, 1);
    EXPECT_EQ(hdk_player_button_count(genesis.get(), 0), 12);
    hdk_set_controller_type(genesis.get(), 0, 0);
    EXPECT_EQ(hdk_player_button_count(genesis.get(), 0), 8);
    hdk_set_controller_type(genesis.get(), 0, 2);   // not one of the family's types
    EXPECT_EQ(at(genesis, kSlotControllerType), 0);
    at(genesis, kSlotControllerType + 1) = 7;   // port 5 counts as port 2; type 7 is unknown
    EXPECT_EQ(hdk_player_button_count(genesis.get(), 5), 12);

    StateBox psx("psx");
    EXPECT_EQ(hdk_player_button_count(psx.get(), 0), 24);
    StateBox none(nullptr);
    EXPECT_EQ(hdk_player_button_count(none.get(), 0), 12);

    // Without a list: a keyboard player takes only the digital pad; other types clamp.
    psx->port_type_option = psx->port_type_option_enabled = 1;
    struct Case {
        int source, type, stored;
    };
    // A gamepad player, source 2, has the type clamped to 1 or 2: 0 and -3 become 1, and 9 becomes
    // 2. A keyboard player, source 1, asking for type 1 is refused.
    const Case cases[] = {{2, 0, 1}, {2, -3, 1}, {2, 9, 2}, {2, 1, 1}, {1, 1, 5}, {1, 2, 2}};
    for (const Case& c : cases) {
        at(psx, kSlotInputSource) = c.source;
        // 5 lies outside the range the setter stores, so finding it afterwards proves that the
        // request was refused and nothing was written.
        at(psx, kSlotControllerType) = 5;
        hdk_set_controller_type(psx.get(), 0, c.type);
        EXPECT_EQ(at(psx, kSlotControllerType), c.stored) << c.source << " " << c.type;
    }
}

TEST(LauncherOptions, BindingsResetFromTheDefaults) {
    StateBox s;
    for (int row = 0; row < 24; ++row) {
        // Keys start at 100 and pads at 200, so a row copied to the wrong place or from the wrong
        // table shows up in the value.
        s->default_keys[3][row] = 100 + row;
        s->default_pads[3][row] = 200 + row;
    }
    // The two conditions are met one after the other, and the reset must do nothing until both
    // hold. With 24 rows per player, index 3 owns offsets 72 to 95; the last row, 23, gives 123
    // for keys and 223 for pads.
    hdk_reset_player_bindings(s.get(), 3);
    EXPECT_EQ(at(s, kSlotBindKeys + 72), 0);   // the host does not own the bindings
    s->host_owns_bindings = 1;
    hdk_reset_player_bindings(s.get(), 3);
    EXPECT_EQ(at(s, kSlotBindKeys + 72), 0);   // no defaults loaded
    s->default_bindings_loaded = 1;
    hdk_reset_player_bindings(s.get(), 3);
    EXPECT_EQ(at(s, kSlotBindKeys + 72), 100);
    EXPECT_EQ(at(s, kSlotBindKeys + 95), 123);
    EXPECT_EQ(at(s, kSlotBindPads + 72 + 23), 223);
    EXPECT_EQ(at(s, kSlotBindKeys + 71), 0);   // player 3's rows are untouched
}

TEST(LauncherOptions, CaptureRequests) {
    StateBox s("genesis");
    // The return value is the player's button count, not a success flag: it is 12 for a refused
    // capture as well. Whether a capture began has to be read from the state.
    EXPECT_EQ(hdk_begin_button_capture(s.get(), 12), 12);
    EXPECT_EQ(s->capture_active, 0);   // past the last button
    EXPECT_EQ(hdk_begin_button_capture_mode(s.get(), 11, 1), 12);
    EXPECT_EQ(s->capture_active, 1);
    EXPECT_EQ(s->capture_target, 11);
    EXPECT_EQ(s->capture_mode, 1);
    EXPECT_EQ(s->capture_pad, 0);
    EXPECT_EQ(s->capture_started, 1);
    // This variant captures from the pad and puts the mode back to 0, so the mode of 1 from the
    // capture before does not carry over.
    hdk_begin_button_capture_next(s.get(), 2);
    EXPECT_EQ(s->capture_pad, 1);
    EXPECT_EQ(s->capture_mode, 0);

    hdk_begin_key_capture(s.get(), 12);
    EXPECT_EQ(s->capture_keyboard, 0);
    // Starting one kind of capture ends the one before: the key capture clears the button capture,
    // and the hotkey capture then clears the key capture. Otherwise two captures would wait for
    // input at once.
    hdk_begin_key_capture(s.get(), 11);
    EXPECT_EQ(s->capture_keyboard, 1);
    EXPECT_EQ(s->capture_active, 0);
    EXPECT_EQ(s->capture_key_target, 11);
    hdk_begin_hotkey_capture(s.get(), 17);
    EXPECT_EQ(s->capture_hotkey, 1);
    EXPECT_EQ(s->capture_keyboard, 0);
    EXPECT_EQ(s->capture_hotkey_target, 17);
    // The shortcut count is the bound: with two shortcuts index 2 is refused and index 1 is the
    // last. The final argument selects the pad.
    s->shortcut_count = 2;
    hdk_begin_shortcut_capture(s.get(), 2, 1);
    EXPECT_EQ(s->capture_shortcut, 0);
    hdk_begin_shortcut_capture(s.get(), 1, 1);
    EXPECT_EQ(s->capture_shortcut, 1);
    EXPECT_EQ(s->capture_pad, 1);
    EXPECT_EQ(s->capture_target, 1);

    StateBox none(nullptr);
    EXPECT_EQ(hdk_begin_button_capture(none.get(), 0), 12);

    // Map All starts with the first button, on the pad when the player has one.
    StateBox psx("psx");
    hdk_map_all_bindings(psx.get());
    EXPECT_EQ(psx->map_all, 1);
    EXPECT_EQ(psx->capture_active, 1);
    EXPECT_EQ(psx->capture_pad, 0);
    // Without a gamepad the mapping listens to the keyboard. Once player index 0 has one, the same
    // call captures from the pad.
    hdk_assign_controller(psx.get(), 0, 2, 0, "Pad", "guid");
    hdk_map_all_bindings(psx.get());
    EXPECT_EQ(psx->capture_pad, 1);
    StateBox snes("snes");
    hdk_map_all_bindings(snes.get());
    EXPECT_EQ(snes->map_all, 0);
}

TEST(LauncherOptions, QueriesAndRequests) {
    StateBox s;
    EXPECT_TRUE(hdk_mod_ops_allowed(s.get()));
    s->busy = 1;
    EXPECT_FALSE(hdk_mod_ops_allowed(s.get()));
    EXPECT_FALSE(hdk_mod_ops_allowed(nullptr));
    hdk_request_fmv_optimize(s.get());
    EXPECT_EQ(s->fmv_optimize_requested, 0);
    s->busy = 0;
    int job = 0;
    // The earlier request came while the launcher was busy and was dropped, not queued. This one
    // finds it idle and with a job set, and it raises the request flag.
    s->fmv_optimize_job = &job;
    hdk_request_fmv_optimize(s.get());
    EXPECT_EQ(s->fmv_optimize_requested, 1);

    StateBox psx("psx");
    EXPECT_FALSE(hdk_mod_ops_allowed(psx.get()));   // no disc
    // On psx, being idle is not enough for mod operations: a file must be present and its disc
    // verified. Going back to unchecked withdraws the permission.
    psx->has_file = 1;
    psx->disc_verdict = kDiscVerified;
    EXPECT_TRUE(hdk_mod_ops_allowed(psx.get()));
    psx->disc_verdict = kDiscNotChecked;
    EXPECT_FALSE(hdk_mod_ops_allowed(psx.get()));

    // A required BIOS counts as missing until it is marked ok. A built-in one removes the choice
    // altogether, even though the requirement still stands.
    psx->bios_required = 1;
    EXPECT_TRUE(hdk_bios_choice_applies(psx.get()));
    EXPECT_TRUE(hdk_bios_missing(psx.get()));
    psx->bios_ok = 1;
    EXPECT_FALSE(hdk_bios_missing(psx.get()));
    psx->bios_builtin = 1;
    EXPECT_FALSE(hdk_bios_choice_applies(psx.get()));

    // The flag belongs to the process and not to a state, so it is put back to 1 at the end for
    // the tests that follow.
    EXPECT_EQ(hdk_standalone_flag(), 1);
    hdk_set_standalone_flag(0);
    EXPECT_EQ(hdk_standalone_flag(), 0);
    hdk_set_standalone_flag(1);
}

namespace {
// A provider table that offers two features: the second forces VSync off.
int fake_feature_count(void*) { return 3; }
// Returns 1 when it has filled the record and 0 when there is no feature at that index, as for
// index 2, although the count says 3. It writes just the fields it needs, so the caller must pass
// a cleared record each time; otherwise the name from index 0 would still be there at index 1 and
// hide the id.
int fake_feature_get(void* context, int index, ProviderFeatureInfo* r) {
    EXPECT_EQ(context, reinterpret_cast<void*>(0x1234));
    if (index == 0) {
        r->forces_vsync_off = 1;   // but not enabled
        std::strcpy(r->feature_name, "Disabled one");
        return 1;
    }
    if (index == 1) {
        r->enabled = 1;
        r->forces_vsync_off = 1;
        std::strcpy(r->feature_id, "widescreen_fix");   // no name: the id is shown
        return 1;
    }
    return 0;
}
}  // namespace

TEST(LauncherOptions, VsyncBlockingModThroughTheProviderTable) {
    // The empty braces leave the function pointers null, so the first query checks that a table
    // without feature functions is taken as blocking nothing, instead of being called through.
    LauncherProvider table{};
    table.context = reinterpret_cast<void*>(0x1234);
    StateBox s;
    s->launcher_provider = &table;
    EXPECT_EQ(hdk_vsync_blocking_mod(s.get()), nullptr);   // no feature slots
    table.feature_count = &fake_feature_count;
    table.feature_get = &fake_feature_get;
    const char* name = hdk_vsync_blocking_mod(s.get());
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "widescreen_fix");
    s->launcher_provider = nullptr;
    EXPECT_EQ(hdk_vsync_blocking_mod(s.get()), nullptr);
}

namespace {
// The label texts in the order they were reported. Storing them as strings copies them, so the
// list stays right even if a label function reuses its buffer. A test has to clear the list first,
// since entries are only appended.
std::vector<std::string> g_measured;
void remember(const char* text, void*) { g_measured.push_back(text); }
// Adds one to the sample rate at each step, so it does not come back to its starting value and the
// measuring loop must stop by its own limit.
void never_repeats(LauncherState* state) { ++state->settings.slot[kSlotSampleRate]; }
}  // namespace

TEST(LauncherOptions, MeasuringACyclesLabels) {
    StateBox s;
    at(s, kSlotSampleRate) = 32040;
    g_measured.clear();
    // The labels are collected by running the cycle until it comes round, starting with the
    // current value: 32040, 32000, 44100, 48000, so four. A cycle that does not come round is
    // stopped after 64 labels. A null state or a null cycle measures nothing and returns 0.
    EXPECT_EQ(hdk_measure_option_labels(s.get(), hdk_cycle_sample_rate, hdk_sample_rate_label, remember, nullptr), 4);
    const std::vector<std::string> expected = {"32040 Hz", "32000 Hz", "44100 Hz", "48000 Hz"};
    EXPECT_EQ(g_measured, expected);
    EXPECT_EQ(at(s, kSlotSampleRate), 32040);   // the page's state is not stepped
    g_measured.clear();
    EXPECT_EQ(hdk_measure_option_labels(s.get(), never_repeats, hdk_sample_rate_label, remember, nullptr), 64);
    EXPECT_EQ(g_measured.size(), 64u);
    EXPECT_EQ(hdk_measure_option_labels(nullptr, never_repeats, hdk_sample_rate_label, remember, nullptr), 0);
    EXPECT_EQ(hdk_measure_option_labels(s.get(), nullptr, hdk_sample_rate_label, remember, nullptr), 0);
}
