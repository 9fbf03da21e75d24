// The built-in launcher window: its OpenGL window and ImGui context, the choices read from
// config.ini and rom.cfg, the ROM search and picker, and the keys written back on leaving.
#include "host/launcher_window.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "host/gl_loader.h"
#include "host/host_audio.h"
#include "host/host_config.h"
#include "host/host_text.h"
#include "host/launcher_pages.h"
#include "host/rom_select.h"
#include "host/settings_table.h"
#include "launcher/file_picker.h"
#include "launcher/launcher_records.h"
#include "launcher/options.h"
#include "platform/dialog.h"
#include "platform/platform.h"
#include "base/log.h"

namespace {

// Null means no hooks run. Only the pointer is kept, so the watch struct has to stay alive while
// launcher_main's loop reads it twice a frame.
const LauncherWindowWatch* g_watch = nullptr;
constexpr const char* kRomPickerTitle = "Selecciona la ROM de Super Nintendo (.sfc, .smc)";

// snprintf both cuts the text and ends it with a zero: with size 4, "abcdef" becomes "abc". A null
// text gives an empty string, and a null or zero-size buffer is left alone. The text must not lie
// inside the output buffer, because snprintf does not allow overlap.
void copy_cut(char* out, size_t size, const char* text) {
    if (!out || size < 1) return;
    snprintf(out, size, "%s", text ? text : "");
}

// The dot position is written for any name with a dot, even when the answer is false, so it means
// an extension only after true. "rom.SFC" gives 3 and true; "../rom" gives 1 and false, because
// the text from that dot is "./rom".
bool ends_with_rom_extension(const std::string& name, size_t* dot) {
    size_t at = name.rfind('.');
    if (at == std::string::npos) return false;
    *dot = at;
    std::string ext = name.substr(at);
    return text_ieq(ext.c_str(), ".sfc") || text_ieq(ext.c_str(), ".smc");
}

// The full path of an existing entry, or the name itself when it cannot be made absolute.
std::string full_or_as_is(const std::string& path) {
    std::string full = platform_full_path(path);
    return full.empty() ? path : full;
}

}  // namespace

// ---- Working settings --------------------------------------------------------------------

void launcher_choices_init(LauncherChoices* c, const HostSettings* host) {
    // Clearing by bytes is valid only while LauncherChoices holds plain data; a std::string member
    // would be corrupted here. It also gives an empty rom_path and zero in the fields that nothing
    // below sets.
    std::memset(c, 0, sizeof *c);
    HostSettings defaults;
    // The defaults live in this function's own local, so host stays valid to the last line that
    // reads it.
    if (!host) {
        settings_apply_defaults(&defaults);
        host = &defaults;
    }
    int count = 0;
    const SettingRow* rows = settings_rows(&count);
    // Each row may name a LauncherChoices field through a pointer to member, so one loop fills
    // them all. Rows with a null choice are settings this window does not hold.
    for (int i = 0; i < count; ++i)
        if (rows[i].choice) c->*rows[i].choice = static_cast<int32_t>(settings_integer(rows[i], *host));
    // The window offers on and off: full-screen of either kind and adaptive sync show as on,
    // and a scale of 0 is the game's 2.
    c->fullscreen = c->fullscreen != 0;
    c->vsync = c->vsync != 0;
    if (c->window_scale == 0) c->window_scale = 2;
    // The order matters: any non-zero filter first becomes 1, then a shader path containing
    // "crt-soft" overrides it with 2, whatever the linear setting was.
    if (c->filter != 0) c->filter = 1;
    if (host->shader && strstr(host->shader, "crt-soft")) c->filter = 2;
    // A rate of 0 stands for sound switched off; otherwise the configured frequency goes through
    // the audio code's own choice of rate.
    c->audio_rate = host->enable_audio ? host_audio_request_rate(host->audio_freq) : 0;
    c->selected_tab = 0;
    // A fallback, replaced in launcher_main when the desktop mode reports a refresh rate above 0.
    c->detected_hz = 60;
    c->result = kLauncherPlay;
    c->running = true;
}

// ---- The ROM -----------------------------------------------------------------------------

bool launcher_rom_exists(const char* path) { return path && *path && platform_file_exists(path); }

