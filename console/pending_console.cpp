/*
 * Weak definitions that answer zero or false and give way at link time to ordinary ones.
 */
#include "console/pending_console.h"

__attribute__((weak)) void runtime_get_hv_counters(uint16_t* line, uint16_t* h) {
    if (line) *line = 0;
    if (h) *h = 0;
}
__attribute__((weak)) uint32_t runtime_frame_counter() { return 0; }
__attribute__((weak)) uint8_t runtime_last_hdmaen() { return 0; }
__attribute__((weak)) bool runtime_cart_pal() { return false; }
