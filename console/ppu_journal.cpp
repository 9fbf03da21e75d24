// The register-write journal (raster effects survive drawing after the frame has run) and the
// write history (the last 131072 PPU register writes, for state dumps).
//
// Capture runs into one of two buffers from one line-224 end to the next; the swap at the end
// of line 224 hands the completed buffer to the draw, and capture continues in the other.
// Entry lines are rebased so V-blank comes first: V < 225 gives V + 37, else V - 225.
//
// CGRAM is journaled too: each buffer keeps a copy of CGRAM and its port latches from its
// head, and every $2122 write is journaled as what it did to CGRAM (the colour it stored at
// which index, or the low byte it latched) together with the palette address it used. $213B
// reads move that address and the byte toggle too and are not journaled; an entry that
// carries its own address cannot be sent astray by them, so the replayed palette ends as the
// live one did. A buffer that overflowed cannot rebuild CGRAM and leaves the live CGRAM (the
// frame's last colours) to the draw.
//
// Each entry also says whether it came before or after its line's HDMA point (the start of
// H-blank on a line that has HDMA): the draw replays a line's earlier writes, runs that line's
// HDMA, then replays its later ones, so a $420C write early in a line decides that line's HDMA
// and a general DMA that runs across the point is split around it.
#include "console/ppu.h"
#include "console/ppu_internal.h"
#include "console/dma.h"
#include "console/runtime_io.h"
#include "console/snes.h"

#include <cstring>

// Who writes a PPU register now: the DMA engine sets it around each byte it moves, the replay
// around each replayed write.
uint8_t g_ppu_write_origin = kPpuOriginCpu;

