// The bridge's own interpreter core (bridge_core_step, whose bus takes WRAM in line) against the
// interpreter over the bridge's callbacks: at WRAM's edges, with and without the observers of
// WRAM writes, both leave the same machine behind, access by access.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/bridge_bus.h"
#include "runtime/cpu_bus.h"
#include "runtime/cpu_state.h"
#include "runtime/interp65816.h"
#include "runtime/runtime_machine.h"
#include "support/bridge_fixture.h"
#include "support/diag_fixture.h"

namespace {

// A console behind the bus with the cartridge's last-address record and a chip that keeps a
// record of the bus (WRAM one memory, the I/O area another, the rest a third), noting each
// access on another memory with the bus clock it comes at.
struct Note {
    uint32_t address;
    uint64_t clock;
    bool operator==(const Note&) const = default;
};
struct Watch {
    uint32_t offset, opcode_address;
    bool operator==(const Watch&) const = default;
};
struct Records {
    uint32_t last_address = 0;
    uint8_t chip_bus = 0;
    std::vector<Note> notes;
    std::vector<Watch> watches;
};
Records g_records;
uint8_t g_memory_of[1 << 13];
int g_cart = 0;
const uint8_t g_zero_rom[2] = {0, 0};

void set_last_address(Cart*, uint8_t bank, uint16_t offset) { g_records.last_address = uint32_t(bank) << 16 | offset; }
uint8_t cart_read(Cart*, uint8_t, uint16_t) { return 0x3C; }
void cart_write(Cart*, uint8_t, uint16_t, uint8_t) {}
uint8_t io_read8(void*, uint16_t addr, uint8_t) { return uint8_t(addr ^ 0xA5); }
uint16_t io_read16(void*, uint16_t addr) { return uint16_t((addr ^ 0xA5) | ((addr + 1) ^ 0xA5) << 8); }
void io_write8(void*, uint16_t, uint8_t) {}
void io_write16(void*, uint16_t, uint16_t) {}
const uint8_t* offrails(void*, uint32_t) { return g_zero_rom; }
void chip_note(void*, uint32_t address, uint8_t memory) {
    // The bus hands the note the memory its table gives, with the address already in the
    // cartridge's record: the chip's note does neither again.
    EXPECT_EQ(memory, g_memory_of[address >> 11]) << std::hex << address;
    EXPECT_EQ(g_records.last_address, address) << std::hex << address;
    g_records.notes.push_back({address, bridge_bus_clock()});
    g_records.chip_bus = memory;
}
void view(void*, Cart*, uint8_t, const uint8_t*, uint32_t, CpuBusCartView* out) {
    out->last_address = &g_records.last_address;
    out->chip_bus_memory = g_memory_of;
    out->chip_bus = &g_records.chip_bus;
    out->chip_bus_note = chip_note;
}
const CpuBusConsoleOps kOps = {set_last_address, cart_read, cart_write, io_read8, io_read16,
                               io_write8,        io_write16, offrails,  nullptr,  view,
                               nullptr};
void record_watch(uint32_t offset, uint32_t opcode_address) { g_records.watches.push_back({offset, opcode_address}); }

// Everything the run leaves: registers, WRAM, the bus's and the bridge bus's records, each
// step's sampled accesses and costs, and the address log's text.
struct RunRecord {
    uint16_t A, X, Y, S, D, PC;
    uint8_t P, open_bus;
    std::vector<uint8_t> wram;
    BridgeBusCounters counters;
    std::vector<uint8_t> poll_table;
    std::vector<uint64_t> samples;
    uint32_t last_address;
    std::vector<Note> notes;
    std::vector<Watch> watches;
    std::string log;
    int8_t log_state;
};

// A program in bank $7E (so its fetches are WRAM reads too) with the registers it starts with.
struct Case {
    const char* what;
    std::vector<uint8_t> code;
    uint8_t e, m, x;
    uint16_t d, xreg;
    int steps;
};
constexpr uint32_t kCode = 0x7E8000;

class BridgeCoreBus : public ::testing::Test {
protected:
    void SetUp() override { diag_reset_capture_and_logs(); }
    void TearDown() override {
        cpu_set_wram_watch(nullptr);
        diag_reset_capture_and_logs();
        fake_uninstall();
    }

