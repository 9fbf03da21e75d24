// Runtime start-up, the console reset and the small accessors of the runtime glue: the
// title's GameInfo, the service and mod hooks, refresh cycles and the H/V counters.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/runtime_apu.h"
#include "console/cart.h"
#include "console/dma.h"
#include "console/input_ports.h"
#include "console/machine.h"
#include "console/ppu_journal.h"
#include "console/ppu.h"
#include "console/runtime_frame.h"
#include "console/runtime_init.h"
#include "console/snes.h"
#include "console/snes_link.h"
#include "runtime/cpu_bus.h"
#include "runtime/game_info.h"
#include "base/base_hooks.h"
#include "runtime/bridge_bus.h"
#include "runtime/coverage.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/dma_poll.h"
#include "runtime/frame_driver.h"
#include "runtime/interp_bridge.h"
#include "base/hash.h"
#include "runtime/program_registry.h"
#include "runtime/write_log.h"
#include "sound/apu.h"
#include "sound/apu_log.h"
#include "sound/msu1.h"
#include "sound/sfx_mixer.h"

namespace {
const GameInfo* g_game_info = nullptr;
// The refresh pause: where it starts in each line and how long it holds the CPU. A stretch of
// more than this many lines (a clock jump, not CPU time) is not charged.
constexpr uint64_t kRefreshPosition = 538;
constexpr uint64_t kRefreshCycles = 40;
constexpr uint64_t kRefreshMaxLines = 4096;
bool g_exit_flush_registered = false;
const RuntimeServiceHooks* g_service_hooks = nullptr;

void flush_at_exit() { runtime_flush_coverage(); }

}  // namespace

uint8_t* runtime_wram() { return machine()->wram; }
const GameInfo* runtime_game_info() { return g_game_info; }
uint8_t* runtime_sram() { return machine()->sram; }
uint32_t runtime_sram_size() { return machine()->sram_size; }

void runtime_set_service_hooks(const RuntimeServiceHooks* hooks) { g_service_hooks = hooks; }
bool runtime_runahead_active() {
    return g_service_hooks && g_service_hooks->runahead_active && g_service_hooks->runahead_active();
}
int runtime_mod_filter_apu_write(uint16_t address, uint8_t value) {
    if (!g_service_hooks || !g_service_hooks->mod_filter_apu_write) return 0;
    return g_service_hooks->mod_filter_apu_write(address, value);
}
void runtime_mod_frame_tick() {
    if (g_service_hooks && g_service_hooks->mod_frame_tick) g_service_hooks->mod_frame_tick();
}
int runtime_mod_synthetic_sram_size() {
    if (!g_service_hooks || !g_service_hooks->mod_synthetic_sram_size) return 0;
    return g_service_hooks->mod_synthetic_sram_size();
}

void runtime_set_game_info(const GameInfo* info) {
    g_game_info = info;
    coverage_set_title_request(info && info->capture_by_default != 0);
    msu1_init();
}

const char* runtime_game_name() {
    return (g_game_info && g_game_info->id) ? g_game_info->id : "unknown";
}

namespace {
// HDMA's time owed is about to be added to the CPU clock at `from`: the SA-1's record of the
// S-CPU's bus follows HDMA's A-bus through that time, as it follows a general DMA's. After it
// the bus stays on HDMA's last address until the CPU's next access moves it, or, with
// `dma_resumes`, goes back to the general DMA's A-bus (whose refresh pauses, charged when its
// instruction ends, then find it there).
void note_hdma_bus(RefreshClock& refresh, Cart* cart, uint64_t from, bool dma_resumes) {
    if (!refresh.hdma_bus_count || !cart) return;
    const uint32_t dma_address = cart->last_address;
    for (uint32_t i = 0; i < refresh.hdma_bus_count; i++) {
        cart_sa1_meet(cart, Sa1Meeting::kBusMoves, refresh.hdma_bus[i].address, from);
        from += refresh.hdma_bus[i].cycles;
    }
    refresh.hdma_bus_count = 0;
    if (dma_resumes) cart_sa1_meet(cart, Sa1Meeting::kBusMoves, dma_address, from);
}
}  // namespace

