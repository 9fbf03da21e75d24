// BindingsRun: the state host_bindings.cpp keeps for one run, one part of the host's run record
// (host/host_run.h), reached through its accessor below.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host_bindings.h"
#include "host/host_limits.h"

// host_bindings.cpp: the [KeyMap] and [GamepadMap] tables with the default keys the title
// chose, and what the reading of the files migrated.
struct BindingsRun {
    static constexpr int kBuckets = 255;
    static constexpr int kPadSlots = kPlayers * 17;
    struct Key {
        uint16_t key_code;
        uint16_t command;
        uint16_t next;   // index + 1, 0 ends the chain
    };
    struct Pad {
        uint32_t required;
        uint16_t command;
        uint16_t next;
    };
    uint16_t heads[kBuckets] = {};
    std::vector<Key> keys;
    uint16_t pad_heads[kPadSlots] = {};
    std::vector<Pad> pads;
    bool row_named[kKeyTableRows] = {};
    uint8_t player_named = 0;   // players whose gamepad rows a file named (bit 0 = player 1)
    bool alternate = false;
    bool volume_migrated = false;
    bool deadzone_migrated = false;
    int player_count = 2;
    uint16_t default_keys[156] = {};
    bool defaults_ready = false;
};
BindingsRun& bindings_run();   // the run record's, host_run().bindings