    // Runs `c` from power-on (the same WRAM, the watch and the address log as asked, inside a
    // bridge run's pages or outside) through the bridge's core or through the interpreter over
    // the callbacks.
    RunRecord run(const Case& c, bool own_core, bool watch, bool address_log, bool in_run, bool sdd1) {
        fake_install();
        // On an S-DD1 board every address of a bank with bit 6 set synchronises, WRAM's too.
        static BridgeConsole sdd1_console;
        if (sdd1) {
            sdd1_console = *bridge_console();
            sdd1_console.cart_kind = [](void*) { return 8; };
            bridge_console_install(&sdd1_console);
        }
        // A run's page table with no ROM page in it: banks $7E-$7F are then known to be no S-DD1
        // bank without asking the console.
        static const uint8_t* const no_rom_pages[1 << 12] = {};
        if (in_run) bridge_bus_run_pages() = BridgeBusRunPages{no_rom_pages, true};
        if (address_log) {
            const std::string dir = diag_scratch_dir(std::string("bridge_core_bus_") + (own_core ? "own" : "callbacks"));
            log_path = dir + "/log.txt";
            diag_set_env("VELKOR_WLOG_ADDR", ("0000:FFFF:" + log_path).c_str());
        }
        cpu_bus_set_console_ops(&kOps);
        cpu_bus_set_cart(reinterpret_cast<Cart*>(&g_cart), 1);
        g_records = Records{};
        std::memset(g_memory_of, 2, sizeof g_memory_of);
        for (uint32_t block = 0; block < sizeof g_memory_of; block++) {
            const uint32_t address = block << 11;
            if (cpu_wram_class(uint8_t(address >> 16), uint16_t(address))) g_memory_of[block] = 1;
            else if ((address & 0x400000) == 0 && (address & 0xFFFF) >= 0x2000 && (address & 0xFFFF) < 0x6000)
                g_memory_of[block] = 3;
        }
        cpu_set_wram_watch(watch ? record_watch : nullptr);
        for (uint32_t i = 0; i < 0x20000; i++) g_test_wram[i] = uint8_t(i * 7 + (i >> 8));
        std::memcpy(&g_test_wram[kCode & 0xFFFF], c.code.data(), c.code.size());

        InterpCpu ic{};
        ic.context = &g_cpu;
        ic.read8 = bridge_bus_read8;
        ic.write8 = bridge_bus_write8;
        ic.read16 = bridge_bus_read16;
        ic.write16 = bridge_bus_write16;
        ic.S = 0x01F0;
        ic.D = c.d;
        ic.X = c.xreg;
        ic.PB = uint8_t(kCode >> 16);
        ic.PC = uint16_t(kCode);
        ic.E = c.e;
        ic.M = c.m;
        ic.X_flag = c.x;
        ic.I = 1;
        RunRecord r{};
        for (int i = 0; i < c.steps; i++) {
            bridge_bus_sampling_begin(bridge_bus_progress());
            if (own_core) bridge_core_step(&ic);
            else interp_cpu_step(&ic);
            uint32_t accesses = 0;
            uint64_t sum = 0;
            bridge_bus_sampling_end(bridge_bus_progress(), &accesses, &sum);
            g_cpu.master += sum;
            r.samples.push_back(uint64_t(accesses) << 32 | sum);
            r.samples.push_back(uint64_t(g_cpu.open_bus) << 32 | g_records.last_address);
        }
        r.A = ic.A, r.X = ic.X, r.Y = ic.Y, r.S = ic.S, r.D = ic.D, r.PC = ic.PC;
        r.P = interp_cpu_get_p(&ic);
        r.open_bus = g_cpu.open_bus;
        r.wram.assign(g_test_wram, g_test_wram + 0x20000);
        r.counters = bridge_bus_counters();
        const BridgePollEntry* poll = runtime_machine()->bridge_bus.poll;
        r.poll_table.assign(reinterpret_cast<const uint8_t*>(poll), reinterpret_cast<const uint8_t*>(poll + kPollTableEntries));
        r.last_address = g_records.last_address;
        r.notes = g_records.notes;
        r.watches = g_records.watches;
        r.log_state = int8_t(wlog_addr_state());
        if (address_log) {
            wlog_reset();   // closes the file
            r.log = diag_read_text(log_path);
        }
        cpu_set_wram_watch(nullptr);
        diag_reset_capture_and_logs();
        fake_uninstall();
        return r;
    }

