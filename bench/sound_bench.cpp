// Cost of one frame of sound: 17088 APU cycles (534 S-DSP samples) with all eight voices keyed
// on a looping BRR sample, echo on with a 2 KB buffer, and the SPC700 running a busy loop.
#include <benchmark/benchmark.h>

#include <cstring>

#include "sound/apu.h"
#include "sound/sdsp.h"
#include "sound/spc700.h"

namespace {

void write_dsp(Apu* apu, uint8_t reg, uint8_t value) {
    apu_write(apu, 0xF2, reg);
    apu_write(apu, 0xF3, value);
}

Apu* make_busy_apu() {
    Apu* apu = apu_new();
    apu_reset(apu);
    apu_write(apu, 0xF1, 0x07);  // boot overlay off, timers on
    apu_write(apu, 0xFA, 16);
    // Sound driver stand-in: poll the timer and a port, count, loop.
    const uint8_t prog[] = {0xE4, 0xFD, 0xF0, 0x02, 0xAB, 0x20, 0xE4, 0xF4, 0xC4, 0x21,
                            0x3F, 0x10, 0x04, 0x2F, 0xF3};
    memcpy(apu->ram + 0x0400, prog, sizeof prog);
    const uint8_t sub[] = {0xE8, 0x10, 0x9C, 0xD0, 0xFD, 0x6F};  // mov a,#16; dec a; bne; ret
    memcpy(apu->ram + 0x0410, sub, sizeof sub);
    apu->spc->pc = 0x0400;
    // Directory at $0200: every source plays a 2-block looping BRR at $1000.
    for (int s = 0; s < 8; s++) {
        apu->ram[0x0200 + s * 4] = 0x00;
        apu->ram[0x0201 + s * 4] = 0x10;
        apu->ram[0x0202 + s * 4] = 0x00;
        apu->ram[0x0203 + s * 4] = 0x10;
    }
    for (int b = 0; b < 2; b++) {
        uint8_t* blk = apu->ram + 0x1000 + b * 9;
        blk[0] = (uint8_t)(0xB4 | (b == 1 ? 0x03 : 0x00));  // shift 11, filter 1
        for (int i = 1; i < 9; i++) blk[i] = (uint8_t)(i < 5 ? 0x77 : 0x99);
    }
    write_dsp(apu, 0x5D, 0x02);
    write_dsp(apu, 0x6C, 0x00);
    write_dsp(apu, 0x0C, 0x7F);
    write_dsp(apu, 0x1C, 0x7F);
    write_dsp(apu, 0x2C, 0x40);
    write_dsp(apu, 0x3C, 0x40);
    write_dsp(apu, 0x0D, 0x40);
    write_dsp(apu, 0x4D, 0xFF);
    write_dsp(apu, 0x6D, 0x60);
    write_dsp(apu, 0x7D, 0x01);
    for (int k = 0; k < 8; k++) write_dsp(apu, (uint8_t)(k << 4 | 0x0F), (uint8_t)(k == 0 ? 0x7F : 0));
    for (int v = 0; v < 8; v++) {
        uint8_t base = (uint8_t)(v << 4);
        write_dsp(apu, base | 0x00, 0x30);
        write_dsp(apu, base | 0x01, 0x30);
        write_dsp(apu, base | 0x02, (uint8_t)(0x00 + v * 0x20));
        write_dsp(apu, base | 0x03, 0x08 + v);
        write_dsp(apu, base | 0x04, (uint8_t)v);
        write_dsp(apu, base | 0x05, 0xFF);
        write_dsp(apu, base | 0x06, 0xE0);
    }
    write_dsp(apu, 0x4C, 0xFF);
    return apu;
}

void BM_SoundFrame(benchmark::State& state) {
    Apu* apu = make_busy_apu();
    apu_run_cycles(apu, 17088 * 4);  // past key-on and the attack
    for (auto _ : state) {
        apu_run_cycles(apu, 17088);
        sdsp_ring_consume(apu->dsp, sdsp_ring_available(apu->dsp));
        benchmark::DoNotOptimize(apu->dsp->ring_write);
    }
    state.SetLabel("17088 APU cycles, 534 samples, 8 voices, echo on");
    apu_free(apu);
}
BENCHMARK(BM_SoundFrame)->Unit(benchmark::kMicrosecond);

// The SPC700 and the timers alone: the same driver stand-in with every voice silent, so the
// figure is dominated by instruction dispatch and the timer register accesses.
void BM_Spc700Frame(benchmark::State& state) {
    Apu* apu = make_busy_apu();
    write_dsp(apu, 0x5C, 0xFF);  // key every voice off
    write_dsp(apu, 0x4D, 0x00);  // echo input off
    write_dsp(apu, 0x6C, 0x60);  // muted, echo writes off
    apu_run_cycles(apu, 17088 * 4);
    for (auto _ : state) {
        apu_run_cycles(apu, 17088);
        sdsp_ring_consume(apu->dsp, sdsp_ring_available(apu->dsp));
        benchmark::DoNotOptimize(apu->ram[0x21]);
    }
    state.SetLabel("17088 APU cycles, voices silent");
    apu_free(apu);
}
BENCHMARK(BM_Spc700Frame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
