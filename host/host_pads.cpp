// Gamepads and joysticks: opening and enumerating them, assigning them to player slots,
// rescanning on hot-plug, and turning axes and buttons into pad bits.
#include "host/host_pads.h"

#include <SDL.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/host_bindings.h"
#include "host/host_config.h"
#include "host/host_env.h"
#include "host/host_main.h"
#include "host/host_pads_run.h"
#include "runtime/game_info.h"
#include "base/log.h"

namespace {


// SNES pad bit of each button in command order Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R.
constexpr int kPadBits[12] = {4, 5, 6, 7, 2, 3, 8, 0, 9, 1, 10, 11};
// These are the same bit positions as in the SNES pad word, so stick_dpad lines up with its d-pad
// bits.
constexpr uint8_t kUp = 1 << 4, kDown = 1 << 5, kLeft = 1 << 6, kRight = 1 << 7;
// Clockwise from Up in 45-degree steps; host_pad_axis_to_dpad computes its sector number to fit
// this order.
constexpr uint8_t kSectors[8] = {kUp, kUp | kRight, kRight, kDown | kRight, kDown, kDown | kLeft, kLeft, kUp | kLeft};

// The device must be set after the zeroing, because 0 is a valid instance id and would make the
// slot look taken. A joystick handle in the slot is forgotten, not closed, so the caller has to
// close it or keep a copy first.
void clear_slot(InputSlot* slot) {
    memset(slot, 0, sizeof *slot);
    slot->device = -1;
}

bool slot_free(int player) { return pads_run().slots[player].device < 0; }

// The range check comes first and keeps the index inside the eight settings.
bool enabled(int player) { return player >= 0 && player < 8 && g_host_settings.enable_gamepad[player]; }

// Expects a command that is_pad_command accepts, since the last branch indexes without a check.
// Commands 1-12 are player 1, 13-24 player 2 and 81-152 players 3-8, twelve each. Command 13 sets
// bit 12 + 4 = 16 of the shared word; command 94 gives (94 - 81) / 12 = 1, player 4, and remainder
// 1, Down, bit 5.
void set_word_bit(int command, bool pressed) {
    auto apply = [pressed](uint32_t& word, uint32_t bit) { word = pressed ? (word | bit) : (word & ~bit); };
    if (command >= 1 && command <= 12) {
        apply(pads_run().gamepad_word_12, 1u << kPadBits[command - 1]);
    } else if (command >= 13 && command <= 24) {
        apply(pads_run().gamepad_word_12, 1u << (12 + kPadBits[command - 13]));
    } else {
        uint32_t word = pads_run().gamepad_words[(command - 81) / 12];
        apply(word, 1u << kPadBits[(command - 81) % 12]);
        pads_run().gamepad_words[(command - 81) / 12] = static_cast<uint16_t>(word);
    }
}

bool is_pad_command(int command) { return (command >= 1 && command <= 24) || (command >= 81 && command <= 152); }

// Has to run before clear_slot when a device goes away: the pad words live outside the slot, so a
// button held at that moment would otherwise stay pressed in the game.
void release_all(InputSlot* slot) {
    for (int i = 0; i < kPadButtonCount; ++i)
        if ((slot->buttons & (1u << i)) && slot->commands[i]) host_pad_set_button(slot, i, false);
}

// Overwrites the slot, so it must be free. The fields for a raw joystick are filled in by the
// caller afterwards, since the clearing would wipe them.
void assign(int player, int32_t instance) {
    InputSlot* slot = &pads_run().slots[player];
    clear_slot(slot);
    slot->player = static_cast<uint8_t>(player);
    slot->device = instance;
}

}  // namespace

// There are at least two players, even for a one-player game or no descriptor, and at most eight,
// the number of slots: 1 gives 2, 5 gives 5 and 12 gives 8.
int host_pad_player_limit() {
    const GameDescriptor* d = host_descriptor();
    int n = d ? d->max_players : 0;
    if (n > 2) return n > 8 ? 8 : n;
    return 2;
}

