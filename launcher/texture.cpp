// Loads images into UI textures under a key, checking their size, and deletes them
// again.
#include "launcher/texture.h"

#include <GL/gl.h>
#include <stb_image.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/platform.h"

// Turns an image file into a linearly filtered, edge-clamped OpenGL texture, optionally making one
// colour transparent on the way. The loader reads the file, asks the driver for its largest
// texture side, decodes to RGBA, keys out and uploads; the plain load is that same path with a
// negative tolerance. A failure along the way yields an all-zero TextureImage, which the delete
// function ignores. Sizes are capped at 16777216 pixels, so 8192 x 2048 just passes if the driver
// takes that side.
bool hdk_texture_size_ok(int width, int height, int max_texture_size) {
    if (width <= 0 || height <= 0) return false;
    if (static_cast<int64_t>(width) * height > 16777216) return false;
    return width <= max_texture_size && height <= max_texture_size;
}

void hdk_texture_key_out(unsigned char* rgba, int width, int height, int tolerance) {
    if (!rgba || tolerance < 0 || width < 1 || height < 1) return;
    // The first pixel matches itself, so it always turns transparent. The tolerance applies to
    // each channel separately: key 250 with tolerance 10 takes 240 to 255.
    int key[3] = {rgba[0], rgba[1], rgba[2]};
    int64_t count = static_cast<int64_t>(width) * height;
    for (int64_t i = 0; i < count; ++i) {
        unsigned char* p = rgba + i * 4;
        if (abs(p[0] - key[0]) <= tolerance && abs(p[1] - key[1]) <= tolerance && abs(p[2] - key[2]) <= tolerance)
            p[3] = 0;
    }
}

unsigned char* hdk_decode_image(const unsigned char* bytes, size_t length, int max_texture_size, int* width,
                                int* height) {
    // stb_image takes the length as an int; the cap keeps the cast below from turning it negative.
    if (!bytes || length == 0 || length > 0x7FFFFFFF || !width || !height) return nullptr;
    const int size = static_cast<int>(length);
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(bytes, size, &w, &h, &channels) || !hdk_texture_size_ok(w, h, max_texture_size))
        return nullptr;
    int decoded_w = 0, decoded_h = 0;
    unsigned char* pixels = stbi_load_from_memory(bytes, size, &decoded_w, &decoded_h, &channels, 4);
    if (!pixels) return nullptr;
    // The picture is the size its header said, or it is not taken.
    if (decoded_w != w || decoded_h != h) {
        stbi_image_free(pixels);
        return nullptr;
    }
    *width = w;
    *height = h;
    return pixels;
}

void hdk_free_image(unsigned char* pixels) { stbi_image_free(pixels); }

TextureImage hdk_load_texture_keyed(const char* path, int tolerance) {
    TextureImage none{0, 0, 0};
    if (!path || !*path) return none;
    std::vector<uint8_t> file;
    if (!platform_read_file(path, &file)) return none;
    // Stays 0 if the query writes nothing, and then the size check refuses every image.
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    int w = 0, h = 0;
    unsigned char* pixels = hdk_decode_image(file.data(), file.size(), max_size, &w, &h);
    if (!pixels) return none;
    hdk_texture_key_out(pixels, w, h, tolerance);
    // The bound ends the loop even if glGetError keeps reporting an error.
    for (int stale = 0; stale < 16 && glGetError() != GL_NO_ERROR; ++stale) {
        // earlier errors of the caller's, so the upload's own can be told apart
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Only level 0 is uploaded; the default minifying filter expects mipmaps and would leave the
    // texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // An upload the driver refused (out of memory) leaves no half-made texture behind.
    bool uploaded = glGetError() == GL_NO_ERROR;
    glBindTexture(GL_TEXTURE_2D, 0);
    hdk_free_image(pixels);
    if (texture && !uploaded) glDeleteTextures(1, &texture);
    if (!texture || !uploaded) return none;
    return TextureImage{texture, w, h};
}

// A tolerance of -1 makes hdk_texture_key_out return at once, so the image keeps its own alpha.
TextureImage hdk_load_texture(const char* path) { return hdk_load_texture_keyed(path, -1); }

void hdk_delete_texture(TextureImage* image) {
    if (!image || !image->texture) return;
    GLuint texture = image->texture;
    glDeleteTextures(1, &texture);
    // Zeroing the name makes a second call on the same struct a no-op; copies of the struct still
    // hold the deleted name.
    image->texture = 0;
}
