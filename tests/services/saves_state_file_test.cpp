// Save-state files: round trips through every entry point, refusals that change nothing.
// Also other ROMs' states, truncations, older versions, guarded states and size checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "console/machine.h"
#include "console/runtime_init.h"
#include "console/snes.h"
#include "platform/platform.h"
#include "runtime/cpu_bus.h"
#include "runtime/cpu_state.h"
#include "runtime/frame_driver.h"
#include "services/rsguard.h"
#include "services/savestate_file.h"
#include "game/savestate_run_state.h"
#include "services/savestate_slots.h"
#include "base/savestate_stream.h"
#include "services/support/saves_fixture.h"

namespace {

// Calls the writer twice: a null buffer of size 0 only returns the byte count, then the same call
// fills a vector of that size. The machine must not change between the two calls, or the sizes
// would disagree. Settings on the fixture apply here too, so a state identity set beforehand gives
// a guarded container instead of a plain state.
std::vector<uint8_t> state_in_memory() {
    uint64_t need = savestate_write_buffer(*machine(), nullptr, 0);
    std::vector<uint8_t> out(need);
    EXPECT_EQ(savestate_write_buffer(*machine(), out.data(), out.size()), need) << "measuring gives what a write returns";
    return out;
}

// Writes four bytes, lowest first, without a bounds check, so the caller must have at + 4 bytes in
// range. For example, version 5 at offset 4 becomes 05 00 00 00.
void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}

// A state of an older version, written the way that version laid it out.
std::vector<uint8_t> state_of_version(uint32_t version) {
    // The version is held by the machine, not by the stream, so it has to be set before both
    // passes. Measuring under one version and writing under another would give a vector of the
    // wrong size.
    snes_set_state_version(machine(), version);
    // Starting at position 8 leaves room for the header, so m.position ends as the length of the
    // whole state and not just of its payload.
    StateStream m = savestate_stream_for_measure(8);
    snes_serialize(snes_console(), &m);
    savestate_run_state_write(&m);
    std::vector<uint8_t> out(m.position);
    // Neither stream touches the first eight bytes, so the magic and the version are put in by
    // hand.
    put_u32(out, 0, kStateMagicPlain);
    put_u32(out, 4, version);
    StateStream w = savestate_stream_for_memory_write(out.data(), out.size(), 8);
    snes_serialize(snes_console(), &w);
    savestate_run_state_write(&w);
    // Goes back to the 0 the tests leave between cases; otherwise the old version would stay set
    // on the machine for whatever runs next.
    snes_set_state_version(machine(), 0);
    EXPECT_FALSE(w.error);
    return out;
}

const char* kIdentity = "kestrava-test-identity";
// The fixture's hook takes a plain function, so the text is handed over through this one. Setting
// the hook is what turns a written state into a guarded container.
const char* identity() { return kIdentity; }

