// Register writes and reads, VRAM remapping, OAM/CGRAM ports, reset and the "PPU0" block.
// Driven on a bare PPU through its register ports, with no console around it.
#include "console/ppu.h"
#include "base/savestate_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct PpuDeleter {
    void operator()(Ppu* p) const { ppu_free(p); }
};
using PpuPtr = std::unique_ptr<Ppu, PpuDeleter>;

PpuPtr fresh() {
    PpuPtr p(ppu_new());
    ppu_reset(p.get());
    return p;
}

TEST(PpuRegs, ScrollLatchesCombineBytes) {
    struct Case { uint32_t reg; uint8_t a, b; uint16_t hofs1, vofs1, m7h, m7v; };
    const Case cases[] = {
        // 0x05 then 0x01: 0x100 | (0x05 & 0xF8) | (0x05 & 7) = 0x105.
        {0x0D, 0x05, 0x01, 0x105, 0, 0x105, 0},
        // BG1VOFS: (0x01 << 8) | previous byte 0x05 = 0x105, masked to 10 bits.
        {0x0E, 0x05, 0x01, 0, 0x105, 0, 0x105},
        // A high byte 0xFF is masked to 10 bits (0x3FF) for BG, to 13 bits for mode 7.
        {0x0D, 0x34, 0xFF, 0x3FF & (0xFF00 | 0x34), 0, 0x1FFF & 0xFF34, 0},
    };
    for (const Case& c : cases) {
        PpuPtr p = fresh();
        ppu_write_reg(p.get(), c.reg, c.a);
        ppu_write_reg(p.get(), c.reg, c.b);
        EXPECT_EQ(p->regs.hofs[0], c.hofs1) << std::hex << c.reg;
        EXPECT_EQ(p->regs.vofs[0], c.vofs1) << std::hex << c.reg;
        EXPECT_EQ(p->regs.m7hofs, c.m7h);
        EXPECT_EQ(p->regs.m7vofs, c.m7v);
    }
    // BG2HOFS uses the shared scroll latch: bits 3-7 of the previous scroll byte (written to
    // BG2VOFS) and bits 0-2 of the previous HOFS byte.
    PpuPtr p = fresh();
    ppu_write_reg(p.get(), 0x0F, 0x07);   // HOFS latch 7
    ppu_write_reg(p.get(), 0x10, 0xF8);   // scroll latch 0xF8
    ppu_write_reg(p.get(), 0x0F, 0x02);
    EXPECT_EQ(p->regs.hofs[1], 0x200 | 0xF8 | 0x07);
}

TEST(PpuRegs, VramPortsAdvanceOnTheSelectedByte) {
    struct Case { uint8_t vmain; uint16_t addr_after_lo, addr_after_hi; };
    const Case cases[] = {{0x80, 0x1000, 0x1001}, {0x00, 0x1001, 0x1001}, {0x81, 0x1000, 0x1020},
                          {0x82, 0x1000, 0x1080}, {0x83, 0x1000, 0x1080}};
    for (const Case& c : cases) {
        PpuPtr p = fresh();
        ppu_write_reg(p.get(), 0x15, c.vmain);
        ppu_write_reg(p.get(), 0x16, 0x00);
        ppu_write_reg(p.get(), 0x17, 0x10);
        uint32_t g0 = p->vram_generation;
        ppu_write_reg(p.get(), 0x18, 0xCD);
        EXPECT_EQ(p->vram_addr, c.addr_after_lo) << (int)c.vmain;
        ppu_write_reg(p.get(), 0x19, 0xAB);
        EXPECT_EQ(p->vram_addr, c.addr_after_hi) << (int)c.vmain;
        EXPECT_EQ(p->vram_generation, g0 + 2);
        if (c.vmain & 0x80) EXPECT_EQ(p->vram[0x1000], 0xABCD);
        else {
            EXPECT_EQ(p->vram[0x1000] & 0xFF, 0xCD);
            EXPECT_EQ(p->vram[0x1001] >> 8, 0xAB);
        }
    }
}

