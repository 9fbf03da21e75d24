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
Snes* int_boot(const std::vector<uint8_t>& image, const GameInfo* info = nullptr);
