// The OpenGL picture output: built-in shaders, swap interval, screenshots, the frame
// hook, and falling back to the SDL renderer when a step fails.
#include "host/gl_output.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/gl_loader.h"
#include "host/host_config.h"
#include "host/host_clock.h"
#include "host/host_present.h"
#include "host/shader_preset.h"
#include "host/gl_output_run.h"
#include "host/host_output_run.h"
#include "platform/platform.h"
#include "base/log.h"

namespace {

// Presents finished frames through OpenGL, keeping its state in the host's run record. Init makes
// the context first, then the texture, quad, programs and preset. For each frame, begin hands out
// a pixel buffer for the caller to fill, and end uploads it, draws it as a quad or through the
// preset, takes a pending screenshot, adds the flash and swaps. The frame size is the signal
// between the two: left at zero, end draws no picture but still clears and swaps. Most entry
// points return early while there is no context, so they do nothing after a failed init or after
// destroy.
GlOutput& state() { return gl_run().out; }
char* failure() { return gl_run().failure; }

// The title's display-rectangle hook, installed with its descriptor.
GlFrameHook g_frame_hook = nullptr;

// The flash fades linearly from half-opaque white to nothing over this time.
constexpr double kFlashSeconds = 0.15;

// The quad: x, y, z, u, v per vertex, drawn as a strip; texture row 0 (the frame's top row)
// lands at the top of the picture.
const float kQuad[20] = {
    -1.0f, 1.0f, 0.0f, 0.0f, 0.0f,  -1.0f, -1.0f, 0.0f, 0.0f, 1.0f,
    1.0f,  1.0f, 0.0f, 1.0f, 0.0f,  1.0f,  -1.0f, 0.0f, 1.0f, 1.0f,
};

const char* const kVertexSource =
    "#version 330 core\nlayout(location = 0) in vec3 aPos; layout(location = 1) in vec2 aTexCoord; out vec2 TexCoord; "
    "void main(void) { gl_Position = vec4(aPos, 1.0); TexCoord = vec2(aTexCoord.x, aTexCoord.y); }";
// The sampler is given texture unit 0 by name in init, so renaming texture1 here means changing
// the lookup there too.
const char* const kTexturedSource =
    "#version 330 core\nout vec4 FragColor; in vec2 TexCoord; uniform sampler2D texture1; void main(void) { FragColor "
    "= texture(texture1, TexCoord); }";
const char* const kFlashSource =
    "#version 330 core\nout vec4 FragColor; uniform vec4 color; void main(void) { FragColor = color; }";

// A built-in shader or program that fails prints its info log; drawing goes on with whatever
// GL built.
void print_log_on_failure(GLuint object, bool program) {
    // Both start out harmless: a query that writes nothing counts as a failure, and an unwritten
    // log prints as an empty string.
    GLint ok = 0;
    char log[512] = "";
    if (program) g_gl.GetProgramiv(object, GL_LINK_STATUS, &ok);
    else g_gl.GetShaderiv(object, GL_COMPILE_STATUS, &ok);
    if (ok) return;
    if (program) g_gl.GetProgramInfoLog(object, sizeof log, nullptr, log);
    else g_gl.GetShaderInfoLog(object, sizeof log, nullptr, log);
    log_error("gl_output", "%s\n", log);
}

// Returns the shader name even when compilation failed; the caller links it regardless and deletes
// it afterwards.
GLuint compile_builtin(GLenum stage, const char* source) {
    GLuint shader = g_gl.CreateShader(stage);
    g_gl.ShaderSource(shader, 1, &source, nullptr);
    g_gl.CompileShader(shader);
    print_log_on_failure(shader, false);
    return shader;
}

GLuint link_builtin(GLuint vertex, GLuint fragment) {
    GLuint program = g_gl.CreateProgram();
    g_gl.AttachShader(program, vertex);
    g_gl.AttachShader(program, fragment);
    g_gl.LinkProgram(program);
    print_log_on_failure(program, true);
    return program;
}

// An explicit override wins over the frame-delay setting, which otherwise picks 0 (no waiting) or
// 1 (wait for the display). A negative interval asks for adaptive sync, and only that request is
// retried with 1 when SDL refuses it.
void apply_swap_interval() {
    int interval = state().swap_override_set ? state().swap_override : (g_host_settings.disable_frame_delay ? 0 : 1);
    // Adaptive sync is not offered everywhere; plain sync is the next best.
    if (SDL_GL_SetSwapInterval(interval) != 0 && interval < 0) SDL_GL_SetSwapInterval(1);
}

// Stores the low byte first whatever the host's byte order, as BMP fields need: 0x1234 becomes 34
// 12.
void put_u16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put_u32(uint8_t* p, uint32_t v) {
    put_u16(p, v & 0xFFFF);
    put_u16(p + 2, v >> 16);
}

}  // namespace

