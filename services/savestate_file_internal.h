// What the writing and loading halves of the save-state code share: the title's state hooks
// and the current cartridge's magic. For services/savestate_*.cpp only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/cart.h"
#include "console/machine.h"
#include "console/runtime_init.h"
#include "console/snes.h"
#include "runtime/game_info.h"
#include "services/savestate_file.h"

namespace {

inline const GameInfo* game_info() { return runtime_game_info(); }
inline bool gate_refuses(const GameInfo* info) { return info && info->state_gate && !info->state_gate(); }
inline const char* identity_of(const GameInfo* info) { return info && info->state_identity ? info->state_identity() : nullptr; }

inline bool cart_has_dsp1(const Machine& machine) {
    const Snes* s = machine.console;
    return s && s->cart && s->cart->dsp1;
}
inline uint32_t current_magic(const Machine& machine) { return cart_has_dsp1(machine) ? kStateMagicDsp1 : kStateMagicPlain; }

}  // namespace
