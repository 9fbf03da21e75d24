// Frame presentation: the host frame buffer into one presented frame of the active output,
// with optional frame blending, screenshots and the present log.
#pragma once

#include <cstdint>
#include <cstdio>

struct FrameBlendBuffer {
    uint32_t* pixels;
    uint64_t capacity;   // pixels allocated
    uint32_t width, height;
    uint8_t valid;
};

FrameBlendBuffer* frame_blend_create();
void frame_blend_destroy(FrameBlendBuffer* buffer);
void frame_blend_reset(FrameBlendBuffer* buffer);
bool frame_blend_apply(FrameBlendBuffer* buffer, uint32_t* pixels, int w, int h, int pitch);
bool frame_blend_mix(FrameBlendBuffer* buffer, uint32_t* pixels, int w, int h, int pitch);
// Per byte floor((a + b) / 2), no carry between bytes.
inline uint32_t frame_blend_pixel(uint32_t a, uint32_t b) { return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu); }

FrameBlendBuffer* host_frame_blend_buffer();
void host_set_frame_blend_buffer(FrameBlendBuffer* buffer);
void host_frame_blend_marker_clear();

// The frame number the main loop publishes for the presenter, and the blend alpha it hands in.
void host_present_set_frame(uint32_t frame, double alpha);
void host_present_frame();
// While the game is held: the last presented picture again (darkened for PauseDimmed; black
// before the first frame) with the badge line and toasts, through the installed output.
void host_present_held(bool dimmed);
// True when the badge line, a toast or the volume bar changed since the last composition.
bool host_overlays_changed();
uint64_t host_present_count();

void host_write_ppm(const char* path, const uint32_t* pixels, int pitch, int w, int h, uint32_t frame, bool log);
void host_request_screenshot();
// The file a screenshot key writes: "screenshots/screenshot_<local time>.bmp", made unique
// with "_2", "_3" ... when a shot of the same second exists. The folder is created. 1 when a
// free name was found.
int host_screenshot_path(char* buffer, int size);
int host_screenshot_path_at(const char* stamp, char* buffer, int size);

// The last presented picture (ARGB), for the frozen-overlay presenter.
const uint32_t* host_last_picture(int* width, int* height);

// What the presenter holds open, given back before the run record forgets it: the present log
// is closed and the frame blend buffer freed.
void host_present_release();
