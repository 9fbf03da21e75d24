// CommandsRun: the state host_commands.cpp keeps for one run, one part of the host's run record
// (host/host_run.h), reached through its accessor below.
#pragma once

#include <cstdint>

// host_commands.cpp: what the host commands change. Shared: the main loop reads the flags,
// the pad words and the requests and takes the requests; the settings' live apply, the
// in-game launcher and the script host follow the window flags, the cursor and turbo.
struct CommandsRun {
    bool paused = false;
    bool pause_dimmed = false;   // the pause came from PauseDimmed: the held picture is darkened
    bool turbo = false;
    uint32_t pad_word_12 = 0;        // keyboard word of players 1 and 2 (player 2 in bits 12-23)
    uint16_t keymap_words[6] = {};   // [KeyMap] words of players 3-8
    // Menu requests raised by commands and taken by the main loop.
    bool request_save_state_menu = false;
    bool request_rewind = false;
    bool request_launcher = false;
    // A command changed a saved setting: at exit config.ini is rewritten.
    bool settings_changed = false;
    bool cursor_visible = true;
    // SDL window flags of the game window; SDL_WINDOW_RESIZABLE at first (the value is checked
    // against SDL's in host_commands.cpp, so this header needs no SDL).
    uint32_t window_flags = 0x20;
};
CommandsRun& commands_run();   // the run record's, host_run().commands
