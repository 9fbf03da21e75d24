// What the launcher window's pages tell the player: the Controls page lists the keys and
// buttons the game's own tables hold (keybinds.ini, config.ini's [KeyMap] and [GamepadMap]),
// and the Audio page the rate the game will ask the sound device for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/log_capture.h"
#include "host/host_bindings.h"
#include "host/host_config.h"
#include "host/host_keybinds.h"
#include "host/launcher_pages.h"
#include "host/launcher_window.h"
#include "host/host_run.h"
#include "launcher/launcher_records.h"
#include "support/host_fixture.h"

namespace {

// Gives each test a scratch folder named after it and resets the host before and after. rows()
// loads config and key tables that live outside the fixture, and launcher_controls_rows() takes no
// arguments, so state left by one test would show up in the next one's rows.
struct LauncherPagesTest : testing::Test {
    std::string dir;
    void SetUp() override {
        dir = host_test_scratch_dir(
            (std::string("pages_") + testing::UnitTest::GetInstance()->current_test_info()->name()).c_str());
        host_run_reset();
    }
    void TearDown() override {
        host_run_reset();
    }
    // config.ini and keybinds.ini as given, read as the start-up reads them.
    std::vector<ControlsRow> rows(const std::string& config, const std::string& keybinds, bool alternate = false) {
        // One test calls this several times, so the tables of the previous call go first. The
        // alternate layout is chosen after that reset and before either file is read.
        host_run_reset();
        if (alternate) config_use_alternate_keys();
        host_test_write(dir + "/config.ini", config);
        log_capture_begin();
        config_load((dir + "/config.ini").c_str());
        // An empty text writes no file, and the folder is shared by all calls of one test. A
        // keybinds.ini from an earlier call would still be there, so a case that brings one
        // belongs after those that do not.
        if (!keybinds.empty()) host_test_write(dir + "/keybinds.ini", keybinds);
        // The path only leads to the scratch folder: no file called kestrava is made there, but
        // keybinds.ini lies beside that name.
        keybinds_init((dir + "/kestrava").c_str());
        log_capture_end();
        return launcher_controls_rows();
    }
};

// Matches the start of the label, so "Volumen" also finds a longer label beginning with it, and
// the first such row wins. The result points into the vector and is valid only while that vector
// lives unchanged.
const ControlsRow* find(const std::vector<ControlsRow>& rows, const std::string& action) {
    for (const ControlsRow& r : rows)
        if (r.action.rfind(action, 0) == 0) return &r;
    return nullptr;
}

}  // namespace

