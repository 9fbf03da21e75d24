// The look and content of the built-in launcher window: scale, fonts, theme and poster,
// the banner, the four pages of the panel, the preset cards and the footer.
#include "host/launcher_pages.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/gl_loader.h"
#include "host/host_bindings.h"
#include "host/host_config.h"
#include "host/host_env.h"
#include "host/host_keybinds.h"
#include "host/host_launcher.h"
#include "host/launcher_window.h"
#include "host/rom_select.h"
#include "host/launcher_pages_run.h"
#include "runtime/game_info.h"
#include "launcher/launcher_records.h"
#include "launcher/texture.h"
#include "platform/dialog.h"
#include "platform/platform.h"
#include "base/log.h"

namespace {

// The largest file the Play page hashes to tell the right dump: far above any cartridge.
constexpr uint64_t kVerifyFileLimit = 64ull << 20;

// Channels run from 0 to 255 and are packed for the draw-list calls. The ImVec4 constants below
// run from 0 to 1 and serve the widget and style calls.
ImU32 rgb(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }

const ImVec4 kWhite(1.0f, 1.0f, 1.0f, 1.0f);
const ImVec4 kOkGreen(0.2f, 0.88f, 0.45f, 1.0f);
const ImVec4 kWarning(1.0f, 0.65f, 0.15f, 1.0f);
const ImVec4 kAccent(1.0f, 0.5f, 0.05f, 1.0f);
const ImVec4 kMuted(0.7f, 0.76f, 0.85f, 1.0f);
const ImVec4 kSection(0.9f, 0.93f, 0.98f, 1.0f);
const ImVec4 kLabel(0.75f, 0.8f, 0.9f, 1.0f);
const ImVec4 kHint(0.55f, 0.63f, 0.74f, 1.0f);
const ImVec4 kProblem(1.0f, 0.45f, 0.2f, 1.0f);

// The widescreen modes widen the picture only where the game draws the wider view; the rest
// of a 16:9 or 16:10 screen stays black.
const char* const kBarsNote =
    "Las barras negras a los lados son la parte que el juego no dibuja: una ROM sin modo panorámico se ve en 4:3 "
    "dentro de 16:9 o 16:10.";

// Both ROM searches (the host's and this window's) look for rom.sfc and rom.smc in the game's
// folder, whatever the title's own file names are.
const char* const kRomHint =
    "Aviso: Pulsa Examinar y elige tu ROM (.sfc/.smc), o cópiala en la carpeta del juego con el nombre rom.sfc.";


// Holds a font for the length of a block. A null font, one that could not be loaded, pushes
// nothing and leaves the surrounding font in use; pushed remembers this so that pushes and pops
// stay paired. Scopes nest and must end in reverse order, which block scope gives.
struct FontScope {
    bool pushed;
    explicit FontScope(ImFont* font) : pushed(font != nullptr) {
        if (font) ImGui::PushFont(font);
    }
    ~FontScope() {
        if (pushed) ImGui::PopFont();
    }
};

// The order of the list is the order of preference. The result is one of the pointers passed in,
// so it lives as long as the caller's text; null means that none of them is a regular file.
const char* first_existing(std::initializer_list<const char*> paths) {
    for (const char* p : paths)
        if (platform_is_regular_file(p)) return p;
    return nullptr;
}

// A row of choice buttons: the one showing the current value is drawn in the accent; an "Off"
// of an Off/On pair that is current is drawn muted. True when another value was clicked.
// A width that holds the label (its visible part, before any "##") with the frame's padding,
// and at least `least`: the fonts differ from machine to machine, the texts must not be cut.
float fit_width(const char* label, float least) {
    // With a padding of 12 on both sides, a text 100 wide needs 124, so a least of 130 wins; a
    // text 120 wide needs 144 and the button grows.
    const float text = ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
    return std::max(least, text);
}

// The column the controls of a page start at: past the widest of its row labels.
float label_column(std::initializer_list<const char*> labels) {
    float widest = 0.0f;
    for (const char* label : labels) widest = std::max(widest, ImGui::CalcTextSize(label, nullptr, true).x);
    // The gap after the widest label is two item spacings: at scale 1, where the theme sets 12, a
    // widest label of 220 puts the controls at 244. A row whose label is missing from the list
    // could run under its own controls.
    return widest + 2.0f * ImGui::GetStyle().ItemSpacing.x;
}

// Before the next button of a row: on the same line while it fits the page, else on a line
// of its own at the row's column, so a wide font or a small window never cuts a button.
void next_in_row(const char* label, float least, float column, float spacing) {
    // The right edge of the item just drawn, turned from screen into window coordinates to match
    // the content region. Nothing may be drawn between that button and this call. If it ends at
    // 400, a gap of 8 and a button of 130 reach 538: that fits a page 600 wide, while in one of
    // 500 the button starts a new line.
    const float after = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + spacing;
    if (after + fit_width(label, least) <= ImGui::GetWindowContentRegionMax().x) ImGui::SameLine(0.0f, spacing);
    else ImGui::SetCursorPosX(column);
}

bool choice_button(const char* label, float width, float height, bool current, bool muted_off = false) {
    // Uses the same width rule as next_in_row, so the wrap decision and the button drawn agree
    // when both get the same label and least width.
    width = fit_width(label, width);
    int pushed = 0;
    if (current) {
        ImVec4 colour = muted_off ? ImVec4(0.2f, 0.28f, 0.42f, 0.95f) : ImVec4(1.0f, 0.45f, 0.0f, 0.95f);
        ImGui::PushStyleColor(ImGuiCol_Button, colour);
        pushed = 1;
    }
    bool clicked = ImGui::Button(label, ImVec2(width, height));
    // With no colour pushed the count is 0 and nothing is popped.
    ImGui::PopStyleColor(pushed);
    // A click on the value already in force reports false. Callers can then treat true as a real
    // change, and clicking the current choice does not turn a preset into the custom one.
    return clicked && !current;
}

}  // namespace

// Shortens a list of key names by folding runs of consecutive function keys: "Shift+F1",
// "Shift+F2", "Shift+F3", "F5" becomes "Shift+F1-F3, F5". Names of another form are copied as they
// are, and the order given is kept, so keys out of order are not joined.
std::string launcher_key_ranges(const std::vector<std::string>& names) {
    // A name "<prefix>F<n>" joins the run before it when the prefix is the same and n follows.
    auto split = [](const std::string& name, std::string* prefix, int* number) {
        size_t f = name.rfind('F');
        // The last F must start the name or follow a '+', and have digits after it. "Shift+F12"
        // gives the prefix "Shift+" and the number 12; a plain "F" is refused because nothing
        // follows it.
        if (f == std::string::npos || f + 1 >= name.size() || (f > 0 && name[f - 1] != '+')) return false;
        for (size_t i = f + 1; i < name.size(); ++i)
            if (name[i] < '0' || name[i] > '9') return false;
        *prefix = name.substr(0, f);
        *number = std::atoi(name.c_str() + f + 1);
        return true;
    };
    std::string out;
    size_t i = 0;
    while (i < names.size()) {
        std::string prefix;
        int first = 0;
        // One past the current name, so a name that starts no run still moves the loop forward by
        // one.
        size_t j = i + 1;
        if (split(names[i], &prefix, &first)) {
            std::string next_prefix;
            int next = 0;
            // The name at j must carry the number first + (j - i). For F1, F2, F4 the third name
            // would have to be 3, so the run stops and the result is "F1-F2, F4". A repeated
            // number ends the run in the same way.
            while (j < names.size() && split(names[j], &next_prefix, &next) && next_prefix == prefix &&
                   next == first + static_cast<int>(j - i))
                ++j;
        }
        if (!out.empty()) out += ", ";
        out += names[i];
        // The first name is written in full and the end without its prefix. From first = 1 with
        // three names, the end is 1 + 3 - 1 = 3.
        if (j - i > 1) out += "-F" + std::to_string(first + static_cast<int>(j - i) - 1);
        i = j;
    }
    return out;
}

