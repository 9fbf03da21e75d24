// What the two halves of the ROM code (choosing it, identifying it) share: the small text
// helpers of their messages. For host/rom_select.cpp and host/rom_identify.cpp only.
#pragma once

#include <cstdio>

namespace {

inline bool empty_text(const char* text) { return !text || !*text; }

inline void copy_text(char* dst, int size, const char* src) {
    if (!dst || size < 1) return;
    snprintf(dst, static_cast<size_t>(size), "%s", src ? src : "");
}

}  // namespace
