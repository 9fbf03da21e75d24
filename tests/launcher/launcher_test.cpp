// Small launcher helpers: key names to scancodes through SDL's names and then aliases, and
// texture size checks with the colour key.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <SDL.h>

#include "launcher/key_names.h"
#include "launcher/texture.h"

TEST(KeyNames, SdlNamesThenAliases) {
    struct Case { const char* name; int code; };
    const Case cases[] = {
        {"Space", SDL_SCANCODE_SPACE}, {"Right Shift", SDL_SCANCODE_RSHIFT}, {"F12", SDL_SCANCODE_F12},
        {"ENTER", 40}, {"rshift", 229}, {"LCtrl", 224}, {"esc", 41}, {"Backslash", 49},
        {"None", 0}, {"", 0}, {nullptr, 0}, {"no such key", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(hdk_key_name_to_scancode(c.name), c.code) << (c.name ? c.name : "(null)");
}

TEST(Texture, SizeChecksAndColourKey) {
    EXPECT_TRUE(hdk_texture_size_ok(4096, 4096, 16384));
    EXPECT_FALSE(hdk_texture_size_ok(4097, 4096, 16384));
    EXPECT_FALSE(hdk_texture_size_ok(0, 10, 16384));
    EXPECT_FALSE(hdk_texture_size_ok(2048, 2, 1024));
    unsigned char px[] = {10, 20, 30, 255, 12, 18, 31, 255, 13, 20, 30, 255};
    hdk_texture_key_out(px, 3, 1, 2);
    EXPECT_EQ(px[3], 0);    // the key pixel itself
    EXPECT_EQ(px[7], 0);    // within 2 in every channel
    EXPECT_EQ(px[11], 255); // red differs by 3
    TextureImage none = hdk_load_texture("/nonexistent/cover.png");
    EXPECT_EQ(none.texture, 0u);
    EXPECT_EQ(none.width, 0);
}

// A picture is decoded only when the size its header gives passes the checks: a header that
// claims a huge picture is refused before anything is decoded, grey is widened to RGBA, and
// what is not taken says nothing of its size.
TEST(Texture, PicturesAreDecodedOnlyWithinTheSizeLimit) {
    struct Case {
        const char* what;
        std::string bytes;
        int limit;
        bool taken;
    };
    const Case cases[] = {
        {"grey 2x1", std::string("P5\n2 1\n255\n\x10\x80", 13), 16, true},
        {"wider than the limit", std::string("P5\n17 1\n255\n") + std::string(17, 'x'), 16, false},
        {"a header claiming 70000 x 70000", std::string("P5\n70000 70000\n255\n") + std::string(64, 'x'), 16384, false},
        {"no picture", "not a picture at all", 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int w = -1, h = -1;
        unsigned char* pixels = hdk_decode_image(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(),
                                                 c.limit, &w, &h);
        EXPECT_EQ(pixels != nullptr, c.taken);
        if (!pixels) {
            EXPECT_EQ(w, -1);
            EXPECT_EQ(h, -1);
            continue;
        }
        EXPECT_EQ(w, 2);
        EXPECT_EQ(h, 1);
        const unsigned char expected[8] = {0x10, 0x10, 0x10, 255, 0x80, 0x80, 0x80, 255};
        EXPECT_EQ(std::memcmp(pixels, expected, 8), 0);
        hdk_free_image(pixels);
    }
}
