// The launcher's shell: the cards and sections of the main window, the identity and
// memory card rows, the save editor page, and which sections are shown.
#include "launcher/page_shell.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/console_profile.h"
#include "launcher/imgui_compat.h"
#include "launcher/launcher_state.h"
#include "launcher/memcard.h"
#include "launcher/options.h"
#include "launcher/page_audio.h"
#include "launcher/page_controller.h"
#include "launcher/page_display.h"
#include "launcher/page_game.h"
#include "launcher/page_players.h"
#include "launcher/page_quick_mods.h"
#include "launcher/page_saves.h"
#include "launcher/page_shortcuts.h"
#include "launcher/page_transfer_pak.h"
#include "mods/launcher_provider.h"

// The theme for hdk_section_heading, which takes none as an argument. While it is null, headings
// use the default theme.
const LauncherTheme* hdk_current_theme = nullptr;
// Handed to hdk_page_game as a bool whenever the game section is drawn.
uint8_t hdk_fill_game_card = 0;
// A request that lasts for one drawing of the memory card row. The row narrows it to what the
// height allows and then sets it back to 0, so it must be set again before the next draw.
uint8_t hdk_fill_card_row = 0;
// Lets the video and audio cards take the height left, but just for a card without an option
// block. Nothing here resets it.
uint8_t hdk_fill_settings_cards = 0;
TextureImage hdk_cartridge_icons[kLauncherCartridgeIcons] = {};
TextureImage hdk_transfer_pak_image = {};

const char* const hdk_tab_names[8] = {"Dashboard", "Settings",     "Controller", "Netplay",
                                      "Mods",      "Assist Tools", "Credits",    "Lobby"};

// Indexed by pak state. A null page means that the pak gets no card in the Transfer Pak section.
const PakKind hdk_pak_kinds[2] = {{0, "None", nullptr}, {1, "Transfer Pak", hdk_page_transfer_pak}};

// Any state other than 1 maps to "None", so the result is not null and the index stays inside the
// table.
const PakKind* hdk_pak_kind(int pak_state) { return &hdk_pak_kinds[pak_state == 1 ? 1 : 0]; }

