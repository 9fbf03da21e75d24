// The game card and its neighbours: file choice, verdict and details, the MSU-1 patch
// offer and save tools, the disc verdict block, the BIOS row and the memory-card slot.
#include "launcher/page_game.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/console_profile.h"
#include "launcher/cover_gallery.h"
#include "launcher/game_id.h"
#include "launcher/imgui_compat.h"
#include "launcher/ips.h"
#include "launcher/launcher_state.h"
#include "launcher/memcard.h"
#include "launcher/options.h"
#include "launcher/page_saves.h"
#include "launcher/page_shell.h"
#include "launcher/selection.h"
#include "platform/platform.h"

// Draws the game card, the disc verdict block, the BIOS row and the memory-card panel, and builds
// the file requests behind their buttons. game_card stacks the card from top to bottom: picture,
// verdict, chosen file, browse buttons, then warnings, the patch offer and save tools where they
// apply. The picture comes first but gets only the height the others leave, so card_picture has to
// know in advance what they will need. Everything is redrawn from LauncherState, and clicks go out
// through hdk_ operations or through on_pick callbacks attached to a FilePickerRequest.
TextureImage hdk_memory_card_image = {};
// Indexed by verdict in hdk_page_disc: 0 verified, 1 verified with warnings, 2 failed, 3 not
// recognized or no disc. An entry without a usable texture is replaced by a drawn mark or a blank.
TextureImage hdk_disc_verdict_icons[4] = {};

