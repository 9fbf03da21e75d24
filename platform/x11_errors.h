// X protocol errors while the host asks the GL driver for something that may fail. Xlib's own
// error handler ends the process on any protocol error; a GL driver that cannot make a context
// reports one (BadValue for X_GLXCreateContext), and the callers have a fallback for exactly
// that failure (the SDL output's software renderer, the launcher's start without a window).
// Between a begin and its end such errors are counted instead; outside, Xlib's handler stands.
// Without Xlib in the process (another video driver) both calls do nothing.
#pragma once

struct PlatformX11Error {
    int count;               // errors seen between the begin and the end
    unsigned char error_code, request_code, minor_code;   // of the first one
};

void platform_x11_errors_begin();
PlatformX11Error platform_x11_errors_end();
