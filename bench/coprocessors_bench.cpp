// Cost of the coprocessors' hot paths: one 60 Hz frame of DSP-1 time (about 126,000
// instructions of a firmware that keeps every ALU and move busy), and an S-DD1 block of 64 KB
// decoded in one pass for each bitplane type.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "coprocessors/dsp1.h"
#include "coprocessors/sdd1.h"

namespace {

constexpr uint64_t kFrameMasterCycles = 357368;

// A program of ALU words over every operand choice, with pointer steps, and a jump back.
Dsp1* busy_chip() {
    Dsp1* d = dsp1_create();
    std::vector<uint8_t> image(kDsp1FirmwareBytes, 0);
    dsp1_unpack_firmware(d, image.data());
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < 255; i++) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t alu = 1 + (seed >> 16) % 15, pselect = (seed >> 8) & 3, src = (seed >> 4) & 15;
        d->program_rom[i] = pselect << 20 | alu << 16 | ((seed >> 20) & 1) << 15 | 1u << 13 | src << 4 | 14;
    }
    d->program_rom[255] = 2u << 22 | 0x100u << 13;   // jump to 0
    return d;
}

void BM_Dsp1OneFrame(benchmark::State& state) {
    Dsp1* d = busy_chip();
    uint64_t clock = 0;
    for (auto _ : state) {
        clock += kFrameMasterCycles;
        dsp1_run_to(d, clock);
    }
    state.counters["instructions/s"] = benchmark::Counter(double(d->instruction_count), benchmark::Counter::kIsRate);
    dsp1_destroy(d);
}
BENCHMARK(BM_Dsp1OneFrame);

void BM_Sdd1Decode64K(benchmark::State& state) {
    const uint8_t header = uint8_t(state.range(0));
    std::vector<uint8_t> rom(0x20000);
    uint32_t seed = 99;
    for (uint8_t& b : rom) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    rom[0] = uint8_t((rom[0] & 0x0F) | header);
    Sdd1* s = sdd1_create(rom.data(), uint32_t(rom.size()));
    sdd1_reset(s);
    std::vector<uint8_t> out(kSdd1MaxBlock);
    for (auto _ : state) {
        sdd1_decompress(s, 0xC00000, kSdd1MaxBlock, out.data(), nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSdd1MaxBlock);
    sdd1_destroy(s);
}
BENCHMARK(BM_Sdd1Decode64K)->Arg(0x00)->Arg(0x40)->Arg(0x80)->Arg(0xC0);

}  // namespace

BENCHMARK_MAIN();