namespace {

// Path settings lie in the integer slot array, each filling kLauncherPathSize bytes. This is the
// step in slots from one card's path to the next, used by hdk_page_memory_card.
constexpr int kSlotsPerPath = static_cast<int>(kLauncherPathSize / sizeof(int32_t));
const ImVec4 kFailedRed(0.945f, 0.322f, 0.322f, 1.0f);

const LauncherTheme* theme_or_default(const LauncherTheme* theme) { return theme ? theme : hdk_default_theme(); }

// Expects four floats in red, green, blue, alpha order, and does not check the slot number.
ImVec4 colour_of(const LauncherTheme* theme, int slot) {
    const float* c = theme->colours[slot];
    return ImVec4(c[0], c[1], c[2], c[3]);
}

bool is_file(const char* path) {
    return !hdk_text_empty(path) && platform_is_regular_file(path) && !platform_is_dir(path);
}

std::vector<std::string> non_empty(const char* const* patterns, int count) {
    std::vector<std::string> out;
    // A null list gives an empty result whatever the count says. The texts are copied into
    // strings, so a request built from them does not depend on the caller's array.
    for (int i = 0; patterns && i < count; ++i)
        if (!hdk_text_empty(patterns[i])) out.emplace_back(patterns[i]);
    return out;
}

// The patterns and label of the game-file pickers: the state's override when it has a pattern,
// else the family's.
void game_patterns(const LauncherState* state, const char* const** patterns, int* count, const char** label) {
    // Patterns, count and label are taken from one source as a set: an override without a label
    // does not borrow the family's label. The pointers are borrowed from the state or its
    // platform, not copied. With an override pointer but a count of 0, the family's patterns are
    // used.
    if (state->game_file_patterns && state->game_file_pattern_count >= 1) {
        *patterns = state->game_file_patterns;
        *count = state->game_file_pattern_count;
        *label = state->game_file_label;
    } else if (state->platform) {
        *patterns = state->platform->file_patterns;
        *count = state->platform->file_pattern_count;
        *label = state->platform->file_label;
    } else {
        *patterns = nullptr;
        *count = 0;
        *label = nullptr;
    }
}

bool has_password(const LauncherState* state) {
    return !hdk_text_empty(state->password_text_path) || !hdk_text_empty(state->password_save_path);
}

float wrapped_height(const char* text, float width) {
    // The false keeps text after a "##" in the measurement, and the last argument is the wrap
    // width, so the result is the height of all the wrapped lines together.
    return ImGui::CalcTextSize(text, nullptr, false, width).y;
}

void browse_buttons(LauncherState* state, const LauncherTheme* theme) {
    const char* noun = hdk_media_noun(state);
    const char* const* patterns = nullptr;
    int count = 0;
    const char* label = nullptr;
    game_patterns(state, &patterns, &count, &label);
    int selected = hdk_selected_disc(state);
    // A number is shown only when there are at least two discs and one is selected; otherwise 0
    // selects the plain wording. With the noun "disc" and number 2 the button reads "Browse For
    // disc 2" and the picker's title "Select disc 2".
    int number = hdk_disc_count(state) >= 2 && selected >= 0 ? hdk_disc_number(state, selected) : 0;
    char button[48], title[160];
    if (number >= 1) {
        snprintf(button, sizeof button, "%s %s %d", "Browse For", noun, number);
        snprintf(title, sizeof title, "Select %s %d", noun, number);
    } else {
        snprintf(button, sizeof button, "%s %s", "Browse For", noun);
        snprintf(title, sizeof title, "Select %s%s", noun, "");
    }
    // A width of -FLT_MIN makes ImGui stretch the button to the right edge of the card.
    if (ImGui::Button(button, ImVec2(-FLT_MIN, 34.0f))) hdk_pick_game_file(state, title, patterns, count, label, 0);
    // The rest is drawn only once the desktop picker has been marked as failed. The normal button
    // stays above it, so the user can still try that one again.
    if (!hdk_native_picker_failed) return;
#ifdef _WIN32
    hdk_text_wrapped_colour(theme, 12, "The desktop file picker could not run.");
#else
    hdk_text_wrapped_colour(theme, 12, "No desktop file picker (zenity/kdialog) found.");
#endif
    char builtin[64];
    snprintf(builtin, sizeof builtin, "%s %s (built-in)", "Browse For", noun);
    if (ImGui::Button(builtin, ImVec2(-FLT_MIN, 28.0f))) {
        char browser_title[160];
        snprintf(browser_title, sizeof browser_title, "Select %s", noun);
        FilePickerRequest request = hdk_game_file_request(state, browser_title, patterns, count, label, 0);
        // hdk_game_file_request leaves the callback empty, so it has to be set before the request
        // is handed over. This request goes to the launcher's own browser, while
        // hdk_pick_game_file sends the same kind of request to the desktop picker.
        request.on_pick = hdk_on_pick_game_file(state);
        hdk_open_file_browser(state, std::move(request));
    }
}

void patch_offer(LauncherState* state, const LauncherTheme* theme) {
    ImGui::Dummy(ImVec2(0.0f, 10.0f));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, colour_of(theme, 3));
    ImGui::PushStyleColor(ImGuiCol_Border, colour_of(theme, 14));
    bool shown = hdk_imgui_begin_child_fit("msu1_patch_block", 0.0f, true);
    // The child takes its background and border colours when it begins, so both are popped at
    // once. Popped later, they would also tint any child window or border drawn inside the block.
    ImGui::PopStyleColor(2);
    if (shown) {
        hdk_text_colour(theme, 14, "MSU-1 patch available");
        const char* prompt = hdk_text_empty(state->msu1_patch_prompt)
                                 ? "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the original "
                                   "is never modified)?"
                                 : state->msu1_patch_prompt;
        hdk_text_wrapped_colour(theme, 12, prompt);
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        if (ImGui::Button("Patch ROM", ImVec2(-FLT_MIN, 32.0f))) hdk_apply_msu1_patch(state);
        ImGui::Dummy(ImVec2(0.0f, theme->row_gap));
        if (ImGui::Button("Skip (Play Unpatched)", ImVec2(-FLT_MIN, 0.0f))) hdk_skip_msu1_patch(state);
    }
    // Stands outside the test because an ImGui child has to be ended even when beginning it
    // returned false.
    hdk_imgui_end_child_fit();
}

