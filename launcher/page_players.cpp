// The players page: the player tabs, the selected seat card with its pak card, the
// controller-type buttons and pak-kind combo, and the input page.
#include "launcher/page_players.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/console_profile.h"
#include "launcher/cover_gallery.h"
#include "launcher/imgui_compat.h"
#include "launcher/launcher_state.h"
#include "launcher/memcard.h"
#include "launcher/options.h"
#include "launcher/page_controller.h"
#include "launcher/page_shell.h"

// Draws the player seats with immediate-mode ImGui calls that read LauncherState afresh on each
// frame. hdk_page_players first brings the selected tab into range, then draws the tabs, the seat
// card of that tab and, for a seat whose pak has a page, the pak card beside or below it. Settings
// are read here but not written: a click on a type button, a pak entry or a switch is passed to an
// option function, and the next draw shows the result. The one choice kept in this code is the
// selected tab.
TextureImage hdk_pad_images[3] = {};

namespace {

// Value of an input source slot that means the keyboard. The tabs and the seat card treat 0 in the
// same slot as not assigned.
constexpr int kSourceKeyboard = 1;
int g_selected_tab = 0;

const LauncherTheme* theme_or_default(const LauncherTheme* theme) { return theme ? theme : hdk_default_theme(); }

// Reduces the pak state to the two kinds of the combo: 0 is "None" and 1 is "Transfer Pak".
int pak_kind(const LauncherState* state, int seat) { return hdk_pak_state(state, seat) ? 1 : 0; }

// The seat count is tested first, so the pak state is not asked for a seat beyond it. A kind
// without a page gets no card.
bool pak_card_shown(const LauncherState* state, int seat) {
    return seat < hdk_player_seat_count(state) && hdk_pak_kind(pak_kind(state, seat))->page != nullptr;
}

// A true result guarantees a non-null platform and at least one entry, which
// hdk_controller_type_buttons relies on when it reads the list and divides by its length.
bool has_type_list(const LauncherState* state) {
    return state->platform && state->platform->controller_types && state->platform->controller_type_count > 0;
}

// A button in the given colour slots for its three states and its text.
bool coloured_button(const LauncherTheme* theme, const char* label, ImVec2 size, int idle, int hovered, int held,
                     int text) {
    ImGui::PushStyleColor(ImGuiCol_Button, hdk_theme_colour(theme, idle));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, hdk_theme_colour(theme, hovered));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, hdk_theme_colour(theme, held));
    ImGui::PushStyleColor(ImGuiCol_Text, hdk_theme_colour(theme, text));
    bool clicked = ImGui::Button(label, size);
    // The count must equal the four pushes above; otherwise the colours leak into later widgets or
    // the style stack underflows.
    ImGui::PopStyleColor(4);
    return clicked;
}

// Picks the picture by index: 0 when the platform has no separate analog picture, otherwise 1 for
// analog or 2 for digital. A keyboard counts as digital only where the platform has no type list
// of its own. For example, keyboard with type 1 gives picture 2 without a list, but picture 1 with
// one.
const TextureImage* seat_picture(const LauncherState* state, int seat) {
    const PlatformDesc* d = state->platform;
    if (d && d->pad_image_analog) {
        bool digital = (state->settings.slot[kSlotInputSource + seat] == kSourceKeyboard && !has_type_list(state)) ||
                       state->settings.slot[kSlotControllerType + seat] == 2;
        return &hdk_pad_images[digital ? 2 : 1];
    }
    return &hdk_pad_images[0];
}

}  // namespace

int hdk_players_selected_tab() { return g_selected_tab; }
// Stored unchecked; hdk_page_players resets the value to 0 if it lies outside the current player
// count.
void hdk_players_select_tab(int tab) { g_selected_tab = tab; }

