// The binding editor: the current player's bindings table, the capture of the next key or
// pad input, and its three forms (psx pad, psx keyboard, the grid of other families).
#include "launcher/page_bindings.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/binding_bridge.h"
#include "launcher/binding_state.h"
#include "launcher/console_profile.h"
#include "launcher/imgui_compat.h"
#include "launcher/launcher_state.h"
#include "launcher/options.h"
#include "launcher/page_shell.h"

// Draws the selected player's bindings and turns clicks into captures of the next input.
// hdk_page_bindings picks the form: psx has a pad table and a keyboard table, other platforms
// share generic_form. A click starts a capture through an hdk_begin_ call, and later frames read
// the capture_ fields of LauncherState to mark the waiting cell. Work on a LauncherBindingState
// goes through hdk_with_bindings, which copies the state into one static view and back. The Auto
// Map position and the saved notices live in file globals that last between frames;
// hdk_bindings_page_reset clears them.
static_assert(HDK_SETTINGS_COUNT == kLauncherSettingsCount, "one settings block layout");
// hdk_with_bindings copies whole tables between the two structs with memcpy, so the player, row
// and text sizes must agree or rows would land in the wrong place.
static_assert(HDK_BIND_PLAYERS == kLauncherMaxPlayers && HDK_BIND_ROWS == kLauncherBindingRows, "binding tables");
static_assert(HDK_BIND_TEXT == kLauncherBindTextSize && HDK_NES_CAMERA_KEYS == kLauncherCameraKeys, "binding texts");

namespace {

constexpr int kSourceGamepad = 2;   // the other source, 1, is the keyboard
const char* const kMapAllSuffix = " \xE2\x80\x94 Map All";

// The psx tables list their buttons in three columns of eight.
constexpr int kPsxOrder[8][3] = {{0, 6, 8},   {1, 5, 9},   {2, 7, 10},  {3, 4, 11},
                                 {16, 20, 14}, {17, 21, 15}, {18, 22, 12}, {19, 23, 13}};

// Position of the next button Auto Map will ask for, counted in button_in_order's order and not a
// button number; -1 when no run is on. The player beside it ties the run to one player's page.
int g_auto_map_cursor = -1;
int g_auto_map_player = -1;
// Times on ImGui::GetTime's clock up to which the saved notice shows. That clock starts at 0, so
// -1 keeps the notice hidden.
double g_pad_saved_until = -1.0;
double g_key_saved_until = -1.0;

bool is_psx(const LauncherState* state) {
    return state->platform && state->platform->id && std::strcmp(state->platform->id, "psx") == 0;
}

const char* device_id(const LauncherState* state, int p) {
    // The players' ids lie in one block of text, kLauncherDeviceIdSize bytes apart, so p = 1
    // starts one size in. The result points into the state's settings.
    return hdk_setting_text(state, kSlotGamepadDeviceId) + kLauncherDeviceIdSize * p;
}

const char* button_name(const LauncherState* state, int button) {
    // Looks the button up by its index field, not by its place in the array, so the platform may
    // list its buttons in another order. Without a platform or a match the name is "?".
    const PlatformDesc* d = state->platform;
    for (int i = 0; d && d->buttons && i < d->button_count; ++i)
        if (d->buttons[i].index == button) return hdk_str_or_empty(d->buttons[i].name);
    return "?";
}

const char* target_name(const LauncherState* state, int target) {
    return target < 0 || target > 23 ? "?" : button_name(state, target);
}

bool pad_at_rest(const LauncherState* state, int p) {
    // An instance of 0 counts as at rest without asking hdk_gamepad_idle, so such a player is
    // never told to release a button.
    int32_t instance = state->player_gamepad_index[p];
    return instance == 0 || hdk_gamepad_idle(instance) != 0;
}

const char* or_unbound(const char* text) { return text && *text ? text : "(unbound)"; }
// The key texts of unbound slots read "(unbound)" (or nothing): they name no key.
bool names_key(const char* text) { return text && *text && std::strcmp(text, "(unbound)") != 0; }

// A cell's name in slot 12, then its buttons at least 6 pixels on, after a name column N wide.
void cell_name(const LauncherState* state, const LauncherTheme* theme, int button, float name_column) {
    const char* name = button_name(state, button);
    ImGui::AlignTextToFramePadding();
    hdk_text_colour(theme, 12, name);
    // The gap fills what the name leaves of the column, so buttons line up: with a column of 90, a
    // name 50 wide gets a gap of 40, and one 88 wide gets the minimum of 6.
    ImGui::SameLine(0.0f, std::max(6.0f, name_column - ImGui::CalcTextSize(name).x));
}

bool capture_button(const char* text, bool capturing, const LauncherTheme* theme, float width) {
    // Push and pop test the same by-value flag, so the colour stack stays balanced even if the
    // click changes the capture.
    if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, hdk_theme_colour(theme, 7));
    bool clicked = ImGui::Button(text, ImVec2(width, 0.0f));
    if (capturing) ImGui::PopStyleColor();
    return clicked;
}