// Builds the table of the Controls page from the bindings in force at the time of the call.
// Keyboard texts join two sources, keybinds.ini and [KeyMap]; pad texts come from the gamepad map
// plus the gestures that work beside it.
std::vector<ControlsRow> launcher_controls_rows() {
    // Joins two texts with " / " and drops the second when it is already listed. Both sides are
    // wrapped in separators so that whole names are compared: "Up" is not mistaken for part of
    // "Page Up".
    auto either = [](std::string a, const std::string& b) {
        if (a.empty()) return b;
        if (!b.empty() && (" / " + a + " / ").find(" / " + b + " / ") == std::string::npos) a += " / " + b;
        return a;
    };
    // Player 1's pad buttons: keybinds.ini's row and the [KeyMap] "Controls" command.
    auto button_keys = [&](int keybinds_row, int command) {
        // A scancode of 0 or less means that the row has no key, and the [KeyMap] name then stands
        // alone.
        int scancode = keybinds_get(1, keybinds_row);
        const char* name = scancode > 0 ? SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode)) : "";
        return either(name ? name : "", config_keymap_names(command));
    };
    // Covers twenty consecutive slot commands starting at first. Slots without a key are skipped,
    // and of several names for one slot the first is kept, since a text such as "F1 / A" could not
    // be folded into a range.
    auto slot_keys = [](int first) {
        std::vector<std::string> names;
        for (int i = 0; i < 20; ++i) {
            std::string n = config_keymap_names(first + i);
            if (!n.empty()) names.push_back(n.substr(0, n.find(" / ")));
        }
        return launcher_key_ranges(names);
    };
    auto or_none = [](std::string text, const char* none) { return text.empty() ? std::string(none) : text; };
    std::vector<ControlsRow> rows;
    // An empty text gets a visible placeholder, so no cell of the table is blank.
    auto add = [&](const char* action, const std::string& keys, const std::string& pad) {
        rows.push_back({action, or_none(keys, "sin asignar"), or_none(pad, "-")});
    };
    // [KeyMap] "Controls" commands 1..12: Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R;
    // keybinds.ini rows: a, b, x, y, l, r, start, select, up, down, left, right.
    std::string dpad_keys, dpad_pad;
    // Both numberings run up, down, left, right here, so one index serves both: d = 2 is Left,
    // keybinds row 10 and command 3.
    for (int d = 0; d < 4; ++d) {
        dpad_keys += (d ? ", " : "") + button_keys(8 + d, 1 + d);
        dpad_pad += (d ? ", " : "") + config_gamepad_map_names(1 + d);
    }
    add("Cruceta", dpad_keys, dpad_pad);
    // The two sources number the buttons differently, so an entry carries both numbers: L is row 4
    // and command 11, Select is row 7 and command 5.
    static const struct { const char* action; int row, command; } kButtons[] = {
        {"Botón A", 0, 7}, {"Botón B", 1, 8}, {"Botón X", 2, 9},  {"Botón Y", 3, 10},
        {"Botón L", 4, 11}, {"Botón R", 5, 12}, {"Start", 6, 6},  {"Select", 7, 5},
    };
    for (const auto& b : kButtons) add(b.action, button_keys(b.row, b.command), config_gamepad_map_names(b.command));
    add("Pantalla Completa", config_keymap_names(kCmdFullscreen), config_gamepad_map_names(kCmdFullscreen));
    // Two commands pause the game, with and without dimming, and their keys share one row.
    add("Pausa", either(config_keymap_names(kCmdPause), config_keymap_names(kCmdPauseDimmed)),
        either(config_gamepad_map_names(kCmdPause), config_gamepad_map_names(kCmdPauseDimmed)));
    add("Turbo (mientras se pulsa)", config_keymap_names(kCmdTurbo), config_gamepad_map_names(kCmdTurbo));
    add("Guardar estado (ranura 1, 2...)", slot_keys(kCmdSave0), "");
    add("Cargar estado (ranura 1, 2...)", slot_keys(kCmdLoad0), "");
    // The Select+R gesture is shown beside a pad binding, or alone when there is none.
    add("Menú de estados guardados", config_keymap_names(kCmdSaveStateMenu),
        either(config_gamepad_map_names(kCmdSaveStateMenu), "Select+R"));
    // The gesture from the settings, or the text shown when that setting is empty.
    const char* gesture = g_host_settings.rewind_gesture[0] ? g_host_settings.rewind_gesture : "Select+R3";
    add("Rebobinar", config_keymap_names(kCmdRewind), either(config_gamepad_map_names(kCmdRewind), gesture));
    add("Captura de pantalla", config_keymap_names(kCmdScreenshot), config_gamepad_map_names(kCmdScreenshot));
    add("Reiniciar", config_keymap_names(kCmdReset), config_gamepad_map_names(kCmdReset));
    add("Volumen (subir / bajar)",
        either(config_keymap_names(kCmdVolumeUp), config_keymap_names(kCmdVolumeDown)), "");
    add("Ventana (más grande / más pequeña)",
        either(config_keymap_names(kCmdWindowBigger), config_keymap_names(kCmdWindowSmaller)), "");
    add("Indicador de FPS", config_keymap_names(kCmdDisplayPerf), config_gamepad_map_names(kCmdDisplayPerf));
    add("Cambiar renderizador", config_keymap_names(kCmdToggleRenderer), config_gamepad_map_names(kCmdToggleRenderer));
    // Fixed text: closing the window is not a binding that could be looked up.
    add("Salir del Juego", "Cerrar la ventana", "");
    return rows;
}

// Tells whether the file's SHA-256 is one of the digests the title expects. It is called while the
// page is drawn, so it answers from the run record as long as path, info, size and write time stay
// the same.
bool launcher_rom_verified(const LauncherGameInfo* info, const char* path) {
    // With no digests to compare, the file is reported as not verified and is not read.
    if (!info || !info->has_identity || !info->expected_sha256 || info->sha256_count < 1) return false;
    // A file replaced under the same name (the player copied the right dump in) is read again.
    // The last answer is kept with the file's size and time, so a file is read once, not per frame.
    LauncherPagesRun& verify = launcher_pages_run();
    PlatformFileStatus status = platform_file_status(path);
    if (verify.path == path && verify.info == info && verify.size == status.size &&
        verify.write_time_ns == status.write_time_ns)
        return verify.verified;
    // The new key and a negative answer are stored before the file is read. A file that cannot be
    // read, is empty or exceeds the limit is thus remembered as not verified, and is not tried
    // again until its path, size or time changes.
    verify.path = path;
    verify.info = info;
    verify.size = status.size;
    verify.write_time_ns = status.write_time_ns;
    verify.verified = false;
    std::vector<uint8_t> bytes;
    if (platform_read_file_limited(path, kVerifyFileLimit, &bytes) != PlatformReadStatus::ok || bytes.empty())
        return false;
    uint8_t digest[32];
    rom_image_sha256(bytes.data(), bytes.size(), digest);
    // The digests lie one after another, 32 bytes apiece, so the third starts at byte 64. The loop
    // ends at the first match.
    for (uint64_t i = 0; i < info->sha256_count && !verify.verified; ++i)
        verify.verified = std::memcmp(digest, info->expected_sha256 + i * 32, 32) == 0;
    return verify.verified;
}

