// One full 256 x 224 mode-1 frame with BG1-BG3 and 64 sprites, through each renderer.
// Compares the layered renderer with the per-pixel one on the same fixed video memory.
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
};

void BM_Mode1FrameLayered(benchmark::State& state) {
    Scene s(kPpuRenderLayered);
    for (auto _ : state) {
        s.frame();
        benchmark::DoNotOptimize(s.fb.data());
    }
}
BENCHMARK(BM_Mode1FrameLayered)->Unit(benchmark::kMicrosecond);

void BM_Mode1FramePerPixel(benchmark::State& state) {
    Scene s(0);
    for (auto _ : state) {
        s.frame();
        benchmark::DoNotOptimize(s.fb.data());
    }
}
BENCHMARK(BM_Mode1FramePerPixel)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
