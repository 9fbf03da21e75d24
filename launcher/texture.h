// Cover and poster textures: an image file decoded to RGBA and uploaded as an OpenGL texture.
// Needs a current OpenGL context on the calling thread.
#pragma once

#include <cstddef>

struct TextureImage {
    unsigned int texture;   // 0 = none
    int width;
    int height;
};

TextureImage hdk_load_texture_keyed(const char* path, int tolerance);
TextureImage hdk_load_texture(const char* path);
void hdk_delete_texture(TextureImage* image);

// The size checks made from the image header before anything is decoded.
bool hdk_texture_size_ok(int width, int height, int max_texture_size);
// An image file's bytes (PNG, and whatever else stb_image reads) decoded to 8-bit RGBA, grey
// widened and alpha added: null when the bytes are no image it reads, or when the size the
// header gives fails hdk_texture_size_ok (judged before anything is decoded, so a header that
// claims a huge picture allocates nothing). Free with hdk_free_image.
unsigned char* hdk_decode_image(const unsigned char* bytes, size_t length, int max_texture_size, int* width,
                                int* height);
void hdk_free_image(unsigned char* pixels);
// Makes every pixel within tolerance of the first pixel's colour transparent (RGBA bytes).
void hdk_texture_key_out(unsigned char* rgba, int width, int height, int tolerance);
