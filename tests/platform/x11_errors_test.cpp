// Counting X protocol errors around GL driver calls: between a begin and its end an error
// reaches the counting handler and is kept (the first one's codes), instead of Xlib's handler,
// which would end the process; the counts start again at each outermost begin.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "platform/x11_errors.h"

namespace {

struct FakeErrorEvent {
    int type;
    void* display;
    unsigned long resource_id;
    unsigned long serial;
    unsigned char error_code, request_code, minor_code;
};
using Handler = int (*)(void*, FakeErrorEvent*);
using SetHandler = Handler (*)(Handler);

}  // namespace

TEST(X11Errors, ErrorsBetweenBeginAndEndAreCountedNotFatal) {
    // Loaded as the X11 video driver loads it; no display is needed to call the handler.
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (!xlib) GTEST_SKIP() << "no Xlib on this machine";
    auto set_handler = reinterpret_cast<SetHandler>(dlsym(xlib, "XSetErrorHandler"));
    ASSERT_NE(set_handler, nullptr);

    platform_x11_errors_begin();
    // The handler Xlib calls now: set one for a moment to read it, then put it back.
    Handler installed = set_handler(nullptr);
    set_handler(installed);
    ASSERT_NE(installed, nullptr);
    FakeErrorEvent bad_value{0, nullptr, 0, 1, 2, 150, 3};
    FakeErrorEvent other{0, nullptr, 0, 2, 8, 1, 0};
    EXPECT_EQ(installed(nullptr, &bad_value), 0) << "the error is taken, the process goes on";
    installed(nullptr, &other);
    PlatformX11Error seen = platform_x11_errors_end();
    EXPECT_EQ(seen.count, 2);
    EXPECT_EQ(seen.error_code, 2);
    EXPECT_EQ(seen.request_code, 150);
    EXPECT_EQ(seen.minor_code, 3);

    // A new begin starts from nothing; an end without a begin reports nothing.
    platform_x11_errors_begin();
    EXPECT_EQ(platform_x11_errors_end().count, 0);
    EXPECT_EQ(platform_x11_errors_end().count, 0);
    dlclose(xlib);
}
