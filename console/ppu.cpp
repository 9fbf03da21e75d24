// PPU record, register writes and reads, VRAM remapping, frame-start latches, reset, the
// "PPU0" state block and the OBJ snapshot.
#include "console/ppu.h"
#include "console/ppu_internal.h"

#include "console/cart.h"
#include "console/machine.h"
#include "console/runtime_frame.h"
#include "console/runtime_init.h"
#include "console/snes.h"
#include "base/savestate_stream.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

// ppu_serialize moves PpuRegs as raw bytes, so these offsets are part of the save-state format:
// moving a field would make older states load into the wrong registers.
static_assert(offsetof(PpuRegs, nba) == 10);
static_assert(offsetof(PpuRegs, m7sel) == 12);
static_assert(offsetof(PpuRegs, hofs) == 14);
static_assert(offsetof(PpuRegs, vofs) == 22);
static_assert(offsetof(PpuRegs, m7) == 30);
static_assert(offsetof(PpuRegs, m7x) == 38);
static_assert(offsetof(PpuRegs, m7hofs) == 42);
static_assert(offsetof(PpuRegs, coldata) == 46);
static_assert(offsetof(PpuRegs, wsel) == 48);
static_assert(offsetof(PpuRegs, wh) == 52);
static_assert(offsetof(PpuRegs, wlog) == 56);
static_assert(offsetof(PpuRegs, tm) == 58);
static_assert(offsetof(PpuRegs, cgadsub) == 62);
static_assert(offsetof(PpuRegs, cgwsel) == 63);
// CGRAM, OAM and VRAM are contiguous so the state block moves them in one transfer.
static_assert(offsetof(Ppu, oam) == offsetof(Ppu, cgram) + 512);
static_assert(offsetof(Ppu, vram) == offsetof(Ppu, oam) + kPpuOamBytes);
static_assert(offsetof(Ppu, regs) == 0);

// Null when unset. Called from vram_data_write after the word is stored, and not for a write that
// is lost or for a state load.
static PpuVramWriteHook g_vram_write_hook = nullptr;
// The cartridge of the PPU's console carries the PAL flag of its header.
static bool cart_pal(const Ppu* ppu) {
    // A missing machine, console or cartridge counts as not PAL.
    const Snes* s = ppu->machine ? ppu->machine->console : nullptr;
    return s && s->cart && s->cart->pal;
}

static PpuBeamSource g_beam_source = nullptr;
static PpuFrameSource g_frame_source = nullptr;

// Either source may be null: ppu_beam and ppu_frame_counter then fall back to the runtime's own
// functions, each independently of the other.
void ppu_set_console_sources(PpuBeamSource beam, PpuFrameSource frame) {
    g_beam_source = beam;
    g_frame_source = frame;
}

void ppu_beam(uint16_t* line, uint16_t* h) {
    if (g_beam_source) g_beam_source(line, h);
    else runtime_get_hv_counters(line, h);
}

uint32_t ppu_frame_counter() { return g_frame_source ? g_frame_source() : runtime_frame_counter(); }

void ppu_set_vram_write_hook(PpuVramWriteHook hook) { g_vram_write_hook = hook; }

// Returns null when memory runs out. The VRAM address step is still 0 here; ppu_reset or a write
// of $2115 sets it.
Ppu* ppu_new() {
    void* mem = std::calloc(1, sizeof(Ppu));
    if (!mem) return nullptr;
    Ppu* ppu = static_cast<Ppu*>(mem);
    ppu->moving_sprites_exempt = 1;
    ppu->obj_prepass_line = -1;
    return ppu;
}

void ppu_free(Ppu* ppu) { std::free(ppu); }

