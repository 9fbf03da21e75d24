// Counting X protocol errors around GL driver calls, through the Xlib the video driver loaded.
#include "platform/x11_errors.h"

#include <dlfcn.h>

namespace {

// The leading members of Xlib's XErrorEvent, in its layout.
struct XErrorEventHead {
    int type;
    void* display;
    unsigned long resource_id;
    unsigned long serial;
    unsigned char error_code, request_code, minor_code;
};

using XErrorHandlerFn = int (*)(void* display, XErrorEventHead* event);
using XSetErrorHandlerFn = XErrorHandlerFn (*)(XErrorHandlerFn handler);

struct X11Trap {
    XSetErrorHandlerFn set_handler = nullptr;
    XErrorHandlerFn previous = nullptr;   // Xlib's (or whoever's) handler before ours
    bool installed = false;
    int depth = 0;
    PlatformX11Error seen{};
};
X11Trap g_x11;

int count_error(void* display, XErrorEventHead* event) {
    // Outside a begin/end the error is what it always was.
    if (g_x11.depth == 0) return g_x11.previous ? g_x11.previous(display, event) : 0;
    if (g_x11.seen.count++ == 0 && event) {
        g_x11.seen.error_code = event->error_code;
        g_x11.seen.request_code = event->request_code;
        g_x11.seen.minor_code = event->minor_code;
    }
    return 0;
}

}  // namespace

void platform_x11_errors_begin() {
    if (!g_x11.installed) {
        // Only an Xlib that is already in the process: the video driver's, whose handler it is.
        void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (!xlib) return;
        g_x11.set_handler = reinterpret_cast<XSetErrorHandlerFn>(dlsym(xlib, "XSetErrorHandler"));
        if (!g_x11.set_handler) return;
        // Installed once and kept: a handler that SDL installs for a moment of its own saves
        // and restores this one, and an error that arrives late is passed on as before.
        g_x11.previous = g_x11.set_handler(count_error);
        g_x11.installed = true;
    }
    if (g_x11.depth++ == 0) g_x11.seen = PlatformX11Error{};
}

PlatformX11Error platform_x11_errors_end() {
    if (!g_x11.installed || g_x11.depth == 0) return PlatformX11Error{};
    --g_x11.depth;
    return g_x11.seen;
}
