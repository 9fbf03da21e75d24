// The source of the host's settings that a title's presentation hooks read: the host
// installs it at start-up, and without one the settings read as zero.
#include "runtime/game_info.h"

namespace {
GameHostSettings (*g_settings_source)() = nullptr;
}

void game_set_host_settings_source(GameHostSettings (*source)()) { g_settings_source = source; }

GameHostSettings game_host_settings() { return g_settings_source ? g_settings_source() : GameHostSettings{0, 0}; }