void ppu_reset(Ppu* ppu) {
    if (!ppu) return;
    // Kept across reset: the host's frame buffer set-up, PAL, the machine, and the dormant HD
    // mode-7 target and capture planes (their owners set them once).
    uint32_t* frame_buffer = ppu->frame_buffer;
    uint32_t pitch = ppu->pitch;
    uint32_t render_flags = ppu->render_flags;
    uint8_t pal = ppu->pal;
    Machine* owner = ppu->machine;
    PpuHdTarget hd = ppu->hd_target;
    uint32_t capture_pitch[5];
    uint32_t* capture_planes[5];
    std::memcpy(capture_pitch, ppu->capture_pitch, sizeof capture_pitch);
    std::memcpy(capture_planes, ppu->capture_planes, sizeof capture_planes);

    // Clears the memories, latches and generation counters along with the registers. A new field
    // that has to survive a reset needs a copy above and a restore below.
    std::memset(static_cast<void*>(ppu), 0, sizeof(Ppu));

    ppu->frame_buffer = frame_buffer;
    ppu->pitch = pitch;
    ppu->render_flags = render_flags;
    ppu->pal = pal;
    ppu->machine = owner;
    ppu->hd_target = hd;
    std::memcpy(ppu->capture_pitch, capture_pitch, sizeof capture_pitch);
    std::memcpy(ppu->capture_planes, capture_planes, sizeof capture_planes);
    // The step that a $2115 value of 0 selects, so the cleared remap mode and step agree.
    ppu->vram_increment = 1;
    ppu->moving_sprites_exempt = 1;
    ppu->obj_prepass_line = -1;
}

// Rotates the low 8, 9 or 10 bits of the word address left by three in modes 1, 2 and 3, leaving
// the bits above alone. Mode 1 turns $1234 into $12A1: $14 << 3 is $A0, and bits 5-7 give 1. The
// result keeps bit 15, so callers mask it before indexing VRAM. vram_addr itself is not changed.
uint16_t ppu_vram_remap(const Ppu* ppu) {
    if (!ppu) return 0;
    uint16_t a = ppu->vram_addr;
    switch (ppu->vram_remap_mode & 3) {
    case 1: return (uint16_t)((a & 0xFF00) | ((a & 0x1F) << 3) | ((a >> 5) & 7));
    case 2: return (uint16_t)((a & 0xFE00) | ((a & 0x3F) << 3) | ((a >> 6) & 7));
    case 3: return (uint16_t)((a & 0xFC00) | ((a & 0x7F) << 3) | ((a >> 7) & 7));
    default: return a;
    }
}

uint16_t ppu_vram_address(const Ppu* ppu) { return ppu ? ppu->vram_addr : 0; }

// While the PPU draws the picture it owns VRAM: a write through the data ports outside V-blank
// and forced blank (by the CPU or a DMA) is lost, and the address moves on all the same.
static void vram_data_write(Ppu* ppu, bool high, uint8_t v) {
    if (ppu_journal_vram_writable(ppu)) {
        // VRAM holds 32K words, so bit 15 is dropped and $8000 reaches word 0.
        uint16_t a = ppu_vram_remap(ppu) & 0x7FFF;
        uint16_t w = ppu->vram[a];
        // The journal gets the byte being replaced, so this has to come before the store.
        ppu_journal_note_vram(ppu, a, high, high ? (uint8_t)(w >> 8) : (uint8_t)w, v);
        w = high ? (uint16_t)((w & 0x00FF) | (v << 8)) : (uint16_t)((w & 0xFF00) | v);
        ppu->vram[a] = w;
        ppu->vram_generation++;
        // The hook takes a byte address, not a word address: the high byte of word $0100 is
        // reported as $0201.
        if (g_vram_write_hook) g_vram_write_hook(a * 2u + (high ? 1u : 0u), v);
        vram_watch_on_vram_write(a);
        wide_bg_record_tilemap_write(a, w);
    }
    // Bit 7 of $2115 picks which port steps the address. With it set, a low write stays on the
    // word and the high write that follows moves on, so the pair fills one word.
    if ((ppu->vram_inc_on_high != 0) == high) ppu->vram_addr = (uint16_t)(ppu->vram_addr + ppu->vram_increment);
}

