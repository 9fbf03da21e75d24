// The in-game save-state browser.
#pragma once

#include <cstdint>

int state_menu_check_chord(uint32_t buttons);
int state_menu_is_open();
uint32_t state_menu_fresh_buttons(uint32_t buttons);
void state_menu_pad(uint32_t buttons, uint32_t ticks_ms);
void state_menu_close();
void state_menu_key(int key_code, int repeat);
void state_menu_offer_frame(const uint32_t* pixels, int width, int height);
void state_menu_set_capture(int (*capture)(uint32_t* destination, int capacity, int* width, int* height));
