// The host's environment: the switch lookup, the descriptor, the fatal path and folders.
#include "host/host_env.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "host/host_limits.h"
#include "host/host_text.h"
#include "host/host_window.h"
#include "platform/platform.h"
#include "runtime/game_info.h"
#include "services/crash.h"

namespace {

const GameDescriptor* g_descriptor = nullptr;
void (*g_fatal_hook)() = nullptr;

}  // namespace

const char* host_getenv(const char* name) {
    if (!name) return nullptr;
    char key[96];
    snprintf(key, sizeof key, "VELKOR_%s", name);
    const char* value = platform_getenv(key);
    if (value && *value) return value;
    if (g_descriptor && g_descriptor->env_prefix && *g_descriptor->env_prefix) {
        snprintf(key, sizeof key, "%s_%s", g_descriptor->env_prefix, name);
        value = platform_getenv(key);
        if (value && *value) return value;
    }
    return nullptr;
}

void host_set_fatal_hook(void (*hook)()) { g_fatal_hook = hook; }

void host_fatal(const char* message) {
    const char* text = message ? message : "(null)";
    crash_set_fatal(text);
    // What must outlive the process (the game's save RAM) is written first; a fatal error
    // inside the hook does not run it again.
    static bool in_fatal = false;
    if (!in_fatal && g_fatal_hook) {
        in_fatal = true;
        g_fatal_hook();
    }
    // A message box blocks until someone clicks it: only show one where a person can.
    const char* video = SDL_GetCurrentVideoDriver();
    if (video && strcmp(video, "dummy") != 0 && strcmp(video, "offscreen") != 0)
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, host_window_title(), host_wrap_text(text, kMessageBoxColumns).c_str(),
                                 nullptr);
    log_message(LogLevel::Fatal, "host", "Error: %s\n", text);
    log_flush();
    fflush(stdout);
    fflush(stderr);
    exit(1);
}

int host_mkdir(const char* path) { return path && platform_make_dir(path) ? 0 : -1; }

const GameDescriptor* host_descriptor() { return g_descriptor; }
void host_set_descriptor(const GameDescriptor* descriptor) { g_descriptor = descriptor; }
