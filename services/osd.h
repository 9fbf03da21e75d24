// On-screen messages: frame-rate badge, turbo badge, volume bar and toasts.
#pragma once

#include <cstdint>

void osd_fps_sample();
void osd_show_fps(int on);
void osd_toggle_fps();
void osd_show_turbo(int on);
void osd_set_volume(int volume);
int osd_banner_image(const uint32_t** pixels, int* width, int* height);
int osd_volume_image(const uint32_t** pixels, int* width, int* height);
void osd_clear_dirty();
