// Gamepads on a virtual joystick: assignment to the pad word, combos into commands,
// trigger hysteresis and stick sectors, gesture parsing and the no-joystick hint.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "common/log_capture.h"
#include "host/host_bindings.h"
#include "host/host_commands.h"
#include "host/host_config.h"
#include "host/host_env.h"
#include "host/host_main.h"
#include "host/host_pads.h"
#include "host/host_run.h"
#include "runtime/game_info.h"

namespace {

// Drives the gamepad code from two sides. The fixture's tests attach virtual SDL controllers, and
// button presses travel as real SDL events through pump into host_pad_handle_event, after which
// the tests read the pad word, the slots and the turbo flag from host_run(). The axis and gesture
// checks skip the devices and call the parsing and conversion functions directly. A device test
// has to attach, pump so the pad gets its slot, and open the joystick before it can press
// anything. Host state is global, so it is reset before and after each fixture test.
struct PadsTest : testing::Test {
    // Its address goes to host_set_descriptor, and TearDown puts null back before the fixture is
    // destroyed.
    GameDescriptor descriptor{};
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
        descriptor.display_name = "Kestrava";
        descriptor.max_players = 2;
        host_set_descriptor(&descriptor);
        host_run_reset();
        config_set_player_count(2);
        host_pads_clear();
    }
    void TearDown() override {
        host_run_reset();
        host_set_descriptor(nullptr);
        SDL_Quit();
    }
    // Attaches a virtual game controller; returns its device index.
    int attach(const char* name) {
        // Six axes and fifteen buttons cover SDL's controller axes and its buttons from A (0) to
        // d-pad right (14), so the tests can use SDL_CONTROLLER_BUTTON_ values as raw button
        // numbers. SDL returns a negative index on failure, which the callers check.
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = 6;
        desc.nbuttons = 15;
        desc.name = name;
        return SDL_JoystickAttachVirtualEx(&desc);
    }
    // Delivers every pending SDL event to the pad handler; returns what it printed.
    std::string pump() {
        log_capture_begin();
        SDL_Event e;
        SDL_PumpEvents();
        while (SDL_PollEvent(&e)) host_pad_handle_event(&e);
        return log_capture_end();
    }
    // Setting a virtual button only stores its state. SDL_JoystickUpdate turns the change into
    // events and pump delivers them, so the result can be read on return. A failed ASSERT leaves
    // only this helper, not the calling test.
    void button(SDL_Joystick* joystick, int b, bool down) {
        ASSERT_EQ(SDL_JoystickSetVirtualButton(joystick, b, down ? 1 : 0), 0);
        SDL_JoystickUpdate();
        pump();
    }
};

}  // namespace