// Returns why a file cannot be played, or an empty text when it can. The reference points into the
// run record: it changes when another file is checked and is emptied by launcher_pages_free, so a
// caller that needs the text for longer must copy it. Its key fields are separate from those of
// launcher_rom_verified, so neither check displaces the other's answer.
const std::string& launcher_rom_problem(const char* path) {
    LauncherPagesRun& check = launcher_pages_run();
    PlatformFileStatus status = platform_file_status(path ? path : "");
    // The checked flag tells a fresh record from a stored answer for the empty path, which would
    // otherwise look alike. A null path is treated as an empty one.
    if (check.checked && check.checked_path == (path ? path : "") && check.checked_size == status.size &&
        check.checked_time_ns == status.write_time_ns)
        return check.problem;
    check.checked = true;
    check.checked_path = path ? path : "";
    check.checked_size = status.size;
    check.checked_time_ns = status.write_time_ns;
    char message[1536];
    // The message is used just when the check refuses the file, so the buffer needs no initial
    // value for an accepted one.
    check.problem = launcher_check_rom(path, message, sizeof message) == kRomAccepted ? "" : message;
    return check.problem;
}

namespace {

// The text is lowered to line up with framed controls, and the cursor stays on the same line at
// column, ready for the row's first control.
void label_at_column(const char* label, float column) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(kLabel, "%s", label);
    ImGui::SameLine(column);
}

// ---- Banner ----------------------------------------------------------------------------------

void draw_banner(LauncherPages* p, const LauncherChoices* c, const char* title, float banner_width) {
    const float s = p->scale;
    const float height = static_cast<float>(c->height);
    ImGui::SetCursorPos(ImVec2(0.0f, 0.0f));
    ImGui::BeginChild("LeftBanner", ImVec2(banner_width, height), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 origin = ImGui::GetWindowPos();
    ImVec2 end(origin.x + banner_width, origin.y + height);
    if (p->poster && p->poster_width > 0 && p->poster_height > 0) {
        // Fill the banner, cropped to the image's proportions.
        float image_ratio = static_cast<float>(p->poster_width) / static_cast<float>(p->poster_height);
        float banner_ratio = banner_width / height;
        ImVec2 uv0(0.0f, 0.0f), uv1(1.0f, 1.0f);
        if (image_ratio > banner_ratio) {
            // The image is too wide: its full height is kept and the sides are cut evenly. A
            // 1600x900 image in a 400x800 banner has ratios 1.778 and 0.5, so 0.281 of the width
            // is kept, from u = 0.359 to 0.641.
            float keep = banner_ratio / image_ratio;
            uv0.x = (1.0f - keep) / 2.0f;
            uv1.x = 1.0f - uv0.x;
        } else {
            // The image is too tall: its full width is kept. Ratios of 0.4 and 0.5 keep 0.8 of the
            // height, from v = 0.1 to 0.9.
            float keep = image_ratio / banner_ratio;
            uv0.y = (1.0f - keep) / 2.0f;
            uv1.y = 1.0f - uv0.y;
        }
        draw->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(p->poster)), origin, end, uv0, uv1);
    } else {
        draw->AddRectFilledMultiColor(origin, end, rgb(14, 24, 45), rgb(20, 38, 70), rgb(10, 15, 28), rgb(5, 8, 16));
    }
    // The fade covers the lowest 165 scaled units and goes from fully transparent at its top to
    // nearly opaque at the bottom edge.
    ImVec2 fade(origin.x, end.y - 165.0f * s);
    draw->AddRectFilledMultiColor(fade, end, rgb(12, 19, 32, 0), rgb(12, 19, 32, 0), rgb(12, 19, 32, 250),
                                  rgb(12, 19, 32, 250));
    const char* name = title ? title : "Velkor";
    // The title is tested before the search, because strstr must not be given a null pointer.
    const char* line = title && strstr(title, "Kestrava") ? "Super Nintendo | Brenu / Quorvenda [Español]"
                                                         : "Super Nintendo - PAL/ESP";
    // The height y counts upward from the banner's bottom in unscaled units, so the lines stay at
    // the foot of the banner whatever the window's height. A font that was not loaded is replaced
    // by the current one at its current size.
    auto text = [&](LauncherFont font, float y, ImU32 colour, const char* t) {
        ImFont* f = p->fonts[font] ? p->fonts[font] : ImGui::GetFont();
        float size = p->fonts[font] ? f->FontSize : ImGui::GetFontSize();
        // A line wider than the banner is drawn smaller rather than cut at its edge.
        const float room = banner_width - 40.0f * s;
        const float wide = f->CalcTextSizeA(size, FLT_MAX, 0.0f, t).x;
        if (wide > room && wide > 0.0f) size *= room / wide;
        draw->AddText(f, size, ImVec2(origin.x + 28.0f * s, origin.y + height - y * s), colour, t);
    };
    text(kFontHeading, 135.0f, rgb(255, 255, 255), name);
    text(kFontSubHeading, 90.0f, rgb(255, 130, 0), line);
    text(kFontBody, 52.0f, rgb(148, 163, 184, 230), "Consola SNES emulada | Pantalla panorámica");
    ImGui::EndChild();
}

// ---- Preset cards ------------------------------------------------------------------------------

void draw_cards(LauncherPages* p, LauncherChoices* c) {
    struct Card {
        const char* badge;
        const char* name;
        const char* resolution;
        const char* description;
    };
    static const Card kCards[4] = {
        {"Recomendado", "Moderna", "Pantalla completa, 16:9", "FOV Panorámico, Suave"},
        {nullptr, "Portátil", "Pantalla completa, 16:10", "FOV 16:10 Nativo, Suave"},
        {nullptr, "Original", "Ventana 3x, 4:3", "Píxel Nítido / Retro"},
        {nullptr, "Personalizado", "Ajustable", "Configura en Picture o Play"},
    };
    const float s = p->scale;
    // Every card as wide as the widest of their lines needs in its font.
    auto width_in = [&](LauncherFont font, const char* text) {
        if (!text) return 0.0f;
        ImFont* f = p->fonts[font] ? p->fonts[font] : ImGui::GetFont();
        float size = p->fonts[font] ? f->FontSize : ImGui::GetFontSize();
        return f->CalcTextSizeA(size, FLT_MAX, 0.0f, text).x;
    };
    // 210 scaled units is the least width. The 28 added to a text is twice the left margin of 14
    // at which it is drawn, which leaves the same margin on the right.
    float card_w = 210.0f * s;
    for (const Card& card : kCards)
        card_w = std::max({card_w, width_in(kFontSmall, card.badge) + 28.0f * s, width_in(kFontSubHeading, card.name) + 28.0f * s,
                           width_in(kFontBody, card.resolution) + 28.0f * s, width_in(kFontSmall, card.description) + 28.0f * s});
    const float right_edge = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    for (int i = 0; i < 4; ++i) {
        // A card that would run past the panel starts the next row.
        if (i > 0 && ImGui::GetItemRectMax().x + 16.0f * s + card_w <= right_edge) ImGui::SameLine(0.0f, 16.0f * s);
        // The buttons share one label, so the index is pushed to give them different IDs; without
        // it ImGui could not tell the cards apart.
        ImGui::PushID(i);
        // The click is applied before the card is painted, so the chosen card is highlighted in
        // the same frame.
        if (ImGui::InvisibleButton("##card_btn", ImVec2(card_w, 135.0f * s))) launcher_apply_preset(c, i);
        bool hovered = ImGui::IsItemHovered();
        ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        ImDrawList* draw = ImGui::GetWindowDrawList();
        float radius = 8.0f * s;
        // Selection is tested before hovering, so the selected card keeps its look under the
        // mouse.
        if (c->selected_preset == i) {
            draw->AddRectFilled(a, b, rgb(20, 34, 58), radius);
            draw->AddRect(a, b, rgb(255, 115, 0), radius, 0, 2.5f * s);
        } else if (hovered) {
            draw->AddRectFilled(a, b, rgb(22, 32, 52), radius);
            draw->AddRect(a, b, rgb(255, 150, 40), radius, 0, 2.0f * s);
        } else {
            draw->AddRectFilled(a, b, rgb(15, 23, 38), radius);
            draw->AddRect(a, b, rgb(40, 58, 90), radius, 0, 1.0f);
        }
        auto text = [&](LauncherFont font, float y, ImU32 colour, const char* t) {
            ImFont* f = p->fonts[font] ? p->fonts[font] : ImGui::GetFont();
            float size = p->fonts[font] ? f->FontSize : ImGui::GetFontSize();
            draw->AddText(f, size, ImVec2(a.x + 14.0f * s, a.y + y), colour, t);
        };
        const Card& card = kCards[i];
        // A badge takes the top line and moves the other texts down by 18 scaled units; the lines
        // below are placed relative to this offset.
        float offset = (card.badge ? 38.0f : 20.0f) * s;
        if (card.badge) text(kFontSmall, 12.0f * s, rgb(255, 120, 0), card.badge);
        text(kFontSubHeading, offset, rgb(255, 255, 255), card.name);
        text(kFontBody, offset + 30.0f * s, rgb(148, 163, 184), card.resolution);
        text(kFontSmall, offset + 54.0f * s, rgb(100, 116, 139), card.description);
        ImGui::PopID();
    }
}

