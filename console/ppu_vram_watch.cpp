// The VRAM watch: marks that video memory changed so a consumer can rebuild what it derived
// from it. Nothing in the program enables it; the record is still created on first use.
#include "console/ppu.h"

#include <map>
#include <string>

struct VramWatchState {
    std::string first;
    std::string second = "en";
    std::string third = "off";
    std::map<std::string, std::string> map;
    std::string fourth;
    uint8_t containers[96] = {};
    uint8_t enabled = 0;
    uint8_t second_flag = 1;
    uint8_t dirty = 1;
    uint64_t values[3] = {0, 0, 0};
};

VramWatchState* vram_watch_state() {
    static VramWatchState state;   // one-time, thread-safe construction; destroyed at exit
    return &state;
}

void vram_watch_on_vram_write(uint32_t vram_word_address) {
    (void)vram_word_address;
    VramWatchState* w = vram_watch_state();
    if (w->enabled) w->dirty = 1;
}