namespace {

// What a journaled write did. A register write is replayed through the register; a $2122
// write as its effect on CGRAM, from the palette address it found.
enum : uint8_t { kEntryRegister = 0, kEntryCgramLatch = 1, kEntryCgramColour = 2 };

struct JournalEntry {
    uint16_t line;            // rebased: V-blank first
    uint16_t address;         // $2100-$2133 or $420C
    uint16_t value;           // the byte written; a CGRAM colour entry: the 16-bit word stored
    uint8_t cgram_index;      // CGRAM entries: the palette address the write used
    uint8_t kind : 2;
    uint8_t after_hdma : 1;   // made at or after the HDMA point of its line
};

// CGRAM and the latches of its ports.
struct CgramState {
    uint16_t colours[256];
    uint8_t address, flip, latch;
};

struct CaptureBuffer {
    PpuRegs head;
    uint8_t scroll_latch, hofs_latch, m7_latch;
    uint8_t hdmaen_head;
    CgramState cgram_head;
    int32_t count;
    int32_t overflow;
    JournalEntry entries[kPpuJournalCapacity];
};

struct Journal {
    int32_t active;
    int32_t capture_index;
    int32_t swapped;
    int32_t replaying;
    CaptureBuffer* replay;
    int32_t replay_pos;
    int32_t hdmaen_pending;
    uint8_t hdmaen_value;
    uint8_t saved_oam[4];
    PpuRegs saved_regs;       // the live registers and write latches when the draw began
    uint8_t saved_latches[3];
    CgramState saved_cgram;   // the live CGRAM when the draw began
    int32_t cgram_replayed;   // the draw rebuilds CGRAM from the drawn buffer's head
    Ppu* ppu;                 // the console's PPU: the one the frame driver journals
    CaptureBuffer buffers[2];
};

Journal g_journal;

struct WriteLog {
    uint32_t count;
    uint32_t line_frame;      // frame counter when ppu_run_line last set the line
    int16_t line;
    PpuWriteLogEntry ring[kPpuWriteLogCapacity];
};

WriteLog g_log;

uint16_t rebase_line(uint32_t v) { return (uint16_t)(v < 225 ? v + 37 : v - 225); }

// Replay order: by rebased line, a line's writes before its HDMA point ahead of those after.
uint32_t replay_key(uint16_t rebased_line, bool after_hdma) { return uint32_t(rebased_line) * 2 + (after_hdma ? 1 : 0); }
uint32_t replay_key(const JournalEntry& e) { return replay_key(e.line, e.after_hdma); }
bool after_hdma_point(uint32_t h) { return h >= kSnesHblankStart; }

inline bool is_cgram_port(uint16_t address) { return address == 0x2121 || address == 0x2122; }

void save_cgram(CgramState* out, const Ppu* ppu) {
    std::memcpy(out->colours, ppu->cgram, sizeof out->colours);
    out->address = ppu->cgram_addr;
    out->flip = ppu->cgram_flip;
    out->latch = ppu->cgram_latch;
}
void load_cgram(Ppu* ppu, const CgramState& in) {
    std::memcpy(ppu->cgram, in.colours, sizeof in.colours);
    ppu->cgram_addr = in.address;
    ppu->cgram_flip = in.flip;
    ppu->cgram_latch = in.latch;
}

// The console's HDMA enables as they stand; without a console, the last $420C value written.
uint8_t live_hdma_enables() {
    const Snes* s = snes_console();
    return s && s->dma ? dma_hdma_enables(s->dma) : runtime_last_hdmaen();
}

void start_buffer(CaptureBuffer* b, const Ppu* ppu) {
    b->head = ppu->regs;
    b->scroll_latch = ppu->scroll_latch;
    b->hofs_latch = ppu->hofs_latch;
    b->m7_latch = ppu->m7_latch;
    b->hdmaen_head = live_hdma_enables();
    save_cgram(&b->cgram_head, ppu);
    b->count = 0;
    b->overflow = 0;
}

void append(const JournalEntry& e) {
    CaptureBuffer* b = &g_journal.buffers[g_journal.capture_index];
    if (b->count < kPpuJournalCapacity) {
        b->entries[b->count++] = e;
    } else {
        b->overflow++;
    }
}

void log_append(uint16_t address, uint8_t value) {
    uint32_t frame = ppu_frame_counter();
    PpuWriteLogEntry& e = g_log.ring[g_log.count % kPpuWriteLogCapacity];
    e.frame = frame;
    e.line = g_log.line_frame == frame ? g_log.line : 0;
    e.address = address;
    e.value = value;
    e.origin = g_ppu_write_origin;
    g_log.count++;
}

JournalEntry make_entry(uint32_t v, uint32_t h, uint16_t address, uint16_t value) {
    JournalEntry e{};
    e.line = rebase_line(v);
    e.address = address;
    e.value = value;
    e.kind = kEntryRegister;
    e.after_hdma = after_hdma_point(h) ? 1 : 0;
    return e;
}

void replay_entry(Ppu* ppu, const JournalEntry& e) {
    if (is_cgram_port(e.address) && !g_journal.cgram_replayed) return;
    if (e.kind == kEntryCgramColour) {
        // The second byte stored the word and moved the address on; the latch keeps the low
        // byte, as after the live write.
        ppu->cgram[e.cgram_index] = e.value;
        ppu->cgram_addr = (uint8_t)(e.cgram_index + 1);
        ppu->cgram_flip = 0;
        ppu->cgram_latch = (uint8_t)e.value;
        return;
    }
    if (e.kind == kEntryCgramLatch) {
        ppu->cgram_addr = e.cgram_index;
        ppu->cgram_latch = (uint8_t)e.value;
        ppu->cgram_flip = 1;
        return;
    }
    uint8_t saved = g_ppu_write_origin;
    g_ppu_write_origin = kPpuOriginReplay;
    ppu_write_reg(ppu, (uint8_t)(e.address - 0x2100u), (uint8_t)e.value);
    g_ppu_write_origin = saved;
}

// Replays the drawn buffer's entries up to replay key `limit`; a $420C entry is left for
// ppu_journal_take_hdmaen.
void replay_until(Ppu* ppu, uint32_t limit) {
    if (!g_journal.active || !g_journal.replay || !ppu) return;
    CaptureBuffer* b = g_journal.replay;
    while (g_journal.replay_pos < b->count && replay_key(b->entries[g_journal.replay_pos]) <= limit) {
        const JournalEntry& e = b->entries[g_journal.replay_pos++];
        if (e.address == 0x420C) {
            g_journal.hdmaen_pending = 1;
            g_journal.hdmaen_value = (uint8_t)e.value;
        } else {
            replay_entry(ppu, e);
        }
    }
}

}  // namespace

