// Cover art of disc games: the artwork folder's images for the disc serial, ranked front
// cover first, the box with its arrows and enlarged view, and the texture-fit helpers.
#include "launcher/cover_gallery.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/file_picker.h"
#include "launcher/launcher_state.h"
#include "launcher/page_shell.h"
#include "platform/platform.h"

// Builds and draws the cover box for a disc game. On each draw the page function first brings the
// shared gallery cache in line with the disc serial, then shows the current cover, the separately
// held box art when no cover loaded, or a placeholder card. Listing filters and sorts the serial's
// folder, and that order decides both what the arrows step through and which images claim the
// pixel budget first. The drawing helpers paint straight into the window's draw list, then place
// an item of the same size so that the layout advances.
CoverGallery hdk_cover_gallery;
TextureImage hdk_box_art_texture = {};

namespace {

ImTextureID texture_id(const TextureImage* t) {
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t->texture));
}

std::string lower_file_name(const std::string& path) {
    return hdk_lowercase_string(path.substr(platform_path_name_start(path.c_str())));
}

// Expects a lower-cased name. Only the text from the last dot counts, so "front.jpg.txt" is
// rejected.
bool cover_extension(const std::string& lower_name) {
    size_t dot = lower_name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = lower_name.substr(dot);
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".tga";
}

// The folder a lexically normalised path names, without a trailing separator.
std::string without_trailing_separator(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // The size check in the loop leaves the root "/" whole.
    return path;
}

void fill_cache(LauncherState* state) {
    const char* serial = state ? state->disc_serial : "";
    CoverGallery& g = hdk_cover_gallery;
    if (g.key == serial) return;
    // Reload also clears the key, so the new key is set after it. Setting it before the loading
    // means a folder without usable images is not walked again on the next frame.
    hdk_cover_gallery_reload();
    g.key = serial;
    for (const std::string& path : hdk_list_cover_images(hdk_artwork_folder(state), serial)) {
        TextureImage image = hdk_load_texture(path.c_str());
        if (image.texture == 0) continue;
        // Negative sizes count as 0 before the cast, which would otherwise turn them into huge
        // values, and the product is taken in 64 bits.
        uint64_t pixels = static_cast<uint64_t>(image.width > 0 ? image.width : 0) *
                          static_cast<uint64_t>(image.height > 0 ? image.height : 0);
        // With a budget of 33,554,432, two 4000 x 3000 covers hold 24,000,000 pixels; a third
        // would make 36,000,000, so it is deleted and the loop goes on.
        if (g.pixels + pixels <= kCoverPixelBudget) {
            g.covers.push_back(image);
            g.pixels += pixels;
        } else {
            hdk_delete_texture(&image);
        }
    }
}

}  // namespace

std::string hdk_artwork_folder(const LauncherState* state) {
    if (state && !hdk_text_empty(state->artwork_folder)) return state->artwork_folder;
    std::string base = without_trailing_separator(platform_full_path(hdk_resolve_relative_path("")));
    return platform_path_join(base, "artwork");
}

void hdk_cover_gallery_reload() {
    CoverGallery& g = hdk_cover_gallery;
    // The textures are deleted while the vector still holds their handles.
    for (TextureImage& image : g.covers) hdk_delete_texture(&image);
    g.covers.clear();
    g.paths.clear();
    g.key.clear();
    g.pixels = 0;
    g.index = 0;
    g.enlarged = 0;
}

std::vector<std::string> hdk_list_cover_images(const std::string& folder, const char* key) {
    std::vector<std::string> kept;
    if (!hdk_is_plain_file_name(key)) return kept;
    std::string dir = platform_full_path(platform_path_join(folder, key));
    std::vector<PlatformDirEntry> entries;
    if (!platform_list_dir(dir, &entries)) return kept;
    for (const PlatformDirEntry& entry : entries) {
        std::string path = platform_path_join(dir, entry.name);
        // Links are passed over even when they lead to an image, and so is a folder with a name
        // like "scans.png".
        if (platform_is_symlink(path) || !platform_is_regular_file(path)) continue;
        if (!cover_extension(hdk_lowercase_string(entry.name))) continue;
        uint64_t size = 0;
        // An entry whose size cannot be read (no permission) is skipped.
        if (!platform_file_size(path, &size) || size > kCoverFileLimit) continue;
        kept.push_back(path);
    }
    std::sort(kept.begin(), kept.end(), hdk_cover_image_less);
    return kept;
}

