// The headless UI harness: frames drawn on a context with a display size and font atlas,
// the drawn text captured, and clicks, typing and key presses fed into the frames.
#include "launcher/support/ui_harness.h"

#include <cstdio>
#include <cstring>

#include "launcher/file_picker.h"

namespace {
// Key indices the simulated back end uses (SDL's scancodes, as its ImGui back end does).
constexpr int kKeyEnter = 40, kKeyEscape = 41, kKeyBackspace = 42, kKeyTab = 43, kKeyLeft = 80, kKeyRight = 79,
              kKeyUp = 82, kKeyDown = 81;
}  // namespace

UiHarness::UiHarness(float width, float height) {
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.ClipboardUserData = this;
    io.SetClipboardTextFn = capture;
    io.KeyMap[ImGuiKey_Enter] = kKeyEnter;
    io.KeyMap[ImGuiKey_Escape] = kKeyEscape;
    io.KeyMap[ImGuiKey_Backspace] = kKeyBackspace;
    io.KeyMap[ImGuiKey_Tab] = kKeyTab;
    io.KeyMap[ImGuiKey_LeftArrow] = kKeyLeft;
    io.KeyMap[ImGuiKey_RightArrow] = kKeyRight;
    io.KeyMap[ImGuiKey_UpArrow] = kKeyUp;
    io.KeyMap[ImGuiKey_DownArrow] = kKeyDown;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels builds the atlas, which NewFrame needs; the pixels themselves are not
    // used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    mouse_away();
}

UiHarness::~UiHarness() {
    ImGui::DestroyContext(context_);
}

void UiHarness::capture(void* user, const char* text) {
    UiHarness* self = static_cast<UiHarness*>(user);
    // Each call replaces the text instead of adding to it, so the last copy before capture_ moves
    // on is the one kept. Outside frame() capture_ is null and the text is dropped.
    if (self->capture_) *self->capture_ = text ? text : "";
}

void UiHarness::set_display(float width, float height) { ImGui::GetIO().DisplaySize = ImVec2(width, height); }

bool UiHarness::use_font(const char* path, float size) {
    // Pairs of first and last character, ended by 0. The array is static because the atlas keeps
    // the pointer and reads it when it is built.
    static const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2014, 0x2014, 0x2026, 0x2026, 0};
    ImGuiIO& io = ImGui::GetIO();
    FILE* probe = std::fopen(path, "rb");
    if (!probe) return false;
    std::fclose(probe);
    io.Fonts->Clear();
    if (!io.Fonts->AddFontFromFileTTF(path, size, nullptr, kRanges)) {
        io.Fonts->AddFontDefault();
        return false;
    }
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    return true;
}

void UiHarness::mouse_away() { ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX); }

std::string UiHarness::frame(const Draw& draw) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = frame_seconds;
    ImGui::NewFrame();
    // An empty log is not handed to capture(), so without clearing, the previous frame's text
    // would be returned again.
    host_log_.clear();
    browser_log.clear();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("Host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    capture_ = &host_log_;
    ImGui::LogToClipboard();
    if (draw) draw();
    ImGui::End();
    // The browser is a window of its own: its log starts outside every window and ends with it.
    capture_ = &browser_log;
    ImGui::LogToClipboard();
    hdk_file_browser_draw();
    ImGui::Render();
    capture_ = nullptr;
    return host_log_;
}

std::string UiHarness::settle(const Draw& draw) {
    frame(draw);
    frame(draw);
    return frame(draw);
}

std::string UiHarness::click(ImGuiID id, const Draw& draw) {
    ImGui::SetCurrentContext(context_);
    // The request is taken up by the next frame, in which the item reports its press; the frame
    // after that shows what the press changed.
    ImGui::ActivateItem(id);
    frame(draw);
    return frame(draw);
}

std::string UiHarness::mouse_click(ImGuiID id, const char* window_part, const Draw& draw) {
    ImRect box = rect(id, window_part, draw);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = box.GetCenter();
    // ImGui buttons act on release over the item where the press began, so hovering, pressing and
    // releasing each get a frame of their own.
    frame(draw);
    io.MouseDown[0] = true;
    frame(draw);
    io.MouseDown[0] = false;
    frame(draw);
    mouse_away();
    return frame(draw);
}