// The cover picture takes what the rest of the card leaves.
void card_picture(LauncherState* state, bool disc, float width, float content_height) {
    // These are reserved heights in pixels for the parts game_card draws below the picture. When
    // one of those parts grows or gets a new condition, its figure here has to follow, or the card
    // overflows or the picture is smaller than it need be.
    float rest = disc ? 372.0f : 198.0f;
    if (hdk_disc_count(state) >= 2) rest += 62.0f;
    if (state->has_battery_save) rest += 96.0f;
    if (has_password(state)) rest += 96.0f;
    if (!hdk_text_empty(state->bios_noun) && hdk_bios_missing(state)) rest += 110.0f;
    if (state->patch_offer_pending) rest += 198.0f;
    if (hdk_native_picker_failed) rest += 84.0f;
    // Only rom_verdict prints file_message, so discs reserve nothing for it. Its length varies, so
    // it is measured at the card's width instead of being given a fixed figure.
    if (!disc && state->file_message[0]) rest += wrapped_height(state->file_message, width) + 40.0f;
    // For a ROM, a height of 600 and padding of 8 leave 600 - 16 - 198 = 386, capped to 368. A
    // battery save brings that to 290, and a pending patch offer on top to 92, which is under the
    // 96 needed, so no picture is drawn.
    float side = std::min(content_height - 2.0f * ImGui::GetStyle().WindowPadding.y - rest, 368.0f);
    if (side >= 96.0f) {
        if (disc)
            hdk_page_cover_gallery(state, side, width);
        else
            hdk_draw_cover_box(&hdk_box_art_texture, side, width);
        ImGui::Dummy(ImVec2(0.0f, 10.0f));
    }
}

// Whether the chosen file is the game's ROM, and what was found about it.
void rom_verdict(LauncherState* state, const LauncherTheme* theme, float width) {
    bool ok = hdk_rom_verified(state);
    char label[kLauncherStatusLabelSize];
    hdk_rom_status_label(state, label, sizeof label);
    const float fs = ImGui::GetFontSize();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    float total = fs + spacing + ImGui::CalcTextSize(label).x;
    // Centres the mark and label as one group. With a width of 300, a font size of 16, spacing of
    // 8 and a label 120 wide, the total is 144 and the shift 78. The maximum with 0 keeps an
    // overlong label from starting left of the card.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - total) / 2.0f));
    hdk_draw_status_mark(ok, theme);
    ImGui::SameLine();
    hdk_text_colour(theme, ok ? 13 : 14, label);
    if (state->file_message[0]) {
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        hdk_text_wrapped_colour(theme, 12, state->file_message);
        if (ImGui::SmallButton("Copy details")) {
            // Filled when the button is pressed and handed to the clipboard straight away, so the
            // checksums are not formatted on each frame. Nothing reads the buffer later, and
            // hdk_rom_details is told its size.
            static char details[2048];
            hdk_rom_details(state, details, sizeof details);
            ImGui::SetClipboardText(details);
        }
        hdk_imgui_item_tooltip("Copy this file's checksums and the required ROM", kHdkHoverNone);
    }
}

// What was chosen: the region and the file.
void chosen_file(LauncherState* state, const LauncherTheme* theme, bool disc) {
    ImGui::Dummy(ImVec2(0.0f, 10.0f));
    if (ImGui::BeginTable("meta", 2)) {
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76.0f);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        auto row = [&](const char* key, const char* value) {
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            hdk_text_colour(theme, 12, key);
            ImGui::TableSetColumnIndex(1);
            // TextUnformatted prints the value as it is, so a file name containing a percent sign
            // is not taken for a format.
            ImGui::TextUnformatted(value);
        };
        // Discs get their region from the checklist in hdk_page_disc, so the row is drawn here for
        // ROMs only.
        if (!disc && !hdk_text_empty(state->region_text)) row("Region", state->region_text);
        row("File", state->file_name);
        ImGui::EndTable();
    }
}

void choose_another_file(LauncherState* state, const LauncherTheme* theme) {
    ImGui::Dummy(ImVec2(0.0f, 12.0f));
    if (state->selection_locked)
        hdk_text_wrapped_colour(theme, 12,
                                "This disc was chosen before the game started. To change it, quit and start again.");
    else
        browse_buttons(state, theme);
}