// The low 512 bytes are written in pairs: the first byte waits in oam_latch and the second stores
// both. The high table takes each byte at once. When the address wraps to 0, writing passes from
// one table to the other.
static void oam_data_write(Ppu* ppu, uint8_t v) {
    if (ppu->oam_high) {
        // The high table has 32 bytes, so the address is cut to 4 bits and repeats: address 17
        // with the flip set lands on 512 + 2 + 1 = 515.
        ppu->oam[512 + (ppu->oam_addr & 15) * 2 + ppu->oam_flip] = v;
        ppu->oam_generation++;
        if (!ppu->oam_flip) {
            ppu->oam_flip = 1;
        } else {
            ppu->oam_addr++;
            ppu->oam_flip = 0;
            if (ppu->oam_addr == 0) ppu->oam_high = 0;
        }
        return;
    }
    if (!ppu->oam_flip) {
        // OAM is unchanged until the second byte arrives; an address write in between clears the
        // flip and this byte is never stored.
        ppu->oam_latch = v;
        ppu->oam_flip = 1;
        return;
    }
    ppu->oam[ppu->oam_addr * 2] = ppu->oam_latch;
    ppu->oam[ppu->oam_addr * 2 + 1] = v;
    ppu->oam_generation++;
    ppu->oam_addr++;
    if (ppu->oam_addr == 0) ppu->oam_high = 1;
    ppu->oam_flip = 0;
}

// The second write of a pair supplies bits 8-9, and the earlier bytes the rest: $34 then $01 gives
// $100 | $30 | $04 = $134. The layers share both latches. A vertical scroll write in between
// replaces bits 3-7 through scroll_latch but not bits 0-2, since hofs_latch belongs to horizontal
// writes.
static void write_hofs(Ppu* ppu, int layer, uint8_t v) {
    ppu->regs.hofs[layer] =
        (uint16_t)(((v << 8) | (ppu->scroll_latch & 0xF8) | (ppu->hofs_latch & 7)) & 0x3FF);
    ppu->scroll_latch = v;
    ppu->hofs_latch = v;
}

// Takes its whole low byte from scroll_latch and leaves hofs_latch alone, so the next horizontal
// write still finds its own low three bits.
static void write_vofs(Ppu* ppu, int layer, uint8_t v) {
    ppu->regs.vofs[layer] = (uint16_t)(((v << 8) | ppu->scroll_latch) & 0x3FF);
    ppu->scroll_latch = v;
}

