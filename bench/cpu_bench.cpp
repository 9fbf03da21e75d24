// Interpreted instructions per second on a mixed loop (16- and 8-bit loads, stores,
// arithmetic, read-modify-write, compares and branches), through the core's callbacks:
// once over a flat memory and once through the CPU-side bus onto WRAM.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runtime/cpu_state.h"
#include "runtime/interp65816.h"

namespace {

// Runs at $7E:8000 with DB = $7E, so every access is WRAM on the real bus.
const uint8_t kLoop[] = {
    0xC2, 0x30,         // REP #$30
    0xA2, 0x00, 0x00,   // LDX #$0000
    // loop:
    0xBD, 0x00, 0x10,   // LDA $1000,X
    0x18,               // CLC
    0x69, 0x34, 0x12,   // ADC #$1234
    0x9D, 0x00, 0x20,   // STA $2000,X
    0xE2, 0x20,         // SEP #$20
    0xA5, 0x10,         // LDA $10
    0x1A,               // INC A
    0x85, 0x10,         // STA $10
    0xE6, 0x11,         // INC $11
    0xC2, 0x20,         // REP #$20
    0xE8,               // INX
    0xE8,               // INX
    0xE0, 0x00, 0x01,   // CPX #$0100
    0xD0, 0xE6,         // BNE loop
    0xA2, 0x00, 0x00,   // LDX #$0000
    0x80, 0xE1,         // BRA loop
};
constexpr uint16_t kOrigin = 0x8000;

std::vector<uint8_t> flat(1u << 24);

uint8_t flat_read(void* ctx, uint32_t a) { return static_cast<uint8_t*>(ctx)[a]; }
void flat_write(void* ctx, uint32_t a, uint8_t v) { static_cast<uint8_t*>(ctx)[a] = v; }

uint8_t bus_read(void* ctx, uint32_t a) {
    return cpu_read8(static_cast<CpuState*>(ctx), static_cast<uint8_t>(a >> 16), static_cast<uint16_t>(a));
}
void bus_write(void* ctx, uint32_t a, uint8_t v) {
    cpu_write8(static_cast<CpuState*>(ctx), static_cast<uint8_t>(a >> 16), static_cast<uint16_t>(a), v);
}
bool bus_read16(void* ctx, uint32_t lo, uint32_t hi, uint16_t* out) {
    if (((lo + 1) & 0xFFFFFF) != hi || (lo >> 16) != (hi >> 16)) return false;
    *out = cpu_read16(static_cast<CpuState*>(ctx), static_cast<uint8_t>(lo >> 16), static_cast<uint16_t>(lo));
    return true;
}
bool bus_write16(void* ctx, uint32_t lo, uint32_t hi, uint16_t v, uint8_t) {
    if (((lo + 1) & 0xFFFFFF) != hi || (lo >> 16) != (hi >> 16)) return false;
    cpu_write16(static_cast<CpuState*>(ctx), static_cast<uint8_t>(lo >> 16), static_cast<uint16_t>(lo), v);
    return true;
}

void run(benchmark::State& state, InterpCpu& cpu) {
    cpu.E = 0;
    cpu.M = cpu.X_flag = 1;
    cpu.PB = cpu.DB = 0x7E;
    cpu.PC = kOrigin;
    cpu.S = 0x1FFF;
    constexpr int kSteps = 1 << 20;
    for (auto _ : state) {
        for (int i = 0; i < kSteps; ++i) interp_cpu_step(&cpu);
        benchmark::DoNotOptimize(cpu.A);
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}

void BM_InterpFlatMemory(benchmark::State& state) {
    for (size_t i = 0; i < sizeof(kLoop); ++i) flat[0x7E0000 + kOrigin + i] = kLoop[i];
    InterpCpu cpu{};
    cpu.context = flat.data();
    cpu.read8 = flat_read;
    cpu.write8 = flat_write;
    run(state, cpu);
}
BENCHMARK(BM_InterpFlatMemory)->Unit(benchmark::kMillisecond);

void BM_InterpCpuBus(benchmark::State& state) {
    static std::vector<uint8_t> wram(0x20000);
    cpu_state_init(&g_cpu, wram.data());
    for (size_t i = 0; i < sizeof(kLoop); ++i) wram[kOrigin + i] = kLoop[i];
    InterpCpu cpu{};
    cpu.context = &g_cpu;
    cpu.read8 = bus_read;
    cpu.write8 = bus_write;
    cpu.read16 = bus_read16;
    cpu.write16 = bus_write16;
    run(state, cpu);
}
BENCHMARK(BM_InterpCpuBus)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