const GlOutput* gl_output_state() { return &state(); }
const char* gl_output_failure() { return failure(); }

void gl_output_install(OutputOps* ops) {
    gl_request_core_context();
    // The initialiser is positional, so these functions must stay in the field order of OutputOps.
    if (ops) *ops = OutputOps{gl_output_init,      gl_output_destroy,   gl_output_get_size,
                              gl_output_begin_frame, gl_output_end_frame, gl_output_apply_settings};
}

void gl_output_fall_back(OutputOps* ops, const char* why) {
    log_warn("gl_output", "OpenGL output unavailable (%s); presenting through the SDL renderer\n",
             why && *why ? why : "no OpenGL 3.3 context");
    if (ops) *ops = kOutputSdl;
    // Only the installed method changes: the settings, which config.ini is written from, keep
    // the player's OpenGL choice for the next start.
    output_run().installed = 0;
}

// Only records the value. It reaches SDL the next time the interval is applied, at init or when
// settings are applied.
void gl_set_swap_interval_override(int interval) {
    state().swap_override = interval;
    state().swap_override_set = 1;
}

// Null removes the hook, and the computed rectangle is then used unchanged.
void gl_set_frame_hook(GlFrameHook hook) { g_frame_hook = hook; }
// Only sets a flag; the picture is read at the end of the next frame, before the swap. Several
// requests before that yield one file.
void gl_request_screenshot() { state().screenshot_pending = 1; }

bool gl_output_init(SDL_Window* window) {
    failure()[0] = '\0';
    SDL_GLContext context = nullptr;
    // State is written only after this succeeds, so a failed init leaves the context null and the
    // reason in the failure buffer.
    if (gl_create_context(window, &context, failure(), sizeof gl_run().failure) != kGlContextOk) return false;
    state().window = window;
    state().context = context;
    apply_swap_interval();

    g_gl.GenTextures(1, &state().frame_texture.name);
    // A 0 x 0 size can't match a real frame, so the first upload takes the path that allocates
    // storage.
    state().frame_texture.width = state().frame_texture.height = 0;
    g_gl.BindTexture(GL_TEXTURE_2D, state().frame_texture.name);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);

    g_gl.GenVertexArrays(1, &state().vertex_array);
    g_gl.BindVertexArray(state().vertex_array);
    g_gl.GenBuffers(1, &state().vertex_buffer);
    g_gl.BindBuffer(GL_ARRAY_BUFFER, state().vertex_buffer);
    g_gl.BufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
    // Each vertex is five floats, 20 bytes: position at offset 0, texture coordinates at offset
    // 12. The vertex array records this layout, so drawing later only needs to bind that array.
    g_gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
    g_gl.EnableVertexAttribArray(0);
    g_gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
    g_gl.EnableVertexAttribArray(1);
    g_gl.BindBuffer(GL_ARRAY_BUFFER, 0);

    GLuint vertex = compile_builtin(GL_VERTEX_SHADER, kVertexSource);
    GLuint textured = compile_builtin(GL_FRAGMENT_SHADER, kTexturedSource);
    GLuint flash = compile_builtin(GL_FRAGMENT_SHADER, kFlashSource);
    state().plain_program = link_builtin(vertex, textured);
    state().flash_program = link_builtin(vertex, flash);
    // The programs keep their attached shaders alive, so deleting the names here only means they
    // go when the programs do.
    g_gl.DeleteShader(vertex);
    g_gl.DeleteShader(textured);
    g_gl.DeleteShader(flash);
    g_gl.UseProgram(state().plain_program);
    // Uniform1i acts on the program in use, hence the UseProgram before it. Unit 0 is the one the
    // frame texture is bound to when drawing.
    g_gl.Uniform1i(g_gl.GetUniformLocation(state().plain_program, "texture1"), 0);
    g_gl.UseProgram(0);

    state().flash_start = -1.0;
    // Dropping the cached path forces the reload below to act even if the same path was loaded
    // with an earlier context.
    state().preset_path_cached = 0;
    gl_reload_shader_preset();
    return true;
}

