// The state dump: a snapshot of the running console as a set of files sharing one stem
// (".fb.bgrx", ".fb.bmp", ".wram.bin", ".vram.bin", ".cgram.bin", ".oam.bin", ".sram.bin",
// ".apu_ram.bin", ".regs.json", ".ppuw.tsv", ".dma.tsv", ".gsu.tsv", ".apu.tsv", ".info.json"),
// for offline comparison by tools. It runs between guest frames and only reads console state.
#pragma once

#include <cstddef>
#include <cstdint>

struct Machine;
struct Ppu;

// The PPU as the dumps read it: the register copy and the video memories.
struct DumpPpuView {
    uint8_t inidisp, obsel, bgmode, mosaic;
    uint8_t bgsc[4];
    uint16_t bg_tile;          // the two BG tile-base bytes, BG12NBA low
    uint8_t m7sel, setini;
    uint16_t hscroll[4], vscroll[4];
    int16_t m7[8];             // M7A-M7D, M7X, M7Y, M7HOFS, M7VOFS
    uint16_t fixed_color;
    uint32_t window_select;
    uint8_t window[4];
    uint16_t window_logic;
    uint8_t tm, ts, tmw, tsw, cgadsub, cgwsel;
    const uint16_t* vram;      // 32768 words
    const uint16_t* cgram;     // 256 words
    const uint8_t* oam;        // 512-byte low table then the 32-byte high table
};

// One PPU register write as the write log keeps it.
struct DumpPpuWrite {
    uint32_t frame;
    int16_t line;              // -1: after line 224 of the previous frame
    uint16_t address;
    uint8_t value;
    uint8_t source;            // 0 cpu, 1 dma, 2 hdma, 3 replay
};

// Where the dumps read the PPU. The default reads the console's own PPU; tests install a fake.
struct DumpPpuSource {
    bool (*view)(const Ppu* ppu, DumpPpuView* out);
    // The PPU write history of the machine being dumped.
    uint32_t (*write_log)(const Machine& m, uint32_t frame, DumpPpuWrite* out, uint32_t capacity, int* truncated);
    uint8_t (*layer_mask)();
};
const DumpPpuSource* dump_ppu_source();
void dump_set_ppu_source(const DumpPpuSource* source);   // nullptr: the default
bool dump_ppu_view(const Ppu* ppu, DumpPpuView* out);   // through the current source

// Result 0 when every image of the first group (.fb.bgrx, .fb.bmp, .wram.bin, .vram.bin,
// .cgram.bin, .oam.bin, .sram.bin) was written completely, else -1. `picture` may be null
// (no .fb files). `extra` is the widescreen columns per side.
int state_dump(const Machine& m, const char* directory, const char* stem, const uint32_t* picture, int pitch, int extra, int height,
               uint32_t frame);

// "<directory>/<stem><suffix>" (just "<stem><suffix>" for an empty directory), cut at 1023
// characters.
void dump_build_path(const char* directory, const char* stem, const char* suffix, char* out, size_t size);
// Opens the file for writing; on failure prints "state_dump: cannot open '%s'" and returns -1.
int dump_open_file(const char* directory, const char* stem, const char* suffix, const char* mode);
int dump_write_framebuffer(const char* directory, const char* stem, const uint32_t* picture, int pitch, int extra,
                           int height);
void dump_write_regs_json(const Machine& m, const char* directory, const char* stem, uint32_t frame);

// The picture's width and first column for a pitch and extra columns: 256 + 2E from column 0
// when a row holds that many pixels, else 256 from column E when a row holds 256 + E pixels,
// else from column 0 (never more pixels than a row holds).
void dump_picture_span(int pitch, int extra, int* width, int* first_column);

// Writes a whole buffer to a new file through the platform's file layer, silently. 1 when the
// file was written completely, 0 when it was written short, -1 when it could not be created.
int dump_write_file(const char* path, const void* data, size_t size);
