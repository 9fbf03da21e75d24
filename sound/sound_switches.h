// The VELKOR_ switches the sound unit reads: name, rule and meaning of each, checked by the
// build against the switches the folder's sources name.
#pragma once

#include "base/switches.h"

inline constexpr SwitchInfo kSoundSwitches[] = {
    {"VELKOR_MSU1", "text", "the MSU-1 pack: a path and stem, or 1/on/auto/true for the ROM's own (off unset)"},
    {"VELKOR_AUDIO_STATS", "on", "prints the audio statistics once a second: 1 on standard error, else a file path"},
    {"VELKOR_AUDIO_SHADOW", "on unless 0", "runs the shadow mixer beside the S-DSP"},
    {"VELKOR_SPC_TRACE", "set", "traces the SPC700 when it halts"},
};
