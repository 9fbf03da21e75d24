// Whole 256 x 224 frames through the renderers on fixed pseudo-random video memory:
// - mode 1 with BG1-BG3, 64 sprites and half-add colour math, through each renderer (the
//   layered one against the per-pixel one);
// - the two plain pictures the test ROMs draw most: mode 0 with one 2bpp layer and all 128
//   sprites left at 0,0 (the SA-1 test ROM), and mode 1 with one 4bpp layer and one 16x16
//   sprite (the demo), neither with colour math.
#include "console/ppu.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

struct Scene {
    Ppu* ppu;
    std::vector<uint32_t> fb;

    explicit Scene(uint32_t flags) : ppu(ppu_new()), fb(256 * 224) {
        ppu_reset(ppu);
        ppu_begin_drawing(ppu, fb.data(), 256 * 4, flags);
        uint32_t seed = 1;
        auto rnd = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) & 0xFFFF;
        };
        for (int i = 0; i < kPpuVramWords; i++) ppu->vram[i] = (uint16_t)rnd();
        for (int i = 0; i < 256; i++) ppu->cgram[i] = (uint16_t)(rnd() & 0x7FFF);
        // Tilemaps at 0x0000, 0x0800, 0x1000 (32x32 each) use tiles 0-255 with mixed priority.
        for (int m = 0; m < 3; m++)
            for (int i = 0; i < 1024; i++) ppu->vram[m * 0x800 + i] = (uint16_t)(rnd() & 0xFCFF);
        auto w = [this](uint32_t r, uint8_t v) { ppu_write_reg(ppu, r, v); };
        w(0x00, 0x0F);
        w(0x01, 0x63);   // OBJ at 0x6000, 16x16 / 32x32
        w(0x05, 0x01);
        w(0x07, 0x00);
        w(0x08, 0x08);
        w(0x09, 0x10);
        w(0x0B, 0x32);
        w(0x0C, 0x04);
        w(0x0D, 13); w(0x0D, 0);
        w(0x0F, 77); w(0x0F, 0);
        w(0x2C, 0x17);
        w(0x2D, 0x04);
        w(0x30, 0x02);
        w(0x31, 0x41);   // BG1 half-add with the sub screen
        for (int s = 0; s < 128; s++) {
            uint8_t* o = &ppu->oam[s * 4];
            if (s < 64) {
                o[0] = (uint8_t)(s * 37);
                o[1] = (uint8_t)((s * 53) % 200);
                o[2] = (uint8_t)s;
                o[3] = (uint8_t)(0x30 | ((s & 7) << 1));
            } else {
                o[1] = 224;
            }
        }
    }
    ~Scene() { ppu_free(ppu); }

    void frame() {
        for (int l = 0; l <= 224; l++) ppu_run_line(ppu, l);
    }

    // Turns the scene into a plain one: one BG layer of the given mode, no colour math, no
    // sub screen; `sprites_at_origin` leaves every sprite at 0,0 as a cleared OAM does, else
    // one 16x16 sprite shows and the rest are below the picture.
    void plain(uint8_t mode, bool sprites_at_origin) {
        auto w = [this](uint32_t r, uint8_t v) { ppu_write_reg(ppu, r, v); };
        w(0x01, 0x02);   // OBJ at 0x4000, 8x8 / 16x16
        w(0x05, mode);
        w(0x2C, 0x11);
        w(0x2D, 0x00);
        w(0x30, 0x00);
        w(0x31, 0x00);
        for (int s = 0; s < 128; s++) {
            uint8_t* o = &ppu->oam[s * 4];
            o[0] = o[1] = o[2] = o[3] = 0;
            if (!sprites_at_origin) {
                o[0] = 120;
                o[1] = s == 0 ? 100 : 224;
                o[2] = 2;
            }
        }
        for (int i = 0; i < 32; i++) ppu->oam[512 + i] = sprites_at_origin ? 0 : 0x02;   // sprite 0 large
    }
};

// The scene's frames, timed.
void run_frames(benchmark::State& state, Scene& s) {
    for (auto _ : state) {
        s.frame();
        benchmark::DoNotOptimize(s.fb.data());
    }
}

void BM_Mode1FrameLayered(benchmark::State& state) {
    Scene s(kPpuRenderLayered);
    run_frames(state, s);
}
BENCHMARK(BM_Mode1FrameLayered)->Unit(benchmark::kMicrosecond);

void BM_Mode1FramePerPixel(benchmark::State& state) {
    Scene s(0);
    run_frames(state, s);
}
BENCHMARK(BM_Mode1FramePerPixel)->Unit(benchmark::kMicrosecond);

void BM_Mode0OneLayerSpritesAtOriginLayered(benchmark::State& state) {
    Scene s(kPpuRenderLayered);
    s.plain(0x00, true);
    run_frames(state, s);
}
BENCHMARK(BM_Mode0OneLayerSpritesAtOriginLayered)->Unit(benchmark::kMicrosecond);

void BM_Mode1OneLayerOneSpriteLayered(benchmark::State& state) {
    Scene s(kPpuRenderLayered);
    s.plain(0x01, false);
    run_frames(state, s);
}
BENCHMARK(BM_Mode1OneLayerOneSpriteLayered)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