// Everything goes with the context, which is released before the window and SDL go: a
// context still current when SDL unloads the driver keeps the driver's own state from ever
// being freed.
void gl_output_destroy() {
    if (!state().context) return;
    // GL deletions act on the current context, so ours must be current before the preset and
    // objects are freed.
    SDL_GL_MakeCurrent(state().window, state().context);
    shader_preset_free(state().preset);
    state().preset = nullptr;
    state().preset_path_cached = 0;
    g_gl.DeleteTextures(1, &state().frame_texture.name);
    state().frame_texture = GlTexture{0, 0, 0};
    g_gl.DeleteBuffers(1, &state().vertex_buffer);
    g_gl.DeleteVertexArrays(1, &state().vertex_array);
    g_gl.DeleteProgram(state().plain_program);
    g_gl.DeleteProgram(state().flash_program);
    state().vertex_buffer = state().vertex_array = state().plain_program = state().flash_program = 0;
    SDL_GL_MakeCurrent(state().window, nullptr);
    SDL_GL_DeleteContext(state().context);
    state().context = nullptr;
    // The table is cleared only after the last GL call above, which needs it.
    g_gl = GlProcs{};
    free(state().frame_pixels);
    state().frame_pixels = nullptr;
    // Capacity and pointer are reset together, so a later begin frame allocates afresh.
    state().frame_capacity = 0;
    state().frame_width = state().frame_height = 0;
}

void gl_output_get_size(int* width, int* height) {
    int w = 0, h = 0;
    if (state().window) SDL_GetWindowSizeInPixels(state().window, &w, &h);
    if (width) *width = w;
    if (height) *height = h;
}

// Hands out a buffer of at least width x height words, reused while it is large enough. On a bad
// size or failed allocation the caller gets null and a pitch of 0, and must not draw.
void gl_output_begin_frame(int width, int height, uint32_t** pixels, int* pitch) {
    *pixels = nullptr;
    *pitch = 0;
    // Zeroed first and set again only on success, so end frame never uploads a buffer that wasn't
    // handed out.
    state().frame_width = state().frame_height = 0;
    // The upper bound comes from the texture record, which keeps its width and height in 16 bits.
    if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF) return;
    uint64_t needed = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (needed > state().frame_capacity || !state().frame_pixels) {
        // The old contents are not needed: the whole frame is written before it is shown.
        free(state().frame_pixels);
        state().frame_pixels = static_cast<uint32_t*>(malloc(needed * sizeof(uint32_t)));
        // Counted in pixels, not bytes. A failed allocation sets it to 0, so the next frame tries
        // again.
        state().frame_capacity = state().frame_pixels ? needed : 0;
        // No buffer: the caller gets none and the frame is only ended.
        if (!state().frame_pixels) return;
    }
    state().frame_width = static_cast<uint32_t>(width);
    state().frame_height = static_cast<uint32_t>(height);
    *pixels = state().frame_pixels;
    *pitch = width * 4;
}

