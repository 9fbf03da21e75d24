// Presenting one frame through the OpenGL output at 960x720 on SDL's offscreen driver (Mesa's
// software rasteriser here): the upload of a 256x224 frame, the draw and the swap, finished
// with glFinish so the rasterising is inside the time. Once through the plain quad, once
// through the soft CRT preset the program ships.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/gl_loader.h"
#include "host/gl_output.h"
#include "host/host_config.h"
#include "host/host_output.h"

namespace {

bool ready() {
    static bool ok = [] {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
        gl_set_swap_interval_override(0);   // measure the work, not the display's pace
        gl_output_install(&g_output_ops);
        SDL_Window* window = SDL_CreateWindow("gl bench", 0, 0, 960, 720, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        g_host_settings.shader = nullptr;
        g_host_settings.display_aspect = 0;   // 256 x 224 at 7/6 fills 960 x 720 exactly
        return window && g_output_ops.init(window);
    }();
    return ok;
}

void present(benchmark::State& state, const char* preset) {
    if (!ready()) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    static std::string path;
    path = preset ? preset : "";
    g_host_settings.shader = preset ? path.c_str() : nullptr;
    gl_reload_shader_preset();
    if (preset && !gl_output_state()->preset) {
        state.SkipWithError("the preset did not load");
        return;
    }
    std::vector<uint32_t> frame(256 * 224);
    uint32_t tick = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u + tick);
        ++tick;
        uint32_t* pixels = nullptr;
        int pitch = 0;
        gl_output_begin_frame(256, 224, &pixels, &pitch);
        memcpy(pixels, frame.data(), frame.size() * 4);
        gl_output_end_frame();
        g_gl.Finish();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PresentPlainQuad960x720(benchmark::State& state) { present(state, nullptr); }
void BM_PresentCrtSoftPreset960x720(benchmark::State& state) {
    present(state, KESTRAVA_SOURCE_DIR "/assets/shaders/crt-soft.glslp");
}

}  // namespace

BENCHMARK(BM_PresentPlainQuad960x720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentCrtSoftPreset960x720)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
