// A console for the save tests: a blank-cartridge console (2 KB of save RAM) started on a reset
// machine for each test, a title table whose extra block is the running program's block, and
// a scratch working directory per test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/game_info.h"
#include "runtime/bridge_bus.h"
#include "runtime/deadline.h"
#include "runtime/frame_driver.h"
#include "services/support/saves_files.h"

struct Snes;

struct SavesFixture {
    Snes* snes = nullptr;
    GameInfo info{};
    std::string dir;
    std::string old_dir;
    explicit SavesFixture(const char* name);
    ~SavesFixture();
};

// Moves the machine somewhere that depends on the seed: WRAM, save RAM, audio RAM, a DMA
// register, the clock and the running CPU.
void saves_disturb(int seed);
// Everything a state carries: the console payload and the running program's block.
std::vector<uint8_t> saves_fingerprint();
std::vector<uint8_t> saves_file_bytes(const std::string& path);
void saves_write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);