float widest_name(const LauncherState* state, int count) {
    float widest = 0.0f;
    for (int i = 0; i < count; ++i) widest = std::max(widest, ImGui::CalcTextSize(button_name(state, i)).x);
    return widest;
}

void saved_notice(const LauncherTheme* theme, double until) {
    if (ImGui::GetTime() < until) hdk_text_colour(theme, 10, "Input Profile Saved!");
}


// The psx tables: three fixed columns, the cells in their order, each in its button's scope.
template <typename Cell>
void psx_table(const char* id, float column_width, Cell&& cell) {
    // EndTable may be called only after BeginTable returned true, hence the early return.
    if (!ImGui::BeginTable(id, 3, ImGuiTableFlags_SizingFixedFit)) return;
    for (int c = 0; c < 3; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column_width);
    for (int r = 0; r < 8; ++r) {
        ImGui::TableNextRow();
        for (int c = 0; c < 3; ++c) {
            ImGui::TableSetColumnIndex(c);
            int b = kPsxOrder[r][c];
            // Many cells carry the same text, such as "(unbound)"; the button number in the id
            // scope keeps their ImGui ids distinct.
            ImGui::PushID(b);
            cell(b);
            ImGui::PopID();
        }
    }
    ImGui::EndTable();
}

// A click may start a capture that must wait until the pad is let go.
void mark_release_wait(LauncherState* state, int p) {
    // Must run after the capture call, because it tests capture_active. A button still held from
    // before would otherwise stand as the answer while the form asks for a new press.
    if (state->capture_active && !pad_at_rest(state, p)) state->map_all_companion = 1;
}

// The waiting-for-release flag of the psx gamepad form rides on the map-all companion byte.
bool waiting_for_release(const LauncherState* state) { return state->map_all_companion != 0; }

void psx_gamepad_form(LauncherState* state, const LauncherTheme* theme, int p) {
    char heading[64];
    snprintf(heading, sizeof heading, "GAMEPAD BINDINGS - PLAYER %d", p + 1);
    hdk_text_colour(theme, 10, heading);
    ImGui::Separator();
    const float n = std::max(90.0f, widest_name(state, 24) + 20.0f);
    // The column holds the name part, the 140 pixel button and 16 pixels of space. A shortcut
    // capture lights no cell, as the test below rules it out.
    psx_table("psx_pad_binds", n + 156.0f, [&](int b) {
        cell_name(state, theme, b, n);
        bool capturing = state->capture_active && !state->capture_shortcut && state->capture_pad &&
                         state->capture_target == b;
        const char* text = capturing ? (waiting_for_release(state) ? "[ release button... ]" : "[ press a button... ]")
                                     : or_unbound(state->bind_pad_text[p][b]);
        if (capture_button(text, capturing, theme, 140.0f)) {
            // Picking one cell leaves Map All mode. The companion byte is cleared before the
            // capture starts, so that mark_release_wait alone decides whether this capture waits
            // for a release.
            state->map_all = 0;
            state->map_all_companion = 0;
            hdk_begin_button_capture_next(state, b);
            mark_release_wait(state, p);
        }
    });
    ImGui::Separator();
    if (ImGui::Button("Map All Bindings")) {
        hdk_map_all_bindings(state);
        mark_release_wait(state, p);
    }
    ImGui::SameLine();
    // p counts from 0 here, while the binding functions called inside hdk_with_bindings take
    // players from 1.
    if (ImGui::Button("Reset to Defaults")) hdk_with_bindings(state, [p](LauncherBindingState* b) { hdk_reset_bindings(b, p + 1); });
    if (hdk_right_edge_button("Save Profile", 120.0f)) {
        hdk_with_bindings(state, [p](LauncherBindingState* b) { hdk_psx_save_gamepad(b, p + 1); });
        g_pad_saved_until = ImGui::GetTime() + kLauncherSavedNoticeSeconds;
    }
    // Read after the table and buttons, so a capture started by a click in this frame already
    // shows its prompt.
    if (state->capture_active && state->capture_pad && !state->capture_shortcut) {
        char status[192];
        const char* suffix = state->map_all ? kMapAllSuffix : "";
        if (waiting_for_release(state))
            snprintf(status, sizeof status, "Release Button (Esc cancels, Backspace unbinds)%s", suffix);
        else
            snprintf(status, sizeof status, "Map an input to %s (Esc cancels, Backspace unbinds)%s",
                     target_name(state, state->capture_target), suffix);
        hdk_text_colour(theme, 14, status);
    }
    saved_notice(theme, g_pad_saved_until);
}