// ---- Pages -------------------------------------------------------------------------------------

void set_aspect(LauncherChoices* c, int mode) {
    c->aspect_mode = mode;
    c->widescreen = mode == 1 || mode == 2 ? 1 : 0;
    c->selected_preset = 3;
}

// Lets the player choose a ROM and returns true when a path was stored. The dialog works on a
// copy, so cancelling leaves the current path as it was. Where no dialog can run, the launcher's
// own browser is opened instead and the result is still false, because no file has been chosen
// yet.
bool pick_into(LauncherPages* p, LauncherChoices* c) {
    char picked[kRomPathSize];
    snprintf(picked, sizeof picked, "%s", c->rom_path);
    int outcome = launcher_pick_rom(p->window, picked, sizeof picked);
    if (outcome == kPlatformDialogCannotRun) launcher_open_rom_browser(c);
    if (outcome != kPlatformDialogChosen) return false;
    snprintf(c->rom_path, sizeof c->rom_path, "%s", picked);
    return true;
}

// Draws the ROM path and its state, the preset cards and the aspect buttons. The changes go
// straight into the LauncherChoices, so what is drawn later in the same frame already sees them.
void page_play(LauncherPages* p, LauncherChoices* c, float panel_width) {
    const float s = p->scale;
    {
        FontScope f(p->fonts[kFontSubHeading]);
        ImGui::TextColored(ImVec4(0.78f, 0.84f, 0.92f, 1.0f), "Archivo ROM de Super Nintendo:");
    }
    FontScope body(p->fonts[kFontBody]);
    const float browse_w = fit_width("Examinar...", 120.0f * s);
    // The path field takes what the browse button and the margins leave over, but at least 300
    // pixels.
    ImGui::SetNextItemWidth(std::max(300.0f, panel_width - browse_w - 60.0f * s));
    // The field is for reading: its text changes through the Examinar button and the code that
    // picks a file.
    ImGui::InputText("##snes_rom_path", c->rom_path, sizeof c->rom_path, ImGuiInputTextFlags_ReadOnly);
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.12f, 0.18f, 0.30f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(1.0f, 0.46f, 0.0f, 0.8f));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    if (ImGui::Button("Examinar...", ImVec2(browse_w, 0.0f))) pick_into(p, c);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
    bool exists = launcher_rom_exists(c->rom_path);
    // A missing file is not checked, as the hint below covers it. One branch of the conditional is
    // a temporary, so the result is a copy of the cached text, kept alive by the reference until
    // the function ends.
    const std::string& problem = exists ? launcher_rom_problem(c->rom_path) : std::string();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + panel_width - 40.0f * s);
    // The format text comes from launcher_rom_status_format and takes the path as its one
    // argument. Verification runs just for a file that passed the playability check.
    if (exists && problem.empty())
        ImGui::TextColored(kOkGreen, launcher_rom_status_format(launcher_rom_verified(p->game_info, c->rom_path)), c->rom_path);
    else if (exists)
        ImGui::TextColored(kProblem, "No se puede jugar este archivo: %s", problem.c_str());
    else
        ImGui::TextColored(kProblem, "%s", kRomHint);
    ImGui::PopTextWrapPos();

    ImGui::Dummy(ImVec2(0.0f, 16.0f * s));
    {
        FontScope f(p->fonts[kFontSubHeading]);
        ImGui::TextColored(kSection, "Aspecto (Presets recomendados):");
    }
    draw_cards(p, c);

    ImGui::Dummy(ImVec2(0.0f, 18.0f * s));
    {
        FontScope f(p->fonts[kFontSubHeading]);
        ImGui::TextColored(kSection, "Mejoras del Motor:");
    }
    const float row = 36.0f * s;
    const float column = label_column({"Modo Panorámico (FOV Real):"});
    label_at_column("Modo Panorámico (FOV Real):", column);
    // The buttons are in another order than the mode numbers: 1, 2, then 0. The stretched mode 3
    // is offered on the Picture page, and while it is set none of these three is highlighted.
    if (choice_button("16:9 (PC/TV)", 130.0f * s, row, c->aspect_mode == 1)) set_aspect(c, 1);
    next_in_row("16:10 (Deck)", 130.0f * s, column, 8.0f * s);
    if (choice_button("16:10 (Deck)", 130.0f * s, row, c->aspect_mode == 2)) set_aspect(c, 2);
    next_in_row("4:3 Original", 110.0f * s, column, 8.0f * s);
    if (choice_button("4:3 Original", 110.0f * s, row, c->aspect_mode == 0)) set_aspect(c, 0);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + panel_width - 40.0f * s);
    ImGui::TextColored(kHint, "Extiende el campo de visión de la cámara a 16:9 o 16:10 nativo sin deformar sprites ni "
                              "estirar la imagen.");
    ImGui::TextColored(kHint, "%s", kBarsNote);
    ImGui::PopTextWrapPos();
}

// Draws a labelled Off/On pair for one setting. Any value other than 0 counts as on, and a click
// stores 0 or 1. The part of an ID after "##" is not shown, so the pairs of a page can all read
// Off and On and still be different buttons; the caller must pass IDs that are unique there.
void off_on_row(const char* label, const char* off_id, const char* on_id, int32_t* value, float s, float column) {
    const float row = 30.0f * s;
    label_at_column(label, column);
    if (choice_button(off_id, 75.0f * s, row, *value == 0, true)) {
        *value = 0;
    }
    ImGui::SameLine(0.0f, 8.0f * s);
    if (choice_button(on_id, 75.0f * s, row, *value != 0)) *value = 1;
}

