// The process-wide console booted the way the desktop start-up does it (title table, then
// SnesInit over a ROM image), for tests that run the real areas together.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Snes;
struct GameInfo;

// Reads a built test ROM from the ROM output directory; empty when it is missing.
std::vector<uint8_t> int_read_rom(const std::string& name);

// Installs the title table (null: none) and runs SnesInit on the image. The program never tears
// a console down; every console made here stays reachable for the rest of the test program.
// The frame driver starts over, so the first frame runs from the RESET vector.
Snes* int_boot(const std::vector<uint8_t>& image, const GameInfo* info = nullptr);
// As int_boot, but dispatch keeps the tables it has, as in the program, where the title's
// module is registered before any ROM is loaded.
Snes* int_boot_as_program(const std::vector<uint8_t>& image, const GameInfo* info);

// Boots a built test ROM (int_read_rom, int_boot) and runs frames until WRAM[`address`] holds
// `value`, at most `max_frames`; null when the ROM is missing, is refused, or never got there.
Snes* int_boot_until(const std::string& rom_name, const GameInfo* info, uint32_t address, uint8_t value, int max_frames);

// A test title: the frame driver's run-frame, draw and reset hooks and nothing else; no
// compiled entries are installed, so the interpreter runs every instruction.
const GameInfo* int_test_title();

// The host frame buffer the PPU draws into after int_boot: 256 x 224 pixels 0x00RRGGBB.
constexpr int kIntWidth = 256;
constexpr int kIntHeight = 224;
uint32_t* int_frame_buffer();

// One host frame: the per-frame runner, then the title's draw as the host's after-frame does.
void int_run_frames(int count);

// FNV-1a 32 over a byte range, for comparing memories between runs.
uint32_t int_fnv(const void* bytes, size_t size);

// Folds what one frame left behind into `h` (start from kIntFoldStart): the picture, WRAM,
// sound RAM, the CPU's registers and clocks, the console's clock and the bridge's progress
// counters (which decide quiescence and APU catch-up). Equal folds over a run's frames mean
// the same frames, instruction for instruction.
constexpr uint32_t kIntFoldStart = 2166136261u;
uint32_t int_fold_frame(uint32_t h, const Snes* snes);

// The console payload of a state as the program writes it; empty when the write fails or does
// not fill the size its measure gave.
std::vector<uint8_t> int_console_state(Snes* snes);

// The colour (15-bit BGR) of the still picture of still_picture.inc at BG coordinates (x, y):
// tile 1 (diagonal colours) where the tile column and row differ in parity, tile 2 (colour 1)
// elsewhere; colour 0 shows the backdrop.
uint16_t int_still_picture_colour(int x, int y);

// Writes the frame buffer as a binary PPM into the build directory; the path, or "" on failure.
std::string int_write_ppm(const std::string& name);