// The console's DMA cost hook, installed at start-up: the machine is the process's, whose
// console `snes` is.
void runtime_charge_dma_cycles(Snes* snes, uint64_t n) {
    Machine* machine_record = machine();
    uint64_t& m = machine_record->cpu->master;
    // In an interpreted instruction the CPU clock stands at the instruction's start, and the
    // $420B write with its DMA comes later by the bus accesses the instruction has made so far:
    // each piece of the DMA (it pauses at HDMA points) runs from the write's time plus what was
    // charged before it. The console is caught up to the piece's end and never set back, for a
    // clock set back would leave the beam ahead of it and count a short piece twice.
    const bool interpreted = bridge_interpreter_running();
    const uint64_t lead = interpreted ? dma_poll_write_master(m) - m : 0;
    if (interpreted) {
        // The $420B write polls the interrupt lines before its DMA runs: the interpreter bridge
        // holds an interrupt that becomes pending during the DMA for one more instruction. Only
        // the first piece records that poll.
        if (snes && m + lead > snes->master_clock) snes_catch_up(snes, m + lead);
        dma_poll_note_start(m + lead, frame_driver_irq_pending() != 0);
    }
    // HDMA takes the bus at the HDMA points the transfer runs over and the transfer waits for
    // it: the time the console hands over while it is caught up comes next, as the same kind of
    // piece.
    RefreshClock& refresh = machine_record->refresh;
    uint64_t& owed = refresh.owed;
    for (;;) {
        m += n;
        if (!snes) return;
        if (!interpreted) snes_catch_up(snes, m);
        else if (m + lead > snes->master_clock) snes_catch_up(snes, m + lead);
        n = owed;
        owed = 0;
        if (n == 0) return;
        note_hdma_bus(refresh, snes->cart, cart_bus_clock(snes->cart), true);
    }
}

// The console's HDMA time hook: the time of an HDMA point the beam passed, for the next check
// of the CPU clock to add (a general DMA in progress takes it at once). Installed at start-up:
// the machine is the process's, whose console `s` is.
void runtime_owe_hdma_cycles(Snes* s, uint32_t n) {
    RefreshClock& refresh = machine()->refresh;
    if (refresh.cpu_waiting) return;
    refresh.owed += n;
    uint32_t count = 0;
    const DmaBusUse* uses = dma_hdma_bus_uses(s ? s->dma : nullptr, &count);
    for (uint32_t i = 0; i < count; i++) {
        if (refresh.hdma_bus_count < kRefreshHdmaBusUses) refresh.hdma_bus[refresh.hdma_bus_count++] = uses[i];
        else refresh.hdma_bus[kRefreshHdmaBusUses - 1].cycles += uses[i].cycles;   // more events than a check ever owes
    }
}

void runtime_flush_coverage() { coverage_checkpoint_now(runtime_game_name()); }

void runtime_get_hv_counters(uint16_t* line, uint16_t* h) {
    const Snes* s = snes_console();
    if (line) *line = s ? s->v : 0;
    if (h) *h = s ? s->h : 0;
}

// DRAM refresh halts the CPU for 40 master cycles once per scan line, at the same beam
// position of every line: a stretch of CPU time pays for each line's refresh point it runs
// over (the pause itself moves the beam, so a long stretch may reach the next point). The
// beam position at any time follows from the console's clock, lines being all alike.
namespace {
// The first refresh point at or after the anchor (which must be set) on console `s`.
uint64_t first_refresh_point(const Snes* s, uint64_t anchor) {
    const int64_t line = int64_t(kSnesLineCycles);
    int64_t h_at_anchor = (int64_t(s->h) + int64_t(anchor - s->master_clock)) % line;
    if (h_at_anchor < 0) h_at_anchor += line;
    int64_t to_point = int64_t(kRefreshPosition) - h_at_anchor;
    if (to_point < 0) to_point += line;
    return anchor + uint64_t(to_point);
}
}  // namespace

void runtime_apply_refresh_cycles(Machine* machine_record) {
    const Snes* s = machine_record->console;
    uint64_t& m = machine_record->cpu->master;
    RefreshClock& refresh = machine_record->refresh;
    const uint64_t anchor = refresh.anchor;
    // HDMA's time the beam has passed since the last check: the CPU stood still for it there,
    // and the refresh points of the stretch count from the clock that includes it.
    refresh.cpu_waiting = false;
    if (s) note_hdma_bus(refresh, s->cart, m, false);
    m += refresh.owed;
    refresh.owed = 0;
    if (anchor != 0 && m > anchor && s && m - anchor < (kRefreshMaxLines + 1) * kSnesLineCycles) {
        for (uint64_t point = first_refresh_point(s, anchor); point < m; point += kSnesLineCycles) m += kRefreshCycles;
    }
    refresh.anchor = m;
}

