// The I/O dispatch, the console reset and the runtime accessors.
// Word writes in bus order, open bus, status fill bits, reset values and the input filter.
#include <gtest/gtest.h>

#include <memory>

#include "console/cart.h"
#include "console/machine.h"
#include "base/savestate_stream.h"
#include "console/runtime_io.h"
#include "console/ppu.h"
#include "console/ppu_journal.h"
#include "console/runtime_frame.h"
#include "console/runtime_init.h"
#include "console/snes.h"
#include "console/snes_link.h"
#include "console/support/console_fixture.h"
#include "runtime/bridge_console.h"
#include "runtime/game_info.h"
#include "runtime/runtime_machine.h"
#include "runtime/cpu_state.h"

namespace {

// A word store to $2118 is two byte stores through the register path, so VMAIN's remap and
// increment rule apply as for byte stores: two word stores fill two consecutive VRAM words.
TEST(ConsoleIo, WordWritesAreTwoByteWritesInBusOrder) {
    ConsoleFixture f;
    runtime_io_write8(machine(), 0x2115, 0x80);   // increment after the high byte
    runtime_io_write16(machine(), 0x2116, 0x0100);
    runtime_io_write16(machine(), 0x2118, 0x1234);
    runtime_io_write16(machine(), 0x2118, 0xABCD);
    EXPECT_EQ(f.snes->ppu->vram[0x100], 0x1234);
    EXPECT_EQ(f.snes->ppu->vram[0x101], 0xABCD);
}

TEST(ConsoleIo, ApuPortWordWriteHighPortFirst) {
    ConsoleFixture f;
    record_port_writes();
    runtime_io_write16(machine(), 0x2140, 0x1234);
    EXPECT_EQ(recorded_port_writes(), (std::vector<PortWrite>{{0x2141, 0x12}, {0x2140, 0x34}}));
}

TEST(ConsoleIo, UnmappedReadsGiveOpenBusAndRegistersRoute) {
    ConsoleFixture f;
    Snes* s = f.snes;
    EXPECT_EQ(runtime_io_read8(machine(), 0x2005, 0x5A), 0x5A) << "MSU-1 inactive";
    EXPECT_EQ(runtime_io_read8(machine(), 0x4100, 0x3C), 0x3C);
    EXPECT_EQ(runtime_io_read8(machine(), 0x4380, 0x11), 0x11);
    runtime_io_write8(machine(), 0x4202, 7);
    runtime_io_write8(machine(), 0x4203, 6);
    EXPECT_EQ(runtime_io_read8(machine(), 0x4216, 0), 42);
    runtime_io_write8(machine(), 0x420C, 0x81);
    EXPECT_EQ(runtime_last_hdmaen(machine()), 0x81);
    runtime_io_write8(machine(), 0x420D, 0x03);
    EXPECT_EQ(runtime_fastrom(machine()), 1);
    runtime_io_write8(machine(), 0x4305, 0x99);
    EXPECT_EQ(runtime_io_read8(machine(), 0x4305, 0), 0x99);
    s->wram[0] = 0xAB;
    runtime_io_write8(machine(), 0x2181, 0);
    runtime_io_write8(machine(), 0x2182, 0);
    runtime_io_write8(machine(), 0x2183, 0);
    EXPECT_EQ(runtime_io_read8(machine(), 0x2180, 0), 0xAB);
}

// The CPU-side bus reaches the console the runtime runs, through the record its table was
// handed: a console made the running one answers the bus, and with none running the bus
// answers as a machine without a console (open bus) while the record keeps its state.
TEST(ConsoleIo, TheBusReachesTheConsoleTheRuntimeRuns) {
    ConsoleFixture f;
    cpu_state_init(&g_cpu, f.snes->wram);
    f.snes->wram[0x123] = 0xAB;
    cpu_write8(&g_cpu, 0x00, 0x2181, 0x23);
    cpu_write8(&g_cpu, 0x00, 0x2182, 0x01);
    cpu_write8(&g_cpu, 0x00, 0x2183, 0x00);
    EXPECT_EQ(f.snes->wram_port_address, 0x123u);
    g_cpu.open_bus = 0x5C;
    EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x2180), 0xAB);
    EXPECT_EQ(f.snes->wram_port_address, 0x124u) << "the port steps after a read";

    snes_set_console(nullptr);
    g_cpu.open_bus = 0x5C;
    EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x2180), 0x5C);
    cpu_write8(&g_cpu, 0x00, 0x2181, 0x00);
    EXPECT_EQ(f.snes->wram_port_address, 0x124u) << "a write with no console running reaches none";

    snes_set_console(f.snes);
    f.snes->wram[0x124] = 0xCD;
    EXPECT_EQ(cpu_read8(&g_cpu, 0x00, 0x2180), 0xCD);
}