void ppu_write_reg(Ppu* ppu, uint8_t reg, uint8_t v) {
    if (!ppu || reg > 0x33) return;
    // Runs before the switch, so the journal still finds the old register values in the PPU.
    ppu_journal_note_write(ppu, reg, v);
    PpuRegs& r = ppu->regs;
    switch (reg) {
    case 0x00: r.inidisp = v; break;
    case 0x01: r.obsel = v; break;
    // A write to either address register reloads the full address from both stored halves and
    // drops a half-written pair. So $2103 alone also takes the address back to the last $2102
    // value, undoing any advance by data accesses.
    case 0x02:
        r.oamaddl = v;
        ppu->oam_addr = v;
        ppu->oam_high = r.oamaddh & 1;
        ppu->oam_flip = 0;
        break;
    case 0x03:
        r.oamaddh = v;
        ppu->oam_high = v & 1;
        ppu->oam_addr = r.oamaddl;
        ppu->oam_flip = 0;
        break;
    case 0x04: oam_data_write(ppu, v); break;
    case 0x05: r.bgmode = v; break;
    case 0x06:
        r.mosaic = v;
        ppu->mosaic_start_line = 0;
        break;
    case 0x07: case 0x08: case 0x09: case 0x0A: r.bgsc[reg - 0x07] = v; break;
    case 0x0B: r.nba = (uint16_t)((r.nba & 0xFF00) | v); break;
    case 0x0C: r.nba = (uint16_t)((r.nba & 0x00FF) | (v << 8)); break;
    case 0x0D:
        // This port feeds two registers: the 13-bit mode 7 scroll through m7_latch, and layer 0's
        // 10-bit scroll through the latches of write_hofs. Both are updated whatever the BG mode.
        r.m7hofs = (uint16_t)(((v << 8) | ppu->m7_latch) & 0x1FFF);
        ppu->m7_latch = v;
        write_hofs(ppu, 0, v);
        break;
    case 0x0E:
        r.m7vofs = (uint16_t)(((v << 8) | ppu->m7_latch) & 0x1FFF);
        ppu->m7_latch = v;
        write_vofs(ppu, 0, v);
        break;
    // The odd registers map to layers 1-3: $2111 gives (0x11 - 0x0D) / 2 = 2.
    case 0x0F: case 0x11: case 0x13: write_hofs(ppu, (int)(reg - 0x0D) / 2, v); break;
    case 0x10: case 0x12: case 0x14: write_vofs(ppu, (int)(reg - 0x0E) / 2, v); break;
    case 0x15: {
        // Address step in words; settings 2 and 3 both give 128.
        static const uint8_t inc[4] = {1, 32, 128, 128};
        ppu->vram_increment = inc[v & 3];
        ppu->vram_inc_on_high = (v >> 7) & 1;
        ppu->vram_remap_mode = (v >> 2) & 3;
        break;
    }
    case 0x16:
    case 0x17:
        if (reg == 0x16) ppu->vram_addr = (uint16_t)((ppu->vram_addr & 0xFF00) | v);
        else ppu->vram_addr = (uint16_t)((ppu->vram_addr & 0x00FF) | (v << 8));
        // Changing either half of the address refills the read buffer, so the first $2139/$213A
        // read returns the word at the new address. Without this it would return a word from the
        // old one.
        ppu->vram_read_buffer = ppu->vram[ppu_vram_remap(ppu) & 0x7FFF];
        break;
    case 0x18: vram_data_write(ppu, false, v); break;
    case 0x19: vram_data_write(ppu, true, v); break;
    case 0x1A: r.m7sel = v; break;
    case 0x1B: case 0x1C: case 0x1D: case 0x1E:
        // The previous byte becomes the low half, and this one the high half. The latch is shared
        // with the mode 7 scroll and centre registers, so a write to one of those between the two
        // bytes changes the low half.
        r.m7[reg - 0x1B] = (uint16_t)((v << 8) | ppu->m7_latch);
        ppu->m7_latch = v;
        break;
    case 0x1F:
        // Keeps 13 bits without extending the sign, so a reader of the register has to do that
        // itself.
        r.m7x = (uint16_t)(((v << 8) | ppu->m7_latch) & 0x1FFF);
        ppu->m7_latch = v;
        break;
    case 0x20:
        r.m7y = (uint16_t)(((v << 8) | ppu->m7_latch) & 0x1FFF);
        ppu->m7_latch = v;
        break;
    case 0x21:
        ppu->cgram_addr = v;
        ppu->cgram_flip = 0;
        break;
    case 0x22:
        if (!ppu->cgram_flip) {
            ppu->cgram_latch = v;
            ppu->cgram_flip = 1;
        } else {
            // The colour changes only on the second byte, as a whole word. Bit 15 is stored as
            // written; $213B masks it out on reading.
            ppu->cgram[ppu->cgram_addr] = (uint16_t)((v << 8) | ppu->cgram_latch);
            ppu->cgram_addr++;
            ppu->cgram_flip = 0;
        }
        break;
    case 0x23: r.wsel = (r.wsel & ~0x000000FFu) | v; break;
    case 0x24: r.wsel = (r.wsel & ~0x0000FF00u) | ((uint32_t)v << 8); break;
    case 0x25: r.wsel = (r.wsel & ~0x00FF0000u) | ((uint32_t)v << 16); break;
    case 0x26: case 0x27: case 0x28: case 0x29: r.wh[reg - 0x26] = v; break;
    case 0x2A: r.wlog = (uint16_t)((r.wlog & 0xFF00) | v); break;
    case 0x2B: r.wlog = (uint16_t)((r.wlog & 0x00FF) | (v << 8)); break;
    case 0x2C: r.tm = v; break;
    case 0x2D: r.ts = v; break;
    case 0x2E: r.tmw = v; break;
    case 0x2F: r.tsw = v; break;
    case 0x30: r.cgwsel = v; break;
    case 0x31: r.cgadsub = v; break;
    case 0x32: {
        // Bits 7, 6 and 5 choose which of blue, green and red take the 5-bit value, and the others
        // keep theirs: $9F on a zero colour gives $7C00, while $E0 clears all three.
        uint16_t c = v & 0x1F;
        uint16_t col = r.coldata;
        if (v & 0x80) col = (uint16_t)((col & ~(0x1F << 10)) | (c << 10));
        if (v & 0x40) col = (uint16_t)((col & ~(0x1F << 5)) | (c << 5));
        if (v & 0x20) col = (uint16_t)((col & ~0x1F) | c);
        r.coldata = col;
        break;
    }
    case 0x33: r.setini = v; break;
    default: break;
    }
}

