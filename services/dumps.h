// Frame dumps: the environment-driven BMP capture inside the host's default frame conversion,
// and the per-frame dump of "--framedump" (work-RAM summary and image, and on request the
// presented picture and the PPU's video memory and registers).
//
// Capture switches, read once at the first conversion: "VELKOR_FRAME_BMP" (a single file),
// "VELKOR_FRAME_BMP_FRAME", "VELKOR_FRAME_BMP_DIR" (a numbered series),
// "VELKOR_FRAME_BMP_START", "VELKOR_FRAME_BMP_END", "VELKOR_FRAME_BMP_STEP". Frame-dump
// switches, read at its start: "VELKOR_FRAMEDUMP_PIXELS", "VELKOR_FRAMEDUMP_START",
// "VELKOR_FRAMEDUMP_END"; "VELKOR_FRAMEDUMP_VIDEO" is read at every frame.
#pragma once

#include <cstdint>

struct Ppu;

// The host's default conversion: copies height rows of width pixels from the packed picture
// into the destination at its pitch (bytes), then performs the BMP capture.
void dump_frame_bmp_capture(uint32_t* destination, int destination_pitch, const uint32_t* source, int width,
                            int height);
// A packed picture as a 32-bit top-down BMP; a file that cannot be created is skipped.
void dump_write_bmp(const char* path, const uint32_t* pixels, int width, int height);

void dump_framedump_start(const char* directory);
// The runtime's per-frame callback: the summary and the work-RAM image of frame N.
void dump_framedump_frame(uint32_t frame, uint8_t* wram);
void dump_write_wram_json(const char* path, uint32_t frame, const uint8_t* wram);
void dump_framedump_bmp(uint32_t frame, const uint32_t* pixels, int pitch, int width, int height);
void dump_framedump_video(uint32_t frame, const Ppu* ppu);

// The capture and frame-dump settings back to their state at start-up: the next call reads
// them again.
void dumps_reset();
