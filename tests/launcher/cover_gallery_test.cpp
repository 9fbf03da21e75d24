// The cover gallery: which files of a serial's folder are listed and in what order, and the
// gallery box with its arrows, counter and enlarged view over real textures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/cover_gallery.h"
#include "launcher/launcher_state.h"
#include "launcher/page_shell.h"
#include "launcher/support/gl_context.h"
#include "launcher/support/launcher_fixture.h"
#include "launcher/support/ui_harness.h"

namespace {

// An uncompressed 24-bit TGA of one colour, rows from the top.
std::string tga(int width, int height, uint8_t shade) {
    // The first 12 of the header's 18 bytes. They are given as a list because a string built from
    // a literal would stop at the first zero byte. The appended sizes take two bytes each, low
    // byte first, so a width of 8 becomes 08 00.
    std::string out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    out += static_cast<char>(width & 0xFF);
    out += static_cast<char>(width >> 8);
    out += static_cast<char>(height & 0xFF);
    out += static_cast<char>(height >> 8);
    out += static_cast<char>(24);
    out += static_cast<char>(0x20);
    // Three equal bytes per pixel make a grey: 8 by 10 gives 240 bytes after the header. The cast
    // widens the product before it is multiplied out.
    out.append(static_cast<size_t>(width) * height * 3, static_cast<char>(shade));
    return out;
}

// Without a slash, find_last_of gives npos and adding 1 wraps to 0, so a bare name comes back
// whole.
std::vector<std::string> names(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const std::string& p : paths) out.push_back(p.substr(p.find_last_of('/') + 1));
    return out;
}

// The gallery's cache is global. It is reloaded on entry so covers from an earlier test don't
// count, and on exit so this test's don't reach the next.
struct GalleryReset {
    GalleryReset() { hdk_cover_gallery_reload(); }
    ~GalleryReset() { hdk_cover_gallery_reload(); }
};

}  // namespace

TEST(CoverGallery, RankAndOrder) {
    struct Case {
        const char* path;
        CoverRank rank;
    };
    // Case is ignored, "front" wins when a name holds both words, and the folder doesn't count:
    // "/front/X/cover.png" ranks as other.
    const Case ranks[] = {
        {"/art/X/Front.JPG", kCoverFront}, {"/art/X/front_back.png", kCoverFront}, {"/art/X/BACK.png", kCoverBack},
        {"/art/X/disc.png", kCoverDisc},   {"/art/X/manual.jpeg", kCoverOther},   {"/front/X/cover.png", kCoverOther},
    };
    for (const Case& c : ranks) EXPECT_EQ(hdk_cover_image_rank(c.path), c.rank) << c.path;
    EXPECT_TRUE(hdk_cover_image_less("/a/z_front.png", "/a/a_back.png")) << "rank first";
    EXPECT_TRUE(hdk_cover_image_less("/a/extra.tga", "/a/manual.jpeg")) << "then the path";
    EXPECT_TRUE(hdk_cover_image_less("/a/b", "/a/b.png")) << "a prefix first";
    // 'B' is 0x42 and 'a' is 0x61, so the capital sorts first although the alphabet says
    // otherwise.
    EXPECT_TRUE(hdk_cover_image_less("/a/B.png", "/a/a.png")) << "bytes, not letters";
    // A path is not less than itself; std::sort needs this strictness from a comparison.
    EXPECT_FALSE(hdk_cover_image_less("/a/x.png", "/a/x.png"));
}

TEST(CoverGallery, ListingKeepsPlainImageFilesInOrder) {
    ScratchWorld world("covers_listing");
    const std::string dir = world.path("art/SLUS-00001");
    // A folder with an image's name: the extension alone must not get it listed.
    std::filesystem::create_directories(dir + "/folder.png");
    for (const char* name : {"back.png", "Front.JPG", "disc.png", "extra.tga", "manual.jpeg", "anim.gif", "notes.txt"})
        launcher_write(dir + "/" + name, std::string("x"));
    // The link points to a real image beside it, so listing it would show that cover twice.
    ASSERT_EQ(symlink((dir + "/back.png").c_str(), (dir + "/link.png").c_str()), 0);
    EXPECT_EQ(names(hdk_list_cover_images(world.path("art"), "SLUS-00001")),
              (std::vector<std::string>{"Front.JPG", "back.png", "disc.png", "extra.tga", "manual.jpeg"}));
    // The last key is well formed but has no folder here; a missing folder gives an empty list,
    // not an error.
    for (const char* key : {"", ".hidden", "SLUS 00001", "../art", "SLUS-00002"})
        EXPECT_TRUE(hdk_list_cover_images(world.path("art"), key).empty()) << "'" << key << "'";
}

