// Memory cards and paks: their paths, formatting and creating a card file, probing
// and toggling them, and the cartridge and battery paths of a pak.
#include "launcher/memcard.h"

#include <cstring>
#include <vector>

#include "launcher/launcher_state.h"
#include "launcher/options.h"
#include "platform/platform.h"

namespace {

// Keeps the card and pak paths as text inside the settings slots, and beside them what the host's
// probe callbacks said about the files. The setters store a path and then run the matching probe,
// which wipes the old result before it can return early, so a missing callback, an empty path or a
// failed probe leaves the slot unprobed and not stale. A path spans kLauncherPathSize / 4 slots of
// four bytes, and that stride turns a card or pak number into a slot index.
constexpr int kSlotsPerPath = static_cast<int>(kLauncherPathSize / 4);   // settings slots per path

bool card_slot(int slot) { return slot >= 0 && slot < kLauncherCardSlots; }

// The seat count follows the multitap setting and the game's player count, so a slot accepted once
// may be refused later; its stored paths then stay as they are.
bool pak_slot(const LauncherState* state, int slot) {
    return state && slot >= 0 && slot < kLauncherPakSlots && slot < hdk_player_seat_count(state);
}

char* card_path(LauncherState* state, int slot) { return hdk_setting_text(state, kSlotCardPath + kSlotsPerPath * slot); }
char* cartridge_path(LauncherState* state, int slot) {
    return hdk_setting_text(state, kSlotPakCartridge + kSlotsPerPath * slot);
}
const char* cartridge_path(const LauncherState* state, int slot) {
    return hdk_setting_text(state, kSlotPakCartridge + kSlotsPerPath * slot);
}
char* battery_path(LauncherState* state, int slot) {
    return hdk_setting_text(state, kSlotPakBatterySave + kSlotsPerPath * slot);
}

// Each frame's last byte is the XOR of its other 127.
void seal_frame(uint8_t* frame) {
    uint8_t x = 0;
    for (size_t i = 0; i < kMemcardFrameSize - 1; ++i) x ^= frame[i];
    frame[kMemcardFrameSize - 1] = x;
}

}  // namespace

void hdk_memcard_format(uint8_t* image) {
    if (!image) return;
    // Frame 0 is left out here, and the other frames of block 0 are overwritten below, so what
    // keeps this fill is data blocks 1 to 15.
    std::memset(image + kMemcardFrameSize, 0xFF, kMemcardImageSize - kMemcardFrameSize);
    uint8_t* header = image;
    std::memset(header, 0, kMemcardFrameSize);
    header[0] = 'M';
    header[1] = 'C';
    // Sealing comes after the last byte is set: 'M' (0x4D) XOR 'C' (0x43) puts 0x0E in byte 127.
    seal_frame(header);
    for (int f = 1; f <= 35; ++f) {
        uint8_t* frame = image + kMemcardFrameSize * f;
        std::memset(frame, 0, kMemcardFrameSize);
        if (f <= 15) {
            frame[0] = 0xA0;                         // a free directory entry
        } else {
            std::memset(frame, 0xFF, 4);             // no broken sector
        }
        frame[8] = frame[9] = 0xFF;                  // no next block
        // The pair of 0xFF bytes cancels out in the XOR, so a directory frame ends in 0xA0 and a
        // broken-sector frame in 0.
        seal_frame(frame);
    }
    std::memset(image + kMemcardFrameSize * 36, 0, kMemcardFrameSize * (62 - 36 + 1));
    std::memcpy(image + kMemcardFrameSize * 63, header, kMemcardFrameSize);
}

int hdk_memcard_create_file(const char* path) {
    if (hdk_text_empty(path)) return -1;
    std::vector<uint8_t> image(kMemcardImageSize);
    hdk_memcard_format(image.data());
    return platform_write_new_file(path, image.data(), image.size()) ? 0 : -1;
}

void hdk_set_memory_card(LauncherState* state, int slot, const char* path) {
    if (!state || !card_slot(slot) || hdk_text_empty(path)) return;
    // The file comes first: if it cannot be created, the slot keeps its earlier card, path and
    // probe result.
    if (hdk_memcard_create_file(path) != 0) return;
    hdk_copy_text(card_path(state, slot), kLauncherPathSize, path);
    state->card_created[slot] = 0;
    hdk_probe_memory_card(state, slot);
    state->card_created[slot] = 1;
}

