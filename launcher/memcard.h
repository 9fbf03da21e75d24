// Memory-card images and pak slots.
//
// A family that saves to memory cards has two card slots: each holds the path of a card
// image, an enabled switch and what the host's card probe said about the image (which of the
// fifteen data blocks are in use). The launcher can create a blank formatted card itself.
//
// A blank card image, 131,072 bytes: 16 blocks of 8,192 bytes, each 64 frames of 128 bytes.
//   block 0, frame 0       header: "MC", zeros, byte 127 = XOR of bytes 0..126
//   frames 1..15           directory, one per data block: 0xA0 (free), zeros, bytes 8-9 =
//                          0xFF 0xFF (no next block), zeros, XOR byte
//   frames 16..35          broken-sector list: 0xFF x 4, zeros, bytes 8-9 = 0xFF 0xFF,
//                          zeros, XOR byte
//   frames 36..62          zero
//   frame 63               a copy of frame 0
//   blocks 1..15           all 0xFF
//
// A family with controller paks has one pak slot per controller seat: a cartridge image path,
// a battery-save path, a present/absent state and the host's probe of the cartridge.
#pragma once

#include <cstdint>

struct LauncherState;

// ---- Memory cards (slot 0 or 1; any other slot does nothing or gives 0) ---------------------
void hdk_memcard_format(uint8_t* image);   // kMemcardImageSize bytes
// 0 when a new blank image was written to a path that did not exist; -1 otherwise, and then
// no file is left behind.
int hdk_memcard_create_file(const char* path);
// "New": creates a blank card at the path and takes it for the slot.
void hdk_set_memory_card(LauncherState* state, int slot, const char* path);
// "Browse": takes an existing card image for the slot.
void hdk_set_memory_card_path(LauncherState* state, int slot, const char* path);
void hdk_probe_memory_card(LauncherState* state, int slot);
// Bit i: data block i + 1 in use, as the last probe found. A card nobody probed shows no
// blocks in use: the launcher does not guess.
uint16_t hdk_memory_card_flags(const LauncherState* state, int slot);
bool hdk_memory_card_probed(const LauncherState* state, int slot);
void hdk_toggle_memory_card(LauncherState* state, int slot);

// ---- Pak slots (slot 0 .. hdk_player_seat_count - 1; others do nothing or give false) --------
void hdk_probe_pak(LauncherState* state, int slot);
void hdk_set_pak_cartridge(LauncherState* state, int slot, const char* path);
void hdk_set_pak_battery_save(LauncherState* state, int slot, const char* path);
void hdk_remove_pak_cartridge(LauncherState* state, int slot);
void hdk_toggle_pak(LauncherState* state, int slot);
bool hdk_pak_state(const LauncherState* state, int slot);   // the slot has a pak