// Pins, the self-test pad, the frozen flag and the gestures are kept, so a rescan still honours
// them. Raw joysticks must be closed beforehand, as their handles are lost here.
void host_pads_clear() {
    for (InputSlot& slot : pads_run().slots) clear_slot(&slot);
    pads_run().gamepad_word_12 = 0;
    memset(pads_run().gamepad_words, 0, sizeof pads_run().gamepad_words);
}

InputSlot* host_pad_slot_by_instance(int32_t instance) {
    // Free slots hold -1, so without this check a negative id would find a free slot.
    if (instance < 0) return nullptr;
    for (InputSlot& slot : pads_run().slots)
        if (slot.device == instance) return &slot;
    return nullptr;
}

// True when the slot is reserved for some device other than this one. Pins are stored as instance
// id + 1, so a pin of 4 reserves the slot for instance 3, and only while that one is attached as a
// game controller; once it is gone, others may take the slot.
bool host_pad_joystick_claimed(int player, int32_t instance) {
    if (player < 0 || player >= 8) return false;
    int32_t pinned = pads_run().pinned[player];
    if (pinned == 0 || pinned == instance + 1) return false;
    // The slot waits for its own device while that one is plugged in.
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_IsGameController(i) && SDL_JoystickGetDeviceInstanceID(i) == pinned - 1) return true;
    return false;
}

// Takes a device index, not an instance id. The slot is chosen in three steps: one pinned to this
// pad, then the player number SDL reports, then the lowest free one that is enabled and not
// reserved.
void host_pad_open_gamepad(int index) {
    if (!SDL_IsGameController(index)) {
        host_pad_open_joystick(index);
        return;
    }
    SDL_GameController* pad = SDL_GameControllerOpen(index);
    if (!pad) {
        log_error("host_pads", "Could not open gamepad %d: %s\n", index, SDL_GetError());
        return;
    }
    int32_t instance = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
    // A pad can be seen both at enumeration and in a device-added event. SDL counts opens, so
    // closing here drops just the extra reference and the pad in its slot keeps working. While a
    // self-test pad is set, other devices are turned away.
    if (host_pad_slot_by_instance(instance) || (pads_run().selftest_pad >= 0 && instance != pads_run().selftest_pad)) {
        SDL_GameControllerClose(pad);
        return;
    }
    int limit = host_pad_player_limit();
    int player = -1;
    for (int p = 0; p < limit && player < 0; ++p)
        if (enabled(p) && pads_run().pinned[p] == instance + 1 && slot_free(p)) player = p;
    if (player < 0) {
        int preferred = instance == pads_run().selftest_pad ? 0 : SDL_GameControllerGetPlayerIndex(pad);
        // A preferred number out of range, such as the -1 SDL gives for no player index, is
        // skipped in the loop. Trying a number twice does no harm, as a slot refused once is
        // refused again.
        int order[9] = {preferred, 0, 1, 2, 3, 4, 5, 6, 7};
        for (int candidate : order) {
            if (candidate < 0 || candidate >= limit) continue;
            if (enabled(candidate) && slot_free(candidate) && !host_pad_joystick_claimed(candidate, instance)) {
                player = candidate;
                break;
            }
        }
    }
    const char* name = SDL_GameControllerName(pad);
    // Player 0 in this message means that no slot was found.
    log_info("host_pads", "Found controller '%s' assigning to player %d\n", name ? name : "(null)", player + 1);
    // An assigned gamepad stays open for the run; the slot keeps only its instance id.
    if (player >= 0) assign(player, instance);
}

void host_pad_open_joystick(int index) {
    // SDL announces a game controller as a joystick too; it is left to host_pad_open_gamepad, so
    // that it does not take a slot as a raw device.
    if (SDL_IsGameController(index)) return;
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    if (!joystick) {
        log_error("host_pads", "Could not open raw joystick %d: %s\n", index, SDL_GetError());
        return;
    }
    int32_t instance = SDL_JoystickInstanceID(joystick);
    if (host_pad_slot_by_instance(instance) || (pads_run().selftest_pad >= 0 && instance != pads_run().selftest_pad)) {
        SDL_JoystickClose(joystick);
        return;
    }
    int limit = host_pad_player_limit();
    // Lowest usable slot wins. A pin can keep this joystick out of a slot but does not move it
    // ahead to its own.
    for (int p = 0; p < limit; ++p) {
        if (!enabled(p) || !slot_free(p) || host_pad_joystick_claimed(p, instance)) continue;
        assign(p, instance);
        // From here the slot owns the handle, which is closed on removal or at a rescan.
        pads_run().slots[p].joystick = joystick;
        pads_run().slots[p].raw = 1;
        const char* name = SDL_JoystickName(joystick);
        log_info("host_pads", "Found unmapped raw joystick '%s' assigning to player %d\n", name ? name : "(null)", p + 1);
        return;
    }
    SDL_JoystickClose(joystick);
}

