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
#include <string>

struct Ppu;

// The BMP capture's switches as read at the first conversion, and how far it went.
struct DumpCapture {
    bool read = false;
    std::string single_path;          // "VELKOR_FRAME_BMP"
    long long single_frame = -1;      // below 0: every 60th conversion
    bool single_done = false;
    uint64_t conversions = 0;
    std::string series_dir;           // "VELKOR_FRAME_BMP_DIR"
    long long next = -1;              // next scheduled frame of the series
    long long end = 0x7FFFFFFF;
    long long step = 60;
};

// "--framedump" as its start set it up.
struct FrameDump {
    bool started = false;
    char directory[512] = {};
    bool pixels = false;
    uint32_t first = 0;
    uint32_t last = 0xFFFFFFFFu;
};

// The dumps' state for one run: the host owns it and hands it to every call; a record made
// afresh reads its switches again.
struct Dumps {
    DumpCapture capture;
    FrameDump framedump;
};

// The host's default conversion: copies height rows of width pixels from the packed picture
// into the destination at its pitch (bytes), then performs the BMP capture.
void dump_frame_bmp_capture(Dumps& dumps, uint32_t* destination, int destination_pitch, const uint32_t* source,
                            int width, int height);
// A packed picture as a 32-bit top-down BMP; a file that cannot be created is skipped.
void dump_write_bmp(const char* path, const uint32_t* pixels, int width, int height);

// Also installs the runtime's post-frame hook, which serves this record from then on.
void dump_framedump_start(Dumps& dumps, const char* directory);
// What that hook does each frame: the summary and the work-RAM image of frame N.
void dump_framedump_frame(Dumps& dumps, uint32_t frame, uint8_t* wram);
void dump_write_wram_json(const char* path, uint32_t frame, const uint8_t* wram);
void dump_framedump_bmp(Dumps& dumps, uint32_t frame, const uint32_t* pixels, int pitch, int width, int height);
void dump_framedump_video(Dumps& dumps, uint32_t frame, const Ppu* ppu);

// The capture and frame-dump settings back to their state at start-up: the next call reads
// them again.
void dumps_reset(Dumps& dumps);