// The order is the order of preference, since launcher_choose_start_rom stops at the first name it
// finds. The arrays are static: callers neither free them nor lose them after the call.
const char* const* launcher_candidate_names(const char* title, int* count) {
    static const char* const kTitleNames[] = {
        "Kestrava - Kestrava (ESP).smc", "Kestrava - Kestrava (ESP).sfc", "Kestrava - Kestrava.sfc",
        "Kestrava - Kestrava.smc",       "Kestrava (ESP).sfc",            "Kestrava.sfc",
        "Kestrava 2.sfc",                "Kestrava (ESP).sfc",            "Kestrava (ESP).smc",
        "rom.sfc",                       "rom.smc",
    };
    static const char* const kPlainNames[] = {"rom.sfc", "rom.smc"};
    // A case-sensitive search anywhere in the title. A null title gets the two plain names.
    bool ours = title && strstr(title, "Kestrava");
    *count = ours ? static_cast<int>(std::size(kTitleNames)) : static_cast<int>(std::size(kPlainNames));
    return ours ? kTitleNames : kPlainNames;
}

// Tries the name as given, then each folder relative to the working directory. On false the output
// buffer is unchanged, so a caller can keep its earlier text.
bool launcher_find_rom(const char* name, char* out, size_t out_size) {
    if (!name || !*name) return false;
    // Every match is returned through this, so a path that does not fit ends the whole search with
    // false. The comparison is >= because the closing zero needs a byte: a 1024-byte buffer takes
    // at most 1023 characters.
    auto found = [&](const std::string& path) {
        std::string full = full_or_as_is(path);
        // A path cut to fit would name another file: it is not offered.
        if (!out || full.size() >= out_size) return false;
        copy_cut(out, out_size, full.c_str());
        return true;
    };
    // The name is copied before anything is written to the output, so both may be the same buffer.
    std::string given = name;
    if (platform_file_exists(given)) return found(given);
    // Only a ROM extension is removed: "game.smc" gives the stem "game", which lets game.sfc be
    // found in its place, while "game.v2" stays whole and is tried as "game.v2.sfc".
    std::string stem = given;
    size_t dot = 0;
    if (ends_with_rom_extension(given, &dot)) stem.resize(dot);
    bool has_dot = given.find('.') != std::string::npos;
    static const char* const kFolders[] = {
        "",
        "./",
        "../",
        "../../",
        "roms para recompilar/",
        "../roms para recompilar/",
        "../../roms para recompilar/",
        "../../../roms para recompilar/",
    };
    // Folders are the outer loop, so a nearer folder wins over an exact name further away: asked
    // for "rom.sfc", a rom.smc in the working directory is taken before ../rom.sfc.
    for (const char* folder : kFolders) {
        std::string candidate = std::string(folder) + given;
        if (platform_file_exists(candidate)) return found(candidate);
        if (!has_dot) continue;
        // The upper-case form matters on file systems that tell case apart.
        for (const char* ext : {".sfc", ".smc", ".SMC"}) {
            candidate = std::string(folder) + stem + ext;
            if (platform_file_exists(candidate)) return found(candidate);
        }
    }
    return false;
}

// A ROM named by the caller comes first, and rom.cfg is read only without one. A name that cannot
// be resolved is still kept as text, so it remains in rom_path if the candidate search also finds
// nothing.
void launcher_choose_start_rom(LauncherChoices* c, const char* initial_rom, const char* title) {
    char resolved[kRomPathSize];
    c->rom_path[0] = '\0';
    if (initial_rom && *initial_rom) {
        if (launcher_find_rom(initial_rom, resolved, sizeof resolved)) copy_cut(c->rom_path, sizeof c->rom_path, resolved);
        else copy_cut(c->rom_path, sizeof c->rom_path, initial_rom);
    } else {
        char cached[kRomPathSize];
        if (rom_cfg_read(cached, sizeof cached)) {
            if (launcher_find_rom(cached, resolved, sizeof resolved)) copy_cut(c->rom_path, sizeof c->rom_path, resolved);
            else copy_cut(c->rom_path, sizeof c->rom_path, cached);
        }
    }
    // The candidates are tried whenever the path so far names no existing file, so one of them can
    // replace even a missing ROM that the caller asked for.
    if (launcher_rom_exists(c->rom_path)) return;
    int count = 0;
    const char* const* names = launcher_candidate_names(title, &count);
    for (int i = 0; i < count; ++i) {
        if (launcher_find_rom(names[i], resolved, sizeof resolved)) {
            copy_cut(c->rom_path, sizeof c->rom_path, resolved);
            return;
        }
    }
}

