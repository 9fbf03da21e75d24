// Cover textures from TGA files made in the test: loading, the colour key and deletion,
// and size limits and damaged files refused.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/support/gl_context.h"
#include "launcher/support/launcher_fixture.h"
#include "launcher/texture.h"

namespace {

struct Rgba {
    uint8_t r, g, b, a;
};

void put_le16(std::vector<uint8_t>& out, int v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

std::vector<uint8_t> tga_header(int type, int width, int height) {
    std::vector<uint8_t> out = {0, 0, static_cast<uint8_t>(type), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put_le16(out, width);
    put_le16(out, height);
    out.push_back(32);     // bits per pixel
    out.push_back(0x28);   // 8 alpha bits, rows from the top
    return out;
}

// An uncompressed 32-bit TGA (pixels stored B, G, R, A).
std::vector<uint8_t> tga(int width, int height, const std::vector<Rgba>& pixels) {
    std::vector<uint8_t> out = tga_header(2, width, height);
    for (const Rgba& p : pixels) out.insert(out.end(), {p.b, p.g, p.r, p.a});
    return out;
}

// A run-length TGA of one colour: runs of 128 pixels keep a large picture small on disk.
std::vector<uint8_t> tga_flat(int width, int height, Rgba p) {
    std::vector<uint8_t> out = tga_header(10, width, height);
    int64_t left = int64_t{width} * height;
    while (left > 0) {
        int run = left > 128 ? 128 : static_cast<int>(left);
        out.insert(out.end(), {static_cast<uint8_t>(0x80 | (run - 1)), p.b, p.g, p.r, p.a});
        left -= run;
    }
    return out;
}

std::vector<Rgba> read_back(const TextureImage& image) {
    std::vector<Rgba> pixels(static_cast<size_t>(image.width) * image.height);
    glBindTexture(GL_TEXTURE_2D, image.texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
}

}  // namespace

TEST(CoverTextures, LoadKeyAndDelete) {
    if (!launcher_gl_context()) GTEST_SKIP() << "no OpenGL context: " << SDL_GetError();
    ScratchWorld world("cover_textures");
    const std::vector<Rgba> pixels = {{10, 20, 30, 255}, {10, 20, 30, 255}, {11, 20, 30, 255},
                                      {200, 0, 0, 128},  {12, 22, 32, 255}, {10, 20, 30, 40}};
    launcher_write(world.path("cover.tga"), tga(3, 2, pixels));

    // Its own alpha is kept without a key.
    TextureImage plain = hdk_load_texture(world.path("cover.tga").c_str());
    ASSERT_NE(plain.texture, 0u);
    EXPECT_EQ(plain.width, 3);
    EXPECT_EQ(plain.height, 2);
    std::vector<Rgba> got = read_back(plain);
    for (size_t i = 0; i < pixels.size(); ++i) {
        EXPECT_EQ(got[i].r, pixels[i].r) << i;
        EXPECT_EQ(got[i].a, pixels[i].a) << i;
    }
    GLint filter = 0, wrap = 0;
    glBindTexture(GL_TEXTURE_2D, plain.texture);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(filter, GL_LINEAR);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);

    // Tolerance 0: only the first pixel's exact colour goes, whatever its alpha was.
    TextureImage exact = hdk_load_texture_keyed(world.path("cover.tga").c_str(), 0);
    got = read_back(exact);
    const uint8_t exact_alpha[] = {0, 0, 255, 128, 255, 0};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(got[i].a, exact_alpha[i]) << i;
    TextureImage loose = hdk_load_texture_keyed(world.path("cover.tga").c_str(), 2);
    got = read_back(loose);
    const uint8_t loose_alpha[] = {0, 0, 0, 128, 0, 0};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(got[i].a, loose_alpha[i]) << i;

    // Deleting twice deletes once; the size stays.
    GLuint name = plain.texture;
    hdk_delete_texture(&plain);
    EXPECT_EQ(plain.texture, 0u);
    EXPECT_EQ(plain.width, 3);
    EXPECT_EQ(glIsTexture(name), GL_FALSE);
    hdk_delete_texture(&plain);
    hdk_delete_texture(nullptr);
    EXPECT_EQ(glIsTexture(exact.texture), GL_TRUE);   // another texture is untouched
    hdk_delete_texture(&exact);
    hdk_delete_texture(&loose);
}

TEST(CoverTextures, SizeLimitsAndBadFiles) {
    if (!launcher_gl_context()) GTEST_SKIP() << "no OpenGL context: " << SDL_GetError();
    ScratchWorld world("cover_texture_limits");
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    launcher_write(world.path("max.tga"), tga_flat(4096, 4096, {1, 2, 3, 255}));
    launcher_write(world.path("over.tga"), tga_flat(4097, 4096, {1, 2, 3, 255}));
    launcher_write(world.path("wide.tga"), tga_flat(max_size + 1, 1, {1, 2, 3, 255}));
    launcher_write(world.path("junk.png"), std::string("\x89PNG\r\n\x1a\n not really", 19));

    TextureImage max = hdk_load_texture(world.path("max.tga").c_str());
    EXPECT_NE(max.texture, 0u);
    EXPECT_EQ(max.width, 4096);
    EXPECT_EQ(max.height, 4096);
    hdk_delete_texture(&max);

    struct Case {
        std::string path;
        FailAt fail;
    };
    const Case cases[] = {
        {world.path("over.tga"), FailAt::Nothing},          // one column more than 16,777,216 pixels
        {world.path("wide.tga"), FailAt::Nothing},          // wider than the driver allows
        {world.path("junk.png"), FailAt::Nothing},
        {world.path("missing.tga"), FailAt::Nothing},
        {"", FailAt::Nothing},
        {world.path("max.tga"), FailAt::Read},              // read through the platform's file layer
    };
    for (const Case& c : cases) {
        FailingFiles failing(c.fail, "max.tga");
        TextureImage none = hdk_load_texture(c.path.c_str());
        EXPECT_EQ(none.texture, 0u) << c.path;
        EXPECT_EQ(none.width, 0);
        EXPECT_EQ(none.height, 0);
    }
    EXPECT_EQ(hdk_load_texture(nullptr).texture, 0u);
}
