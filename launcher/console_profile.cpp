#include "launcher/console_profile.h"

static bool same_word(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a + 32) : *a;
        if (x != *b) return false;
    }
    return *a == *b;
}

bool hdk_console_is_snes(const char* name) {
    return name && (same_word(name, "snes") || same_word(name, "sfc") || same_word(name, "supernintendo"));
}

int hdk_console_profile_fill(const char* family, LauncherConsoleFields* info) {
    if (!info) return 0;
    if (hdk_console_is_snes(family)) {
        info->console_flag_1 = 1;
        info->console_name = "SUPER NINTENDO";
        info->console_asset_prefix = nullptr;
        info->media_noun = "ROM";
        return 1;
    }
    // Only the family this program runs is described here; other families are unknown.
    info->console_asset_prefix = nullptr;
    info->media_noun = "ROM";
    return 0;
}
