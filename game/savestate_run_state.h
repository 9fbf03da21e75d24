// The title's block of a save state: the running program, which the console payload does not
// hold (the CPU registers and clocks, the frame driver's resume point, the bridge's block, the
// APU's place on the guest clock and the memory-refresh carry), behind the identity of the ROM
// image the state was made from.
//
// The title's extra-block hooks carry it: its writer is savestate_run_state_write and its
// reader savestate_run_state_read. The reader checks the whole block before it applies
// anything, and on the dry pass's count-only stream it checks without applying, so a bad block
// refuses the load before the console changes; the reason goes to the stream's refusal note.
// The block opens with the ROM identity block ("ROMI", u32 40, the SHA-256 of the ROM image);
// a state of another ROM is refused, and one without the identity block (written before it
// existed) is loaded unchecked.
#pragma once

#include <cstdint>

struct StateStream;

constexpr uint32_t kRunStateMagic = 0x52555043;     // "CPUR"
constexpr uint32_t kRomIdentitySize = 32;
void savestate_run_state_write(StateStream* stream);
void savestate_run_state_read(StateStream* stream, uint32_t version);
uint32_t savestate_run_state_size();               // the "CPUR" block
uint32_t savestate_rom_identity_block_size();      // the "ROMI" block in front of it
// The host names the running ROM once it is loaded (nullptr or all zero: unknown, no check).
void savestate_set_rom_identity(const uint8_t* sha256);