TEST(SaveStateFile, SaveChangeLoadRestoresEverythingThroughEachPath) {
    enum Path { Buffer, SlotFile, QuickSlot, Guarded };
    for (Path path : {Buffer, SlotFile, QuickSlot, Guarded}) {
        // Path is an unscoped enum, so a failure shows it as a number: 0 for Buffer up to 3 for
        // Guarded.
        SCOPED_TRACE(path);
        SavesFixture f("roundtrip");
        // Has to come before the state is written, and stay set for the load, because it decides
        // which outer format both sides use.
        if (path == Guarded) f.info.state_identity = identity;
        saves_disturb(3);
        const std::vector<uint8_t> saved = saves_fingerprint();
        // A copy by value, since saves_disturb and the load both act on the running machine. The
        // CPU is compared on its own further down.
        const CpuState cpu_saved = g_cpu;
        std::vector<uint8_t> bytes;
        if (path == Buffer || path == Guarded) bytes = state_in_memory();
        // For the two slot paths the vector stays empty; the state travels only through the slot's
        // file.
        if (path == SlotFile) savestate_slot_op(saves_files(), *machine(), kSlotOpSave, 3);
        if (path == QuickSlot) savestate_slot_op(saves_files(), *machine(), kSlotOpSave, kQuickSlot);
        if (path == Guarded) {
            // The eight bytes are the seven letters and a byte of value 1, which shows that the
            // identity really led to a container and the guarded pass is not a second Buffer pass.
            ASSERT_EQ(std::memcmp(bytes.data(), "RSGUARD\x01", 8), 0);
        }

        saves_disturb(8);
        // Without this difference a load that did nothing would pass the comparison below.
        ASSERT_NE(saves_fingerprint(), saved);
        const uint64_t loads = runtime_state_load_count();
        if (path == Buffer || path == Guarded) {
            EXPECT_TRUE(savestate_load_buffer(saves_files(), *machine(), bytes.data(), bytes.size()));
        }
        // No result is looked at for slot operations. A failed save or load shows up instead in
        // the fingerprint and in the load count.
        if (path == SlotFile) savestate_slot_op(saves_files(), *machine(), kSlotOpLoad, 3);
        if (path == QuickSlot) savestate_slot_op(saves_files(), *machine(), kSlotOpLoad, kQuickSlot);

        const std::vector<uint8_t> now = saves_fingerprint();
        // The search below indexes both vectors with one bound, so unequal sizes must stop the
        // test here.
        ASSERT_EQ(now.size(), saved.size());
        // Looks for the first unequal byte rather than comparing whole vectors, so that a failure
        // names an offset. Reaching now.size() means no byte differs.
        size_t first = 0;
        while (first < now.size() && now[first] == saved[first]) first++;
        EXPECT_EQ(first, now.size()) << "first difference at payload offset " << first;
        // Exactly one more: a successful load counts once, whichever path it came by. The refusal
        // tests expect the same counter to stand still.
        EXPECT_EQ(runtime_state_load_count(), loads + 1);
        EXPECT_EQ(g_cpu.A, cpu_saved.A) << "the running CPU comes back with the machine";
        EXPECT_EQ(g_cpu.master, cpu_saved.master);
        EXPECT_EQ(snes_console()->master_clock, cpu_saved.master) << "the console clock follows the CPU's";
        EXPECT_EQ(g_cpu.wram, runtime_wram()) << "the WRAM pointer is never taken from a file";
    }
}

