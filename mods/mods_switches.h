// The VELKOR_ switches the mod system names: it reads none, it sets the MSU-1 pack that the
// sound unit reads when the console starts.
#pragma once

#include "base/switches.h"

inline constexpr SwitchInfo kModsSwitches[] = {
    {"VELKOR_MSU1", "path", "set (or removed) by a committed plan to its enabled MSU-1 pack, replacing a value from outside"},
};
