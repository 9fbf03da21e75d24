// Console profiles: the console fields of the launcher record for a console family.
#pragma once

#include <cstdint>

// The console fields of the launcher record, in record order.
struct LauncherConsoleFields {
    int32_t console_flag_1;
    int32_t player_count;
    const char* console_name;
    const char* console_asset_prefix;
    int32_t console_flag_2_to_16[15];
    const char* media_noun;
    int32_t console_flag_17, console_flag_18;
    int32_t rewind_available;
    int32_t console_flag_19;
    int32_t has_extra_actions;
    const char* const* extra_action_names;
    int32_t extra_action_count;
    int32_t console_flag_20;
    const int32_t* extra_action_defaults_1;
    const int32_t* extra_action_defaults_2;
    int32_t console_flag_21, console_flag_22, console_flag_23;
};

bool hdk_console_is_snes(const char* name);
// Fills the console fields for a family name or alias (case-insensitive). 1 for a known
// family; 0 for an unknown name (prefix none, media "ROM") or a null record (nothing written).
int hdk_console_profile_fill(const char* family, LauncherConsoleFields* info);