namespace {

const LauncherTheme* theme_or_default(const LauncherTheme* theme) { return theme ? theme : hdk_default_theme(); }

// A section card: a bordered child window named by the card id, as wide as the region. A card
// that fits is as tall as its page; one that fills takes the height left and never scrolls.
void draw_card(const char* id, bool fit, LauncherState* state, const LauncherTheme* theme,
               void (*page)(LauncherState*, const LauncherTheme*)) {
    if (fit) {
        // The end call stands outside the test: ImGui wants a child ended even when its begin
        // returned false, and the fitted pair is used the same way.
        if (hdk_imgui_begin_child_fit(id, 0.0f, true)) page(state, theme);
        hdk_imgui_end_child_fit();
    } else {
        if (ImGui::BeginChild(id, ImVec2(0.0f, 0.0f), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
            page(state, theme);
        ImGui::EndChild();
    }
}

// One of these options is enough to make the video card as tall as its page. Without any, the card
// may be stretched to fill the column. An option added to the display page belongs here too, or a
// filled card, which does not scroll, could cut it off.
bool video_has_option_block(const LauncherState* s) {
    return hdk_display_options_present(s) || (s->aspect_labels && s->aspect_count >= 1) || s->aspect_mask != 0 ||
           s->sharp_scaling_available || s->affine_smoothing_available || s->frame_blending_available ||
           s->run_ahead_available || s->custom_shader_available || s->vsync_option_available ||
           s->screen_layout_count >= 1 || s->integer_scaling_available || s->hd_textures_available;
}

// The same question for the audio card. A device list counts when it has both names and a positive
// count.
bool audio_has_option_block(const LauncherState* s) {
    return (s->output_device_names && s->output_device_count > 0) || s->hq_spu_option || s->language_count > 0;
}

void draw_save_editor_page(LauncherState* state, const LauncherTheme* theme) {
    hdk_section_heading("SAVES");
    hdk_page_save_editor(state, theme);
}

void identity_page(LauncherState* state, const LauncherTheme* theme) {
    hdk_section_heading("ONLINE");
    ImGui::TextUnformatted("Player name");
    ImGui::SetNextItemWidth(-FLT_MIN);
    // ImGui edits the settings text in place, with no setter in between. The slot therefore has to
    // be writable and hold 64 bytes, closing zero included.
    ImGui::InputTextWithHint("##identity_name", "console default", hdk_setting_text(state, kSlotIdentityName), 64);
    hdk_imgui_item_tooltip("The name other players see online (the console nickname). Leave empty for the default.",
                           kHdkHoverNone);
    if (!hdk_text_empty(state->identity_note)) {
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        hdk_text_wrapped_colour(theme, 12, state->identity_note);
    }
}

// Moves to the place of entry `i` of a row of cards `columns` wide.
void card_row_step(int i, int columns, float gap) {
    // Entries that do not start a row join the line of the card before. Those that do get an extra
    // gap above, except the very first. With 2 columns, entries 1 and 3 go beside 0 and 2, and
    // entry 2 opens the second row.
    if (i % columns != 0) {
        ImGui::SameLine(0.0f, gap);
    } else if (i > 0) {
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + gap);
    }
}

int clamp_columns(float columns, int count) {
    // Rounds down, then holds the result between 1 and `count`: 2.9 with three cards gives 2, and
    // 0.4 gives 1. The lower bound is applied last, so even a count of 0 gives 1, and callers can
    // divide by the result.
    int c = static_cast<int>(std::floor(columns));
    if (c > count) c = count;
    return c < 1 ? 1 : c;
}

void memory_card_row(LauncherState* state, const LauncherTheme* theme) {
    const PlatformDesc* platform = state->platform;
    // A missing platform or a slot count other than 1 or 2 is drawn as two slots.
    int slots = platform && (platform->card_slots == 1 || platform->card_slots == 2) ? platform->card_slots : 2;
    // The Quick Mods card comes after the slots, so its index equals `slots`.
    int entries = slots + (state->quick_mods_available ? 1 : 0);
    float gap = theme->item_gap;
    ImVec2 avail = ImGui::GetContentRegionAvail();
    // The huge count lifts the upper limit: this asks how many cards of standard width fit, not
    // how many there are.
    int standard = clamp_columns((avail.x + gap) / (kLauncherCardWidth + gap), 1 << 30);
    float width = kLauncherCardWidth;
    // Cards shrink in a single column alone, and then just when the region is narrower than one
    // card.
    if ((entries < standard ? entries : standard) == 1 && avail.x < kLauncherCardWidth) width = avail.x;
    // The gap is added to the region because n cards need n - 1 gaps. With 610 available, cards of
    // 300 and a gap of 8, 618 / 308 gives 2, and two cards do take 608.
    int columns = clamp_columns((avail.x + gap) / (width + gap), entries);
    // In a region too low for useful cards the request is dropped, and the cards take the height
    // of their content instead.
    bool fill = hdk_fill_card_row && avail.y > kLauncherCardFillMinHeight;
    // The memory-card page reads the flag while the cards are drawn.
    hdk_fill_card_row = fill ? 1 : 0;
    for (int i = 0; i < entries; ++i) {
        card_row_step(i, columns, gap);
        bool quick_mods = i >= slots;
        char outer[16], inner[16];
        snprintf(outer, sizeof outer, "mcc%d", i);
        snprintf(inner, sizeof inner, "mcp%d", i);
        const ImGuiWindowFlags still = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
        // Both children of a card are see-through; what the pages inside open is not.
        ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
        // Quick Mods has a fixed height and may scroll, as its list can be longer than the card. A
        // filled memory card takes the height left and does not scroll.
        if (quick_mods || fill) {
            float height = quick_mods ? kLauncherQuickModsCardHeight : ImGui::GetContentRegionAvail().y;
            if (ImGui::BeginChild(outer, ImVec2(width, height), false)) {
                bool shown = ImGui::BeginChild(inner, ImVec2(0.0f, 0.0f), true, quick_mods ? 0 : still);
                // Popped once the inner child has taken its background and before the page draws.
                // The branches for a child that is not shown pop as well, so every way through the
                // loop pops exactly once.
                ImGui::PopStyleColor();
                if (shown) {
                    if (quick_mods)
                        hdk_page_quick_mods(state);
                    else
                        hdk_page_memory_card(state, theme, i);
                }
                ImGui::EndChild();
            } else {
                ImGui::PopStyleColor();
            }
            ImGui::EndChild();
        } else {
            // Both children fit their content here, so the height of the inner page decides the
            // height of the outer card.
            if (hdk_imgui_begin_child_fit(outer, width, false)) {
                bool shown = hdk_imgui_begin_child_fit(inner, 0.0f, true);
                ImGui::PopStyleColor();
                if (shown) hdk_page_memory_card(state, theme, i);
                hdk_imgui_end_child_fit();
            } else {
                ImGui::PopStyleColor();
            }
            hdk_imgui_end_child_fit();
        }
    }
    hdk_fill_card_row = 0;
}

bool pak_has_page(const LauncherState* state, int seat) {
    // Folds any nonzero pak state to 1 before the lookup, since hdk_pak_kind takes just the value
    // 1 for a Transfer Pak.
    return hdk_pak_kind(hdk_pak_state(state, seat) ? 1 : 0)->page != nullptr;
}

}  // namespace

// ---- The table ------------------------------------------------------------------------------

const LauncherSection hdk_sections[kLauncherSectionCount + 1] = {
    {"game", 0, 0, nullptr, hdk_section_game_draw},
    {"controller", 0, 1, nullptr, hdk_section_controller_draw},
    {"identity", 0, 1, hdk_section_identity_visible, hdk_section_identity_draw},
    {"save", 0, 2, hdk_section_save_visible, hdk_section_save_draw},
    {"tpak", 0, 1, hdk_section_tpak_visible, hdk_section_tpak_draw},
    {"video", 1, 0, nullptr, hdk_section_video_draw},
    {"audio", 1, 1, nullptr, hdk_section_audio_draw},
    {"input", 1, 1, hdk_section_input_visible, hdk_section_input_draw},
    {"system", 1, 1, hdk_section_system_visible, hdk_section_system_draw},
    {"solar", 1, 1, hdk_section_solar_visible, hdk_section_solar_draw},
    {"hotkeys", 1, 2, nullptr, hdk_section_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, hdk_section_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

// Walks to the closing row with the null id, which therefore has to stay last in the table. The
// match is exact and case-sensitive. A null or unknown id gives null, and hdk_section_shown
// answers that with false.
const LauncherSection* hdk_find_section(const char* id) {
    if (!id) return nullptr;
    for (const LauncherSection* row = hdk_sections; row->id; ++row)
        if (std::strcmp(row->id, id) == 0) return row;
    return nullptr;
}

// A row without a `visible` function is shown in any state.
bool hdk_section_shown(const LauncherSection* section, LauncherState* state) {
    return section && (!section->visible || section->visible(state));
}

// ---- Section entries ------------------------------------------------------------------------

void hdk_section_game_draw(LauncherState* state, const LauncherTheme* theme) {
    hdk_page_game(state, theme, hdk_fill_game_card != 0);
}

void hdk_section_controller_draw(LauncherState* state, const LauncherTheme* theme) { hdk_page_players(state, theme); }

bool hdk_section_identity_visible(LauncherState* state) { return state && state->identity_available; }

void hdk_section_identity_draw(LauncherState* state, const LauncherTheme* theme) {
    if (state) draw_card("identity", true, state, theme_or_default(theme), identity_page);
}

// Families with memory cards show the section whether or not a save exists, because the cards
// themselves are the content. A battery family needs the game to have a battery save, and any
// other mode shows nothing.
bool hdk_section_save_visible(LauncherState* state) {
    if (!state || !state->platform) return false;
    if (state->platform->save_mode == kSaveModeMemoryCards) return true;
    if (state->platform->save_mode == kSaveModeBattery) return state->has_battery_save != 0;
    return false;
}

// Does not ask hdk_section_save_visible itself, so the caller decides that first. Any mode other
// than memory cards ends up at the save editor.
void hdk_section_save_draw(LauncherState* state, const LauncherTheme* theme) {
    if (!state) return;
    theme = theme_or_default(theme);
    if (state->platform && state->platform->save_mode == kSaveModeMemoryCards)
        memory_card_row(state, theme);
    else
        draw_card("save", true, state, theme, draw_save_editor_page);
}

// The seat list is filled just to be counted: with paks available but no seat holding one that has
// a page, the section stays away.
bool hdk_section_tpak_visible(LauncherState* state) {
    int seats[kLauncherMaxPakCards];
    return state && state->paks_available && hdk_pak_row_seats(state, seats) > 0;
}

// Writes the seats in ascending order, stops at kLauncherMaxPakCards and returns how many it
// wrote. With pages at seats 0 and 2 it gives {0, 2} and 2. Entries past the count are left unset,
// so callers must not read them.
int hdk_pak_row_seats(const LauncherState* state, int seats[kLauncherMaxPakCards]) {
    int count = 0;
    int seat_count = hdk_player_seat_count(state);
    for (int seat = 0; seat < seat_count && count < kLauncherMaxPakCards; ++seat)
        if (pak_has_page(state, seat)) seats[count++] = seat;
    return count;
}

void hdk_section_tpak_draw(LauncherState* state, const LauncherTheme* theme) {
    if (!state) return;
    theme = theme_or_default(theme);
    int cards[kLauncherMaxPakCards];
    int count = hdk_pak_row_seats(state, cards);
    if (count == 0) return;
    float gap = theme->label_gap;
    float avail = ImGui::GetContentRegionAvail().x;
    int columns = clamp_columns((avail + gap) / (kLauncherCardWidth + gap), count);
    // Unlike the memory cards, these stretch to share the whole row. With 640 available, a gap of
    // 6 and a card width of 300, two columns fit and each card becomes (640 - 6) / 2 = 317 wide.
    float width = (avail - (columns - 1) * gap) / columns;
    if (width < 1.0f) width = avail;
    for (int k = 0; k < count; ++k) {
        card_row_step(k, columns, gap);
        hdk_pak_card(state, theme, cards[k], width);
    }
}

void hdk_section_video_draw(LauncherState* state, const LauncherTheme* theme) {
    if (!state) return;
    // Filling takes both the request and a page without an option block. A card with options keeps
    // its natural height, since a filled one cannot scroll.
    bool fit = !hdk_fill_settings_cards || video_has_option_block(state);
    draw_card("disp", fit, state, theme_or_default(theme), hdk_page_display);
}

void hdk_section_audio_draw(LauncherState* state, const LauncherTheme* theme) {
    if (!state) return;
    bool fit = !hdk_fill_settings_cards || audio_has_option_block(state);
    draw_card("audio", fit, state, theme_or_default(theme), hdk_page_audio);
}

bool hdk_section_input_visible(LauncherState* state) {
    return hdk_is_psx_multiplayer(state) || hdk_has_multitap(state) || hdk_has_virtual_stylus(state);
}

void hdk_section_input_draw(LauncherState* state, const LauncherTheme* theme) {
    if (state) draw_card("input", true, state, theme_or_default(theme), hdk_page_input);
}

bool hdk_section_system_visible(LauncherState* state) { return hdk_bios_choice_applies(state); }

void hdk_section_system_draw(LauncherState* state, const LauncherTheme* theme) {
    if (state) draw_card("system", true, state, theme_or_default(theme), hdk_page_system);
}

bool hdk_section_solar_visible(LauncherState* state) { return state && state->solar_available; }

void hdk_section_solar_draw(LauncherState* state, const LauncherTheme* theme) {
    if (state) draw_card("solar", true, state, theme_or_default(theme), hdk_page_solar);
}

void hdk_section_hotkeys_draw(LauncherState* state, const LauncherTheme* theme) {
    if (state) draw_card("hotkeys", true, state, theme_or_default(theme), hdk_page_hotkeys);
}

// Drawn without a card around it, and a null state goes on to the page as it is.
void hdk_section_controller_config_draw(LauncherState* state, const LauncherTheme* theme) {
    hdk_page_controller_config(state, theme_or_default(theme));
}

// ---- Shared widgets -------------------------------------------------------------------------

uint32_t hdk_theme_colour(const LauncherTheme* theme, int slot) {
    theme = theme_or_default(theme);
    // An index outside the table falls back to colour 0 and does not read past the array.
    if (slot < 0 || slot >= kLauncherThemeColours) slot = 0;
    const float* c = theme->colours[slot];
    // GetColorU32 also applies the current style alpha, so these colours fade inside a disabled
    // block like ImGui's own.
    return ImGui::GetColorU32(ImVec4(c[0], c[1], c[2], c[3]));
}

void hdk_text_colour(const LauncherTheme* theme, int slot, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, hdk_theme_colour(theme, slot));
    // Unformatted, so a "%" in a path or a name is printed and not taken as a format.
    ImGui::TextUnformatted(hdk_str_or_empty(text));
    ImGui::PopStyleColor();
}

void hdk_text_wrapped_colour(const LauncherTheme* theme, int slot, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, hdk_theme_colour(theme, slot));
    // A wrap position of 0 breaks lines at the right end of the content region.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(hdk_str_or_empty(text));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void hdk_section_heading(const char* text) {
    text = hdk_str_or_empty(text);
    const float fs = ImGui::GetFontSize();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImU32 colour = hdk_theme_colour(hdk_current_theme, 10);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The bar in front of the heading is 3 wide and spans 0.12 to 0.9 of the font size: at 20
    // pixels, from 2.4 to 18 below the top.
    draw->AddRectFilled(ImVec2(start.x, start.y + 0.12f * fs), ImVec2(start.x + 3.0f, start.y + 0.9f * fs), colour, 1.5f);
    float x = start.x + 10.0f;
    for (const char* p = text; *p;) {
        unsigned int c = 0;
        // Steps by whole UTF-8 characters, so no glyph is split. The minimum of 1 makes sure the
        // loop moves on.
        int length = ImTextCharFromUtf8(&c, p, nullptr);
        if (length < 1) length = 1;
        draw->AddText(ImVec2(x, start.y), colour, p, p + length);
        // Adds 2.2 pixels after each character, a spacing that ImGui's plain text call does not
        // offer.
        x += ImGui::CalcTextSize(p, p + length).x + 2.2f;
        p += length;
    }
    // The letters are drawn by hand; the log still gets the heading as one text.
    ImVec2 text_pos(start.x + 10.0f, start.y);
    if (GImGui->LogEnabled) ImGui::LogRenderedText(&text_pos, text);
    // Drawing through the draw list does not move the layout cursor. The dummy reserves the space
    // taken, so the next item starts below the heading.
    ImGui::Dummy(ImVec2(x - start.x, fs));
}

char* hdk_ellipsize_left(const char* text, float width, char* out, size_t out_size) {
    // Without a buffer to write to, `out` is returned as it came; otherwise the result ends in a
    // zero.
    if (!out || out_size == 0) return out;
    static const char kEllipsis[] = "\xE2\x80\xA6";
    text = hdk_str_or_empty(text);
    std::string result;
    if (ImGui::CalcTextSize(text).x <= width) {
        result = text;
    } else {
        size_t length = std::strlen(text);
        result = kEllipsis;
        // Starts at 1 because the whole text was measured above. Each step drops one more
        // character from the left until a candidate fits. If none does, the ellipsis alone
        // remains.
        for (size_t i = 1; i < length; ++i) {
            // A tail starts on a character, never inside one.
            if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
            std::string candidate = std::string(kEllipsis) + std::string(text + i, std::min(length - i, kLauncherEllipsisTail));
            if (ImGui::CalcTextSize(candidate.c_str()).x <= width) {
                result = std::move(candidate);
                break;
            }
        }
    }
    // Cuts to the buffer, then steps back to the start of a character. "ab\xE2\x80\xA6" is 5
    // bytes: a buffer of 4 allows 3, which would split the ellipsis, so n drops to 2 and "ab" is
    // written.
    size_t n = result.size() < out_size - 1 ? result.size() : out_size - 1;
    while (n > 0 && n < result.size() && (static_cast<unsigned char>(result[n]) & 0xC0) == 0x80) --n;
    std::memcpy(out, result.data(), n);
    out[n] = '\0';
    return out;
}

void hdk_table_row_label_value(const char* label, const char* value, const LauncherTheme* theme, bool show_mark,
                               bool mark_ok) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    hdk_text_colour(theme, 12, label);
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(hdk_str_or_empty(value));
    // Column 2 is touched for rows with a mark alone, so a table with two columns can use this
    // function with `show_mark` false. The call returns false when the column is not visible, and
    // then no mark is drawn.
    if (show_mark && ImGui::TableSetColumnIndex(2)) hdk_draw_status_mark(mark_ok, theme);
}