// Draws the display settings. Each control that alters something a preset also sets moves the
// selection to the custom card, so the Play page does not show a preset that no longer matches.
void page_picture(LauncherPages* p, LauncherChoices* c) {
    const float s = p->scale;
    {
        FontScope f(p->fonts[kFontHeading]);
        ImGui::TextColored(kSection, "Ajustes de Pantalla");
    }
    ImGui::Dummy(ImVec2(0.0f, 6.0f * s));
    {
        FontScope f(p->fonts[kFontSubHeading]);
        ImGui::TextColored(kAccent, "Display");
    }
    FontScope body(p->fonts[kFontBody]);
    const float row = 30.0f * s;
    // off_on_row writes straight into these fields and knows nothing of presets, so the values are
    // kept here and compared after the rows are drawn.
    int32_t before_fullscreen = c->fullscreen, before_vsync = c->vsync;
    // These must be the same texts as the row labels below, or the column may fall short of the
    // widest one.
    const float column = label_column({"Fullscreen (Pantalla completa):", "VSync (Sincronización vertical):",
                                       "Modo de Pantalla / Aspecto:", "Filtro Gráfico:", "Escala de la ventana:"});
    off_on_row("Fullscreen (Pantalla completa):", "Off##fs_off", "On##fs_on", &c->fullscreen, s, column);
    off_on_row("VSync (Sincronización vertical):", "Off##vs_off", "On##vs_on", &c->vsync, s, column);

    label_at_column("Modo de Pantalla / Aspecto:", column);
    static const struct {
        const char* label;
        float width;
    } kModes[4] = {{"4:3 Clásico", 120.0f}, {"16:9 Panorámico", 165.0f}, {"16:10 Portátil", 150.0f},
                   {"Estirado Completo", 120.0f}};
    // The index is the mode number that set_aspect takes, so the order of the table matters.
    for (int m = 0; m < 4; ++m) {
        if (m > 0) next_in_row(kModes[m].label, kModes[m].width * s, column, 8.0f * s);
        if (choice_button(kModes[m].label, kModes[m].width * s, row, c->aspect_mode == m)) set_aspect(c, m);
    }

    // Indents the hint to the column of the controls, since it belongs to the row above it.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + column);
    ImGui::PushTextWrapPos(ImGui::GetWindowContentRegionMax().x - 20.0f * s);
    ImGui::TextColored(kHint, "%s", kBarsNote);
    ImGui::PopTextWrapPos();

    label_at_column("Filtro Gráfico:", column);
    static const struct {
        const char* label;
        float width;
    } kFilters[3] = {{"Sharp (Nítido)", 120.0f}, {"Smooth (Suave)", 120.0f}, {"CRT Scanlines", 140.0f}};
    // The index is the value stored in filter: 0 sharp, 1 smooth, 2 scanlines, the same numbers
    // that the presets use.
    for (int f = 0; f < 3; ++f) {
        if (f > 0) next_in_row(kFilters[f].label, kFilters[f].width * s, column, 8.0f * s);
        if (choice_button(kFilters[f].label, kFilters[f].width * s, row, c->filter == f)) {
            c->filter = f;
            c->selected_preset = 3;
        }
    }

    if (c->fullscreen != before_fullscreen || c->vsync != before_vsync) c->selected_preset = 3;

    label_at_column("Escala de la ventana:", column);
    // What a scale opens: the game window's height is the title's unit height times the scale.
    char scales[5][48];
    // With the fallback unit height of 240, scale 3 reads "3x (720 px de alto)".
    for (int i = 0; i < 5; ++i) snprintf(scales[i], sizeof scales[i], "%dx (%d px de alto)", i + 1, launcher_window_height(i + 1));
    // A scale outside 1 to 5 is shown as the nearest entry: 0 shows the first and 9 the last. The
    // stored value stays as it is until the player picks one.
    int shown = std::clamp(c->window_scale - 1, 0, 4);
    // Room for the last text plus the arrow button, which is as wide as a frame is high.
    ImGui::SetNextItemWidth(fit_width(scales[4], 200.0f * s) + ImGui::GetFrameHeight());
    if (ImGui::BeginCombo("##win_scale", scales[shown])) {
        for (int i = 0; i < 5; ++i) {
            if (ImGui::Selectable(scales[i], i == shown)) {
                c->window_scale = i + 1;
                c->selected_preset = 3;
            }
        }
        ImGui::EndCombo();
    }
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + column);
    ImGui::TextColored(kHint, "En pantalla completa la imagen ocupa la pantalla; la escala da el tamaño de la ventana.");
}

// Shows the first game controller found and the table of current bindings. It takes no
// LauncherChoices because nothing can be changed on this page.
void page_controls(LauncherPages* p) {
    const float s = p->scale;
    {
        FontScope f(p->fonts[kFontHeading]);
        ImGui::TextColored(kSection, "Mapeo de Mandos y Teclado");
    }
    ImGui::Dummy(ImVec2(0.0f, 8.0f * s));
    FontScope body(p->fonts[kFontBody]);
    const char* pad = nullptr;
    // Joysticks that SDL has no controller mapping for are skipped, and the search stops at the
    // first controller with a name.
    for (int i = 0; i < SDL_NumJoysticks() && !pad; ++i)
        if (SDL_IsGameController(i)) pad = SDL_GameControllerNameForIndex(i);
    if (pad && *pad)
        ImGui::TextColored(kOkGreen, "Mando detectado: %s", pad);
    else
        ImGui::TextColored(kMuted, "Teclado activo (Conecta cualquier mando Xbox, PlayStation o Switch por USB/Bluetooth).");
    ImGui::TextColored(kHint, "Teclas: keybinds.ini (botones) y [KeyMap] / [GamepadMap] de config.ini.");
    ImGui::Dummy(ImVec2(0.0f, 6.0f * s));
    const std::vector<ControlsRow> rows = launcher_controls_rows();
    // Twenty rows: the small font keeps the table clear of the footer.
    FontScope small(p->fonts[kFontSmall]);
    // EndTable belongs inside the block: it must be called just when BeginTable returned true.
    if (ImGui::BeginTable("KeymapTable", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders)) {
        ImGui::TableSetupColumn("Acción en el Juego", ImGuiTableColumnFlags_WidthFixed, 240.0f * s);
        ImGui::TableSetupColumn("Teclado", ImGuiTableColumnFlags_WidthFixed, 300.0f * s);
        ImGui::TableSetupColumn("Gamepad (Xbox / PlayStation / Switch)", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableHeadersRow();
        for (const ControlsRow& r : rows) {
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            // The cells are drawn unformatted because a key's name may contain a '%', which a
            // formatting call would try to interpret.
            ImGui::TextUnformatted(r.action.c_str());
            ImGui::TableSetColumnIndex(1);
            ImGui::TextUnformatted(r.keys.c_str());
            ImGui::TableSetColumnIndex(2);
            ImGui::TextUnformatted(r.pad.c_str());
        }
        ImGui::EndTable();
    }
}

// The slider writes the volume directly, from 0 to 100, and leaves the preset alone because no
// preset holds a volume. The rate is printed with a point between the thousands, in the Spanish
// manner: 44100 splits into 44 and 100 and reads "44.100 Hz". The three-digit padding keeps the
// zeros of 48000, shown as "48.000 Hz".
void page_audio(LauncherPages* p, LauncherChoices* c) {
    const float s = p->scale;
    {
        FontScope f(p->fonts[kFontHeading]);
        ImGui::TextColored(kSection, "Ajustes de Sonido");
    }
    ImGui::Dummy(ImVec2(0.0f, 12.0f * s));
    FontScope body(p->fonts[kFontBody]);
    ImGui::TextUnformatted("Volumen Maestro:");
    ImGui::SetNextItemWidth(450.0f * s);
    // "%%" prints one percent sign, so a volume of 75 is shown as "75%".
    ImGui::SliderInt("##vol_slider", &c->volume, 0, 100, "%d%%");
    ImGui::Dummy(ImVec2(0.0f, 14.0f * s));
    // The rate the game will ask the device for (AudioFreq); the device is always 16-bit stereo.
    if (c->audio_rate > 0)
        ImGui::TextColored(kMuted, "Salida de audio: %d.%03d Hz / 16-bit Estéreo (SNES S-DSP + SPC700 Nativo).",
                           c->audio_rate / 1000, c->audio_rate % 1000);
    else
        ImGui::TextColored(kMuted, "Sonido desactivado (EnableAudio = 0 en config.ini).");
    ImGui::TextColored(kHint, "Mezcla y síntesis de audio x64 en tiempo real con latencia mínima.");
}

// Draws the four page names as buttons without a background, the underline of the selected one and
// a rule across the panel. The index of a name is the page number that launcher_pages_draw
// switches on.
void draw_tabs(LauncherPages* p, LauncherChoices* c, float panel_width) {
    const float s = p->scale;
    static const char* const kTabs[4] = {"Play", "Picture", "Controls", "Audio"};
    FontScope heading(p->fonts[kFontHeading]);
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImVec2 line_a, line_b;
    for (int t = 0; t < 4; ++t) {
        if (t > 0) ImGui::SameLine(0.0f, 24.0f * s);
        ImGui::PushStyleColor(ImGuiCol_Text, c->selected_tab == t ? kAccent : kMuted);
        if (ImGui::Button(kTabs[t], ImVec2(0.0f, 36.0f * s))) c->selected_tab = t;
        ImGui::PopStyleColor();
        // Tested after the click was handled, so the underline moves to the new tab in the same
        // frame. Its ends are taken here because the item rectangle is replaced when the next tab
        // is drawn.
        if (c->selected_tab == t) {
            line_a = ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y + 2.0f);
            line_b = ImVec2(ImGui::GetItemRectMax().x, line_a.y);
        }
    }
    ImGui::PopStyleColor();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddLine(line_a, line_b, rgb(255, 120, 0), 3.0f * s);
    float y = ImGui::GetItemRectMax().y + 8.0f * s;
    float x = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMin().x;
    draw->AddLine(ImVec2(x, y), ImVec2(x + panel_width - 40.0f * s, y), rgb(36, 51, 80), 1.5f);
    ImGui::Dummy(ImVec2(0.0f, 8.0f * s));
    // ImGui adds the vertical item spacing by itself, so it is taken off the wanted gap: at scale
    // 1, 18 - 12 leaves 6, and the two add up to 18 again.
    ImGui::Dummy(ImVec2(0.0f, 18.0f * s - ImGui::GetStyle().ItemSpacing.y));
}

