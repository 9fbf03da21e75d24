// The fatal path and the audio lock of the lower folders, forwarded to what the host
// installed at start-up.
#include "base/base_hooks.h"

#include <cstdlib>

#include "base/log.h"

namespace {

[[noreturn]] void default_fatal(const char* component, const char* message) {
    log_message(LogLevel::Fatal, component, "Error: %s\n", message);
    log_flush();
    std::exit(1);
}
void no_lock() {}

void (*g_fatal_handler)(const char*) = nullptr;
void (*g_lock)() = no_lock;
void (*g_unlock)() = no_lock;

}  // namespace

void base_fatal(const char* message) { base_fatal_from("fatal", message); }

void base_fatal_from(const char* component, const char* message) {
    const char* text = message ? message : "(null)";
    // What this thread logged without its line end yet is printed before the fatal report.
    log_flush();
    if (g_fatal_handler) g_fatal_handler(text);
    default_fatal(component ? component : "fatal", text);
}

void base_set_fatal_handler(void (*handler)(const char*)) { g_fatal_handler = handler; }

void base_audio_lock() { g_lock(); }
void base_audio_unlock() { g_unlock(); }

void base_set_audio_lock(void (*lock)(), void (*unlock)()) {
    g_lock = lock ? lock : no_lock;
    g_unlock = unlock ? unlock : no_lock;
}