// A BIOS the game cannot start without.
void missing_bios(LauncherState* state, const LauncherTheme* theme) {
    // Both conditions must hold: a state without a BIOS noun gets no warning even if
    // hdk_bios_missing reports one. card_picture reserves its space under the same pair of
    // conditions.
    if (hdk_text_empty(state->bios_noun) || !hdk_bios_missing(state)) return;
    ImGui::Dummy(ImVec2(0.0f, 10.0f));
    char required[192];
    snprintf(required, sizeof required, "%s %s", state->bios_noun, "required");
    hdk_text_wrapped_colour(theme, 14, required);
    if (state->bios_message[0]) hdk_text_wrapped_colour(theme, 12, state->bios_message);
    hdk_text_wrapped_colour(theme, 12, "Select it in Settings > System.");
}

void save_tools(LauncherState* state, const LauncherTheme* theme) {
    // Returning before the separator keeps a stray line off cards that have neither a battery save
    // nor a password.
    if (!state->has_battery_save && !has_password(state)) return;
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    ImGui::PushStyleColor(ImGuiCol_Separator, colour_of(theme, 6));
    ImGui::Separator();
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    hdk_page_save_editor(state, theme);
}

void game_card(LauncherState* state, const LauncherTheme* theme, float content_height) {
    const bool disc = hdk_is_disc_family(state);
    // The width is measured inside the child, where the padding is already taken off.
    // content_height was measured outside it by hdk_page_game, which is why card_picture subtracts
    // the window padding from the height.
    const float width = ImGui::GetContentRegionAvail().x;
    card_picture(state, disc, width, content_height);
    if (disc)
        hdk_page_disc(state, theme, width);
    else
        rom_verdict(state, theme, width);
    chosen_file(state, theme, disc);
    choose_another_file(state, theme);
    missing_bios(state, theme);
    if (state->patch_offer_pending) patch_offer(state, theme);
    save_tools(state, theme);
}

}  // namespace

void hdk_draw_status_mark(bool ok, const LauncherTheme* theme) {
    float s = ImGui::GetFontSize();
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImU32 colour = hdk_theme_colour(theme, ok ? 13 : 14);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Maps fractions of the font size to screen positions, so the mark scales with the text. At a
    // font size of 20 the tick runs from (3.2, 10) through (8, 15.2) to (16.8, 4.8), relative to
    // the cursor.
    auto at = [&](float x, float y) { return ImVec2(p.x + x * s, p.y + y * s); };
    if (ok) {
        ImVec2 check[3] = {at(0.16f, 0.5f), at(0.4f, 0.76f), at(0.84f, 0.24f)};
        draw->AddPolyline(check, 3, colour, 0, 2.0f);
    } else {
        draw->AddLine(at(0.22f, 0.26f), at(0.78f, 0.74f), colour, 2.0f);
        draw->AddLine(at(0.78f, 0.26f), at(0.22f, 0.74f), colour, 2.0f);
    }
    // Drawing on the draw list does not move the layout cursor. This blank item claims the square,
    // so that a following SameLine puts the label beside the mark and not over it.
    ImGui::Dummy(ImVec2(s, s));
}

void hdk_page_game(LauncherState* state, const LauncherTheme* theme, bool fill) {
    if (!state) return;
    theme = theme_or_default(theme);
    // Measured before the child begins: inside a child that fits its content, the free height
    // would no longer be the page's.
    const float content_height = ImGui::GetContentRegionAvail().y;
    if (fill) {
        if (ImGui::BeginChild("game", ImVec2(0.0f, 0.0f), true)) game_card(state, theme, content_height);
        ImGui::EndChild();
    } else {
        if (hdk_imgui_begin_child_fit("game", 0.0f, true)) game_card(state, theme, content_height);
        hdk_imgui_end_child_fit();
    }
}

