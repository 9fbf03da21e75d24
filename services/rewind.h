// The rewind ring and its filmstrip.
#pragma once

#include <cstdint>

void rewind_configure(int enabled, int depth, int interval);
void rewind_init();
void rewind_free();
void rewind_capture();
void rewind_offer_frame(const uint32_t* pixels, int width, int height);
int rewind_is_open();
int rewind_open();
void rewind_filmstrip_pump(bool* running);
