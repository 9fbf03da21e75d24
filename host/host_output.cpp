// The SDL renderer picture output: texture, scaling, vsync and destination rectangle,
// plus the game and display refresh rates and the list of renderers.
#include "host/host_output.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/gl_output.h"
#include "host/host_config.h"
#include "host/host_env.h"
#include "host/host_picture.h"
#include "host/host_limits.h"
#include "host/host_text.h"
#include "host/host_output_run.h"
#include "runtime/game_info.h"
#include "platform/x11_errors.h"
#include "services/host_log.h"
#include "base/log.h"

// Shows the game's picture through an SDL renderer, offered as one set of output operations, and
// holds the rules that choose a renderer. Begin hands out a pixel buffer and end presents it, so
// the two are called in pairs, with the state between them kept in output_run(). Begin takes one
// of two paths: a locked texture that SDL stretches, or a plain buffer that is scaled here into a
// texture of the destination's size. A chosen renderer goes into the global settings and SDL's
// driver hint, which counts when a renderer is next created.
OutputOps g_output_ops = {};
// The entries are matched by position, so their order has to follow the members of OutputOps.
const OutputOps kOutputSdl = {output_sdl_init,        output_sdl_destroy,   output_sdl_get_size,
                              output_sdl_begin_frame, output_sdl_end_frame, output_sdl_apply_settings};
