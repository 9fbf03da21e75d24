#include "integration/support/int_harness.h"

#include "console/runtime.h"
#include "console/snes.h"
#include "platform/platform.h"

std::vector<uint8_t> int_read_rom(const std::string& name) {
    std::vector<uint8_t> out;
    platform_read_file(std::string(KESTRAVA_ROM_DIR) + "/" + name, &out);
    return out;
}

Snes* int_boot(const std::vector<uint8_t>& image, const GameInfo* info) {
    static std::vector<Snes*> made;
    runtime_set_game_info(info);
    Snes* s = SnesInit(image.data(), uint32_t(image.size()));
    if (s) made.push_back(s);
    return s;
}