void hdk_page_disc(LauncherState* state, const LauncherTheme* theme, float width) {
    if (!state) return;
    theme = theme_or_default(theme);
    const bool file = state->has_file != 0;
    const int verdict = state->disc_verdict;
    const char* text = "No disc selected";
    if (file)
        text = verdict == kDiscVerified              ? "Disc verified"
               : verdict == kDiscVerifiedWithWarnings ? "Disc verified (warnings)"
               : verdict == kDiscFailed               ? "Disc verification failed"
                                                      : "Disc not recognized";
    // The verdict counts only when there is a file. Failure uses a fixed red, while a disc
    // verified with warnings shares the theme colour of an unrecognized one.
    ImVec4 colour = !file                     ? colour_of(theme, 12)
                    : verdict == kDiscVerified ? colour_of(theme, 13)
                    : verdict == kDiscFailed   ? kFailedRed
                                               : colour_of(theme, 14);

    // Icon and text, 6 pixels apart, centred.
    const float fs = ImGui::GetFontSize();
    const float icon_h = 1.35f * fs;
    int icon = verdict == kDiscVerified ? 0 : verdict == kDiscVerifiedWithWarnings ? 1 : verdict == kDiscFailed ? 2 : 3;
    // Whatever verdict the state still holds, no file means the neutral icon.
    if (!file) icon = 3;
    const TextureImage* picture = hdk_texture_usable(&hdk_disc_verdict_icons[icon]) ? &hdk_disc_verdict_icons[icon] : nullptr;
    // The width follows the picture's own proportions: at a font size of 20 the icon is 27 high,
    // and a 64 by 32 picture becomes 54 wide. Without a picture it is the width of the status
    // mark, or of a blank square when there is no file. These cases have to match the three drawn
    // below, or the line is off centre.
    float icon_w = picture ? icon_h * picture->width / static_cast<float>(picture->height) : file ? fs : icon_h;
    float total = icon_w + 6.0f + ImGui::CalcTextSize(text).x;
    float x0 = ImGui::GetCursorPosX();
    ImGui::SetCursorPosX(x0 + std::max(0.0f, (width - total) / 2.0f));
    if (picture)
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(picture->texture)), ImVec2(icon_w, icon_h));
    else if (file)
        hdk_draw_status_mark(verdict == kDiscVerified, theme);
    else
        ImGui::Dummy(ImVec2(icon_h, icon_h));
    ImGui::SameLine(0.0f, 6.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0.0f, 8.0f));

    // The disc of a set of several.
    const int discs = hdk_disc_count(state);
    // The list is hidden once the selection is locked, because a disc picked then could not take
    // effect, and for a single disc, where there is nothing to choose.
    if (!state->selection_locked && discs >= 2) {
        hdk_text_colour(theme, 12, "Disc Selection");
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        int selected = hdk_selected_disc(state);
        ImGui::SetNextItemWidth(-FLT_MIN);
        // A negative index means no disc is selected; the preview is then left blank instead of
        // asking for a label that does not exist.
        const char* preview = selected >= 0 ? hdk_disc_label(state, selected) : "";
        if (ImGui::BeginCombo("##disc_selection", hdk_str_or_empty(preview))) {
            for (int i = 0; i < discs; ++i) {
                ImGui::PushID(i);
                bool is_selected = i == selected;
                if (ImGui::Selectable(hdk_str_or_empty(hdk_disc_label(state, i)), is_selected)) hdk_select_disc(state, i);
                if (is_selected) ImGui::SetItemDefaultFocus();
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::Dummy(ImVec2(0.0f, 10.0f));
    }

    // The checklist.
    if (ImGui::BeginTable("verdict_checklist", 3)) {
        // The key column is sized from its widest key plus 18 pixels, and never below 96, so a
        // larger font does not cut the key off.
        float key_width = std::max(96.0f, ImGui::CalcTextSize("ISO header").x + 18.0f);
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, key_width);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28.0f);
        const char* dash = "\xE2\x80\x94";
        // Values are shown only while a file is chosen, so details left in the state from an
        // earlier disc appear as a dash.
        hdk_table_row_label_value("Serial", file && state->disc_serial[0] ? state->disc_serial : dash, theme, file,
                                  state->disc_serial[0] != 0);
        hdk_table_row_label_value("Region", file && state->disc_region[0] ? state->disc_region : dash, theme, file,
                                  state->disc_region[0] != 0);
        hdk_table_row_label_value("ISO header", file ? (state->disc_header_ok ? "OK" : "Mismatch") : dash, theme, file,
                                  state->disc_header_ok != 0);
        if (state->netplay_seat_mode && file) {
            char tracks[16];
            snprintf(tracks, sizeof tracks, "%d", state->disc_track_count);
            // A positive count is printed as a number. Without one the row still appears, with a
            // dash, if there is a detail text to go with it; with neither, the row is left out.
            if (state->disc_track_count > 0)
                hdk_table_row_label_value("Tracks", tracks, theme, true, state->disc_tracks_ok != 0);
            else if (state->disc_detail[0])
                hdk_table_row_label_value("Tracks", dash, theme, true, state->disc_tracks_ok != 0);
        }
        ImGui::EndTable();
    }
    if (state->netplay_seat_mode && file && state->disc_detail[0] && state->disc_tracks_ok == 0) {
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        hdk_text_wrapped_colour(theme, 14, state->disc_detail);
    }
}