namespace {


// The scale mode belongs to the texture, not the renderer, so create_texture calls this again for
// each new one.
void apply_scaling() {
    if (output_run().texture)
        SDL_SetTextureScaleMode(output_run().texture, g_host_settings.linear_filtering ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

// The test is on the method asked for: a renderer that became the software one by fallback still
// gets the request.
void apply_vsync() {
    if (!output_run().renderer || output_run().software) return;
    int mode = host_vsync_mode();
    // SDL2's renderer knows no adaptive vsync: it takes the plain form.
    if (SDL_RenderSetVSync(output_run().renderer, mode < 0 ? 1 : mode) != 0 && mode < 0) SDL_RenderSetVSync(output_run().renderer, 1);
}

// The picture is 32-bit 0xAARRGGBB with the alpha byte ignored (it is drawn without blending),
// so a texture of the window's 0x00RRGGBB form holds the same bytes.
uint32_t texture_format() {
    SDL_Window* window = SDL_RenderGetWindow(output_run().renderer);
    uint32_t window_format = window ? SDL_GetWindowPixelFormat(window) : static_cast<uint32_t>(SDL_PIXELFORMAT_UNKNOWN);
    SDL_RendererInfo info{};
    // The window's form is used only when the renderer lists it as well; a failed query or a
    // missing entry falls through to ARGB8888.
    if (window_format == SDL_PIXELFORMAT_RGB888 && SDL_GetRendererInfo(output_run().renderer, &info) == 0) {
        for (Uint32 i = 0; i < info.num_texture_formats; ++i)
            if (info.texture_formats[i] == SDL_PIXELFORMAT_RGB888) return SDL_PIXELFORMAT_RGB888;
    }
    return SDL_PIXELFORMAT_ARGB8888;
}

// Replaces the picture texture. The format is chosen once per renderer, 0 meaning not chosen yet,
// and a failed creation leaves the stored size at 0 x 0 so that it never describes a texture that
// does not exist.
bool create_texture(int w, int h) {
    if (output_run().texture) SDL_DestroyTexture(output_run().texture);
    if (!output_run().texture_format) output_run().texture_format = texture_format();
    output_run().texture = SDL_CreateTexture(output_run().renderer, output_run().texture_format, SDL_TEXTUREACCESS_STREAMING, w, h);
    output_run().texture_w = output_run().texture ? w : 0;
    output_run().texture_h = output_run().texture ? h : 0;
    if (output_run().texture) {
        SDL_SetTextureBlendMode(output_run().texture, SDL_BLENDMODE_NONE);
        apply_scaling();
    }
    return output_run().texture != nullptr;
}

// The source pixel SDL's software stretch shows at destination pixel `d` when `source`
// pixels are stretched over `dest`: a 16.16 step truncated, and sampling from half a step in.
int nearest_source(int d, int source, int dest) {
    // Stretching 256 pixels over 640 gives a step of 26214, which is 0.4 truncated. Destination
    // pixel 2 then lands on 13107 + 52428 = 65535 and still shows source 0, where exact arithmetic
    // would reach 1. Truncating also keeps the last destination pixel below `source`, so the
    // result can index the picture. The shift needs 64 bits because a source of 32768 or more
    // would overflow a signed 32-bit value.
    const int64_t step = (static_cast<int64_t>(source) << 16) / dest;
    return static_cast<int>((step / 2 + step * d) >> 16);
}

// The source pixel of each of `dest` pixels; false when the table cannot be had.
bool build_table(uint16_t*& table, int source, int dest) {
    // The result goes to a local first: when realloc fails the old block is still allocated, and
    // `table` must keep pointing at it for free_scaling.
    void* grown = realloc(table, static_cast<size_t>(dest) * sizeof(uint16_t));
    if (!grown) return false;
    table = static_cast<uint16_t*>(grown);
    for (int d = 0; d < dest; ++d) table[d] = static_cast<uint16_t>(nearest_source(d, source, dest));
    return true;
}

// The runs of the column table just built (its entries never fall from left to right).
bool build_runs(OutputRun& o, int w, int dw) {
    void* grown = realloc(o.runs, static_cast<size_t>(w));
    if (!grown) return false;
    o.runs = static_cast<uint8_t*>(grown);
    memset(o.runs, 0, static_cast<size_t>(w));
    int longest = 0;
    for (int x = 0; x < dw; ++x) {
        uint8_t& run = o.runs[o.columns[x]];
        // The count stops at 255 so that the byte cannot wrap round to a small number and pass for
        // a short run.
        if (run < 255) ++run;
        if (run > longest) longest = run;
    }
    // The width is rounded up to a size write_runs is built for: a longest run of 3 gives 4, one
    // of 5 gives 8, and one of 9 gives 0, which turns the runs off.
    o.run_width = longest <= 4 ? 4 : longest <= 8 ? 8 : 0;
    int sources = 0, start = 0;
    // A source is taken only while a full-width write from its start stays inside the row. For 4
    // pixels over 10 the runs are 3, 2, 3, 2 and the width is 4: the starts 0, 3 and 5 fit, but 8
    // + 4 passes 10. That leaves run_sources at 3 and run_tail at 8, so columns 8 and 9 go through
    // the table.
    if (o.run_width) {
        while (sources < w && start + o.run_width <= dw) start += o.runs[sources++];
    }
    o.run_sources = sources;
    o.run_tail = start;
    return true;
}

// Writes kWidth pixels for each source but advances only by its real run, so the surplus is
// overwritten by the next run. This works only from left to right, and the surplus of the last run
// is left for the caller to cover. The fixed count spares the inner loop a length that varies with
// each pixel.
template <int kWidth>
void write_runs(uint32_t* line, const uint32_t* source, const uint8_t* runs, int count) {
    for (int i = 0; i < count; ++i) {
        const uint32_t pixel = source[i];
        for (int k = 0; k < kWidth; ++k) line[k] = pixel;
        line += runs[i];
    }
}

// Besides freeing, this zeroes the sizes that begin_scaled compares against, so the next scaled
// frame builds its texture, buffer and tables anew.
void free_scaling(OutputRun& o) {
    if (o.scaled) SDL_DestroyTexture(o.scaled);
    o.scaled = nullptr;
    o.scaled_w = o.scaled_h = 0;
    o.scaled_pixels = nullptr;
    o.scaling = false;
    free(o.picture);
    free(o.columns);
    free(o.rows);
    free(o.runs);
    o.picture = nullptr;
    o.picture_size = 0;
    o.columns = o.rows = nullptr;
    o.runs = nullptr;
    o.run_width = o.run_sources = o.run_tail = 0;
    o.table_w = o.table_h = o.table_dst_w = o.table_dst_h = 0;
}

// Whether the frame is scaled here: SDL's software renderer, nearest filtering, the
// window's own 32-bit form, and a rectangle inside the output that is larger than the
// picture (SDL would otherwise copy 1:1 or shrink it).
bool scale_here(int w, int h, const SDL_Rect& dst, int ow, int oh) {
    const OutputRun& o = output_run();
    if (!o.software_stretch || g_host_settings.linear_filtering || o.texture_format != SDL_PIXELFORMAT_RGB888) return false;
    // The limit of 0xFFFF comes from the tables, which hold source positions in 16 bits. Growth in
    // one direction is enough: 256 x 240 into 256 x 480 is scaled here, while an equal size is
    // left to SDL.
    if (w < 1 || h < 1 || w > 0xFFFF || h > 0xFFFF || dst.w < w || dst.h < h || (dst.w == w && dst.h == h)) return false;
    // A rectangle that reaches outside the output is left to SDL, which clips it.
    return dst.x >= 0 && dst.y >= 0 && dst.x + dst.w <= ow && dst.y + dst.h <= oh;
}

// Readies the picture buffer, the tables and the destination-sized texture, locked; false
// (the renderer then stretches) when any of them cannot be had.
bool begin_scaled(int w, int h) {
    OutputRun& o = output_run();
    const int dw = o.dst.w, dh = o.dst.h;
    // The texture follows the destination's size, not the picture's, so it is remade when the
    // rectangle changes, as on a window resize.
    if (!o.scaled || o.scaled_w != dw || o.scaled_h != dh) {
        if (o.scaled) SDL_DestroyTexture(o.scaled);
        o.scaled = SDL_CreateTexture(o.renderer, o.texture_format, SDL_TEXTUREACCESS_STREAMING, dw, dh);
        o.scaled_w = o.scaled ? dw : 0;
        o.scaled_h = o.scaled ? dh : 0;
        if (!o.scaled) return false;
        SDL_SetTextureBlendMode(o.scaled, SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(o.scaled, SDL_ScaleModeNearest);
    }
    const size_t size = static_cast<size_t>(w) * static_cast<size_t>(h);
    // The buffer only grows; a smaller picture uses the front of it, packed at its own width.
    if (size > o.picture_size) {
        void* grown = realloc(o.picture, size * sizeof(uint32_t));
        if (!grown) return false;
        o.picture = static_cast<uint32_t*>(grown);
        o.picture_size = size;
    }
    // The runs are counted from the column table, so the two are rebuilt together. A failure may
    // leave one new and the other old; zeroing the widths, which no real picture matches, forces a
    // rebuild next time.
    if ((o.table_w != w || o.table_dst_w != dw) && (!build_table(o.columns, w, dw) || !build_runs(o, w, dw))) {
        o.table_w = o.table_dst_w = 0;
        return false;
    }
    if ((o.table_h != h || o.table_dst_h != dh) && !build_table(o.rows, h, dh)) {
        o.table_h = o.table_dst_h = 0;
        return false;
    }
    o.table_w = w;
    o.table_h = h;
    o.table_dst_w = dw;
    o.table_dst_h = dh;
    void* locked = nullptr;
    int pitch = 0;
    // Locking comes last, so each earlier return leaves nothing locked and the caller can simply
    // turn to the ordinary texture.
    if (SDL_LockTexture(o.scaled, nullptr, &locked, &pitch) != 0) return false;
    o.scaled_pixels = static_cast<uint32_t*>(locked);
    o.scaled_pitch = pitch;
    return true;
}

// The picture into the locked destination texture: each distinct destination row is made
// once from the runs and the column table, and the rows that repeat it are copies.
void scale_picture() {
    OutputRun& o = output_run();
    const int w = o.src.w, dw = o.scaled_w, dh = o.scaled_h;
    const uint16_t* columns = o.columns;
    const uint8_t* runs = o.runs;
    uint8_t* out = reinterpret_cast<uint8_t*>(o.scaled_pixels);
    const uint8_t* previous = nullptr;
    int previous_row = -1;
    for (int y = 0; y < dh; ++y, out += o.scaled_pitch) {
        const int row = o.rows[y];
        // The row table never decreases, so equal source rows are neighbours and comparing with
        // the last row made finds every repeat.
        if (row == previous_row) {
            memcpy(out, previous, static_cast<size_t>(dw) * 4);
            continue;
        }
        // Rows are w pixels apart with no padding, matching the pitch of w * 4 that
        // output_sdl_begin_frame hands out with this buffer.
        const uint32_t* source = o.picture + static_cast<size_t>(row) * static_cast<size_t>(w);
        uint32_t* line = reinterpret_cast<uint32_t*>(out);
        if (o.run_width == 4) write_runs<4>(line, source, runs, o.run_sources);
        else if (o.run_width == 8) write_runs<8>(line, source, runs, o.run_sources);
        // This has to follow write_runs, since it covers the surplus of the last run. With
        // run_width 0 the tail starts at 0 and the table makes the whole row.
        for (int x = o.run_tail; x < dw; ++x) line[x] = source[columns[x]];
        previous = out;
        previous_row = row;
    }
}

}  // namespace

SDL_Renderer* output_sdl_renderer() { return output_run().renderer; }

bool output_sdl_scaling() { return output_run().scaling; }

// Creates the renderer, falls back to software if the GL driver raised an X error, and then makes
// the first texture. On failure whatever was already created stays in output_run() until
// output_sdl_destroy.
bool output_sdl_init(SDL_Window* window) {
    if (g_host_settings.shader) log_warn("host_output", "Warning: Shaders are supported only with the OpenGL backend\n");
    output_run().software = host_output_method_wanted() == 1;
    // An index of -1 leaves the choice of driver to SDL, which is where the hint set by
    // host_prepare_output comes in.
    int index = -1;
    if (output_run().software) {
        for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
            SDL_RendererInfo info;
            if (SDL_GetRenderDriverInfo(i, &info) == 0 && info.name && strcmp(info.name, "software") == 0) index = i;
        }
    }
    // A hardware renderer asks the GL driver for a context; one that cannot make it may say
    // so with an X protocol error: the software renderer is then taken.
    platform_x11_errors_begin();
    output_run().renderer = SDL_CreateRenderer(window, index, output_run().software ? SDL_RENDERER_SOFTWARE : 0);
    const PlatformX11Error x_error = platform_x11_errors_end();
    // The error count decides even when SDL returned a renderer: that one is destroyed and
    // replaced.
    if (x_error.count && !output_run().software) {
        log_warn("host_output", "The GL driver refused a context (X error %u, request %u.%u); drawing with the "
                 "software renderer\n", unsigned(x_error.error_code), unsigned(x_error.request_code),
                 unsigned(x_error.minor_code));
        if (output_run().renderer) SDL_DestroyRenderer(output_run().renderer);
        output_run().renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!output_run().renderer) {
        log_error("host_output", "Failed to create renderer: %s\n", SDL_GetError());
        return false;
    }
    apply_vsync();
    SDL_RendererInfo renderer_info{};
    // This asks the renderer actually obtained, so it is also true after the fallback above,
    // whereas `software` records only the request.
    output_run().software_stretch = SDL_GetRendererInfo(output_run().renderer, &renderer_info) == 0 && renderer_info.name &&
                                strcmp(renderer_info.name, "software") == 0;
    if (host_getenv("HOST_PROFILE") || host_getenv("FRAME_TIMING")) {
        SDL_RendererInfo info{};
        bool known = SDL_GetRendererInfo(output_run().renderer, &info) == 0;
        log_info("host_output", "Renderer: %s (vsync=%d display_hz=%.3f simulation_hz=%.6f)\n",
               known && info.name ? info.name : "(unknown)",
               known ? ((info.flags & SDL_RENDERER_PRESENTVSYNC) ? 1 : 0) : -2, host_display_refresh_hz(),
               output_run().simulation_hz);
    }
    // The size is a first guess from the host's output size; output_sdl_begin_frame remakes the
    // texture if the picture turns out different.
    if (!create_texture(host_output_width(), host_output_height())) {
        log_error("host_output", "Failed to create texture: %s\n", SDL_GetError());
        return false;
    }
    return true;
}

void output_sdl_destroy() {
    // Textures go before the renderer, because SDL frees a renderer's textures along with it and
    // their pointers would then be stale.
    free_scaling(output_run());
    output_run().software_stretch = false;
    if (output_run().texture) SDL_DestroyTexture(output_run().texture);
    output_run().texture = nullptr;
    if (output_run().renderer) SDL_DestroyRenderer(output_run().renderer);
    output_run().renderer = nullptr;
    // Zero makes create_texture choose the format afresh, as the next renderer may take different
    // ones.
    output_run().texture_format = 0;
}

// Reports 0 x 0 when there is no renderer or the query fails, and either pointer may be null.
void output_sdl_get_size(int* width, int* height) {
    int w = 0, h = 0;
    if (!output_run().renderer || SDL_GetRendererOutputSize(output_run().renderer, &w, &h) != 0) w = h = 0;
    if (width) *width = w;
    if (height) *height = h;
}

OutputRect output_sdl_dest_rect(int w, int h, int ow, int oh) {
    // Both outputs letterbox by one rule.
    OutputRect dst = gl_compute_viewport(w, h, ow, oh, g_host_settings.display_aspect,
                                         g_host_settings.ignore_aspect_ratio != 0, false);
    const GameDescriptor* d = host_descriptor();
    // The title's hook receives the letterboxed rectangle and has the last word on it. Nothing
    // clamps its answer here, which is one reason scale_here checks the bounds.
    if (d && d->display_rect) {
        TitleRect rect{dst.x, dst.y, dst.w, dst.h};
        d->display_rect(w, h, ow, oh, &rect);
        dst = {rect.x, rect.y, rect.width, rect.height};
    }
    return dst;
}

// Gives the caller a buffer for a w x h picture and the row pitch in bytes. `*pixels` stays null
// when there is no renderer or the lock fails, so the caller has to test it before drawing.
void output_sdl_begin_frame(int w, int h, uint32_t** pixels, int* pitch) {
    *pixels = nullptr;
    *pitch = 0;
    output_run().scaling = false;
    if (!output_run().renderer) return;
    if (w != output_run().texture_w || h != output_run().texture_h || !output_run().texture) {
        if (!create_texture(w, h)) host_fatal("SDL texture allocation failed");
    }
    SDL_SetTextureBlendMode(output_run().texture, SDL_BLENDMODE_NONE);
    int ow = 0, oh = 0;
    output_sdl_get_size(&ow, &oh);
    OutputRect r = output_sdl_dest_rect(w, h, ow, oh);
    output_run().src = {0, 0, w, h};
    output_run().dst = {r.x, r.y, r.w, r.h};
    // The tables and the larger texture are prepared only if the frame qualifies; if either step
    // says no, the ordinary texture is locked below.
    output_run().scaling = scale_here(w, h, output_run().dst, ow, oh) && begin_scaled(w, h);
    if (output_run().scaling) {
        *pixels = output_run().picture;
        *pitch = w * 4;
        return;
    }
    void* locked = nullptr;
    int locked_pitch = 0;
    // Locked memory is for writing only and need not hold the last frame, so the caller has to
    // fill the whole picture.
    if (SDL_LockTexture(output_run().texture, &output_run().src, &locked, &locked_pitch) != 0) {
        log_error("host_output", "Failed to lock texture: %s\n", SDL_GetError());
        return;
    }
    *pixels = static_cast<uint32_t*>(locked);
    *pitch = locked_pitch;
}

// Finishes the path that output_sdl_begin_frame chose, going by the `scaling` flag and the locked
// pointer it left.
void output_sdl_end_frame() {
    if (!output_run().renderer || !output_run().texture) return;
    if (output_run().scaling && output_run().scaled_pixels) {
        OutputRun& o = output_run();
        scale_picture();
        // The pointer is dropped together with the lock, since the memory may not be written once
        // the texture is unlocked.
        o.scaled_pixels = nullptr;
        SDL_UnlockTexture(o.scaled);
        // The copy replaces every pixel it covers: only margins need the clear.
        int ow = 0, oh = 0;
        output_sdl_get_size(&ow, &oh);
        // A 1440 x 1080 rectangle at x = 240 in a 1920 x 1080 output leaves side margins and is
        // cleared; one that fills the output skips the clear.
        if (o.dst.x != 0 || o.dst.y != 0 || o.dst.w != ow || o.dst.h != oh) SDL_RenderClear(o.renderer);
        SDL_RenderCopy(o.renderer, o.scaled, nullptr, &o.dst);
        SDL_RenderPresent(o.renderer);
        return;
    }
    // Unlocking is what hands the drawn pixels to the renderer, so it comes before the copy.
    SDL_UnlockTexture(output_run().texture);
    SDL_RenderClear(output_run().renderer);
    SDL_FRect dst{static_cast<float>(output_run().dst.x), static_cast<float>(output_run().dst.y), static_cast<float>(output_run().dst.w),
                  static_cast<float>(output_run().dst.h)};
    SDL_Rect isrc{0, 0, output_run().src.w, output_run().src.h};
    SDL_RenderCopyF(output_run().renderer, output_run().texture, &isrc, &dst);
    SDL_RenderPresent(output_run().renderer);
}

// Filtering also steers scale_here, which reads the setting on each frame, so a switch to linear
// moves the next frame to SDL's own stretch.
void output_sdl_apply_settings() {
    apply_vsync();
    apply_scaling();
}

// Returns 0 for off, 1 for on and -1 for adaptive. A title that gives its own refresh rate, or a
// disabled frame delay, turns vsync off whatever the player's setting says.
int host_vsync_mode() {
    const GameDescriptor* d = host_descriptor();
    if (d && d->refresh_hz && d->refresh_hz(0) > 0) return 0;
    if (g_host_settings.disable_frame_delay) return 0;
    return g_host_settings.vsync == 2 ? -1 : g_host_settings.vsync ? 1 : 0;
}

// A result of 0 means the title gives no rate of its own: no descriptor, no hook, or a value that
// is not positive.
double host_game_refresh_hz() {
    const GameDescriptor* d = host_descriptor();
    if (!d || !d->refresh_hz) return 0;
    double hz = d->refresh_hz(0);
    return hz > 0 ? hz : 0;
}

double host_display_refresh_hz() {
    if (!output_run().window) return 60.0;
    int display = SDL_GetWindowDisplayIndex(output_run().window);
    SDL_DisplayMode mode{};
    // SDL2 reports 0 Hz where it does not know the rate (dummy driver, Xvfb).
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.refresh_rate <= 0) return 60.0;
    return mode.refresh_rate;
}

// Rebuilds the list from the start. "auto" has to be the first entry, because host_select_renderer
// and host_renderer_index use index 0 as their fallback.
void host_list_renderers_from(const char* const* drivers, int count) {
    output_run().renderer_count = 0;
    // This does not check for room: the two fixed entries fit, and the loop below stops at 12, the
    // size of the array, which leaves ten places for drivers.
    auto add = [](const char* id, const char* name) {
        snprintf(output_run().renderers[output_run().renderer_count].id, 32, "%.31s", id);
        snprintf(output_run().renderers[output_run().renderer_count].name, 32, "%.31s", name);
        ++output_run().renderer_count;
    };
    add("auto", "Auto");
    add("opengl", "OpenGL");
    static const struct { const char* driver; const char* name; } kNames[] = {
        {"direct3d", "Direct3D 9"}, {"direct3d11", "Direct3D 11"}, {"direct3d12", "Direct3D 12"},
        {"vulkan", "Vulkan"},       {"metal", "Metal"},            {"gpu", "SDL3_GPU"},
        {"software", "Software"},
    };
    for (int i = 0; i < count && output_run().renderer_count < 12; ++i) {
        const char* d = drivers[i];
        // The GL drivers are skipped because the "opengl" entry added above stands for OpenGL in
        // the list.
        if (!d || !*d || !strcmp(d, "opengl") || !strcmp(d, "opengles2") || !strcmp(d, "opengles")) continue;
        const char* name = d;
        // A driver missing from the table is still listed, under its SDL name.
        for (const auto& n : kNames)
            if (!strcmp(d, n.driver)) name = n.name;
        add(d, name);
    }
    output_run().renderers_built = true;
}

// The list is built once; later calls return at once, also after host_list_renderers_from was
// given a list of its own.
void host_list_renderers() {
    if (output_run().renderers_built) return;
    const char* drivers[32];
    int count = 0;
    for (int i = 0; i < SDL_GetNumRenderDrivers() && count < 32; ++i) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) == 0) drivers[count++] = info.name;
    }
    host_list_renderers_from(drivers, count);
}

