// The program's keybinds.ini (host/host_keybinds.h): one SDL key per pad button and player.
// What must hold: the table holds only real scancodes, the pad words only the twelve buttons,
// and what the writer writes reads back as the same table.
#include "fuzz/fuzz_support.h"

#include <SDL.h>

#include "host/host_keybinds.h"

namespace {

std::vector<int> table() {
    std::vector<int> out;
    for (int p = 1; p <= 8; ++p)
        for (int r = 0; r < 12; ++r) {
            const int key = keybinds_get(p, r);
            FUZZ_CHECK(key >= 0 && key < SDL_NUM_SCANCODES);
            out.push_back(key);
        }
    return out;
}

}  // namespace

void fuzz_seeds(FuzzSeeds* seeds) {
    const std::string dir = fuzz_dir() + "/seed";
    fuzz_clear_dir(dir);
    keybinds_init((dir + "/kestrava").c_str());   // a missing file is written with the defaults
    seeds->add("default.ini", fuzz_read_file(dir + "/keybinds.ini"));
    seeds->add_text("players.ini",
                    "# comment\n[player1]\na       = X\nb = Z\nselect  = Right Shift\nup = Up\n[player2]\n  A = Space  \n"
                    "start = enter\nx = None\ny = bogus\nl2 = Q\n[player5]\nr = Keypad +\n[Player1]\na = W\n; other\n");
}

void fuzz_one(const uint8_t* data, size_t size) {
    const std::string dir = fuzz_dir() + "/keys";
    fuzz_clear_dir(dir);
    fuzz_write_file(dir + "/keybinds.ini", data, size);
    keybinds_init((dir + "/kestrava").c_str());
    const std::vector<int> first = table();
    static std::vector<uint8_t> held(SDL_NUM_SCANCODES, 1);
    for (int p = 1; p <= 8; ++p) FUZZ_CHECK(keybinds_pad_state(held.data(), p) < 1u << 12);
    FUZZ_CHECK(keybinds_write((dir + "/keybinds.ini").c_str()));
    keybinds_init((dir + "/kestrava").c_str());
    FUZZ_CHECK(table() == first);
}