void hdk_page_bios(LauncherState* state, const LauncherTheme* theme) {
    if (!state) return;
    theme = theme_or_default(theme);
    const char* path = hdk_setting_text(state, kSlotBiosPath);
    const bool set = path[0] != 0;
    const char* noun = hdk_str_or_empty(state->bios_noun);

    ImGui::AlignTextToFramePadding();
    hdk_text_colour(theme, 12, "BIOS");
    ImGui::SameLine();
    // Leaves space for the 120-pixel button and the gap before it, but grants the path at least 50
    // pixels in a narrow window.
    float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - 120.0f - theme->item_gap);
    char shown[kLauncherPathSize + 8];
    // A path chosen by the user takes precedence over the automatic result, so "Found
    // automatically" appears only when the setting is empty and a BIOS was found.
    hdk_ellipsize_left(set ? path : state->bios_ok ? "Found automatically" : "Not selected", room, shown, sizeof shown);
    hdk_text_colour(theme, set ? 11 : 12, shown);
    ImGui::SameLine();
    float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 120.0f;
    // Pushes the button against the right edge, and is skipped when the text already reaches that
    // far, so the cursor never moves back over it. With the cursor at 200 and 300 pixels free, the
    // button starts at 380.
    if (right > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(right);
    if (ImGui::Button("Select BIOS...", ImVec2(120.0f, 34.0f))) {
        char title[160];
        snprintf(title, sizeof title, "Select %s", noun);
        // With no noun the title would end after "Select ", so null is passed and
        // hdk_bios_file_row uses its own default.
        hdk_bios_file_row(state, *noun ? title : nullptr, 0);
    }

    char status[kLauncherBiosMessageSize + 32];
    if (state->bios_message[0])
        snprintf(status, sizeof status, "%s", state->bios_message);
    else
        snprintf(status, sizeof status, "%s %s", noun, state->bios_ok ? "OK" : "required");
    // A rejected file keeps the warning colour even while bios_ok is set, so the colour can warn
    // although a usable BIOS was found.
    hdk_text_wrapped_colour(theme, state->bios_ok && !state->bios_rejected ? 13 : 14, status);

    if (set) {
        // An empty path clears the user's choice. The button is offered only when there is a
        // choice to clear.
        if (ImGui::Button("Clear", ImVec2(0.0f, 34.0f))) hdk_select_bios(state, "");
        char tip[256];
        snprintf(tip, sizeof tip, "Forget this file and look for %s automatically (beside the game, then in bios/).", noun);
        hdk_imgui_item_tooltip(tip, kHdkHoverNone);
    }
}