TEST(PpuRegs, VramRemapModes) {
    struct Case { uint8_t vmain; uint16_t addr, word; };
    const Case cases[] = {
        {0x00, 0x1234, 0x1234},
        {0x04, 0x1234, 0x12A1},   // (a & 0xFF00) | ((a & 0x1F) << 3) | ((a >> 5) & 7)
        {0x08, 0x1234, (0x1234 & 0xFE00) | ((0x1234 & 0x3F) << 3) | ((0x1234 >> 6) & 7)},
        {0x0C, 0x1234, (0x1234 & 0xFC00) | ((0x1234 & 0x7F) << 3) | ((0x1234 >> 7) & 7)},
        {0x80, 0x9234, 0x1234},   // masked to 15 bits at the access
    };
    for (const Case& c : cases) {
        PpuPtr p = fresh();
        ppu_write_reg(p.get(), 0x15, c.vmain);
        ppu_write_reg(p.get(), 0x16, (uint8_t)c.addr);
        ppu_write_reg(p.get(), 0x17, (uint8_t)(c.addr >> 8));
        ppu_write_reg(p.get(), 0x18, 0x5A);
        EXPECT_EQ(p->vram[c.word] & 0xFF, 0x5A) << std::hex << (int)c.vmain;
    }
}

TEST(PpuRegs, VramReadsPrefetchThroughTheBuffer) {
    PpuPtr p = fresh();
    p->vram[0x0100] = 0x1122;
    p->vram[0x0101] = 0x3344;
    ppu_write_reg(p.get(), 0x15, 0x80);
    ppu_write_reg(p.get(), 0x16, 0x00);
    ppu_write_reg(p.get(), 0x17, 0x01);   // prefetches word 0x100
    EXPECT_EQ(ppu_read_reg(p.get(), 0x39), 0x22);
    EXPECT_EQ(ppu_read_reg(p.get(), 0x3A), 0x11);   // refill from 0x100, advance to 0x101
    EXPECT_EQ(p->vram_addr, 0x0101);
    EXPECT_EQ(ppu_read_reg(p.get(), 0x39), 0x22);   // the buffer held word 0x100 again
    EXPECT_EQ(ppu_read_reg(p.get(), 0x3A), 0x11);
    EXPECT_EQ(ppu_read_reg(p.get(), 0x39), 0x44);
}

TEST(PpuRegs, CgramKeepsBit15AndReadsMaskIt) {
    PpuPtr p = fresh();
    ppu_write_reg(p.get(), 0x21, 0x10);
    ppu_write_reg(p.get(), 0x22, 0x34);
    ppu_write_reg(p.get(), 0x22, 0xF2);
    EXPECT_EQ(p->cgram[0x10], 0xF234);
    EXPECT_EQ(p->cgram_addr, 0x11);
    ppu_write_reg(p.get(), 0x21, 0x10);
    EXPECT_EQ(ppu_read_reg(p.get(), 0x3B), 0x34);
    EXPECT_EQ(ppu_read_reg(p.get(), 0x3B), 0x72);
}

TEST(PpuRegs, OamWrapsIntoTheHighTableAndBack) {
    PpuPtr p = fresh();
    ppu_write_reg(p.get(), 0x02, 0);
    ppu_write_reg(p.get(), 0x03, 0);
    for (int i = 0; i < 256; i++) {
        ppu_write_reg(p.get(), 0x04, (uint8_t)i);
        ppu_write_reg(p.get(), 0x04, (uint8_t)(i ^ 0xFF));
    }
    EXPECT_EQ(p->oam[2 * 7], 7);
    EXPECT_EQ(p->oam[2 * 7 + 1], 7 ^ 0xFF);
    EXPECT_EQ(p->oam_high, 1);
    // The 257th word goes to the high table; the address keeps counting through 256 byte pairs,
    // cycling over its 32 bytes.
    for (int i = 0; i < 256; i++) {
        ppu_write_reg(p.get(), 0x04, (uint8_t)(0xA0 + (i & 15)));
        ppu_write_reg(p.get(), 0x04, (uint8_t)i);
        ASSERT_EQ(p->oam_high, i == 255 ? 0 : 1) << i;
    }
    // The last pair written to high-table word 15 was i = 255: bytes 0xAF, 0xFF.
    EXPECT_EQ(p->oam[512 + 30], 0xAF);
    EXPECT_EQ(p->oam[512 + 31], 0xFF);
    // Back in the low table.
    ppu_write_reg(p.get(), 0x04, 0x11);
    ppu_write_reg(p.get(), 0x04, 0x22);
    EXPECT_EQ(p->oam[0], 0x11);
    EXPECT_EQ(p->oam[1], 0x22);
    // Reading through $2138 from word 0.
    ppu_write_reg(p.get(), 0x02, 0);
    ppu_write_reg(p.get(), 0x03, 0);
    EXPECT_EQ(ppu_read_reg(p.get(), 0x38), 0x11);
    EXPECT_EQ(ppu_read_reg(p.get(), 0x38), 0x22);
    EXPECT_EQ(p->oam_addr, 1);
}