// Loads that must be refused, each from a sound state changed in one way.
// The program block behind the ROM identity: every field of the CPU and the frame driver at
// its offset, so two fields that trade places fail it. The block is walked by one routine for
// saving and loading, so the saved offsets are the loaded ones.
TEST(SaveStateFile, ProgramBlockFieldsAtTheirOffsets) {
    SavesFixture f("program_block");
    // The markers below go into the live CPU, so its values are kept here and put back once the
    // block is written.
    const CpuState keep = g_cpu;
    // The values differ from one another so that swapped fields show. They need not make sense as
    // CPU state: P does not agree with the flag bytes, and flags such as 0x11 are no booleans.
    // That is fine because this block is only written; a load refuses such contradictions.
    g_cpu.A = 0x1234, g_cpu.X = 0x2345, g_cpu.Y = 0x3456, g_cpu.S = 0x01E0, g_cpu.D = 0x4567;
    g_cpu.DB = 0x7E, g_cpu.PB = 0x81, g_cpu.return_frame_size = 3, g_cpu.P = 0xA5;
    g_cpu.M = 0x11, g_cpu.X_flag = 0x12, g_cpu.E = 0x13, g_cpu.N = 0x14, g_cpu.V = 0x15;
    g_cpu.Z = 0x16, g_cpu.C = 0x17, g_cpu.I = 0x18, g_cpu.D_flag = 0x19, g_cpu.open_bus = 0x1A;
    // Eight different bytes in each clock value, so a lost upper half or a wrong byte order shows
    // as well as a swap.
    g_cpu.cycles = 0x0102030405060708ull;
    g_cpu.master = 0x1112131415161718ull;
    g_cpu.master_at_instruction_start = 0x2122232425262728ull;
    frame_driver_set_resume_state(runtime_machine(), 0x80ABCD, true);
    const uint8_t fastrom = cpu_fastrom;
    cpu_fastrom = 1;

    // Measures from position 0, unlike state_of_version, because no header is written here. The
    // buffer holds only what savestate_run_state_write puts out.
    StateStream m = savestate_stream_for_measure();
    savestate_run_state_write(&m);
    std::vector<uint8_t> b(m.position);
    StateStream w = savestate_stream_for_memory_write(b.data(), b.size());
    savestate_run_state_write(&w);
    // Everything global is put back before the first ASSERT, which would leave the test at once
    // and pass the marker values on to later tests.
    g_cpu = keep;
    cpu_fastrom = fastrom;
    frame_driver_set_resume_state(runtime_machine(), 0, false);
    ASSERT_FALSE(w.error);

    // The ROM identity block comes first and the program block follows it, so offsets in the table
    // count from here. The size check also shows that this call writes nothing besides the two
    // blocks.
    const size_t at = savestate_rom_identity_block_size();
    ASSERT_EQ(b.size(), at + savestate_run_state_size());
    struct Field {
        const char* name;
        size_t offset;   // from the start of the program block
        int size;
        uint64_t value;
    };
    // The entries join without gaps, each starting where the one before ends: cycles at 32 with 8
    // bytes is followed by master at 40. A new field in the middle therefore moves the offset of
    // every entry after it. The last value, 0x49425253, is stored as 53 52 42 49, which reads
    // "SRBI".
    const Field fields[] = {
        {"magic \"CPUR\"", 0, 4, kRunStateMagic},
        {"block size", 4, 4, savestate_run_state_size()},
        {"A", 8, 2, 0x1234},
        {"X", 10, 2, 0x2345},
        {"Y", 12, 2, 0x3456},
        {"S", 14, 2, 0x01E0},
        {"D", 16, 2, 0x4567},
        {"DB", 18, 1, 0x7E},
        {"PB", 19, 1, 0x81},
        {"return-frame size", 20, 1, 3},
        {"P", 21, 1, 0xA5},
        {"M", 22, 1, 0x11},
        {"X flag", 23, 1, 0x12},
        {"E", 24, 1, 0x13},
        {"N", 25, 1, 0x14},
        {"V", 26, 1, 0x15},
        {"Z", 27, 1, 0x16},
        {"C", 28, 1, 0x17},
        {"I", 29, 1, 0x18},
        {"decimal", 30, 1, 0x19},
        {"open bus", 31, 1, 0x1A},
        {"cycles", 32, 8, 0x0102030405060708ull},
        {"master", 40, 8, 0x1112131415161718ull},
        {"master at instruction start", 48, 8, 0x2122232425262728ull},
        {"resume PC", 56, 4, 0x80ABCD},
        {"waiting", 60, 1, 1},
        {"FastROM", 61, 1, 1},
        {"zero", 62, 2, 0},
        {"bridge block tag \"SRBI\"", 64, 4, 0x49425253},
    };
    for (const Field& r : fields) {
        uint64_t got = 0;
        // Puts the value together from its lowest byte up. A at offset 8 is stored as 34 12,
        // giving 0x34 | 0x12 << 8 = 0x1234.
        for (int k = 0; k < r.size; k++) got |= uint64_t(b[at + r.offset + k]) << (8 * k);
        EXPECT_EQ(got, r.value) << r.name << " at " << r.offset;
    }
}

// Where the beam's line sits in a state: the one place that moves when only the line does.
size_t g_line_at = 0;

