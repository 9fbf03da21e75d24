// The machine's timing, shared by every folder that counts its clocks: the master clock runs
// 1364 cycles per scan line and 262 lines per frame (no short line, no interlace, no PAL
// timing), and the sound unit runs 17088 APU cycles in the same frame (534 samples of 32).
#pragma once

#include <cstdint>

constexpr uint32_t kSnesLineCycles = 1364;
constexpr uint32_t kSnesLinesPerFrame = 262;
constexpr uint64_t kSnesFrameCycles = uint64_t(kSnesLineCycles) * kSnesLinesPerFrame;   // 357368
constexpr uint32_t kApuCyclesPerFrame = 17088;
