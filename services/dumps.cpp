#include "services/dumps.h"

#include <cstdio>
#include <cstring>

// The default conversion copies the packed picture rows into the destination rows.
void dump_frame_bmp_capture(uint32_t* destination, int pitch, const uint32_t* source, int width, int height) {
    if (!destination || !source || width < 1 || height < 1 || pitch < width * 4) return;
    for (int y = 0; y < height; ++y)
        memcpy(reinterpret_cast<uint8_t*>(destination) + static_cast<long>(y) * pitch,
               source + static_cast<long>(y) * width, static_cast<size_t>(width) * 4);
    // Feature-off form: the environment-driven BMP capture arrives with the dump service.
}

// Feature-off form: frame dumps are not written yet; the run goes on without them.
void dump_framedump_start(const char* directory) {
    fprintf(stderr, "framedump: not available in this build; '%s' ignored\n", directory ? directory : "");
}
void dump_framedump_bmp(uint32_t, const uint32_t*, int, int, int) {}
void dump_framedump_video(uint32_t, const Ppu*) {}