void hdk_page_memory_card(LauncherState* state, const LauncherTheme* theme, int slot) {
    // The slot number is used to compute indexes into the settings, so anything outside the card
    // range has to stop here.
    if (!state || slot < 0 || slot >= kLauncherCardSlots) return;
    theme = theme_or_default(theme);
    // Both cards use the same labels, such as "Enabled" and "Browse". The pushed slot keeps their
    // ImGui identities apart when they are drawn in one window.
    ImGui::PushID(slot);
    const bool enabled = state->settings.slot[kSlotCardEnabled + slot] != 0;
    const uint16_t flags = hdk_memory_card_flags(state, slot);
    int used = 0;
    // Bit i stands for data block i, so flags of 0b0111 count as 3 and the text below reads "3 /
    // 15". That 15, and the ones in the block layout, are written out and have to agree with
    // kLauncherCardDataBlocks.
    for (int i = 0; i < kLauncherCardDataBlocks; ++i) used += (flags >> i) & 1;

    // The picture, and beside it the switch, the name and the blocks in use.
    ImVec2 avail = ImGui::GetContentRegionAvail();
    float height = 108.0f;
    // The factor is the inverse of the 0.902439 below, so the picture is at most about half the
    // free width. 110 pixels are kept for what follows beneath it. With 320 by 250 free, the width
    // allows 177 and the height 140, so 140 is used; the result is held between 92 and 200.
    if (hdk_fill_card_row) height = std::clamp(std::min(avail.x / 2.0f * 1.1081082f, avail.y - 110.0f), 92.0f, 200.0f);
    const ImVec2 top = ImGui::GetCursorPos();
    float picture_w = hdk_texture_usable(&hdk_memory_card_image)
                          ? height * hdk_memory_card_image.width / static_cast<float>(hdk_memory_card_image.height)
                          : 0.902439f * height;
    if (hdk_texture_usable(&hdk_memory_card_image))
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(hdk_memory_card_image.texture)),
                     ImVec2(picture_w, height));
    else
        ImGui::Dummy(ImVec2(picture_w, height));
    const float below = ImGui::GetCursorPosY();
    const float right_x = top.x + picture_w + 14.0f;
    ImGui::SetCursorPos(ImVec2(right_x, top.y));
    bool on = enabled;
    if (ImGui::Checkbox("Enabled", &on)) hdk_toggle_memory_card(state, slot);
    // The cursor has already moved on by the style's item spacing, so that is taken off again to
    // make the gap exactly 10 pixels.
    ImGui::SetCursorPos(ImVec2(right_x, ImGui::GetCursorPosY() + 10.0f - ImGui::GetStyle().ItemSpacing.y));
    const char* path = hdk_setting_text(state, kSlotCardPath + kSlotsPerPath * slot);
    const std::string base = hdk_path_base_name(hdk_str_or_empty(path));
    char name[40];
    // Without a file name the card is called by its number, counted from 1, so slot 0 reads
    // "Memory Card 1". Longer names are cut to fit the 40-byte buffer.
    if (base.empty())
        snprintf(name, sizeof name, "%s %d", "Memory Card", slot + 1);
    else
        snprintf(name, sizeof name, "%s", base.c_str());
    hdk_text_colour(theme, enabled ? 7 : 12, name);
    ImGui::SetCursorPos(ImVec2(right_x, ImGui::GetCursorPosY() + 6.0f - ImGui::GetStyle().ItemSpacing.y));
    char count[16];
    snprintf(count, sizeof count, "%d / 15", used);
    hdk_text_colour(theme, 12, count);

    // The fifteen data blocks.
    ImGui::SetCursorPos(ImVec2(top.x, std::max(below, ImGui::GetCursorPosY()) + 14.0f - ImGui::GetStyle().ItemSpacing.y));
    // Colours given straight to the draw list do not pick up the style's alpha, so it is
    // multiplied in by hand. A switched-off card is dimmed further, to 0.4.
    const float alpha = ImGui::GetStyle().Alpha * (enabled ? 1.0f : 0.4f);
    // The 56 is the 14 gaps of 4 pixels between 15 blocks. A free width of 266 gives blocks of 14,
    // and from 326 upwards they stay at 18.
    const float side = std::min(18.0f, (ImGui::GetContentRegionAvail().x - 56.0f) / 15.0f);
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    auto faded = [&](int colour_slot) {
        const float* c = theme->colours[colour_slot];
        return ImGui::ColorConvertFloat4ToU32(ImVec4(c[0], c[1], c[2], c[3] * alpha));
    };
    for (int i = 0; i < kLauncherCardDataBlocks; ++i) {
        ImVec2 a(at.x + i * (side + 4.0f), at.y), b(a.x + side, a.y + side);
        draw->AddRectFilled(a, b, faded((flags >> i) & 1 ? 7 : 4), 3.0f);
        draw->AddRect(a, b, faded(6), 3.0f, 0, 1.0f);
    }
    // The blocks were only painted, so their area has to be claimed for the layout. In a very
    // narrow window side can drop below zero, hence the guard on the height.
    ImGui::Dummy(ImVec2(15 * side + 14 * 4.0f, side > 0.0f ? side : 0.0f));

    // Browse takes an existing image; New creates one.
    float space = hdk_fill_card_row ? std::max(16.0f, ImGui::GetContentRegionAvail().y - 32.0f) : 16.0f;
    ImGui::Dummy(ImVec2(0.0f, space));
    const float gap = theme->item_gap;
    const float button_w = (ImGui::GetContentRegionAvail().x - gap) / 2.0f;
    if (ImGui::Button("Browse", ImVec2(button_w, 32.0f)))
        hdk_request_pick_file(state, "Select memory card image", {"*.mcd", "*.mcr", "*.mc"},
                              "PS1 memory card (.mcd .mcr .mc)", hdk_on_pick_memory_card_path(state, slot));
    ImGui::SameLine(0.0f, gap);
    if (ImGui::Button("New", ImVec2(button_w, 32.0f)))
        hdk_request_save_file(state, "Create new memory card", {"*.mcd", "*.mcr", "*.mc"}, "PS1 memory card (.mcd)",
                              hdk_on_pick_memory_card(state, slot));
    ImGui::PopID();
}

