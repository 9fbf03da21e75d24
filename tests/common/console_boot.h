// Starting a console the way the desktop start-up does it, for test programs that run real
// frames: header-only so each test program's own support code can use it.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "console/ppu.h"
#include "console/runtime_init.h"
#include "console/snes.h"
#include "runtime/game_info.h"
#include "runtime/dispatch.h"
#include "runtime/frame_driver.h"

// A title whose hooks are the frame driver's and nothing more: no compiled entries, no state of
// its own.
inline GameInfo test_frame_driver_title(const char* id) {
    GameInfo info{};
    info.id = id;
    info.run_frame = frame_driver_run;
    info.draw = frame_driver_draw;
    info.reset = frame_driver_reset;
    info.on_reset = frame_driver_console_reset;
    return info;
}

// Installs the title table (null: none) and runs SnesInit on the image with no built-in
// compiled entries (with `keep_tables`, dispatch keeps the set it has, as the program's own
// start-up does after the title registered its module), whose machine reset starts the frame
// driver over (so the first frame runs from the RESET vector), and points the PPU at a cleared
// host frame buffer of `width` x `height` pixels,
// 0x00RRGGBB. Null when SnesInit refuses the image or after 256 consoles. The program never
// tears a console down: every console made here stays reachable for the rest of the program.
inline Snes* test_console_boot(const std::vector<uint8_t>& image, const GameInfo* info,
                               uint32_t* frame_buffer, int width, int height, bool keep_tables = false) {
    // Plain storage with no destructor: the consoles stay reachable for the leak check that
    // runs after the static destructors at exit.
    static Snes* made[256];
    static int made_count = 0;
    if (made_count == 256) return nullptr;
    if (!keep_tables) dispatch_set_builtin_tables(nullptr, 0, nullptr, 0);
    runtime_set_game_info(info);
    Snes* s = SnesInit(image.data(), uint32_t(image.size()));
    if (!s) return nullptr;
    made[made_count++] = s;
    s = made[made_count - 1];   // read back: the table is what keeps the console reachable
    std::memset(frame_buffer, 0, sizeof(uint32_t) * size_t(width) * size_t(height));
    ppu_begin_drawing(s->ppu, frame_buffer, width * 4, 0);
    ppu_set_extra_width(s->ppu, 0);
    return s;
}