CoverRank hdk_cover_image_rank(const std::string& path) {
    // Ranks by the file name alone, so a parent folder containing "front" has no effect. The first
    // match wins: "Disc2_Front.PNG" is a front cover, not a disc.
    std::string name = lower_file_name(path);
    if (name.find("front") != std::string::npos) return kCoverFront;
    if (name.find("back") != std::string::npos) return kCoverBack;
    if (name.find("disc") != std::string::npos) return kCoverDisc;
    return kCoverOther;
}

bool hdk_cover_image_less(const std::string& a, const std::string& b) {
    CoverRank ra = hdk_cover_image_rank(a), rb = hdk_cover_image_rank(b);
    // Rank goes before path, so "front.png" (0) sorts ahead of "a.png" (3).
    if (ra != rb) return ra < rb;
    return a < b;   // std::string compares bytes as unsigned, a prefix first
}

bool hdk_draw_image_fit_button(const TextureImage* texture, float bw, float bh, const char* id) {
    ImVec2 size(0.0f, 0.0f);
    if (texture && texture->width > 0 && texture->height > 0 && bw > 0.0f && bh > 0.0f) {
        // The smaller ratio fits both sides: a 600 x 800 image in a 300 x 200 box gets min(0.25,
        // 0.5) and becomes 150 x 200, shifted right by 75.
        float scale = std::min(bh / static_cast<float>(texture->height), bw / static_cast<float>(texture->width));
        size = ImVec2(texture->width * scale, texture->height * scale);
    }
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (bw - size.x) / 2.0f);
    // Read after the shift, so the image and the invisible button share one corner.
    ImVec2 at = ImGui::GetCursorScreenPos();
    if (texture)
        ImGui::GetWindowDrawList()->AddImage(texture_id(texture), at, ImVec2(at.x + size.x, at.y + size.y),
                                             ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
    // An invisible button needs a size; an empty image keeps its place with a 1-pixel one.
    return ImGui::InvisibleButton(id, ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
}

void hdk_draw_cover_box(const TextureImage* texture, float h, float w) {
    const LauncherTheme* theme = hdk_current_theme;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 cursor = ImGui::GetCursorPos();
    if (hdk_texture_usable(texture)) {
        // Fits by height first and by width only if that overflows: 800 x 600 in a box 300 wide
        // and 400 high gives a width of 533, so it is redone as 300 x 225.
        float dh = h, dw = h * texture->width / static_cast<float>(texture->height);
        if (dw > w) {
            dw = w;
            dh = w * texture->height / static_cast<float>(texture->width);
        }
        ImGui::SetCursorPosX(cursor.x + (w - dw) / 2.0f);
        ImVec2 at = ImGui::GetCursorScreenPos();
        ImVec2 end(at.x + dw, at.y + dh);
        draw->AddImageRounded(texture_id(texture), at, end, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4.0f);
        draw->AddRect(at, end, hdk_theme_colour(theme, 6), 4.0f, 0, 1.0f);
        ImGui::Dummy(ImVec2(dw, dh));
        return;
    }
    // The placeholder keeps the full height; at h = 200 and w = 300 the card is 144 wide.
    float d = std::min(w, 0.72f * h);
    ImGui::SetCursorPosX(cursor.x + (w - d) / 2.0f);
    ImVec2 at = ImGui::GetCursorScreenPos();
    draw->AddRectFilled(at, ImVec2(at.x + d, at.y + h), hdk_theme_colour(theme, 3), 6.0f);
    draw->AddRect(at, ImVec2(at.x + d, at.y + h), hdk_theme_colour(theme, 6), 6.0f, 0, 1.0f);
    const float i = 0.52f * d, ih = 1.04f * i;
    const float left = at.x + (d - i) / 2.0f, top = at.y + (h - ih) / 2.0f;
    const float right = left + i, bottom = top + ih;
    draw->AddRectFilled(ImVec2(left, top), ImVec2(right, bottom), hdk_theme_colour(theme, 8), 0.1f * i);
    // Three tabs, each 0.12 of the icon's width, end at 0.32, 0.56 and 0.80, leaving 0.2 free on
    // both sides. They start slightly above the body and overlap it.
    for (float offset : {0.2f, 0.44f, 0.68f})
        draw->AddRectFilled(ImVec2(left + offset * i, top - 0.05f * ih), ImVec2(left + (offset + 0.12f) * i, top + 0.1f * ih),
                            hdk_theme_colour(theme, 7), 0.03f * i);
    draw->AddRectFilled(ImVec2(left + 0.16f * i, top + 0.3f * ih), ImVec2(right - 0.16f * i, bottom - 0.16f * ih),
                        hdk_theme_colour(theme, 2), 0.04f * i);
    ImGui::Dummy(ImVec2(d, h));
}

void hdk_draw_texture_fit(const TextureImage* texture, float w, float h) {
    if (!hdk_texture_usable(texture)) {
        ImGui::Dummy(ImVec2(w, h));
        return;
    }
    float scale = std::min(w / texture->width, h / static_cast<float>(texture->height));
    ImGui::Image(texture_id(texture), ImVec2(texture->width * scale, texture->height * scale));
}

void hdk_page_cover_gallery(LauncherState* state, float h, float w) {
    // Must run before a pointer into the covers is taken, because a refill empties that vector.
    fill_cache(state);
    CoverGallery& g = hdk_cover_gallery;
    const unsigned n = static_cast<unsigned>(g.covers.size());
    if (n > 0 && g.index >= n) g.index = 0;
    const TextureImage* shown = n > 0 ? &g.covers[g.index] : hdk_box_art_texture.texture ? &hdk_box_art_texture : nullptr;
    if (!shown) {
        hdk_draw_cover_box(nullptr, h, w);
        ImGui::TextDisabled("No readable cover images in this folder.");
        return;
    }
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float frame = ImGui::GetFrameHeight();
    // Room for an arrow and a 4-pixel gap, taken from both sides: with a frame height of 20 and w
    // = 300 the image gets 252.
    const float side = n >= 2 ? frame + 4.0f : 0.0f;
    ImGui::SetCursorScreenPos(ImVec2(start.x + side, start.y));
    if (hdk_draw_image_fit_button(shown, std::max(w - 2.0f * side, 1.0f), h, "##enlarge_cover")) {
        g.enlarged = 1;
        ImGui::OpenPopup("Cover gallery");
    }
    // Tests the last item placed, so it has to stay right behind the image button.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Click to enlarge");
    const ImVec2 after = ImGui::GetCursorScreenPos();
    if (n >= 2) {
        ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + h / 2.0f));
        // Adding n before subtracting keeps the unsigned index from wrapping below zero: from 0 of
        // 3 it goes to (0 + 3 - 1) % 3 = 2.
        if (ImGui::ArrowButton("##cover_previous", ImGuiDir_Left)) g.index = (g.index + n - 1) % n;
        ImGui::SetCursorScreenPos(ImVec2(start.x + w - frame, start.y + h / 2.0f));
        if (ImGui::ArrowButton("##cover_next", ImGuiDir_Right)) g.index = (g.index + 1) % n;
    }
    // The arrows moved the cursor to mid-height, so it returns to the left edge below the image.
    ImGui::SetCursorScreenPos(ImVec2(start.x, after.y));
    if (n >= 2) ImGui::TextDisabled("%u / %u", g.index + 1, n);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowSize(ImVec2(display.x * 0.8f, display.y * 0.85f), ImGuiCond_Appearing);
    bool open = g.enlarged != 0;
    if (ImGui::BeginPopupModal("Cover gallery", &open, ImGuiWindowFlags_NoSavedSettings)) {
        // Looked up again because an arrow may have changed the index since the small image was
        // chosen.
        const TextureImage* large = n > 0 ? &g.covers[g.index] : &hdk_box_art_texture;
        ImVec2 avail = ImGui::GetContentRegionAvail();
        // Leaves two rows of frame height under the image for the Close button.
        float height = std::max(avail.y - 2.0f * ImGui::GetFrameHeightWithSpacing(), 1.0f);
        hdk_draw_image_fit_button(large, avail.x, height, "##large_cover");
        if (ImGui::Button("Close")) {
            open = false;
            ImGui::CloseCurrentPopup();
        }
        // Called only when the begin call returned true, as ImGui requires for popups.
        ImGui::EndPopup();
    }
    g.enlarged = open ? 1 : 0;
}
