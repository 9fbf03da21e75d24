// The save editor, solar-sensor and system pages: password and save file rows, sunlight
// settings, and the BIOS choice; they draw and call the state's operations.
#include "launcher/page_saves.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/console_profile.h"
#include "launcher/file_picker.h"
#include "launcher/game_id.h"
#include "launcher/imgui_compat.h"
#include "launcher/launcher_state.h"
#include "launcher/option_widgets.h"
#include "launcher/options.h"
#include "launcher/page_game.h"
#include "launcher/page_shell.h"
#include "launcher/selection.h"
#include "launcher/save_tools.h"
#include "platform/platform.h"

namespace {

// The state of one in-place edit. `editing` decides whether the row shows the stored value or the
// input field. `buffer` holds the draft, which stays apart from the stored value until the user
// saves, so cancelling needs no undo.
struct EditField {
    bool editing = false;
    char buffer[128] = {};
};
EditField g_password;
EditField g_zip;       // 16 bytes used
EditField g_country;   // 8 bytes used
// The sizes handed to the input field. ImGui counts the closing zero in them, so a postal code
// holds up to 15 bytes and a country up to 7. Neither may grow beyond the 128 bytes of
// EditField::buffer.
constexpr size_t kZipBuffer = 16, kCountryBuffer = 8;

const LauncherTheme* theme_or_default(const LauncherTheme* theme) { return theme ? theme : hdk_default_theme(); }

// Moves to the place on the current line where a control `width` wide ends at the right edge.
void right_align(float width) {
    // Cursor plus remaining width is the right edge. At x 100 with 300 left, a control 84 wide
    // starts at 316. The caller calls SameLine first when the control belongs on the row just
    // drawn, since the cursor otherwise stands on the next line.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - width);
}

// The file's length when it opens for reading, else -1.
long long save_size(const char* path) {
    // An empty file gives 0, not -1, so the save row still treats it as a save and leaves "Clear"
    // enabled.
    if (hdk_text_empty(path) || !platform_file_readable(path)) return -1;
    uint64_t size = 0;
    return platform_file_size(path, &size) ? static_cast<long long>(size) : -1;
}

// The name's first bytes and "…" when it is wider than `room`; "…" alone when nothing fits.
std::string cut_at_end(const std::string& name, float room) {
    // A room of zero or less returns the whole name, so a row squeezed that far shows it uncut.
    if (room <= 0.0f || ImGui::CalcTextSize(name.c_str()).x <= room) return name;
    // Runs from the longest prefix down, so the first candidate that fits keeps the most of the
    // name.
    for (size_t n = name.size(); n >= 1; --n) {
        std::string candidate = name.substr(0, n) + "\xE2\x80\xA6";
        if (ImGui::CalcTextSize(candidate.c_str()).x <= room) return candidate;
    }
    return "\xE2\x80\xA6";
}

void password_row(LauncherState* state, const LauncherTheme* theme) {
    // The label for a password kept in the save wins over the one for a text file, and "Password"
    // stands in when neither is given.
    const char* caption = !hdk_text_empty(state->password_save_label)   ? state->password_save_label
                          : !hdk_text_empty(state->password_text_label) ? state->password_text_label
                                                                        : "Password";
    ImGui::AlignTextToFramePadding();
    hdk_text_colour(theme, 12, caption);
    ImGui::SameLine(0.0f, theme->inline_gap);
    const float gap = theme->item_gap;
    if (g_password.editing) {
        // Leaves room for two buttons of 84 and the two gaps before them, but keeps the field at
        // least 80 wide. With 500 left and a gap of 8 the field gets 500 - 168 - 16 = 316.
        ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168.0f - 2.0f * gap));
        ImGui::InputText("##pwedit", g_password.buffer, sizeof g_password.buffer);
        ImGui::SameLine(0.0f, gap);
        if (ImGui::Button("Save", ImVec2(84.0f, 30.0f))) {
            hdk_write_password(state, g_password.buffer);
            g_password.editing = false;
        }
        ImGui::SameLine(0.0f, gap);
        if (ImGui::Button("Cancel", ImVec2(84.0f, 30.0f))) g_password.editing = false;
        return;
    }
    ImGui::AlignTextToFramePadding();
    if (state->password_text[0])
        ImGui::TextUnformatted(state->password_text);
    else
        hdk_text_colour(theme, 12, "(Not set)");
    ImGui::SameLine();
    right_align(84.0f);
    if (ImGui::Button("Edit", ImVec2(84.0f, 30.0f))) {
        // The draft starts from the current password at each "Edit", so text left over from a
        // cancelled edit does not come back.
        hdk_copy_text(g_password.buffer, sizeof g_password.buffer, state->password_text);
        g_password.editing = true;
    }
}

