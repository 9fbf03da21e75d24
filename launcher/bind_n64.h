// The n64 family's input.cfg: "<dev>.<input>.<idx>=<field>" lines for the keyboard device
// ("kb") and the one gamepad device shared by all gamepads ("pad"), 18 inputs, two slots each.
// A null or empty path means "input.cfg".
//
// Binding kinds and their fields: 0 none (code -1, not written), 1 "key:%d" (SDL scancode),
// 2 "button:%d", 3 "axis+:%d", 4 "axis-:%d" (SDL gamepad button or axis), 5 "joybtn:%d",
// 6 "joyaxis+:%d", 7 "joyaxis-:%d" (raw joystick).
#pragma once

#include <cstddef>

constexpr int HDK_N64_DEVICES = 2;
constexpr int HDK_N64_INPUTS = 18;
constexpr int HDK_N64_SLOTS = 2;

struct N64Binding {
    int kind;
    int code;
};

void hdk_n64_input_read(const char* path);
int hdk_n64_input_parse_field(const char* text, N64Binding* out);
void hdk_n64_input_get(const char* path, int device, int input, int slot, int* kind_out, int* code_out);
void hdk_n64_input_describe(int kind, int code, char* out, size_t out_size);
void hdk_n64_input_reset_device(const char* path, int device);
// Writes the whole file through "path.tmp" and a move; 1 when written.
int hdk_n64_input_write(const char* path);
// Forgets the loaded table, so the next get or reset reads the file again.
void hdk_n64_input_unload();
