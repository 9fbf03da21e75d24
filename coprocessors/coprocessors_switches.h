// The VELKOR_ switches the coprocessors read: where their firmware and data ROM images are, and
// their traces.
#pragma once

#include "base/switches.h"

inline constexpr SwitchInfo kCoprocessorsSwitches[] = {
    {"VELKOR_CX4_ROM", "path", "the CX4 data-ROM file checked first, before cx4.rom and its companions"},
    {"VELKOR_DSP1_ROM", "path", "the 8192-byte DSP-1 firmware image tried first"},
    {"VELKOR_DSP1_TIMING_TRACE", "text", "a value beginning with 1 traces the DSP-1's command timing"},
    {"VELKOR_SDD1_DEBUG", "set", "traces the S-DD1's register writes, reads and decompressions"},
    {"VELKOR_MMC_MAP", "on", "traces the S-DD1 bank mapping of a few watched pages"},
};