// Draws the hint and the two large buttons at fixed distances from the window's bottom: the hint
// 110 scaled units up and the buttons 85. launcher_pages_draw ends the page body above this area,
// so a larger footer needs more room reserved there.
void draw_footer(LauncherPages* p, LauncherChoices* c) {
    const float s = p->scale;
    const float height = static_cast<float>(c->height);
    ImGui::SetCursorPosY(height - 110.0f * s);
    {
        FontScope f(p->fonts[kFontSmall]);
        // In this window Return (with or without Alt) plays; F11 alone switches the window.
        ImGui::TextColored(kHint, "Los ajustes que cambies se guardan al pulsar Jugar; Salir no guarda nada. F11 "
                                  "alterna la ventana.");
    }
    ImGui::SetCursorPosY(height - 85.0f * s);
    bool exists = launcher_rom_exists(c->rom_path);
    {
        FontScope f(p->fonts[kFontHeading]);
        ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6.0f * s);
        // One text colour here and three button colours in either branch below make the four that
        // are popped after the button; a branch with another number would unbalance the style
        // stack.
        ImGui::PushStyleColor(ImGuiCol_Text, kWhite);
        if (exists) {
            ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(1.0f, 0.463f, 0.0f, 1.0f));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(1.0f, 0.58f, 0.15f, 1.0f));
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.85f, 0.38f, 0.0f, 1.0f));
        } else {
            ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.18f, 0.4f, 0.7f, 1.0f));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.25f, 0.5f, 0.85f, 1.0f));
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.12f, 0.3f, 0.6f, 1.0f));
        }
        // The same button plays or asks for a ROM. Its colour and text depend on whether the file
        // exists, not on whether it can be played.
        const char* label = exists ? "  JUGAR (Play)  " : "  SELECCIONAR ROM  ";
        bool clicked = ImGui::Button(label, ImVec2(fit_width(label, 240.0f * s), 56.0f * s));
        ImGui::PopStyleColor(4);
        ImGui::PopStyleVar();
        // Called once the styles are popped. With no ROM this call opens the file dialog itself,
        // so both labels lead to the same function.
        if (clicked) launcher_request_play(p, c);
    }
    ImGui::SameLine(0.0f, 20.0f * s);
    FontScope f(p->fonts[kFontSubHeading]);
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.12f, 0.16f, 0.25f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.18f, 0.24f, 0.36f, 1.0f));
    if (ImGui::Button("Salir", ImVec2(fit_width("Salir", 130.0f * s), 56.0f * s))) {
        // The result is set together with running, which ends the launcher; nothing is stored
        // here.
        c->result = kLauncherQuit;
        c->running = false;
    }
    ImGui::PopStyleColor(2);
}

}  // namespace

// Tries to end the launcher with the chosen ROM. It returns true when result and running were set;
// on false both are untouched and the window stays open, because the dialog was cancelled, the
// browser took over or the file cannot be played.
bool launcher_request_play(LauncherPages* p, LauncherChoices* c) {
    // An existing file skips the dialog. Otherwise a file must be picked, and the picked path is
    // tested again since the dialog's answer alone does not prove that it exists.
    if (!launcher_rom_exists(c->rom_path) && (!pick_into(p, c) || !launcher_rom_exists(c->rom_path))) return false;
    const std::string& problem = launcher_rom_problem(c->rom_path);
    if (!problem.empty()) {
        // The Play page shows the reason; the player stays to choose another file.
        log_info("launcher_pages", "[Launcher] Not a ROM that can be played: '%s'\n[Launcher] %s\n", c->rom_path,
                 problem.c_str());
        c->selected_tab = 0;
        return false;
    }
    c->result = kLauncherPlay;
    c->running = false;
    return true;
}

// Height in pixels of the game window at a scale. A title without its own height counts as 240, so
// scale 3 gives 720.
int launcher_window_height(int scale) {
    const GameDescriptor* d = host_descriptor();
    return (d && d->window_height ? d->window_height() : 240) * scale;
}

// 1 at a height of 1080 and in proportion to it elsewhere, within limits: 2160 gives 2, 720 would
// give 0.67 and is raised to 0.8, and heights above 2700 stay at 2.5.
float launcher_interface_scale(int window_height) {
    return std::clamp(static_cast<float>(window_height) / 1080.0f, 0.8f, 2.5f);
}

// Finds the card to highlight for settings that were loaded and not picked from a card. It looks
// at the widescreen flag first, then at the aspect mode and, for 16:9, at the window scale: a
// scale of 3 selects card 0 and a scale of 2 the custom card 3. Fullscreen, filter and VSync are
// not compared.
int launcher_preset_at_start(const LauncherChoices* c) {
    if (c->widescreen == 0) return 2;
    switch (c->aspect_mode) {
    case 1: return c->window_scale >= 3 ? 0 : 3;
    case 2: return 1;
    case 0: return 2;
    default: return 3;
    }
}

