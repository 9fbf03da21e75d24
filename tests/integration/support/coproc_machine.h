// The whole machine for the coprocessor tests: a ROM booted the way the desktop start-up does
// it, with a title table that carries the running program in its save-state block, and real
// frames run as the host's main loop runs them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Snes;

std::vector<uint8_t> coproc_read_rom(const std::string& name);
// Writes the LoROM header checksum of a patched image (the 16-bit sum with the checksum
// field at $0000 and its complement at $FFFF).
void coproc_fix_checksum(std::vector<uint8_t>& image);

// Null when the image is refused. The console stays alive for the rest of the program.
Snes* coproc_boot(const std::vector<uint8_t>& image);

struct CoprocFrame {
    uint32_t wram_crc;
    uint32_t vram_crc;
    uint32_t picture_crc;
    bool operator==(const CoprocFrame&) const = default;
};
CoprocFrame coproc_frame();
std::vector<CoprocFrame> coproc_frames(int count);

// The state of the whole machine in memory, as a save-state file holds it.
std::vector<uint8_t> coproc_save_state();
// The save-file record the coprocessor tests save and load through (one for the program).
struct SaveFiles;
SaveFiles& coproc_saves();
bool coproc_load_state(const std::vector<uint8_t>& state);