// The bus's and the bridge's tables answer for the machine they are linked to: its console
// and the records it keeps beside it (the $420C copy, the refresh clock, the frame counter),
// not the process's machine.
TEST(ConsoleIo, TheTablesKeepTheRecordsOfTheMachineTheyAreLinkedTo) {
    ConsoleFixture f;
    cpu_state_init(&g_cpu, f.snes->wram);
    Machine* process = machine();
    process->io.last_hdmaen = 0;
    process->refresh = RefreshClock{};
    Machine other{};
    other.console = f.snes;
    other.wram = f.snes->wram;
    other.cpu = &g_cpu;
    other.runner.frame_counter = 77;
    snes_link_runtime(&other);
    cpu_write8(&g_cpu, 0x00, 0x420C, 0x5A);
    g_cpu.master = 123456;
    const BridgeConsole* con = bridge_console();
    con->reset_refresh_anchor(con->context);
    const int32_t frame = con->frame_number(con->context);
    snes_link_runtime(process);

    EXPECT_EQ(other.io.last_hdmaen, 0x5A);
    EXPECT_EQ(process->io.last_hdmaen, 0) << "the process's machine is not the one linked";
    EXPECT_EQ(other.refresh.anchor, 123456u);
    EXPECT_TRUE(other.refresh.cpu_waiting);
    EXPECT_EQ(process->refresh.anchor, 0u);
    EXPECT_EQ(frame, 77);
}

// A console's own paths that are handed only the console (the APU ports' clock sync, the state
// payload's layout) use the records of the machine whose console it is, not the process's.
TEST(ConsoleIo, AConsoleServesTheMachineItBelongsTo) {
    ConsoleFixture f;
    cpu_state_init(&g_cpu, f.snes->wram);
    Machine* process = machine();
    std::unique_ptr<Machine> held = std::make_unique<Machine>();
    Machine& other = *held;
    other.wram = f.snes->wram;
    other.cpu = &g_cpu;
    machine_set_console(&other, f.snes);
    process->apu_sync.touch_anchor = 0;
    other.apu_sync.touch_anchor = 0;
    g_cpu.master = 654321;
    snes_read(f.snes, 0x2140);
    const uint64_t read_anchor = other.apu_sync.touch_anchor;
    other.apu_sync.touch_anchor = 0;
    g_cpu.master = 765432;
    snes_write(f.snes, 0x2141, 0x12);
    const uint64_t write_anchor = other.apu_sync.touch_anchor;
    const uint64_t process_anchor = process->apu_sync.touch_anchor;

    // The payload's layout is the owning machine's: version 7 has no input or NMI-flag block.
    snes_set_state_version(&other, 7);
    StateStream old_form = savestate_stream_for_measure();
    snes_serialize(f.snes, &old_form);
    snes_set_state_version(&other, 0);
    StateStream current = savestate_stream_for_measure();
    snes_serialize(f.snes, &current);
    const uint32_t process_version = snes_state_version(process);
    machine_set_console(process, f.snes);

    EXPECT_EQ(read_anchor, 654321u) << "a port read syncs the owning machine's APU clock";
    EXPECT_EQ(write_anchor, 765432u) << "a port write syncs the owning machine's APU clock";
    EXPECT_EQ(process_anchor, 0u);
    EXPECT_LT(old_form.position, current.position);
    EXPECT_EQ(process_version, kSnesStateVersion);
    EXPECT_EQ(f.snes->machine, process);
}

