// The launcher tests' shared OpenGL context: made once on the offscreen video driver and
// kept for the rest of the program.
#include "launcher/support/gl_context.h"

#include <SDL.h>

bool launcher_gl_context() {
    static SDL_Window* window = nullptr;
    static SDL_GLContext context = [] {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return SDL_GLContext{nullptr};
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window = SDL_CreateWindow("launcher tests", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        return window ? SDL_GL_CreateContext(window) : SDL_GLContext{nullptr};
    }();
    return context && SDL_GL_MakeCurrent(window, context) == 0;
}
