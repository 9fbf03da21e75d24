// The players page (tabs, seat card, pak card), the controller-type buttons, the pak-kind
// combo and the input page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/console_profile.h"
#include "launcher/launcher_state.h"
#include "launcher/memcard.h"
#include "launcher/options.h"
#include "launcher/page_players.h"
#include "launcher/page_shell.h"
#include "launcher/support/launcher_fixture.h"
#include "launcher/support/ui_harness.h"

namespace {

const LauncherTheme* theme() { return hdk_default_theme(); }

// The region the page is drawn in; its children's names hold its name too, so ids are taken
// from the window itself.
ImGuiID g_area = 0;
// Computes an id the way ImGui does for a widget directly inside the area window, with that
// window's id as the seed. From "###" on, the hash starts again at the seed, so "PLAYER 2###ptab1"
// depends on "###ptab1" alone and not on the visible text. It needs a frame drawn by players()
// first, as g_area is 0 until then.
ImGuiID in_area(const char* label) { return ImHashStr(label, 0, g_area); }

// Captures the pointer and the width by value, so the callback may outlive this call but not the
// state. The area's id is recorded between BeginChild and EndChild, while the child is still the
// current window.
UiHarness::Draw players(LauncherState* state, float width) {
    return [=] {
        hdk_current_theme = theme();
        ImGui::BeginChild("area", ImVec2(width, 700.0f), false);
        g_area = ImGui::GetCurrentWindow()->ID;
        hdk_page_players(state, theme());
        ImGui::EndChild();
    };
}


// The selected tab is set without passing a state, so it is shared between tests and a new
// StateBox does not reset it. The guard returns it to the first tab on entry and on exit.
struct TabReset {
    TabReset() { hdk_players_select_tab(0); }
    ~TabReset() { hdk_players_select_tab(0); }
};

// Counts buttons in the log by their opening bracket. The seat card's plain "PLAYER 1" heading has
// no bracket before it and is not counted. Each search resumes one character after the last hit,
// so the loop ends at the last tab.
int tab_count(const std::string& log) {
    int n = 0;
    for (size_t at = log.find("[ PLAYER "); at != std::string::npos; at = log.find("[ PLAYER ", at + 1)) ++n;
    return n;
}

}  // namespace

TEST(PlayersPage, TabsFollowThePlayerLimit) {
    struct Case {
        int max_players;
        int tabs;
    };
    // Limits below two, including zero and negative ones, draw no tabs, because there is nothing
    // to switch between. From two on there is one tab per player, capped at eight: 9 and 12 both
    // give 8.
    const Case cases[] = {{0, 0}, {-3, 0}, {1, 0}, {2, 2}, {4, 4}, {9, 8}, {12, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max_players);
        TabReset tabs;
        StateBox state("snes");
        state->max_players = c.max_players;
        UiHarness ui;
        std::string log = ui.settle(players(state.get(), 800.0f));
        EXPECT_EQ(tab_count(log), c.tabs) << log;
        EXPECT_TRUE(has_text(log, "PLAYER 1")) << "one seat card always";
    }

    // A selected tab beyond the limit falls back to the first.
    TabReset tabs;
    StateBox state("snes");
    state->max_players = 2;
    // Tab 5 is out of range for two players. The selection is read after settling, because drawing
    // the page is what brings it back to 0.
    hdk_players_select_tab(5);
    UiHarness ui;
    ui.settle(players(state.get(), 800.0f));
    EXPECT_EQ(hdk_players_selected_tab(), 0);
    // The number in the id counts from 0, so "ptab1" is the tab of player 2.
    ui.click(in_area("PLAYER 2###ptab1"), players(state.get(), 800.0f));
    EXPECT_EQ(hdk_players_selected_tab(), 1);
}

TEST(PlayersPage, SeatCardWidthAndPakCard) {
    TabReset tabs;
    StateBox state("n64");
    state->max_players = 4;
    state->game_player_count = 2;
    state->settings.slot[kSlotPakState + 0] = 1;   // a Transfer Pak on seat 0
    UiHarness ui;
    const float G = theme()->label_gap;
    struct Case {
        float width;
        int tab;
        float seat_width;
        bool pak;
    };
    // With a width of G + 700 the gap is taken off and the rest halved, giving a seat card of 350.
    // Tab 1 keeps that width although its seat has no pak, so the card does not jump when tabs
    // change. At G + 500 the cards are stacked and the seat card takes the full width.
    const Case cases[] = {
        {G + 700.0f, 0, (G + 700.0f - G) / 2.0f, true},   // beside
        {G + 700.0f, 1, (G + 700.0f - G) / 2.0f, false},  // halved without a pak card too
        {G + 500.0f, 0, G + 500.0f, true},                // below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        SCOPED_TRACE(c.tab);
        hdk_players_select_tab(c.tab);
        auto draw = players(state.get(), c.width);
        std::string log = ui.settle(draw);
        ImGuiWindow* card = ui.window("/pc_");
        ASSERT_NE(card, nullptr);
        EXPECT_FLOAT_EQ(card->Size.x, c.seat_width);
        // The pak window must exist and its heading must name seat 0. For the case without a pak,
        // the combined result has to be false.
        EXPECT_EQ(ui.window("/pk0_") != nullptr && has_text(log, "PLAYER 1 - TRANSFER PAK"), c.pak) << log;
    }

    // A player without a seat gets the whole width.
    StateBox snes("snes");
    snes->max_players = 4;
    snes->game_player_count = 2;
    hdk_players_select_tab(3);
    ui.settle(players(snes.get(), G + 700.0f));
    ASSERT_NE(ui.window("/pc_"), nullptr);
    EXPECT_FLOAT_EQ(ui.window("/pc_")->Size.x, G + 700.0f);
}

