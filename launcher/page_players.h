// The players page (a row of player tabs and the selected player's seat card with the card of
// its pak), the pak card that is also the unit of the Transfer Pak row, the controller-type
// buttons and pak-kind combo shared with the controller configuration page, and the input page
// (the psx multitap switches and the virtual stylus).
//
// The selected tab is a library static that survives page switches and is clamped to the
// player count on every draw. UI thread only.
#pragma once

#include <cstdint>

#include "launcher/texture.h"

struct LauncherState;
struct LauncherTheme;

// The pad pictures the shell may load: the family's pad, the analog pad and the digital pad.
// Nothing in this system loads them; an empty record draws as an empty box.
extern TextureImage hdk_pad_images[3];

// What an embedding launcher's netplay layer may offer the seat card (every entry optional).
struct NetplayMember {
    int32_t seat;
    char name[420];
};
struct NetplayLocalSeat {
    int32_t joined;
    int32_t seat;
    char reserved[240];
};
static_assert(sizeof(NetplayMember) == 424 && sizeof(NetplayLocalSeat) == 248, "netplay records");
struct NetplayInterface {
    void* context;
    const char* (*local_name)(void* context);
    void (*refresh)(void* context);
    int (*member_count)(void* context);
    int (*member_get)(void* context, int index, NetplayMember* out);
    int (*local_seat_get)(void* context, NetplayLocalSeat* out);
};

void hdk_page_players(LauncherState* state, const LauncherTheme* theme);
void hdk_player_tabs(LauncherState* state, const LauncherTheme* theme, int count);
void hdk_player_seat_card(LauncherState* state, const LauncherTheme* theme, int seat, float width);
void hdk_pak_card(LauncherState* state, const LauncherTheme* theme, int seat, float width);
void hdk_pak_slot_card(int seat, const char* kind_name);
void hdk_pak_kind_combo(LauncherState* state, int seat, float width);
void hdk_controller_type_buttons(LauncherState* state, const LauncherTheme* theme, int seat, float width);
void hdk_page_input(LauncherState* state, const LauncherTheme* theme);

// The players page's selected tab.
int hdk_players_selected_tab();
void hdk_players_select_tab(int tab);
// The seat number (0-based) of player 1's card in netplay seat mode.
int hdk_netplay_seat(const LauncherState* state);
