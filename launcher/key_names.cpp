// Key names to scancodes and back: the file names and the display texts of keys,
// with the PSX family's own name table.
#include "launcher/key_names.h"

#include "launcher/launcher_limits.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

namespace {

struct KeyAlias {
    const char* alias;
    int code;
};

const KeyAlias kAliases[] = {
    {"enter", 40},  {"return", 40}, {"tab", 43},       {"space", 44},  {"lshift", 225},   {"rshift", 229},
    {"lctrl", 224}, {"rctrl", 228}, {"backslash", 49}, {"escape", 41}, {"esc", 41},       {"backspace", 42},
};

const KeyAlias kPsxAliases[] = {
    {"lalt", 226}, {"ralt", 230}, {"none", 0}, {"lmb", 513}, {"mmb", 514}, {"rmb", 515},
};

// SDL's own lookup first; then the alias tables, compared with the first 31 characters
// lower-cased. Returns -1 when nothing matched so the psx form can go on.
int lookup(const char* name, bool psx) {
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
    for (const KeyAlias& a : kAliases)
        if (strcmp(lower, a.alias) == 0) return a.code;
    if (!psx) return 0;
    for (const KeyAlias& a : kPsxAliases)
        if (strcmp(lower, a.alias) == 0) return a.code;
    if (strncmp(lower, "mouse", 5) == 0 && lower[5] >= '1' && lower[5] <= '5' && lower[6] == '\0')
        return HDK_MOUSE_CODE_FIRST + (lower[5] - '1');
    return 0;
}

}  // namespace

int hdk_key_name_to_scancode(const char* name) { return lookup(name, false); }

int hdk_psx_key_name_to_scancode(const char* name) { return lookup(name, true); }

const char* hdk_key_file_name(int scancode) {
    static const char* const kMouse[] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
    if (scancode >= HDK_MOUSE_CODE_FIRST && scancode <= HDK_MOUSE_CODE_LAST) return kMouse[scancode - HDK_MOUSE_CODE_FIRST];
    if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return "None";
    const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
    return name && *name ? name : "None";
}

void hdk_key_display_text(int scancode, char* out, size_t out_size) {
    if (!out || out_size == 0) return;
    const char* name = hdk_key_file_name(scancode);
    if (strcmp(name, "None") == 0) name = "(unbound)";
    size_t limit = out_size - 1 < static_cast<size_t>(HDK_BIND_TEXT - 1) ? out_size - 1 : HDK_BIND_TEXT - 1;
    snprintf(out, limit + 1, "%s", name);
}