// Scales the frame to the largest size that fits, after widening it by the pixel aspect, and
// centres it. For a 256 x 224 frame in 1280 x 720 with mode 0, g is about 298.7 and s is min(4.29,
// 3.21), giving 960 x 720 at x 160, y 0. With integer_scale, s drops to 3, giving 896 x 672 at
// 192, 24.
OutputRect gl_compute_viewport(int a, int b, int c, int d, int mode, bool stretch, bool integer_scale) {
    // The fallback covers the whole drawable, at least 1 x 1, and also serves empty frames, which
    // keeps the divisions below away from zero.
    OutputRect r{0, 0, c > 1 ? c : 1, d > 1 ? d : 1};
    if (stretch || a < 1 || b < 1 || c < 1 || d < 1) return r;
    static const double kAspect[4] = {7.0 / 6.0, 1.0, 1.0, 7.0 / 8.0};
    double g = a * kAspect[mode >= 0 && mode <= 3 ? mode : 0];
    double s = std::min(c / g, static_cast<double>(d) / b);
    // Below 1 the scale stays fractional, since rounding down would give an empty picture.
    if (integer_scale && s >= 1.0) s = std::floor(s);
    int w = static_cast<int>(s * g + 0.5), h = static_cast<int>(s * b + 0.5);
    // For example, a 256 x 224 frame in 964 x 720 gets w 960; the gap of 4 is within ceil(964 /
    // 256) = 4, so w becomes 964. Whole-multiple scaling skips this, as it would break the exact
    // multiple.
    if (!integer_scale) {
        // A gap of at most one frame pixel's worth is filled rather than shown as a bar.
        if (c - w > 0 && c - w <= static_cast<int>(std::ceil(static_cast<double>(c) / a))) w = c;
        if (d - h > 0 && d - h <= static_cast<int>(std::ceil(static_cast<double>(d) / b))) h = d;
    }
    return {(c - w) / 2, (d - h) / 2, w, h};
}

void gl_output_end_frame() {
    if (!state().context) return;
    int dw = 0, dh = 0;
    gl_output_get_size(&dw, &dh);
    int fw = static_cast<int>(state().frame_width), fh = static_cast<int>(state().frame_height);
    OutputRect r = gl_compute_viewport(fw, fh, dw, dh, g_host_settings.display_aspect,
                                       g_host_settings.ignore_aspect_ratio != 0, false);
    // The hook runs on every frame, empty ones included, and its rectangle is taken as it comes,
    // with no clamping to the drawable.
    if (g_frame_hook) {
        TitleRect rect{r.x, r.y, r.w, r.h};
        g_frame_hook(fw, fh, dw, dh, &rect);
        r = {rect.x, rect.y, rect.width, rect.height};
    }
    g_gl.BindTexture(GL_TEXTURE_2D, state().frame_texture.name);
    if (fw > 0 && fh > 0) {
        g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // BGRA with the reversed 8-8-8-8 type reads each 0xAARRGGBB word as it stands.
        if (state().frame_texture.width == fw && state().frame_texture.height == fh) {
            g_gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, fw, fh, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, state().frame_pixels);
        } else {
            // A new frame size needs new storage; the recorded size changes with it so that
            // following frames of that size take the cheaper update above.
            state().frame_texture.width = static_cast<uint16_t>(fw);
            state().frame_texture.height = static_cast<uint16_t>(fh);
            g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, fw, fh, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, state().frame_pixels);
            ++state().texture_respecified;
        }
    }
    // Clears the drawable to opaque black, which is what shows as bars around the picture.
    g_gl.Viewport(0, 0, dw, dh);
    g_gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    g_gl.Clear(GL_COLOR_BUFFER_BIT);
    // The rectangle is measured from the top; GL counts rows from the bottom.
    int gl_y = dh - r.y - r.h;
    if (fw > 0 && fh > 0 && state().frame_texture.width > 0) {
        if (state().preset) {
            shader_preset_render(state().preset, &state().frame_texture, r.x, gl_y, r.w, r.h);
        } else {
            g_gl.Viewport(r.x, gl_y, r.w, r.h);
            g_gl.BindVertexArray(state().vertex_array);
            g_gl.UseProgram(state().plain_program);
            g_gl.ActiveTexture(GL_TEXTURE0);
            g_gl.BindTexture(GL_TEXTURE_2D, state().frame_texture.name);
            // Set on every draw, so a changed filtering setting shows on the next frame without a
            // reload.
            GLint filter = g_host_settings.linear_filtering ? GL_LINEAR : GL_NEAREST;
            g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
            g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
            g_gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
    }
    // Reads the back buffer before the swap, as its contents are undefined afterwards. The flag is
    // cleared first, so a failed shot isn't retried on each frame.
    if (state().screenshot_pending) {
        state().screenshot_pending = 0;
        gl_write_screenshot_bmp(dw, dh);   // before the flash is drawn
    }
    // A shot saved just above starts its flash in this same frame, while the file already holds
    // the picture without it.
    if (state().flash_start >= 0) {
        double elapsed = host_seconds() - state().flash_start;
        if (elapsed >= kFlashSeconds) {
            state().flash_start = -1.0;
        } else {
            // The quad spans the viewport, so the full drawable is set again to cover the bars
            // too.
            g_gl.Viewport(0, 0, dw, dh);
            g_gl.Enable(GL_BLEND);
            g_gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            g_gl.BindVertexArray(state().vertex_array);
            g_gl.UseProgram(state().flash_program);
            // Opacity falls from 0.5 to 0: after 0.075 s it is (1 - 0.5) * 0.5 = 0.25.
            g_gl.Uniform4f(g_gl.GetUniformLocation(state().flash_program, "color"), 1.0f, 1.0f, 1.0f,
                           static_cast<float>((1.0 - elapsed / kFlashSeconds) * 0.5));
            g_gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            // Blending is on only for the flash; left enabled, it would affect the next frame's
            // picture.
            g_gl.Disable(GL_BLEND);
        }
    }
    g_gl.UseProgram(0);
    SDL_GL_SwapWindow(state().window);
}