// The other slots of this player that carry `key`, by button name in button order.
std::string also_bound(const LauncherState* state, int p, int button, int slot, const char* key) {
    std::string list;
    for (int b = 0; b < kLauncherBindingRows; ++b) {
        for (int s = 0; s < 2; ++s) {
            // Skips just the cell asked about, so the same button's other slot is still reported
            // when it carries the same key.
            if (b == button && s == slot) continue;
            const char* text = s == 0 ? state->bind_key_text[p][b] : state->bind_alt_text[p][b];
            if (std::strcmp(text, key) != 0) continue;
            std::string name = button_name(state, b);
            std::string next = list.empty() ? name : list + ", " + name;
            // The list stays within 159 characters and ends at a whole name: with 150 characters
            // so far, a name of 8 would make 160 with its ", ", so the 150 are returned and later
            // matches are not looked at.
            if (next.size() > 159) return list;
            list = next;
        }
    }
    return list;
}

void psx_keyboard_form(LauncherState* state, const LauncherTheme* theme, int p) {
    char heading[64];
    snprintf(heading, sizeof heading, "KEYBOARD BINDINGS - PLAYER %d", p + 1);
    hdk_text_colour(theme, 10, heading);
    ImGui::SameLine();
    hdk_text_colour(theme, 12, "  (click to rebind, right-click to clear; yellow = bound more than once)");
    ImGui::Separator();
    const float n = std::max(90.0f, widest_name(state, 24) + 20.0f);
    // Pad and shortcut captures use the same state fields, so both are ruled out before a key cell
    // may show itself as waiting.
    const bool key_capture = state->capture_active && !state->capture_pad && !state->capture_shortcut;
    psx_table("psx_key_binds", n + 246.0f, [&](int b) {
        cell_name(state, theme, b, n);
        for (int s = 0; s < 2; ++s) {
            if (s == 1) ImGui::SameLine(0.0f, 6.0f);
            ImGui::PushID(s);
            const char* key = s == 0 ? state->bind_key_text[p][b] : state->bind_alt_text[p][b];
            const bool bound = names_key(key);
            // capture_mode holds the slot being captured, 0 for the primary key and 1 for the
            // alternate, so it compares directly with s.
            const bool capturing = key_capture && state->capture_target == b && state->capture_mode == s;
            // Counts the pushed style colours, 0 or 1 here, so the pop after the button removes
            // exactly what was pushed.
            int colours = 0;
            const char* text = bound ? key : "(unbound)";
            if (capturing) {
                text = "[ press... ]";
                ImGui::PushStyleColor(ImGuiCol_Button, hdk_theme_colour(theme, 7));
                ++colours;
            } else if (bound) {
                // The cell's own slot is counted too, so a bound key has at least 1 use and 2
                // means it is shared. A key that is primary for two buttons turns both cells
                // yellow. Only this player's rows are searched.
                int uses = 0;
                for (int o = 0; o < kLauncherBindingRows; ++o)
                    uses += (std::strcmp(state->bind_key_text[p][o], key) == 0) +
                            (std::strcmp(state->bind_alt_text[p][o], key) == 0);
                if (uses > 1) {
                    ImGui::PushStyleColor(ImGuiCol_Text, hdk_theme_colour(theme, 14));
                    ++colours;
                }
            } else if (s == 1) {
                text = "-";
                ImGui::PushStyleColor(ImGuiCol_Text, hdk_theme_colour(theme, 12));
                ++colours;
            }
            if (ImGui::Button(text, ImVec2(112.0f, 0.0f))) {
                state->map_all = 0;
                hdk_begin_button_capture_mode(state, b, s);
            }
            // IsItemClicked asks about the last item, so this must directly follow the button.
            // Right-clicks are ignored during a capture, since a mouse button may itself be the
            // awaited input. The code 0 clears the slot.
            if (ImGui::IsItemClicked(ImGuiMouseButton_Right) && !state->capture_active && bound)
                hdk_with_bindings(state, [p, b, s](LauncherBindingState* v) { hdk_set_binding(v, p + 1, b, s, 0); });
            // Popped before the tooltip is built, which would otherwise take on the cell's text
            // colour.
            ImGui::PopStyleColor(colours);
            if (!capturing && ImGui::IsItemHovered()) {
                const char* which = s == 0 ? "Primary" : "Alternate";
                std::string others = bound ? also_bound(state, p, b, s, key) : std::string();
                if (!others.empty())
                    ImGui::SetTooltip("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), "
                                      "right-click to clear",
                                      which, or_unbound(key), others.c_str());
                else
                    ImGui::SetTooltip("%s bind: %s\nClick to rebind (key or mouse button), right-click to clear",
                                      which, or_unbound(key));
            }
            ImGui::PopID();
        }
    });
    ImGui::Separator();
    if (ImGui::Button("Map All Bindings")) hdk_map_all_bindings(state);
    ImGui::SameLine();
    if (ImGui::Button("Reset to Defaults")) hdk_with_bindings(state, [p](LauncherBindingState* b) { hdk_reset_bindings(b, p + 1); });
    if (hdk_right_edge_button("Save Profile", 120.0f)) {
        hdk_with_bindings(state, [p](LauncherBindingState* b) { hdk_psx_save_keyboard_profile(b, p + 1); });
        g_key_saved_until = ImGui::GetTime() + kLauncherSavedNoticeSeconds;
    }
    if (state->capture_active && !state->capture_pad && !state->capture_shortcut) {
        char status[192];
        snprintf(status, sizeof status, "Map %s to %s (Esc cancels, Backspace unbinds)%s",
                 state->capture_mode == 1 ? "an alternate key / mouse button" : "a key",
                 target_name(state, state->capture_target), state->map_all ? kMapAllSuffix : "");
        hdk_text_colour(theme, 14, status);
    }
    saved_notice(theme, g_key_saved_until);
}

