// Run-ahead: each shown frame is computed a few frames ahead of the game's real timeline and
// then thrown away, which hides input latency.
//
// Per host frame the real frame runs, the console is snapshotted into one reused buffer, the
// hidden frames run with the same input (muted, without the frame-end APU catch-up), the last
// one is shown, and the console rolls back to the snapshot. A snapshot is a save state, the
// title's snapshot block and the trailer below, which carries what a save state does not:
// the running CPU, the APU port queue, the frame-sync values, the interpreter bridge and the
// PPU and DMA latches.
//
//   0      save state (savestate_write_buffer)          S bytes
//   S      the title's snapshot block                   E bytes (0 without the hooks)
//   S+E    u32 E
//   S+E+4  RunaheadTrailer                              18,568 bytes
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/ppu.h"
#include "sound/apu.h"

struct Machine;
struct SaveFiles;

constexpr uint32_t kRunaheadTrailerMagic = 0x53524252;   // "RBRS"
constexpr uint32_t kRunaheadTrailerVersion = 7;
constexpr int kRunaheadMaxDepth = 4;
constexpr int kRunaheadMissLimit = 120;                  // refused snapshots in a row
constexpr size_t kRunaheadStateRoom = 1048576;
constexpr size_t kRunaheadBridgeRoom = 1024;

// Little-endian, gaps zero. Where the names differ from the console's own records:
//   port_count              cpu_apu_port_access_count
//   port_count_at_touch     ApuClockSync::last_seen_port_count   (the last touch budget)
//   master_at_touch         ApuClockSync::touch_anchor
//   frame_anchor            ApuClockSync::frame_start_master     (master clock at frame start)
//   main_cycles             CpuState::cycles
//   frame_sync_active       ApuClockSync::frame_sync_active
//   audio_frame_anchor      ApuClockSync::frame_anchor_master    (audio-clocked anchor)
//   audio_frame_base        ApuClockSync::frame_base_apu
//   last_apu_target         ApuClockSync::last_apu_target
//   last_frame_apu_cycles   ApuClockSync::last_advance
struct RunaheadTrailer {
    uint32_t magic;
    uint32_t version;
    uint8_t cpu[56];                  // the first 56 bytes of CpuState
    ApuQueueSnapshot apu_queue;
    uint64_t master_clock;            // the console's
    uint64_t port_count;
    uint64_t port_count_at_touch;
    uint64_t master_at_touch;
    uint64_t frame_anchor;
    uint64_t main_cycles;
    uint32_t frame_number;
    uint8_t frame_sync_active;
    uint8_t gap0[3];
    uint8_t bridge[kRunaheadBridgeRoom];   // the bridge's "SRBI" block, then zeros
    uint8_t fastrom;
    uint8_t hdmaen_last;
    uint8_t in_bridge;
    uint8_t gap1[5];
    uint64_t refresh_remainder;
    uint64_t refresh_anchor;
    uint8_t hdma_reload_mask;
    uint8_t gap2[7];
    PpuObjSnapshot ppu_obj;
    uint64_t audio_frame_anchor;
    uint64_t audio_frame_base;
    uint64_t last_apu_target;
    uint64_t last_frame_apu_cycles;
};
static_assert(sizeof(RunaheadTrailer) == 18568, "the trailer is 18,568 bytes");
constexpr size_t kRunaheadTrailerBytes = sizeof(RunaheadTrailer);
constexpr size_t kRunaheadTailBytes = 4 + kRunaheadTrailerBytes;   // u32 E, then the trailer

// Run-ahead's state for one run: the depth, the host's frame callback, the snapshot buffer it
// reuses and the refusal count. The host owns it and hands it to every call; a record made
// afresh is run-ahead as at start (off). The buffer is the heap's: runahead_free (or
// runahead_reset) gives it back before the record goes.
struct Runahead {
    int depth = 0;
    void (*callback)(void* context, bool shown) = nullptr;
    void* context = nullptr;
    uint8_t* buffer = nullptr;
    size_t buffer_size = 0;
    int misses = 0;      // snapshots refused in a row
    bool told = false;   // one of the two "running normally" messages was printed
    SaveFiles* files = nullptr;   // the run's save-file record, which the rollback loads through
};

void runahead_read_env(Runahead& ra);
void runahead_set_depth(Runahead& ra, int depth);
int runahead_depth(const Runahead& ra);
// Called with (context, false) once the real frame has run, before the snapshot, and with
// (context, true) when the frame to show is ready.
void runahead_set_frame_callback(Runahead& ra, void (*callback)(void* context, bool shown), void* context);
// The functions below that take a machine serve that machine: its console is the one run,
// snapshotted and rolled back.
// 0: the caller runs the frame itself; 1: the frame was run here.
int runahead_run_frame(Runahead& ra, Machine& machine, uint32_t input);
// Depth at least 1 and the machine has a console.
bool runahead_active(const Runahead& ra, const Machine& machine);

size_t runahead_snapshot_size();
// The snapshot's length, or 0.
size_t runahead_save_snapshot(Machine& machine, uint8_t* buffer, size_t capacity);
bool runahead_load_snapshot(SaveFiles& files, Machine& machine, const uint8_t* buffer, size_t length);
void runahead_capture_trailer(const Machine& machine, RunaheadTrailer* trailer);
void runahead_restore_trailer(Machine& machine, const RunaheadTrailer* trailer);
void runahead_free(Runahead& ra);
// As at start: depth 0, the buffer freed, the miss count and the message flag cleared, the
// callback forgotten. A new run starts from here.
void runahead_reset(Runahead& ra);