void save_row(LauncherState* state, const LauncherTheme* theme) {
    // Measured again on each draw, so the row follows a save file that appears or goes away while
    // the page is open.
    const long long size = save_size(state->save_path);
    const float gap = theme->item_gap;
    ImGui::AlignTextToFramePadding();
    hdk_text_colour(theme, 12, "Save");
    ImGui::SameLine();
    // A fixed column instead of a gap after the caption, so the name starts at the same x whatever
    // width the font gives "Save".
    ImGui::SetCursorPosX(76.0f);
    ImGui::AlignTextToFramePadding();
    if (size < 0) {
        hdk_text_colour(theme, 12, "no save yet");
    } else {
        // Keeps the name clear of the buttons: two of 84, the gap between them and a label gap in
        // front. With 400 left, a gap of 8 and a label gap of 12, the name may be 400 - 176 - 12 =
        // 212 wide.
        float room = ImGui::GetContentRegionAvail().x - (gap + 168.0f) - theme->label_gap;
        ImGui::TextUnformatted(cut_at_end(hdk_path_base_name(hdk_str_or_empty(state->save_path)), room).c_str());
    }
    ImGui::SameLine();
    right_align(168.0f + gap);
    // Works without a save too, which is how a first one can be brought in. The click just asks
    // for a file; the import itself is left to the callback, which runs once one is picked.
    if (ImGui::Button("Import", ImVec2(84.0f, 30.0f)))
        hdk_request_pick_file(state, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)",
                              hdk_on_pick_import_save(state));
    ImGui::SameLine(0.0f, gap);
    // With no readable save there is nothing to clear. The button stays visible but disabled, so
    // the row keeps its layout.
    ImGui::BeginDisabled(size < 0);
    if (ImGui::Button("Clear", ImVec2(84.0f, 30.0f))) hdk_clear_save(state);
    ImGui::EndDisabled();
}

// A text that is edited in place: the value with "Edit", or the field with "Save" and
// "Cancel"; Enter stores like "Save" and leaves editing in that frame.
void location_row(LauncherState* state, const LauncherTheme* theme, EditField& field, size_t buffer_size,
                  const char* field_id, float min_width, const char* save_id, const char* cancel_id, const char* edit_id,
                  int text_slot, const char* empty_text, void (*store)(LauncherState*, const char*)) {
    const float gap = theme->item_gap;
    // The first byte is read below without a null check, so this relies on getting a text, empty
    // or not, for the slot.
    const char* value = hdk_setting_text(state, text_slot);
    if (field.editing) {
        // 156 is the two buttons of 78, and the two gaps stand before them. `min_width` wins when
        // the region is narrower than that.
        ImGui::SetNextItemWidth(std::max(min_width, ImGui::GetContentRegionAvail().x - 156.0f - 2.0f * gap));
        // With this flag the call returns true on Enter and not on each change. The buffer still
        // follows the typing, which is why the "Save" button can store it without Enter.
        bool enter = ImGui::InputText(field_id, field.buffer, buffer_size, ImGuiInputTextFlags_EnterReturnsTrue);
        bool save = false;
        // In the frame of an Enter the "Save" button is left out, and "Cancel" is drawn directly
        // after the field.
        if (!enter) {
            ImGui::SameLine(0.0f, gap);
            save = ImGui::Button(save_id, ImVec2(78.0f, 28.0f));
        }
        if (enter || save) {
            store(state, field.buffer);
            field.editing = false;
        }
        ImGui::SameLine(0.0f, gap);
        // Dropping the flag is enough to cancel: the draft stays in the buffer, but the next
        // "Edit" overwrites it with the stored value.
        if (ImGui::Button(cancel_id, ImVec2(78.0f, 28.0f))) field.editing = false;
        return;
    }
    ImGui::AlignTextToFramePadding();
    if (value[0])
        hdk_text_colour(theme, 11, value);
    else
        hdk_text_colour(theme, 12, empty_text);
    ImGui::SameLine();
    right_align(78.0f);
    if (ImGui::Button(edit_id, ImVec2(78.0f, 28.0f))) {
        hdk_copy_text(field.buffer, buffer_size, value);
        field.editing = true;
    }
}

}  // namespace