void hdk_set_memory_card_path(LauncherState* state, int slot, const char* path) {
    if (!state || !card_slot(slot)) return;
    hdk_copy_text(card_path(state, slot), kLauncherPathSize, path);
    state->card_created[slot] = 0;
    hdk_probe_memory_card(state, slot);
}

void hdk_probe_memory_card(LauncherState* state, int slot) {
    if (!state || !card_slot(slot)) return;
    // What an earlier card held says nothing about this one.
    state->card_probed[slot] = 0;
    state->card_valid[slot] = 0;
    state->card_blocks[slot] = 0;
    const char* path = card_path(state, slot);
    if (!state->card_probe_cb || !*path) return;
    CardInfo info{};
    if (!state->card_probe_cb(path, &info)) return;
    uint16_t blocks = 0;
    // Blocks 0 and 2 in use give binary 101, that is 5; the mask is built aside and stored only
    // after a successful probe.
    for (int i = 0; i < kLauncherCardDataBlocks; ++i)
        if (info.blocks[i]) blocks |= static_cast<uint16_t>(1u << i);
    state->card_blocks[slot] = blocks;
    state->card_probed[slot] = 1;
    // Probed and valid are separate: a probe that succeeds but reports a bad card leaves probed 1
    // and valid 0.
    state->card_valid[slot] = info.valid ? 1 : 0;
}

uint16_t hdk_memory_card_flags(const LauncherState* state, int slot) {
    if (!state || !card_slot(slot) || !state->card_probed[slot]) return 0;
    return state->card_blocks[slot];
}

bool hdk_memory_card_probed(const LauncherState* state, int slot) {
    return state && card_slot(slot) && state->card_probed[slot];
}

void hdk_toggle_memory_card(LauncherState* state, int slot) {
    if (!state || !card_slot(slot)) return;
    int32_t& enabled = state->settings.slot[kSlotCardEnabled + slot];
    enabled = enabled == 0 ? 1 : 0;
}

void hdk_probe_pak(LauncherState* state, int slot) {
    if (!pak_slot(state, slot)) return;
    std::memset(&state->hdk_pak_probe[slot], 0, sizeof state->hdk_pak_probe[slot]);
    state->pak_probed[slot] = 0;
    const char* cartridge = cartridge_path(state, slot);
    if (!state->pak_probe_cb || !*cartridge) return;
    const char* battery = battery_path(state, slot);
    PakInfo info{};
    // An empty battery path goes to the callback as null, which tells it that the cartridge has no
    // save chosen.
    if (!state->pak_probe_cb(cartridge, *battery ? battery : nullptr, &info)) return;
    state->hdk_pak_probe[slot] = info;
    state->pak_probed[slot] = 1;
}

void hdk_set_pak_cartridge(LauncherState* state, int slot, const char* path) {
    if (!pak_slot(state, slot)) return;
    hdk_copy_text(cartridge_path(state, slot), kLauncherPathSize, path);
    // Choosing a cartridge also switches on a pak that was off (-1); an empty path leaves the
    // state alone.
    if (*cartridge_path(state, slot)) state->settings.slot[kSlotPakState + slot] = 1;
    hdk_probe_pak(state, slot);
}

void hdk_set_pak_battery_save(LauncherState* state, int slot, const char* path) {
    if (!pak_slot(state, slot)) return;
    hdk_copy_text(battery_path(state, slot), kLauncherPathSize, path);
    hdk_probe_pak(state, slot);
}

void hdk_remove_pak_cartridge(LauncherState* state, int slot) {
    if (!pak_slot(state, slot)) return;
    cartridge_path(state, slot)[0] = '\0';
    battery_path(state, slot)[0] = '\0';
    state->settings.slot[kSlotPakState + slot] = 0;
    hdk_probe_pak(state, slot);
}

void hdk_toggle_pak(LauncherState* state, int slot) {
    if (!pak_slot(state, slot)) return;
    // Off is stored as -1 because 0 with a cartridge path still counts as present in
    // hdk_pak_state.
    state->settings.slot[kSlotPakState + slot] = hdk_pak_state(state, slot) ? -1 : 1;
}

bool hdk_pak_state(const LauncherState* state, int slot) {
    if (!pak_slot(state, slot)) return false;
    // Above 0 is present, below 0 is absent, and 0 leaves it to whether a cartridge path is set.
    int32_t mode = state->settings.slot[kSlotPakState + slot];
    return mode > 0 || (mode == 0 && *cartridge_path(state, slot));
}