void host_pads_enumerate() {
    int count = SDL_NumJoysticks();
    // SDL returns a negative count on failure; it is treated as no devices.
    if (count < 0) count = 0;
    const uint8_t* e = g_host_settings.enable_gamepad;
    log_info("host_pads", "[Gamepad] SDL reports %d joystick(s). enable_gamepad=[%d,%d,%d,%d,%d]\n", count, e[0], e[1], e[2], e[3], e[4]);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_JoystickNameForIndex(i);
        log_info("host_pads", "[Gamepad]   #%d name=%s is_game_controller=%d\n", i, name ? name : "(null)", SDL_IsGameController(i) ? 1 : 0);
        host_pad_open_gamepad(i);
    }
    if (count == 0)
        log_info("host_pads", "[Gamepad] No joysticks detected. Plug the controller in, and check that its device under "
               "/dev/input (event*, js*) is readable by your user (usually through the 'input' group).\n");
}

// The raw handles are closed before host_pads_clear wipes them. Reopening then goes through
// host_pad_open_gamepad, which passes raw joysticks on, so pins and enable settings are applied
// afresh.
void host_pads_rescan() {
    for (InputSlot& slot : pads_run().slots)
        if (slot.raw && slot.joystick) SDL_JoystickClose(slot.joystick);
    host_pads_clear();
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) host_pad_open_gamepad(i);
}

void host_pad_axis_to_dpad(InputSlot* slot, int axis, int value) {
    if (!slot) return;
    if (axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) {
        // Hysteresis: press at 16000 and above, release below 12000, hold in between.
        if (value >= 12000 && value < 16000) return;
        host_pad_set_button(slot, axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? kPadLeftTrigger : kPadRightTrigger,
                            value >= 16000);
        return;
    }
    // Axes 0 and 1 are the left stick; the rest do not steer the d-pad.
    if (axis != 0 && axis != 1) return;
    // An event carries one axis, so the slot remembers the other and the direction is worked out
    // from both.
    if (axis == 0) slot->stick_x = static_cast<int16_t>(value);
    else slot->stick_y = static_cast<int16_t>(value);
    // 64 bits are needed: with both axes at -32768 the sum of squares is 2147483648, one more than
    // a 32-bit int holds.
    int64_t x = slot->stick_x, y = slot->stick_y;
    int64_t d = g_host_settings.gamepad_deadzone;
    // The dead zone is round, not per axis. With a dead zone of 10000, x = 8000 and y = 7000 give
    // 113000000 against 100000000, so the stick counts as moved although neither axis reaches
    // 10000 alone.
    if (x * x + y * y < d * d) {
        slot->stick_dpad = 0;
        return;
    }
    // A pseudo-angle 0..4 round the circle (right, then towards +y, which is down), split
    // into eight 45-degree sectors centred on the eight directions.
    const float b = 0.596227f;
    float fx = static_cast<float>(x), fy = static_cast<float>(y);
    float t = std::fabs(b * fx * fy);
    float r = (fy * fy + t) / (fx * fx + fy * fy + 2.0f * t + 0.000001f);
    // r runs from 0 to 1 within a quadrant. Where the signs of x and y differ it is counted back
    // from the quadrant's end: straight up gives 4 - 1 = 3, straight down 0 + 1 = 1.
    if ((x < 0) != (y < 0)) r = -r;
    float q = x < 0 ? 2.0f : (y < 0 ? 4.0f : 0.0f);
    float p = q + r;
    // The circle becomes 256 steps, 32 to a sector. The 80 is a quarter turn (64), because the
    // table starts at Up, plus half a sector (16) to centre the directions. Right: 0 + 80 = 80,
    // sector 2. Up: 192 + 80 = 272, wrapped to 16, sector 0.
    int sector = ((static_cast<int>(p * 64.0f + 0.5f) + 80) % 256) >> 5;
    slot->stick_dpad = kSectors[sector & 7];
}