// A call with the CPU clock at most here charges nothing; the anchor it would move on is read
// only by the next call, which then finds the same points. Without an anchor or a console
// every call counts (it sets the anchor), and so does every call while HDMA time is owed.
uint64_t runtime_refresh_quiet_until(const Machine* m) {
    const Snes* s = m->console;
    const RefreshClock& refresh = m->refresh;
    if (refresh.anchor == 0 || !s || refresh.owed) return 0;
    return first_refresh_point(s, refresh.anchor);
}

// The frame driver moved the CPU clock over time the CPU waits through: refresh counts from
// here, and HDMA's time owed so far, and passed until the CPU runs again, stops nothing.
void runtime_reset_refresh_anchor(Machine* m) {
    RefreshClock& refresh = m->refresh;
    refresh.anchor = m->cpu->master;
    refresh.owed = 0;
    refresh.hdma_bus_count = 0;
    refresh.cpu_waiting = true;
}
void runtime_get_refresh_state(const Machine* m, uint64_t* remainder, uint64_t* anchor) {
    const RefreshClock& refresh = m->refresh;
    if (remainder) *remainder = refresh.owed;
    if (anchor) *anchor = refresh.anchor;
}
void runtime_set_refresh_state(Machine* m, uint64_t remainder, uint64_t anchor) {
    m->refresh = RefreshClock{anchor, remainder, false};
}
uint64_t runtime_state_load_count() { return machine()->state_load_count; }
void runtime_set_state_load_count(uint64_t count) { machine()->state_load_count = count; }
void runtime_note_state_load(Machine* m) {
    m->state_load_count++;
    // The whole state is in, the master clock with it: chips whose block carries no clock of
    // their own continue from here.
    if (const Snes* s = m->console) cart_state_loaded(s->cart, s->master_clock);
}

void runtime_reset_snes_cpu(Snes* s) {
    if (!s || !s->cpu) return;
    SnesCpu* c = s->cpu;
    c->E = 0;
    c->SP = 0x01FF;
    c->D = 0;
    c->M = 0;
    c->X_flag = 0;
    c->D_flag = 0;
    c->I = 1;
}

void runtime_reset_sync_state(Machine* m) {
    m->runner.frame_counter = 0;
    runtime_apu_sync_clear(m, m->cpu->master);
    cpu_io_access_count = 0;
    cpu_apu_port_access_count = 0;
    sfx_clear_voices();
    runtime_set_refresh_state(m, 0, m->cpu->master);
}

void snes_reset(Snes* s, bool hard) {
    if (!s) return;
    cart_reset_coprocessors(s->cart);
    snes_cpu_reset(s->cpu);
    apu_reset(s->apu);
    dma_reset(s->dma);
    ppu_reset(s->ppu);
    if (s->machine) ppu_journal_reset(*s->machine->journal);
    if (hard && s->wram) std::memset(s->wram, 0, kSnesWramSize);
    s->htime = s->vtime = 0x1FF;
    s->wram_port_address = 0;
    s->h = s->v = 0;
    s->apu_debt = 0;
    s->hirq_enabled = s->virq_enabled = s->nmi_enabled = 0;
    s->in_nmi = s->irq_line = s->nmi_flag = s->in_vblank = 0;
    s->auto_joypad_enabled = 0;
    s->auto_joypad_busy = 0;
    s->strobe = 0;
    s->serial_count1 = s->serial_count2 = 0;
    s->serial_word1 = s->serial_word2 = 0;
    if (s->machine) input_reset(s->machine->input);
    s->wrio_bit7 = 0;
    s->muldiv = MulDiv{};
    s->muldiv.wrmpya = 0xFF;
    s->muldiv.rdmpy = 0xFE01;
    s->muldiv.wrdiv = 0xFFFF;
    s->muldiv.rddiv = 0x0101;
}

// The console record and its chips have no destroy operation (one console runs at a time):
// every console start-up makes is kept here, still owned, the one running and those a refused
// ROM or a later start-up left behind, rather than dropped while its chips point at each other.
// The list itself is never destroyed, so the records stay reachable through the process's exit.
std::vector<Snes*>* const g_made_consoles = new std::vector<Snes*>;