// The flags outlive the page that set them. Without a reset, a field left open would come back
// still open, with its old draft, the next time its row is drawn, even for another state.
void hdk_saves_pages_reset() {
    g_password.editing = false;
    g_zip.editing = false;
    g_country.editing = false;
}

void hdk_page_save_editor(LauncherState* state, const LauncherTheme* theme) {
    if (!state) return;
    theme = theme_or_default(theme);
    // Either path is enough for the password row: the password may live in a text file or in the
    // save.
    if (!hdk_text_empty(state->password_text_path) || !hdk_text_empty(state->password_save_path)) {
        password_row(state, theme);
        // A game whose password is its sole save data ends here. A game without any password path
        // does not reach this test and gets the save row whatever the flag says.
        if (!state->has_battery_save) return;
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
    }
    save_row(state, theme);
}

void hdk_page_solar(LauncherState* state, const LauncherTheme* theme) {
    if (!state) return;
    theme = theme_or_default(theme);
    const float gap = theme->item_gap;
    hdk_section_heading("SOLAR SENSOR");
    hdk_option_label("Light source", theme, 0.0f);
    // Taken before the buttons, so both ticks of this frame show the choice as it was when the
    // frame began.
    const bool fixed = state->settings.slot[kSlotSolarManual] != 0;
    right_align(192.0f + gap);
    // The argument is 0 for live readings and 1 for a fixed level, so here it reads opposite to
    // the function's name.
    if (ImGui::Button(fixed ? "Live" : "Live \xE2\x9C\x93", ImVec2(96.0f, 28.0f))) hdk_set_solar_live(state, 0);
    hdk_imgui_item_tooltip("Read the current sunlight where you are.", kHdkHoverNone);
    ImGui::SameLine(0.0f, gap);
    if (ImGui::Button(fixed ? "Fixed \xE2\x9C\x93" : "Fixed", ImVec2(96.0f, 28.0f))) hdk_set_solar_live(state, 1);
    hdk_imgui_item_tooltip("Hold a chosen level. Makes no network request.", kHdkHoverNone);

    // Reads the slot again instead of using `fixed`, so a change the buttons above made to it
    // picks the right half of the page in this same frame.
    if (state->settings.slot[kSlotSolarManual] != 0) {
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        hdk_option_label("Level", theme, 0.0f);
        right_align(200.0f);
        ImGui::SetNextItemWidth(200.0f);
        // The slider works on a copy, and the setting changes through the setter alone. SliderInt
        // returns true on each change, so a drag may call the setter several times.
        int level = state->settings.slot[kSlotSolarLevel];
        if (ImGui::SliderInt("##solarlevel", &level, 0, 8, "%d / 8")) hdk_set_solar_level(state, level);
        // A fixed level needs neither a location nor a full-sun value, so those rows are drawn for
        // live readings alone.
        return;
    }
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    hdk_option_label("Postal code", theme, 0.0f);
    location_row(state, theme, g_zip, kZipBuffer, "##solarzip", 80.0f, "Save", "Cancel", "Edit", kSlotSolarZip,
                 "(not set \xE2\x80\x94 sensor stays dark)", hdk_set_solar_zip);
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    hdk_option_label("Country", theme, 0.0f);
    // ImGui derives a widget's id from its label. The "##cc" part is not shown but keeps these
    // buttons apart from the postal-code row's, which would otherwise share their ids while both
    // rows are in the same mode.
    location_row(state, theme, g_country, kCountryBuffer, "##solarcc", 60.0f, "Save##cc", "Cancel##cc", "Edit##cc",
                 kSlotSolarCountry, "us", hdk_set_solar_country);
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    hdk_option_label("Full sun", theme, 0.0f);
    int full_sun = state->settings.slot[kSlotSolarFullSun];
    // A stored value below 1 counts as not set and shows as 900. Nothing is written until the user
    // moves the slider.
    if (full_sun < 1) full_sun = 900;
    right_align(200.0f);
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::SliderInt("##solarfullsun", &full_sun, 300, 1200, "%d W/m\xC2\xB2")) hdk_set_solar_full_sun(state, full_sun);
    hdk_imgui_item_tooltip("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.",
                           kHdkHoverNone);
}