TEST_F(PadsTest, VirtualPadIsAssignedAndDrivesThePadWord) {
    config_default_gamepad_bindings();
    int index = attach("virtual pad one");
    ASSERT_GE(index, 0) << SDL_GetError();
    ASSERT_TRUE(SDL_IsGameController(index));
    std::string out = pump();
    // The player number counts from one: player 1 is slots[0]. The whole output is compared, so a
    // second message would fail too.
    EXPECT_EQ(out, "Found controller 'virtual pad one' assigning to player 1\n");
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    ASSERT_NE(joystick, nullptr);
    // The slot keeps the instance ID, not the device index, because an index can shift when
    // devices come and go.
    EXPECT_EQ(host_run().pads.slots[0].device, SDL_JoystickInstanceID(joystick));

    // Default bindings: the "Controls" row of the default text, each to its SNES bit.
    struct Case {
        int button;
        uint32_t bit;
    };
    // The face letters cross over: SDL's B sets bit 8, the bit that the gesture name "A" means in
    // PadGestures below.
    const Case cases[] = {
        {SDL_CONTROLLER_BUTTON_A, 1u << 0},        {SDL_CONTROLLER_BUTTON_B, 1u << 8},
        {SDL_CONTROLLER_BUTTON_X, 1u << 1},        {SDL_CONTROLLER_BUTTON_Y, 1u << 9},
        {SDL_CONTROLLER_BUTTON_BACK, 1u << 2},     {SDL_CONTROLLER_BUTTON_START, 1u << 3},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 1u << 10}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 1u << 11},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, 1u << 4},  {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1u << 5},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1u << 6}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1u << 7},
    };
    // Comparing the whole word also catches a stray bit from another button, and the release
    // returns it to zero for the next case.
    for (const Case& c : cases) {
        button(joystick, c.button, true);
        EXPECT_EQ(host_run().pads.gamepad_word_12, c.bit) << c.button;
        button(joystick, c.button, false);
        EXPECT_EQ(host_run().pads.gamepad_word_12, 0u) << c.button;
    }

    // Unplugging releases what the pad held and frees the slot.
    button(joystick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    button(joystick, SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(host_run().pads.gamepad_word_12, (1u << 6) | (1u << 0));
    SDL_JoystickClose(joystick);
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    // The removal is itself an event; until it is pumped, the handler has not seen it and the word
    // would still hold 0x41.
    pump();
    EXPECT_EQ(host_run().pads.gamepad_word_12, 0u);
    EXPECT_EQ(host_run().pads.slots[0].device, -1);
}

TEST_F(PadsTest, CombosReleaseIntoTheirCommandAndTheSecondPadWaits) {
    // Turbo on Back + right shoulder; the shoulder alone stays R.
    ASSERT_TRUE(config_parse_pad_row(key_table_find("Turbo"), "Back+Rb"));
    // The defaults join the parsed row instead of replacing it: Turbo answers the combo below,
    // while Back and the shoulder keep their own bits.
    config_default_gamepad_bindings();
    // Two players are configured, so it is this switch for the second one that leaves the second
    // pad without a slot, reported as player 0.
    g_host_settings.enable_gamepad[1] = 0;
    int first = attach("first pad");
    int second = attach("second pad");
    ASSERT_GE(second, 0);
    std::string out = pump();
    EXPECT_NE(out.find("Found controller 'first pad' assigning to player 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Found controller 'second pad' assigning to player 0\n"), std::string::npos) << out;
    SDL_Joystick* joystick = SDL_JoystickOpen(first);
    ASSERT_NE(joystick, nullptr);

    // Back has to be down before the shoulder, since the combo is chosen when its last button is
    // pressed.
    button(joystick, SDL_CONTROLLER_BUTTON_BACK, true);
    button(joystick, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
    EXPECT_TRUE(host_run().commands.turbo);
    EXPECT_EQ(host_run().pads.gamepad_word_12, 1u << 2);   // Select held, no R
    // Back goes first; the shoulder's release still goes to Turbo, not to R.
    button(joystick, SDL_CONTROLLER_BUTTON_BACK, false);
    EXPECT_TRUE(host_run().commands.turbo);
    button(joystick, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, false);
    EXPECT_FALSE(host_run().commands.turbo);
    EXPECT_EQ(host_run().pads.gamepad_word_12, 0u);
    // Pressing the shoulder alone again shows that the finished combo left nothing behind.
    button(joystick, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
    EXPECT_EQ(host_run().pads.gamepad_word_12, 1u << 11);
    EXPECT_FALSE(host_run().commands.turbo);
    button(joystick, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, false);

    // While a freezing overlay holds the guest, pad buttons bound to host commands do nothing.
    host_run().pads.frozen = true;
    button(joystick, SDL_CONTROLLER_BUTTON_BACK, true);
    button(joystick, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
    EXPECT_FALSE(host_run().commands.turbo);
    SDL_JoystickClose(joystick);
    // The higher index goes first; detaching the first pad would move the second one down and make
    // its index stale.
    SDL_JoystickDetachVirtual(second);
    SDL_JoystickDetachVirtual(first);
    pump();
}

TEST_F(PadsTest, TriggerHysteresisAndStickSectors) {
    InputSlot slot{};
    slot.device = 7;
    g_host_settings.gamepad_deadzone = 3277;
    // The left trigger presses button 15 at 16000 and above and releases below 12000.
    const int trigger[] = {0, 14000, 17000, 13000, 11000, 15999, 16000};
    // The state carries over in the slot, so the order matters: 14000 is too low to press, 13000
    // is still high enough to hold after 17000, and 15999 does not press again after the release
    // at 11000.
    const bool held[] = {false, false, true, true, false, false, true};
    for (int i = 0; i < 7; ++i) {
        host_pad_axis_to_dpad(&slot, SDL_CONTROLLER_AXIS_TRIGGERLEFT, trigger[i]);
        EXPECT_EQ((slot.buttons >> kPadLeftTrigger) & 1, held[i] ? 1u : 0u) << trigger[i];
    }
    host_pad_axis_to_dpad(&slot, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 30000);
    EXPECT_TRUE(slot.buttons & (1u << kPadRightTrigger));

    // Eight 45-degree sectors centred on the directions; +y is down. The expected bits come
    // from the true angle.
    const uint8_t up = 0x10, down = 0x20, left = 0x40, right = 0x80;
    // Adding 22.5 puts the sector edges on multiples of 45, so truncation picks the nearest
    // direction: 20 gives 42.5 and index 0 (right), 25 gives 47.5 and index 1 (down and right),
    // and 340 wraps to 2.5, right again.
    auto by_angle = [&](double degrees) -> uint8_t {
        static const uint8_t kRing[8] = {right, static_cast<uint8_t>(down | right), down, static_cast<uint8_t>(down | left),
                                         left,  static_cast<uint8_t>(up | left),    up,   static_cast<uint8_t>(up | right)};
        double a = std::fmod(degrees + 360.0 + 22.5, 360.0);
        return kRing[static_cast<int>(a / 45.0)];
    };
    const double degrees[] = {0, 20, 25, 45, 65, 70, 90, 135, 160, 200, 225, 250, 290, 315, 340};
    for (double deg : degrees) {
        double rad = deg * M_PI / 180.0;
        // A radius of 20000 is far outside the dead zone, so only the angle decides.
        int x = static_cast<int>(std::lround(20000 * std::cos(rad)));
        int y = static_cast<int>(std::lround(20000 * std::sin(rad)));
        // Each call changes one axis and the other keeps its previous value, so the result is
        // checked only after both.
        host_pad_axis_to_dpad(&slot, 0, x);
        host_pad_axis_to_dpad(&slot, 1, y);
        EXPECT_EQ(slot.stick_dpad, by_angle(deg)) << deg;
    }
    struct Case {
        int x, y;
        uint8_t bits;
    };
    // The last two cases sit on the edge of the dead zone: 3277 counts as pushed, 3276 does not.
    // The point 2000, 2000 is only about 2828 from the centre.
    const Case cases[] = {{20000, 0, right}, {0, -20000, up}, {20000, 20000, static_cast<uint8_t>(down | right)},
                          {2000, 2000, 0}, {3277, 0, right}, {3276, 0, 0}};
    for (const Case& c : cases) {
        host_pad_axis_to_dpad(&slot, 0, c.x);
        host_pad_axis_to_dpad(&slot, 1, c.y);
        EXPECT_EQ(slot.stick_dpad, c.bits) << c.x << "," << c.y;
    }
    host_pad_axis_to_dpad(&slot, 2, 30000);   // the right stick is not a d-pad
    // The last case left the stick centred, so a bit here could only come from axis 2.
    EXPECT_EQ(slot.stick_dpad, 0);
}

TEST(PadGestures, ParsingAndFallback) {
    struct Case {
        const char* text;
        // pad uses the pad word's bits; extra holds the stick clicks, which have no bit there: L3
        // is bit 7 and R3 is bit 8.
        uint32_t pad, extra;
        bool enabled;
        const char* err;
    };
    // Empty text takes the default silently, while a single button or an unknown name takes it
    // with a message. "None" turns the gesture off instead.
    const Case cases[] = {
        {"Select + R3", 0x004, 1u << 8, true, ""},
        {"select+r3", 0x004, 1u << 8, true, ""},
        {"", 0x004, 1u << 8, true, ""},
        {"L+R+A", 0x400 | 0x800 | 0x100, 0, true, ""},
        {"back+l3", 0x004, 1u << 7, true, ""},
        {"Select", 0x004, 1u << 8, true, "[rewind] \"select\" is not a usable gesture; using Select+R3\n"},
        {"start+bogus", 0x004, 1u << 8, true,
         "[rewind] unknown button \"bogus\" in [Controller] RewindGesture\n"
         "[rewind] \"start+bogus\" is not a usable gesture; using Select+R3\n"},
        {"None", 0, 0, false, "[rewind] pad gesture disabled ([Controller] RewindGesture = none)\n"},
    };
    for (const Case& c : cases) {
        PadGesture g;
        log_capture_begin();
        host_parse_gesture(&g, c.text, "Select+R3", "rewind", "RewindGesture");
        EXPECT_EQ(log_capture_end(), c.err) << c.text;
        EXPECT_EQ(g.pad_mask, c.pad) << c.text;
        EXPECT_EQ(g.extra_mask, c.extra) << c.text;
        EXPECT_EQ(g.enabled != 0, c.enabled) << c.text;
    }
    // An overlong name is cut at 23 characters and the rest of it skipped.
    uint32_t pad = 0, extra = 0;
    log_capture_begin();
    EXPECT_EQ(host_parse_gesture_buttons("abcdefghijklmnopqrstuvwxyz+a", &pad, &extra, "t", "K"), -1);
    EXPECT_EQ(log_capture_end(), "[t] unknown button \"abcdefghijklmnopqrstuvw\" in [Controller] K\n");
    // The -1 does not mean untouched masks: parsing went on after the bad name and still added
    // "a".
    EXPECT_EQ(pad, 0x100u);

    // The gesture fires once on the pass it becomes held.
    PadGesture g;
    host_parse_gesture(&g, "select+r3", "Select+R3", "rewind", "RewindGesture");
    // The gesture remembers the last pass. Select alone is not enough, an extra A does not block
    // it, holding on does not repeat it, and letting go arms it again.
    EXPECT_FALSE(host_gesture_rising(&g, 0x004, 0));
    EXPECT_TRUE(host_gesture_rising(&g, 0x004 | 0x100, 1u << 8));
    EXPECT_FALSE(host_gesture_rising(&g, 0x004, 1u << 8));
    EXPECT_FALSE(host_gesture_rising(&g, 0, 0));
    EXPECT_TRUE(host_gesture_rising(&g, 0x004, 1u << 8));
}

// No pad at start-up: the hint is this system's (the pad's device must be readable).
TEST_F(PadsTest, NoJoystickGivesTheLinuxHint) {
    // A real joystick on the machine would stop the test here, as the hint is for an empty list.
    ASSERT_EQ(SDL_NumJoysticks(), 0);
    log_capture_begin();
    host_pads_enumerate();
    const std::string said = log_capture_end();
    EXPECT_NE(said.find("[Gamepad] No joysticks detected. Plug the controller in, and check that its device under "
                        "/dev/input (event*, js*) is readable by your user (usually through the 'input' group).\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("Windows"), std::string::npos);
}