void gl_output_apply_settings() {
    // The swap interval belongs to the current context, and a preset load may create GL objects,
    // so ours is made current first.
    if (state().context) SDL_GL_MakeCurrent(state().window, state().context);
    if (!state().context) return;
    apply_swap_interval();
    gl_reload_shader_preset();
}

void gl_reload_shader_preset() {
    if (!state().context) return;
    const char* path = g_host_settings.shader ? g_host_settings.shader : "";
    size_t length = strlen(path);
    // Skips the work when the path is unchanged. A path too long for the cache is stored cut
    // short, so the length test makes it reload each time rather than match on its truncated copy.
    // An empty path is cached too and means no preset.
    if (state().preset_path_cached && length < sizeof state().preset_path && strcmp(state().preset_path, path) == 0) return;
    shader_preset_free(state().preset);
    state().preset = nullptr;
    snprintf(state().preset_path, sizeof state().preset_path, "%s", path);
    state().preset_path_cached = 1;
    // A preset that cannot be loaded leaves the plain quad.
    if (*path) state().preset = shader_preset_load(path);
}

void gl_write_screenshot_bmp(int w, int h) {
    if (w < 1 || h < 1) return;
    uint64_t image = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4;
    // The BMP stores its file size in 32 bits, so pixels plus the 54 header bytes must fit there.
    if (image > 0xFFFFFFFFull - 54) return;
    uint8_t* file = static_cast<uint8_t*>(malloc(static_cast<size_t>(image) + 54));
    if (!file) return;
    g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    // Rows come bottom-up, which is the order a BMP with a positive height keeps them in.
    g_gl.ReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, file + 54);
    // Clears the header so fields not set below stay 0, which for the compression field means
    // plain pixels. The offsets are those of a 14-byte file header followed by a 40-byte info
    // header.
    memset(file, 0, 54);
    file[0] = 'B';
    file[1] = 'M';
    put_u32(file + 2, static_cast<uint32_t>(image + 54));
    put_u32(file + 10, 54);
    put_u32(file + 14, 40);
    put_u32(file + 18, static_cast<uint32_t>(w));
    put_u32(file + 22, static_cast<uint32_t>(h));
    put_u16(file + 26, 1);
    put_u16(file + 28, 32);
    // With 4 bytes per pixel, rows need no padding: 1280 x 720 gives 3686400 here and 3686454 as
    // the file size.
    put_u32(file + 34, static_cast<uint32_t>(image));
    char path[1200];
    // Shots taken within one second get "_2", "_3" ... rather than replacing each other.
    bool named = host_screenshot_path(path, sizeof path) != 0;
    // Without a name the write is skipped and path stays unset, which is why the error message
    // below doesn't print it then.
    if (named && platform_write_file_atomic(path, file, static_cast<size_t>(image) + 54)) {
        log_info("gl_output", "Screenshot saved: %s\n", path);
        // The flash starts only once the file is written, so it tells the player that the shot was
        // saved.
        state().flash_start = host_seconds();
    } else {
        log_error("gl_output", "Screenshot: couldn't open '%s' for writing\n", named ? path : "screenshots");
    }
    free(file);
}
