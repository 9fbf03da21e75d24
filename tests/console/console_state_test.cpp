// The console payload: size, byte-for-byte round trip, refused loads, older versions.
// Each fixed field is checked at its offset; out-of-range fields refuse the whole load.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/cart.h"
#include "console/dma.h"
#include "console/input_ports.h"
#include "console/machine.h"
#include "console/snes.h"
#include "console/support/console_fixture.h"
#include "base/savestate_stream.h"
#include "runtime/cpu_state.h"

namespace {

// Drives a loaded console into known states and compares its saved bytes before and after loads.
// Most checks follow one path: a fixture loads a generated image, disturb() or direct field writes
// change the machine, save() takes the payload, the test may edit bytes at a computed offset, and
// load() either accepts the result or must leave the machine as it was. The block sizes are
// literals repeated in the tests, and each offset is a sum of the blocks before it, so a change to
// one block moves all later offsets. Those sums assume 8192 bytes of save RAM, which
// load_lorom_8k() sets up.
std::vector<uint8_t> save(Snes* s) { return console_save(s); }
bool load(Snes* s, const std::vector<uint8_t>& bytes, uint32_t version) { return console_load(s, bytes, version); }

// The header's RAM size is a power of two in kilobytes: 3 gives 1024 << 3 = 8192 bytes. The
// offsets after the cartridge block count on that size, hence the check here. The return type is
// void because ASSERT_ macros need it.
void load_lorom_8k(ConsoleFixture& f) {
    HeaderSpec spec;
    spec.type = 0x02;
    spec.ram_size = 0x03;
    ASSERT_TRUE(f.load(make_image(0x20000, spec)));
    ASSERT_EQ(f.snes->cart->sram_size, 8192u);
}

// Moves the machine somewhere: clock, registers, DMA and WRAM, SRAM and the pads.
void disturb(Snes* s, int seed) {
    // Runs on from the machine's present state, so the result depends on what came before as well
    // as on the seed. The same seed from the same state must give the same machine;
    // RoundTripIsByteForByte relies on this.
    snes_run_cycles(s, 12345 + seed * 777, true);
    snes_write(s, 0x4202, uint8_t(seed));
    // Writing the second factor starts a multiply, here seed x 3, so the multiply/divide registers
    // take part in the saved state too.
    snes_write(s, 0x4203, 3);
    // The mask keeps the seed in the three transfer mode bits, so seeds such as 9 and 11 give
    // modes 1 and 3 and leave the other control bits clear.
    snes_write(s, 0x4300, uint8_t(seed & 7));
    snes_write(s, 0x4302, uint8_t(seed * 5));
    // Writes the array directly, past the bus. The mask wraps the index within the 131072 bytes of
    // WRAM; seed 3 starts at 2991 and touches 64 bytes, 31 apart.
    for (int i = 0; i < 64; i++) s->wram[(seed * 997 + i * 31) & 0x1FFFF] = uint8_t(seed + i);
    snes_write(s, 0x700000 + seed, uint8_t(seed));
    s->input1 = uint16_t(seed);
    // Strobe high then low latches the pad word set just above, and the read clocks one bit out.
    // The serial latch is then part-way through a word, which gives the saved count and word
    // something to show.
    snes_write(s, 0x4016, 1);
    snes_write(s, 0x4016, 0);
    snes_read(s, 0x4016);
}

TEST(ConsoleState, PayloadSizeForLoRomWith8KSram) {
    ConsoleFixture f;
    load_lorom_8k(f);
    // Spelled out block by block, in payload order: CPU, sound, DMA, PPU, save RAM, timing, WRAM,
    // WRAM port address, serial latches, controller ports, NMI flag. The next check pins the sum,
    // so the two must be changed together.
    EXPECT_EQ(save(f.snes).size(), 24u + 99255 + 222 + 66664 + 8192 + 96 + 131072 + 4 + 7 + 58 + 1);
    EXPECT_EQ(save(f.snes).size(), 305595u);
}

TEST(ConsoleState, RoundTripIsByteForByte) {
    ConsoleFixture f;
    load_lorom_8k(f);
    disturb(f.snes, 3);
    std::vector<uint8_t> at_save = save(f.snes);
    disturb(f.snes, 9);
    std::vector<uint8_t> after_m = save(f.snes);
    // Without a difference between the two states, a load that did nothing would pass the checks
    // below.
    ASSERT_NE(after_m, at_save);
    ASSERT_TRUE(load(f.snes, at_save, 10));
    EXPECT_EQ(save(f.snes), at_save);
    // Equal bytes straight after the load can't reveal state that the payload leaves out or the
    // load leaves stale. Repeating the same steps can, once such state affects any saved byte.
    disturb(f.snes, 9);
    EXPECT_EQ(save(f.snes), after_m) << "the same steps from the loaded state give the same machine";
}

TEST(ConsoleState, LayoutOffsetsOfTheFixedBlocks) {
    ConsoleFixture f;
    load_lorom_8k(f);
    Snes* s = f.snes;
    s->h = 0x0123;
    s->v = 0x0045;
    s->muldiv.rddiv = 0xBEEF;
    s->wram_port_address = 0x1ABCD;
    s->nmi_flag = 1;
    s->dma->channels[1].a_address = 0x5678;
    s->dma->channels[1].unit_index = 2;
    s->dma->cycle_counter = 0x01020304;
    std::vector<uint8_t> b = save(s);
    // Running sums: DMA starts at 99279, PPU at 99501, save RAM at 166165 and timing at 174357.
    const size_t dma = 24 + 99255, ppu = dma + 222, cart = ppu + 66664, timing = cart + 8192;
    const size_t wram = timing + 96, port = wram + 131072;
    // Channel records are 26 bytes long, so channel 1 begins at dma + 26, and its A address is the
    // little-endian pair at bytes 2 and 3 of the record.
    EXPECT_EQ(b[dma + 26 + 2] | b[dma + 26 + 3] << 8, 0x5678);
    EXPECT_EQ(b[dma + 26 + 24], 2);
    EXPECT_EQ(b[dma + 210] | b[dma + 211] << 8 | b[dma + 212] << 16 | b[dma + 213] << 24, 0x01020304);
    EXPECT_EQ(std::memcmp(&b[ppu], "PPU0", 4), 0);
    EXPECT_EQ(b[timing + 0] | b[timing + 1] << 8, 0x0123);
    EXPECT_EQ(b[timing + 2] | b[timing + 3] << 8, 0x0045);
    EXPECT_EQ(b[timing + 92] | b[timing + 93] << 8, 0xBEEF);
    EXPECT_EQ(b[port] | b[port + 1] << 8 | b[port + 2] << 16, 0x1ABCD);
    EXPECT_EQ(b.back(), 1) << "the NMI flag ends the payload";
    // Byte 22 sits between M at 21 and the spare byte at 23, and has no row in the field table of
    // the next test.
    EXPECT_EQ(b[22], 0) << "the emulation flag is stored as 0";
}

// Every field of the fixed blocks at its offset, in both directions: a save puts each value
// where the table says, and a payload with the values at those offsets loads each into its
// field. The table is the payload's format, so two fields that trade places fail it.
TEST(ConsoleState, EveryFixedFieldAtItsOffset) {
    ConsoleFixture f;
    load_lorom_8k(f);
    Snes* s = f.snes;
    SnesCpu* cpu = s->cpu;
    DmaChannel& c = s->dma->channels[3];
    InputPorts& in = machine()->input;
    const size_t dma = 24 + 99255, ch = dma + 3 * 26, timing = dma + 222 + 66664 + 8192;
    const size_t port = timing + 96 + 131072, serial = port + 4, input = serial + 7, nmi = input + 58;
    uint64_t debt_bits;
    const double debt = 12.5;
    // The table holds values as integers, so the double goes in as its bit pattern: 12.5 is
    // 0x4029000000000000. Copying the bytes avoids a numeric conversion, which would give 12.
    std::memcpy(&debt_bits, &debt, 8);
    // One row serves both directions. The pointer aims into the live machine and is read again
    // after the load, so a load has to fill the existing objects in place and not replace them.
    struct Field {
        const char* name;
        size_t offset;   // from the start of the payload
        void* field;
        size_t size;
        uint64_t value;  // in range for a load, and unlike its neighbours
    };
    // Flags hold values such as 0x21 and 0x22 instead of 1, so two flags that swap places are
    // noticed. Fields with a limit stay inside it: H is 291 of 1364 positions, V 197 of 262 lines,
    // the DMA mode 5 and unit index 2, the serial counts 9 and 14. For the longer arrays the first
    // and last elements are checked, which also fixes the spacing between them.
    const Field fields[] = {
        {"A", 0, &cpu->A, 2, 0x1234},
        {"X", 2, &cpu->X, 2, 0x2345},
        {"Y", 4, &cpu->Y, 2, 0x3456},
        {"SP", 6, &cpu->SP, 2, 0x01F0},
        {"PC", 8, &cpu->PC, 2, 0x8123},
        {"D", 10, &cpu->D, 2, 0x4321},
        {"PB", 12, &cpu->PB, 1, 0x81},
        {"DB", 13, &cpu->DB, 1, 0x7E},
        {"C", 14, &cpu->C, 1, 0x21},
        {"Z", 15, &cpu->Z, 1, 0x22},
        {"V", 16, &cpu->V, 1, 0x23},
        {"N", 17, &cpu->N, 1, 0x24},
        {"I", 18, &cpu->I, 1, 0x25},
        {"decimal", 19, &cpu->D_flag, 1, 0x26},
        {"X flag", 20, &cpu->X_flag, 1, 0x27},
        {"M", 21, &cpu->M, 1, 0x28},
        {"spare", 23, &cpu->spare, 1, 0x2A},
        {"DMA B address", ch + 0, &c.b_address, 1, 0x18},
        {"DMA A address", ch + 2, &c.a_address, 2, 0x3456},
        {"DMA A bank", ch + 4, &c.a_bank, 1, 0x7F},
        {"DMA size", ch + 6, &c.size, 2, 0x0800},
        {"DMA indirect bank", ch + 8, &c.indirect_bank, 1, 0x12},
        {"DMA table address", ch + 10, &c.table_address, 2, 0x4567},
        {"DMA line counter", ch + 12, &c.line_counter, 1, 0x83},
        {"DMA spare byte", ch + 13, &c.spare_byte, 1, 0x5A},
        {"DMA active", ch + 14, &c.dma_active, 1, 0x31},
        {"HDMA active", ch + 15, &c.hdma_active, 1, 0x32},
        {"DMA mode", ch + 16, &c.mode, 1, 5},
        {"DMA fixed", ch + 17, &c.fixed, 1, 0x33},
        {"DMA decrement", ch + 18, &c.decrement, 1, 0x34},
        {"DMA indirect", ch + 19, &c.indirect, 1, 0x35},
        {"DMA from B", ch + 20, &c.from_b, 1, 0x36},
        {"DMA spare bit", ch + 21, &c.spare_bit, 1, 0x37},
        {"DMA do transfer", ch + 22, &c.do_transfer, 1, 0x38},
        {"DMA terminated", ch + 23, &c.terminated, 1, 0x39},
        {"DMA unit index", ch + 24, &c.unit_index, 1, 2},
        {"DMA cycle counter", dma + 210, &s->dma->cycle_counter, 4, 0x0A0B0C0D},
        {"DMA busy", dma + 214, &s->dma->busy, 1, 0x41},
        {"H", timing + 0, &s->h, 2, 0x0123},
        {"V", timing + 2, &s->v, 2, 0x00C5},
        {"APU debt", timing + 8, &s->apu_debt, 8, debt_bits},
        {"H-IRQ enabled", timing + 16, &s->hirq_enabled, 1, 0x51},
        {"V-IRQ enabled", timing + 17, &s->virq_enabled, 1, 0x52},
        {"NMI enabled", timing + 18, &s->nmi_enabled, 1, 0x53},
        {"HTIME", timing + 20, &s->htime, 2, 0x0155},
        {"VTIME", timing + 22, &s->vtime, 2, 0x00E1},
        {"in NMI", timing + 24, &s->in_nmi, 1, 0x54},
        {"IRQ line", timing + 25, &s->irq_line, 1, 0x55},
        {"IRQ count", timing + 28, &s->irq_count, 4, 0x01020304},
        {"IRQ-less frames", timing + 32, &s->irqless_frames, 4, 0x05060708},
        {"IRQ-less VTIME", timing + 36, &s->irqless_vtime, 2, 0x0777},
        {"IRQ this frame", timing + 38, &s->irq_this_frame, 1, 0x56},
        {"late IRQ count", timing + 40, &s->late_irq_count, 4, 0x11121314},
        {"late IRQ position", timing + 44, &s->late_irq_position, 4, 0x15161718},
        {"late IRQ line", timing + 48, &s->late_irq_line, 2, 0x0919},
        {"late IRQ lateness", timing + 50, &s->late_irq_lateness, 2, 0x0A1A},
        {"VTIME-behind count", timing + 52, &s->vtime_behind_count, 4, 0x21222324},
        {"VTIME-behind value", timing + 56, &s->vtime_behind_value, 2, 0x0B2B},
        {"VTIME-behind line", timing + 58, &s->vtime_behind_line, 2, 0x0C2C},
        {"in V-blank", timing + 80, &s->in_vblank, 1, 0x57},
        {"line work off", timing + 81, &s->line_work_off, 1, 0x58},
        {"auto-joypad enabled", timing + 82, &s->auto_joypad_enabled, 1, 0x59},
        {"auto-joypad busy", timing + 84, &s->auto_joypad_busy, 2, 4000},
        {"WRIO bit 7", timing + 86, &s->wrio_bit7, 1, 0x5B},
        {"WRMPYA", timing + 87, &s->muldiv.wrmpya, 1, 0x5C},
        {"RDMPY", timing + 88, &s->muldiv.rdmpy, 2, 0x6D6E},
        {"WRDIV", timing + 90, &s->muldiv.wrdiv, 2, 0x7071},
        {"RDDIV", timing + 92, &s->muldiv.rddiv, 2, 0x7273},
        {"WRAM port address", port, &s->wram_port_address, 4, 0x1ABCD},
        {"strobe", serial + 0, &s->strobe, 1, 1},
        {"serial count 1", serial + 1, &s->serial_count1, 1, 9},
        {"serial count 2", serial + 2, &s->serial_count2, 1, 14},
        {"serial word 1", serial + 3, &s->serial_word1, 2, 0x8421},
        {"serial word 2", serial + 5, &s->serial_word2, 2, 0x1248},
        {"pad word 1", input + 0, &in.pad_words[0], 2, 0x0A01},
        {"pad word 8", input + 14, &in.pad_words[7], 2, 0x0A08},
        {"present 1", input + 16, &in.present[0], 1, 0x61},
        {"present 8", input + 23, &in.present[7], 1, 0x68},
        {"multitap port 1", input + 24, &in.multitap[0], 1, 1},
        {"multitap port 2", input + 25, &in.multitap[1], 1, 0},
        {"I/O bit port 1", input + 26, &in.io_bits[0], 1, 0x40},
        {"I/O bit port 2", input + 27, &in.io_bits[1], 1, 0x80},
        {"latched word 1", input + 28, &in.latched_words[0], 2, 0x0B01},
        {"latched word 8", input + 42, &in.latched_words[7], 2, 0x0B08},
        {"serial position 1", input + 44, &in.serial_positions[0], 1, 0x71},
        {"serial position 4", input + 47, &in.serial_positions[3], 1, 0x74},
        {"auto-joypad result 1", input + 48, &in.auto_results[0], 2, 0x0C01},
        {"auto-joypad result 4", input + 54, &in.auto_results[3], 2, 0x0C04},
        {"results valid", input + 56, &in.results_valid, 1, 0x7A},
        {"NMI flag", nmi, &s->nmi_flag, 1, 0x7B},
    };
    // Lays the value out low byte first: 0x1234 with size 2 becomes 34 12. It fills live fields,
    // expected bytes and payload bytes alike.
    auto put = [](uint8_t* at, const Field& r) {
        for (size_t k = 0; k < r.size; k++) at[k] = uint8_t(r.value >> (8 * k));
    };
    auto clear_all = [&] {
        for (const Field& r : fields) std::memset(r.field, 0, r.size);
    };

    for (const Field& r : fields) put(static_cast<uint8_t*>(r.field), r);   // the host is little-endian
    std::vector<uint8_t> b = save(s);
    ASSERT_EQ(b.size(), 305595u);
    for (const Field& r : fields) {
        // Eight bytes hold the widest row, the APU debt; only the first r.size of them are written
        // and compared.
        uint8_t expected[8];
        put(expected, r);
        EXPECT_EQ(std::memcmp(&b[r.offset], expected, r.size), 0) << "saved " << r.name << " at " << r.offset;
    }

    // The base image is saved from zeroed fields, and the live fields stay zero until the load. A
    // non-zero value found afterwards can then only have come from the bytes put at its offset.
    clear_all();
    std::vector<uint8_t> image = save(s);
    for (const Field& r : fields) put(&image[r.offset], r);
    ASSERT_TRUE(load(s, image, 10));
    for (const Field& r : fields) {
        uint8_t expected[8];
        put(expected, r);
        EXPECT_EQ(std::memcmp(r.field, expected, r.size), 0) << "loaded " << r.name << " from " << r.offset;
    }
    // The table's patterns also went into machine()->input, which is reached through machine() and
    // not through the fixture. Zeroing the fields and switching off the first port's multitap
    // takes them out again.
    clear_all();
    input_set_multitap(machine()->input, 0, false);
}

// The payload holds the multiply/divide registers only: an operation in progress is saved as
// its result without changing the running unit, a refused load leaves it running, and a
// loaded unit is idle with the result.
TEST(ConsoleState, AMultiplyInProgressIsSavedAsItsResult) {
    ConsoleFixture f;
    load_lorom_8k(f);
    Snes* s = f.snes;
    const size_t timing = 24 + 99255 + 222 + 66664 + 8192;
    muldiv_write(&s->muldiv, 0x4202, 0xD7, 100);
    muldiv_write(&s->muldiv, 0x4203, 0xB5, 110);
    // A read at cycle start + 1 + k sees k steps, so 113 = 110 + 1 + 2 catches the unit up by two
    // of its eight.
    muldiv_read(&s->muldiv, 0x4216, 113);   // two steps taken, six to go
    std::vector<uint8_t> b = save(s);
    // 215 x 181 = 38915 = 0x9803, the full product, although the live unit has taken only two
    // steps.
    EXPECT_EQ(b[timing + 88] | b[timing + 89] << 8, 0xD7 * 0xB5);
    // A finished multiply leaves its second factor in RDDIV.
    EXPECT_EQ(b[timing + 92] | b[timing + 93] << 8, 0x00B5);
    EXPECT_EQ(s->muldiv.operation, kMulDivMultiply);
    EXPECT_EQ(s->muldiv.steps_left, 6);

    std::vector<uint8_t> bad = b;
    bad[timing + 0] = uint8_t(1364 & 0xFF);   // H out of range
    bad[timing + 1] = uint8_t(1364 >> 8);
    EXPECT_FALSE(load(s, bad, 10));
    // A payload can't express a running operation, so putting the old machine back from payload
    // bytes alone would leave the unit idle here. The unit's progress has to survive the refusal
    // by another route.
    EXPECT_EQ(s->muldiv.operation, kMulDivMultiply);
    EXPECT_EQ(s->muldiv.steps_left, 6);

    ASSERT_TRUE(load(s, b, 10));
    EXPECT_EQ(s->muldiv.operation, kMulDivIdle);
    // An idle unit has no steps to take, so the early cycle number doesn't matter; the high byte
    // of 0x9803 is 0x98.
    EXPECT_EQ(muldiv_read(&s->muldiv, 0x4217, 0), (0xD7 * 0xB5) >> 8);
}

TEST(ConsoleState, OutOfRangeFieldsRefuseTheWholeLoad) {
    struct Case {
        const char* what;
        size_t offset;   // from the start of the payload
        uint8_t lo, hi;
        bool two_bytes;
    };
    const size_t dma = 24 + 99255, timing = dma + 222 + 66664 + 8192, port = timing + 96 + 131072;
    // Each case uses the first value past its limit. For the WRAM port address, 2 in the third
    // byte sets bit 17, making the address at least 0x20000, just beyond WRAM.
    const Case cases[] = {
        {"DMA mode 8", dma + 26 * 3 + 16, 8, 0, false},
        {"DMA unit index 4", dma + 26 * 7 + 24, 4, 0, false},
        {"H 1364", timing + 0, uint8_t(1364 & 0xFF), uint8_t(1364 >> 8), true},
        {"V 262", timing + 2, uint8_t(262 & 0xFF), uint8_t(262 >> 8), true},
        {"WRAM port address bit 17", port + 2, 0x02, 0, false},
        {"serial count 17", port + 4 + 1, 17, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConsoleFixture f;
        load_lorom_8k(f);
        disturb(f.snes, 4);
        // The rejected payload comes from a different state than the running one. If a load wrote
        // some fields before it met the bad one, the final comparison would show them.
        std::vector<uint8_t> other = save(f.snes);
        disturb(f.snes, 11);
        std::vector<uint8_t> running = save(f.snes);
        other[c.offset] = c.lo;
        // One-byte cases must leave the following byte alone, as it belongs to another field.
        if (c.two_bytes) other[c.offset + 1] = c.hi;
        EXPECT_FALSE(load(f.snes, other, 10));
        EXPECT_TRUE(snes_last_load_refused(machine()));
        EXPECT_EQ(save(f.snes), running) << "the running machine is untouched";
    }
    // A short stream is refused the same way.
    ConsoleFixture f;
    load_lorom_8k(f);
    std::vector<uint8_t> running = save(f.snes);
    // WRAM starts at 174453, so the cut falls 25547 bytes into it. The blocks before it are
    // complete, and the shortage shows up only after a good part of the payload has been read.
    std::vector<uint8_t> cut(running.begin(), running.begin() + 200000);
    // Moves the machine away from the state in the cut payload, so a partial load can't pass for
    // an untouched machine.
    disturb(f.snes, 2);
    running = save(f.snes);
    EXPECT_FALSE(load(f.snes, cut, 10));
    EXPECT_EQ(save(f.snes), running);
}

// The copy of the running machine that a refused load puts back outlives the load; a console
// whose payload is larger than any loaded before it needs that copy to grow.
TEST(ConsoleState, ARefusedLoadPutsBackAMachineLargerThanTheLastOneLoaded) {
    std::vector<uint8_t> small_state;
    {
        ConsoleFixture small;
        ASSERT_TRUE(small.load(make_image(0x20000, HeaderSpec{})));
        small_state = save(small.snes);
        // A successful load of the smaller payload comes first, so that the larger console below
        // is not the first one loaded.
        ASSERT_TRUE(load(small.snes, small_state, 10));
    }
    ConsoleFixture big;
    HeaderSpec spec;
    spec.type = 0x02;
    spec.ram_size = 0x05;   // 32 KB of save RAM in the payload
    ASSERT_TRUE(big.load(make_image(0x20000, spec)));
    disturb(big.snes, 3);
    std::vector<uint8_t> other = save(big.snes);
    disturb(big.snes, 9);
    const std::vector<uint8_t> running = save(big.snes);
    // The case depends on the second payload being larger; with equal sizes the kept copy would
    // have no need to grow.
    ASSERT_GT(running.size(), small_state.size());
    // The larger save RAM doesn't shift this offset, since the DMA block lies before it in the
    // payload.
    other[24 + 99255 + 26 * 3 + 16] = 8;   // DMA channel 3 in mode 8
    EXPECT_FALSE(load(big.snes, other, 10));
    EXPECT_EQ(save(big.snes), running) << "the running machine is untouched";
}

// Builds an older payload from a current one by the documented layout changes.
std::vector<uint8_t> older_form(const std::vector<uint8_t>& v10, uint32_t version, bool old_dma) {
    // The input must come from a console with 8 KB of save RAM, as the offsets have that size
    // built in. The DMA form is a separate argument because the version doesn't decide it here:
    // the tests build version 6 with the newer block and version 7 with the older one.
    const size_t dma = 24 + 99255, after_dma = dma + 222, timing = after_dma + 66664 + 8192;
    std::vector<uint8_t> out(v10.begin(), v10.begin() + dma);
    if (old_dma) {
        // The eight 26-byte channel records, 208 bytes, are the same in both forms. Bytes 208 and
        // 209 are then skipped.
        out.insert(out.end(), v10.begin() + dma, v10.begin() + dma + 208);
        out.insert(out.end(), v10.begin() + dma + 210, v10.begin() + dma + 215);   // counter, busy
        // Padding brings the older block to 208 + 5 + 3 = 216 bytes.
        out.insert(out.end(), 3, 0);
    } else {
        out.insert(out.end(), v10.begin() + dma, v10.begin() + after_dma);
    }
    out.insert(out.end(), v10.begin() + after_dma, v10.begin() + timing);   // PPU, SRAM
    if (old_dma) {
        // Starts as zeros, so the gaps at 19, 30, 31, 38 and 39 stay zero. H, V, the APU debt and
        // the interrupt settings keep their places; the later fields move down, and the statistics
        // are dropped.
        uint8_t t[40] = {};
        std::memcpy(t, &v10[timing], 16);
        std::memcpy(t + 16, &v10[timing + 16], 3);
        std::memcpy(t + 20, &v10[timing + 20], 6);
        t[26] = v10[timing + 80];
        t[27] = v10[timing + 82];
        std::memcpy(t + 28, &v10[timing + 84], 2);
        // Copies RDMPY, WRDIV and RDDIV. Starting at 88 leaves out WRMPYA, which is the byte
        // before.
        std::memcpy(t + 32, &v10[timing + 88], 6);
        out.insert(out.end(), t, t + 40);
    } else {
        out.insert(out.end(), v10.begin() + timing, v10.begin() + timing + 96);
    }
    size_t rest = timing + 96;
    out.insert(out.end(), v10.begin() + rest, v10.begin() + rest + 131072 + 4);
    rest += 131072 + 4;
    if (version >= 7) out.insert(out.end(), v10.begin() + rest, v10.begin() + rest + 7);
    // The read position moves on even when the block was not copied, because it indexes the
    // current payload and not the one being built.
    rest += 7;
    if (version >= 8) out.insert(out.end(), v10.begin() + rest, v10.begin() + rest + 58);
    // The last byte, the NMI flag, is not copied for any version.
    return out;
}

TEST(ConsoleState, OlderVersionsLoad) {
    ConsoleFixture f;
    load_lorom_8k(f);
    Snes* s = f.snes;
    disturb(s, 6);
    // These three values are non-zero on purpose: a load that should clear or keep one of them can
    // then be told apart from a field that was zero anyway.
    s->nmi_flag = 1;
    s->muldiv.wrmpya = 0x42;
    s->irq_count = 77;
    std::vector<uint8_t> v10 = save(s);
    uint32_t wrdiv = s->muldiv.wrdiv, rddiv = s->muldiv.rddiv, h = s->h, v = s->v;
    uint16_t serial_word = s->serial_word1;
    // The version 6 case expects this word to become 0, which proves something only if the saved
    // word was not 0.
    ASSERT_NE(serial_word, 0);

    // Version 9: no NMI flag, which loads as 0.
    disturb(s, 1);
    ASSERT_TRUE(load(s, older_form(v10, 9, false), 9));
    EXPECT_EQ(s->nmi_flag, 0);
    EXPECT_EQ(s->serial_word1, serial_word);
    EXPECT_EQ(s->h, h);

    // Version 6: serial latches zeroed, controller ports kept as they were.
    disturb(s, 1);
    // Set after the payload was saved, so finding it after the load shows that the live ports were
    // kept.
    input_set_pad_state(machine()->input, 5, 0x0ABC);
    ASSERT_TRUE(load(s, older_form(v10, 6, false), 6));
    EXPECT_EQ(s->serial_word1, 0);
    EXPECT_EQ(s->strobe, 0);
    EXPECT_EQ(machine()->input.pad_words[5], 0x0ABC);
    EXPECT_EQ(s->muldiv.wrmpya, 0x42) << "the 96-byte timing block follows a 222-byte DMA block";

    // Version 7 with the 216-byte DMA block: the 40-byte timing block, statistics cleared.
    disturb(s, 1);
    ASSERT_TRUE(load(s, older_form(v10, 7, true), 7));
    EXPECT_EQ(s->h, h);
    EXPECT_EQ(s->v, v);
    EXPECT_EQ(s->muldiv.wrdiv, wrdiv);
    EXPECT_EQ(s->muldiv.rddiv, rddiv);
    EXPECT_EQ(s->muldiv.wrmpya, 0) << "the old block has no WRMPYA";
    EXPECT_EQ(s->irq_count, 0u);
    EXPECT_EQ(s->serial_word1, serial_word);
    EXPECT_EQ(dma_get_hdma_reload_mask(s->dma), 0);
    // WRAM sits 62 bytes earlier in this older payload, 6 from the DMA block and 56 from the
    // timing block. A match against its place in the current payload shows that the load followed
    // the shorter blocks.
    EXPECT_EQ(std::memcmp(s->wram, &v10[24 + 99255 + 222 + 66664 + 8192 + 96], 131072), 0);
}

}  // namespace
