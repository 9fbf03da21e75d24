// Weak stand-ins for the pages still to come: they draw nothing until the real pages are in
// the build. The status mark, the connected-pad list and the gamepad binding text are whole.
#include "launcher/pages_pending.h"

#include <SDL.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/page_shell.h"

#define HDK_STAND_IN __attribute__((weak))

HDK_STAND_IN void hdk_page_game(LauncherState*, const LauncherTheme*, bool) {}
HDK_STAND_IN void hdk_page_players(LauncherState*, const LauncherTheme*) {}
HDK_STAND_IN void hdk_page_memory_card(LauncherState*, const LauncherTheme*, int) {}
HDK_STAND_IN void hdk_page_quick_mods(LauncherState*) {}
HDK_STAND_IN void hdk_page_save_editor(LauncherState*, const LauncherTheme*) {}
HDK_STAND_IN void hdk_page_input(LauncherState*, const LauncherTheme*) {}
HDK_STAND_IN void hdk_page_system(LauncherState*, const LauncherTheme*) {}
HDK_STAND_IN void hdk_page_solar(LauncherState*, const LauncherTheme*) {}
HDK_STAND_IN void hdk_page_controller_config(LauncherState*, const LauncherTheme*) {}
HDK_STAND_IN void hdk_page_transfer_pak(LauncherState*, const LauncherTheme*, int) {}
HDK_STAND_IN void hdk_pak_card(LauncherState*, const LauncherTheme*, int, float) {}

// Zero-initialised, so the count is 0 and a reader finds no pads until something fills the list.
HDK_STAND_IN ConnectedPadList hdk_connected_pads = {};

HDK_STAND_IN void hdk_draw_status_mark(bool ok, const LauncherTheme* theme) {
    float s = ImGui::GetFontSize();
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImU32 colour = hdk_theme_colour(theme, ok ? 13 : 14);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Maps fractions of the font size to screen positions, so the mark scales with the text: at
    // size 16, x = 0.5 lies 8 pixels right of the cursor.
    auto at = [&](float x, float y) { return ImVec2(p.x + x * s, p.y + y * s); };
    if (ok) {
        ImVec2 check[3] = {at(0.16f, 0.5f), at(0.4f, 0.76f), at(0.84f, 0.24f)};
        draw->AddPolyline(check, 3, colour, 0, 2.0f);
    } else {
        draw->AddLine(at(0.22f, 0.26f), at(0.78f, 0.74f), colour, 2.0f);
        draw->AddLine(at(0.78f, 0.26f), at(0.22f, 0.74f), colour, 2.0f);
    }
    // Draw-list calls do not move the layout cursor; this item reserves the square just painted.
    ImGui::Dummy(ImVec2(s, s));
}

HDK_STAND_IN const char* hdk_gamepad_button_name(int button) {
    const char* name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
    // SDL gives null for a button number it does not know, so callers still get printable text.
    if (!name || !*name) return "button";
    static const char* const kRenamed[][2] = {{"back", "select"},         {"leftstick", "l3"}, {"rightstick", "r3"},
                                              {"leftshoulder", "l1"}, {"rightshoulder", "r1"}};
    // Names outside the table, such as "a" or "start", keep SDL's spelling.
    for (const auto& pair : kRenamed)
        if (std::strcmp(name, pair[0]) == 0) return pair[1];
    return name;
}

HDK_STAND_IN void hdk_gamepad_binding_label(int code, char* out, size_t out_size) {
    if (!out || out_size == 0) return;
    char text[96] = "(unbound)";
    if (code >= 1 && code <= 99) {
        snprintf(text, sizeof text, "%s", hdk_gamepad_button_name(code - 1));
    } else if (code >= 100 && code <= 999) {
        // Two codes share each axis: 102 and 103 both give axis 1, shown as "lefty-" and "lefty+".
        const char* axis = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>((code - 100) / 2));
        snprintf(text, sizeof text, "%s%c", axis && *axis ? axis : "axis", code % 2 ? '+' : '-');
    } else if (code >= 1000) {
        unsigned bits = static_cast<unsigned>(code - 1000);
        size_t used = 0;
        // Clearing each handled bit ends the loop after the highest one. Code 1017 leaves 17, bits
        // 0 and 4, and reads "a + select"; code 1000 has no bits and stays "(unbound)".
        for (int button = 0; button < 32 && bits; ++button) {
            if (!(bits & (1u << button))) continue;
            bits &= ~(1u << button);
            const char* name = hdk_gamepad_button_name(button);
            size_t need = std::strlen(name) + (used ? 3 : 0);
            // A name that does not fit whole, with its separator, ends the list, so no button name
            // is cut inside text.
            if (used + need > sizeof text - 1) break;
            std::snprintf(text + used, sizeof text - used, "%s%s", used ? " + " : "", name);
            used += need;
        }
        if (used == 0) snprintf(text, sizeof text, "(unbound)");
    }
    snprintf(out, out_size, "%s", text);
}
