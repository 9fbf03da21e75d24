// The Transfer Pak card body: the cartridge line, its icon, and the buttons that insert,
// change or remove the cartridge and choose its battery save.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/launcher_state.h"
#include "launcher/memcard.h"
#include "launcher/page_shell.h"
#include "launcher/page_transfer_pak.h"
#include "launcher/support/fake_dialog.h"
#include "launcher/support/launcher_fixture.h"
#include "launcher/support/page_probe.h"
#include "launcher/support/ui_harness.h"

namespace {

// The settings are an array of 32-bit slots, and a path takes as many slots in a row as its bytes
// fill. The path of pak 2 therefore starts 2 * kSlotsPerPath slots after that of pak 0.
constexpr int kSlotsPerPath = static_cast<int>(kLauncherPathSize / sizeof(int32_t));
// The probe is a plain function without a pointer for the caller's data, so its answer and result
// are passed through globals. A test must set both before drawing, or it gets those of the test
// before it.
PakInfo g_probe_answer;
int g_probe_result = 1;

// The answer is copied out even when the result is 0. That lets a case check that the card ignores
// the details of a failed probe.
int probe(const char*, const char*, PakInfo* out) {
    *out = g_probe_answer;
    return g_probe_result;
}

// Fake texture ids tell the icons apart in the draw list.
struct Icons {
    Icons() {
        for (int i = 0; i < kLauncherCartridgeIcons; ++i) hdk_cartridge_icons[i] = {100u + i, 16, 16};
    }
    // The icon table is global, so the made-up ids are cleared when the case ends and no later
    // test draws with them.
    ~Icons() {
        for (TextureImage& icon : hdk_cartridge_icons) icon = {};
    }
};

struct PakBox : StateBox {
    PakBox() : StateBox("n64") {
        state->max_players = 4;
        state->game_player_count = 4;
        state->paks_available = 1;
        state->pak_probe_cb = probe;
    }
    // This points straight into the settings and is not a copy, so writing through it changes the
    // state and a later read sees what the page stored.
    char* cartridge(int pak) { return hdk_setting_text(state, kSlotPakCartridge + kSlotsPerPath * pak); }
    char* battery(int pak) { return hdk_setting_text(state, kSlotPakBatterySave + kSlotsPerPath * pak); }
};

// The arguments are captured by value, so the closure may outlive this call, but the state it
// points to must still exist whenever a frame is drawn.
UiHarness::Draw pak_page(LauncherState* state, int pak, float width = 360.0f) {
    return [=] {
        hdk_current_theme = hdk_default_theme();
        ImGui::BeginChild("area", ImVec2(width, 400.0f), false);
        hdk_page_transfer_pak(state, hdk_default_theme(), pak);
        ImGui::EndChild();
    };
}

constexpr const char* kArea = "/area_";

}  // namespace

