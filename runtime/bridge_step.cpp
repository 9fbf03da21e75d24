// The bridge's step loop: one run of the 65816 interpreter over the CPU's registers, from its
// set-up to an exit. Every step refreshes the DRAM clock and the registers in CpuState, makes
// the checks a scheduler or handler run makes before an instruction (a pending IRQ, the
// deadline, the wait loops skipped ahead over, quiescence), fetches through the run's ROM
// window, runs the instruction, keeps the console, the cartridge's chip and the APU in step,
// and follows where it went (the transfer ring and its hints, a body call, a return). The
// stages are inlined into bridge_run, so they stay in this one file; what leaves the loop lives
// beside it (bridge_run.h).
#include "runtime/interp_bridge.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/bridge_bus.h"
#include "runtime/bridge_console.h"
#include "runtime/bridge_cpu.h"
#include "runtime/bridge_diag.h"
#include "runtime/bridge_run.h"
#include "runtime/bridge_trace.h"
#include "runtime/coverage_tables.h"
#include "runtime/cpu_bus.h"
#include "runtime/deadline.h"
#include "runtime/dispatch.h"
#include "runtime/dma_poll.h"
#include "runtime/interp65816.h"
#include "runtime/runtime_machine.h"
#include "base/log.h"
#include "base/switches.h"

using namespace bridge_detail;