    void expect_same(const RunRecord& own, const RunRecord& callbacks) {
        EXPECT_EQ(own.A, callbacks.A);
        EXPECT_EQ(own.X, callbacks.X);
        EXPECT_EQ(own.PC, callbacks.PC);
        EXPECT_EQ(own.P, callbacks.P);
        EXPECT_EQ(own.open_bus, callbacks.open_bus) << "the bus's open-bus byte";
        EXPECT_TRUE(own.wram == callbacks.wram) << "WRAM";
        EXPECT_EQ(own.counters.bus_writes, callbacks.counters.bus_writes);
        EXPECT_EQ(own.counters.poll_reads, callbacks.counters.poll_reads);
        EXPECT_EQ(own.counters.poll_reads_unwatched, callbacks.counters.poll_reads_unwatched);
        EXPECT_EQ(own.counters.changed_polls, callbacks.counters.changed_polls);
        EXPECT_EQ(own.counters.other_io, callbacks.counters.other_io);
        EXPECT_TRUE(own.poll_table == callbacks.poll_table) << "the poll table";
        EXPECT_EQ(own.samples, callbacks.samples) << "each step's accesses, master cycles, open-bus byte and last address";
        EXPECT_EQ(own.last_address, callbacks.last_address) << "the cartridge's last address";
        EXPECT_TRUE(own.notes == callbacks.notes) << "the chip's notes: " << own.notes.size() << " against "
                                                  << callbacks.notes.size();
        EXPECT_TRUE(own.watches == callbacks.watches) << "the WRAM watch's calls: " << own.watches.size() << " against "
                                                      << callbacks.watches.size();
        EXPECT_EQ(own.log, callbacks.log);
        EXPECT_EQ(own.log_state, callbacks.log_state);
    }

