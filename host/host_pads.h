// Gamepads and player slots: up to eight SDL game controllers (or raw joysticks without a
// mapping) in eight player slots; their buttons become pad bits or host commands through the
// gamepad bindings, the left stick drives the d-pad and the triggers act as two more buttons.
#pragma once

#include <cstdint>

union SDL_Event;
struct _SDL_Joystick;

// Button numbers 0-14 are SDL's game-controller buttons; 15 and 16 the two triggers.
constexpr int kPadButtonCount = 17;
constexpr int kPadLeftTrigger = 15;
constexpr int kPadRightTrigger = 16;

struct InputSlot {
    uint32_t buttons;          // bit i = button i held
    int32_t device;            // SDL joystick instance id, -1 = free
    _SDL_Joystick* joystick;   // raw joysticks only
    uint8_t raw;
    uint8_t player;
    uint8_t stick_dpad;        // SNES d-pad bits (4 Up, 5 Down, 6 Left, 7 Right) from the left stick
    uint16_t commands[kPadButtonCount];   // command each button triggered when pressed
    int16_t stick_x, stick_y;
};

void host_pads_clear();   // all slots free, words cleared (start-up)
void host_pads_enumerate();
void host_pads_rescan();
void host_pad_open_gamepad(int device_index);
void host_pad_open_joystick(int device_index);
bool host_pad_handle_event(const SDL_Event* event);
InputSlot* host_pad_slot_by_instance(int32_t instance);
void host_pad_axis_to_dpad(InputSlot* slot, int axis, int value);
void host_pad_set_button(InputSlot* slot, int button, bool pressed);
bool host_pad_joystick_claimed(int player, int32_t instance);
int host_pad_player_limit();

struct PadGesture {
    uint32_t pad_mask;     // SNES pad bits
    uint32_t extra_mask;   // gamepad buttons: left stick 1 << 7, right stick 1 << 8
    uint8_t enabled;
    bool latch;            // true while the gesture is held (the main loop's edge detector)
};
void host_parse_gesture(PadGesture* gesture, const char* text, const char* fallback, const char* label,
                        const char* key_name);
int host_parse_gesture_buttons(const char* text, uint32_t* pad_mask, uint32_t* extra_mask, const char* label,
                               const char* key_name);
// True on the pass where the gesture becomes held: all its pad bits in `pad_word` and all its
// extra buttons among `raw_buttons`.
bool host_gesture_rising(PadGesture* gesture, uint32_t pad_word, uint32_t raw_buttons);