namespace {

EnvSwitch g_no_d9ff{"VELKOR_NO_D9FF"};
EnvSwitch g_lle_bounce{"VELKOR_LLE_BOUNCE"};
EnvSwitch g_wlog_state{"VELKOR_WLOG_STATE"};
EnvSwitch g_no_pollgate{"VELKOR_NO_POLLGATE"};
EnvSwitch g_no_vblank_ff{"VELKOR_NO_VBLANK_FF"};
EnvSwitch g_interp_trace{"VELKOR_INTERP_TRACE"};
EnvSwitch g_trap_badpb{"VELKOR_TRAP_BADPB"};

// A switch that disables its feature when set to a non-empty value not beginning with "0".
bool disabling_switch(EnvSwitch* sw) {
    const char* v = env_switch_value(sw);
    return v && *v && v[0] != '0';
}

// The console's IRQ line, or a coprocessor's on a board whose chip has one towards the CPU.
bool irq_pending(const BridgeConsole* con, bool coprocessor_irq_line) {
    return con->irq_line(con->context) || (coprocessor_irq_line && con->coprocessor_irq(con->context));
}

// The CPU clock from which the next step end has to catch the console up for real: its next
// event, or the first clock at which the DRAM refresh charges something.
uint64_t next_console_due(const BridgeConsole* con) {
    const uint64_t event = con->next_event_clock(con->context);
    const uint64_t refresh = con->refresh_quiet_until(con->context) + 1;
    return event < refresh ? event : refresh;
}

// The interpreter on the CPU's registers at the entry, the switches asked once per run, the
// traces and the run's board.
[[gnu::always_inline]] inline void set_up_run(BridgeRun& r, RuntimeMachine* machine, CpuState* cpu,
                                              const BridgeRunArgs& args) {
    r.machine = machine;
    r.cpu = cpu;
    r.args = &args;
    r.con = bridge_console();
    InterpCpu& ic = r.ic;
    memset(&ic, 0, sizeof ic);
    ic.context = cpu;
    ic.read8 = bridge_bus_read8;
    ic.write8 = bridge_bus_write8;
    ic.read16 = bridge_bus_read16;
    ic.write16 = bridge_bus_write16;
    regs_from_cpu(cpu, ic);
    set_pbpc(ic, args.entry_pc);
    ic.brk_warning = 1;
    ic.pea_hook = bridge_pea_hook();

    bridge_record_edge(0, args.entry_pc, kEdgeEntry, 0, ic.S);
    r.scheduler = args.yield_pc != 0;
    // The frame driver's entry of an NMI or IRQ handler (the outermost run, stopping at RTI). The
    // 65816 has no interrupt state beyond the frame it pushed: a handler may end by RTI, or
    // leave without one (reset the stack and jump back into a loop) and simply go on as the main
    // program. Either way its time belongs to the frame it runs in.
    r.handler_run = args.stop_at_rti && !r.scheduler && machine->bridge.nest.depth == 1;
    r.cap = bridge_step_cap();
    r.no_d9 = disabling_switch(&g_no_d9ff);
    r.wlog_state = env_switch_present(&g_wlog_state);
    const bool no_pollgate = disabling_switch(&g_no_pollgate);
    r.no_vblank_ff = disabling_switch(&g_no_vblank_ff) || !vblank_fast_forward_listed();
    r.trace = env_switch_present(&g_interp_trace);
    r.trap_badpb = env_switch_present(&g_trap_badpb);
    r.threshold = bridge_apu_flush_threshold();
    // A flag-wait PC of this run, or of the scheduler run a nested fallback run sits in.
    r.yields_at_pc = args.yield_pc != 0 && args.yield_pc != kYieldScheduler;
    const BridgeNesting& nest = machine->bridge.nest;
    r.nested_in_flag_wait = args.yield_pc == 0 && nest.scheduler_depth > 0 && nest.flag_wait_pc > 0;
    r.poll_gate = !no_pollgate && (r.yields_at_pc || r.nested_in_flag_wait);
    // The flag waits and the exit-PC list, looked at before each fetch, in one test.
    r.flag_waits_or_exits = r.yields_at_pc || r.nested_in_flag_wait || args.exit_count > 0;
    // A run with a poll gate or a record of its last PC takes the general tail on every step
    // (below every S); a handler run's step takes it once S is above the handler's frame.
    r.short_tail_s = r.poll_gate || args.out_last_pc ? -1 : r.handler_run ? args.exit_s : 0xFFFF;
    r.out_last_pc = args.out_last_pc;
    memset(&r.gate, 0, sizeof r.gate);
    const BridgeTraceSwitches& trace_switches = bridge_trace_switches();
    r.trace_run = BridgeTraceRun{args.entry_pc, args.exit_s, args.yield_pc == 0 && !args.stop_at_rti, false,
                                 r.trace ? r.trace_ring : nullptr};
    r.trace_run.ibr = trace_switches.ibr && bridge_trace_ibr_enter(args.entry_pc, args.exit_s, cpu->S);
    // Every per-step trace sits behind this one flag, so a run without them pays one branch.
    r.step_watch = trace_switches.per_step || r.trace_run.ibr;
    // The run's first eight steps go into its head: they take the extras' branch as well.
    r.step_extras = true;
    r.before_step = InterpCpu{};
    r.prev_pc = 0;
    // The first step is at the entry: the edge test finds it where it expects it.
    r.expected_next = pbpc(ic);
    r.edge_hints = BridgeEdgeHints{};
    r.last_opcode = 0;

    // Every bucket of epoch 0 is empty; the ring is only reached through the buckets.
    memset(r.q.bucket_epoch, 0, sizeof r.q.bucket_epoch);
    memset(r.q.bucket_of, kNoBucket, sizeof r.q.bucket_of);
    memset(r.q.seen_pc, 0, sizeof r.q.seen_pc);
    r.q.epoch = 0;
    quiescence_new_epoch(r.q);

    const BridgeBusCounters& counters = machine->bridge_bus.progress.counters;
    r.base_progress = counters.bus_writes + counters.changed_polls;
    r.head_count = 0;
    r.j = 0;
    r.steps = 0;

    // The board cannot change during a run: whether the SA-1 keeps the APU in step is asked once,
    // and the callbacks and the opcode look-ahead read its ROM page table of this run.
    r.cart_kind = r.con->cart_kind(r.con->context);
    r.sa1_board = r.cart_kind == 7 && r.con->sa1_chip_present(r.con->context);
    // The APU is owed each instruction's time unless frame sync is on without the audio clock
    // on the SA-1's board. Both answers stand for a run: the audio clock is switched on once at
    // start-up, frame sync at a frame's start and off at a reset, between runs.
    r.apu_owed_per_step = !(r.sa1_board && !r.con->audio_clocked(r.con->context) &&
                            r.con->frame_sync_active(r.con->context));
    r.apu_anchor = r.con->apu_anchor ? r.con->apu_anchor(r.con->context) : nullptr;
    // Only the SuperFX (3), CX4 (4), DSP-1 (5, 6) and SA-1 (7) boards have a chip clock to
    // catch up, and only the SuperFX, CX4 and SA-1 an IRQ line towards the CPU: on the other
    // boards those calls could never do or report anything and are left out.
    r.chip_clock = r.cart_kind >= 3 && r.cart_kind <= 7;
    r.chip_irq_line = r.cart_kind == 3 || r.cart_kind == 4 || r.cart_kind == 7;
}

// The window's reads of the bus's ROM page `rom` that holds pc: one access at the page's speed
// counted in the step's sampling, the address and the byte left as the bus's last address and
// open-bus byte. Its size is the caller's to set.
void aim_rom_window(InterpFetchWindow& w, const CpuBusRomFetch& rom, uint32_t pc, CpuState* cpu,
                    BridgeBusProgress& progress) {
    static_assert(kBridgeRomPageShift == kCpuBusPageShift, "one page of the run's table is one page of the bus");
    w.bytes = rom.page;
    w.base = pc & ~((1u << kBridgeRomPageShift) - 1);
    w.cost = (uint32_t)cpu_access_cycles(pc);   // one speed for a whole ROM page
    w.access_count = &progress.sample_accesses;
    w.cost_sum = &progress.sample_sum;
    w.last_address = rom.last_address;
    w.last_byte = &cpu->open_bus;
}

// On the SA-1's board the bus reads a ROM page through the chip's page table, and notes the
// access in the chip's record of where the bus is when the record has it elsewhere: the window
// is the interpreter's shared one, on the page that holds pc where the run's page table has it
// and the bus would do nothing more than that.
//
// Between instructions the map may have changed (a write to the bank registers, a reset, a
// loaded state): before every instruction the page's entry in the chip's table is looked at
// again, and the window made again when it is not the one the window reads.
//
// aim_chip_fetch_window makes the window again for the page that holds pc (none: its page ~0).
[[gnu::noinline]] void aim_chip_fetch_window(BridgeRun& r, uint32_t pc) {
    InterpSharedFetchWindow& shared = r.ic.shared_fetch;
    InterpFetchWindow& w = shared.own;
    w.size = 0;
    r.chip_window_page = ~0u;
    CpuBusChipRomFetch chip;
    RuntimeMachine& m = *r.machine;
    if (!bridge_bus_run_rom_byte(m.bridge_bus.run_pages, pc) || !cpu_bus_chip_rom_fetch(pc, &chip)) return;
    r.chip_window_page = pc >> kBridgeRomPageShift;
    r.chip_window_fastrom = m.bus.fastrom;
    r.chip_pages = chip.chip_rom_pages;
    r.chip_page_bytes = chip.rom.page;
    aim_rom_window(w, chip.rom, pc, r.cpu, m.bridge_bus.progress);
    shared.peer_bus = chip.chip_bus;
    shared.peer_memory = chip.memory;
    shared.peer_note = chip.chip_bus_note;
    shared.peer_context = chip.chip_context;
    w.size = 1u << kBridgeRomPageShift;
}

[[gnu::always_inline]] inline void keep_chip_fetch_window(BridgeRun& r, const RuntimeMachine& m, uint32_t pc) {
    const uint32_t page = pc >> kBridgeRomPageShift;
    if (page != r.chip_window_page || m.bus.fastrom != r.chip_window_fastrom || r.chip_pages[page] != r.chip_page_bytes)
        aim_chip_fetch_window(r, pc);
}

// The interpreter's fetch window on the ROM page that holds pc: there bridge_bus_read8 takes
// its short path (the run's page table) and the bus reads the byte from its own view, so a
// fetch only counts one access at the page's speed and leaves the bus's last address and
// open-bus byte. No window where either would do more. On the SA-1's board the bus has no ROM
// pages of its own: the run keeps the shared window instead.
[[gnu::noinline]] void refill_fetch_window(BridgeRun& r, uint32_t pc) {
    InterpFetchWindow& w = r.ic.fetch;
    w.size = 0;
    CpuBusRomFetch rom;
    RuntimeMachine& m = *r.machine;
    if (!bridge_bus_run_rom_byte(m.bridge_bus.run_pages, pc) || !cpu_bus_rom_fetch(pc, &rom)) return;
    aim_rom_window(w, rom, pc, r.cpu, m.bridge_bus.progress);
    w.size = 1u << kBridgeRomPageShift;
}

// The window is made again when the instruction lies in another page or the access speed
// changed ($420D); a body call may change anything, so the run forgets it after one
// (forget_fetch_window, bridge_run.h).
template <bool kSa1>
[[gnu::always_inline]] inline void keep_fetch_window(BridgeRun& r, const RuntimeMachine& m, uint32_t pc) {
    if (kSa1 || r.sa1_board) {
        keep_chip_fetch_window(r, m, pc);
        return;
    }
    if ((pc >> kBridgeRomPageShift) == r.window_page && m.bus.fastrom == r.window_fastrom) return;
    r.window_page = pc >> kBridgeRomPageShift;
    r.window_fastrom = m.bus.fastrom;
    refill_fetch_window(r, pc);
}

// The run reads the ROM pages of the board in place while it lasts.
struct RunPagesScope {
    BridgeBusRunPages& run_pages;
    BridgeBusRunPages outer;
    RunPagesScope(BridgeBusRunPages& run, const BridgeConsole* table) : run_pages(run), outer(run) {
        const uint8_t* const* pages = table->cart_rom_pages ? table->cart_rom_pages(table->context) : nullptr;
        run_pages = BridgeBusRunPages{pages, true};
    }
    ~RunPagesScope() { run_pages = outer; }
};

// A catch-up the run still owes the console is paid when the run ends, whichever way.
struct ConsoleDebtScope {
    BridgeConsoleDebt& debt;
    ~ConsoleDebtScope() { bridge_console_pay(debt); }
};

// How the run keeps the console in step, and what it last read of it.
[[gnu::always_inline]] inline void set_up_console_catch_up(BridgeRun& r) {
    const BridgeConsole* con = r.con;
    // On a board without a chip clock the console is caught up after an instruction only when
    // the CPU clock has passed the console's next event or a DRAM refresh point, or when the
    // instruction touched the console's I/O; otherwise the catch-up is owed and paid before
    // the console is next read (BridgeConsoleDebt), at the latest when the run ends.
    // The SA-1's board is caught up so too: the chip itself meets the CPU after every
    // instruction where the CPU may take its IRQ (cart_catch_up_irq) and wherever the CPU's
    // side can see it, and the console's clock only lags while nothing reaches the console.
    r.lazy_console = (!r.chip_clock || r.sa1_board) && r.cart_kind != 8 && con->present(con->context) &&
                     con->next_event_clock && con->refresh_quiet_until;
    r.console_due = 0;
    // The IRQ line as the console last left it. Only console code moves it, and with the
    // catch-up owed that runs only in a real catch-up, an instruction that touched the console
    // (after which the step catches up for real), a body call or the wait-loop fast path: the
    // line is read again after each of them. A chip's line is read after every step, with the
    // chip's catch-up, and again at the same moments.
    read_irq_lines(r);
    r.machine->bridge_bus.console_debt = BridgeConsoleDebt{};
    r.sa1_shape = r.sa1_board && r.lazy_console && r.chip_irq_line && con->cart_catch_up_irq && con->chip_step;
    r.chip_step = r.sa1_shape ? con->chip_step(con->context) : BridgeChipStep{};
}

// The frame number, the DRAM refresh's last point and the scheduler's bounce switch.
[[gnu::always_inline]] inline void set_up_step_state(BridgeRun& r) {
    // Only the per-frame runner moves the frame number, between runs; it is asked again after
    // each body call all the same.
    r.frame = r.con->frame_number(r.con->context);
    // The master clock as the last DRAM refresh of this run left it. The refresh only counts
    // the time since its previous call, so with the clock unchanged since then a call would
    // change nothing and is left out.
    r.refreshed_at = ~0ull;
    r.bounce_off = r.scheduler && [] {
        const char* bounce = env_switch_value(&g_lle_bounce);
        return bounce && bounce[0] == '0';
    }();
    forget_fetch_window(r);
}

// The start of a step: the DRAM refresh up to the CPU clock, the registers into CpuState.
// Returns the PC of the instruction.
[[gnu::always_inline]] inline uint32_t begin_step(BridgeRun& r, CpuState* cpu) {
    if (cpu->master != r.refreshed_at) {
        r.con->apply_refresh_cycles(r.con->context);
        r.refreshed_at = cpu->master;
    }
    // CpuState holds the registers as of each instruction's start for everyone who reads
    // it during the step (the bus, the console, a crash report). The interpreter's flag
    // bytes are 0 or 1, so nothing needs to come back the other way.
    bridge_copy_regs_to_cpu(&r.ic, cpu);
    return pbpc(r.ic);
}

// A step can end a run only once the previous one was counted.
[[gnu::always_inline]] inline int count_step(BridgeRun& r, bool restarted) {
    r.steps++;
    r.j = restarted ? 1 : r.j + 1;
    return r.j >= r.cap ? kRunStepCap : kRunNextStep;
}

// Whether an IRQ is pending at the start of a step (IRQs unmasked). With the console's catch-up
// owed its line is the one it last left (irq_line); a chip's line is the one its catch-up after
// the last step left, which was made since that step left IRQs unmasked.
// The lines held in the run are looked at first: they are what is nearly always clear.
template <bool kSa1>
[[gnu::always_inline]] inline bool step_irq_taken(const BridgeRun& r) {
    if (!(kSa1 || r.lazy_console)) return r.steps >= 1 && !interp_cpu_irq_masked(&r.ic) && irq_pending(r.con, r.chip_irq_line);
    return (r.irq_line | r.chip_irq) && r.steps >= 1 && !interp_cpu_irq_masked(&r.ic);
}

// Whether the clock has reached the deadline (0: none). One comparison: 0 - 1 wraps to the
// largest clock, which no clock passes.
[[gnu::always_inline]] inline bool deadline_reached(uint64_t deadline, uint64_t master) { return master > deadline - 1; }

// The checks of a scheduler run before each instruction: a pending IRQ, the deadline, the
// wait loops the run skips ahead over, quiescence.
template <bool kSa1>
[[gnu::always_inline]] inline int scheduler_checks(BridgeRun& r, RuntimeMachine& m, CpuState* cpu, uint32_t pc) {
    InterpCpu& ic = r.ic;
    // The poll sees I as the last instruction's poll saw it (CLI, SEI, PLP, REP and SEP change
    // it after). An interrupt that became pending during a DMA waits for the next instruction's
    // poll.
    if (step_irq_taken<kSa1>(r) && !dma_poll_holds_irq(m.dma_poll)) return exit_with_resume(cpu, ic, pc, kResumeIrqPending);
    // Read once for the checks of this step start: nothing between them sets it.
    const uint64_t deadline = m.deadline.protocol.deadline;
    if (deadline_reached(deadline, cpu->master) && !dma_poll_holds_deadline(m.dma_poll))
        return exit_with_resume(cpu, ic, pc, kResumeDeadline);
    if (!r.no_d9) {
        int fast = wait_loop_fast_path(r, pc);
        if (fast == 1) return 1;
        if (fast == 0) {
            r.console_due = 0;
            read_irq_lines(r);
            r.steps++;
            return ++r.j >= r.cap ? kRunStepCap : kRunNextStep;
        }
    }
    if (!r.no_vblank_ff && deadline == 0 && vblank_fast_forward(cpu, pc)) {
        r.console_due = 0;
        read_irq_lines(r);
    }
    if (quiescence_step(r.q, ic, pc, cpu->P, r.j, m.bridge_bus.progress.counters)) return exit_with_resume(cpu, ic, pc, kResumeQuiescent);
    return kRunGoesOn;
}

// The check of a handler run before each instruction: a handler still running at the frame's
// end goes on in the next frame's slices, where the next NMI and the IRQs find it as they
// would on the console.
[[gnu::always_inline]] inline int handler_checks(BridgeRun& r, const RuntimeMachine& m, CpuState* cpu, uint32_t pc) {
    if (deadline_reached(m.deadline.protocol.deadline, cpu->master) && !dma_poll_holds_deadline(m.dma_poll))
        return exit_with_resume(cpu, r.ic, pc, kResumeDeadline);
    return kRunGoesOn;
}

// A run that entered a bank holding no code: the report and the process's end.
[[gnu::noinline, gnu::cold]] void trap_bad_program_bank(BridgeRun& r, uint32_t pc, uint8_t opcode) {
    InterpCpu& ic = r.ic;
    log_message(LogLevel::Fatal, "bridge",
                "[trap-badpb] interp entered PB=$%02X at pc=$%06X op=$%02X frame=%d sp=$%04X \xE2\x80\x94 "
                "corrupted control transfer\n",
                ic.PB, pc, opcode, r.con->frame_number(r.con->context), ic.S);
    bridge_dump_bail(r.args->entry_pc, r.head, r.head_count, r.trace ? r.trace_ring : nullptr, r.trace ? (long)r.steps : 0);
    bridge_dump_recent(512, nullptr);
    log_flush();
    std::exit(43);
}

// The opcode at pc, with the step's records and traces before it runs.
template <bool kSa1>
[[gnu::always_inline]] inline uint8_t fetch_opcode(BridgeRun& r, RuntimeMachine& m, uint32_t pc) {
    InterpCpu& ic = r.ic;
    // From a ROM page the fetch counts nothing, and the step's own fetch of the same byte
    // follows at once (a stopped core fetches nothing, so it takes the bus read). The fetch
    // window (on the SA-1's board the shared one), kept for this instruction already, lies on
    // one of the run's ROM pages.
    const InterpFetchWindow& window = kSa1 || r.sa1_board ? ic.shared_fetch.own : ic.fetch;
    const uint8_t* rom_byte = ic.stopped ? nullptr
                              : pc - window.base < window.size ? window.bytes + (pc - window.base)
                                                               : bridge_bus_run_rom_byte(m.bridge_bus.run_pages, pc);
    uint8_t opcode = rom_byte ? *rom_byte : bridge_bus_read8(r.cpu, pc);
    bridge_record_step_in_frame(m.diag.steps, pc, ic.S, opcode, r.frame);
    if (pc != r.expected_next)
        bridge_record_run_edge(m.diag.edges, r.edge_hints, r.prev_pc, pc, r.last_opcode, ic.S, r.frame);
    if (__builtin_expect(r.step_extras, 0)) {
        if (r.head_count < 8) {
            r.head[r.head_count++] = bridge_trace_entry(pc, opcode);
            if (r.head_count == 8) r.step_extras = r.trace || r.trap_badpb || r.step_watch || r.wlog_state;
        }
        if (r.trace) r.trace_ring[r.steps % kTraceRingSize] = bridge_trace_entry(pc, opcode);
        if (r.trap_badpb && ((ic.PB >= 0x40 && ic.PB <= 0x7D) || ic.PB >= 0xC0)) trap_bad_program_bank(r, pc, opcode);
        if (r.step_watch) {
            bridge_trace_before_step(r.trace_run, ic, pc, opcode, r.steps, r.prev_pc, r.last_opcode);
            r.before_step = ic;
        }
        // The write log's state switch: the registers as the instruction starts, for the
        // log's records of its writes (a flag wait may have set DB and M since the step began).
        if (r.wlog_state) bridge_copy_regs_to_cpu(&ic, r.cpu);
    }
    return opcode;
}

// Runs the instruction and moves the CPU clocks on by its time. Returns its master cycles
// (`delta`); `cycles` gets its CPU cycles.
template <bool kSa1>
[[gnu::always_inline]] inline uint64_t execute_instruction(BridgeRun& r, RuntimeMachine& m, CpuState* cpu, uint32_t pc,
                                                          uint8_t opcode, int* cycles_out) {
    InterpCpu& ic = r.ic;
    bridge_bus_sampling_begin(m.bridge_bus.progress);
    m.bridge.nest.current_pc = pc;
    cpu->master_at_instruction_start = cpu->master;
    int cycles = kSa1 || r.sa1_board ? bridge_core_step_shared(&ic) : bridge_core_step(&ic);
    uint32_t accesses = 0;
    uint64_t sampled = 0;
    bridge_bus_sampling_end(m.bridge_bus.progress, &accesses, &sampled);
    if (cycles < 1) cycles = 1;

    uint64_t delta = sampled;
    if ((uint32_t)cycles > accesses) delta += 6ull * ((uint32_t)cycles - accesses);
    if (__builtin_expect(r.step_watch | g_coverage_capture_on, 0)) {
        if (coverage_capture_on()) {
            coverage_record_interp_cost(pc, (ic.M ? 2u : 0u) | (ic.X_flag ? 1u : 0u), ic.E, cycles);
            if (((r.steps + 1) & (kCoverageTickSteps - 1)) == 0) coverage_tick();
        }
        if (r.step_watch)
            bridge_trace_after_step(r.trace_run, r.before_step, ic, pc, opcode, r.steps, cycles, accesses, sampled,
                                    delta);
    }
    cpu->cycles += (uint64_t)cycles;
    cpu->master += delta;
    *cycles_out = cycles;
    return delta;
}

// After the instruction: the console caught up to the CPU clock (or the catch-up owed), the
// cartridge's chip, a DMA poll in progress.
template <bool kSa1>
[[gnu::always_inline]] inline void catch_up_console(BridgeRun& r, RuntimeMachine& m, CpuState* cpu, uint8_t opcode,
                                                   int cycles) {
    const BridgeConsole* con = r.con;
    BridgeConsoleDebt& debt = m.bridge_bus.console_debt;
    const bool lazy = kSa1 || r.lazy_console;
    if (!lazy || cpu->master >= r.console_due || debt.touched) {
        con->apply_refresh_cycles(con->context);
        r.refreshed_at = cpu->master;
        cpu->master_at_instruction_start = cpu->master;
        debt.owed = false;
        con->catch_up(con->context, cpu->master);
        if (lazy) {
            debt.touched = false;
            r.console_due = next_console_due(con);
            r.irq_line = con->irq_line(con->context);
        }
    } else {
        r.refreshed_at = cpu->master;
        cpu->master_at_instruction_start = cpu->master;
        debt.target = cpu->master;
        debt.owed = true;
    }
    if (kSa1 || r.chip_clock) {
        if (kSa1 || (r.chip_irq_line && con->cart_catch_up_irq)) {
            // With IRQs masked after the step only a DMA's poll looks at the chip's line before
            // a later step's end; an eager console (not lazy) catches its chip up every step.
            const bool masked = lazy && r.ic.I && !dma_poll_active(m.dma_poll);
            r.chip_irq = kSa1 ? r.chip_step.meet(r.chip_step.chip, cpu->master, masked)
                              : con->cart_catch_up_irq(con->context, cpu->master, masked);
        } else {
            con->cart_catch_up(con->context, cpu->master);
            if (r.chip_irq_line) r.chip_irq = con->coprocessor_irq(con->context);
        }
    }
    if (__builtin_expect(dma_poll_active(m.dma_poll), 0))
        dma_poll_after_step(opcode, r.ic.M, r.ic.X_flag, irq_pending(con, r.chip_irq_line), cpu->master,
                            m.deadline.protocol.deadline, cycles);
}

// An APU that waits for its first port write moves nothing: the catch-up only drops the time.
// Only the SA-1's boards keep such an APU for a run, so the other boards' instance asks as before.
template <bool kSa1>
[[gnu::always_inline]] inline void apu_catch_up_in_run(const BridgeRun& r, BridgeBusProgress& progress, CpuState* cpu) {
    if (kSa1 && r.apu_anchor && !*r.apu_anchor) progress.counters.pending_apu_cycles = 0;
    else bridge_apu_catch_up(cpu);
}

// The APU's time: owed by the instruction's master cycles, caught up past the threshold and,
// in a scheduler run, whenever the program made progress (which also restarts the count
// towards the step cap).
template <bool kSa1, bool kScheduler>
[[gnu::always_inline]] inline void keep_apu_in_step(BridgeRun& r, RuntimeMachine& m, CpuState* cpu, uint64_t delta) {
    BridgeBusProgress& progress = m.bridge_bus.progress;
    if (r.apu_owed_per_step) {
        bridge_bus_add_pending_apu(progress, delta);
        if (progress.counters.pending_apu_cycles >= r.threshold) apu_catch_up_in_run<kSa1>(r, progress, cpu);
    }
    if (kScheduler) {
        const BridgeBusCounters& c = progress.counters;
        // Both counts only grow, so their sum moves exactly when either does.
        const uint64_t progress = c.bus_writes + c.changed_polls;
        if (progress != r.base_progress) {
            r.base_progress = progress;
            apu_catch_up_in_run<kSa1>(r, m.bridge_bus.progress, cpu);
            r.j = 0;
            quiescence_new_epoch(r.q);
        }
    }
}

// The exits the instruction itself makes: a WAI in a scheduler run, the RTI a run stops at, a
// handler that left its interrupt's frame.
[[gnu::always_inline]] inline int exits_after_instruction(BridgeRun& r, bool is_rti) {
    CpuState* cpu = r.cpu;
    InterpCpu& ic = r.ic;
    if (ic.waiting) {
        ic.waiting = 0;
        if (r.scheduler) {
            deadline_set_yield_flag(1);
            return exit_with_resume(cpu, ic, pbpc(ic), kResumeWai);
        }
    }
    if (is_rti && r.args->stop_at_rti) return finish(cpu, ic, 1);
    // The interrupt's frame is off the stack without an RTI: the handler has left, and what
    // runs now is the main program (a scheduler run: IRQs, quiescence, the frame's end).
    if (r.handler_run && ic.S > r.args->exit_s) return exit_with_resume(cpu, ic, pbpc(ic), kResumeHandlerLeft);
    return kRunGoesOn;
}

// The edge bookkeeping of the instruction: where the next step is expected. Returns the next
// PC. The length is taken after the instruction: only the immediates of the accumulator and
// index instructions grow with M and X, and none of those is an instruction that may not fall
// through; a stopped core leaves M and X as they were.
[[gnu::always_inline]] inline uint32_t note_transfer(BridgeRun& r, uint32_t pc, uint8_t opcode, bool falls_through) {
    const uint32_t next = pbpc(r.ic);
    r.prev_pc = pc;
    r.last_opcode = opcode;
    if (falls_through) {
        r.expected_next = next;
    } else {
        const int length = bridge_instruction_length_fast(opcode, r.ic.M != 0, r.ic.X_flag != 0);
        r.expected_next = (pc & 0xFF0000) | (uint16_t)(pc + (uint32_t)length);
    }
    return next;
}

// Where the instruction went: the edge bookkeeping, an indirect jump's gap, the poll gate
// after a taken backward branch.
[[gnu::always_inline]] inline int follow_transfer(BridgeRun& r, uint32_t pc, uint8_t opcode, bool falls_through,
                                                 bool is_indirect) {
    CpuState* cpu = r.cpu;
    InterpCpu& ic = r.ic;
    const uint32_t next = note_transfer(r, pc, opcode, falls_through);
    if (r.j == 0 && r.out_last_pc) *r.out_last_pc = next;
    if (is_indirect) {
        bridge_copy_regs_to_cpu(&ic, cpu);
        if (coverage_capture_on() && !dispatch_has_body(cpu, next))
            coverage_site_outcome(pc, next, cpu_entry_bits(cpu), kCoverageGotoGap, kCoverageObserved);
    }
    if (r.poll_gate && is_branch(opcode) && next != r.expected_next) {
        int reason = poll_gate_step(r.gate, cpu, ic, pc, opcode, r.j);
        if (reason >= 0) return bridge_record_yield(cpu, &ic, pbpc(ic), r.args->yield_pc, (uint8_t)reason);
    }
    return kRunGoesOn;
}

// An RTS/RTL that leaves S above the run's entry S ends a plain run.
[[gnu::always_inline]] inline int return_exit(BridgeRun& r, bool is_return) {
    const BridgeRunArgs& args = *r.args;
    if (is_return && args.yield_pc == 0 && !args.stop_at_rti && r.ic.S > args.exit_s) {
        if (args.out_return_pc) *args.out_return_pc = pbpc(r.ic);
        return finish(r.cpu, r.ic, 1);
    }
    return kRunGoesOn;
}

// One instruction from its fetch to the exits it makes.
template <bool kSa1, bool kScheduler>
[[gnu::always_inline]] inline int run_instruction(BridgeRun& r, RuntimeMachine& m, CpuState* cpu, uint32_t pc) {
    keep_fetch_window<kSa1>(r, m, pc);
    const uint8_t opcode = fetch_opcode<kSa1>(r, m, pc);
    const uint8_t kind = kOpcodeKinds.kind[opcode];
    // The next PC of an instruction that always falls through is the core's own; only
    // the others (and a stopped core, which stays put) need the length to tell an edge.
    const bool falls_through = !(kind & kOpMayNotFallThrough) && !r.ic.stopped;

    int cycles = 0;
    const uint64_t delta = execute_instruction<kSa1>(r, m, cpu, pc, opcode, &cycles);
    catch_up_console<kSa1>(r, m, cpu, opcode, cycles);
    keep_apu_in_step<kSa1, kScheduler>(r, m, cpu, delta);
    // The short tail: no exit the instruction can make (a WAI, an RTI, a handler leaving its
    // frame), no call, return or indirect jump, no poll gate, no last PC to hand back. What is
    // left of the general tail is the transfer bookkeeping and the step count.
    if (__builtin_expect(!(kind & kOpTail) && (int32_t)r.ic.S <= r.short_tail_s, 1)) {
        note_transfer(r, pc, opcode, falls_through);
        return count_step(r, false);
    }
    int outcome = exits_after_instruction(r, kind & kOpRti);
    if (outcome != kRunGoesOn) return outcome;
    outcome = follow_transfer(r, pc, opcode, falls_through, kind & kOpIndirect);
    if (outcome != kRunGoesOn) return outcome;
    bool restarted = false;
    if (kind & kOpCall) {
        outcome = call_body(r, pc, opcode, &restarted);
        if (outcome != kRunGoesOn) return outcome;
    }
    outcome = return_exit(r, kind & kOpReturn);
    if (outcome != kRunGoesOn) return outcome;
    return count_step(r, restarted);
}

// The checks of a step before its instruction; kRunGoesOn when the instruction runs.
template <bool kSa1, bool kScheduler>
[[gnu::always_inline]] inline int checks_before_instruction(BridgeRun& r, RuntimeMachine& m, CpuState* cpu,
                                                            uint32_t pc) {
    int outcome = kRunGoesOn;
    if (kScheduler)
        outcome = scheduler_checks<kSa1>(r, m, cpu, pc);
    else if (r.handler_run)
        outcome = handler_checks(r, m, cpu, pc);
    if (outcome != kRunGoesOn) return outcome;
    if (__builtin_expect(r.flag_waits_or_exits, 0)) return flag_wait_and_exit_checks(r, pc);
    return kRunGoesOn;
}

// The steps of a run to its exit. Made for two kinds of board: any board, where the board's
// run-constant answers are tested on each step, and the SA-1's board with the console caught up
// lazily and the chip's catch-up reporting its IRQ line, where those tests are answered once
// here; and for scheduler runs and the others.
template <bool kSa1, bool kScheduler>
int step_loop(BridgeRun& r, RuntimeMachine& m) {
    // The CPU's record, like the machine, stays in a register across the step's calls.
    CpuState* const cpu = r.cpu;
    for (;;) {
        const uint32_t pc = begin_step(r, cpu);
        int outcome = checks_before_instruction<kSa1, kScheduler>(r, m, cpu, pc);
        if (outcome == kRunGoesOn) outcome = run_instruction<kSa1, kScheduler>(r, m, cpu, pc);
        if (outcome == kRunNextStep) continue;
        return outcome == kRunStepCap ? step_cap_exit(r) : outcome;
    }
}

}  // namespace

int bridge_run(RuntimeMachine* machine, CpuState* cpu, const BridgeRunArgs& args) {
    // The stages are handed the machine as well as the run: it stays in a register across the
    // step's calls, where the record's own copy would be read again after each of them.
    RuntimeMachine& m = *machine;
    BridgeRun r;
    set_up_run(r, machine, cpu, args);
    const RunPagesScope run_pages(m.bridge_bus.run_pages, r.con);
    set_up_console_catch_up(r);
    const ConsoleDebtScope console_debt{m.bridge_bus.console_debt};
    set_up_step_state(r);
    const int result = r.sa1_shape ? (r.scheduler ? step_loop<true, true>(r, m) : step_loop<true, false>(r, m))
                                   : (r.scheduler ? step_loop<false, true>(r, m) : step_loop<false, false>(r, m));
    if (r.scheduler) m.bridge.scheduled_poll_i = r.ic.poll_i;
    return result;
}
