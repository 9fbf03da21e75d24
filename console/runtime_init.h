// The runtime's start-up around the console: `SnesInit`, the console reset, the accessors
// the rest of the runtime reads (work RAM, save RAM, the refresh and load counters) and the
// hooks of the services above the console.
#pragma once

#include <cstdint>

struct GameInfo;
struct Machine;
struct Snes;

// ---- start-up and reset ---------------------------------------------------------------
void runtime_set_game_info(const GameInfo* info);
const GameInfo* runtime_game_info();
// Starts the machine over (machine_reset) and makes its console on the ROM image (size 0: a
// blank cartridge); null when the loader refuses the image, and then no console runs.
Snes* SnesInit(const uint8_t* rom, uint32_t size);
// The machine's 128 KB work RAM (shared by the console and CpuState).
uint8_t* runtime_wram();
// Host reset command on machine `m`; flags bit 0 keeps the save RAM.
void runtime_console_reset(Machine* m, uint32_t flags);
constexpr uint32_t kRuntimeResetKeepSram = 1;
void runtime_reset_snes_cpu(Snes* snes);
// The clock sync, the frame counter, the I/O access counts and the refresh clock of `m` start
// over from its CPU's clock.
void runtime_reset_sync_state(Machine* m);
const char* runtime_game_name();
void runtime_charge_dma_cycles(Snes* snes, uint64_t master_cycles);
void runtime_owe_hdma_cycles(Snes* snes, uint32_t master_cycles);
void runtime_flush_coverage();
void runtime_get_hv_counters(uint16_t* line, uint16_t* h);
// The refresh clock of `m`, against the beam of its console (none: nothing is charged) and
// on its CPU's clock.
void runtime_apply_refresh_cycles(Machine* m);
uint64_t runtime_refresh_quiet_until(const Machine* m);
void runtime_reset_refresh_anchor(Machine* m);
// The refresh state that travels in states: `remainder` is the HDMA time owed to the CPU clock.
void runtime_get_refresh_state(const Machine* m, uint64_t* remainder, uint64_t* anchor);
void runtime_set_refresh_state(Machine* m, uint64_t remainder, uint64_t anchor);
uint64_t runtime_state_load_count();
// Raised by every console reset and every state load (of `m`).
void runtime_note_state_load(Machine* m);
// Puts the counter back (a run-ahead rollback is not a load).
void runtime_set_state_load_count(uint64_t count);
// The save RAM published at start-up.
uint8_t* runtime_sram();
uint32_t runtime_sram_size();

// ---- the services above the console ------------------------------------------------
// What the runtime glue needs of run-ahead and of the mod runtime, as hooks the host installs
// at start-up. A null table or a null member: run-ahead is off and there is no mod runtime (no
// APU-port filter, no frame tick, no synthetic save RAM).
struct RuntimeServiceHooks {
    bool (*runahead_active)();
    // Non-zero consumes a CPU write to an APU port before the console sees it.
    int (*mod_filter_apu_write)(uint16_t address, uint8_t value);
    void (*mod_frame_tick)();
    int (*mod_synthetic_sram_size)();   // bytes a cartridge without save RAM gets; <= 0 none
};
void runtime_set_service_hooks(const RuntimeServiceHooks* hooks);
bool runtime_runahead_active();
int runtime_mod_filter_apu_write(uint16_t address, uint8_t value);
void runtime_mod_frame_tick();
int runtime_mod_synthetic_sram_size();