void ppu_latch_counters(Ppu* ppu) {
    if (!ppu) return;
    uint16_t line = 0, h = 0;
    ppu_beam(&line, &h);
    // Four master cycles make one dot, so H 1363 latches as 340. Clearing the flips below makes
    // the next read of each counter return its low byte.
    ppu->h_counter_latch = (uint16_t)(h / 4);
    ppu->v_counter_latch = line;
    ppu->h_flip = ppu->v_flip = 0;
    ppu->counters_latched = 1;
}

uint8_t ppu_read_reg(Ppu* ppu, uint8_t reg) {
    if (!ppu) return 0;
    switch (reg) {
    case 0x34: case 0x35: case 0x36: {
        // Signed 16-bit by signed 8-bit product, the second factor being the last byte written to
        // $211C. With m7[0] = $FFFE and that byte 3 the product is -6, and the three registers
        // read $FA, $FF and $FF. It is worked out anew on each read.
        int32_t p = (int32_t)(int16_t)ppu->regs.m7[0] * (int32_t)(int8_t)(ppu->regs.m7[1] >> 8);
        return (uint8_t)(p >> ((reg - 0x34) * 8));
    }
    case 0x37:
        // The read matters for its side effect: it latches the beam position for $213C and $213D.
        ppu_latch_counters(ppu);
        return 0;
    case 0x38: {
        uint8_t r;
        // Reads share the address and flip with oam_data_write, so they advance its position and
        // cross between the tables in the same way. They leave oam_latch alone.
        if (ppu->oam_high) {
            r = ppu->oam[512 + (ppu->oam_addr & 15) * 2 + ppu->oam_flip];
            if (!ppu->oam_flip) {
                ppu->oam_flip = 1;
            } else {
                ppu->oam_addr++;
                ppu->oam_flip = 0;
                if (ppu->oam_addr == 0) ppu->oam_high = 0;
            }
            return r;
        }
        if (!ppu->oam_flip) {
            ppu->oam_flip = 1;
            return ppu->oam[ppu->oam_addr * 2];
        }
        r = ppu->oam[ppu->oam_addr * 2 + 1];
        ppu->oam_addr++;
        if (ppu->oam_addr == 0) ppu->oam_high = 1;
        ppu->oam_flip = 0;
        return r;
    }
    case 0x39:
    case 0x3A: {
        bool high = reg == 0x3A;
        uint8_t r = high ? (uint8_t)(ppu->vram_read_buffer >> 8) : (uint8_t)ppu->vram_read_buffer;
        if ((ppu->vram_inc_on_high != 0) == high) {
            // The buffer is refilled from the current address before the step, so data lags by one
            // access. After setting address A, successive word reads return A, A, A + 1: a reader
            // has to discard the first.
            ppu->vram_read_buffer = ppu->vram[ppu_vram_remap(ppu) & 0x7FFF];
            ppu->vram_addr = (uint16_t)(ppu->vram_addr + ppu->vram_increment);
        }
        return r;
    }
    case 0x3B: {
        uint16_t c = ppu->cgram[ppu->cgram_addr];
        if (!ppu->cgram_flip) {
            ppu->cgram_flip = 1;
            return (uint8_t)c;
        }
        ppu->cgram_addr++;
        ppu->cgram_flip = 0;
        // Colours have 15 bits, so bit 7 of the high byte reads 0.
        return (uint8_t)((c >> 8) & 0x7F);
    }
    case 0x3C: {
        // Alternates between the low byte and bit 8: a latched 340 ($154) reads $54, then $01.
        // $213F or a new latch starts again at the low byte.
        uint8_t r = ppu->h_flip ? (uint8_t)((ppu->h_counter_latch >> 8) & 1) : (uint8_t)ppu->h_counter_latch;
        ppu->h_flip ^= 1;
        return r;
    }
    case 0x3D: {
        uint8_t r = ppu->v_flip ? (uint8_t)((ppu->v_counter_latch >> 8) & 1) : (uint8_t)ppu->v_counter_latch;
        ppu->v_flip ^= 1;
        return r;
    }
    case 0x3E:
        // The two flags are not masked here, so they have to be 0 or 1.
        return (uint8_t)((ppu->obj_time_over << 7) | (ppu->obj_range_over << 6) | 1);
    case 0x3F: {
        // Bit 4 reports PAL, and either the PPU's own flag or the cartridge's is enough to set it.
        uint8_t r = (ppu->pal || cart_pal(ppu)) ? 0x13 : 0x03;
        r |= (uint8_t)((ppu->interlace_field & 1) << 7);
        r |= (uint8_t)((ppu->counters_latched & 1) << 6);
        ppu->h_flip = ppu->v_flip = 0;
        // Cleared after bit 6 was put in the result, so a latch is reported by one read only.
        ppu->counters_latched = 0;
        return r;
    }
    default: return 0;
    }
}

