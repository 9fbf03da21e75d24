// The whole machine for save tests that run real frames: a ROM booted the way the desktop
// start-up does it (title table, then SnesInit), frames run as the host's main loop runs them
// (the per-frame runner, then the title's draw into a host frame buffer), and the sound ring
// drained after each frame the way the audio callback would, so the sound of every frame can
// be compared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/game_info.h"
#include "services/support/saves_files.h"

struct Snes;

// The title table of a save test: the frame driver's frame, draw and reset, slot files named
// after `slot_prefix`, and (with `program_block`) the program's run state in every state.
GameInfo saves_machine_title(const char* id, const char* slot_prefix, bool program_block);

// The whole state as a save would write it, in memory.
std::vector<uint8_t> saves_machine_state();

// Reads a ROM image; empty when it is missing.
std::vector<uint8_t> saves_read_rom(const std::string& path);

// Installs the title table and starts a fresh console on the image; the frame driver starts
// over, so the first frame runs from the RESET vector. The console stays alive for the rest
// of the test program (the program never tears one down).
Snes* saves_machine_boot(const std::vector<uint8_t>& image, const GameInfo* info);

constexpr int kSavesFrameWidth = 256;
constexpr int kSavesFrameHeight = 224;

// What one host frame left behind.
struct SavesFrame {
    uint32_t picture_crc;           // CRC-32 of the host frame buffer after the draw
    uint32_t wram_crc;              // CRC-32 of the 128 KB of WRAM
    std::vector<int16_t> sound;     // the ring frames the S-DSP produced, left/right interleaved
};

// Run-ahead's record, as the host would own it: one for the test program. The frames below run
// through it when its depth is 1 or more.
struct Runahead;
Runahead& saves_runahead();
// Runs one host frame and drains the sound ring.
SavesFrame saves_machine_frame();
// The same with a pad word, through run-ahead when it takes the frame (its frame callback
// draws), as the host's main loop runs it.
SavesFrame saves_machine_frame_input(uint32_t input);
// The host frame buffer the draw fills (kSavesFrameWidth x kSavesFrameHeight).
const uint32_t* saves_machine_picture();
std::vector<SavesFrame> saves_machine_frames(int count);
