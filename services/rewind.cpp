#include "services/rewind.h"

// Feature-off form: no ring is kept, so the filmstrip never opens.
void rewind_configure(int, int, int) {}
void rewind_init() {}
void rewind_free() {}
void rewind_capture() {}
void rewind_offer_frame(const uint32_t*, int, int) {}
int rewind_is_open() { return 0; }
int rewind_open() { return 0; }
int rewind_image(const uint32_t** pixels, int* width, int* height) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
}
void rewind_cancel() {}
void rewind_filmstrip_pump(bool*) {}