int host_renderer_count() { return output_run().renderer_count; }
const RendererEntry* host_renderer_entry(int index) {
    return index >= 0 && index < output_run().renderer_count ? &output_run().renderers[index] : nullptr;
}

int host_output_method_installed() { return output_run().installed; }

// OutputMethod 2 wins over Renderer, but below that a Renderer of "software" is enough to ask for
// method 1. Renderer "opengl" with OutputMethod 0 still gives 0.
int host_output_method_wanted() {
    const HostSettings& s = g_host_settings;
    if (s.output_method == 2) return 2;
    return s.output_method == 1 || !strcmp(s.renderer, "software") ? 1 : 0;
}

// Has to run before the renderer is created, since SDL reads the hint at that point. An empty
// name, "auto" and "opengl" set no hint.
void host_prepare_output() {
    const char* id = g_host_settings.renderer;
    if (host_output_method_wanted() != 0 || !*id || !strcmp(id, "auto") || !strcmp(id, "opengl")) return;
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, id);
    host_log("renderer request: %s ([Graphics] Renderer)", id);
}

void host_select_renderer(int index) {
    host_list_renderers();
    // An index outside the list counts as the first entry, "auto".
    if (index < 0 || index >= output_run().renderer_count) index = 0;
    const char* id = output_run().renderers[index].id;
    snprintf(g_host_settings.renderer, sizeof g_host_settings.renderer, "%.31s", id);
    if (!strcmp(id, "opengl")) {
        // Renderer and OutputMethod are set together, so host_renderer_index finds the same entry
        // again from the settings.
        g_host_settings.output_method = 2;
    } else if (!strcmp(id, "software")) {
        g_host_settings.output_method = 1;
    } else {
        g_host_settings.output_method = 0;
        if (strcmp(id, "auto") != 0) {
            SDL_SetHint(SDL_HINT_RENDER_DRIVER, id);
            host_log("renderer request: %s ([Graphics] Renderer)", id);
        }
    }
}

int host_renderer_index() {
    host_list_renderers();
    // OutputMethod decides between the OpenGL output and the SDL renderers; Renderer names an
    // SDL renderer only.
    const char* configured = g_host_settings.renderer;
    // With OutputMethod 0, an empty Renderer or "opengl" counts as "auto", while "vulkan" is
    // looked up as it stands.
    const char* name = g_host_settings.output_method == 2 ? "opengl"
                       : g_host_settings.output_method == 1 ? "software"
                       : configured[0] && strcmp(configured, "opengl") != 0 ? configured
                                                                            : "auto";
    for (int i = 0; i < output_run().renderer_count; ++i)
        if (!strcmp(output_run().renderers[i].id, name)) return i;
    // A configured driver that is not in the list is reported and shown as entry 0; the setting
    // itself is left alone.
    if (strcmp(name, "auto") != 0)
        log_info("host_output", "[video] Renderer '%s' is not available in this build; using Auto\n", name);
    return 0;
}
