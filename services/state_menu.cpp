// The save-state browser in its feature-off form: it never opens and holds no buttons
// back.
#include "services/state_menu.h"

// Feature-off form: the browser never opens and holds no buttons back.
int state_menu_check_chord(uint32_t) { return 0; }
int state_menu_is_open() { return 0; }
uint32_t state_menu_fresh_buttons(uint32_t buttons) { return buttons; }
void state_menu_pad(uint32_t, uint32_t) {}
void state_menu_close() {}
void state_menu_key(int, int) {}
void state_menu_offer_frame(const uint32_t*, int, int) {}
void state_menu_set_capture(int (*)(uint32_t*, int, int*, int*)) {}
