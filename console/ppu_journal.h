// The records of the PPU register-write journal and the write history (ppu_journal.cpp), the
// machine's (console/machine.h). See ppu_journal.cpp for how capture and replay use them.
#pragma once

#include <cstdint>

#include "console/ppu.h"

// What a journaled write did. A register write is replayed through the register; a $2122
// write as its effect on CGRAM, from the palette address it found.
enum : uint8_t { kPpuEntryRegister = 0, kPpuEntryCgramLatch = 1, kPpuEntryCgramColour = 2 };

struct PpuJournalEntry {
    uint16_t line;            // rebased: V-blank first
    uint16_t address;         // $2100-$2133 or $420C
    uint16_t value;           // the byte written; a CGRAM colour entry: the 16-bit word stored
    uint8_t cgram_index;      // CGRAM entries: the palette address the write used
    uint8_t kind : 2;
    uint8_t after_hdma : 1;   // made at or after the HDMA point of its line
};

// A VRAM byte the program wrote during the picture (forced blank on): its line, its side of the
// line's HDMA point, the word and byte it changed and the byte before and after.
struct PpuVramEntry {
    uint16_t line;            // rebased: V-blank first
    uint16_t address;         // VRAM word address
    uint8_t after_hdma : 1;
    uint8_t high : 1;         // the high byte ($2119)
    uint8_t before;
    uint8_t after;
};

// CGRAM and the latches of its ports.
struct PpuCgramState {
    uint16_t colours[256];
    uint8_t address, flip, latch;
};

struct PpuCaptureBuffer {
    PpuRegs head;
    uint8_t scroll_latch, hofs_latch, m7_latch;
    uint8_t hdmaen_head;
    PpuCgramState cgram_head;
    int32_t count;
    int32_t overflow;
    PpuJournalEntry entries[kPpuJournalCapacity];
    int32_t vram_count;
    int32_t vram_overflow;
    PpuVramEntry vram[kPpuJournalVramCapacity];
};

struct PpuJournal {
    int32_t active;
    int32_t capture_index;
    int32_t swapped;
    int32_t replaying;
    PpuCaptureBuffer* replay;
    int32_t replay_pos;
    int32_t hdmaen_pending;
    uint8_t hdmaen_value;
    uint8_t saved_oam[4];
    PpuRegs saved_regs;       // the live registers and write latches when the draw began
    uint8_t saved_latches[3];
    PpuCgramState saved_cgram; // the live CGRAM when the draw began
    int32_t cgram_replayed;   // the draw rebuilds CGRAM from the drawn buffer's head
    int32_t vram_replayed;    // the draw took the picture's VRAM writes back and replays them
    int32_t vram_pos;         // next VRAM entry of the drawn buffer to replay
    Ppu* ppu;                 // the console's PPU: the one the frame driver journals
    PpuCaptureBuffer buffers[2];
};

struct PpuWriteLog {
    uint32_t count;
    uint32_t line_frame;      // frame counter when ppu_run_line last set the line
    int16_t line;
    PpuWriteLogEntry ring[kPpuWriteLogCapacity];
};