TEST(PpuRegs, ReadsOfMultiplierStatusAndUnknowns) {
    PpuPtr p = fresh();
    // M7A = -2 (0xFFFE), M7B high byte 0x03: product -6 = 0xFFFFFA.
    ppu_write_reg(p.get(), 0x1B, 0xFE);
    ppu_write_reg(p.get(), 0x1B, 0xFF);
    ppu_write_reg(p.get(), 0x1C, 0x00);
    ppu_write_reg(p.get(), 0x1C, 0x03);
    EXPECT_EQ(ppu_read_reg(p.get(), 0x34), 0xFA);
    EXPECT_EQ(ppu_read_reg(p.get(), 0x35), 0xFF);
    EXPECT_EQ(ppu_read_reg(p.get(), 0x36), 0xFF);
    EXPECT_EQ(ppu_read_reg(p.get(), 0x3E), 0x01);
    p->obj_time_over = 1;
    p->obj_range_over = 1;
    EXPECT_EQ(ppu_read_reg(p.get(), 0x3E), 0xC1);
    EXPECT_EQ(ppu_read_reg(p.get(), 0x3F) & 0x1F, 0x03);
    ppu_set_pal(p.get(), 1);
    EXPECT_EQ(ppu_read_reg(p.get(), 0x3F) & 0x1F, 0x13);
    for (uint32_t r : {0x00u, 0x21u, 0x33u, 0x40u, 0xFFu}) EXPECT_EQ(ppu_read_reg(p.get(), r), 0) << r;
    // Fixed colour: each selected field takes the low five bits.
    ppu_write_reg(p.get(), 0x32, 0x3F);         // red 31
    ppu_write_reg(p.get(), 0x32, 0x80 | 0x05);  // blue 5
    ppu_write_reg(p.get(), 0x32, 0x40 | 0x0A);  // green 10
    EXPECT_EQ(p->regs.coldata, 31 | (10 << 5) | (5 << 10));
    // Numbers above $33 change nothing.
    PpuRegs before = p->regs;
    ppu_write_reg(p.get(), 0x34, 0x55);
    ppu_write_reg(p.get(), 0xFF, 0x55);
    EXPECT_EQ(std::memcmp(&before, &p->regs, sizeof before), 0);
}

TEST(PpuRegs, ResetKeepsHostSetUpAndClearsWidths) {
    PpuPtr p = fresh();
    uint32_t buffer[4];
    ppu_begin_drawing(p.get(), buffer, 1536, 9);
    ppu_set_pal(p.get(), 1);
    ppu_set_extra_width(p.get(), 64);
    p->regs.bgmode = 3;
    p->vram[5] = 7;
    ppu_reset(p.get());
    EXPECT_EQ(p->frame_buffer, buffer);
    EXPECT_EQ(p->pitch, 1536u);
    EXPECT_EQ(p->render_flags, 9u);
    EXPECT_EQ(p->pal, 1);
    EXPECT_EQ(p->extra_left + p->extra_right + p->margin, 0);
    EXPECT_EQ(p->regs.bgmode, 0);
    EXPECT_EQ(p->vram[5], 0);
    EXPECT_EQ(p->vram_increment, 1);
    EXPECT_EQ(p->moving_sprites_exempt, 1);
    EXPECT_EQ(p->obj_prepass_line, -1);
    ppu_reset(nullptr);   // ignored
}

TEST(PpuRegs, FrameStartLatches) {
    PpuPtr p = fresh();
    ppu_write_reg(p.get(), 0x02, 0x20);
    ppu_write_reg(p.get(), 0x03, 0x01);
    ppu_write_reg(p.get(), 0x04, 0x99);   // moves the flip
    ppu_write_reg(p.get(), 0x33, 0x05);
    ppu_write_reg(p.get(), 0x00, 0x80);   // forced blank: the OAM address is not reloaded
    p->oam_addr = 0x77;
    ppu_latch_overscan(p.get());
    ppu_frame_start_latch(p.get());
    EXPECT_EQ(p->overscan, 1);
    EXPECT_EQ(p->screen_interlace, 1);
    EXPECT_EQ(p->oam_addr, 0x77);
    ppu_write_reg(p.get(), 0x00, 0x0F);
    p->oam_addr = 0x77;
    ppu_frame_start_latch(p.get());
    EXPECT_EQ(p->oam_addr, 0x20);
    EXPECT_EQ(p->oam_high, 1);
    EXPECT_EQ(p->oam_flip, 0);
}