// The path is both input and output: it is where the dialog starts, and it is overwritten only
// when kPlatformDialogChosen is returned. kPlatformDialogCannotRun is kept apart from a cancel, so
// the caller can turn to launcher_open_rom_browser instead.
int launcher_pick_rom(SDL_Window* window, char* path, size_t path_size) {
    if (!path || path_size < 2) return kPlatformDialogCancelled;
    // Without a desktop dialog program there is nothing to hide the window for.
    PlatformDialogRequest request;
    request.kind = PlatformDialogKind::open_file;
    request.title = kRomPickerTitle;
    request.start = path;
    request.filters = {{"ROMs de Super Nintendo (*.sfc;*.smc)", {"*.sfc", "*.smc"}},
                       {"Todos los archivos (*.*)", {"*"}}};
    // The chooser is a window of another program: a full-screen launcher would cover it.
    bool was_fullscreen = window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0 &&
                          platform_dialog_display_present();
    if (was_fullscreen) {
        SDL_SetWindowFullscreen(window, 0);
        // Leaving full screen can take effect late on some desktops; the short wait lets it settle
        // before the dialog appears.
        SDL_Delay(50);
    }
    std::string chosen;
    int outcome = platform_dialog_choose(request, &chosen);
    if (was_fullscreen) {
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        SDL_Delay(50);
    }
    // The dialog took the focus, so the launcher asks for it back. When no dialog could run, the
    // focus never moved.
    if (window && outcome != kPlatformDialogCannotRun) SDL_RaiseWindow(window);
    if (outcome != kPlatformDialogChosen) return outcome == kPlatformDialogCannotRun ? outcome : kPlatformDialogCancelled;
    // A path too long for the buffer counts as a cancel, since a cut path would name a different
    // file.
    if (chosen.empty() || chosen.size() >= path_size) return kPlatformDialogCancelled;
    copy_cut(path, path_size, chosen.c_str());
    return kPlatformDialogChosen;
}

// Returns without waiting for a choice: the browser is drawn by launcher_main's loop, and the
// chosen path arrives later through on_pick.
void launcher_open_rom_browser(LauncherChoices* c) {
    log_info("launcher_window", "[Launcher] No desktop file chooser can run; the launcher's own file browser opens.\n");
    FilePickerRequest request;
    request.kind = pick_file;
    request.title = kRomPickerTitle;
    request.filters = {"*.sfc", "*.smc"};
    request.filter_description = "ROMs de Super Nintendo (*.sfc, *.smc)";
    // The game's folder when no ROM is named yet: that is where a player puts it.
    request.start_folder = c->rom_path[0] ? std::string(c->rom_path) : platform_working_dir();
    // The callback holds the bare pointer c, so the choices must outlive the open browser. A path
    // that does not fit is ignored and the previous ROM stays.
    request.on_pick = [c](const char* path) {
        if (path && *path && strlen(path) < sizeof c->rom_path) copy_cut(c->rom_path, sizeof c->rom_path, path);
    };
    hdk_open_file_browser(nullptr, std::move(request));
}

// ---- Leaving -----------------------------------------------------------------------------

