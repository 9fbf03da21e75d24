// A bare PPU with a host frame buffer, and helpers that build fixtures (tiles, palettes,
// sprites) straight from their memory formats, so expected pixels are worked out from the
// fixture and never from the renderer.
#pragma once

#include "console/ppu.h"

#include <cstdint>
#include <string>
#include <vector>

struct PpuFixture {
    Ppu* ppu = nullptr;
    std::vector<uint32_t> fb;
    int margin = 0;

    explicit PpuFixture(int extra_width = 0, uint32_t flags = kPpuRenderLayered);
    ~PpuFixture();
    PpuFixture(const PpuFixture&) = delete;
    PpuFixture& operator=(const PpuFixture&) = delete;

    int width() const { return 2 * margin + 256; }
    void reg(uint32_t r, uint8_t v) { ppu_write_reg(ppu, r, v); }
    void reg16(uint32_t r, uint16_t v) {   // write-twice registers: low byte, then high
        reg(r, (uint8_t)v);
        reg(r, (uint8_t)(v >> 8));
    }
    void color(int index, uint16_t bgr15);
    // Planar tile from pixel values (row-major 8x8), at a word address; bpp 2, 4 or 8.
    void tile(uint32_t word_addr, int bpp, const uint8_t pixels[64]);
    void solid_tile(uint32_t word_addr, int bpp, uint8_t value);
    void map_entry(uint32_t word_addr, uint16_t entry) { ppu->vram[word_addr & 0x7FFF] = entry; }
    void fill_map(uint32_t base, int words, uint16_t entry);
    void sprite(int s, int x9, int y, uint8_t tile, uint8_t attr, bool large);
    void hide_all_sprites();   // every sprite at Y 224 (off every drawn line)

    void frame();              // line 0 pass, then lines 1-224
    void line(int l) { ppu_run_line(ppu, l); }
    uint32_t px(int x, int line) const { return fb[(size_t)(line - 1) * width() + margin + x]; }
    void write_ppm(const std::string& name) const;   // into the build dir, for people to look at
};

// 0x00RRGGBB of a BGR 5:5:5 colour at a brightness: each 5-bit c becomes
// (c << 3 | c >> 2) * (b + 1) / 16, and 0 at brightness 0.
uint32_t expect_rgb(uint16_t bgr15, int brightness = 15);
// Same from 5-bit components.
uint32_t expect_rgb5(int r, int g, int b, int brightness = 15);
