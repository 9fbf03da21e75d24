// The machine: one record that holds, or points at, every record of the emulated machine's
// state, so that start-up and a test put all of it back to where a fresh process starts with
// one call (`machine_reset`). The runtime's folder sits below the console's and keeps its own
// part in a record of its own, which this one points at.
//
//   Machine
//   |- console ------------> Snes (made by SnesInit) -> SnesCpu, Apu, Ppu, Dma, Cart and chips
//   |- wram ---------------> 128 KB, shared by the console and CpuState
//   |- sram, sram_size        the cartridge's save RAM as start-up published it
//   |- state_load_count       raised by every console reset and every state load
//   |- refresh                the CPU clock's DRAM refresh and HDMA time accounting
//   |- runner                 the per-frame runner's frame counter and fast-forward flag
//   |- io                     what the I/O dispatch keeps of $420C, $420D
//   |- apu_sync               the APU clock sync: frame anchors, targets, touch budget, rate
//   |- resampler              the output resampler of the audio mix
//   |- state_format           the console payload's version and the last load's verdict
//   |- input                  the controller ports: pad words, multitaps, latches, results
//   |- cpu ----------------> the S-CPU's record (`g_cpu`, the generated bodies' own)
//   |- journal ------------> the PPU register-write journal (console/ppu_journal.h)
//   |- write_log ----------> the PPU write history
//   `- runtime ------------> the runtime's machine (runtime/runtime_machine.h): the CPU-side
//                             bus, the bridge, the deadline protocol, the frame driver, the
//                             call stack and watchdog, the dispatch counts and the rings
//
// The entry points that are handed nothing (the host's calls, the title's hooks, the per-frame
// runner) take `machine()` once and hand its records down; a component handed only its console
// reaches the machine through the console's `machine` and one handed only its PPU (the PPU's
// journal and write history) through the PPU's `machine` (both set by machine_set_console).
// What stays process-wide beside the machine, and why, is
// listed in machine.cpp.
#pragma once

#include <cstdint>

#include "console/dma.h"
#include "console/input_ports.h"
#include "console/runtime_apu.h"
#include "console/snes.h"

struct CpuState;
struct PpuJournal;
struct PpuWriteLog;
struct RuntimeMachine;

// The beam's stops of the CPU's clock (runtime_init.cpp): DRAM refresh, counted from the CPU
// master clock at the last check (0: not yet anchored), and HDMA's time, which the console
// hands over as its beam passes the HDMA points and the next check adds to the clock (`owed`);
// both travel in the run-ahead snapshots and the program's states (`owed` as the refresh
// remainder). While the CPU waits (the frame driver moves its clock over idle time) HDMA stops
// nothing: `cpu_waiting`, from such a move to the next check, drops what the beam passes.
// On the SA-1's board `owed` comes with the A-bus uses of the HDMA events it holds, in order
// (DmaBusUse), which the check that adds it notes in the chip's record of the S-CPU's bus; they
// are not saved (a state saved with HDMA time owed charges it with the bus left where it is).
constexpr uint32_t kRefreshHdmaBusUses = 4 * kDmaHdmaBusUses;
struct RefreshClock {
    uint64_t anchor = 0;
    uint64_t owed = 0;
    bool cpu_waiting = false;
    uint32_t hdma_bus_count = 0;
    DmaBusUse hdma_bus[kRefreshHdmaBusUses] = {};
};

// The per-frame runner's counters (runtime_frame.cpp).
struct FrameRunner {
    uint32_t frame_counter = 0;     // guest frames since the last reset
    bool fast_forward = false;      // on around run-ahead's hidden frames
    bool multitap_read = false;     // "SNES_MULTITAP" was applied (on the first frame)
    long long fps_second = -1;      // "VELKOR_FPS": the wall-clock second being counted
    int fps_count = 0;              // frames counted in it
};

// What the I/O dispatch keeps of the writes it passed on (runtime_io.cpp).
struct IoDispatch {
    uint8_t last_hdmaen = 0;         // the last $420C value
    uint8_t fastrom = 0;             // bit 0 of the last $420D (the CPU-side bus keeps a copy)
    bool offrails_reported = false;  // the first off-rails ROM pointer was reported
};

// The layout the console payload is written and read in (snes_state.cpp).
struct StateFormat {
    uint32_t version = kSnesStateVersion;
    bool last_load_refused = false;   // the last load found a field out of range
};

struct Machine {
    Snes* console = nullptr;        // the console the runtime runs (snes_console); null: none
    uint8_t* wram = nullptr;        // kSnesWramSize bytes, the machine's own
    uint8_t* sram = nullptr;        // published at start-up: the cartridge's save RAM
    uint32_t sram_size = 0;
    uint64_t state_load_count = 0;
    RefreshClock refresh = {};
    FrameRunner runner = {};
    IoDispatch io = {};
    ApuClockSync apu_sync = {};
    AudioResampler resampler = {};
    StateFormat state_format = {};
    InputPorts input = {};
    CpuState* cpu = nullptr;            // the S-CPU the runtime runs over this machine's WRAM
    PpuJournal* journal = nullptr;      // the machine's own
    PpuWriteLog* write_log = nullptr;   // the machine's own
    RuntimeMachine* runtime = nullptr;  // the runtime's machine
};

// The process's machine, reached only through machine(): inline, so the runtime's table
// functions that read it on the bridge's paths pay no call for it.
namespace machine_detail {
extern Machine the_machine;   // console/machine.cpp
}
inline Machine* machine() { return &machine_detail::the_machine; }

// Makes `snes` the console of `m` (null: none) and links the runtime's bus and bridge tables
// to `m`, whose console they answer for (`snes_link_runtime`).
void machine_set_console(Machine* m, Snes* snes);

// Puts the whole machine back to where a fresh process starts it: no console runs (the consoles
// made so far stay owned by the start-up that made them), WRAM is zero, the CPU record is
// initialised over it, the runtime's machine is reset (a bus that maps no cartridge, no bridge
// run, the frame driver before its first frame, empty call stack and rings), and every
// counter, clock sync and record of the machine holds its first value; the APU port hooks of the run before are gone
// and the per-frame trace files start over. The hooks the host installs, the title's table and
// cached switches stay. Start-up (SnesInit) runs it before it makes a console; the host runs
// it before each run; a test before it boots or makes a console of its own.
void machine_reset(Machine* m);