void hdk_page_system(LauncherState* state, const LauncherTheme* theme) {
    if (!state) return;
    theme = theme_or_default(theme);
    hdk_section_heading("SYSTEM");
    // Holds for the whole page, so each way out has to pop it: the early return below as well as
    // the end.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14.0f, 8.0f));
    // A state that sets this text gets the page of hdk_page_bios in place of the rows below.
    if (!hdk_text_empty(state->bios_noun)) {
        hdk_page_bios(state, theme);
        ImGui::PopStyleVar();
        return;
    }
    // Without a platform the id is empty. Both tests below then fail and the page uses its general
    // texts.
    const char* id = state->platform ? hdk_str_or_empty(state->platform->id) : "";
    const bool gba = std::strcmp(id, "gba") == 0;
    const bool psx = std::strcmp(id, "psx") == 0;
    const char* path = hdk_setting_text(state, kSlotBiosPath);
    const bool set = path[0] != 0;
    const float gap = theme->item_gap;

    ImGui::AlignTextToFramePadding();
    hdk_text_colour(theme, 12, "BIOS");
    ImGui::SameLine(0.0f, theme->label_gap);
    char shown[192];
    // Shortened from the left to the room beside "Browse" (96 and a gap), yet no narrower than 50.
    // The wording without a path depends on the family, because a GBA game has no built-in BIOS to
    // fall back on.
    hdk_ellipsize_left(set ? path : gba ? "Retail GBA BIOS required" : "built-in BIOS",
                       std::max(50.0f, ImGui::GetContentRegionAvail().x - 96.0f - gap), shown, sizeof shown);
    ImGui::AlignTextToFramePadding();
    hdk_text_colour(theme, set ? 11 : 12, shown);
    ImGui::SameLine();
    right_align(96.0f);
    if (ImGui::Button("Browse", ImVec2(96.0f, 34.0f)))
        hdk_bios_file_row(state, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file", 0);

    // PlayStation games get this second row at any time, with its button disabled while no path is
    // set. Other families get it once there is a path to clear.
    if (psx || set) {
        // The width of the "BIOS" caption and the gap after it, so the buttons line up under the
        // path.
        const float indent = theme->label_gap + ImGui::CalcTextSize("BIOS").x;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent);
        if (psx) {
            ImGui::BeginDisabled(!set);
            if (ImGui::Button("Use built-in BIOS", ImVec2(0.0f, 34.0f))) hdk_select_bios(state, "");
            ImGui::EndDisabled();
            // ImGui ignores hovering over disabled items by default. The flag lets the tooltip
            // explain why the button is off.
            hdk_imgui_item_tooltip(set ? "Switch to bundled built-in BIOS (no rebuild)."
                                       : "built-in BIOS is already selected.",
                                   kHdkHoverNone, ImGuiHoveredFlags_AllowWhenDisabled);
            if (state->fmv_optimize_job) {
                ImGui::Dummy(ImVec2(0.0f, 14.0f));
                hdk_text_wrapped_colour(theme, 12,
                                        "Train this PC on the intro FMV, then rebuild with profile-guided optimization. "
                                        "Safe for rollback netplay \xE2\x80\x94 each peer may optimize independently.");
                ImGui::Dummy(ImVec2(0.0f, 8.0f));
                // Needs a chosen file, a size text other than the "--" placeholder, and no job
                // already running.
                const bool ready = state->has_file && state->file_path[0] &&
                                   std::strcmp(state->file_size_text, "--") != 0 && !state->busy;
                ImGui::BeginDisabled(!ready);
                if (ImGui::Button("Optimize FMV Playback", ImVec2(0.0f, 34.0f))) hdk_request_fmv_optimize(state);
                ImGui::EndDisabled();
                // A running job is named before a missing disc image, so with both true the tip
                // speaks of the job.
                const char* tip = ready ? "Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. "
                                          "Uses existing generated C (no setup wizard)."
                                  : state->busy ? "A build job is already running."
                                                : "Select a disc image first.";
                hdk_imgui_item_tooltip(tip, kHdkHoverNone, ImGuiHoveredFlags_AllowWhenDisabled);
            }
        } else {
            if (ImGui::Button("Clear", ImVec2(0.0f, 34.0f))) hdk_select_bios(state, "");
            hdk_imgui_item_tooltip(gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                                       : "Stop using this BIOS and go back to the one included with this build.",
                                   kHdkHoverNone);
        }
    }
    ImGui::PopStyleVar();
}