// Copies the values of a card into the choices. Card 2, for instance, sets a 3x window in 4:3 with
// the sharp filter and VSync on. The ROM path, volume and selected tab are left alone.
void launcher_apply_preset(LauncherChoices* c, int card) {
    struct Preset {
        int32_t fullscreen, window_scale, widescreen, aspect_mode, filter, vsync;
    };
    // The values follow the order of the fields above, and the rows follow the order of the first
    // three cards in draw_cards.
    static const Preset kPresets[3] = {
        {1, 3, 1, 1, 1, 1},
        {1, 2, 1, 2, 1, 1},
        {0, 3, 0, 0, 0, 1},
    };
    // A number outside the cards changes nothing. Card 3, the custom one, has no row in the table:
    // it is marked as selected and the current settings stay.
    if (card < 0 || card > 3) return;
    c->selected_preset = card;
    if (card == 3) return;
    const Preset& p = kPresets[card];
    c->fullscreen = p.fullscreen;
    c->window_scale = p.window_scale;
    c->widescreen = p.widescreen;
    c->aspect_mode = p.aspect_mode;
    c->filter = p.filter;
    c->vsync = p.vsync;
}

// Used as the format of a text call with the path as argument, so both texts must contain exactly
// one "%s".
const char* launcher_rom_status_format(bool verified) {
    return verified ? "ROM detectada y verificada: %s [OK]" : "ROM encontrada: %s (sin verificar)";
}