void launcher_store_choices(const LauncherChoices* c, LauncherSettings* s, const LauncherChoices* start) {
    // With a start snapshot only the fields the player altered are written, which protects values
    // the window simplifies. A full-screen setting of 2 is shown as 1; if it is still 1 on
    // leaving, the slot keeps its 2. A null start writes every field.
    auto changed = [&](int32_t LauncherChoices::*field) { return !start || c->*field != start->*field; };
    if (changed(&LauncherChoices::window_scale)) s->slot[kSlotWindowScale] = c->window_scale;
    if (changed(&LauncherChoices::fullscreen)) s->slot[kSlotFullscreen] = c->fullscreen;
    if (changed(&LauncherChoices::widescreen)) s->slot[kSlotWidescreen] = c->widescreen;
    if (changed(&LauncherChoices::volume)) s->slot[kSlotVolume] = c->volume;
    if (changed(&LauncherChoices::aspect_mode)) s->slot[kSlotAspect] = c->aspect_mode;
    // The window offers on and off; an adaptive sync the host had stays while the player
    // leaves it on.
    if (changed(&LauncherChoices::vsync) && !(c->vsync && s->slot[kSlotVsync] == 3))
        s->slot[kSlotVsync] = c->vsync ? 1 : 2;
    // An untouched filter leaves the linear, shader and output slots alone, so a shader set by
    // hand survives. Everything after this line concerns the filter only.
    if (!changed(&LauncherChoices::filter)) return;
    s->slot[kSlotLinearFilter] = c->filter == 1 ? 1 : 0;
    // The CRT filter is a shader preset: the host takes it from the shader slot, and only the
    // OpenGL output runs shaders, so choosing it chooses that output too.
    char* shader = hdk_settings_text(s, kSlotShaderPath);
    if (c->filter == 2) {
        copy_cut(shader, kLauncherPathSize, kLauncherCrtShader);
        s->slot[kSlotOutputMethod] = 2;
    } else if (strstr(shader, "crt-soft")) {
        // Only the launcher's kind of CRT shader is cleared; a path to another preset is kept.
        shader[0] = '\0';
    }
}

// ---- The window --------------------------------------------------------------------------

void launcher_set_window_watch(const LauncherWindowWatch* watch) { g_watch = watch; }

int launcher_relaunch_path(char*, int) { return 0; }

// The flag has the opposite sense: a non-zero in_game clears it and zero sets it.
void launcher_mark_in_game(int in_game) { hdk_set_standalone_flag(in_game ? 0 : 1); }

int launcher_run(const char* title, LauncherSettings* settings, LauncherGameInfo* game_info, const char* ignored,
                 const char* initial_rom, char* out_rom, int out_rom_size) {
    return launcher_main(title, settings, game_info, ignored, initial_rom, out_rom, out_rom_size);
}

namespace {

// Every handle starts null and every flag false, so tear_down can release a window that was only
// partly built.
struct WindowParts {
    // Whatever OpenGL context the caller had current (the game's, in a running game) is made
    // current again when the window is gone, with its entry points.
    SDL_Window* caller_window = nullptr;
    SDL_GLContext caller_context = nullptr;
    GlProcs caller_gl{};
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    SDL_Cursor* hand = nullptr;
    SDL_Cursor* arrow = nullptr;
    ImGuiContext* imgui = nullptr;
    // A backend may be shut down only after its own start succeeded, so each result is remembered
    // separately.
    bool sdl_backend = false, gl_backend = false;
    LauncherPages pages{};
};

// The order is fixed by dependence: the poster texture and the OpenGL backend need the launcher's
// context current, both backends need the ImGui context, and the OpenGL context goes before its
// window. The caller's context and entry points come back last, once nothing here uses the
// launcher's.
void tear_down(WindowParts* w) {
    launcher_pages_free(&w->pages);
    if (w->gl_backend) ImGui_ImplOpenGL3_Shutdown();
    if (w->sdl_backend) ImGui_ImplSDL2_Shutdown();
    if (w->imgui) ImGui::DestroyContext(w->imgui);
    if (w->context) {
        SDL_GL_MakeCurrent(w->window, nullptr);
        SDL_GL_DeleteContext(w->context);
    }
    if (w->window) SDL_DestroyWindow(w->window);
    if (w->hand) SDL_FreeCursor(w->hand);
    if (w->arrow) SDL_FreeCursor(w->arrow);
    if (w->caller_context) SDL_GL_MakeCurrent(w->caller_window, w->caller_context);
    g_gl = w->caller_gl;
    *w = WindowParts{};
}

// The window is normally created at desktop size, so leaving full screen also sets a smaller size
// and centres it. At scale 1 that is 1280x720; at scale 2, 2560x1440.
void toggle_fullscreen(SDL_Window* window, float scale) {
    if (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) {
        SDL_SetWindowFullscreen(window, 0);
        SDL_SetWindowSize(window, static_cast<int>(1280 * scale), static_cast<int>(720 * scale));
        SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    } else {
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
}

// Runs after ImGui has seen the same event. Clearing running is what ends the loop, and result
// tells the caller why.
void handle_event(const SDL_Event& e, LauncherChoices* c, LauncherPages* pages) {
    SDL_Window* window = pages->window;
    switch (e.type) {
    case SDL_QUIT:
        c->result = kLauncherQuit;
        c->running = false;
        break;
    case SDL_KEYDOWN:
        // The file browser takes its own keys (Return picks, Escape cancels).
        if (hdk_file_browser.is_open) break;
        if (e.key.keysym.scancode == SDL_SCANCODE_RETURN || e.key.keysym.scancode == SDL_SCANCODE_KP_ENTER) {
            launcher_request_play(pages, c);
        } else if (e.key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
            c->result = kLauncherQuit;
            c->running = false;
        } else if (e.key.keysym.scancode == SDL_SCANCODE_F11) {
            toggle_fullscreen(window, pages->scale);
        }
        break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_RESIZED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            c->width = e.window.data1;
            c->height = e.window.data2;
        }
        break;
    default:
        break;
    }
}

}  // namespace