TEST(PpuState, BlockLayoutAndRoundTrip) {
    PpuPtr p = fresh();
    p->regs.inidisp = 0x0F;
    p->regs.cgwsel = 0x42;
    p->regs.cgadsub = 0x81;
    p->cgram[1] = 0x7FFF;
    p->oam[543] = 0xAB;
    p->vram[0x7FFF] = 0xBEEF;
    std::vector<uint8_t> buf(kPpuStateSize);
    StateStream w = savestate_stream_for_memory_write(buf.data(), buf.size());
    ppu_serialize(p.get(), &w);
    ASSERT_FALSE(w.error);
    EXPECT_EQ(w.position, kPpuStateSize);
    const uint8_t head[8] = {0x50, 0x50, 0x55, 0x30, 0x60, 0x04, 0x01, 0x00};   // "PPU0", 66656
    EXPECT_EQ(std::memcmp(buf.data(), head, 8), 0);
    EXPECT_EQ(buf[8], 0x0F);
    EXPECT_EQ(buf[8 + 62], 0x81);   // CGADSUB before CGWSEL
    EXPECT_EQ(buf[8 + 63], 0x42);
    EXPECT_EQ(buf[72 + 2], 0xFF);
    EXPECT_EQ(buf[72 + 3], 0x7F);
    EXPECT_EQ(buf[584 + 543], 0xAB);
    EXPECT_EQ(buf[1128 + 65534], 0xEF);
    EXPECT_EQ(buf[1128 + 65535], 0xBE);

    // Loading the same bytes back changes nothing, so neither generation moves.
    uint32_t vg = p->vram_generation, og = p->oam_generation;
    StateStream r = savestate_stream_for_memory_read(buf.data(), buf.size());
    ppu_serialize(p.get(), &r);
    EXPECT_EQ(p->vram_generation, vg);
    EXPECT_EQ(p->oam_generation, og);

    // One changed VRAM byte: the VRAM generation rises once, OAM's stays.
    buf[1128 + 10] ^= 1;
    PpuPtr q = fresh();
    std::memcpy(q->vram, p->vram, sizeof q->vram);
    std::memcpy(q->oam, p->oam, sizeof q->oam);
    StateStream r2 = savestate_stream_for_memory_read(buf.data(), buf.size());
    ppu_serialize(q.get(), &r2);
    EXPECT_EQ(q->vram_generation, 1u);
    EXPECT_EQ(q->oam_generation, 0u);
    EXPECT_EQ(q->regs.cgwsel, 0x42);
    EXPECT_EQ(q->cgram[1], 0x7FFF);

    // A count-only pass reads nothing into the record.
    PpuPtr z = fresh();
    StateStream c = savestate_stream_for_count(buf.data(), buf.size());
    ppu_serialize(z.get(), &c);
    EXPECT_FALSE(c.error);
    EXPECT_EQ(c.position, kPpuStateSize);
    EXPECT_EQ(z->regs.inidisp, 0);
    // A truncated block sets the stream's error.
    StateStream t = savestate_stream_for_memory_read(buf.data(), 100);
    ppu_serialize(z.get(), &t);
    EXPECT_TRUE(t.error);
}

TEST(PpuState, ObjSnapshotRoundTripNormalisesFlags) {
    PpuPtr p = fresh();
    p->oam_addr = 0x33;
    p->oam_high = 5;
    p->oam_flip = 2;
    p->oam_latch = 0x44;
    p->obj_prepass_line = 17;
    p->obj_prev_x[127] = -9;
    p->obj_prev_key[3] = 0x01020304;
    p->obj_seen[15] = 0x80;
    p->obj_moving[64] = 3;
    PpuObjSnapshot snap;
    ppu_get_obj_snapshot(p.get(), &snap);
    EXPECT_EQ(snap.oam_high, 1);
    EXPECT_EQ(snap.oam_flip, 1);
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&snap);
    EXPECT_EQ(raw[0], 0x33);
    EXPECT_EQ(raw[3], 0x44);
    EXPECT_EQ(raw[4], 17);           // pre-pass line at offset 4
    EXPECT_EQ(raw[6 + 127 * 2], 0xF7);
    PpuPtr q = fresh();
    snap.oam_high = 7;
    ppu_set_obj_snapshot(q.get(), &snap);
    EXPECT_EQ(q->oam_high, 1);
    EXPECT_EQ(q->obj_prev_x[127], -9);
    EXPECT_EQ(q->obj_prev_key[3], 0x01020304u);
    EXPECT_EQ(q->obj_moving[64], 3);
    ppu_reset_obj_caches(q.get());
    EXPECT_EQ(q->obj_prepass_line, -1);
    EXPECT_EQ(q->obj_moving[64], 0);
    EXPECT_EQ(q->obj_seen[15], 0);
    ppu_get_obj_snapshot(nullptr, &snap);
    ppu_set_obj_snapshot(q.get(), nullptr);
}

}  // namespace