// Adds the fonts to ImGui's atlas at sizes already multiplied by the scale, so another scale needs
// the fonts loaded again. An entry that stays null is allowed: FontScope and the drawing code then
// use the current font.
void launcher_pages_load_fonts(LauncherPages* p) {
    ImGuiIO& io = ImGui::GetIO();
    const float s = p->scale;
    // Files beside the program come first, then the usual places of a Linux system. Relative paths
    // start from the working directory.
    const char* bold = first_existing({"assets/fonts/LatoLatin-Bold.ttf", "hearthdeck/assets/common/fonts/LatoLatin-Bold.ttf",
                                       "../assets/fonts/LatoLatin-Bold.ttf", "/usr/share/fonts/truetype/lato/Lato-Bold.ttf",
                                       "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"});
    const char* regular =
        first_existing({"assets/fonts/LatoLatin-Regular.ttf", "hearthdeck/assets/common/fonts/LatoLatin-Regular.ttf",
                        "../assets/fonts/LatoLatin-Regular.ttf", "/usr/share/fonts/truetype/lato/Lato-Regular.ttf",
                        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
    // Old pointers are dropped first, so an entry that is not loaded below reads as missing.
    for (ImFont*& f : p->fonts) f = nullptr;
    // The body font comes first: the atlas's first font is the one text without a named font uses.
    if (regular) p->fonts[kFontBody] = io.Fonts->AddFontFromFileTTF(regular, 19.0f * s);
    // Covers both a missing file and one that failed to load. The entry stays null, but the atlas
    // still has a first font for the text to use.
    if (!p->fonts[kFontBody]) io.Fonts->AddFontDefault();
    if (bold) {
        p->fonts[kFontTitle] = io.Fonts->AddFontFromFileTTF(bold, 40.0f * s);
        p->fonts[kFontHeading] = io.Fonts->AddFontFromFileTTF(bold, 28.0f * s);
        p->fonts[kFontSubHeading] = io.Fonts->AddFontFromFileTTF(bold, 22.0f * s);
    }
    if (regular && p->fonts[kFontBody]) p->fonts[kFontSmall] = io.Fonts->AddFontFromFileTTF(regular, 15.0f * s);
}

// Sets absolute sizes rather than multiplying the present ones, so calling it again with another
// scale does not add up. Colours not listed keep the values of ImGui's dark style.
void launcher_pages_apply_theme(float s) {
    ImGui::StyleColorsDark();
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowRounding = 0.0f;
    style.FramePadding = ImVec2(12.0f * s, 8.0f * s);
    style.FrameRounding = 6.0f * s;
    // This spacing is subtracted from the gaps in launcher_pages_draw and draw_tabs, which read it
    // from the style, so a change here does not move them as long as it stays smaller than the
    // gap.
    style.ItemSpacing = ImVec2(12.0f * s, 12.0f * s);
    style.ItemInnerSpacing = ImVec2(10.0f * s, 8.0f * s);
    style.ScrollbarRounding = 4.0f * s;
    style.GrabRounding = 5.0f * s;
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = ImVec4(0.95f, 0.96f, 0.98f, 1.0f);
    c[ImGuiCol_TextDisabled] = ImVec4(0.5f, 0.58f, 0.68f, 1.0f);
    c[ImGuiCol_WindowBg] = ImVec4(0.047f, 0.071f, 0.122f, 1.0f);
    c[ImGuiCol_ChildBg] = ImVec4(0.063f, 0.094f, 0.157f, 1.0f);
    c[ImGuiCol_Border] = ImVec4(0.141f, 0.2f, 0.314f, 1.0f);
    c[ImGuiCol_FrameBg] = ImVec4(0.09f, 0.133f, 0.22f, 1.0f);
    c[ImGuiCol_FrameBgHovered] = ImVec4(0.125f, 0.18f, 0.29f, 1.0f);
    c[ImGuiCol_FrameBgActive] = ImVec4(0.16f, 0.224f, 0.353f, 1.0f);
    c[ImGuiCol_TitleBg] = ImVec4(0.047f, 0.071f, 0.122f, 1.0f);
    c[ImGuiCol_TitleBgActive] = ImVec4(0.047f, 0.071f, 0.122f, 1.0f);
    c[ImGuiCol_CheckMark] = ImVec4(1.0f, 0.463f, 0.0f, 1.0f);
    c[ImGuiCol_SliderGrab] = ImVec4(1.0f, 0.463f, 0.0f, 1.0f);
    c[ImGuiCol_SliderGrabActive] = ImVec4(1.0f, 0.6f, 0.2f, 1.0f);
    c[ImGuiCol_Button] = ImVec4(0.094f, 0.141f, 0.231f, 1.0f);
    c[ImGuiCol_ButtonHovered] = ImVec4(0.137f, 0.2f, 0.322f, 1.0f);
    c[ImGuiCol_ButtonActive] = ImVec4(0.18f, 0.259f, 0.412f, 1.0f);
    // The accent at rising opacity marks list entries, such as those of the window scale combo,
    // when they are selected, hovered or pressed.
    c[ImGuiCol_Header] = ImVec4(1.0f, 0.463f, 0.0f, 0.25f);
    c[ImGuiCol_HeaderHovered] = ImVec4(1.0f, 0.463f, 0.0f, 0.4f);
    c[ImGuiCol_HeaderActive] = ImVec4(1.0f, 0.463f, 0.0f, 0.6f);
}

// Loads the first poster that can be decoded into a texture. It also stores info, which the Play
// page uses to verify the ROM, so info must outlive the pages. A current OpenGL context is needed.
// The texture number is overwritten without being deleted, so an earlier poster has to be released
// with launcher_pages_free first.
void launcher_pages_load_poster(LauncherPages* p, const LauncherGameInfo* info) {
    p->game_info = info;
    p->poster = 0;
    p->poster_width = p->poster_height = 0;
    std::vector<std::string> candidates = {
        "assets/img/poster.png",          "assets/img/poster.bmp",           "assets/img/poster_raw.jpg",
        "assets/img/boxart.png",          "assets/img/boxart.tga",           "assets/img/boxart.bmp",
        "../assets/img/poster.png",       "../assets/img/poster.bmp",        "../assets/img/poster_raw.jpg",
        "../../assets/img/poster.png",    "../../assets/img/poster.bmp",     "../../assets/img/poster_raw.jpg",
        "../../launcher_assets/img/boxart.png", "../../launcher_assets/img/boxart.tga",
    };
    // The title's own poster is tried last, after the files in the usual folders.
    if (info && info->poster_path && *info->poster_path) candidates.push_back(info->poster_path);
    for (const std::string& path : candidates) {
        if (!platform_file_exists(path)) continue;
        // The general loader goes first. If it gives no texture, the file is tried as a BMP, and
        // if that fails too the loop moves on to the next candidate.
        TextureImage image = hdk_load_texture(path.c_str());
        if (image.texture) {
            p->poster = image.texture;
            p->poster_width = image.width;
            p->poster_height = image.height;
            return;
        }
        SDL_Surface* loaded = SDL_LoadBMP(path.c_str());
        if (!loaded) continue;
        // RGBA32 names the byte order red, green, blue, alpha on any processor, which is what the
        // GL_RGBA upload below expects. The loaded surface is freed before the result is tested,
        // so it is released on failure too.
        SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(loaded);
        if (!rgba) continue;
        GLuint texture = 0;
        g_gl.GenTextures(1, &texture);
        g_gl.BindTexture(GL_TEXTURE_2D, texture);
        g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Without mipmaps the default minifying filter would leave the texture incomplete, so a
        // filter that needs none is set.
        g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Rows of the converted surface may be padded: upload them one by one.
        g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, rgba->w, rgba->h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // The storage was allocated above without data. A row starts at y times pitch, which may
        // be more than four bytes per pixel, and the product is taken in size_t so that it is not
        // computed in int.
        for (int y = 0; y < rgba->h; ++y)
            g_gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, y, rgba->w, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                               static_cast<const uint8_t*>(rgba->pixels) + static_cast<size_t>(y) * rgba->pitch);
        g_gl.BindTexture(GL_TEXTURE_2D, 0);
        p->poster = texture;
        // The sizes are read before the surface that holds them is freed. draw_banner needs them
        // for the crop.
        p->poster_width = rgba->w;
        p->poster_height = rgba->h;
        SDL_FreeSurface(rgba);
        return;
    }
}

// Releases the poster and forgets the stored ROM checks. The context that made the texture must
// still be current. The number is zeroed, so a second call deletes nothing.
void launcher_pages_free(LauncherPages* p) {
    // The function pointer is null when OpenGL was not loaded, and then there is nothing to call.
    if (p->poster && g_gl.DeleteTextures) {
        GLuint texture = p->poster;
        g_gl.DeleteTextures(1, &texture);
    }
    p->poster = 0;
    p->poster_width = p->poster_height = 0;
    launcher_pages_run() = LauncherPagesRun{};
}

// Draws one frame of the launcher over the whole window, between ImGui's NewFrame and Render. The
// banner is on the left; the panel on the right holds the title, the ROM state, the tabs, the
// scrolling page and the footer. Input is handled while drawing: clicks change the
// LauncherChoices, and running is cleared there when the player plays or leaves.
void launcher_pages_draw(LauncherPages* p, LauncherChoices* c, const char* title) {
    const float s = p->scale;
    const float width = static_cast<float>(c->width), height = static_cast<float>(c->height);
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::Begin("SNESLauncherMain", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoCollapse);
    // The padding is read when the window begins, so the zero value is popped straight after it
    // and does not reach what is drawn inside.
    ImGui::PopStyleVar();
    // About a third of the window, held between 380 and 640 scaled units: 1920 at scale 1 gives
    // 614, and 1280 at scale 0.8 gives 410.
    const float banner = std::min(640.0f * s, std::max(380.0f * s, 0.32f * width));
    draw_banner(p, c, title, banner);

    ImGui::SameLine();
    ImGui::SetCursorPos(ImVec2(banner + 36.0f * s, 0.0f));
    // What remains after a gap of 36 scaled units on the left and 18 on the right.
    const float panel = width - banner - 54.0f * s;
    ImGui::BeginChild("RightPanel", ImVec2(panel, height), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 top = ImGui::GetWindowPos();
    const float r = top.x + panel - 110.0f * s;
    // A slanted stripe built from two triangles that share the diagonal from a to cc. The x values
    // are scaled units from r; the lower edge lies 36 units left of the upper one, which gives the
    // slant.
    auto band = [&](float x0, float x1, float x2, float x3, ImU32 colour) {
        ImVec2 a(r + x0 * s, top.y), b(r + x1 * s, top.y), cc(r + x2 * s, top.y + 60.0f * s), d(r + x3 * s, top.y + 60.0f * s);
        draw->AddTriangleFilled(a, b, cc, colour);
        draw->AddTriangleFilled(a, cc, d, colour);
    };
    band(24.0f, 48.0f, 12.0f, -12.0f, rgb(255, 115, 0, 230));
    band(60.0f, 84.0f, 48.0f, 24.0f, rgb(255, 140, 0, 230));

    ImGui::Dummy(ImVec2(0.0f, 14.0f * s - ImGui::GetStyle().ItemSpacing.y));
    {
        FontScope f(p->fonts[kFontTitle]);
        ImGui::TextColored(kWhite, "%s", title ? title : "Velkor");
    }
    {
        FontScope f(p->fonts[kFontBody]);
        // The Play page and the footer make similar checks in the same frame. launcher_rom_problem
        // answers from its record while the file is unchanged, so the ROM is not read again for
        // them.
        if (launcher_rom_exists(c->rom_path) && launcher_rom_problem(c->rom_path).empty())
            ImGui::TextColored(kOkGreen, "Listo para jugar. Pulsa el botón Jugar o la tecla Intro (Enter).");
        else if (launcher_rom_exists(c->rom_path))
            ImGui::TextColored(kWarning, "Aviso: este archivo no es una ROM de Super Nintendo; elige otro con Examinar.");
        else
            ImGui::TextColored(kWarning, "Aviso: Selecciona tu archivo ROM (.sfc/.smc) pulsando Examinar o Jugar.");
    }
    ImGui::Dummy(ImVec2(0.0f, 10.0f * s - ImGui::GetStyle().ItemSpacing.y));
    // A click here changes selected_tab before the switch below, so the new page appears in the
    // same frame.
    draw_tabs(p, c, panel);
    // The page scrolls between the tabs and the footer where the window is too low for it
    // (a small window after F11), instead of running under the footer.
    const float page_height = std::max(80.0f * s, height - ImGui::GetCursorPosY() - 125.0f * s);
    // The reserve of 125 scaled units below the page is a little more than the 110 at which the
    // footer starts. The page keeps at least 80 units, however low the window is.
    ImGui::BeginChild("PageBody", ImVec2(0.0f, page_height), false, ImGuiWindowFlags_NoBackground);
    switch (c->selected_tab) {
    case 0: page_play(p, c, panel); break;
    case 1: page_picture(p, c); break;
    case 2: page_controls(p); break;
    default: page_audio(p, c); break;
    }
    // EndChild is due whatever BeginChild returned, unlike the end of a table or a combo.
    ImGui::EndChild();
    // Drawn after the page's child has ended, so the footer belongs to the panel and does not
    // scroll with the page.
    draw_footer(p, c);
    ImGui::EndChild();
    ImGui::End();
}