void ppu_journal_note_write(Ppu* ppu, uint32_t reg, uint8_t value) {
    // The data ports (and the VRAM write pair) would flood the history and say nothing about
    // the picture's registers.
    if (reg != 0x04 && reg != 0x18 && reg != 0x19 && reg != 0x22) log_append((uint16_t)(0x2100 + reg), value);
    if (!g_journal.active || g_journal.replaying || ppu != g_journal.ppu) return;
    if (g_ppu_write_origin == kPpuOriginReplay) return;
    switch (reg) {
    case 0x04: case 0x15: case 0x16: case 0x17: case 0x18: case 0x19:
        return;   // the VRAM and OAM ports stay with the live memories
    default: break;
    }
    uint16_t v = 0, h = 0;
    ppu_beam(&v, &h);
    JournalEntry e = make_entry(v, h, (uint16_t)(0x2100 + reg), value);
    if (reg == 0x22) {
        // Called before the write takes effect: the port state says what it will do.
        e.cgram_index = ppu->cgram_addr;
        if (ppu->cgram_flip) {
            e.kind = kEntryCgramColour;
            e.value = (uint16_t)((value << 8) | ppu->cgram_latch);
        } else {
            e.kind = kEntryCgramLatch;
        }
    }
    append(e);
}

void ppu_journal_begin(Ppu* ppu) {
    g_journal.replaying = 0;
    if (g_journal.active || !ppu) return;
    g_journal.active = 1;
    g_journal.capture_index = 0;
    g_journal.swapped = 0;
    g_journal.ppu = ppu;
    start_buffer(&g_journal.buffers[0], ppu);
}

void ppu_journal_swap() {
    if (!g_journal.active || !g_journal.ppu) return;
    g_journal.capture_index ^= 1;
    g_journal.replaying = 0;
    g_journal.swapped = 1;
    start_buffer(&g_journal.buffers[g_journal.capture_index], g_journal.ppu);
}

void ppu_journal_record(uint16_t address, int line_v, int h, uint8_t value) {
    if (!g_journal.active || g_journal.replaying) return;
    if (g_ppu_write_origin == kPpuOriginReplay) return;
    append(make_entry((uint32_t)line_v, (uint32_t)h, address, value));
}

void ppu_journal_restart_capture(Ppu* ppu) {
    if (!g_journal.active || !ppu || ppu != g_journal.ppu || g_journal.replaying) return;
    // Everything captured so far describes the machine before the load: drop it, and draw the
    // next frame from the loaded registers plus what the game writes after the load.
    g_journal.swapped = 0;
    g_journal.replay = nullptr;
    start_buffer(&g_journal.buffers[g_journal.capture_index], ppu);
}

void ppu_journal_frame_begin(Ppu* ppu) {
    if (!g_journal.active || !ppu) return;
    int drawn = g_journal.swapped ? g_journal.capture_index ^ 1 : g_journal.capture_index;
    CaptureBuffer* b = &g_journal.buffers[drawn];
    g_journal.saved_oam[0] = ppu->oam_addr;
    g_journal.saved_oam[1] = ppu->oam_high;
    g_journal.saved_oam[2] = ppu->oam_flip;
    g_journal.saved_oam[3] = ppu->oam_latch;
    g_journal.saved_regs = ppu->regs;
    g_journal.saved_latches[0] = ppu->scroll_latch;
    g_journal.saved_latches[1] = ppu->hofs_latch;
    g_journal.saved_latches[2] = ppu->m7_latch;
    ppu->regs = b->head;
    ppu->scroll_latch = b->scroll_latch;
    ppu->hofs_latch = b->hofs_latch;
    ppu->m7_latch = b->m7_latch;
    save_cgram(&g_journal.saved_cgram, ppu);
    g_journal.cgram_replayed = b->overflow == 0;
    if (g_journal.cgram_replayed) load_cgram(ppu, b->cgram_head);
    g_journal.replay = b;
    g_journal.replay_pos = 0;
    g_journal.hdmaen_pending = 0;
    g_journal.replaying = 1;
}

void ppu_journal_replay_to_line(Ppu* ppu, int line) {
    if (line < 0) return;
    replay_until(ppu, replay_key(rebase_line((uint32_t)line), true));
}

void ppu_journal_replay_to_hdma_point(Ppu* ppu, int line) {
    if (line < 0) return;
    replay_until(ppu, replay_key(rebase_line((uint32_t)line), false));
}

int ppu_journal_hdmaen_head(uint8_t* out) {
    if (!g_journal.active || !g_journal.replaying || !g_journal.replay) return 0;
    if (out) *out = g_journal.replay->hdmaen_head;
    return 1;
}

int ppu_journal_take_hdmaen(uint8_t* out) {
    if (!g_journal.hdmaen_pending) return 0;
    g_journal.hdmaen_pending = 0;
    if (out) *out = g_journal.hdmaen_value;
    return 1;
}

