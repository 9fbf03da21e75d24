// The machine record, its reset, and the console the runtime runs.
//
// What stays process-wide beside the machine, and why:
// - installed hooks and sources: the DMA-cost and WRAM write hooks (snes.cpp), the PPU's beam,
//   frame and VRAM hooks (ppu.cpp), the DMA VRAM observer, the post-frame hook, the host
//   callback, the service hooks, the title's GameInfo table, the APU sync's links (a test
//   seam) and the two function tables the console hands the runtime (snes_link.cpp): each is
//   set by the one who installs it, not by the machine's run;
// - settings that are not the machine's state: the IRQ-stops switch, cached VELKOR_ switches
//   and the trace files' switches, the diagnostic budgets and once-flags (the "not ROM" and
//   chip guard reports, the GSU's start trace ring, the write and APU port logs);
// - scratch that holds nothing between calls: the PPU's state copies and line buffers, and the
//   write origin byte, set around each DMA byte or replayed write and back to the CPU after;
// - the MSU-1 (sound/msu1.cpp): the pack's streaming component, configured from VELKOR_MSU1
//   and the ROM path before start-up and reset only when a title is installed (msu1_init);
//   console resets and state loads leave it playing;
// - the sample voices (sound/sfx_mixer.cpp), a service mixed on top of the machine's sound,
//   stopped by every reset;
// - the list of consoles start-up made (runtime_init.cpp), which keeps them owned;
// - beside the runtime's machine (runtime/runtime_machine.cpp lists them with their reasons):
//   the CPU record `g_cpu`, which the generated bodies are compiled against and this reset
//   initialises; the runtime's installed tables and hooks, cached switches, diagnostic budgets
//   and registries; the interpreter's process-wide counters and page tables; and the coverage
//   capture and the write logs, the process's diagnostic outputs, whose options are set before
//   start-up and which the host's reset of an earlier run resets.
#include "console/machine.h"

#include <cstring>

#include "console/ppu_journal.h"
#include "console/runtime_frame.h"
#include "console/runtime_io.h"
#include "console/snes.h"
#include "console/snes_link.h"
#include "runtime/cpu_state.h"
#include "runtime/runtime_machine.h"
#include "sound/msu1.h"
#include "sound/sfx_mixer.h"

namespace {
// The machine's buffers sit beside the record so the record itself starts with its first values
// at load time while the megabytes stay zero pages.
uint8_t g_wram[kSnesWramSize];
PpuJournal g_journal;
PpuWriteLog g_write_log;
}  // namespace

// Made at load time with its first values: nothing runs before the machine exists.
constinit Machine machine_detail::the_machine = {
    .wram = g_wram,
    .cpu = &g_cpu,
    .journal = &g_journal,
    .write_log = &g_write_log,
    .runtime = runtime_machine(),
};

Snes* snes_console() { return machine()->console; }

void snes_set_console(Snes* snes) { machine_set_console(machine(), snes); }

void machine_set_console(Machine* m, Snes* snes) {
    m->console = snes;
    if (snes) snes->machine = m;
    if (snes && snes->ppu) snes->ppu->machine = m;
    snes_link_runtime(m);
}

void machine_reset(Machine* m) {
    if (!m) return;
    m->console = nullptr;
    // The runtime's records first: the bus then has no cartridge when the console's tables
    // are linked again without a console.
    runtime_machine_reset(m->runtime);
    snes_link_runtime(m);
    std::memset(m->wram, 0, kSnesWramSize);
    // The CPU over the machine's WRAM.
    cpu_state_init(m->cpu, m->wram);
    m->sram = nullptr;
    m->sram_size = 0;
    m->state_load_count = 0;
    m->refresh = RefreshClock{};
    m->runner = FrameRunner{};
    m->io = IoDispatch{};
    runtime_clear_apu_port_hooks();
    m->apu_sync = ApuClockSync{};
    m->resampler = AudioResampler{};
    m->state_format = StateFormat{};
    m->input = InputPorts{};
    std::memset(m->journal, 0, sizeof *m->journal);
    std::memset(m->write_log, 0, sizeof *m->write_log);
    // The MSU-1 mixes at the output rate of the machine's mix, the sample voices on top of it.
    msu1_set_output_rate(m->apu_sync.output_rate);
    sfx_clear_voices();
    runtime_trace_files_reset();
}