TEST(TransferPak, CartridgeLinesAndIcons) {
    struct Case {
        const char* name;
        const char* cartridge;
        int probe_result;
        const char* title;
        const char* save_text;
        const char* cart_id;
        int kind;
        const char* line1;
        const char* line2;
        int icon;
    };
    // The last column follows the kind only where there is a picture for it: kinds 3 and 4 use
    // icons 3 and 4, while kind 5, a failed probe and an empty pak fall back to icon 0. Without a
    // usable title the first line is the file name, also after backslashes, so "C:\carts\q.gb"
    // shows "q.gb".
    const Case cases[] = {
        {"empty", "", 1, "", "", "", 0, "Empty", "No cartridge", 0},
        {"probe failed", "/carts/Pocket Quest.gbc", 0, "POCKETQ", "Battery", "AB", 2, "Pocket Quest.gbc", "No save data", 0},
        {"kind 5", "/carts/q.gb", 1, "QUEST", "", "", 5, "QUEST", "No save data", 0},
        {"save without id", "C:\\carts\\q.gb", 1, "", "32 KB battery", "", 3, "q.gb", "32 KB battery", 3},
        {"save with id", "/carts/q.gb", 1, "QUEST", "32 KB battery", "APSE", 4, "QUEST", "32 KB battery  \xC2\xB7  ID APSE", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Icons icons;
        PakBox box;
        g_probe_answer = PakInfo{};
        hdk_copy_text(g_probe_answer.cart_title, c.title);
        hdk_copy_text(g_probe_answer.save_text, c.save_text);
        hdk_copy_text(g_probe_answer.cart_id, c.cart_id);
        g_probe_answer.cart_kind = c.kind;
        g_probe_result = c.probe_result;
        // The probe's answer is filled in before the cartridge is set, so it is ready however
        // early the probe is called.
        if (*c.cartridge) hdk_set_pak_cartridge(box.get(), 1, c.cartridge);
        UiHarness ui;
        std::string log = ui.settle(pak_page(box.get(), 1));
        // The added line break means the drawn text must end there. Without it "32 KB battery"
        // would also match a line that goes on with an id.
        EXPECT_TRUE(has_text(log, std::string(c.line1) + "\n")) << log;
        EXPECT_TRUE(has_text(log, std::string(c.line2) + "\n")) << log;
        EXPECT_TRUE(probe_has_texture(ui.window(kArea), 100u + c.icon));
        const bool cart = *c.cartridge != 0;
        EXPECT_EQ(has_text(log, "Change cartridge..."), cart);
        EXPECT_EQ(has_text(log, "Insert cartridge..."), !cart);
        EXPECT_EQ(has_text(log, "Remove"), cart);
        EXPECT_EQ(has_text(log, "Battery save"), cart);
        if (cart) {
            EXPECT_TRUE(has_text(log, "Default (runtime chooses)"));
        }
    }
}

TEST(TransferPak, InsertChooseSaveAndRemove) {
    PakBox box;
    g_probe_answer = PakInfo{};
    g_probe_result = 1;
    hdk_copy_text(g_probe_answer.cart_title, "QUEST");
    UiHarness ui;
    auto draw = pak_page(box.get(), 2);
    ui.settle(draw);
    FakeDialog dialog;
    dialog.answer("/carts/quest.gbc");
    // The pak's number is part of each button's id, which keeps the same labels on several cards
    // apart.
    ui.click(ui.id(kArea, {2, "Insert cartridge..."}), draw);
    EXPECT_EQ(dialog.last_title(), "Select Game Boy cartridge");
    EXPECT_STREQ(box.cartridge(2), "/carts/quest.gbc");
    EXPECT_TRUE(has_text(ui.frame(draw), "QUEST"));

    dialog.answer("/saves/quest.srm");
    ui.click(ui.id(kArea, {2, "Browse save..."}), draw);
    EXPECT_EQ(dialog.last_title(), "Select battery save");
    EXPECT_STREQ(box.battery(2), "/saves/quest.srm");
    EXPECT_TRUE(has_text(ui.frame(draw), "quest.srm"));
    ui.click(ui.id(kArea, {2, "Use default"}), draw);
    EXPECT_STREQ(box.battery(2), "");

    // The pak was plugged in automatically (mode 0 with a cartridge); removing the cartridge
    // leaves it plugged in, empty.
    box->settings.slot[kSlotPakState + 2] = 0;
    ASSERT_TRUE(hdk_pak_state(box.get(), 2));
    ui.click(ui.id(kArea, {2, "Remove"}), draw);
    EXPECT_STREQ(box.cartridge(2), "");
    // Mode 0 counts as plugged in only while there is a cartridge. For this to hold, Remove has to
    // store another mode as well as empty the path.
    EXPECT_TRUE(hdk_pak_state(box.get(), 2));
    EXPECT_TRUE(has_text(ui.frame(draw), "Empty"));
}

TEST(TransferPak, WidthsAreClampedAndButtonsKeepTheirMinimum) {
    PakBox box;
    hdk_copy_text(box.cartridge(0), kLauncherPathSize, "/carts/q.gb");
    struct Case {
        float region, button;
    };
    // The content is at most 420 wide; the button is that less 100, never below 80.
    const Case cases[] = {{600.0f, 320.0f}, {420.0f, 320.0f}, {300.0f, 200.0f}, {150.0f, 80.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.region);
        UiHarness ui;
        float width = 0.0f;
        auto draw = [&] {
            // The padding is added on both sides so that the width left inside is exactly
            // c.region. The flag is needed because ImGui gives a child window without a border no
            // padding by default.
            ImGui::BeginChild("area", ImVec2(c.region + 2.0f * ImGui::GetStyle().WindowPadding.x, 400.0f), false,
                              ImGuiWindowFlags_AlwaysUseWindowPadding);
            hdk_page_transfer_pak(box.get(), hdk_default_theme(), 0);
            ImGui::EndChild();
        };
        ui.settle(draw);
        ImRect r = ui.rect(ui.id(kArea, {0, "Change cartridge..."}), kArea, draw);
        width = r.GetWidth();
        EXPECT_FLOAT_EQ(width, c.button);
    }
}