void ppu_journal_frame_end(Ppu* ppu) {
    if (!g_journal.active || !g_journal.replaying || !ppu) return;
    g_journal.replaying = 0;
    CaptureBuffer* b = g_journal.replay;
    CaptureBuffer* cur = &g_journal.buffers[g_journal.capture_index];
    // Every write the program made since the drawn buffer's head is in the two buffers: the
    // ones not replayed yet are applied, so the live registers and CGRAM hold again what the
    // program wrote, with what HDMA wrote during the draw. When a buffer dropped writes (or
    // the drawn one is still capturing) that cannot be rebuilt: the registers and CGRAM the
    // draw began with come back instead.
    const bool complete = g_journal.swapped && b && cur != b && b->overflow == 0 && cur->overflow == 0;
    if (complete) {
        for (; g_journal.replay_pos < b->count; g_journal.replay_pos++) {
            const JournalEntry& e = b->entries[g_journal.replay_pos];
            if (e.address != 0x420C) replay_entry(ppu, e);
        }
        // The buffer now capturing began where the drawn one ended: its CGRAM head takes the
        // colours HDMA wrote during the draw, as the console would have kept them.
        std::memcpy(cur->cgram_head.colours, ppu->cgram, sizeof ppu->cgram);
        load_cgram(ppu, cur->cgram_head);
        for (int i = 0; i < cur->count; i++)
            if (cur->entries[i].address != 0x420C) replay_entry(ppu, cur->entries[i]);
    } else {
        ppu->regs = g_journal.saved_regs;
        ppu->scroll_latch = g_journal.saved_latches[0];
        ppu->hofs_latch = g_journal.saved_latches[1];
        ppu->m7_latch = g_journal.saved_latches[2];
        std::memcpy(ppu->cgram, g_journal.saved_cgram.colours, sizeof ppu->cgram);
    }
    g_journal.cgram_replayed = 0;
    ppu->cgram_addr = g_journal.saved_cgram.address;
    ppu->cgram_flip = g_journal.saved_cgram.flip;
    ppu->cgram_latch = g_journal.saved_cgram.latch;
    ppu->oam_addr = g_journal.saved_oam[0];
    ppu->oam_high = g_journal.saved_oam[1] ? 1 : 0;
    ppu->oam_flip = g_journal.saved_oam[2] ? 1 : 0;
    ppu->oam_latch = g_journal.saved_oam[3];
}

void ppu_journal_reset() {
    g_journal.active = 0;
    g_journal.swapped = 0;
    g_journal.replaying = 0;
    g_journal.hdmaen_pending = 0;
    g_journal.replay = nullptr;
    g_journal.ppu = nullptr;
}

int ppu_journal_overflow() { return g_journal.buffers[g_journal.capture_index].overflow; }
int ppu_journal_count() { return g_journal.buffers[g_journal.capture_index].count; }

void ppu_write_log_record(uint16_t address, uint8_t value) { log_append(address, value); }

void ppu_write_log_set_line(uint32_t frame, int16_t line) {
    g_log.line_frame = frame;
    g_log.line = line;
}

void ppu_write_log_clear() {
    g_log.count = 0;
    g_log.line_frame = 0;
    g_log.line = 0;
}

uint32_t ppu_write_log_query(uint32_t frame, PpuWriteLogEntry* out, uint32_t capacity,
                             int* incomplete) {
    uint32_t n = g_log.count < kPpuWriteLogCapacity ? g_log.count : kPpuWriteLogCapacity;
    uint32_t oldest = g_log.count - n;
    uint32_t prev = frame - 1;
    if (incomplete) {
        *incomplete = 0;
        if (n == kPpuWriteLogCapacity) {
            const PpuWriteLogEntry& e = g_log.ring[oldest % kPpuWriteLogCapacity];
            if ((e.frame == prev && e.line >= 225) || e.frame > prev) *incomplete = 1;
        }
    }
    uint32_t copied = 0;
    for (uint32_t i = 0; i < n && copied < capacity && out; i++) {
        const PpuWriteLogEntry& e = g_log.ring[(oldest + i) % kPpuWriteLogCapacity];
        if (e.frame == prev && e.line >= 225) {
            PpuWriteLogEntry c = e;
            c.frame = frame;
            c.line = -1;
            out[copied++] = c;
        } else if (e.frame == frame && e.line < 225) {
            out[copied++] = e;
        }
    }
    return copied;
}
