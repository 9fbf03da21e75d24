// The save-file layer's state for one run: where the slots and the save RAM live, the save
// RAM's watch for the write after a quiet spell, the last load's refusal, run-ahead's
// keep-audio flag and the failed writes of the run. The host owns one (in its run record) and
// hands it to every save, load, slot and save RAM function; a test makes its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/switches.h"

struct Osd;

constexpr int kSaveDirCapacity = 96;
constexpr int kFileStemCapacity = 64;
constexpr size_t kStateLastErrorSize = 192;

// What the running game's save RAM held when it was last looked at, and what the save RAM
// file holds (as far as this program wrote or read it), for the write after a quiet spell.
struct SramFlush {
    std::vector<uint8_t> seen;
    std::vector<uint8_t> on_disk;
    double changed_at = 0;
    bool pending = false;
};

struct SaveFiles {
    char save_dir[kSaveDirCapacity] = "saves";   // the slots and the save RAM
    char title_dir[kSaveDirCapacity] = "";       // the quick slot's, when set
    char file_stem[kFileStemCapacity] = "";      // a ROM that is not the title's own: its names
    SramFlush flush;
    // While set, a load keeps the sound output ring and the sample voices (run-ahead's rollback
    // replays frames whose sound was already heard).
    bool keep_audio = false;
    char last_error[kStateLastErrorSize] = "";   // why the last load was refused, "" after a success
    DiagLimiter refusal_limiter;                 // the refusals said on the terminal
    int failures = 0;                            // failed writes of the player's saves this run
    Osd* failure_display = nullptr;              // where the first is shown (null: the terminal alone)
};
