// The DSP-1's instruction set, one word at a time. The words are built here from the field
// layout (not by the assembler), and every expected value comes from the arithmetic rule.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "coprocessors/dsp1.h"

namespace {

// Field layout of the three instruction classes.
uint32_t op_word(unsigned alu, unsigned pselect, bool acc_b, unsigned src, unsigned dst, unsigned dpl = 0,
                 unsigned dph_m = 0, bool rp_decrement = false, bool ret = false) {
    // The fields are not masked, so an argument wider than its field spills into the next one.
    // Bits 23-22 are 00 for a plain operation and 01 with the return bit: INC A with a return is 1
    // << 22 | 9 << 16 = $490000.
    return (ret ? 1u : 0u) << 22 | pselect << 20 | alu << 16 | (acc_b ? 1u : 0u) << 15 | dpl << 13 | dph_m << 9 |
           (rp_decrement ? 1u : 0u) << 8 | src << 4 | dst;
}
// Class 3 in the top two bits, the 16-bit value in bits 21-6 and the destination in bits 3-0:
// loading $ABCD into DP gives $EAF344.
uint32_t ld_word(uint16_t value, unsigned dst) { return 3u << 22 | uint32_t(value) << 6 | dst; }
// The target has 11 bits (12-2) and the branch code the nine above them: a jump with code $100 to
// $234 gives $A008D0.
uint32_t jp_word(unsigned brch, unsigned target) { return 2u << 22 | brch << 13 | target << 2; }

// Source and destination numbers.
enum { S_TRB = 0, S_A, S_B, S_TR, S_DP, S_RP, S_RO, S_SGN, S_DR, S_DRNF, S_SR, S_SIM, S_SIL, S_K, S_L, S_MEM };
// Each name's position is its field code, so the order must not change; D_MEM comes out as 15, the
// last code that four bits hold.
enum { D_NON = 0, D_A, D_B, D_TR, D_DP, D_RP, D_DR, D_SR, D_SOL, D_SOM, D_K, D_KLR, D_KLM, D_L, D_TRB, D_MEM };
// ALU operand choice.
enum { P_RAM = 0, P_IDB, P_M, P_N };

// Owns one chip and frees it through its own destroy function, so a test that declares a new Chip
// starts from the state that dsp1_create gives.
struct Chip {
    std::unique_ptr<Dsp1, void (*)(Dsp1*)> d{dsp1_create(), dsp1_destroy};
    Chip() { d->firmware_present = 1; }
    // Runs one word placed at the current PC.
    void run(uint32_t word) {
        // The word goes wherever the PC stands, so a test can set the PC, or run words one after
        // another across jumps, without laying out a program first.
        d->program_rom[d->pc] = word;
        dsp1_step(d.get());
    }
};

// One ALU word: q is the accumulator before it and r after it, p is the operand, and the old flags
// are those of the accumulator being used.
struct AluCase {
    const char* what;
    unsigned alu;
    bool acc_b;
    uint16_t q, p;
    uint8_t other_carry;          // C of the other accumulator
    uint8_t old_ov1, old_s1;
    uint16_t r;
    Dsp1AluFlags flags;           // ov0, ov1, z, c, s0, s1
};

TEST(Upd7725, AluOperationsAndFlags) {
    // Rows worth tracing: $1234 + $FFFF + 1 is $11234, so the result equals q and C must still be
    // set; SBB gives 5 - 2 - 1 = 2; SHL2 and SHL4 fill with ones, so $1234 becomes $234F. DEC and
    // INC get $5555 as operand to show that they ignore it.
    const AluCase cases[] = {
        {"OR", 1, false, 0x1200, 0x0034, 0, 0, 0, 0x1234, {0, 0, 0, 0, 0, 0}},
        {"AND", 2, false, 0xF0F0, 0x3C3C, 0, 0, 0, 0x3030, {0, 0, 0, 0, 0, 0}},
        {"XOR to zero", 3, false, 0xFFFF, 0xFFFF, 0, 0, 0, 0x0000, {0, 0, 1, 0, 0, 0}},
        {"SUB borrows", 4, false, 0x0000, 0x0001, 0, 0, 0, 0xFFFF, {0, 0, 0, 1, 1, 1}},
        {"SUB overflows", 4, false, 0x8000, 0x0001, 0, 0, 0, 0x7FFF, {1, 1, 0, 0, 0, 0}},
        {"ADD overflows", 5, false, 0x7FFF, 0x0001, 0, 0, 0, 0x8000, {1, 1, 0, 0, 1, 1}},
        {"ADD carries to zero", 5, false, 0xFFFF, 0x0001, 0, 0, 0, 0x0000, {0, 0, 1, 1, 0, 0}},
        {"ADC of $FFFF with carry keeps q and carries", 7, false, 0x1234, 0xFFFF, 1, 0, 0, 0x1234, {0, 0, 0, 1, 0, 0}},
        {"ADC on B takes the carry of A", 7, true, 0x0001, 0x0001, 1, 0, 0, 0x0003, {0, 0, 0, 0, 0, 0}},
        {"SBB takes the other carry", 6, false, 0x0005, 0x0002, 1, 0, 0, 0x0002, {0, 0, 0, 0, 0, 0}},
        {"DEC borrows", 8, false, 0x0000, 0x5555, 0, 0, 0, 0xFFFF, {0, 0, 0, 1, 1, 1}},
        {"INC overflows", 9, true, 0x7FFF, 0x5555, 0, 0, 0, 0x8000, {1, 1, 0, 0, 1, 1}},
        {"CMP", 10, false, 0x00FF, 0, 0, 0, 0, 0xFF00, {0, 0, 0, 0, 1, 1}},
        {"SHR1 keeps the sign", 11, false, 0x8003, 0, 0, 0, 0, 0xC001, {0, 0, 0, 1, 1, 1}},
        {"SHL1 shifts in the other carry", 12, false, 0x8001, 0, 1, 0, 0, 0x0003, {0, 0, 0, 1, 0, 0}},
        {"SHL1 on B shifts in the carry of A", 12, true, 0x0001, 0, 1, 0, 0, 0x0003, {0, 0, 0, 0, 0, 0}},
        {"SHL2", 13, false, 0x4001, 0, 0, 0, 0, 0x0007, {0, 0, 0, 0, 0, 0}},
        {"SHL4", 14, false, 0x1234, 0, 0, 0, 0, 0x234F, {0, 0, 0, 0, 0, 0}},
        {"XCHG", 15, false, 0x1234, 0, 0, 0, 0, 0x3412, {0, 0, 0, 0, 0, 0}},
        // OV1 remembers an overflow: S1 keeps the sign it had, and a second overflow back in
        // the other direction clears OV1.
        {"ADD after an overflow keeps S1", 5, false, 0x0001, 0x0001, 0, 1, 1, 0x0002, {0, 1, 0, 0, 0, 1}},
        {"second overflow undoing the first", 5, false, 0x8000, 0x8000, 0, 1, 1, 0x0000, {1, 0, 1, 1, 0, 1}},
        {"second overflow the same way", 5, false, 0x7FFF, 0x0001, 0, 1, 1, 0x8000, {1, 1, 0, 0, 1, 1}},
        {"logic op clears OV1 but S1 follows the old OV1", 1, false, 0x0000, 0x0001, 0, 1, 1, 0x0001, {0, 0, 0, 0, 0, 1}},
    };
    for (const AluCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new chip for each row keeps the flags and accumulators of one row out of the next.
        Chip chip;
        Dsp1& d = *chip.d;
        (c.acc_b ? d.b : d.a) = c.q;
        // OV1 and S1 are history of the accumulator in use, while the carry that goes in belongs
        // to the other one; the two are therefore set on opposite flag sets.
        Dsp1AluFlags& own = c.acc_b ? d.flags_b : d.flags_a;
        own.ov1 = c.old_ov1;
        own.s1 = c.old_s1;
        (c.acc_b ? d.flags_a : d.flags_b).c = c.other_carry;
        // The operand travels from TR over the internal bus, which leaves both accumulators free
        // for the values under test.
        d.tr = c.p;
        chip.run(op_word(c.alu, P_IDB, c.acc_b, S_TR, D_NON));
        EXPECT_EQ(c.acc_b ? d.b : d.a, c.r);
        EXPECT_EQ(own.ov0, c.flags.ov0);
        EXPECT_EQ(own.ov1, c.flags.ov1);
        EXPECT_EQ(own.z, c.flags.z);
        EXPECT_EQ(own.c, c.flags.c);
        EXPECT_EQ(own.s0, c.flags.s0);
        EXPECT_EQ(own.s1, c.flags.s1);
        // Nothing has written the other accumulator since the chip was made, so any value but 0
        // means the word went to the wrong side.
        EXPECT_EQ(c.acc_b ? d.a : d.b, 0) << "the other accumulator is untouched";
    }
}

TEST(Upd7725, AluOperandChoiceAndAluZeroChangesNothing) {
    Chip chip;
    Dsp1& d = *chip.d;
    // DP selects the RAM word that the P_RAM operand reads below.
    d.dp = 0x21;
    d.data_ram[0x21] = 0x0100;
    d.k = 0x4000;   // 0.5 x 0.5: M = $2000, N = 0
    d.l = 0x4000;
    chip.run(op_word(0, 0, false, S_TRB, D_NON));   // a no-op word; the multiplier runs after it
    ASSERT_EQ(d.m, 0x2000);
    ASSERT_EQ(d.n, 0x0000);
    d.a = 1;
    // The operand is the RAM word at DP: 1 + $0100 = $0101.
    chip.run(op_word(5, P_RAM, false, S_TRB, D_NON));
    EXPECT_EQ(d.a, 0x0101);
    // K and L have not changed, so M still holds $2000: $0101 + $2000 = $2101.
    chip.run(op_word(5, P_M, false, S_TRB, D_NON));
    EXPECT_EQ(d.a, 0x2101);
    d.k = 0xFFFF;   // -1 x 1: M = $FFFF, N = $FFFE
    d.l = 0x0001;
    // The product of the new K and L appears only at the end of a word, so one idle word has to
    // pass before N can serve as an operand.
    chip.run(op_word(0, 0, false, S_TRB, D_NON));
    // $2101 AND $FFFE clears just the lowest bit and leaves $2100.
    chip.run(op_word(2, P_N, false, S_TRB, D_NON));
    EXPECT_EQ(d.a, 0x2100);
    EXPECT_EQ(d.m, 0xFFFF);
    // With all six flags set beforehand, a single one cleared by ALU code 0 makes the sum below
    // fall short of 6.
    d.flags_a = {1, 1, 1, 1, 1, 1};
    const uint16_t a = d.a;
    chip.run(op_word(0, P_IDB, false, S_TR, D_NON));
    EXPECT_EQ(d.a, a);
    EXPECT_EQ(d.flags_a.ov0 + d.flags_a.ov1 + d.flags_a.z + d.flags_a.c + d.flags_a.s0 + d.flags_a.s1, 6);
}

TEST(Upd7725, MultiplierFollowsKAndLAfterEveryWord) {
    struct Case {
        uint16_t k, l, m, n;
    };
    // M = (K x L) >> 15 and N = (K x L) << 1, signed, both cut to 16 bits.
    const Case cases[] = {
        {0x4000, 0x4000, 0x2000, 0x0000},
        {0x8000, 0x8000, 0x8000, 0x0000},
        {0xFFFF, 0x0001, 0xFFFF, 0xFFFE},
        {0x1234, 0x0567, 0x00C4, 0xADD8},
        {0x7FFF, 0x8001, 0x8001, 0xFFFE},
    };
    // $1234 x $0567 is $6256EC: shifted right by 15 it gives M = $00C4, and shifted left by 1 and
    // cut it gives N = $ADD8. $8000 squared gives +1.0, which does not fit, so M stays $8000.
    for (const Case& c : cases) {
        Chip chip;
        chip.d->k = c.k;
        chip.d->l = c.l;
        chip.run(op_word(0, 0, false, S_TRB, D_NON));
        // Both factors must be sign-extended before the multiplication. For $FFFF x 1 the product
        // is -1, and the right shift keeps it -1, hence M = $FFFF.
        const int64_t product = int64_t(int16_t(c.k)) * int16_t(c.l);
        // M is checked against the rule as well as the table, which also guards the table's own
        // numbers; N is checked against the table alone.
        EXPECT_EQ(chip.d->m, uint16_t(product >> 15)) << std::hex << c.k << " x " << c.l;
        EXPECT_EQ(chip.d->m, c.m);
        EXPECT_EQ(chip.d->n, c.n);
    }
}

TEST(Upd7725, SourcesAndTheRequestBit) {
    Chip chip;
    Dsp1& d = *chip.d;
    d.dr = 0xBEEF;
    // DRNF has to come before DR here: the DR read raises RQM, and nothing in this test lowers it
    // again.
    chip.run(op_word(0, 0, false, S_DRNF, D_A));
    EXPECT_EQ(d.a, 0xBEEF);
    EXPECT_EQ(d.sr.rqm, 0) << "the plain DR source leaves RQM";
    chip.run(op_word(0, 0, false, S_DR, D_B));
    EXPECT_EQ(d.b, 0xBEEF);
    EXPECT_EQ(d.sr.rqm, 1) << "reading DR asks the S-CPU for the next transfer";
    // SGN gives the limit to saturate to, chosen by S1 of A. After $7FFF + 1 the wrapped result is
    // negative and S1 is 1, so the right limit is the positive one, $7FFF.
    d.flags_a.s1 = 0;
    chip.run(op_word(0, 0, false, S_SGN, D_TR));
    EXPECT_EQ(d.tr, 0x8000);
    d.flags_a.s1 = 1;
    chip.run(op_word(0, 0, false, S_SGN, D_TR));
    EXPECT_EQ(d.tr, 0x7FFF);
    // $3FF is the highest address that the 10-bit RP can hold.
    d.rp = 0x3FF;
    d.data_rom[0x3FF] = 0x1357;
    chip.run(op_word(0, 0, false, S_RO, D_TRB));
    EXPECT_EQ(d.trb, 0x1357);
    // RQM is still set from the DR read above, so the status word is $8000 for RQM plus $0400 for
    // DRC.
    d.sr.drc = 1;
    chip.run(op_word(0, 0, false, S_SR, D_A));
    EXPECT_EQ(d.a, 0x8400) << "RQM and DRC";
}

TEST(Upd7725, LoadDestinations) {
    Chip chip;
    Dsp1& d = *chip.d;
    // DP keeps the low 8 bits of the value; RP, next, keeps 10: $ABCD & $3FF = $3CD.
    chip.run(ld_word(0xABCD, D_DP));
    EXPECT_EQ(d.dp, 0xCD);
    chip.run(ld_word(0xABCD, D_RP));
    EXPECT_EQ(d.rp, 0x3CD);
    chip.run(ld_word(0x1234, D_SOL));
    EXPECT_EQ(d.so, 0x1234);
    chip.run(ld_word(0x8001, D_SOM));
    EXPECT_EQ(d.so, 0x8001) << "SOM stores the value unreversed, as SOL does";
    // RP still points at $3CD from the load above, and KLR fills L from that data ROM word while K
    // takes the loaded value.
    d.data_rom[0x3CD] = 0x0777;
    chip.run(ld_word(0x0102, D_KLR));
    EXPECT_EQ(d.k, 0x0102);
    EXPECT_EQ(d.l, 0x0777);
    d.dp = 0x8F;   // (DP & $BF) | $40 = $CF
    d.data_ram[0xCF] = 0x4444;
    // KLM works the other way round: the loaded value goes to L, and K comes from RAM with bit 6
    // of the address forced on.
    chip.run(ld_word(0x0303, D_KLM));
    EXPECT_EQ(d.l, 0x0303);
    EXPECT_EQ(d.k, 0x4444);
    // The forced bit was for KLM's read only; DP itself is still $8F, and that is where this store
    // lands.
    chip.run(ld_word(0x5555, D_MEM));
    EXPECT_EQ(d.data_ram[0x8F], 0x5555);
    chip.run(ld_word(0x6666, D_DR));
    EXPECT_EQ(d.dr, 0x6666);
    EXPECT_EQ(d.sr.rqm, 1);
}

// In the status word RQM is bit 15, DRS bit 12 and DRC bit 10. DRS survives a store only as far as
// the word composed before the store shows it.
TEST(Upd7725, StatusStoreKeepsRequestAndTakesDrsFromTheComposedWord) {
    struct Case {
        const char* what;
        uint8_t drc, drs, rqm;
        uint16_t value;
        uint8_t want_drc, want_drs, want_rqm;
    };
    // The last row shows that the old mode decides: the store switches to 16-bit mode, yet DRS is
    // lost because it was hidden when the word was composed. In the third row bit 12 of $9000 does
    // not reach DRS either.
    const Case cases[] = {
        {"8-bit mode hides DRS, so a set DRS is lost", 1, 1, 0, 0x0400, 1, 0, 0},
        {"16-bit mode keeps DRS", 0, 1, 0, 0x0000, 0, 1, 0},
        {"RQM is never written", 0, 0, 1, 0x9000, 0, 0, 1},
        {"to 16-bit mode from 8-bit", 1, 1, 1, 0x0000, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chip chip;
        chip.d->sr.drc = c.drc;
        chip.d->sr.drs = c.drs;
        chip.d->sr.rqm = c.rqm;
        chip.run(ld_word(c.value, D_SR));
        EXPECT_EQ(chip.d->sr.drc, c.want_drc);
        EXPECT_EQ(chip.d->sr.drs, c.want_drs);
        EXPECT_EQ(chip.d->sr.rqm, c.want_rqm);
    }
    // RQM and DRS are clear on a new chip and cannot be stored, so $6F83, which has neither bit,
    // must read back unchanged.
    Chip chip;
    chip.run(ld_word(0x6F83, D_SR));
    EXPECT_EQ(dsp1_status_word(chip.d->sr), 0x6F83) << "P0 P1 EI SIC SOC DRC DMA USF0 USF1";
}

TEST(Upd7725, PointerStepsGiveWayToMovesIntoThePointers) {
    Chip chip;
    Dsp1& d = *chip.d;
    // Low nibble up with its carry kept in the nibble, then the high nibble XOR 3.
    d.dp = 0x1F;
    // $1F: the low nibble goes from F to 0 without touching the high one, giving $10, and then 1
    // XOR 3 = 2 gives $20.
    chip.run(op_word(0, 0, false, S_TRB, D_NON, 1, 3));
    EXPECT_EQ(d.dp, 0x20);
    d.dp = 0x10;
    // The decrement wraps inside the nibble as well: $10 becomes $1F, not $0F. DPL code 3, next,
    // clears the low nibble.
    chip.run(op_word(0, 0, false, S_TRB, D_NON, 2, 0));
    EXPECT_EQ(d.dp, 0x1F);
    chip.run(op_word(0, 0, false, S_TRB, D_NON, 3, 0));
    EXPECT_EQ(d.dp, 0x10);
    d.tr = 0x0042;
    // Were the steps applied after the move, $42 would become $73.
    chip.run(op_word(0, 0, false, S_TR, D_DP, 1, 3, true));
    EXPECT_EQ(d.dp, 0x42) << "a move into DP ignores DPL and DPH-M";
    // The word above also asked for an RP decrement, so RP is set afresh before its wrap from 0 to
    // $3FF is tested.
    d.rp = 0;
    chip.run(op_word(0, 0, false, S_TRB, D_NON, 0, 0, true));
    EXPECT_EQ(d.rp, 0x3FF);
    d.tr = 0x0123;
    chip.run(op_word(0, 0, false, S_TR, D_RP, 0, 0, true));
    EXPECT_EQ(d.rp, 0x123) << "a move into RP ignores RPDCR";
    d.rp = 0x10;
    chip.run(op_word(0, 0, false, S_TR, D_DP, 0, 0, true));
    EXPECT_EQ(d.rp, 0x0F) << "a move into DP still decrements RP";
}

TEST(Upd7725, JumpsCallsReturnsAndTheSixteenLevelStack) {
    Chip chip;
    Dsp1& d = *chip.d;
    d.pc = 0x100;
    chip.run(jp_word(0x100, 0x234));
    EXPECT_EQ(d.pc, 0x234);
    // Branch code 0 takes its target from SO and not from the word, whose target field is 0 here.
    d.so = 0xFFFF;
    chip.run(jp_word(0x000, 0));
    EXPECT_EQ(d.pc, 0x7FF) << "JMPSO takes SO's low 11 bits";
    d.pc = 0x010;
    // The call stores PC + 1 at the old SP and then raises SP, so the first return address sits in
    // entry 0.
    chip.run(jp_word(0x140, 0x400));
    EXPECT_EQ(d.pc, 0x400);
    EXPECT_EQ(d.sp, 1);
    EXPECT_EQ(d.stack[0], 0x011) << "the address after the call";
    d.a = 5;
    // One word does both the ALU operation and the return; A and PC are both checked so that
    // neither can suppress the other.
    chip.run(op_word(9, 0, false, S_TRB, D_NON, 0, 0, false, true));   // RT with INC A
    EXPECT_EQ(d.a, 6);
    EXPECT_EQ(d.pc, 0x011);
    EXPECT_EQ(d.sp, 0);
    chip.run(jp_word(0x0FE, 0x300));
    EXPECT_EQ(d.pc, 0x012) << "BRCH $0FE is no jump: the next word";

    // Seventeen calls: the last one wraps SP to 1 and overwrites the oldest return address.
    Chip deep;
    for (int level = 0; level < 17; level++) {
        // The calls start two words apart, so each pushes a different address and a stack entry
        // tells which call wrote it.
        deep.d->pc = uint16_t(0x100 + 2 * level);
        deep.run(jp_word(0x141, 0x600));
    }
    EXPECT_EQ(deep.d->sp, 1);
    // Call 16 (counting from 0) pushes $121 over the $101 of call 0; the $103 of call 1 in the
    // next entry must survive.
    EXPECT_EQ(deep.d->stack[0], 0x100 + 2 * 16 + 1);
    EXPECT_EQ(deep.d->stack[1], 0x100 + 2 * 1 + 1);
}

TEST(Upd7725, ConditionalJumps) {
    using Set = void (*)(Dsp1&, bool);
    // set puts the tested condition into the given state, and jumps_when is the state in which the
    // branch must be taken.
    struct Case {
        unsigned brch;
        Set set;
        bool jumps_when;
    };
    // Flag conditions come in pairs, the lower code jumping when the flag is clear and the code
    // two above it when it is set. $0B0 to $0B3 test only the low nibble of DP, against 0 and F;
    // the high nibbles 3 and 4 are there to catch a test of the whole register.
    const Case cases[] = {
        {0x080, [](Dsp1& d, bool v) { d.flags_a.c = v; }, false},   {0x082, [](Dsp1& d, bool v) { d.flags_a.c = v; }, true},
        {0x084, [](Dsp1& d, bool v) { d.flags_b.c = v; }, false},   {0x086, [](Dsp1& d, bool v) { d.flags_b.c = v; }, true},
        {0x088, [](Dsp1& d, bool v) { d.flags_a.z = v; }, false},   {0x08A, [](Dsp1& d, bool v) { d.flags_a.z = v; }, true},
        {0x08C, [](Dsp1& d, bool v) { d.flags_b.z = v; }, false},   {0x08E, [](Dsp1& d, bool v) { d.flags_b.z = v; }, true},
        {0x090, [](Dsp1& d, bool v) { d.flags_a.ov0 = v; }, false}, {0x092, [](Dsp1& d, bool v) { d.flags_a.ov0 = v; }, true},
        {0x094, [](Dsp1& d, bool v) { d.flags_b.ov0 = v; }, false}, {0x096, [](Dsp1& d, bool v) { d.flags_b.ov0 = v; }, true},
        {0x098, [](Dsp1& d, bool v) { d.flags_a.ov1 = v; }, false}, {0x09A, [](Dsp1& d, bool v) { d.flags_a.ov1 = v; }, true},
        {0x09C, [](Dsp1& d, bool v) { d.flags_b.ov1 = v; }, false}, {0x09E, [](Dsp1& d, bool v) { d.flags_b.ov1 = v; }, true},
        {0x0A0, [](Dsp1& d, bool v) { d.flags_a.s0 = v; }, false},  {0x0A2, [](Dsp1& d, bool v) { d.flags_a.s0 = v; }, true},
        {0x0A4, [](Dsp1& d, bool v) { d.flags_b.s0 = v; }, false},  {0x0A6, [](Dsp1& d, bool v) { d.flags_b.s0 = v; }, true},
        {0x0A8, [](Dsp1& d, bool v) { d.flags_a.s1 = v; }, false},  {0x0AA, [](Dsp1& d, bool v) { d.flags_a.s1 = v; }, true},
        {0x0AC, [](Dsp1& d, bool v) { d.flags_b.s1 = v; }, false},  {0x0AE, [](Dsp1& d, bool v) { d.flags_b.s1 = v; }, true},
        {0x0B0, [](Dsp1& d, bool v) { d.dp = v ? 0x30 : 0x31; }, true},
        {0x0B1, [](Dsp1& d, bool v) { d.dp = v ? 0x30 : 0x31; }, false},
        {0x0B2, [](Dsp1& d, bool v) { d.dp = v ? 0x4F : 0x4E; }, true},
        {0x0B3, [](Dsp1& d, bool v) { d.dp = v ? 0x4F : 0x4E; }, false},
        {0x0B4, [](Dsp1& d, bool v) { d.sr.siack = v; }, false},    {0x0B6, [](Dsp1& d, bool v) { d.sr.siack = v; }, true},
        {0x0B8, [](Dsp1& d, bool v) { d.sr.soack = v; }, false},    {0x0BA, [](Dsp1& d, bool v) { d.sr.soack = v; }, true},
        {0x0BC, [](Dsp1& d, bool v) { d.sr.rqm = v; }, false},      {0x0BE, [](Dsp1& d, bool v) { d.sr.rqm = v; }, true},
    };
    for (const Case& c : cases) {
        // Both states run for each code, so a branch that is always or never taken fails one of
        // them.
        for (bool state : {false, true}) {
            SCOPED_TRACE(testing::Message() << "BRCH $" << std::hex << c.brch << " condition " << state);
            Chip chip;
            chip.d->pc = 0x020;
            c.set(*chip.d, state);
            chip.run(jp_word(c.brch, 0x555));
            // A branch not taken goes on to the word after $020.
            EXPECT_EQ(chip.d->pc, state == c.jumps_when ? 0x555 : 0x021);
        }
    }
}

}  // namespace