// The PPU's own paths, handed only the PPU (a register written, a line drawn, $213F read),
// use the write history and the cartridge of the machine the PPU belongs to, which a reset of
// the PPU keeps; a PPU that belongs to no machine still takes its writes and logs nothing.
TEST(ConsoleIo, APpuServesTheMachineItBelongsTo) {
    ConsoleFixture f;
    Machine* process = machine();
    auto journal = std::make_unique<PpuJournal>();
    auto history = std::make_unique<PpuWriteLog>();
    std::unique_ptr<Machine> held = std::make_unique<Machine>();
    Machine& other = *held;
    other.journal = journal.get();
    other.write_log = history.get();
    machine_set_console(&other, f.snes);
    process->console = nullptr;   // the process's machine has no cartridge to ask
    f.snes->cart->pal = 1;
    f.snes->ppu->pal = 0;
    const uint32_t process_count = process->write_log->count;

    snes_write(f.snes, 0x2105, 0x01);
    ppu_set_picture(f.snes->ppu, false);   // the line runs; nothing is drawn
    ppu_run_line(f.snes->ppu, 10);
    const uint32_t after_write = history->count;
    const int16_t line = history->line;
    ppu_reset(f.snes->ppu);
    const bool pal_after_reset = (snes_read(f.snes, 0x213F) & 0x10) != 0;
    snes_write(f.snes, 0x2106, 0x11);
    const uint32_t after_reset = history->count;
    const uint32_t process_after = process->write_log->count;

    Machine* const owner = f.snes->ppu->machine;
    f.snes->ppu->machine = nullptr;
    snes_write(f.snes, 0x2105, 0x03);
    const uint8_t unowned_mode = f.snes->ppu->regs.bgmode;
    const uint32_t unowned_count = history->count;
    f.snes->cart->pal = 0;
    machine_set_console(process, f.snes);

    EXPECT_EQ(after_write, 1u) << "the write goes to the owning machine's history";
    EXPECT_EQ(line, 11) << "the drawn line is noted in the owning machine's history";
    EXPECT_TRUE(pal_after_reset) << "$213F asks the owning machine's cartridge, after a reset too";
    EXPECT_EQ(after_reset, 2u);
    EXPECT_EQ(process_after, process_count) << "nothing reaches the process's history";
    EXPECT_EQ(owner, &other);
    EXPECT_EQ(unowned_mode, 0x03);
    EXPECT_EQ(unowned_count, after_reset);
    EXPECT_EQ(f.snes->ppu->machine, process);
}