TEST(SaveStateFile, RefusedStatesChangeNothing) {
    SavesFixture f("refusals");
    saves_disturb(5);
    const std::vector<uint8_t> good = state_in_memory();
    {
        Snes* s = snes_console();
        const uint16_t line = s->v;
        // Flipping the lowest bit changes only the low byte of the line. Since that byte is stored
        // first, the first difference between the two states is where the field starts.
        s->v = uint16_t(line ^ 1);
        const std::vector<uint8_t> moved = state_in_memory();
        // Put back before anything else is checked, so that the machine again matches the state in
        // good.
        s->v = line;
        ASSERT_EQ(moved.size(), good.size());
        // Zero stands for "not found yet" and ends the search loop once it is replaced. It cannot
        // be a real result, as offset 0 belongs to the header's magic.
        g_line_at = 0;
        for (size_t i = 0; i < good.size() && !g_line_at; ++i)
            if (good[i] != moved[i]) g_line_at = i;
        ASSERT_NE(g_line_at, 0u);
    }
    const uint32_t block = savestate_run_state_size();
    // The program block is the last thing in the state, so its start is counted back from the end.
    // Cases that damage it need no knowledge of the console payload's length.
    const size_t block_at = good.size() - block;
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas below cannot capture anything. That is why the
        // position of the beam's line is kept in a variable outside the test.
        void (*change)(std::vector<uint8_t>&, size_t block_at);
    };
    // Offsets inside the program block follow the table in the test before: 8 + 14 + 1 = 23 is the
    // X flag and 8 + 13 = 21 is P, whose bit 0 is carry. The beam line case stores 00 69, which
    // reads as 0x6900 = 26880.
    const Case cases[] = {
        {"version 5", [](std::vector<uint8_t>& b, size_t) { put_u32(b, 4, 5); }},
        {"version 11", [](std::vector<uint8_t>& b, size_t) { put_u32(b, 4, 11); }},
        {"foreign magic", [](std::vector<uint8_t>& b, size_t) { std::memcpy(b.data(), "PK\x03\x04", 4); }},
        {"DSP-1 magic without a DSP-1", [](std::vector<uint8_t>& b, size_t) { put_u32(b, 0, kStateMagicDsp1); }},
        {"no picture block", [](std::vector<uint8_t>& b, size_t) { b[8 + 24 + 99255 + 222] ^= 0xFF; }},
        {"program block tag", [](std::vector<uint8_t>& b, size_t at) { b[at] = 'X'; }},
        {"program block size", [](std::vector<uint8_t>& b, size_t at) { b[at + 4] ^= 1; }},
        {"CPU flag byte 7", [](std::vector<uint8_t>& b, size_t at) { b[at + 8 + 14 + 1] = 7; }},
        {"P against its flags", [](std::vector<uint8_t>& b, size_t at) { b[at + 8 + 13] ^= 0x01; }},
        {"bridge block tag", [](std::vector<uint8_t>& b, size_t at) { b[at + 64] = 0; }},
        {"APU port 9", [](std::vector<uint8_t>& b, size_t at) { b[at + 648 + 64 + 8] = 9; }},
        {"HDMA time owed of a whole frame", [](std::vector<uint8_t>& b, size_t at) {
             // The value is the last but one u64 of the block. A frame of 262 lines with 1364
             // master clocks each is 357368 clocks; only its three low bytes are written, the
             // upper five stay as they were saved.
             const size_t owed = at + savestate_run_state_size() - 16;   // u64, 357368 = $0573F8
             b[owed] = 0xF8, b[owed + 1] = 0x73, b[owed + 2] = 0x05;
         }},
        // A field only the real load can check (the dry pass moves no byte): the console puts
        // itself back, and the loader must leave its state version too.
        {"beam line 26880", [](std::vector<uint8_t>& b, size_t) { b[g_line_at] = 0x00, b[g_line_at + 1] = 0x69; }},
        {"one byte too many", [](std::vector<uint8_t>& b, size_t) { b.push_back(0); }},
        // Cut exactly after the console payload: the console would run under today's CPU.
        {"the title's block missing", [](std::vector<uint8_t>& b, size_t at) {
             // The identity block sits directly before the program block, so cutting at its start
             // removes both.
             b.resize(at - savestate_rom_identity_block_size());
         }},
        {"identity block size", [](std::vector<uint8_t>& b, size_t at) { b[at - savestate_rom_identity_block_size() + 4] ^= 1; }},
        {"identity block cut", [](std::vector<uint8_t>& b, size_t at) { b.resize(at - 20); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new copy, so changes never add up and a refusal belongs to this
        // one change.
        std::vector<uint8_t> bad = good;
        c.change(bad, block_at);
        // Moves the machine away from the contents of the good state. If a damaged one were loaded
        // in whole or in part, the fingerprint would tell.
        saves_disturb(9);
        const std::vector<uint8_t> before = saves_fingerprint();
        const uint64_t loads = runtime_state_load_count();
        // A marker that differs from the usual 0, so a loader that resets the version on refusal
        // is caught as well as one that leaves the file's version behind.
        snes_set_state_version(machine(), 7);
        EXPECT_FALSE(savestate_load_buffer(saves_files(), *machine(), bad.data(), bad.size()));
        EXPECT_NE(savestate_last_error(saves_files())[0], 0) << "a refusal says why";
        EXPECT_EQ(snes_state_version(machine()), 7u) << "the state version is left as it was";
        // Back to 0 before the second fingerprint, so both are taken under the same version.
        snes_set_state_version(machine(), 0);
        EXPECT_EQ(saves_fingerprint(), before);
        EXPECT_EQ(runtime_state_load_count(), loads);
    }
    // The sound state still loads after all of that.
    EXPECT_TRUE(savestate_load_buffer(saves_files(), *machine(), good.data(), good.size()));
    (void)block;
}

// A state names the ROM it was made from; another ROM refuses it with the reason and an
// unchanged machine. States written before the identity existed still load.
TEST(SaveStateFile, StatesOfAnotherRomAreRefused) {
    SavesFixture f("rom_identity");
    uint8_t rom_a[32], rom_b[32];
    // The two identities differ from the first byte on: A0 to BF against B0 to CF. The first six
    // bytes of each are what the refusal message prints.
    for (int i = 0; i < 32; i++) rom_a[i] = uint8_t(0xA0 + i), rom_b[i] = uint8_t(0xB0 + i);
    // Must be set before the state is made, because the writer stores the identity known at that
    // moment.
    savestate_set_rom_identity(rom_a);
    saves_disturb(3);
    const std::vector<uint8_t> made_on_a = state_in_memory();
    const std::vector<uint8_t> wram_a(snes_console()->wram, snes_console()->wram + kSnesWramSize);
    // Counted back from the end: the program block is last and the identity block stands before
    // it. Within that block the tag takes offset 0 and the 32 identity bytes begin at 8.
    const size_t identity_at = made_on_a.size() - savestate_run_state_size() - savestate_rom_identity_block_size();
    ASSERT_EQ(std::memcmp(&made_on_a[identity_at], "ROMI", 4), 0);
    EXPECT_EQ(std::memcmp(&made_on_a[identity_at + 8], rom_a, 32), 0);

    // The machine itself stays the same; only the ROM it claims to run changes, so the identity is
    // the only ground for refusing.
    savestate_set_rom_identity(rom_b);
    saves_disturb(7);
    const std::vector<uint8_t> before = saves_fingerprint();
    const uint64_t loads = runtime_state_load_count();
    EXPECT_FALSE(savestate_load_buffer(saves_files(), *machine(), made_on_a.data(), made_on_a.size()));
    EXPECT_EQ(std::string(savestate_last_error(saves_files())),
              "the state was made from another ROM (its SHA-256 begins a0a1a2a3a4a5, this ROM's b0b1b2b3b4b5)");
    EXPECT_EQ(saves_fingerprint(), before);
    EXPECT_EQ(runtime_state_load_count(), loads);

    // Without the identity block (an earlier version's state) nothing can be checked.
    std::vector<uint8_t> earlier = made_on_a;
    // Cuts out exactly the one block, so that the program block follows the console payload
    // directly.
    earlier.erase(earlier.begin() + long(identity_at), earlier.begin() + long(identity_at + savestate_rom_identity_block_size()));
    EXPECT_TRUE(savestate_load_buffer(saves_files(), *machine(), earlier.data(), earlier.size())) << savestate_last_error(saves_files());
    EXPECT_EQ(std::vector<uint8_t>(snes_console()->wram, snes_console()->wram + kSnesWramSize), wram_a);
    // A machine that does not know its ROM checks nothing either.
    saves_disturb(8);
    // Now the state carries an identity and the machine has none, the reverse of the case above.
    // The last load then has both, and they match.
    savestate_set_rom_identity(nullptr);
    EXPECT_TRUE(savestate_load_buffer(saves_files(), *machine(), made_on_a.data(), made_on_a.size())) << savestate_last_error(saves_files());
    savestate_set_rom_identity(rom_a);
    EXPECT_TRUE(savestate_load_buffer(saves_files(), *machine(), made_on_a.data(), made_on_a.size())) << savestate_last_error(saves_files());
}

// A state is never written when the loader would refuse it: the slot keeps its good state.
TEST(SaveStateFile, AStateTooLargeToLoadIsNeverWritten) {
    SavesFixture f("too_large");
    saves_disturb(2);
    // Puts a sound file in place first. The later write goes to the same name, so its bytes can
    // show whether a refused write touched them.
    ASSERT_TRUE(savestate_write_file(saves_files(), *machine(), "big.sav"));
    const std::vector<uint8_t> good = saves_file_bytes("big.sav");
    // The padding alone is as large as the limit, so together with the rest of the state the total
    // must exceed it. The vector is static, so one buffer serves each call of the hook.
    f.info.state_extra_write = [](StateStream* st) {
        static std::vector<uint8_t> padding(kStateMaxBytes, 0);
        state_transfer(st, padding.data(), padding.size());
    };
    log_capture_begin();
    EXPECT_FALSE(savestate_write_file(saves_files(), *machine(), "big.sav"));
    const std::string err = log_capture_end();
    EXPECT_NE(err.find("Save write error: big.sav: the state would be "), std::string::npos) << err;
    EXPECT_NE(err.find("more than a load accepts (16777216)"), std::string::npos) << err;
    EXPECT_EQ(saves_file_bytes("big.sav"), good);
    // No temporary file may stay behind either, next to the untouched good one.
    EXPECT_FALSE(platform_file_exists("big.sav.tmp"));
}

TEST(SaveStateFile, TruncationAtEveryTenthByteIsRefused) {
    SavesFixture f("truncation");
    saves_disturb(2);
    const std::vector<uint8_t> good = state_in_memory();
    saves_disturb(6);
    const std::vector<uint8_t> before = saves_fingerprint();
    const uint64_t loads = runtime_state_load_count();
    int accepted = 0;
    // Starts with length 0 and stops short of the full size, so no complete state is among the
    // cuts. The buffer behind the pointer is still whole; the loader has only the length to tell
    // it where to stop.
    for (size_t cut = 0; cut < good.size(); cut += 10)
        if (savestate_load_buffer(saves_files(), *machine(), good.data(), cut)) accepted++;
    // Counting the accepted cuts gives one failure with a number instead of one for each cut. The
    // machine is also compared just once, after all of them.
    EXPECT_EQ(accepted, 0);
    EXPECT_EQ(saves_fingerprint(), before);
    EXPECT_EQ(runtime_state_load_count(), loads);
}

TEST(SaveStateFile, OlderVersionsLoad) {
    // These are the accepted old versions; the refusal test covers 5 just below and 11 just above
    // them.
    for (uint32_t version : {6u, 7u, 8u, 9u, 10u}) {
        SCOPED_TRACE(version);
        SavesFixture f("versions");
        // The version doubles as the seed, so each pass saves different contents and cannot pass
        // on what an earlier one left.
        saves_disturb(int(version));
        const std::vector<uint8_t> wram_saved(snes_console()->wram, snes_console()->wram + kSnesWramSize);
        const uint16_t a_saved = g_cpu.A;
        const std::vector<uint8_t> bytes = state_of_version(version);
        saves_disturb(40);
        EXPECT_TRUE(savestate_load_buffer(saves_files(), *machine(), bytes.data(), bytes.size())) << savestate_last_error(saves_files());
        EXPECT_EQ(std::vector<uint8_t>(snes_console()->wram, snes_console()->wram + kSnesWramSize), wram_saved);
        EXPECT_EQ(g_cpu.A, a_saved);
        // state_of_version has set the version back to 0, so the value seen here comes from the
        // load itself. A refused load, in contrast, leaves the version alone.
        EXPECT_EQ(snes_state_version(machine()), version) << "the loader leaves the version it loaded";
        snes_set_state_version(machine(), 0);
    }
}

TEST(SaveStateFile, TrailingBytesWithoutATitleReaderAreIgnored) {
    SavesFixture f("trailing");
    // Both hooks are cleared before the state is made, so it holds nothing from the title and
    // nobody reads past its end. With the fixture's hooks left in place, the refusal test expects
    // a single extra byte to be refused.
    f.info.state_extra_write = nullptr;
    f.info.state_extra_read = nullptr;
    saves_disturb(4);
    std::vector<uint8_t> bytes = state_in_memory();
    const std::vector<uint8_t> wram_saved(snes_console()->wram, snes_console()->wram + kSnesWramSize);
    bytes.insert(bytes.end(), 100, 0xAB);
    saves_disturb(12);
    EXPECT_TRUE(savestate_load_buffer(saves_files(), *machine(), bytes.data(), bytes.size()));
    EXPECT_EQ(std::vector<uint8_t>(snes_console()->wram, snes_console()->wram + kSnesWramSize), wram_saved);
}

// A state file carries a check of all its bytes: one flipped byte anywhere (the header, the
// first kilobytes, the console's memory, the title's block, the check itself) is refused as a
// damaged file and the machine stays as it was. A file written before the check existed (the
// bare state) still loads, and the state in memory (rewind, run-ahead) carries no check.
TEST(SaveStateFile, ADamagedStateFileIsRefused) {
    SavesFixture f("damaged");
    saves_disturb(3);
    const std::string path = f.dir + "/damaged.sav";
    ASSERT_TRUE(savestate_write_file(saves_files(), *machine(), path.c_str()));
    const std::vector<uint8_t> good = saves_file_bytes(path);
    // Taken while the machine is still as it was for the file, so the two can be compared byte for
    // byte. The file is longer only by the check at its end.
    const std::vector<uint8_t> bare = state_in_memory();
    ASSERT_EQ(good.size(), bare.size() + kStateCheckBytes);
    EXPECT_TRUE(std::equal(bare.begin(), bare.end(), good.begin())) << "the state itself is unchanged";
    const std::vector<uint8_t> saved = saves_fingerprint();

    const size_t offsets[] = {0, 5, 9, 100, 1000, 4000, 8 + 24 + 60000, good.size() / 2,
                              good.size() - kStateCheckBytes - 1,   // the title's block
                              good.size() - 8, good.size() - 1};    // the check's length and sum
    for (size_t at : offsets) {
        SCOPED_TRACE(at);
        std::vector<uint8_t> bad = good;
        // Changes a single bit, the smallest damage the check has to notice.
        bad[at] ^= 0x10;
        saves_write_bytes(path, bad);
        saves_disturb(11);
        const std::vector<uint8_t> before = saves_fingerprint();
        const uint64_t loads = runtime_state_load_count();
        // Keeps the expected error output of the refused load out of the test log; the text is
        // checked through the last error instead.
        log_capture_begin();
        EXPECT_FALSE(savestate_load_file(saves_files(), *machine(), path.c_str()));
        log_capture_end();
        // rfind with position 0 can only match at the start, so this tests for a prefix and leaves
        // the rest of the message open.
        EXPECT_EQ(std::string(savestate_last_error(saves_files())).rfind("the state file is damaged: " + path, 0), 0u)
            << savestate_last_error(saves_files());
        EXPECT_EQ(saves_fingerprint(), before);
        EXPECT_EQ(runtime_state_load_count(), loads);
    }
    // The sound file, and a file of the older layout without a check, load.
    for (const std::vector<uint8_t>* bytes : {&good, &bare}) {
        // The bare state replaces the file on the second pass. It has no check at its end and is
        // taken as the older layout, not as a damaged file.
        saves_write_bytes(path, *bytes);
        saves_disturb(12);
        EXPECT_TRUE(savestate_load_file(saves_files(), *machine(), path.c_str())) << savestate_last_error(saves_files());
        EXPECT_EQ(saves_fingerprint(), saved);
    }
    // A slot reads through the same check.
    char slot[128];
    // The damaged file is written straight to the slot's path below and not through a slot save,
    // so the directories have to exist first.
    savestate_make_dirs(saves_files());
    savestate_slot_path(saves_files(), 4, slot, sizeof slot);
    std::vector<uint8_t> bad = good;
    bad[4000] ^= 1;
    saves_write_bytes(slot, bad);
    // An empty slot would leave the machine unchanged too, so the file must be seen before the
    // refusal means anything.
    ASSERT_EQ(savestate_slot_exists(saves_files(), 4), 1) << slot;
    saves_disturb(13);
    const std::vector<uint8_t> before = saves_fingerprint();
    log_capture_begin();
    savestate_slot_op(saves_files(), *machine(), 0, 4);
    log_capture_end();
    EXPECT_EQ(saves_fingerprint(), before);
    EXPECT_EQ(std::string(savestate_last_error(saves_files())).rfind("the state file is damaged", 0), 0u) << savestate_last_error(saves_files());
}

TEST(SaveStateFile, GuardedStatesRefuseDamageAndOtherIdentities) {
    SavesFixture f("guarded");
    f.info.state_identity = identity;
    saves_disturb(1);
    const std::vector<uint8_t> wrapped = state_in_memory();
    // Measuring must count the container's own bytes as well, since callers size their buffers by
    // it.
    ASSERT_EQ(wrapped.size(), savestate_write_buffer(*machine(), nullptr, 0));
    const size_t n = wrapped.size();
    saves_disturb(2);
    const std::vector<uint8_t> before = saves_fingerprint();
    // The offsets sit on the container's borders: 0 and 7 are the ends of the magic, 47 is the
    // last byte before the inner state, 48 its first, n - 5 its last, and n - 1 the last byte of
    // the four behind it.
    for (size_t at : {size_t(0), size_t(7), size_t(8), size_t(20), size_t(47), size_t(48), n / 2, n - 5, n - 1}) {
        SCOPED_TRACE(at);
        std::vector<uint8_t> bad = wrapped;
        bad[at] ^= 0x20;
        EXPECT_FALSE(savestate_load_buffer(saves_files(), *machine(), bad.data(), bad.size()));
    }
    // The plain state inside is refused while the title expects a container.
    EXPECT_FALSE(savestate_load_buffer(saves_files(), *machine(), wrapped.data() + 48, n - 52));
    EXPECT_EQ(saves_fingerprint(), before);
    // The same bytes load when whole, so the refusals above came from the changes made to them.
    EXPECT_TRUE(savestate_load_buffer(saves_files(), *machine(), wrapped.data(), n));
}

TEST(SaveStateFile, GateRefusesSavesAndLoadsQuietly) {
    SavesFixture f("gate");
    // Made while the gate is still open, since a closed gate makes the writer return 0 and there
    // would be nothing to try loading.
    const std::vector<uint8_t> bytes = state_in_memory();
    f.info.state_gate = [] { return false; };
    EXPECT_EQ(savestate_write_buffer(*machine(), nullptr, 0), 0u);
    EXPECT_FALSE(savestate_write_file(saves_files(), *machine(), "saves_gate.sav"));
    EXPECT_FALSE(platform_file_exists("saves_gate.sav"));
    EXPECT_FALSE(savestate_load_buffer(saves_files(), *machine(), bytes.data(), bytes.size()));
    // A closed gate is not treated as an error: the load returns false but leaves no message,
    // unlike the refusals of bad states.
    EXPECT_STREQ(savestate_last_error(saves_files()), "");
}

TEST(SaveStateFile, FileSizesAreCheckedBeforeReading) {
    SavesFixture f("sizes");
    saves_write_bytes("empty.sav", {});
    EXPECT_FALSE(savestate_load_file(saves_files(), *machine(), "empty.sav"));
    EXPECT_NE(std::string(savestate_last_error(saves_files())).find("empty"), std::string::npos);
    // One byte over the limit: 16777217 against 16777216, the number the message has to name.
    std::vector<uint8_t> big(kStateMaxBytes + 1, 0);
    saves_write_bytes("big.sav", big);
    EXPECT_FALSE(savestate_load_file(saves_files(), *machine(), "big.sav"));
    EXPECT_NE(std::string(savestate_last_error(saves_files())).find("16777216"), std::string::npos);
    // Exactly the limit is read, and refused only for what it holds.
    big.pop_back();
    // Now exactly 16777216 zero bytes. The complaint about the magic proves that the size was
    // accepted and the contents were looked at.
    saves_write_bytes("limit.sav", big);
    EXPECT_FALSE(savestate_load_file(saves_files(), *machine(), "limit.sav"));
    EXPECT_NE(std::string(savestate_last_error(saves_files())).find("magic"), std::string::npos);
    EXPECT_FALSE(savestate_load_file(saves_files(), *machine(), "absent.sav"));
}

}  // namespace

// A load serves the machine it is handed: one without a console refuses, and the console the
// process runs is left as it was.
TEST(SaveStateFile, ALoadGoesIntoTheMachineItIsHanded) {
    SavesFixture f("handed");
    saves_disturb(3);
    const std::vector<uint8_t> good = state_in_memory();
    saves_disturb(8);
    const std::vector<uint8_t> before = saves_fingerprint();
    const uint64_t loads = runtime_state_load_count();
    ::Machine idle;
    // The bytes are sound and load further down, so the empty machine is the only reason to
    // refuse.
    EXPECT_FALSE(savestate_load_buffer(saves_files(), idle, good.data(), good.size()));
    EXPECT_STREQ(savestate_last_error(saves_files()), "there is no console to load into");
    EXPECT_EQ(saves_fingerprint(), before);
    EXPECT_EQ(runtime_state_load_count(), loads);
    EXPECT_TRUE(savestate_load_buffer(saves_files(), *machine(), good.data(), good.size()));
    // Shows that the last load really moved the machine, so the unchanged fingerprint after the
    // refusal was not due to equal contents.
    EXPECT_NE(saves_fingerprint(), before);
}
