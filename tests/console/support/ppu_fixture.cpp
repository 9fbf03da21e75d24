// The bare-PPU fixture: tiles, maps, palettes and sprites written in their memory formats,
// a frame rendered into the host buffer, PPM output and the expected-colour helpers.
#include "console/support/ppu_fixture.h"

#include <cstdio>
#include <cstring>

PpuFixture::PpuFixture(int extra_width, uint32_t flags) {
    ppu = ppu_new();
    ppu_reset(ppu);
    ppu_set_extra_width(ppu, (uint16_t)extra_width);
    // The margin is read back because the PPU clamps the requested width. The PPU then draws into
    // fb's storage, so resizing fb needs a new ppu_begin_drawing.
    margin = ppu->margin;
    fb.assign((size_t)width() * 224, 0xDEADBEEF);
    ppu_begin_drawing(ppu, fb.data(), (uint32_t)width() * 4, flags);
    hide_all_sprites();
}

PpuFixture::~PpuFixture() { ppu_free(ppu); }

// The palette register takes the index once, then the colour as low and high byte. The index must
// be set first.
void PpuFixture::color(int index, uint16_t bgr15) {
    reg(0x21, (uint8_t)index);
    reg(0x22, (uint8_t)bgr15);
    reg(0x22, (uint8_t)(bgr15 >> 8));
}

void PpuFixture::tile(uint32_t word_addr, int bpp, const uint8_t pixels[64]) {
    for (int row = 0; row < 8; row++) {
        // Each pair of bit planes fills eight words, low plane in the low byte, leftmost pixel in
        // the top bit. A leftmost pixel of value 6 in a 4-bit tile gives 0x8000 in the first pair
        // and 0x0080 in the second.
        for (int plane_pair = 0; plane_pair < bpp / 2; plane_pair++) {
            uint16_t w = 0;
            for (int col = 0; col < 8; col++) {
                int p = pixels[row * 8 + col];
                int lo = (p >> (plane_pair * 2)) & 1, hi = (p >> (plane_pair * 2 + 1)) & 1;
                w |= (uint16_t)(lo << (7 - col));
                w |= (uint16_t)(hi << (15 - col));
            }
            ppu->vram[(word_addr + row + plane_pair * 8) & 0x7FFF] = w;
        }
    }
}

void PpuFixture::solid_tile(uint32_t word_addr, int bpp, uint8_t value) {
    uint8_t px[64];
    std::memset(px, value, sizeof px);
    tile(word_addr, bpp, px);
}

void PpuFixture::fill_map(uint32_t base, int words, uint16_t entry) {
    for (int i = 0; i < words; i++) ppu->vram[(base + i) & 0x7FFF] = entry;
}

void PpuFixture::sprite(int s, int x9, int y, uint8_t tile_no, uint8_t attr, bool large) {
    ppu->oam[s * 4] = (uint8_t)x9;
    ppu->oam[s * 4 + 1] = (uint8_t)y;
    ppu->oam[s * 4 + 2] = tile_no;
    ppu->oam[s * 4 + 3] = attr;
    // The ninth X bit and the size bit sit in a table after the 512 main bytes, four sprites to a
    // byte. Sprite 1 at X 330 stores 0x4A in the main table and sets bit 2 here; the mask keeps
    // the other three sprites.
    uint8_t& hi = ppu->oam[512 + s / 4];
    int sh = (s % 4) * 2;
    hi = (uint8_t)((hi & ~(3 << sh)) | (((x9 >> 8) & 1) << sh) | ((large ? 1 : 0) << (sh + 1)));
}

void PpuFixture::hide_all_sprites() {
    for (int s = 0; s < 128; s++) sprite(s, 0, 224, 0, 0, false);
}

void PpuFixture::frame() {
    for (int l = 0; l <= 224; l++) ppu_run_line(ppu, l);
}

void PpuFixture::write_ppm(const std::string& name) const {
    std::string path = std::string(KESTRAVA_BINARY_DIR) + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    // The picture is only an aid for people, so a file that cannot be opened does not fail the
    // test.
    if (!f) return;
    std::fprintf(f, "P6\n%d 224\n255\n", width());
    for (size_t i = 0; i < fb.size(); i++) {
        uint8_t rgb[3] = {(uint8_t)(fb[i] >> 16), (uint8_t)(fb[i] >> 8), (uint8_t)fb[i]};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}

uint32_t expect_rgb5(int r, int g, int b, int brightness) {
    // Brightness b multiplies the 8-bit value by (b + 1) / 16; 0 is black.
    auto c = [brightness](int v) {
        // Copying the top three bits into the bottom makes 31 reach 255 instead of 248. At
        // brightness 7 that becomes 255 * 8 / 16 = 127, rounded down.
        return brightness ? (uint32_t)(((v << 3) | (v >> 2)) * (brightness + 1) / 16) : 0u;
    };
    return (c(r) << 16) | (c(g) << 8) | c(b);
}

uint32_t expect_rgb(uint16_t bgr15, int brightness) {
    return expect_rgb5(bgr15 & 31, (bgr15 >> 5) & 31, (bgr15 >> 10) & 31, brightness);
}