void scancode_text(int code, char* out, size_t size) {
    // SDL's scancode 0 means unknown, so codes start at 1. A code out of range and a key SDL has
    // no name for both read "(unbound)".
    const char* name = code >= 1 && code < SDL_NUM_SCANCODES ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : "";
    snprintf(out, size, "%s", name && *name ? name : "(unbound)");
}

void generic_form(LauncherState* state, const LauncherTheme* theme, int p) {
    const PlatformDesc* d = state->platform;
    const bool host = state->host_owns_bindings != 0;
    // With host-owned bindings there is one key per button whatever the platform says; otherwise a
    // count of 0 or less is raised to 1.
    const int k = host ? 1 : std::max(1, d->keys_per_button);
    // Runs on each frame before the cells are drawn, as they read the key and pad texts that this
    // call copies back into the state.
    hdk_with_bindings(state, [](LauncherBindingState* b) { hdk_refresh_all_bindings(b); });
    const bool input_form = host || d->input_bindings;
    const bool pad_column = input_form && state->settings.slot[kSlotInputSource + p] == kSourceGamepad;
    char heading[64];
    snprintf(heading, sizeof heading, input_form ? "INPUT BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d", p + 1);
    hdk_text_colour(theme, 10, heading);
    ImGui::Separator();

    // The clamp keeps button numbers within the rows of the binding tables when the buttons are
    // taken in plain order.
    const int count = std::clamp(hdk_player_button_count(state, p), 0, kLauncherBindingRows);
    const float n = std::max(70.0f, widest_name(state, count) + 20.0f);
    const float a = k < 2 ? 160.0f : 118.0f;
    // A column holds the name, one button of 160 or two of 118 with 6 between them, and 16 of
    // space. With n = 70 that makes 246 or 328 pixels.
    const float column = k < 2 ? n + a + 16.0f : n + 118.0f + 6.0f + a + 16.0f;
    // The order table is used only when rows times columns equals the button count, because the
    // lookups below index it by cell number up to count - 1. Otherwise the buttons run in number
    // order.
    const bool grid = d->grid_order && d->grid_columns > 0 && d->grid_rows > 0 && d->grid_columns * d->grid_rows == count;
    // Without a grid, as many columns as fit, from 1 to 4: 800 pixels at 246 a column give 3.
    int columns = grid ? d->grid_columns : std::clamp(static_cast<int>(ImGui::GetContentRegionAvail().x / column), 1, 4);
    // Cells run row by row; the order table lists the buttons column by column.
    auto button_at = [&](int cell) {
        // Turns a row-by-row cell number into a column-by-column index. With 2 columns and 3 rows,
        // cell 3 is row 1, column 1, so it reads entry 1 + 1 * 3 = 4.
        return grid ? d->grid_order[cell / columns + (cell % columns) * d->grid_rows] : cell;
    };
    auto button_in_order = [&](int n) { return grid ? d->grid_order[n] : n; };
    const bool capture = state->capture_active && !state->capture_shortcut;
    if (count > 0 && ImGui::BeginTable("binds", columns, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < columns; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column);
        for (int cell = 0; cell < count; ++cell) {
            ImGui::TableNextColumn();
            int b = button_at(cell);
            ImGui::PushID(b);
            cell_name(state, theme, b, n);
            char text[96];
            // With one key per button, the input source decides between a pad cell and a key cell.
            // When the host owns the bindings, the label is made from the code in the settings
            // slot, kLauncherBindingRows slots per player; otherwise the ready text is shown.
            if (k < 2 && pad_column) {
                ImGui::PushID("pad");
                bool capturing = capture && state->capture_pad && state->capture_target == b;
                if (capturing)
                    snprintf(text, sizeof text, "[ press a button... ]");
                else if (host)
                    hdk_gamepad_binding_label(state->settings.slot[kSlotBindPads + kLauncherBindingRows * p + b], text,
                                              sizeof text);
                else
                    snprintf(text, sizeof text, "%s", or_unbound(state->bind_pad_text[p][b]));
                if (capture_button(text, capturing, theme, a)) hdk_begin_button_capture_next(state, b);
                ImGui::PopID();
            } else if (k < 2) {
                bool capturing = capture && !state->capture_pad && state->capture_target == b;
                if (capturing)
                    snprintf(text, sizeof text, "[ press a key... ]");
                else if (host)
                    scancode_text(state->settings.slot[kSlotBindKeys + kLauncherBindingRows * p + b], text, sizeof text);
                else
                    snprintf(text, sizeof text, "%s", or_unbound(state->bind_key_text[p][b]));
                if (capture_button(text, capturing, theme, a)) hdk_begin_button_capture(state, b);
            } else {
                for (int s = 0; s < k; ++s) {
                    if (s > 0) ImGui::SameLine(0.0f, 6.0f);
                    ImGui::PushID(s);
                    bool capturing = capture && state->capture_target == b && state->capture_mode == s;
                    // Slot 0 shows the primary key text, later slots the alternate one.
                    const char* key = s == 0 ? state->bind_key_text[p][b] : state->bind_alt_text[p][b];
                    if (capture_button(capturing ? "[ press a key... ]" : or_unbound(key), capturing, theme, a))
                        hdk_begin_button_capture_mode(state, b, s);
                    ImGui::PopID();
                }
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::Separator();

    // Auto Map: one capture per cell in grid order, each once the last has ended.
    bool running = g_auto_map_cursor >= 0 && g_auto_map_player == p;
    if (running) {
        // Tested ahead of capture_active, so Escape ends the whole run even while a capture is
        // waiting.
        if (hdk_imgui_key_pressed(ImGuiKey_Escape, true)) {
            g_auto_map_cursor = g_auto_map_player = -1;
            running = false;
        } else if (!state->capture_active) {
            if (pad_column && !pad_at_rest(state, p)) {
                // The pad must be let go before the next button is asked for.
            } else if (g_auto_map_cursor < count) {
                // The cursor steps on as the capture starts, so the button being asked for is at
                // cursor - 1. The next step waits until capture_active drops.
                int b = button_in_order(g_auto_map_cursor++);
                if (pad_column)
                    hdk_begin_button_capture_next(state, b);
                else
                    hdk_begin_button_capture(state, b);
            } else {
                g_auto_map_cursor = g_auto_map_player = -1;
                running = false;
            }
        }
    }
    if (ImGui::Button(running ? "Cancel Auto Map" : "Auto Map All")) {
        if (running) {
            g_auto_map_cursor = g_auto_map_player = -1;
        } else {
            // This only arms the run: the stepping code above has already passed, so the first
            // capture starts on the next frame.
            g_auto_map_cursor = 0;
            g_auto_map_player = p;
        }
        // Flipped at once so that the status line below matches the click in the same frame.
        running = !running;
    }
    ImGui::SameLine();
    if (ImGui::Button("Reset to Defaults")) {
        // The host path works on the LauncherState and counts players from 0; the other goes
        // through the view and counts from 1.
        if (host)
            hdk_reset_player_bindings(state, p);
        else
            hdk_with_bindings(state, [p](LauncherBindingState* b) { hdk_reset_bindings(b, p + 1); });
    }
    if (running) {
        if (pad_column && !pad_at_rest(state, p) && !state->capture_active) {
            hdk_text_colour(theme, 14, "Auto Map - release the controller to continue");
        } else {
            int at = g_auto_map_cursor - 1;
            // In the frame where a run is armed the cursor is still 0 and at is -1; position 0 is
            // then named, the first button to come.
            int b = button_in_order(at >= 0 && at < count ? at : 0);
            char status[160];
            snprintf(status, sizeof status, "Auto Map %d/%d - press %s%s", g_auto_map_cursor, count,
                     button_name(state, b), pad_column ? " on the controller" : "");
            hdk_text_colour(theme, 7, status);
        }
    } else if (state->capture_active) {
        hdk_text_colour(theme, 14, "Listening... (Esc cancels, Backspace unbinds)");
    }
}

}  // namespace

void hdk_with_bindings(LauncherState* state, const std::function<void(LauncherBindingState*)>& operation) {
    // A null state or an empty function does nothing.
    if (!state || !operation) return;
    // The bridge's view is large; the UI thread keeps one.
    static LauncherBindingState view;
    view.platform_id = state->platform ? state->platform->id : nullptr;
    std::memcpy(view.settings, state->settings.slot, sizeof view.settings);
    view.host_owns_bindings = state->host_owns_bindings;
    std::memcpy(view.player_gamepad_index, state->player_gamepad_index, sizeof view.player_gamepad_index);
    std::memcpy(view.player_gamepad_name, state->player_gamepad_name, sizeof view.player_gamepad_name);
    std::memcpy(view.key_text, state->bind_key_text, sizeof view.key_text);
    std::memcpy(view.alt_key_text, state->bind_alt_text, sizeof view.alt_key_text);
    std::memcpy(view.pad_text, state->bind_pad_text, sizeof view.pad_text);
    std::memcpy(view.camera_key_text, state->camera_key_text, sizeof view.camera_key_text);
    operation(&view);
    // Copies back the tables but not platform_id or host_owns_bindings, so changes to those two
    // are dropped. A write the operation makes straight to the state's copied fields is
    // overwritten here.
    std::memcpy(state->settings.slot, view.settings, sizeof view.settings);
    std::memcpy(state->player_gamepad_index, view.player_gamepad_index, sizeof view.player_gamepad_index);
    std::memcpy(state->player_gamepad_name, view.player_gamepad_name, sizeof view.player_gamepad_name);
    std::memcpy(state->bind_key_text, view.key_text, sizeof view.key_text);
    std::memcpy(state->bind_alt_text, view.alt_key_text, sizeof view.alt_key_text);
    std::memcpy(state->bind_pad_text, view.pad_text, sizeof view.pad_text);
    std::memcpy(state->camera_key_text, view.camera_key_text, sizeof view.camera_key_text);
}

bool hdk_right_edge_button(const char* label, float width) {
    ImGui::SameLine();
    float x = ImGui::GetWindowContentRegionMax().x - width;
    // The cursor moves only to the right. In a narrow window the button stays beside the item
    // before it instead of covering it.
    if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
    return ImGui::Button(label, ImVec2(width, 0.0f));
}

void hdk_bindings_page_reset() {
    g_auto_map_cursor = g_auto_map_player = -1;
    g_pad_saved_until = g_key_saved_until = -1.0;
}

void hdk_page_bindings(LauncherState* state, const LauncherTheme* theme) {
    if (!state || !state->platform) return;
    if (!theme) theme = hdk_default_theme();
    // selected_player indexes the per-player tables in the forms, so it is forced into range once
    // here.
    const int p = std::clamp(state->selected_player, 0, kLauncherMaxPlayers - 1);
    if (is_psx(state)) {
        // A pad source without a stored device id still gets the keyboard form.
        if (state->settings.slot[kSlotInputSource + p] == kSourceGamepad && device_id(state, p)[0])
            psx_gamepad_form(state, theme, p);
        else
            psx_keyboard_form(state, theme, p);
        return;
    }
    generic_form(state, theme, p);
}

const char* hdk_gamepad_button_name(int button) {
    // SDL returns null for a number outside its button list, which ends as the plain word
    // "button". The returned texts are constants that the caller must not free.
    const char* name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
    if (!name || !*name) return "button";
    static const char* const kRenamed[][2] = {{"back", "select"},         {"leftstick", "l3"}, {"rightstick", "r3"},
                                              {"leftshoulder", "l1"}, {"rightshoulder", "r1"}};
    for (const auto& pair : kRenamed)
        if (std::strcmp(name, pair[0]) == 0) return pair[1];
    return name;
}

void hdk_gamepad_binding_label(int code, char* out, size_t out_size) {
    if (!out || out_size == 0) return;
    char text[96] = "(unbound)";
    // Codes fall into three ranges: 1 to 99 is a button plus one, 100 to 999 an axis with
    // direction, and 1000 upwards a set of buttons. Code 1 is SDL button 0, "a"; zero and negative
    // codes keep "(unbound)".
    if (code >= 1 && code <= 99) {
        snprintf(text, sizeof text, "%s", hdk_gamepad_button_name(code - 1));
    } else if (code >= 100 && code <= 999) {
        // Two codes per axis, even for minus and odd for plus: 100 is "leftx-", 101 "leftx+" and
        // 103 "lefty+".
        const char* axis = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>((code - 100) / 2));
        snprintf(text, sizeof text, "%s%c", axis && *axis ? axis : "axis", code % 2 ? '+' : '-');
    } else if (code >= 1000) {
        // The rest after 1000 is a bit mask with one bit per SDL button: 1003 leaves 3, bits 0 and
        // 1, and reads "a + b".
        unsigned bits = static_cast<unsigned>(code - 1000);
        size_t used = 0;
        for (int button = 0; button < 32 && bits; ++button) {
            if (!(bits & (1u << button))) continue;
            bits &= ~(1u << button);
            const char* name = hdk_gamepad_button_name(button);
            // Counts the three characters of " + " from the second name on. A name that would not
            // fit whole ends the list, so no name is cut and the terminator keeps its byte.
            size_t need = std::strlen(name) + (used ? 3 : 0);
            if (used + need > sizeof text - 1) break;
            std::snprintf(text + used, sizeof text - used, "%s%s", used ? " + " : "", name);
            used += need;
        }
        // Code 1000 has no bits set and so names no button.
        if (used == 0) snprintf(text, sizeof text, "(unbound)");
    }
    // Built in a local buffer first, then cut to the caller's size with a terminator.
    snprintf(out, out_size, "%s", text);
}