TEST_F(LauncherPagesTest, ControlsShowTheKeysTheGameUses) {
    struct Expect {
        const char* action;
        const char* keys;
        const char* pad;
    };
    struct Case {
        const char* name;
        std::string config, keybinds;
        bool alternate;
        std::vector<Expect> expect;
    };
    const Case cases[] = {
        {"the default files",
         config_default_text(),
         "",
         false,
         {{"Cruceta", "Up, Down, Left, Right", "DpadUp, DpadDown, DpadLeft, DpadRight"},
          {"Botón A", "X", "B"},
          {"Botón Y", "A", "X"},
          {"Start", "Return", "Start"},
          {"Select", "Right Shift", "Back"},
          {"Pantalla Completa", "Alt+Return", "-"},
          {"Pausa", "Shift+P / P", "-"},
          {"Guardar estado", "Shift+F1-F10", "-"},
          {"Cargar estado", "F1-F10", "-"},
          {"Menú de estados", "F11", "Select+R"},
          {"Rebobinar", "F12", "Select+R3"},
          {"Captura de pantalla", "sin asignar", "-"},
          {"Volumen", "Keypad + / Keypad -", "-"},
          {"Ventana", "Ctrl+Up / Ctrl+Down", "-"},
          {"Indicador de FPS", "F", "-"},
          {"Cambiar renderizador", "R", "-"},
          {"Salir del Juego", "Cerrar la ventana", "-"}}},
        {"the alternate layout",
         "",
         "",
         true,
         {{"Cargar estado", "F1-F6, F11-F12, F9-F10", "-"}, {"Menú de estados", "F7", "Select+R"},
          {"Rebobinar", "F8", "Select+R3"}}},
        {"the player's own keys",
         "[KeyMap]\nFullscreen = F9\nLoad = F1,F2,F3\nScreenshot = Ctrl+s\nControls = W, S, A, D\n"
         "[GamepadMap]\nFullscreen = Back+Start\n",
         "[player1]\na = Q\nup = I\n",
         false,
         {{"Cruceta", "I / W, Down / S, Left / A, Right / D", "DpadUp, DpadDown, DpadLeft, DpadRight"},
          {"Botón A", "Q", "B"},
          {"Pantalla Completa", "F9", "Back+Start"},
          {"Cargar estado", "F1-F3", "-"},
          {"Captura de pantalla", "Ctrl+S", "-"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ControlsRow> got = rows(c.config, c.keybinds, c.alternate);
        for (const Expect& e : c.expect) {
            const ControlsRow* r = find(got, e.action);
            // Must be an ASSERT: the next two checks read through r.
            ASSERT_NE(r, nullptr) << e.action;
            EXPECT_EQ(r->keys, e.keys) << e.action;
            EXPECT_EQ(r->pad, e.pad) << e.action;
        }
        // Nothing the game does not bind: no Escape to quit, no F11 for the full screen.
        for (const ControlsRow& r : got) {
            EXPECT_EQ(r.keys.find("Escape"), std::string::npos) << r.action;
            // F11 is barred from this row alone, since the default layout gives it to the state
            // menu.
            if (r.action == "Pantalla Completa") {
                EXPECT_EQ(r.keys.find("F11"), std::string::npos);
            }
        }
    }
}

TEST(LauncherPages, KeyRangesJoinRunsOfFunctionKeys) {
    struct Case {
        std::vector<std::string> names;
        const char* want;
    };
    // A run joins only neighbours with the same modifier whose numbers rise by one. Shift+F2 and
    // F3 therefore stay apart, and so do Ctrl+F1 and Ctrl+F3. The input order is kept, which
    // leaves F9 after F11-F12, and the modifier is written once per run.
    const Case cases[] = {
        {{}, ""},
        {{"F1"}, "F1"},
        {{"F1", "F2", "F3"}, "F1-F3"},
        {{"Shift+F1", "Shift+F2", "F3"}, "Shift+F1-F2, F3"},
        {{"F1", "F2", "F11", "F12", "F9"}, "F1-F2, F11-F12, F9"},
        {{"F", "Keypad +", "F1"}, "F, Keypad +, F1"},
        {{"Ctrl+F1", "Ctrl+F3"}, "Ctrl+F1, Ctrl+F3"},
    };
    for (const Case& c : cases) EXPECT_EQ(launcher_key_ranges(c.names), c.want);
}

// The Audio page says the rate the game opens the device at, not a fixed figure.
TEST(LauncherPages, TheAudioRateIsTheOneTheGameAsksFor) {
    struct Case {
        int32_t enabled, rate, shown;
    };
    // Rates must fit the 16-bit audio_freq, which 65000 still does. Both 65000 and 0 fall back to
    // 44100, and with sound disabled the rate shown is 0 even though 32000 is set.
    const Case cases[] = {{1, 32000, 32000}, {1, 48000, 48000}, {1, 65000, 44100}, {1, 0, 44100}, {0, 32000, 0}};
    for (const Case& c : cases) {
        HostSettings host{};
        host.enable_audio = static_cast<uint8_t>(c.enabled);
        host.audio_freq = static_cast<uint16_t>(c.rate);
        // Static, so each case starts with the values of the one before: the last must turn a
        // leftover 44100 into 0.
        static LauncherChoices choices;
        launcher_choices_init(&choices, &host);
        EXPECT_EQ(choices.audio_rate, c.shown) << c.rate;
    }
}