std::string hdk_lowercase_string(std::string text) {
    // Handles ASCII by hand, so the result does not depend on the locale and UTF-8 bytes stay as
    // they are.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool hdk_mod_entry_applies(const LauncherProvider* provider, const ProviderFeatureInfo* feature) {
    if (!feature) return false;
    // A feature that is not hidden applies whether it is on or off. A hidden one applies while it
    // is enabled, and a nonzero value in the provider's slot rules it out even then.
    if (feature->hidden == 0) return true;
    int32_t show_none = 0;
    if (provider) {
        const void* slot = provider->hidden_features;
        // The slot is held as a pointer but read as a number: this copies the first four bytes of
        // the pointer itself and does not follow it.
        std::memcpy(&show_none, &slot, sizeof show_none);
    }
    if (!provider || show_none == 0) return feature->enabled != 0;
    return false;
}

const LauncherTheme* hdk_default_theme() {
    // Built once and kept until the process ends, so callers may hold the pointer and must not
    // free it. Callers choose colours by position, such as 12 for secondary text, so a new colour
    // has to go after the last one and kLauncherThemeColours has to cover it.
    static const LauncherTheme kTheme = {
        {
            {0.10f, 0.11f, 0.13f, 1.0f},   // 0
            {0.14f, 0.15f, 0.18f, 1.0f},   // 1
            {0.22f, 0.24f, 0.28f, 1.0f},   // 2 placeholder label plate
            {0.16f, 0.17f, 0.20f, 1.0f},   // 3 placeholder fill
            {0.26f, 0.28f, 0.32f, 1.0f},   // 4 idle fill
            {0.30f, 0.32f, 0.36f, 1.0f},   // 5
            {0.38f, 0.40f, 0.45f, 1.0f},   // 6 borders
            {0.95f, 0.62f, 0.22f, 1.0f},   // 7 accent
            {0.45f, 0.47f, 0.52f, 1.0f},   // 8 cartridge body
            {0.80f, 0.82f, 0.86f, 1.0f},   // 9
            {0.98f, 0.70f, 0.30f, 1.0f},   // 10 heading accent
            {0.93f, 0.94f, 0.96f, 1.0f},   // 11 value text
            {0.64f, 0.67f, 0.72f, 1.0f},   // 12 secondary text
            {0.36f, 0.80f, 0.45f, 1.0f},   // 13 positive
            {0.95f, 0.45f, 0.35f, 1.0f},   // 14 negative
            {0.50f, 0.60f, 0.90f, 1.0f},   // 15
            {0.70f, 0.50f, 0.90f, 1.0f},   // 16
        },
        6.0f, 8.0f, 12.0f, 6.0f, 3.0f,
    };
    return &kTheme;
}
