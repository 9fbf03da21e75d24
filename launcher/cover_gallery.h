// Cover art of disc games: every PNG, JPEG or TGA image in the artwork folder named after the
// disc's serial, front cover first, shown in a box with arrows to step through them and a click
// that opens an enlarged view. The box and the texture-fit helpers also serve cartridge games
// (their box art) and the Transfer Pak card.
//
// The cache is filled only when the disc serial changes: the folder is walked and the images
// decoded then, never per frame. Files above 32 MiB are never read, and the kept textures hold
// at most 33,554,432 pixels together (a later, smaller image may still fit). UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/texture.h"

struct LauncherState;

// Where images sort: a name holding "front" first, then "back", then "disc", then the rest.
enum CoverRank : int { kCoverFront = 0, kCoverBack = 1, kCoverDisc = 2, kCoverOther = 3 };

struct CoverGallery {
    std::string key;                      // the serial the cache was filled for
    std::vector<std::string> paths;
    std::vector<TextureImage> covers;     // the images that loaded, in path order
    uint64_t pixels = 0;                  // held by `covers`
    unsigned index = 0;                   // the cover shown
    uint8_t enlarged = 0;                 // the "Cover gallery" popup is open
};
extern CoverGallery hdk_cover_gallery;
// The game's box art, loaded by the shell; id 0 means none.
extern TextureImage hdk_box_art_texture;

void hdk_page_cover_gallery(LauncherState* state, float box_height, float box_width);
// Deletes every loaded texture and empties the cache.
void hdk_cover_gallery_reload();
std::vector<std::string> hdk_list_cover_images(const std::string& folder, const char* key);
CoverRank hdk_cover_image_rank(const std::string& path);
bool hdk_cover_image_less(const std::string& a, const std::string& b);
// The artwork folder: the state's, else "artwork" beside the executable.
std::string hdk_artwork_folder(const LauncherState* state);

// Draws the texture scaled to fit a box, centred across its width; true when it was clicked.
bool hdk_draw_image_fit_button(const TextureImage* texture, float width, float height, const char* id);
// The texture fitted into the box, or a placeholder card with a cartridge icon without one.
void hdk_draw_cover_box(const TextureImage* texture, float box_height, float box_width);
// The texture scaled to fit at the cursor (not centred), or the box reserved without one.
void hdk_draw_texture_fit(const TextureImage* texture, float width, float height);
// A texture with an id and a positive size.
inline bool hdk_texture_usable(const TextureImage* t) { return t && t->texture != 0 && t->width > 0 && t->height > 0; }