// Every kLauncherNoWindow return comes before the settings and out_rom are written, so the
// caller's values are intact when it goes on without a launcher. Both may be null.
int launcher_main(const char* title, LauncherSettings* settings, LauncherGameInfo* game_info, const char*,
                  const char* initial_rom, char* out_rom, int out_rom_size) {
    LauncherChoices c;
    // The game's own settings: what config.ini (and config.local.ini, and their includes)
    // gave it, read once by the host's reader.
    launcher_choices_init(&c, &g_host_settings);
    const char* record_title = game_info && game_info->title ? game_info->title : nullptr;
    // Never null, with the game record's title preferred. The window caption below prefers the
    // caller's title instead.
    const char* names_title = record_title ? record_title : title ? title : "";
    launcher_choose_start_rom(&c, initial_rom, names_title);
    // Has to follow launcher_choices_init, because the card is worked out from the values set
    // there.
    c.selected_preset = launcher_preset_at_start(&c);
    // Taken once the starting values are complete and before the player can change them;
    // launcher_store_choices compares against it at the end.
    const LauncherChoices start = c;

    // SDL, the window and its OpenGL context.
    SDL_SetMainReady();
    // SDL counts subsystem starts, so this also works when the game already has video running.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        log_error("launcher_window", "[Launcher] SDL video could not start: %s\n", SDL_GetError());
        return kLauncherNoWindow;
    }
    // SDL reads the OpenGL attributes when a window is created, so the request must come before
    // gl_create_window.
    gl_request_core_context();
    int desk_w = 1920, desk_h = 1080;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
        desk_w = mode.w;
        desk_h = mode.h;
        if (mode.refresh_rate > 0) c.detected_hz = mode.refresh_rate;
    }
    const char* window_title = title && *title ? title : record_title ? record_title : "Super Nintendo - Modern Launcher";
    WindowParts w;
    // Recorded before the launcher's context exists, because creating one makes it current in
    // place of the caller's.
    w.caller_window = SDL_GL_GetCurrentWindow();
    w.caller_context = SDL_GL_GetCurrentContext();
    w.caller_gl = g_gl;
    char refused[200] = "";
    w.window = gl_create_window(window_title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, desk_w, desk_h,
                                SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI, refused,
                                sizeof refused);
    // Second try, as an ordinary window, when the full-screen one is refused.
    if (!w.window)
        w.window = gl_create_window(window_title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 720,
                                    SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI, refused, sizeof refused);
    // Only the caller's handles are held at this point, so there is nothing to tear down.
    if (!w.window) {
        log_info("launcher_window", "[Launcher] No launcher window: %s\n", refused);
        return kLauncherNoWindow;
    }
    // The size actually obtained, which may differ from the one requested; the interface scale is
    // computed from it.
    SDL_GetWindowSize(w.window, &c.width, &c.height);
    char why[160] = "";
    if (gl_create_context(w.window, &w.context, why, sizeof why) != kGlContextOk) {
        // A window without OpenGL cannot show the pages: the caller goes on without them.
        log_info("launcher_window", "[Launcher] No OpenGL for the launcher window: %s\n", why);
        tear_down(&w);
        return kLauncherNoWindow;
    }
    // Waiting for the display at each swap paces the loop. It applies to this window, whatever the
    // player's vsync choice is.
    SDL_GL_SetSwapInterval(1);
    w.hand = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
    w.arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);

    IMGUI_CHECKVERSION();
    w.imgui = ImGui::CreateContext();
    ImGui::SetCurrentContext(w.imgui);
    ImGuiIO& io = ImGui::GetIO();
    // NoMouseCursorChange stops the SDL backend from setting the cursor, which would fight with
    // the hand and arrow chosen in the loop.
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NoMouseCursorChange;
    // Null names keep ImGui from writing its layout and log files into the working directory.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    w.pages.window = w.window;
    // Comes first because the fonts and theme are sized by it: a height of 1440 gives about 1.33,
    // and 600 gives 0.56, raised to 0.8.
    w.pages.scale = launcher_interface_scale(c.height);
    launcher_pages_load_fonts(&w.pages);
    launcher_pages_apply_theme(w.pages.scale);
    launcher_pages_load_poster(&w.pages, game_info);
    w.sdl_backend = ImGui_ImplSDL2_InitForOpenGL(w.window, w.context);
    w.gl_backend = ImGui_ImplOpenGL3_Init("#version 330");

    for (int frame = 0; c.running; ++frame) {
        // The hook gets the choices for writing and runs before input is read. If it clears
        // running, no event is taken and nothing is drawn.
        if (g_watch && g_watch->before_frame) g_watch->before_frame(&c, frame, g_watch->user);
        SDL_Event e;
        // Testing running for each event leaves whatever follows the closing one in SDL's queue.
        while (c.running && SDL_PollEvent(&e)) {
            ImGui_ImplSDL2_ProcessEvent(&e);
            handle_event(e, &c, &w.pages);
        }
        // Leaving before NewFrame avoids starting an ImGui frame that is never rendered.
        if (!c.running) break;
        // The backends go first: they supply the display size and input that ImGui::NewFrame
        // reads.
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        // A minimised window reports a size of zero; the last usable size is kept then.
        if (io.DisplaySize.x > 0 && io.DisplaySize.y > 0) {
            c.width = static_cast<int>(io.DisplaySize.x);
            c.height = static_cast<int>(io.DisplaySize.y);
        }
        launcher_pages_draw(&w.pages, &c, record_title);
        hdk_file_browser_draw();
        bool hand = ImGui::IsAnyItemHovered() || ImGui::IsAnyItemActive() || ImGui::GetMouseCursor() == ImGuiMouseCursor_Hand;
        SDL_SetCursor(hand ? w.hand : w.arrow);
        ImGui::Render();
        // DisplaySize is in window units and the viewport needs pixels: 1280 units at a
        // framebuffer scale of 2 are 2560 pixels.
        int draw_w = static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x);
        int draw_h = static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y);
        g_gl.Viewport(0, 0, draw_w, draw_h);
        g_gl.ClearColor(0.047f, 0.071f, 0.122f, 1.0f);
        g_gl.Clear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        // Called before the swap, while the back buffer still holds the finished frame; its
        // contents are undefined afterwards.
        if (g_watch && g_watch->after_render) g_watch->after_render(&c, frame, draw_w, draw_h, g_watch->user);
        SDL_GL_SwapWindow(w.window);
    }

    tear_down(&w);
    // A browser left open holds a callback into this window's choices.
    hdk_file_browser_reset(&hdk_file_browser);
    // Reached by quitting as well as by playing, so the choices and the ROM path are handed back
    // in both cases. A path that no longer exists is passed on as written.
    std::string chosen = c.rom_path;
    if (!chosen.empty() && launcher_rom_exists(chosen.c_str())) chosen = full_or_as_is(chosen);
    // rom.cfg is the caller's to write, once the chosen ROM has loaded.
    if (settings) launcher_store_choices(&c, settings, &start);
    // With no ROM chosen the caller's buffer keeps its earlier contents.
    if (out_rom && out_rom_size >= 1 && !chosen.empty()) copy_cut(out_rom, static_cast<size_t>(out_rom_size), chosen.c_str());
    return c.result;
}