void ppu_latch_overscan(Ppu* ppu) {
    if (!ppu) return;
    // A copy of SETINI bit 2, so a later $2133 write leaves this value alone until the next call.
    ppu->overscan = (ppu->regs.setini >> 2) & 1;
}

void ppu_frame_start_latch(Ppu* ppu) {
    if (!ppu) return;
    // Outside forced blank, the OAM address returns to the last one written through $2102/$2103,
    // undoing the advance of data accesses. In forced blank it stays where it is; the interlace
    // bit below is latched either way.
    if (!(ppu->regs.inidisp & 0x80)) {
        ppu->oam_addr = ppu->regs.oamaddl;
        ppu->oam_high = ppu->regs.oamaddh & 1;
        ppu->oam_flip = 0;
    }
    ppu->screen_interlace = ppu->regs.setini & 1;
}

void ppu_serialize(Ppu* ppu, StateStream* s) {
    if (!ppu || !s) return;
    uint32_t header[2] = {kPpuStateMagic, kPpuStateBody};
    state_transfer(s, header, sizeof header);   // not checked on load: the payload peeks for it
    state_transfer(s, &ppu->regs, sizeof ppu->regs);
    // Only a real load can change video memory: a save and the count-only dry pass, which
    // moves no byte, leave the generations alone. A load from memory compares the incoming
    // bytes where they lie, before they are taken; a load from elsewhere counts both memories
    // as changed, which costs the caches a rebuild and nothing else.
    const bool loading = state_loading(s) && s->transfer != savestate_stream_count;
    constexpr uint64_t kMemories = 512 + kPpuOamBytes + sizeof ppu->vram;   // CGRAM, OAM, VRAM
    const uint8_t* incoming = loading ? savestate_stream_ahead(s, kMemories) : nullptr;
    // The offsets follow the order of the memories: OAM begins 512 bytes in and VRAM after it.
    // CGRAM is not compared, as no generation is counted for it here.
    const bool oam_changed = loading && (!incoming || std::memcmp(incoming + 512, ppu->oam, sizeof ppu->oam) != 0);
    const bool vram_changed =
        loading && (!incoming || std::memcmp(incoming + 512 + kPpuOamBytes, ppu->vram, sizeof ppu->vram) != 0);
    state_transfer(s, ppu->cgram, kMemories);
    if (vram_changed) ppu->vram_generation++;
    if (oam_changed) ppu->oam_generation++;
    // A real load (not a save, not the count-only dry pass, which moves no bytes) replaces the
    // registers the journal captured its head from; restart the capture from the loaded ones,
    // or the next draw would put back registers from before the load.
    if (loading && !s->error) ppu_journal_restart_capture(ppu);
}