namespace {
// The console's power-on, for start-up once the ROM is in and for the host's reset command:
// the console and its chips (hard: WRAM too), the clock sync and the frame counter, the
// console's clock on the CPU's and the S-CPU registers at their reset values.
void power_on(Machine* m, Snes* s) {
    snes_reset(s, true);
    runtime_reset_sync_state(m);
    s->master_clock = m->cpu->master;
    runtime_reset_snes_cpu(s);
}

// The run identity the coverage capture files this run under: the ROM's digest, the program
// module and the board.
void begin_coverage_run(const Snes* s) {
    coverage_set_reason_classifier(dispatch_policy_name);
    coverage_set_flush_callback(runtime_flush_coverage);
    coverage_set_title_source(runtime_game_name);
    if (!g_exit_flush_registered) {
        g_exit_flush_registered = true;
        std::atexit(flush_at_exit);
    }
    coverage_finish_run();
    uint8_t digest[32];
    sha256_digest(s->cart->rom, s->cart->loaded_size, digest);
    char hex[65];
    for (int i = 0; i < 32; i++) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    const char* id = "main";
    const char* program_digest = "";
    const char* generation_digest = "";
    const ProgramModule* module = program_module_active();
    if (!module) module = program_module_find("main");
    if (module) {
        if (module->id) id = module->id;
        if (module->program_digest) program_digest = module->program_digest;
        if (module->generation_digest) generation_digest = module->generation_digest;
    }
    coverage_begin_run(hex, id, program_digest, cart_kind_name(s->cart->kind));
    coverage_set_generation_digest(generation_digest);
}
}  // namespace

Snes* SnesInit(const uint8_t* rom, uint32_t size) {
    Machine* m = machine();
    machine_reset(m);
    Snes* s = snes_new(m->wram);
    if (!s) return nullptr;
    g_made_consoles->push_back(s);
    snes_set_dma_cost_hook(runtime_charge_dma_cycles);
    snes_set_hdma_time_hook(runtime_owe_hdma_cycles);
    snes_set_wram_write_hook(wlog_wram_write_hook);
    cart_set_clock_source(s->cart, &m->cpu->master_at_instruction_start);
    // The S-CPU's accesses and a DMA's runs meet the SA-1 at the clock of the access itself.
    cart_set_bus_clock(s->cart, [] { return bridge_bus_clock(); });
    machine_set_console(m, s);
    apulog_set_hv_source(runtime_get_hv_counters);
    // The port log stamps every event with the guest frame it happened in.
    apulog_set_frame_source(runtime_frame_counter);
    if (size == 0) {
        // No ROM: a blank cartridge with a small save RAM so the services still have one.
        cart_load(s->cart, CART_UNKNOWN, nullptr, 0, 2048);
        if (g_game_info && g_game_info->init) g_game_info->init();
        ppu_reset(s->ppu);
        dma_reset(s->dma);
    } else {
        if (!snes_load(s, rom, size)) {
            // No console runs: the bus, which the machine reset left without a cartridge,
            // answers as a machine without one.
            machine_set_console(m, nullptr);
            return nullptr;
        }
        begin_coverage_run(s);
        if (g_game_info && g_game_info->init) g_game_info->init();
        power_on(m, s);
    }
    m->sram = s->cart->sram;
    m->sram_size = s->cart->sram_size;
    // The CPU-side bus decodes save RAM and the coprocessor windows by the board kind; without
    // the cartridge it would map no save RAM at all.
    cpu_bus_set_cart(s->cart, s->cart->kind);
    cpu_bus_set_sram(m->sram, m->sram_size);
    return s;
}

void runtime_console_reset(Machine* m, uint32_t flags) {
    m->state_load_count++;
    Snes* s = m->console;
    if (s) {
        power_on(m, s);
        ppu_reset(s->ppu);
        if (!(flags & kRuntimeResetKeepSram) && s->cart && s->cart->sram)
            std::memset(s->cart->sram, 0, s->cart->sram_size);
    } else {
        runtime_reset_sync_state(m);
    }
    base_audio_lock();
    runtime_audio_reprime(m);
    base_audio_unlock();
    if (g_game_info && g_game_info->on_reset) g_game_info->on_reset(m->runtime);
}