    std::string log_path;
};

const Case kCases[] = {
    // REP #$30; LDA $14; ADC $16; STA $14; LDX #$0010; STA $7E2000,X; INC $10 (a word's
    // read-modify-write, high byte written first); STA ($20) through a pointer in WRAM.
    {"words of the low mirror and bank $7E",
     {0xC2, 0x30, 0xA5, 0x14, 0x65, 0x16, 0x85, 0x14, 0xA2, 0x10, 0x00, 0x9F, 0x00, 0x20, 0x7E, 0xE6, 0x10, 0x92, 0x20},
     0, 0, 0, 0x0000, 0, 8},
    // REP #$30; LDA $1FFF (its high byte in the I/O area); STA $1FFF; LDA $7EFFFF (the high byte
    // in bank $7F); STA $7EFFFF; LDA $7FFFFF (the high byte in bank $80's low mirror);
    // STA $7FFFFF; INC $7FFFFF; LDA $7FFFFE.
    {"words across WRAM's edges",
     {0xC2, 0x30, 0xAD, 0xFF, 0x1F, 0x8D, 0xFF, 0x1F, 0xAF, 0xFF, 0xFF, 0x7E, 0x8F, 0xFF, 0xFF, 0x7E, 0xAF, 0xFF, 0xFF,
      0x7F, 0x8F, 0xFF, 0xFF, 0x7F, 0xEE, 0xFF, 0xFF, 0xAF, 0xFE, 0xFF, 0x7F},
     0, 0, 0, 0x0000, 0, 9},
    // Emulation mode with the direct page at $0100: LDA ($FF) takes its pointer from $01FF and
    // $0100 (the page wraps); STA ($FF); LDA ($FF),Y; LDA $FF; STA $00.
    {"a direct-page pointer that wraps in its page",
     {0xB2, 0xFF, 0x92, 0xFF, 0xB1, 0xFF, 0xA5, 0xFF, 0x85, 0x00}, 1, 1, 1, 0x0100, 0, 5},
    // REP #$30; LDA $FF with D = $1F00 (its high byte at $2000, I/O); STA $F0; LDA #$1234;
    // STA $1E72; STA $1E73; STA $1E79 (words on and beside the watched bytes); PHA; PLA.
    {"the watched bytes, the stack and immediate data",
     {0xC2, 0x30, 0xA5, 0xFF, 0x85, 0xF0, 0xA9, 0x34, 0x12, 0x8D, 0x72, 0x1E, 0x8D, 0x73, 0x1E, 0x8D, 0x79, 0x1E,
      0x48, 0x68},
     0, 0, 0, 0x1F00, 0, 10},
};

// Each case with nothing looking at WRAM writes, with the WRAM watch, with the address log on, and
// outside a run (where banks $7E-$7F take the callbacks), on a plain board and on an S-DD1 board.
TEST_F(BridgeCoreBus, WramAccessesLeaveWhatTheCallbacksLeave) {
    struct Observers {
        const char* what;
        bool watch, address_log, in_run, sdd1;
    };
    const Observers observers[] = {{"nothing watching", false, false, true, false},
                                   {"the WRAM watch", true, false, true, false},
                                   {"the address log", false, true, true, false},
                                   {"outside a run", false, false, false, false},
                                   {"outside a run on an S-DD1 board", false, false, false, true}};
    for (const Case& c : kCases) {
        uint64_t poll_reads_outside = 0;
        for (const Observers& o : observers) {
            SCOPED_TRACE(std::string(c.what) + ", " + o.what);
            const RunRecord own = run(c, true, o.watch, o.address_log, o.in_run, o.sdd1);
            const RunRecord callbacks = run(c, false, o.watch, o.address_log, o.in_run, o.sdd1);
            expect_same(own, callbacks);
            EXPECT_FALSE(own.notes.empty());
            // What both share, against the rules themselves: a WRAM access costs 8 master cycles;
            // the low mirror's reads are noted in the poll table; the watch sees each byte written
            // in $1E72-$1E79 and the address log each byte write on a line of its own.
            if (&c == &kCases[0]) {
                for (size_t i = 0; i < own.samples.size(); i += 2)
                    EXPECT_EQ(own.samples[i] & 0xFFFFFFFF, 8 * (own.samples[i] >> 32)) << "step " << i / 2;
                const BridgePollEntry* e = reinterpret_cast<const BridgePollEntry*>(own.poll_table.data()) + 0x14;
                EXPECT_EQ(e->address, 0x000014u);
                EXPECT_EQ(e->value, uint8_t(0x14 * 7));
            }
            if (o.watch && &c == &kCases[3]) {
                const std::vector<Watch> want = {{0x1E72, kCode + 9}, {0x1E73, kCode + 9}, {0x1E73, kCode + 12},
                                                 {0x1E74, kCode + 12}, {0x1E79, kCode + 15}};
                EXPECT_TRUE(own.watches == want) << own.watches.size() << " calls";
            }
            // On the S-DD1 board the program's fetches from bank $7E count as poll reads as well.
            if (!o.in_run && !o.sdd1) poll_reads_outside = own.counters.poll_reads;
            if (o.sdd1) {
                EXPECT_GT(own.counters.poll_reads, poll_reads_outside + c.steps);
            }
            if (o.address_log) {
                EXPECT_EQ(uint64_t(std::count(own.log.begin(), own.log.end(), '\n')), own.counters.bus_writes);
                EXPECT_EQ(own.log.find(" w2 "), std::string::npos);
            }
        }
    }
}

}  // namespace
