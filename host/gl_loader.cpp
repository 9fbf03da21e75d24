// Loads the OpenGL entry points the output needs and asks SDL for a core context of
// the wanted version.
#include "host/gl_loader.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "platform/x11_errors.h"

// Fills the one shared table of GL function pointers and creates windows and contexts so that a
// failure comes back as a return value and a text. The hints must be requested before the window
// exists, then the window is made, then the context. Context creation makes the new context
// current, fills the table, and only then reads the version, because that query itself goes
// through the table. A failure at either of those checks empties the table again.
GlProcs g_gl = {};

// The macro expands to one lookup per table entry. A miss doesn't stop the rest, but only the
// first absent name in table order is kept for the message.
bool gl_loader_load(const char** missing) {
    GlProcs procs = {};
    const char* absent = nullptr;
#define KESTRAVA_GL_LOOKUP(type, name)                                                   \
    procs.name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));              \
    if (!procs.name && !absent) absent = "gl" #name;
    KESTRAVA_GL_PROCS(KESTRAVA_GL_LOOKUP)
#undef KESTRAVA_GL_LOOKUP
    if (missing) *missing = absent;
    // All or nothing: one absent entry clears the whole table, so a null GetIntegerv reliably
    // means nothing is loaded.
    g_gl = absent ? GlProcs{} : procs;
    return absent == nullptr;
}

int gl_loader_context_version() {
    if (!g_gl.GetIntegerv) return 0;
    GLint major = 0, minor = 0;
    // GL_MAJOR_VERSION exists from 3.0 on; an older context leaves both at 0 (an error).
    g_gl.GetIntegerv(GL_MAJOR_VERSION, &major);
    g_gl.GetIntegerv(GL_MINOR_VERSION, &minor);
    // Empties the error queue, so an error raised by the two queries isn't blamed on a later GL
    // call.
    while (g_gl.GetError() != GL_NO_ERROR) {
    }
    // The minor is capped at 9 so it stays one digit: 3.3 gives 33, and a 4.12 would give 49
    // rather than 52.
    return major > 0 ? major * 10 + (minor > 9 ? 9 : minor) : 0;
}

void gl_request_core_context() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

SDL_Window* gl_create_window(const char* title, int x, int y, int w, int h, uint32_t flags, char* why, int why_size) {
    if (why && why_size > 0) why[0] = '\0';
    platform_x11_errors_begin();
    SDL_Window* window = SDL_CreateWindow(title, x, y, w, h, flags);
    const PlatformX11Error x_error = platform_x11_errors_end();
    // Without X errors SDL's own result stands, and its error text is copied only when there is no
    // window.
    if (!x_error.count) {
        if (!window && why && why_size > 0) snprintf(why, static_cast<size_t>(why_size), "%s", SDL_GetError());
        return window;
    }
    // A window that came back despite an X error is given up too, so the caller never holds one
    // the driver refused.
    if (window) SDL_DestroyWindow(window);
    if (why && why_size > 0)
        snprintf(why, static_cast<size_t>(why_size), "the GL driver refused the window (X error %u, request %u.%u)",
                 unsigned(x_error.error_code), unsigned(x_error.request_code), unsigned(x_error.minor_code));
    return nullptr;
}

GlContextResult gl_create_context(SDL_Window* window, SDL_GLContext* context, char* why, int why_size) {
    auto say = [&](const char* text) {
        if (why && why_size > 0) snprintf(why, static_cast<size_t>(why_size), "%s", text);
    };
    if (context) *context = nullptr;
    // A driver that cannot make a context may say so with an X protocol error, which would
    // otherwise end the process before the caller's fallback.
    platform_x11_errors_begin();
    SDL_GLContext made = window ? SDL_GL_CreateContext(window) : nullptr;
    const PlatformX11Error x_error = platform_x11_errors_end();
    // A context returned along with an X error counts as refused; it is released from the window
    // before deletion.
    if (made && x_error.count) {
        SDL_GL_MakeCurrent(window, nullptr);
        SDL_GL_DeleteContext(made);
        made = nullptr;
    }
    if (!made) {
        char text[160];
        if (x_error.count)
            snprintf(text, sizeof text, "the GL driver refused a context (X error %u, request %u.%u)",
                     unsigned(x_error.error_code), unsigned(x_error.request_code), unsigned(x_error.minor_code));
        say(x_error.count ? text : window ? SDL_GetError() : "no window");
        return kGlContextNone;
    }
    SDL_GL_MakeCurrent(window, made);
    const char* missing = nullptr;
    GlContextResult result = kGlContextOk;
    char text[160];
    if (!gl_loader_load(&missing)) {
        snprintf(text, sizeof text, "the driver lacks %s", missing ? missing : "an entry point");
        result = kGlContextNoProcs;
    } else if (gl_loader_context_version() < 33) {
        snprintf(text, sizeof text, "You need OpenGL 3.3 (the driver offers %s)",
                 g_gl.GetString(GL_VERSION) ? reinterpret_cast<const char*>(g_gl.GetString(GL_VERSION)) : "less");
        result = kGlContextTooOld;
    }
    // The reason is already formatted in text, so the table and context can go; the caller's
    // pointer stays null from the start.
    if (result != kGlContextOk) {
        say(text);
        g_gl = GlProcs{};
        SDL_GL_MakeCurrent(window, nullptr);
        SDL_GL_DeleteContext(made);
        return result;
    }
    if (context) *context = made;
    return kGlContextOk;
}
