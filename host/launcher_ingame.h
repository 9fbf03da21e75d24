// The in-game launcher: the launcher window opened while a game runs. The guest is frozen and
// its window hidden; on return the new settings reach the running game, or, for a change a
// running game cannot take, the program restarts and resumes from "saves/resume.sav".
#pragma once

#include <cstdint>

// Before the main loop: the current ROM path (shown by the launcher, kept by a restart) and the
// mod packages' state file the pump compares before and after (null or empty: none); the
// self-test switch is read again.
void launcher_ingame_prepare(const char* rom_path, const char* mods_state_path);

// One run of the in-game launcher. running and exit_reason are the main loop's.
void launcher_ingame_pump(bool* running, const char** exit_reason);

// The main loop's step for the in-game launcher (only when the title enables it): the request
// of the OpenLauncher key, the self-test's frame, or the rising edge of the launcher gesture
// runs the pump. True when the pump ran (the pass ends there). The request is cleared always.
bool launcher_ingame_step(uint32_t frame, uint32_t pad_word, uint32_t raw_buttons, bool* running,
                          const char** exit_reason);