std::string UiHarness::type_into(ImGuiID id, const char* text, const Draw& draw) {
    ImGui::SetCurrentContext(context_);
    // A field activated from the keyboard starts editing with its text selected.
    GImGui->NavInputSource = ImGuiInputSource_Keyboard;
    ImGui::ActivateItem(id);
    frame(draw);
    // ImGui empties its character queue at the end of every frame, so the field has to be active
    // already when the text is queued.
    ImGui::GetIO().AddInputCharactersUTF8(text);
    frame(draw);
    press(ImGuiKey_Enter, draw);
    return frame(draw);
}

void UiHarness::press(ImGuiKey key, const Draw& draw) {
    ImGuiIO& io = ImGui::GetIO();
    int index = io.KeyMap[key];
    // A press counts when the key goes down after being up; the release frame makes the next
    // press() a new one rather than a held key.
    io.KeysDown[index] = true;
    frame(draw);
    io.KeysDown[index] = false;
    frame(draw);
}

std::string UiHarness::hover(ImGuiID id, const char* window_part, float seconds, const Draw& draw) {
    ImRect box = rect(id, window_part, draw);
    ImGui::GetIO().MousePos = box.GetCenter();
    std::string last = frame(draw);
    // At 1/60 s a frame, 0.5 seconds draws about 30 more frames.
    for (float t = 0.0f; t < seconds; t += frame_seconds) last = frame(draw);
    return last;
}

ImGuiWindow* UiHarness::window(const char* part) const {
    ImGuiContext& g = *context_;
    // A child's name holds its parents' names: only a part with a "/" looks among children.
    bool child = std::strchr(part, '/') != nullptr;
    // The list runs from back to front, so the search from its end meets the front window first;
    // inactive entries are left from earlier frames.
    for (int i = g.Windows.Size - 1; i >= 0; --i) {
        ImGuiWindow* w = g.Windows[i];
        if (!child && (w->Flags & ImGuiWindowFlags_ChildWindow)) continue;
        if (w->Active && std::strstr(w->Name, part)) return w;
    }
    return nullptr;
}

ImGuiID UiHarness::id(const char* window_part, std::initializer_list<IdPart> path) const {
    ImGuiWindow* w = window(window_part);
    if (!w) return 0;
    ImGuiID seed = w->ID;
    // Repeats ImGui's own ID stack: each part is hashed with the result so far as seed. {"list",
    // 3, "Play"} hashes "list" from the window's ID, then the number 3, then "Play".
    for (const IdPart& part : path)
        seed = part.is_number ? ImHashData(&part.number, sizeof part.number, seed) : ImHashStr(part.text, 0, seed);
    return seed;
}

ImRect UiHarness::rect(ImGuiID id, const char* window_part, const Draw& draw) {
    ImGuiWindow* w = window(window_part);
    if (!w) return ImRect();
    ImGui::SetCurrentContext(context_);
    ImGui::FocusWindow(w);
    // The focused item stores its rectangle when it is next drawn, so a frame must follow before
    // NavRectRel is read. The window keeps the focus afterwards.
    ImGui::SetFocusID(id, w);
    frame(draw);
    w = window(window_part);
    // Navigation keeps the rectangle relative to where the window's content starts.
    ImRect box = w->NavRectRel[0];
    box.Translate(w->DC.CursorStartPos);
    return box;
}

bool has_text(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string log_line_with(const std::string& log, const std::string& part) {
    size_t at = log.find(part);
    if (at == std::string::npos) return "";
    size_t begin = log.rfind('\n', at);
    // In "a\n  Play  \nb" the part "Play" is found at 4, the break before it at 1 and the one
    // after at 10, so positions 2 to 9 are cut out and trimmed to "Play".
    begin = begin == std::string::npos ? 0 : begin + 1;
    size_t end = log.find('\n', at);
    std::string line = log.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    while (!line.empty() && line.front() == ' ') line.erase(line.begin());
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}
