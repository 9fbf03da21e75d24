// Headless Dear ImGui frames for the page tests: no window and no renderer, only a context
// with a display size and a built font atlas. Each frame draws the page inside a full-screen
// window "Host" and captures what it showed through ImGui's text log; input is simulated by
// activating items by their id (as keyboard navigation would), typing characters, pressing
// keys and placing the mouse over an item.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <initializer_list>
#include <string>

// One element of an ID path: a text scope or label, or an integer scope.
struct IdPart {
    IdPart(const char* text) : text(text) {}
    IdPart(int number) : number(number), is_number(true) {}
    const char* text = nullptr;
    int number = 0;
    bool is_number = false;
};

class UiHarness {
public:
    using Draw = std::function<void()>;
    explicit UiHarness(float width = 1280.0f, float height = 900.0f);
    ~UiHarness();
    UiHarness(const UiHarness&) = delete;
    UiHarness& operator=(const UiHarness&) = delete;

    // One frame of the page; returns the text the host window logged. The in-app file browser
    // is drawn after the host window; its text goes to browser_log.
    std::string frame(const Draw& draw);
    // Three frames, so that cards fitting their content have measured themselves.
    std::string settle(const Draw& draw);
    // Clicks an item as keyboard activation would, then lets the result show.
    std::string click(ImGuiID id, const Draw& draw);
    // Clicks with the mouse over the item's rectangle: disabled items ignore it, as they do a
    // player's click.
    std::string mouse_click(ImGuiID id, const char* window_part, const Draw& draw);
    // Activates a text field, types the text, presses Enter.
    std::string type_into(ImGuiID id, const char* text, const Draw& draw);
    void press(ImGuiKey key, const Draw& draw);
    // Holds the mouse over the item for `seconds` of frame time; returns the last frame's log,
    // which ends with the text of a tooltip when one shows.
    std::string hover(ImGuiID id, const char* window_part, float seconds, const Draw& draw);
    void mouse_away();

    // The newest active window whose name contains `part`: a top-level window ("Host",
    // "###hdk_file_browser"), or with a "/" in the part a child window ("/disp_").
    ImGuiWindow* window(const char* part) const;
    // The id of an item inside that window, reached through the given ID scopes.
    ImGuiID id(const char* window_part, std::initializer_list<IdPart> path) const;
    // Where the item was drawn (screen space), found through the keyboard navigation's focus.
    ImRect rect(ImGuiID id, const char* window_part, const Draw& draw);

    void set_display(float width, float height);
    // Replaces the built-in font by a TrueType file (with the ellipsis and the dashes the pages
    // use); before the first frame. False, keeping the built-in font, when it cannot be loaded.
    bool use_font(const char* path, float size);
    float frame_seconds = 1.0f / 60.0f;
    std::string browser_log;

private:
    ImGuiContext* context_ = nullptr;
    std::string* capture_ = nullptr;
    std::string host_log_;
    static void capture(void* user, const char* text);
};

// True when `text` contains `part`; for readable failures in EXPECT_TRUE.
bool has_text(const std::string& text, const std::string& part);
// The line of a log that holds `part`, without blanks at either end; "" when none does.
std::string log_line_with(const std::string& log, const std::string& part);