void host_pad_set_button(InputSlot* slot, int button, bool pressed) {
    if (!slot || button < 0 || button >= kPadButtonCount) return;
    uint32_t bit = 1u << button;
    // A repeated state is ignored, so a command runs once per change, and the toggle below is sure
    // to go the right way.
    if (((slot->buttons & bit) != 0) == pressed) return;
    // Updated before the lookup, so the held buttons passed to the bindings include the one just
    // pressed. Bindings lie in blocks of 17 per player: button 3 of the second slot is entry 20.
    slot->buttons ^= bit;
    if (pressed)
        slot->commands[button] =
            static_cast<uint16_t>(config_gamepad_map_lookup(button + slot->player * kPadButtonCount, slot->buttons));
    // The release goes to the command chosen at the press, whatever is held now.
    int command = slot->commands[button];
    if (!command) return;
    // Pad bits follow the buttons even during a freeze, which keeps the words true to what is
    // held; host commands are dropped until the overlay closes.
    if (is_pad_command(command)) set_word_bit(command, pressed);
    else if (!pads_run().frozen) host_run_command(command, pressed);
}

// True means the event was a pad event and is used up, even when no slot belongs to its device.
bool host_pad_handle_event(const SDL_Event* event) {
    if (!event) return false;
    switch (event->type) {
    case SDL_CONTROLLERDEVICEADDED:
        host_pad_open_gamepad(event->cdevice.which);   // a device index in this event
        return true;
    case SDL_JOYDEVICEADDED:
        host_pad_open_joystick(event->jdevice.which);
        return true;
    case SDL_CONTROLLERAXISMOTION:
        host_pad_axis_to_dpad(host_pad_slot_by_instance(event->caxis.which), event->caxis.axis, event->caxis.value);
        return true;
    case SDL_JOYAXISMOTION: {
        InputSlot* slot = host_pad_slot_by_instance(event->jaxis.which);
        // SDL also sends joystick events for devices opened as game controllers. Without the raw
        // check their input would be handled twice, the second time with the device's own
        // numbering.
        if (slot && slot->raw) host_pad_axis_to_dpad(slot, event->jaxis.axis, event->jaxis.value);
        return true;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        InputSlot* slot = host_pad_slot_by_instance(event->cbutton.which);
        // Numbers 15 and 16 are the triggers here, so higher SDL buttons are left out rather than
        // mistaken for them.
        if (slot && event->cbutton.button < 15)
            host_pad_set_button(slot, event->cbutton.button, event->type == SDL_CONTROLLERBUTTONDOWN);
        return true;
    }
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: {
        InputSlot* slot = host_pad_slot_by_instance(event->jbutton.which);
        if (slot && slot->raw && event->jbutton.button < 15)
            host_pad_set_button(slot, event->jbutton.button, event->type == SDL_JOYBUTTONDOWN);
        return true;
    }
    case SDL_CONTROLLERDEVICEREMOVED: {
        InputSlot* slot = host_pad_slot_by_instance(event->cdevice.which);
        if (slot && !slot->raw) {
            release_all(slot);
            clear_slot(slot);
        }
        return true;
    }
    case SDL_JOYDEVICEREMOVED: {
        InputSlot* slot = host_pad_slot_by_instance(event->jdevice.which);
        if (slot && slot->raw) {
            release_all(slot);
            // Copied first, because clear_slot zeroes the slot's handle.
            SDL_Joystick* joystick = slot->joystick;
            clear_slot(slot);
            if (joystick) SDL_JoystickClose(joystick);
        }
        return true;
    }
    default:
        return false;
    }
}