// Follows one player from an unassigned source to the keyboard, then to the request to configure
// it. The steps share one state, so their order matters.
TEST(PlayersPage, SeatCardSourceConfigureAndStatus) {
    TabReset tabs;
    StateBox state("snes");
    state->max_players = 2;
    state->game_player_count = 2;
    UiHarness ui;
    auto draw = players(state.get(), 800.0f);
    std::string log = ui.settle(draw);
    EXPECT_TRUE(has_text(log, "not assigned")) << log;
    // The first click opens the source combo in the seat card, the second picks an entry in its
    // popup. The keyboard is stored as source 1, and the card shows the new status from the next
    // frame on.
    ui.click(ui.id("/player0_", {0, "##src"}), draw);
    ui.click(ui.id("##Combo_00", {"Keyboard"}), draw);
    EXPECT_EQ(state->settings.slot[kSlotInputSource], 1);
    log = ui.frame(draw);
    EXPECT_TRUE(has_text(log, "connected")) << log;
    // The button leaves a request in the state: the tab to open and the player to configure,
    // counted from 0.
    ui.click(ui.id("/player0_", {0, "Configure"}), draw);
    EXPECT_EQ(state->requested_tab, 2);
    EXPECT_EQ(state->selected_player, 0);

    // Netplay seat mode without an interface: seat 1 of the netplay.
    state->netplay_seat_mode = 1;
    EXPECT_TRUE(has_text(ui.frame(draw), "PLAYER 1 / NETPLAY"));
}

namespace {
int g_refreshes = 0;
const char* net_name(void*) { return "Wren"; }
void net_refresh(void*) { ++g_refreshes; }
int net_count(void*) { return 3; }
// Three members that differ in their seats: index 0 gets seat 4, index 1 has none (-1), and index
// 2 gets seat 6. Wren at index 1 therefore tests the fallback to the position, and Moss at index 2
// tests a real seat.
int net_member(void*, int i, NetplayMember* out) {
    static const char* const kNames[] = {"Ash", "Wren", "Moss"};
    out->seat = i == 1 ? -1 : i + 4;
    hdk_copy_text(out->name, sizeof out->name, kNames[i]);
    return 1;
}
int net_seat_joined(void*, NetplayLocalSeat* out) {
    out->joined = 1;
    out->seat = 5;
    return 1;
}
}  // namespace

TEST(PlayersPage, NetplaySeatNumber) {
    StateBox state("snes");
    EXPECT_EQ(hdk_netplay_seat(state.get()), 0) << "no interface";
    // Value-initialisation leaves the callbacks null. The test then fills them in step by step, so
    // each new result can be traced to the callbacks just added, and the earlier steps show that
    // missing ones are tolerated.
    NetplayInterface net{};
    state->netplay_interface = &net;
    g_refreshes = 0;
    EXPECT_EQ(hdk_netplay_seat(state.get()), 0);
    EXPECT_EQ(g_refreshes, 0) << "nothing to refresh with";
    net.refresh = net_refresh;
    net.local_name = net_name;
    EXPECT_EQ(hdk_netplay_seat(state.get()), 0) << "no member list";
    EXPECT_EQ(g_refreshes, 1);
    net.member_count = net_count;
    net.member_get = net_member;
    EXPECT_EQ(hdk_netplay_seat(state.get()), 1) << "a member without a seat counts by position";
    // The interface still reports "Wren", whose result was 1. Storing "Moss" in the settings
    // changes the answer to 6, so the stored name takes precedence over the reported one.
    hdk_copy_text(hdk_setting_text(state.get(), kSlotNetplayName), 64, "Moss");
    EXPECT_EQ(hdk_netplay_seat(state.get()), 6) << "the state's name comes first";
    // The joined local seat is 5, while the member list would still give 6 for Moss. Getting 5
    // shows that the direct answer outranks the lookup by name.
    net.local_seat_get = net_seat_joined;
    EXPECT_EQ(hdk_netplay_seat(state.get()), 5);
}