void hdk_page_players(LauncherState* state, const LauncherTheme* theme) {
    if (!state || state->players_page_hidden) return;
    theme = theme_or_default(theme);
    // The lower bound keeps one seat on the page even for a limit of 0, and the upper bound keeps
    // the tab a valid offset into the per-seat settings slots.
    const int n = std::clamp(hdk_player_limit(state), 1, kLauncherMaxPlayers);
    // Falls back to the first player, not the nearest one: with tab 3 selected and the limit
    // lowered to 2, player 1 is shown.
    if (g_selected_tab < 0 || g_selected_tab >= n) g_selected_tab = 0;
    if (n > 1) {
        hdk_player_tabs(state, theme, n);
        ImGui::Dummy(ImVec2(0.0f, theme->item_gap));
    }
    const float W = ImGui::GetContentRegionAvail().x, G = theme->label_gap;
    // Read after the tabs are drawn, so a click on a tab changes the card in the same frame.
    const int s = g_selected_tab;
    const int seats = hdk_player_seat_count(state);
    const bool pak = pak_card_shown(state, s);
    // Two columns need at least 300 pixels each plus the gap: with a gap of 10, a width of 610
    // gives two cards of 300. The test looks at the seat, not at whether a pak is shown, so the
    // seat card keeps its width when the pak is switched on or off.
    const bool side_by_side = s < seats && W >= G + 600.0f;
    const float seat_width = side_by_side ? (W - G) / 2.0f : W;
    // The clear background is wanted for this outer child alone. It is popped right after the
    // begin call so that the card nested inside keeps its own background.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    bool shown = hdk_imgui_begin_child_fit("pc", seat_width, false);
    ImGui::PopStyleColor();
    if (shown) hdk_player_seat_card(state, theme, s, ImGui::GetContentRegionAvail().x);
    // Called whether or not the begin call returned true, as the other child regions here do.
    hdk_imgui_end_child_fit();
    if (!pak) return;
    // The Transfer Pak row of the dashboard may draw the same seat's card in this window too.
    ImGui::PushID("players");
    if (side_by_side) {
        ImGui::SameLine(0.0f, G);
        hdk_pak_card(state, theme, s, seat_width);
    } else {
        ImGui::Dummy(ImVec2(0.0f, G));
        hdk_pak_card(state, theme, s, W);
    }
    ImGui::PopID();
}

void hdk_player_tabs(LauncherState* state, const LauncherTheme* theme, int n) {
    if (!state || n < 1) return;
    theme = theme_or_default(theme);
    // The tabs share the row less the 4-pixel gaps, up to 120 pixels each. In a row of 400, four
    // tabs get (400 - 12) / 4 = 97, while two would get 198 and are cut to 120.
    const float width = std::min(120.0f, (ImGui::GetContentRegionAvail().x - 4.0f * (n - 1)) / n);
    for (int i = 0; i < n; ++i) {
        if (i > 0) ImGui::SameLine(0.0f, 4.0f);
        char label[48];
        // ImGui takes the widget's identity from the part after "###", so the visible text can
        // change without the button losing its state.
        snprintf(label, sizeof label, "%s %d###ptab%d", "PLAYER", i + 1, i);
        bool clicked;
        // The selected tab uses one colour for all three states and so does not react to the
        // mouse. On the others the text colour tells an assigned seat (11) from an unassigned one
        // (12).
        if (i == g_selected_tab)
            clicked = coloured_button(theme, label, ImVec2(width, 30.0f), 7, 7, 7, 9);
        else
            clicked = coloured_button(theme, label, ImVec2(width, 30.0f), 4, 5, 7,
                                      state->settings.slot[kSlotInputSource + i] != 0 ? 11 : 12);
        if (clicked) g_selected_tab = i;
    }
}

// Tries the local seat record first, then looks for the local player's name among the members, and
// returns 0 if neither gives an answer. Each callback is checked before use because every one is
// optional.
int hdk_netplay_seat(const LauncherState* state) {
    const NetplayInterface* net = state ? static_cast<const NetplayInterface*>(state->netplay_interface) : nullptr;
    if (!net) return 0;
    if (net->local_seat_get) {
        NetplayLocalSeat seat{};
        if (net->local_seat_get(net->context, &seat) && seat.joined != 0 && seat.seat >= 0) return seat.seat;
    }
    // The name in the settings wins; the netplay layer's name is asked for only when that is
    // empty.
    const char* name = hdk_setting_text(state, kSlotNetplayName);
    if (!name[0] && net->local_name) name = hdk_str_or_empty(net->local_name(net->context));
    if (net->member_count && net->member_get && name[0]) {
        int members = net->member_count(net->context);
        for (int i = 0; i < members; ++i) {
            NetplayMember member{};
            if (!net->member_get(net->context, i, &member)) continue;
            // Ends the name inside its array, whatever the callback wrote, before strcmp reads it.
            member.name[sizeof member.name - 1] = '\0';
            // The first member with the name wins. A negative seat number is replaced by the
            // member's position in the list.
            if (std::strcmp(member.name, name) == 0) return member.seat >= 0 ? member.seat : i;
        }
    }
    // Reached only when no seat was found. This call still returns 0, so refreshed data can count
    // only from a later call.
    if (net->refresh) net->refresh(net->context);
    return 0;
}

