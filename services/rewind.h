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
// The filmstrip's image while it is open (1), else 0 with null and zero sizes.
int rewind_image(const uint32_t** pixels, int* width, int* height);
void rewind_cancel();   // closes the filmstrip without committing
void rewind_filmstrip_pump(bool* running);
