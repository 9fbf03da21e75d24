#include "launcher/key_names.h"

#include <SDL.h>

#include <cstring>

int hdk_key_name_to_scancode(const char* name) {
    if (!name || !*name) return 0;
    SDL_Scancode code = SDL_GetScancodeFromName(name);
    if (code != SDL_SCANCODE_UNKNOWN) return code;
    char lower[32];
    size_t n = 0;
    for (; name[n] && n < sizeof lower - 1; ++n) {
        char c = name[n];
        lower[n] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    lower[n] = '\0';
    static const struct { const char* alias; int code; } kAliases[] = {
        {"enter", 40},  {"return", 40}, {"tab", 43},       {"space", 44},  {"lshift", 225},   {"rshift", 229},
        {"lctrl", 224}, {"rctrl", 228}, {"backslash", 49}, {"escape", 41}, {"esc", 41},       {"backspace", 42},
    };
    for (const auto& a : kAliases)
        if (strcmp(lower, a.alias) == 0) return a.code;
    return 0;
}
