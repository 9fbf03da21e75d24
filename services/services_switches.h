// The VELKOR_ switches the services read: frame captures, frame dumps, the state dump's folder
// the crash drill, run-ahead and rewind.
#pragma once

#include "base/switches.h"

// Describes the services' switches as plain data, one row per switch: its name, the kind of value
// it takes and a help text. Nothing here reads a switch or checks a value. Defaults, shown as
// "unset", and ranges such as 4 to 240 are just words in the help text, so editing them does not
// change how a switch behaves; keep them in step with the code that reads it. Being inline
// constexpr, the table may be included by several source files without clashing definitions.
inline constexpr SwitchInfo kServicesSwitches[] = {
    {"VELKOR_FRAME_BMP", "path", "writes one presented frame as a BMP file"},
    {"VELKOR_FRAME_BMP_FRAME", "number", "the frame VELKOR_FRAME_BMP takes (the first unset)"},
    {"VELKOR_FRAME_BMP_DIR", "path", "a folder that gets a numbered series of presented frames"},
    {"VELKOR_FRAME_BMP_START", "number", "the first frame of the series (0 unset)"},
    {"VELKOR_FRAME_BMP_END", "number", "the last frame of the series (no end unset)"},
    {"VELKOR_FRAME_BMP_STEP", "number", "frames between two of the series (60 unset)"},
    {"VELKOR_FRAMEDUMP_PIXELS", "text", "1: the frame dump writes each frame's picture too"},
    {"VELKOR_FRAMEDUMP_START", "number", "the first frame the frame dump writes (0 unset)"},
    {"VELKOR_FRAMEDUMP_END", "number", "the last frame the frame dump writes (no end unset)"},
    {"VELKOR_FRAMEDUMP_VIDEO", "text", "1: the frame dump writes each frame's video memory too (read every frame)"},
    {"VELKOR_DUMP_DIR", "path", "the folder the input script's state dumps go to (the working folder unset)"},
    {"VELKOR_CRASH_TEST", "text", "from the 120th frame: die takes the fatal path, anything else faults"},
    {"VELKOR_RUNAHEAD", "number", "run-ahead depth 0 to 4, over the configured RunAhead"},
    {"VELKOR_REWIND", "text", "beginning with 0: rewind is off; any other value: on (over config.ini)"},
    {"VELKOR_REWIND_DEPTH", "number", "snapshots in the rewind ring, 4 to 240 (the configured depth unset)"},
    {"VELKOR_REWIND_INTERVAL", "number", "frames between rewind snapshots, 1 to 60 (the configured interval unset)"},
};
