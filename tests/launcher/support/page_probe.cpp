// The page probes: theme colours and textures looked up in a window's draw list, a
// clipboard that records what the pages copy, and the pages' statics paused between tests.
#include "launcher/support/page_probe.h"

#include "launcher/page_shell.h"

namespace {
// record() finds its probe here because the constructor leaves ClipboardUserData alone, so the
// user pointer it is handed belongs to the earlier handler.
ClipboardProbe* g_probe = nullptr;
void record(void*, const char* text) {
    if (g_probe) g_probe->texts.emplace_back(text ? text : "");
}
}  // namespace

ImU32 probe_slot_colour(int slot) { return hdk_theme_colour(hdk_default_theme(), slot); }

bool probe_has_colour(const ImGuiWindow* window, ImU32 colour, bool children) {
    if (!window) return false;
    for (const ImDrawVert& v : window->DrawList->VtxBuffer)
        if (v.col == colour) return true;
    if (children) {
        ImGuiContext& g = *GImGui;
        // g.Windows keeps windows from earlier frames, so only those marked Active count. Each
        // child is searched with its own children, which reaches windows nested at any depth.
        for (ImGuiWindow* w : g.Windows)
            if (w != window && w->Active && w->ParentWindow == window && probe_has_colour(w, colour, true)) return true;
    }
    return false;
}

bool probe_has_texture(const ImGuiWindow* window, unsigned int texture) {
    if (!window) return false;
    // The unsigned name is widened to pointer size first, since a cast straight from 32 bits to a
    // pointer would change size.
    ImTextureID id = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture));
    // A draw command can carry a texture yet hold no indices; ElemCount above 0 means something
    // was really drawn with it.
    for (const ImDrawCmd& cmd : window->DrawList->CmdBuffer)
        if (cmd.TextureId == id && cmd.ElemCount > 0) return true;
    ImGuiContext& g = *GImGui;
    for (ImGuiWindow* w : g.Windows)
        if (w != window && w->Active && w->ParentWindow == window && probe_has_texture(w, texture)) return true;
    return false;
}

ClipboardProbe::ClipboardProbe() {
    ImGuiIO& io = ImGui::GetIO();
    previous_ = io.SetClipboardTextFn;
    previous_user_ = io.ClipboardUserData;
    io.SetClipboardTextFn = record;
    g_probe = this;
}

ClipboardProbe::~ClipboardProbe() {
    ImGuiIO& io = ImGui::GetIO();
    io.SetClipboardTextFn = previous_;
    io.ClipboardUserData = previous_user_;
    g_probe = nullptr;
}

bool ClipboardProbe::holds(const std::string& text) const {
    for (const std::string& t : texts)
        if (t == text) return true;
    return false;
}
