// The source of the host's settings that a title's presentation hooks read (the host installs
// it at start-up; without one the settings read as zero), and the title's answer whether the
// loaded ROM is its code.
#include "runtime/game_info.h"

namespace {
GameHostSettings (*g_settings_source)() = nullptr;
bool g_rom_is_title_code = false;
}

void game_set_host_settings_source(GameHostSettings (*source)()) { g_settings_source = source; }

GameHostSettings game_host_settings() { return g_settings_source ? g_settings_source() : GameHostSettings{0, 0}; }

void game_set_rom_is_title_code(bool is_title_code) { g_rom_is_title_code = is_title_code; }
bool game_rom_is_title_code() { return g_rom_is_title_code; }