// Copies the OAM port position and the sprite motion tracking, which ppu_serialize does not write.
// OAM itself is not part of it. The memset also clears padding, so no stray bytes reach the
// snapshot.
void ppu_get_obj_snapshot(const Ppu* ppu, PpuObjSnapshot* out) {
    if (!ppu || !out) return;
    std::memset(out, 0, sizeof *out);
    out->oam_addr = ppu->oam_addr;
    out->oam_high = ppu->oam_high ? 1 : 0;
    out->oam_flip = ppu->oam_flip ? 1 : 0;
    out->oam_latch = ppu->oam_latch;
    out->obj_prepass_line = ppu->obj_prepass_line;
    std::memcpy(out->obj_prev_x, ppu->obj_prev_x, sizeof out->obj_prev_x);
    std::memcpy(out->obj_prev_key, ppu->obj_prev_key, sizeof out->obj_prev_key);
    std::memcpy(out->obj_seen, ppu->obj_seen, sizeof out->obj_seen);
    std::memcpy(out->obj_moving, ppu->obj_moving, sizeof out->obj_moving);
}

void ppu_set_obj_snapshot(Ppu* ppu, const PpuObjSnapshot* in) {
    if (!ppu || !in) return;
    ppu->oam_addr = in->oam_addr;
    ppu->oam_high = in->oam_high ? 1 : 0;
    // Forced to 0 or 1 because oam_flip is added to an OAM index, where a larger value would reach
    // the wrong byte.
    ppu->oam_flip = in->oam_flip ? 1 : 0;
    ppu->oam_latch = in->oam_latch;
    ppu->obj_prepass_line = in->obj_prepass_line;
    std::memcpy(ppu->obj_prev_x, in->obj_prev_x, sizeof in->obj_prev_x);
    std::memcpy(ppu->obj_prev_key, in->obj_prev_key, sizeof in->obj_prev_key);
    std::memcpy(ppu->obj_seen, in->obj_seen, sizeof in->obj_seen);
    std::memcpy(ppu->obj_moving, in->obj_moving, sizeof in->obj_moving);
}

// Puts the sprite motion tracking back to its ppu_new values; the OAM port position and OAM
// contents are kept.
void ppu_reset_obj_caches(Ppu* ppu) {
    if (!ppu) return;
    ppu->moving_sprites_exempt = 1;
    ppu->obj_prepass_line = -1;
    std::memset(ppu->obj_prev_x, 0, sizeof ppu->obj_prev_x);
    std::memset(ppu->obj_prev_key, 0, sizeof ppu->obj_prev_key);
    std::memset(ppu->obj_seen, 0, sizeof ppu->obj_seen);
    std::memset(ppu->obj_moving, 0, sizeof ppu->obj_moving);
}

// Flag 0 does not force $213F to report NTSC, since a PAL cartridge still sets the bit. The value
// survives ppu_reset.
void ppu_set_pal(Ppu* ppu, uint8_t flag) {
    if (!ppu) return;
    ppu->pal = flag;
}