FilePickerRequest hdk_game_file_request(LauncherState* state, const char* title, const char* const* patterns,
                                        int pattern_count, const char* label, int flags) {
    FilePickerRequest request;
    request.kind = pick_file;
    request.title = hdk_text_empty(title) ? "Select game file" : title;
    // The filters are copied without their empty entries; on_pick is left unset, so each caller
    // has to attach its own callback before opening the request.
    request.filters = non_empty(patterns, pattern_count);
    request.filter_description = hdk_str_or_empty(label);
    const char* hint = platform_getenv(kLauncherDiscHintVariable);
    // The current game file comes first, then the path in the environment variable, each only if
    // it names an existing regular file. start_folder receives that whole file path, not just its
    // folder, and keeps its default if neither qualifies.
    if (state && is_file(state->file_path))
        request.start_folder = state->file_path;
    else if (is_file(hint))
        request.start_folder = hint;
    // Only the low eight bits of the flags are kept, so a value such as 0x101 would arrive as 1.
    request.flags = static_cast<uint8_t>(flags);
    return request;
}

void hdk_pick_game_file(LauncherState* state, const char* title, const char* const* patterns, int pattern_count,
                        const char* label, int flags) {
    FilePickerRequest request = hdk_game_file_request(state, title, patterns, pattern_count, label, flags);
    request.on_pick = hdk_on_pick_game_file(state);
    hdk_open_file_picker(state, std::move(request));
}

void hdk_bios_file_row(LauncherState* state, const char* title, int flags) {
    if (!state) return;
    FilePickerRequest request;
    request.kind = pick_file;
    request.title = hdk_text_empty(title) ? "Select BIOS file" : title;
    std::vector<std::string> overrides = non_empty(state->bios_file_patterns, state->bios_file_pattern_count);
    // The state's own patterns count only if at least one is left after dropping the empty ones. A
    // list of two empty strings therefore falls back to "*.bin" and "*.rom", and the description
    // switches with it so that the text matches the filter.
    if (state->bios_file_patterns && state->bios_file_pattern_count >= 1 && !overrides.empty()) {
        request.filters = std::move(overrides);
        request.filter_description = hdk_text_empty(state->bios_file_label) ? "BIOS image" : state->bios_file_label;
    } else {
        request.filters = {"*.bin", "*.rom"};
        request.filter_description = "BIOS image (.bin .rom)";
    }
    request.start_folder = hdk_setting_text(state, kSlotBiosPath);
    request.flags = static_cast<uint8_t>(flags);
    request.on_pick = hdk_on_pick_bios(state);
    hdk_open_file_picker(state, std::move(request));
}
