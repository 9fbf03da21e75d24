// The VELKOR_ switches the console reads: traces, a layer mask and two tuning values. Each is
// read once and cached.
#pragma once

#include "base/switches.h"

// Describes the console's switches as rows of three strings: the name, the form its value takes
// and its effect. The rows hold no setting and read nothing themselves: the DMA code, for one,
// reads VELKOR_DMA_DEBUG through an EnvSwitch that spells the name again, so a rename has to be
// made in both places. The array's length follows from its rows, and `inline` makes it one shared
// object however many sources include it.
inline constexpr SwitchInfo kConsoleSwitches[] = {
    {"VELKOR_DMA_DEBUG", "set", "traces DMA and HDMA set-up and transfers"},
    {"VELKOR_REG_TRACE", "on unless 0...", "traces the first CPU register writes and DMA triggers (set and not empty)"},
    {"VELKOR_OFFRAILS_STDERR", "on unless 0...", "reports the first code fetch from outside ROM (set and not empty)"},
    {"VELKOR_APU_TOUCH_CYCLES", "number", "APU cycles one CPU access to an APU port is worth, in 256ths (256 unset)"},
    {"VELKOR_LAYER_MASK", "number", "layers the renderer draws: bits 0-3 BG1-BG4, bit 4 OBJ (all unset)"},
    {"VELKOR_WS_OBJ_EDGE_CLIP", "on unless 0...", "clips sprites at the edges of the widescreen margins"},
    {"VELKOR_FPS", "set", "prints the guest frame rate once a second"},
    {"VELKOR_WRAM_TRACE_FILE", "path", "a file that gets the first 8 KB of WRAM after every frame"},
    {"VELKOR_APURAM_TRACE_FILE", "path", "a file that gets the audio RAM after every frame"},
    {"VELKOR_DSPREG_TRACE_FILE", "path", "a file that gets the S-DSP registers after every frame"},
    {"VELKOR_DSPOUT", "path", "a file that gets the S-DSP's output, raw 16-bit stereo frames"},
};