// Expects lower-case names split by "+", spaces or tabs. Returns how many were recognised, repeats
// included, or -1 if one was unknown; the masks are written in both cases. "l+r3" gives pad mask
// 0x400, extra mask 0x100 and 2.
int host_parse_gesture_buttons(const char* text, uint32_t* pad_mask, uint32_t* extra_mask, const char* label,
                               const char* key_name) {
    static const struct { const char* name; uint32_t bit; } kNames[] = {
        {"b", 0x001},     {"y", 0x002},    {"select", 0x004}, {"back", 0x004}, {"start", 0x008},
        {"up", 0x010},    {"down", 0x020}, {"left", 0x040},   {"right", 0x080}, {"a", 0x100},
        {"x", 0x200},     {"l", 0x400},    {"r", 0x800},
    };
    uint32_t pad = 0, extra = 0;
    int found = 0;
    bool bad = false;
    const char* p = text ? text : "";
    while (*p) {
        while (*p == '+' || *p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        char token[24];
        int n = 0;
        while (*p && *p != '+' && *p != ' ' && *p != '\t') {
            if (n < 23) token[n++] = *p;
            else {
                // An overlong name is cut; what is left of it, up to the next "+", is skipped.
                while (*p && *p != '+') ++p;
                break;
            }
            ++p;
        }
        token[n] = '\0';
        // The stick clicks have no SNES pad bit. Their extra bits follow SDL's button numbers, 8
        // and 7, so they can be compared with a slot's buttons.
        if (strcmp(token, "r3") == 0) {
            extra |= 1u << 8;
            ++found;
            continue;
        }
        if (strcmp(token, "l3") == 0) {
            extra |= 1u << 7;
            ++found;
            continue;
        }
        bool known = false;
        for (const auto& name : kNames)
            if (strcmp(token, name.name) == 0) {
                pad |= name.bit;
                known = true;
                ++found;
                break;
            }
        if (!known) {
            log_warn("host_pads", "[%s] unknown button \"%s\" in [Controller] %s\n", label ? label : "", token,
                     key_name ? key_name : "");
            bad = true;
        }
    }
    if (pad_mask) *pad_mask = pad;
    if (extra_mask) *extra_mask = extra;
    return bad ? -1 : found;
}

// The fallback must itself be a usable gesture, since the result of parsing it is not checked.
// Label and key name go straight into messages and must not be null.
void host_parse_gesture(PadGesture* gesture, const char* text, const char* fallback, const char* label,
                        const char* key_name) {
    if (!gesture) return;
    *gesture = PadGesture{};
    const char* source = text && *text ? text : fallback ? fallback : "";
    char lowered[64];
    snprintf(lowered, sizeof lowered, "%s", source);
    for (char* c = lowered; *c; ++c) *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
    if (strcmp(lowered, "none") == 0) {
        log_info("host_pads", "[%s] pad gesture disabled ([Controller] %s = none)\n", label, key_name);
        return;
    }
    int count = host_parse_gesture_buttons(lowered, &gesture->pad_mask, &gesture->extra_mask, label, key_name);
    // Catches a single button as well as the -1 for an unknown name. Parsing the fallback then
    // replaces both masks, so nothing is left of the rejected text.
    if (count < 2) {
        log_info("host_pads", "[%s] \"%s\" is not a usable gesture; using %s\n", label, lowered, fallback ? fallback : "");
        char fallback_lowered[64];
        snprintf(fallback_lowered, sizeof fallback_lowered, "%s", fallback ? fallback : "");
        for (char* c = fallback_lowered; *c; ++c) *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
        host_parse_gesture_buttons(fallback_lowered, &gesture->pad_mask, &gesture->extra_mask, label, key_name);
    }
    gesture->enabled = 1;
}

// Call it once per pass for each gesture, because it moves the latch. Held over three passes, it
// returns true, false, false, and it must be let go before it can fire again. Other buttons held
// at the same time do not matter, and an empty mask is always met.
bool host_gesture_rising(PadGesture* gesture, uint32_t pad_word, uint32_t raw_buttons) {
    if (!gesture || !gesture->enabled) return false;
    bool held = (pad_word & gesture->pad_mask) == gesture->pad_mask &&
                (raw_buttons & gesture->extra_mask) == gesture->extra_mask;
    bool rising = held && !gesture->latch;
    gesture->latch = held;
    return rising;
}
