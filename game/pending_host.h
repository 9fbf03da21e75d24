// The desktop host's entry point and the two display settings the title's presentation hooks
// read, until host/ lands.
#pragma once

#include <cstdint>

struct GameDescriptor;

int velkor_desktop_main(const GameDescriptor* descriptor, int argc, char** argv);
uint8_t host_setting_display_aspect();      // "DisplayAspect", 0..3
bool host_setting_ignore_aspect_ratio();    // "IgnoreAspectRatio"
