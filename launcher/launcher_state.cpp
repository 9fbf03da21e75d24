// Helpers on the launcher's state record: bounded text copy, the noun for the
// game's media, and whether the family runs from discs.
#include "launcher/launcher_state.h"

#include <cstring>

void hdk_copy_text(char* field, size_t size, const char* text) {
    if (!field || size == 0) return;
    size_t n = text ? strnlen(text, size - 1) : 0;
    if (n) std::memmove(field, text, n);
    field[n] = '\0';
}

const char* hdk_media_noun(const LauncherState* state) {
    return state && !hdk_text_empty(state->media_noun) ? state->media_noun : "ROM";
}

bool hdk_is_disc_family(const LauncherState* state) {
    return state && state->platform && state->platform->media_kind == kMediaDisc;
}