TEST(CoverGallery, ArtworkFolderDefaultsBesideTheProgram) {
    ScratchWorld world("covers_folder");
    StateBox state("psx");
    EXPECT_EQ(hdk_artwork_folder(state.get()), world.bin_dir + "/artwork");
    state->artwork_folder = "/shared/art";
    EXPECT_EQ(hdk_artwork_folder(state.get()), "/shared/art");
}

TEST(CoverGallery, ArrowsCounterAndEnlargedView) {
    // The covers become real textures, so the test is skipped before it touches the gallery or the
    // disk.
    if (!launcher_gl_context()) GTEST_SKIP() << "no OpenGL context";
    // Declared before the other locals, so its destructor runs after theirs.
    GalleryReset reset;
    ScratchWorld world("covers_gallery");
    const std::string dir = world.path("art/SLUS-00001");
    std::filesystem::create_directories(dir);
    std::filesystem::create_directories(world.path("art/SLUS-00002"));
    launcher_write(dir + "/front.tga", tga(8, 10, 0x40));
    launcher_write(dir + "/back.tga", tga(8, 10, 0x80));
    launcher_write(dir + "/extra.tga", tga(8, 10, 0xC0));
    launcher_write(world.path("art/SLUS-00002/front.tga"), tga(4, 4, 0x20));
    StateBox state("psx");
    std::string art = world.path("art");
    state->artwork_folder = art.c_str();
    hdk_copy_text(state->disc_serial, "SLUS-00001");
    UiHarness ui;
    auto draw = [&] {
        hdk_current_theme = hdk_default_theme();
        hdk_page_cover_gallery(state.get(), 200.0f, 160.0f);
    };
    std::string log = ui.settle(draw);
    ASSERT_EQ(hdk_cover_gallery.covers.size(), 3u);
    EXPECT_TRUE(has_text(log, "1 / 3")) << log;
    // The index starts at 0, and one step back wraps to 2.
    ui.click(ui.id("Host", {"##cover_previous"}), draw);
    EXPECT_EQ(hdk_cover_gallery.index, 2u) << "from the first image back to the last";
    // Two steps forward go from 2 over the end to 0 and then to 1, which the counter shows as "2 /
    // 3" because it counts from one.
    ui.click(ui.id("Host", {"##cover_next"}), draw);
    ui.click(ui.id("Host", {"##cover_next"}), draw);
    EXPECT_TRUE(has_text(ui.frame(draw), "2 / 3"));
    std::string hovered = ui.hover(ui.id("Host", {"##enlarge_cover"}), "Host", 0.0f, draw);
    EXPECT_TRUE(has_text(hovered, "Click to enlarge"));
    ui.mouse_away();

    ui.click(ui.id("Host", {"##enlarge_cover"}), draw);
    EXPECT_EQ(hdk_cover_gallery.enlarged, 1);
    // Fatal when missing, because the Close button is looked up inside this window.
    ASSERT_NE(ui.window("Cover gallery"), nullptr);
    ui.click(ui.id("Cover gallery", {"Close"}), draw);
    EXPECT_EQ(hdk_cover_gallery.enlarged, 0);

    // Another disc refills the cache: one cover, no arrows, no counter.
    hdk_copy_text(state->disc_serial, "SLUS-00002");
    // Nothing but the serial changed, so drawing itself has to notice it. The index stood at 1,
    // past the end of a list with one cover, and must return to 0.
    log = ui.settle(draw);
    EXPECT_EQ(hdk_cover_gallery.covers.size(), 1u);
    EXPECT_EQ(hdk_cover_gallery.index, 0u);
    EXPECT_FALSE(has_text(log, "1 / 1")) << "no counter for one cover";

    // A serial without images and no box art: the placeholder and the note.
    hdk_copy_text(state->disc_serial, "SLUS-00003");
    log = ui.settle(draw);
    EXPECT_TRUE(hdk_cover_gallery.covers.empty());
    EXPECT_TRUE(has_text(log, "No readable cover images in this folder.")) << log;
}

TEST(CoverGallery, NarrowBoxStillDrawsTheImage) {
    TextureImage image = {7, 40, 20};
    UiHarness ui;
    // Starts at a value no drawn item has, so a callback that never ran fails the check as well.
    float width = -1.0f;
    ui.settle([&] {
        ImGui::SetCursorPos(ImVec2(20.0f, 20.0f));
        hdk_draw_image_fit_button(&image, 1.0f, 100.0f, "##tiny");
        // Reads the size of the item submitted last, so nothing may be drawn between the button
        // and this line.
        width = ImGui::GetItemRectSize().x;
    });
    EXPECT_FLOAT_EQ(width, 1.0f);
}
