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
// VRAM: while the journal's PPU draws the picture (lines 0-224 without forced blank) a write
// through the data ports is lost (ppu_journal_vram_writable), so VRAM holds only what the
// program wrote in V-blank and in forced blank. The bytes that land during the picture, in
// forced blank, are kept in the buffer with their lines: the draw takes them back out of VRAM
// when it begins and writes them again as the replay reaches their lines, so the lines above
// such a write show VRAM as it was before it, as on the console, and after the draw VRAM holds
// again what the program left. A buffer whose VRAM list overflowed leaves VRAM as the frame
// left it to the draw.
//
// Each entry also says whether it came before or after its line's HDMA point (the start of
// H-blank on a line that has HDMA): the draw replays a line's earlier writes, runs that line's
// HDMA, then replays its later ones, so a $420C write early in a line decides that line's HDMA
// and a general DMA that runs across the point is split around it.
#include "console/ppu_journal.h"
#include "console/ppu_internal.h"
#include "console/dma.h"
#include "console/machine.h"
#include "console/runtime_io.h"
#include "console/snes.h"

#include <cstring>

// Who writes a PPU register now: the DMA engine sets it around each byte it moves, the replay
// around each replayed write.
uint8_t g_ppu_write_origin = kPpuOriginCpu;

namespace {

// The journal and the history are the machine's. The PPU's own write paths (a register or a
// VRAM port written, a line drawn, a state load) are handed only the PPU and reach them
// through the machine it belongs to; a PPU that belongs to none has neither.
uint16_t rebase_line(uint32_t v) { return (uint16_t)(v < 225 ? v + 37 : v - 225); }

// Replay order: by rebased line, a line's writes before its HDMA point ahead of those after.
uint32_t replay_key(uint16_t rebased_line, bool after_hdma) { return uint32_t(rebased_line) * 2 + (after_hdma ? 1 : 0); }
uint32_t replay_key(const PpuJournalEntry& e) { return replay_key(e.line, e.after_hdma); }
bool after_hdma_point(uint32_t h) { return h >= kSnesHblankStart; }

inline bool is_cgram_port(uint16_t address) { return address == 0x2121 || address == 0x2122; }

void save_cgram(PpuCgramState* out, const Ppu* ppu) {
    std::memcpy(out->colours, ppu->cgram, sizeof out->colours);
    out->address = ppu->cgram_addr;
    out->flip = ppu->cgram_flip;
    out->latch = ppu->cgram_latch;
}
void load_cgram(Ppu* ppu, const PpuCgramState& in) {
    std::memcpy(ppu->cgram, in.colours, sizeof in.colours);
    ppu->cgram_addr = in.address;
    ppu->cgram_flip = in.flip;
    ppu->cgram_latch = in.latch;
}

// The console's HDMA enables as they stand; without a console, the last $420C value written.
uint8_t live_hdma_enables(const Machine* m) {
    const Snes* s = m->console;
    return s && s->dma ? dma_hdma_enables(s->dma) : runtime_last_hdmaen(m);
}

void start_buffer(const Machine* m, PpuCaptureBuffer* b, const Ppu* ppu) {
    b->head = ppu->regs;
    b->scroll_latch = ppu->scroll_latch;
    b->hofs_latch = ppu->hofs_latch;
    b->m7_latch = ppu->m7_latch;
    b->hdmaen_head = live_hdma_enables(m);
    save_cgram(&b->cgram_head, ppu);
    b->count = 0;
    b->overflow = 0;
    b->vram_count = 0;
    b->vram_overflow = 0;
}

void append(PpuJournal& J, const PpuJournalEntry& e) {
    PpuCaptureBuffer* b = &J.buffers[J.capture_index];
    if (b->count < kPpuJournalCapacity) {
        b->entries[b->count++] = e;
    } else {
        b->overflow++;
    }
}

void log_append(PpuWriteLog& L, uint16_t address, uint8_t value) {
    uint32_t frame = ppu_frame_counter();
    PpuWriteLogEntry& e = L.ring[L.count % kPpuWriteLogCapacity];
    e.frame = frame;
    e.line = L.line_frame == frame ? L.line : 0;
    e.address = address;
    e.value = value;
    e.origin = g_ppu_write_origin;
    L.count++;
}

PpuJournalEntry make_entry(uint32_t v, uint32_t h, uint16_t address, uint16_t value) {
    PpuJournalEntry e{};
    e.line = rebase_line(v);
    e.address = address;
    e.value = value;
    e.kind = kPpuEntryRegister;
    e.after_hdma = after_hdma_point(h) ? 1 : 0;
    return e;
}

void replay_entry(const PpuJournal& J, Ppu* ppu, const PpuJournalEntry& e) {
    if (is_cgram_port(e.address) && !J.cgram_replayed) return;
    if (e.kind == kPpuEntryCgramColour) {
        // The second byte stored the word and moved the address on; the latch keeps the low
        // byte, as after the live write.
        ppu->cgram[e.cgram_index] = e.value;
        ppu->cgram_addr = (uint8_t)(e.cgram_index + 1);
        ppu->cgram_flip = 0;
        ppu->cgram_latch = (uint8_t)e.value;
        return;
    }
    if (e.kind == kPpuEntryCgramLatch) {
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

void set_vram_byte(Ppu* ppu, const PpuVramEntry& e, uint8_t value) {
    uint16_t& w = ppu->vram[e.address & 0x7FFF];
    w = e.high ? (uint16_t)((w & 0x00FF) | (value << 8)) : (uint16_t)((w & 0xFF00) | value);
    ppu->vram_generation++;
}

// Replays the drawn buffer's entries up to replay key `limit`; a $420C entry is left for
// ppu_journal_take_hdmaen.
void replay_until(PpuJournal& J, Ppu* ppu, uint32_t limit) {
    if (!J.active || !J.replay || !ppu) return;
    PpuCaptureBuffer* b = J.replay;
    while (J.replay_pos < b->count && replay_key(b->entries[J.replay_pos]) <= limit) {
        const PpuJournalEntry& e = b->entries[J.replay_pos++];
        if (e.address == 0x420C) {
            J.hdmaen_pending = 1;
            J.hdmaen_value = (uint8_t)e.value;
        } else {
            replay_entry(J, ppu, e);
        }
    }
    if (!J.vram_replayed) return;
    while (J.vram_pos < b->vram_count) {
        const PpuVramEntry& e = b->vram[J.vram_pos];
        if (replay_key(e.line, e.after_hdma) > limit) break;
        set_vram_byte(ppu, e, e.after);
        J.vram_pos++;
    }
}

}  // namespace

void ppu_journal_note_write(Ppu* ppu, uint32_t reg, uint8_t value) {
    Machine* m = ppu->machine;
    if (!m) return;
    PpuJournal& J = *m->journal;
    // The data ports (and the VRAM write pair) would flood the history and say nothing about
    // the picture's registers.
    if (reg != 0x04 && reg != 0x18 && reg != 0x19 && reg != 0x22) log_append(*m->write_log, (uint16_t)(0x2100 + reg), value);
    if (!J.active || J.replaying || ppu != J.ppu) return;
    if (g_ppu_write_origin == kPpuOriginReplay) return;
    switch (reg) {
    case 0x04: case 0x15: case 0x16: case 0x17: case 0x18: case 0x19:
        return;   // the VRAM and OAM ports stay with the live memories
    default: break;
    }
    uint16_t v = 0, h = 0;
    ppu_beam(&v, &h);
    PpuJournalEntry e = make_entry(v, h, (uint16_t)(0x2100 + reg), value);
    if (reg == 0x22) {
        // Called before the write takes effect: the port state says what it will do.
        e.cgram_index = ppu->cgram_addr;
        if (ppu->cgram_flip) {
            e.kind = kPpuEntryCgramColour;
            e.value = (uint16_t)((value << 8) | ppu->cgram_latch);
        } else {
            e.kind = kPpuEntryCgramLatch;
        }
    }
    append(J, e);
}

bool ppu_journal_vram_writable(const Ppu* ppu) {
    if (!ppu->machine) return true;
    const PpuJournal& J = *ppu->machine->journal;
    if (!J.active || ppu != J.ppu || (ppu->regs.inidisp & 0x80)) return true;
    if (J.replaying) return false;
    uint16_t v = 0, h = 0;
    ppu_beam(&v, &h);
    return v >= kSnesVblankLine;
}

void ppu_journal_note_vram(const Ppu* ppu, uint16_t word_address, bool high, uint8_t before, uint8_t after) {
    if (!ppu->machine) return;
    PpuJournal& J = *ppu->machine->journal;
    if (!J.active || J.replaying || ppu != J.ppu) return;
    uint16_t v = 0, h = 0;
    ppu_beam(&v, &h);
    if (v >= kSnesVblankLine) return;   // before the picture: every line sees it
    PpuCaptureBuffer* b = &J.buffers[J.capture_index];
    if (b->vram_count >= kPpuJournalVramCapacity) {
        b->vram_overflow++;
        return;
    }
    PpuVramEntry& e = b->vram[b->vram_count++];
    e.line = rebase_line(v);
    e.address = word_address;
    e.after_hdma = after_hdma_point(h) ? 1 : 0;
    e.high = high ? 1 : 0;
    e.before = before;
    e.after = after;
}

void ppu_journal_begin(Machine* m, Ppu* ppu) {
    PpuJournal& J = *m->journal;
    J.replaying = 0;
    if (J.active || !ppu) return;
    ppu->machine = m;
    J.active = 1;
    J.capture_index = 0;
    J.swapped = 0;
    J.ppu = ppu;
    start_buffer(m, &J.buffers[0], ppu);
}

void ppu_journal_swap(Machine* m) {
    PpuJournal& J = *m->journal;
    if (!J.active || !J.ppu) return;
    J.capture_index ^= 1;
    J.replaying = 0;
    J.swapped = 1;
    start_buffer(m, &J.buffers[J.capture_index], J.ppu);
}

void ppu_journal_record(PpuJournal& J, uint16_t address, int line_v, int h, uint8_t value) {
    if (!J.active || J.replaying) return;
    if (g_ppu_write_origin == kPpuOriginReplay) return;
    append(J, make_entry((uint32_t)line_v, (uint32_t)h, address, value));
}

void ppu_journal_restart_capture(Ppu* ppu) {
    Machine* m = ppu ? ppu->machine : nullptr;
    if (!m) return;
    PpuJournal& J = *m->journal;
    if (!J.active || ppu != J.ppu || J.replaying) return;
    // Everything captured so far describes the machine before the load: drop it, and draw the
    // next frame from the loaded registers plus what the game writes after the load.
    J.swapped = 0;
    J.replay = nullptr;
    start_buffer(m, &J.buffers[J.capture_index], ppu);
}

void ppu_journal_frame_begin(PpuJournal& J, Ppu* ppu) {
    if (!J.active || !ppu) return;
    int drawn = J.swapped ? J.capture_index ^ 1 : J.capture_index;
    PpuCaptureBuffer* b = &J.buffers[drawn];
    J.saved_oam[0] = ppu->oam_addr;
    J.saved_oam[1] = ppu->oam_high;
    J.saved_oam[2] = ppu->oam_flip;
    J.saved_oam[3] = ppu->oam_latch;
    J.saved_regs = ppu->regs;
    J.saved_latches[0] = ppu->scroll_latch;
    J.saved_latches[1] = ppu->hofs_latch;
    J.saved_latches[2] = ppu->m7_latch;
    ppu->regs = b->head;
    ppu->scroll_latch = b->scroll_latch;
    ppu->hofs_latch = b->hofs_latch;
    ppu->m7_latch = b->m7_latch;
    save_cgram(&J.saved_cgram, ppu);
    J.cgram_replayed = b->overflow == 0;
    if (J.cgram_replayed) load_cgram(ppu, b->cgram_head);
    J.replay = b;
    J.replay_pos = 0;
    J.hdmaen_pending = 0;
    J.replaying = 1;
    // VRAM as the picture began: the bytes the picture's lines wrote come out, newest first.
    J.vram_replayed = b->vram_overflow == 0 && b->vram_count > 0;
    J.vram_pos = 0;
    if (J.vram_replayed)
        for (int i = b->vram_count - 1; i >= 0; i--) set_vram_byte(ppu, b->vram[i], b->vram[i].before);
}

void ppu_journal_replay_to_line(PpuJournal& J, Ppu* ppu, int line) {
    if (line < 0) return;
    replay_until(J, ppu, replay_key(rebase_line((uint32_t)line), true));
}

void ppu_journal_replay_to_hdma_point(PpuJournal& J, Ppu* ppu, int line) {
    if (line < 0) return;
    replay_until(J, ppu, replay_key(rebase_line((uint32_t)line), false));
}

int ppu_journal_hdmaen_head(const PpuJournal& J, uint8_t* out) {
    if (!J.active || !J.replaying || !J.replay) return 0;
    if (out) *out = J.replay->hdmaen_head;
    return 1;
}

int ppu_journal_take_hdmaen(PpuJournal& J, uint8_t* out) {
    if (!J.hdmaen_pending) return 0;
    J.hdmaen_pending = 0;
    if (out) *out = J.hdmaen_value;
    return 1;
}

void ppu_journal_frame_end(PpuJournal& J, Ppu* ppu) {
    if (!J.active || !J.replaying || !ppu) return;
    J.replaying = 0;
    PpuCaptureBuffer* b = J.replay;
    PpuCaptureBuffer* cur = &J.buffers[J.capture_index];
    if (J.vram_replayed)
        for (; J.vram_pos < b->vram_count; J.vram_pos++) set_vram_byte(ppu, b->vram[J.vram_pos], b->vram[J.vram_pos].after);
    J.vram_replayed = 0;
    // Every write the program made since the drawn buffer's head is in the two buffers: the
    // ones not replayed yet are applied, so the live registers and CGRAM hold again what the
    // program wrote, with what HDMA wrote during the draw. When a buffer dropped writes (or
    // the drawn one is still capturing) that cannot be rebuilt: the registers and CGRAM the
    // draw began with come back instead.
    const bool complete = J.swapped && b && cur != b && b->overflow == 0 && cur->overflow == 0;
    if (complete) {
        for (; J.replay_pos < b->count; J.replay_pos++) {
            const PpuJournalEntry& e = b->entries[J.replay_pos];
            if (e.address != 0x420C) replay_entry(J, ppu, e);
        }
        // The buffer now capturing began where the drawn one ended: its CGRAM head takes the
        // colours HDMA wrote during the draw, as the console would have kept them.
        std::memcpy(cur->cgram_head.colours, ppu->cgram, sizeof ppu->cgram);
        load_cgram(ppu, cur->cgram_head);
        for (int i = 0; i < cur->count; i++)
            if (cur->entries[i].address != 0x420C) replay_entry(J, ppu, cur->entries[i]);
    } else {
        ppu->regs = J.saved_regs;
        ppu->scroll_latch = J.saved_latches[0];
        ppu->hofs_latch = J.saved_latches[1];
        ppu->m7_latch = J.saved_latches[2];
        std::memcpy(ppu->cgram, J.saved_cgram.colours, sizeof ppu->cgram);
    }
    J.cgram_replayed = 0;
    ppu->cgram_addr = J.saved_cgram.address;
    ppu->cgram_flip = J.saved_cgram.flip;
    ppu->cgram_latch = J.saved_cgram.latch;
    ppu->oam_addr = J.saved_oam[0];
    ppu->oam_high = J.saved_oam[1] ? 1 : 0;
    ppu->oam_flip = J.saved_oam[2] ? 1 : 0;
    ppu->oam_latch = J.saved_oam[3];
}

void ppu_journal_reset(PpuJournal& J) {
    J.active = 0;
    J.swapped = 0;
    J.replaying = 0;
    J.hdmaen_pending = 0;
    J.vram_replayed = 0;
    J.replay = nullptr;
    J.ppu = nullptr;
}

int ppu_journal_overflow(const PpuJournal& J) {
    return J.buffers[J.capture_index].overflow;
}
int ppu_journal_count(const PpuJournal& J) {
    return J.buffers[J.capture_index].count;
}

void ppu_write_log_record(PpuWriteLog& L, uint16_t address, uint8_t value) { log_append(L, address, value); }

void ppu_journal_note_line(const Ppu* ppu, uint32_t frame, int16_t line) {
    if (ppu->machine) ppu_write_log_set_line(*ppu->machine->write_log, frame, line);
}

void ppu_write_log_set_line(PpuWriteLog& L, uint32_t frame, int16_t line) {
    L.line_frame = frame;
    L.line = line;
}

uint32_t ppu_write_log_query(const PpuWriteLog& L, uint32_t frame, PpuWriteLogEntry* out, uint32_t capacity,
                             int* incomplete) {
    uint32_t n = L.count < kPpuWriteLogCapacity ? L.count : kPpuWriteLogCapacity;
    uint32_t oldest = L.count - n;
    uint32_t prev = frame - 1;
    if (incomplete) {
        *incomplete = 0;
        if (n == kPpuWriteLogCapacity) {
            const PpuWriteLogEntry& e = L.ring[oldest % kPpuWriteLogCapacity];
            if ((e.frame == prev && e.line >= 225) || e.frame > prev) *incomplete = 1;
        }
    }
    uint32_t copied = 0;
    for (uint32_t i = 0; i < n && copied < capacity && out; i++) {
        const PpuWriteLogEntry& e = L.ring[(oldest + i) % kPpuWriteLogCapacity];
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