void hdk_player_seat_card(LauncherState* state, const LauncherTheme* theme, int a, float w) {
    if (!state || a < 0 || a >= kLauncherMaxPlayers) return;
    theme = theme_or_default(theme);
    char title[64];
    // Only the first card can carry the netplay title. Its number is the 0-based seat plus one, so
    // seat 2 reads "PLAYER 3 / NETPLAY".
    if (a == 0 && state->netplay_seat_mode)
        snprintf(title, sizeof title, "%s %d / %s", "PLAYER", hdk_netplay_seat(state) + 1, "NETPLAY");
    else
        snprintf(title, sizeof title, "%s %d", "PLAYER", a + 1);
    char id[16];
    snprintf(id, sizeof id, "player%d", a);
    if (hdk_imgui_begin_child_fit(id, w, true)) {
        ImGui::PushID(a);
        hdk_section_heading(title);
        const float A = ImGui::GetContentRegionAvail().x;
        const TextureImage* picture = seat_picture(state, a);
        // The size test also protects the divisions below from a zero width or height.
        if (picture->texture && picture->width >= 1 && picture->height >= 1) {
            // The smaller ratio fits the picture into 120 by 78 without distortion: 240 by 120
            // scales by 0.5, not 0.65, and is drawn 120 by 60.
            float scale = std::min(120.0f / picture->width, 78.0f / static_cast<float>(picture->height));
            ImVec2 size(picture->width * scale, picture->height * scale);
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (A - size.x) / 2.0f);
            ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(picture->texture)), size);
        } else {
            ImGui::Dummy(ImVec2(120.0f, 78.0f));
        }
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
        if (state->port_type_option && state->port_type_option_enabled) {
            hdk_controller_type_buttons(state, theme, a, A);
            ImGui::Dummy(ImVec2(0.0f, 6.0f));
        }
        ImGui::SetNextItemWidth(A);
        if (ImGui::BeginCombo("##src", hdk_controller_source_label(state, a))) {
            hdk_input_source_combo(state, a);
            ImGui::EndCombo();
        }
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        const float gap = theme->item_gap;
        const float half = (A - gap) / 2.0f;
        if (ImGui::Button("Configure", ImVec2(half, 32.0f))) hdk_configure_player(state, a);
        ImGui::SameLine(0.0f, gap);
        // The connection status, centred in the other half on the button's height.
        const bool connected = state->settings.slot[kSlotInputSource + a] != 0;
        const char* status = connected ? "connected" : "not assigned";
        const int colour = connected ? 13 : 12;
        const float text_w = ImGui::CalcTextSize(status).x;
        // Dot of 10, spacing of 10 and 8, then the text, which is why the text starts at x + 28
        // below. With a half of 200 and text of 60 the total is 88 and the group is shifted by 56.
        // The shift is held at 0 or more so that long text cannot move left over the button.
        const float total = 10.0f + 10.0f + 8.0f + text_w;
        ImVec2 at = ImGui::GetCursorScreenPos();
        float x = at.x + std::max(0.0f, (half - total) / 2.0f);
        ImDrawList* draw = ImGui::GetWindowDrawList();
        ImVec2 centre(x + 5.0f, at.y + 16.0f);
        if (connected)
            draw->AddCircleFilled(centre, 5.0f, hdk_theme_colour(theme, colour));
        else
            draw->AddCircle(centre, 5.0f, hdk_theme_colour(theme, colour), 0, 1.5f);
        ImGui::SetCursorScreenPos(ImVec2(x + 28.0f, at.y + (32.0f - ImGui::GetFontSize()) / 2.0f));
        hdk_text_colour(theme, colour, status);
        // The same seat bound as in pak_card_shown, so a pak can be chosen only for seats that can
        // show its card.
        if (a < hdk_player_seat_count(state)) {
            ImGui::Dummy(ImVec2(0.0f, 6.0f));
            hdk_pak_kind_combo(state, a, A);
        }
        ImGui::PopID();
    }
    hdk_imgui_end_child_fit();
}

// Nests two children: a clear outer one that sets the width and a bordered inner one that fills
// it. The inner begin and end both sit inside the shown test, so they stay paired when the outer
// child is skipped.
void hdk_pak_card(LauncherState* state, const LauncherTheme* theme, int a, float w) {
    if (!state || a < 0 || a >= kLauncherPakSlots) return;
    theme = theme_or_default(theme);
    char outer[16], inner[16];
    snprintf(outer, sizeof outer, "pk%d", a);
    snprintf(inner, sizeof inner, "pak%d", a);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    bool shown = hdk_imgui_begin_child_fit(outer, w, false);
    ImGui::PopStyleColor();
    if (shown) {
        if (hdk_imgui_begin_child_fit(inner, 0.0f, true)) {
            ImGui::PushID(a);
            const PakKind* kind = hdk_pak_kind(pak_kind(state, a));
            hdk_pak_slot_card(a, kind->name);
            if (kind->page) kind->page(state, theme, a);
            ImGui::PopID();
        }
        hdk_imgui_end_child_fit();
    }
    hdk_imgui_end_child_fit();
}

