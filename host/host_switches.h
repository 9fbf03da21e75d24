// The VELKOR_ switches the host reads. Most are host switches looked up by `host_getenv`, which
// also tries the title's own environment prefix; the two marked "direct" are read from the
// environment as they stand.
#pragma once

#include "base/switches.h"

// Lists each switch as a name, the kind of value it takes and a help text; the table itself reads
// nothing from the environment. The defaults in brackets, such as "1 unset", only describe what
// the reading code does, so a changed default has to be changed here too. Some rows lean on their
// neighbours: "the one above" and "that tree" point to the row before, so those pairs must stay
// together and in order. The two "on" switches differ in their text: a value of 0 still counts as
// set for VELKOR_NO_LAUNCHER, but not for VELKOR_FORCE_SETUP.
inline constexpr SwitchInfo kHostSwitches[] = {
    {"VELKOR_RUN_FRAMES", "number", "ends the run after this many guest frames (0 or unset: no end)"},
    {"VELKOR_STATE_TRACE", "path", "a file that gets one line of machine state per frame"},
    {"VELKOR_STATE_TRACE_START_FRAME", "number", "the first frame of the state trace (1 unset)"},
    {"VELKOR_HOST_PROFILE", "number", "non-zero: the host prints its frame-time profile"},
    {"VELKOR_HOST_PROFILE_START_FRAME", "number", "the first frame the profile counts"},
    {"VELKOR_FRAME_TIMING", "path", "a file that gets the timing of every frame at the end of the run"},
    {"VELKOR_VOLUME_DEMO", "number", "sweeps the volume from this frame on, to show the volume bar"},
    {"VELKOR_SCREENSHOT", "path", "writes the presented frame of VELKOR_SCREENSHOT_FRAME as a PPM file"},
    {"VELKOR_SCREENSHOT_FRAME", "number", "the frame of VELKOR_SCREENSHOT (1 unset)"},
    {"VELKOR_SCREENSHOT_DIR", "path", "a folder that gets every presented frame as a numbered PPM file"},
    {"VELKOR_SCREENSHOT_FROM", "number", "the first present the folder gets (0 unset)"},
    {"VELKOR_SCREENSHOT_TO", "number", "the last present the folder gets (no end unset)"},
    {"VELKOR_PRESENT_LOG", "path", "a file that gets a checksum line per present"},
    {"VELKOR_KEYMAP_DUMP", "set", "prints the key map at start-up"},
    {"VELKOR_OVERLAY_SELFTEST_PAD", "number", "attaches the self-test pad, which opens both overlays from this frame on"},
    {"VELKOR_OSD_FPS", "number", "non-zero: shows the frame-rate badge"},
    {"VELKOR_NO_LAUNCHER", "on (direct)", "skips the launcher window (set and not empty)"},
    {"VELKOR_DEBUG_PORT", "number (direct)", "checked to be a port number 1-65535; nothing listens on it"},
    {"VELKOR_INGAME_LAUNCHER_SELFTEST", "number", "opens the in-game launcher at this frame (titles that enable it)"},
    {"VELKOR_INGAME_LAUNCHER_SELFTEST_RESTART", "set", "with the one above: the launcher's return restarts the game"},
    {"VELKOR_PROJECT_ROOT", "path (direct)", "the title's project tree for the launcher's code-generation step"},
    {"VELKOR_BUILD_DIR", "path (direct)", "the build folder of that tree (its \"build\" folder unset)"},
    {"VELKOR_FORCE_SETUP", "on (direct)", "offers the code-generation step as needed (set, not starting with 0)"},
};