// Outside the interpreter (a generated body reading $4210 as an absolute operand) the bits
// the status registers do not drive take the address's high byte, $42; the open-bus byte
// handed in is what the bus had before and does not count.
TEST(ConsoleIo, StatusRegistersFillTheBitsTheyDoNotDrive) {
    ConsoleFixture f;
    Snes* s = f.snes;
    struct Case {
        const char* name;
        uint16_t address;
        void (*setup)(Snes*);
        uint8_t want;
    };
    const Case cases[] = {
        {"$4210 NMI flag set", 0x4210, [](Snes* c) { c->nmi_flag = 1; }, 0x80 | 0x40 | 0x02},
        {"$4210 NMI flag clear", 0x4210, [](Snes* c) { c->nmi_flag = 0; }, 0x40 | 0x02},
        {"$4211 IRQ line raised", 0x4211, [](Snes* c) { c->irq_line = 1; }, 0x80 | 0x42},
        {"$4211 IRQ line low", 0x4211, [](Snes* c) { c->irq_line = 0; }, 0x42},
        {"$4212 in V-blank", 0x4212, [](Snes* c) { c->v = 230, c->h = 0; }, 0x80 | 0x02},
        {"$4212 in H-blank", 0x4212, [](Snes* c) { c->v = 10, c->h = 1100, c->in_vblank = 0; }, 0x40 | 0x02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup(s);
        EXPECT_EQ(runtime_io_read8(machine(), c.address, 0xFF), c.want);
    }
}

// A ROM word whose low byte is the image's last byte takes its high byte from the image's
// first: the mapping repeats the image. Two consecutive bytes inside the image stay
// consecutive even across a bank.
TEST(CpuBusRom, WordReadsStayInsideTheImage) {
    ConsoleFixture f;
    Cart* const previous = cpu_bus_cart();
    const uint8_t previous_kind = cpu_bus_cart_kind();
    struct Case {
        const char* name;
        uint8_t kind;
        uint32_t size;
        uint8_t bank;
        uint16_t address;
        uint32_t lo_offset, hi_offset;
    };
    const Case cases[] = {
        {"LoROM 32 KB, last byte", CART_LOROM, 0x8000, 0x00, 0xFFFF, 0x7FFF, 0x0000},
        {"LoROM 32 KB, mirror bank", CART_LOROM, 0x8000, 0x81, 0xFFFF, 0x7FFF, 0x0000},
        {"LoROM 64 KB, across banks", CART_LOROM, 0x10000, 0x00, 0xFFFF, 0x7FFF, 0x8000},
        {"LoROM 64 KB, last byte", CART_LOROM, 0x10000, 0x01, 0xFFFF, 0xFFFF, 0x0000},
        {"HiROM 64 KB, last byte", CART_HIROM, 0x10000, 0xC0, 0xFFFF, 0xFFFF, 0x0000},
        {"HiROM 64 KB, inside", CART_HIROM, 0x10000, 0xC0, 0x1234, 0x1234, 0x1235},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image(c.size);
        for (uint32_t i = 0; i < c.size; i++) image[i] = uint8_t(i * 7 + (i >> 8) * 3 + 1);
        cart_load(f.snes->cart, c.kind, image.data(), c.size, 0);
        cpu_bus_set_cart(f.snes->cart, c.kind);
        EXPECT_EQ(cpu_read16(&g_cpu, c.bank, c.address), image[c.lo_offset] | image[c.hi_offset] << 8);
        EXPECT_EQ(g_cpu.open_bus, image[c.hi_offset]);
    }
    cpu_bus_set_cart(previous, previous_kind);
}

TEST(ConsoleIo, WritesCatchTheConsoleUpToTheCpuClock) {
    ConsoleFixture f;
    Snes* s = f.snes;
    uint64_t& cpu_clock = g_cpu.master;
    cpu_clock = s->master_clock + 3 * 1364 + 10;
    runtime_io_write8(machine(), 0x4202, 1);
    EXPECT_EQ(s->master_clock, cpu_clock);
    EXPECT_EQ(s->v, 3);
    EXPECT_EQ(s->h, 10);
    cpu_clock = 0;
    s->master_clock = 0;
}

TEST(ConsoleReset, ValuesAfterResetAndWram) {
    ConsoleFixture f;
    Snes* s = f.snes;
    s->wram[100] = 9;
    snes_reset(s, false);
    EXPECT_EQ(s->wram[100], 9) << "a soft reset keeps WRAM";
    EXPECT_EQ(snes_read(s, 0x4216), 0x01);
    EXPECT_EQ(snes_read(s, 0x4217), 0xFE);
    EXPECT_EQ(snes_read(s, 0x4214), 0x01);
    EXPECT_EQ(snes_read(s, 0x4215), 0x01);
    EXPECT_EQ(s->htime, 0x1FF);
    EXPECT_EQ(s->vtime, 0x1FF);
    snes_reset(s, true);
    EXPECT_EQ(s->wram[100], 0);
}

TEST(ConsoleReset, ConsoleResetRestartsTheProgramAndHandlesSaveRam) {
    for (uint32_t flags : {0u, kRuntimeResetKeepSram}) {
        SCOPED_TRACE(flags);
        ConsoleFixture f;
        HeaderSpec spec;
        spec.type = 0x02;
        spec.ram_size = 0x03;
        ASSERT_TRUE(f.load(make_image(0x20000, spec)));
        Snes* s = f.snes;
        s->cart->sram[5] = 0x66;
        s->wram[7] = 0x55;
        uint64_t count = runtime_state_load_count();
        runtime_console_reset(machine(), flags);
        EXPECT_EQ(s->wram[7], 0) << "always hard";
        EXPECT_EQ(s->cart->sram[5], flags ? 0x66 : 0x00);
        EXPECT_EQ(runtime_state_load_count(), count + 1);
        EXPECT_EQ(runtime_frame_counter(), 0u);
        EXPECT_EQ(s->cpu->SP, 0x01FF);
        EXPECT_EQ(s->cpu->E, 0);
        EXPECT_EQ(s->cpu->I, 1);
    }
}

// The reset is of the machine it is handed: its counters start over and the title's hook is
// handed that machine's runtime part; the process's machine keeps its own.
RuntimeMachine* g_reset_hook_runtime = nullptr;
void record_reset_hook(RuntimeMachine* rm) { g_reset_hook_runtime = rm; }

TEST(ConsoleReset, AConsoleResetActsOnTheMachineItIsHanded) {
    ConsoleFixture f;
    GameInfo info{};
    info.on_reset = record_reset_hook;
    runtime_set_game_info(&info);
    static RuntimeMachine own_runtime_record;   // a runtime part of its own, which the hook only names
    RuntimeMachine* own_runtime = &own_runtime_record;
    Machine other{};
    other.console = f.snes;
    other.wram = f.snes->wram;
    other.cpu = &g_cpu;
    other.runtime = own_runtime;
    other.runner.frame_counter = 40;
    other.state_load_count = 3;
    runtime_set_frame_counter(9);
    const uint64_t process_loads = runtime_state_load_count();
    g_reset_hook_runtime = nullptr;
    runtime_console_reset(&other, kRuntimeResetKeepSram);
    runtime_set_game_info(nullptr);

    EXPECT_EQ(g_reset_hook_runtime, own_runtime);
    EXPECT_EQ(other.runner.frame_counter, 0u);
    EXPECT_EQ(other.state_load_count, 4u);
    EXPECT_EQ(runtime_frame_counter(), 9u) << "the process's machine is not the one reset";
    EXPECT_EQ(runtime_state_load_count(), process_loads);
    runtime_set_frame_counter(0);
}

// DRAM refresh halts the CPU for 40 master cycles at H 538 of every line: a stretch of CPU time
// pays for each refresh point it runs over, wherever it starts in the line, and the pause
// itself can carry it over the next point. A clock jump of more than 4096 lines pays nothing.
TEST(ConsoleReset, DramRefreshFollowsTheBeam) {
    ConsoleFixture f;
    Snes* s = f.snes;
    uint64_t& m = g_cpu.master;
    struct Case {
        uint16_t h;         // beam position at the start of the stretch
        uint64_t jump;      // CPU time run
        uint64_t added;
    } cases[] = {
        {0, 2728, 80},            // points at 538 and 1902; the one at 3266 lies past the end
        {0, 1364 * 3 + 5, 120},   // 538, 1902, 3266
        {0, 4097ull * 1364, 0},
        {0, 100, 0},
        {500, 38, 0},             // ends on the point: the next stretch pays for it
        {500, 39, 40},
        {538, 1, 40},             // starts on it
        {539, 1363, 0},           // runs up to the next line's point
        {539, 1364, 40},
        {1300, 1364 + 600, 80},   // 538 of the next line, then 1902: reached only through the pause
        {1300, 1364 + 560, 40},
        {1300, 600, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "H " << c.h << ", " << c.jump << " cycles");
        m = 100000;
        s->master_clock = m;
        s->h = c.h;
        runtime_set_refresh_state(machine(), 0, m);
        m += c.jump;
        runtime_apply_refresh_cycles(machine());
        EXPECT_EQ(m, 100000 + c.jump + c.added);
        uint64_t remainder = 1, anchor = 0;
        runtime_get_refresh_state(machine(), &remainder, &anchor);
        EXPECT_EQ(remainder, 0u);
        EXPECT_EQ(anchor, m);
    }
    // The console may lag the CPU (a catch-up stopped at an IRQ): the beam is extrapolated.
    m = 100000;
    s->master_clock = m - 500;
    s->h = 0;   // so at the anchor H is 500
    runtime_set_refresh_state(machine(), 0, m);
    m += 39;
    runtime_apply_refresh_cycles(machine());
    EXPECT_EQ(m, 100000 + 39 + 40);
    m = 0;
    runtime_set_refresh_state(machine(), 0, 0);
}

// The quiet point is the last CPU clock at which a refresh call charges nothing: the refresh
// point itself (a stretch that ends on it pays nothing), one cycle later it pays. Without an
// anchor every call counts, for each one sets the anchor.
TEST(ConsoleReset, DramRefreshQuietPoint) {
    ConsoleFixture f;
    Snes* s = f.snes;
    uint64_t& m = g_cpu.master;
    for (uint16_t h : {0, 500, 538, 539, 1300}) {
        SCOPED_TRACE(testing::Message() << "H " << h);
        for (uint64_t past : {0, 1}) {
            m = 100000;
            s->master_clock = m;
            s->h = h;
            runtime_set_refresh_state(machine(), 0, m);
            const uint64_t quiet = runtime_refresh_quiet_until(machine());
            EXPECT_LT(quiet - 100000, 1364u);
            m = quiet + past;
            runtime_apply_refresh_cycles(machine());
            EXPECT_EQ(m, quiet + past + 40 * past);
        }
    }
    runtime_set_refresh_state(machine(), 0, 0);
    EXPECT_EQ(runtime_refresh_quiet_until(machine()), 0u);
    m = 0;
}

bool g_skip_frame = false;
int g_frames_run = 0;
bool filter(uint32_t* w) {
    *w |= 0x30 | (0xC0u << 12);   // adds Up+Down of pad 1 and Left+Right of pad 2
    return !g_skip_frame;
}
RuntimeMachine* g_frame_machine = nullptr;
void run_frame(RuntimeMachine* rm) {
    g_frames_run++;
    g_frame_machine = rm;
}

TEST(ConsoleRunner, InputFilterCleaningAndFrameCounter) {
    ConsoleFixture f;
    GameInfo info{};
    info.input_filter = filter;
    info.run_frame = run_frame;
    runtime_set_game_info(&info);
    uint32_t before = runtime_frame_counter();
    g_skip_frame = true;
    runtime_run_frame(machine(), 0x101);
    EXPECT_EQ(runtime_frame_counter(), before) << "a filter that says no skips the frame";
    EXPECT_EQ(g_frames_run, 0);
    g_skip_frame = false;
    runtime_run_frame(machine(), 0x101 | (0x008u << 12));
    EXPECT_EQ(g_frames_run, 1);
    EXPECT_EQ(g_frame_machine, machine()->runtime) << "the title's hook runs on the machine's runtime part";
    EXPECT_EQ(runtime_frame_counter(), before + 1);
    EXPECT_EQ(f.snes->input1, 0x101) << "Up and Down together reach the console as neither";
    EXPECT_EQ(f.snes->input2, 0x008);
    runtime_set_game_info(nullptr);
}

}  // namespace