TEST(ControllerTypes, KeyboardPlayersCannotPickAnalog) {
    StateBox state("snes");
    state->port_type_option = state->port_type_option_enabled = 1;
    // Source 1 is the keyboard and type 2 the digital pad. Starting from type 2 makes a wrongly
    // accepted "Analog" click visible, as it would store 1.
    state->settings.slot[kSlotInputSource] = 1;
    state->settings.slot[kSlotControllerType] = 2;
    UiHarness ui;
    auto draw = [&] { hdk_controller_type_buttons(state.get(), theme(), 0, 300.0f); };
    std::string log = ui.settle(draw);
    EXPECT_TRUE(has_text(log, "[ Analog ] [ D-Pad ]")) << log;
    ui.mouse_click(ui.id("Host", {0, "Analog"}), "Host", draw);
    EXPECT_EQ(state->settings.slot[kSlotControllerType], 2) << "disabled for a keyboard";
    // The same click is repeated with a source that is not the keyboard and now takes effect. This
    // shows that the earlier refusal came from the source and not from a click that missed. It
    // also leaves the type at 1, so the last click has something to change.
    state->settings.slot[kSlotInputSource] = 2;
    ui.mouse_click(ui.id("Host", {0, "Analog"}), "Host", draw);
    EXPECT_EQ(state->settings.slot[kSlotControllerType], 1);
    state->settings.slot[kSlotInputSource] = 1;
    ui.mouse_click(ui.id("Host", {1, "D-Pad"}), "Host", draw);
    EXPECT_EQ(state->settings.slot[kSlotControllerType], 2) << "the digital pad stays clickable";
}

TEST(PakCard, HeaderAndKindCombo) {
    StateBox state("n64");
    state->max_players = 4;
    state->game_player_count = 4;
    UiHarness ui;
    // Draws the card and the combo for the same seat in one frame. Seats count from 0, so seat 2
    // appears as "PLAYER 3", and its pak is stored at kSlotPakState + 2.
    auto card = [&] {
        hdk_current_theme = theme();
        hdk_pak_card(state.get(), theme(), 2, 360.0f);
        hdk_pak_kind_combo(state.get(), 2, 200.0f);
    };
    state->settings.slot[kSlotPakState + 2] = 1;
    std::string log = ui.settle(card);
    EXPECT_TRUE(has_text(log, "PLAYER 3 - TRANSFER PAK")) << log;
    EXPECT_TRUE(has_text(log, "Insert cartridge..."));
    ui.click(ui.id("Host", {"pak", "##pakkind"}), card);
    ui.click(ui.id("##Combo_00", {"None"}), card);
    EXPECT_FALSE(hdk_pak_state(state.get(), 2));
    // Picks "None" while the seat already has none. If the combo merely toggled the pak on a
    // click, this second choice would insert one.
    ui.click(ui.id("Host", {"pak", "##pakkind"}), card);
    ui.click(ui.id("##Combo_00", {"None"}), card);
    EXPECT_FALSE(hdk_pak_state(state.get(), 2)) << "picking the kind it has changes nothing";
    ui.click(ui.id("Host", {"pak", "##pakkind"}), card);
    ui.click(ui.id("##Combo_00", {"Transfer Pak"}), card);
    EXPECT_TRUE(hdk_pak_state(state.get(), 2));
}

// Draws the input page for one console and works both multitap switches. The stylus switch must be
// absent for this state.
TEST(InputPage, MultitapAndStylusSwitches) {
    StateBox state("psx");
    state->max_players = 4;
    UiHarness ui;
    auto draw = [&] {
        hdk_current_theme = theme();
        hdk_page_input(state.get(), theme());
    };
    std::string log = ui.settle(draw);
    EXPECT_TRUE(has_text(log, "INPUT")) << log;
    EXPECT_TRUE(has_text(log, "[ ] Multitap"));
    EXPECT_TRUE(has_text(log, "[ ] Multitap analog (hack)"));
    EXPECT_FALSE(has_text(log, "Virtual Stylus"));
    ui.click(ui.id("Host", {"Multitap"}), draw);
    EXPECT_TRUE(hdk_multitap_on(state.get()));
    ui.click(ui.id("Host", {"Multitap analog (hack)"}), draw);
    EXPECT_TRUE(hdk_multitap_analog_on(state.get()));
    std::string tip = ui.hover(ui.id("Host", {"Multitap"}), "Host", 0.5f, draw);
    EXPECT_TRUE(has_text(tip, "Enable SCPH-1070 multitap for 3+ player seats.")) << tip;
}
