// Pictures of the pages for a person to look at: each page is drawn through ImGui's OpenGL3
// back end into a framebuffer of the offscreen driver's context and written as a PPM file into
// the build folder ("launcher_pages/<page>.ppm"). The test checks only that a page was drawn:
// more than a few colours, and the section heading's accent colour among them.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "launcher/file_picker.h"
#include "launcher/launcher_state.h"
#include "launcher/options.h"
#include "launcher/page_audio.h"
#include "launcher/page_display.h"
#include "launcher/page_shell.h"
#include "launcher/page_shortcuts.h"
#include "launcher/support/gl_context.h"
#include "launcher/support/launcher_fixture.h"
#include "launcher/support/ui_harness.h"

namespace {

// The texture, the read-back, the PPM header and the harness's display all use this one size. If
// they differed, the picture would be cropped or its rows skewed.
constexpr int kWidth = 1100, kHeight = 760;

// The framebuffer functions come from the context, not from the GL 1.1 library.
struct Framebuffer {
    // Every member starts as null or 0, so the destructor can tell what was really created when
    // make() gives up early.
    PFNGLGENFRAMEBUFFERSPROC gen = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bind = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC attach = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC status = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC remove = nullptr;
    GLuint id = 0, colour = 0;

    // Needs a current GL context. On success the framebuffer stays bound, and the later clear,
    // draw and glReadPixels rely on that. Returns false if a function is missing or the
    // framebuffer is incomplete.
    bool make() {
        gen = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(SDL_GL_GetProcAddress("glGenFramebuffers"));
        bind = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(SDL_GL_GetProcAddress("glBindFramebuffer"));
        attach = reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DPROC>(SDL_GL_GetProcAddress("glFramebufferTexture2D"));
        status = reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(SDL_GL_GetProcAddress("glCheckFramebufferStatus"));
        remove = reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(SDL_GL_GetProcAddress("glDeleteFramebuffers"));
        // Checked before any GL object exists, so a failure here leaves nothing to delete.
        if (!gen || !bind || !attach || !status || !remove) return false;
        glGenTextures(1, &colour);
        glBindTexture(GL_TEXTURE_2D, colour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // The texture has a single level, while GL's default minifying filter expects mipmaps and
        // would leave the texture incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        gen(1, &id);
        bind(GL_FRAMEBUFFER, id);
        attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
        return status(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    // Binds the default framebuffer before deleting, so later GL code does not draw into a removed
    // target. The context must still be current here.
    ~Framebuffer() {
        if (bind) bind(GL_FRAMEBUFFER, 0);
        if (remove && id) remove(1, &id);
        if (colour) glDeleteTextures(1, &colour);
    }
};

// Rows from the top, three bytes a pixel.
std::vector<uint8_t> read_pixels() {
    // GL returns the bottom row first, so the rows are turned over on copying. With 3300 bytes a
    // row, output row 0 comes from row 759, at byte 2504700.
    std::vector<uint8_t> bottom_up(static_cast<size_t>(kWidth) * kHeight * 3);
    // GL pads each row to a multiple of 4 bytes by default. A row of 1100 pixels is 3300 bytes and
    // needs no padding, but another width might, and the buffer has no room for it.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, bottom_up.data());
    std::vector<uint8_t> rows(bottom_up.size());
    const size_t stride = static_cast<size_t>(kWidth) * 3;
    for (int y = 0; y < kHeight; ++y)
        std::copy_n(&bottom_up[(kHeight - 1 - y) * stride], stride, &rows[y * stride]);
    return rows;
}

// A binary PPM is a short text header, here "P6", "1100 760" and "255", followed by the raw RGB
// bytes. Building the string from iterators keeps zero bytes, which a C string would end at.
void write_ppm(const std::string& path, const std::vector<uint8_t>& rgb) {
    std::string header = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
    launcher_write(path, header + std::string(rgb.begin(), rgb.end()));
}

// The shell's layout of one tab: three columns, each section in its column hint's.
void draw_tab(LauncherState* state, int tab) {
    // The list ends with a null pointer and may itself be null, in which case the three columns
    // stay empty.
    const char* const* ids = state->platform->tab_sections[tab];
    // Two gaps lie between three columns. With 1100 pixels available and a gap of 10, for example,
    // each column is (1100 - 20) / 3 = 360 wide.
    float width = (ImGui::GetContentRegionAvail().x - 2 * hdk_default_theme()->item_gap) / 3.0f;
    for (int column = 0; column < 3; ++column) {
        if (column > 0) ImGui::SameLine(0.0f, hdk_default_theme()->item_gap);
        // All three children are called "column". Without the pushed number they would share one
        // ID, and ImGui would append everything to a single window.
        ImGui::PushID(column);
        ImGui::BeginChild("column", ImVec2(width, 0.0f), false);
        for (const char* const* id = ids; id && *id; ++id) {
            const LauncherSection* section = hdk_find_section(*id);
            // Each column walks the whole list and takes only its own sections, so they keep the
            // list's order within a column. Unknown names and sections that do not apply to this
            // state are passed over.
            if (!section || section->column != column || !hdk_section_shown(section, state)) continue;
            section->draw(state, hdk_default_theme());
            ImGui::Dummy(ImVec2(0.0f, hdk_default_theme()->item_gap));
        }
        ImGui::EndChild();
        ImGui::PopID();
    }
}

// The name serves as both the picture's file name and the trace label, so it must be unique and
// fit for a path. The function draws the content of one frame and is called several times.
struct Page {
    const char* name;
    std::function<void()> draw;
};

}  // namespace

TEST(PageScreenshots, EveryPageIsDrawnAndWritten) {
    // A machine without a usable GL driver skips the test instead of failing it.
    if (!launcher_gl_context()) GTEST_SKIP() << "no OpenGL context: " << SDL_GetError();
    static const char* const kRenderers[] = {"Software", "OpenGL"};
    static const char* const kDevices[] = {"Speakers", "Headphones"};
    static const char* const kLanguages[] = {"English", "Deutsch"};
    static const char* const kShortcuts[] = {"Rewind", "Quick save", "Quick load", "Screenshot"};

    ScratchWorld world("screenshots");
    StateBox snes("snes");
    LauncherState* s = snes.get();
    // The optional features are switched on one by one so that their rows show up in the pictures.
    // The label arrays are static because the state keeps pointers to them.
    s->renderer_option = 1;
    s->renderer_labels = kRenderers;
    s->renderer_count = 2;
    s->settings.slot[kSlotRenderer] = 1;
    s->settings.slot[kSlotWindowScale] = 3;
    s->settings.slot[kSlotVolume] = 80;
    s->settings.slot[kSlotSampleRate] = 48000;
    s->aspect_mask = 2;
    s->sharp_scaling_available = 1;
    s->frame_blending_available = 1;
    s->scanlines_available = 1;
    s->settings.slot[kSlotScanlines] = 1;
    s->settings.slot[kSlotScanlineStrength] = 40;
    s->vsync_option_available = 1;
    s->rewind_available = 1;
    s->run_ahead_available = 1;
    s->custom_shader_available = 1;
    s->hd_textures_available = 1;
    hdk_copy_text(hdk_setting_text(s, kSlotHdPackFolder), kLauncherPathSize, "/home/player/packs/Sharp Sprites/");
    s->msu1_available = 1;
    s->msu1_help = "Needs the game's MSU-1 pack.";
    s->output_device_names = kDevices;
    s->output_device_count = 2;
    s->language_labels = kLanguages;
    s->language_count = 2;
    s->shortcut_names = kShortcuts;
    s->shortcut_count = 4;
    s->settings.slot[kSlotShortcutKeys] = SDL_SCANCODE_F8;
    // Bits 4 and 9 give 16 + 512 = 528, so the stored value is 1528.
    s->settings.slot[kSlotShortcutPads + 1] = 1000 + (1 << 4 | 1 << 9);
    s->fast_forward_unit = 10;
    s->fast_forward_min = 10;
    s->fast_forward_max = 50;
    s->settings.slot[kSlotFastForwardSpeed] = 30;
    hdk_copy_text(s->hotkey_text[0], "F11");
    hdk_copy_text(s->hotkey_text[4], "Tab");

    // Gets none of the optional features set above, so "display_compact" shows the same section as
    // "display_full" with the default state.
    StateBox compact("genesis");
    // Creates "games" on the way to "saves", so the files below have a folder to go into. The text
    // file is there as something the browser's filters do not match.
    std::filesystem::create_directories(world.path("games/saves"));
    for (const char* file : {"games/Kestrava (Europe).sfc", "games/Kestrava (USA).sfc", "games/notes.txt"})
        launcher_write(world.path(file), std::string("x"));

    // The dashboard and controller pages of three families.
    s->has_file = 1;
    s->file_status = kFileVerified;
    s->region_text = "(USA)";
    s->has_battery_save = 1;
    s->max_players = 2;
    s->game_player_count = 2;
    s->settings.slot[kSlotInputSource] = 1;
    hdk_copy_text(s->file_name, "Kestrava (USA).sfc");
    // SDL numbers the letter scancodes in alphabetical order, so the twelve buttons get the names
    // "A" to "L".
    for (int b = 0; b < 12; ++b) hdk_copy_text(s->bind_key_text[0][b], SDL_GetScancodeName(static_cast<SDL_Scancode>(SDL_SCANCODE_A + b)));
    static const DiscEntry kDiscs[] = {{1, nullptr, "/discs/game (Disc 1).cue"}, {2, nullptr, "/discs/game (Disc 2).cue"}};
    StateBox psx("psx");
    psx->media_noun = "Disc";
    psx->discs = kDiscs;
    psx->disc_count = 2;
    psx->has_file = 1;
    psx->disc_verdict = kDiscVerified;
    psx->disc_header_ok = 1;
    hdk_copy_text(psx->disc_serial, "SLUS-00001");
    hdk_copy_text(psx->disc_region, "NTSC-U");
    hdk_copy_text(psx->file_name, "game (Disc 1).cue");
    psx->max_players = 2;
    psx->settings.slot[kSlotCardEnabled] = 1;
    psx->card_probed[0] = 1;
    // Sets the lowest three bits of the mask.
    psx->card_blocks[0] = 0x0007;
    hdk_copy_text(hdk_setting_text(psx.get(), kSlotCardPath), kLauncherPathSize, "/cards/epoch.mcd");
    psx->quick_mods_available = 1;
    // Even entries read "Up" and odd ones "K", so the picture shows binding texts of different
    // lengths side by side.
    for (int b = 0; b < 24; ++b) hdk_copy_text(psx->bind_key_text[0][b], b % 2 ? "K" : "Up");
    StateBox n64("n64");
    n64->max_players = 4;
    n64->game_player_count = 4;
    n64->paks_available = 1;
    n64->settings.slot[kSlotPakState] = 1;
    n64->settings.slot[kSlotInputSource] = 2;
    hdk_copy_text(hdk_setting_text(n64.get(), kSlotGamepadDeviceId), kLauncherDeviceIdSize, "0300aaaa");
    hdk_copy_text(n64->player_gamepad_name[0], "Couch Pad");
    StateBox gba("gba");
    gba->solar_available = 1;

    // The closures capture by reference. The states and the scratch folder are declared earlier in
    // the same function, so they outlive each call.
    const Page pages[] = {
        {"dashboard_snes", [&] { draw_tab(s, 0); }},
        {"dashboard_psx", [&] { draw_tab(psx.get(), 0); }},
        {"dashboard_n64", [&] { draw_tab(n64.get(), 0); }},
        {"settings_psx", [&] { draw_tab(psx.get(), 1); }},
        {"settings_gba", [&] { draw_tab(gba.get(), 1); }},
        {"controller_snes", [&] { hdk_section_controller_config_draw(s, hdk_default_theme()); }},
        {"controller_psx", [&] { hdk_section_controller_config_draw(psx.get(), hdk_default_theme()); }},
        {"controller_n64", [&] { hdk_section_controller_config_draw(n64.get(), hdk_default_theme()); }},
        {"settings_tab", [&] { draw_tab(s, 1); }},
        {"display_full", [&] { hdk_section_video_draw(s, hdk_default_theme()); }},
        {"display_compact", [&] { hdk_section_video_draw(compact.get(), hdk_default_theme()); }},
        {"audio", [&] { hdk_section_audio_draw(s, hdk_default_theme()); }},
        {"hotkeys", [&] { hdk_section_hotkeys_draw(s, hdk_default_theme()); }},
        {"shortcuts", [&] { hdk_page_shortcuts(s, hdk_default_theme()); }},
        {"file_browser",
         [&] {
             // This closure runs for several frames, but the browser must be opened only once;
             // opening it in each frame would start it afresh every time.
             if (!hdk_file_browser.is_open) {
                 FilePickerRequest request;
                 request.title = "Select game file";
                 request.filters = {"*.sfc", "*.smc"};
                 request.filter_description = "SNES ROMs (.sfc .smc)";
                 request.start_folder = world.path("games/Kestrava (USA).sfc");
                 hdk_open_file_browser(s, std::move(request));
             }
             // The accent check below needs a section heading on this page as well.
             hdk_section_heading("DASHBOARD");
         }},
    };

    std::string folder = std::string(KESTRAVA_BINARY_DIR) + "/launcher_pages";
    std::filesystem::create_directories(folder);
    for (const Page& page : pages) {
        SCOPED_TRACE(page.name);
        // The browser is a global, so an open one would otherwise carry over from one page to the
        // next.
        hdk_file_browser_reset(&hdk_file_browser);
        // A fresh harness for each page keeps scroll positions and window sizes from leaking
        // between pictures. It has to come before the back end's Init, which stores its data in
        // the current ImGui context.
        UiHarness ui(static_cast<float>(kWidth), static_cast<float>(kHeight));
        ui.use_font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 15.0f);
        hdk_current_theme = hdk_default_theme();
        ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 330"));
        Framebuffer target;
        ASSERT_TRUE(target.make());
        // ImGui sizes some items from what it measured in the frame before, so the layout needs a
        // few frames to settle. Only the last frame's draw data is rendered.
        for (int i = 0; i < 3; ++i) {
            // The back end creates its shaders and font texture here on first use, so it goes
            // before the ImGui frame.
            ImGui_ImplOpenGL3_NewFrame();
            ui.frame(page.draw);
        }
        glViewport(0, 0, kWidth, kHeight);
        // The texture was made without data, so its content is undefined until this clear. Pixels
        // the page leaves uncovered show this dark background.
        glClearColor(0.05f, 0.05f, 0.06f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // The draw data stays valid until the next ImGui frame begins, so no frame may be started
        // between the loop and this call.
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        std::vector<uint8_t> rgb = read_pixels();
        // Must run while the harness's ImGui context still exists, because the back end's data
        // hangs on it.
        ImGui_ImplOpenGL3_Shutdown();
        // Written before the checks, so a page that fails them still leaves a picture to look at.
        write_ppm(folder + "/" + page.name + ".ppm", rgb);

        std::set<uint32_t> colours;
        // The tolerance of 2 for each channel absorbs rounding: 0.98, 0.70 and 0.30 times 255 are
        // 249.9, 178.5 and 76.5. A single matching pixel is enough.
        bool accent = false;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
            // Packs a pixel into one number so that the set counts distinct colours: 250, 179, 77
            // becomes 0xFAB34D.
            colours.insert(uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]);
            // The heading's bar in slot 10: (0.98, 0.70, 0.30) as 8-bit values.
            accent = accent || (std::abs(rgb[i] - 250) <= 2 && std::abs(rgb[i + 1] - 179) <= 2 && std::abs(rgb[i + 2] - 77) <= 2);
        }
        // An empty page would have only the clear colour. Text edges and frames bring a drawn page
        // well above this limit.
        EXPECT_GT(colours.size(), 8u) << "a page was drawn";
        EXPECT_TRUE(accent) << "a section heading was drawn";
    }
    // Leaves the global browser closed for tests that run later in the same process.
    hdk_file_browser_reset(&hdk_file_browser);
}
