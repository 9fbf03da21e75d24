// Capacities and thresholds of the desktop host in one place: the audio ring's levels,
// the default rates, binding and buffer limits, and the message-box width.
#pragma once

#include <cstdint>

constexpr uint32_t kAudioPrimeFrames = 2135;          // silence until the ring holds more
constexpr uint32_t kAudioBackpressureFrames = 4096;   // the main thread waits above this
constexpr uint32_t kAudioBackpressureGiveUpMs = 249;  // a stalled device costs at most 250 ms

constexpr double kDefaultSimulationHz = 60.098811862;
constexpr double kDefaultPresentHz = 60.0;

constexpr int kKeyBindingLimit = 10000;   // growth beyond this is fatal ("Too many keys")
constexpr int kPadBindingLimit = 1000;    // "Too many joypad keys"
constexpr int kPlayers = 8;

constexpr int kStagingBytes = 1024 * 240 * 4;   // 983040
constexpr int kBlendBytesLimit = 768000;
constexpr int kFrameTimingRows = 36000;

constexpr int kMessageBoxColumns = 72;   // message box texts are wrapped to this width
constexpr int kConfigIncludeLimit = 64;   // "!include" lines followed from one top config file
constexpr int kConfigIncludeDepthLimit = 10;   // an include deeper than this below the top file is not read

// A ROM path, wherever the host holds one (the command line's choice, rom.cfg, the launchers):
// Linux paths may be as long as the system allows, and a path cut short names another file.
constexpr int kRomPathSize = 4096;
