// Cover and poster textures: an image file decoded to RGBA and uploaded as an OpenGL texture.
// Needs a current OpenGL context on the calling thread.
#pragma once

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
// Makes every pixel within tolerance of the first pixel's colour transparent (RGBA bytes).
void hdk_texture_key_out(unsigned char* rgba, int width, int height, int tolerance);