void hdk_pak_slot_card(int a, const char* kind_name) {
    char text[96];
    snprintf(text, sizeof text, "%s %d - %s", "PLAYER", a + 1, hdk_str_or_empty(kind_name));
    // Changes ASCII letters only; the bytes of other UTF-8 characters fall outside a to z and stay
    // intact.
    for (char* c = text; *c; ++c)
        if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
    hdk_section_heading(text);
    ImGui::Separator();
}

void hdk_pak_kind_combo(LauncherState* state, int a, float w) {
    if (!state) return;
    const int kind = pak_kind(state, a);
    ImGui::PushID("pak");
    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo("##pakkind", hdk_pak_kind(kind)->name)) {
        // hdk_toggle_pak flips the state rather than setting it, so choosing the current entry
        // again must not call it. Both entries compare with the kind read before the combo opened,
        // so one choice cannot toggle twice.
        if (ImGui::Selectable("None", kind != 1) && kind != 0) hdk_toggle_pak(state, a);
        if (ImGui::Selectable("Transfer Pak", kind != 0) && kind != 1) hdk_toggle_pak(state, a);
        ImGui::EndCombo();
    }
    ImGui::PopID();
}

void hdk_controller_type_buttons(LauncherState* state, const LauncherTheme* theme, int a, float w) {
    if (!state) return;
    theme = theme_or_default(theme);
    static const ControllerType kDefaultTypes[] = {{1, "Analog", 0}, {2, "D-Pad", 0}};
    const bool list = has_type_list(state);
    const ControllerType* items = list ? state->platform->controller_types : kDefaultTypes;
    // At most eight types of a list are drawn. The count is at least 1 in either case, which keeps
    // the width division valid.
    const int m = list ? std::min(state->platform->controller_type_count, 8) : 2;
    const float width = (w - 4.0f * (m - 1)) / m;
    const bool keyboard = state->settings.slot[kSlotInputSource + a] == kSourceKeyboard;
    for (int i = 0; i < m; ++i) {
        if (i > 0) ImGui::SameLine(0.0f, 4.0f);
        ImGui::PushID(i);
        const char* name = hdk_str_or_empty(items[i].name);
        if (keyboard && !list && items[i].id == 1) {
            // A keyboard has no sticks: the analog pad is not offered.
            ImGui::BeginDisabled();
            coloured_button(theme, name, ImVec2(width, 28.0f), 4, 4, 4, 12);
            ImGui::EndDisabled();
        } else {
            // Types are matched by id, not by position, so a platform list may use any order.
            bool current = items[i].id == state->settings.slot[kSlotControllerType + a];
            bool clicked = current ? coloured_button(theme, name, ImVec2(width, 28.0f), 7, 7, 7, 9)
                                   : coloured_button(theme, name, ImVec2(width, 28.0f), 4, 5, 7, 11);
            if (clicked) hdk_set_controller_type(state, a, items[i].id);
        }
        ImGui::PopID();
    }
}

void hdk_page_input(LauncherState* state, const LauncherTheme* theme) {
    if (!state) return;
    theme = theme_or_default(theme);
    hdk_section_heading("INPUT");
    bool first = true;
    // Each switch is optional, so spacing is added before a switch only if another was drawn above
    // it.
    auto gap = [&] {
        if (!first) ImGui::Dummy(ImVec2(0.0f, theme->item_gap));
        first = false;
    };
    // Refers to the last item drawn and must therefore directly follow its checkbox.
    auto tooltip = [](const char* text) {
        if (!hdk_imgui_item_hovered(kHdkHoverNormal)) return;
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(320.0f);
        ImGui::TextUnformatted(text);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    };
    if (hdk_is_psx_multiplayer(state)) {
        gap();
        // The checkbox edits this local copy. The option function only toggles, so it is called
        // just when the copy differs from the current state.
        bool on = hdk_multitap_on(state);
        if (ImGui::Checkbox("Multitap", &on) && on != hdk_multitap_on(state)) hdk_toggle_multitap(state);
        tooltip("Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller "
                "ports. Netplay lobbies with 3 or more players always use multitap.");
    }
    if (hdk_has_multitap(state)) {
        gap();
        bool on = hdk_multitap_analog_on(state);
        if (ImGui::Checkbox("Multitap analog (hack)", &on) && on != hdk_multitap_analog_on(state))
            hdk_toggle_multitap_analog(state);
        tooltip("Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect digital "
                "taps). Saved to game.toml / settings. Netplay hosts can enforce this for the lobby.");
    }
    if (hdk_has_virtual_stylus(state)) {
        gap();
        bool on = hdk_virtual_stylus_on(state);
        if (ImGui::Checkbox("Virtual Stylus", &on) && on != hdk_virtual_stylus_on(state)) hdk_toggle_virtual_stylus(state);
    }
}
