// The dumps' view of the console's PPU: its register copy, video memories, write log and
// layer mask. Until the PPU's record is part of the build the view reports no PPU, so the
// dumps write no video files and an empty ".regs.json".
#include "services/state_dump.h"

#if __has_include("console/ppu.h")
#include <new>

#include "console/machine.h"
#include "console/ppu.h"
#include "console/ppu_journal.h"
#define KESTRAVA_DUMP_HAS_PPU 1
#else
#define KESTRAVA_DUMP_HAS_PPU 0
#endif

namespace {

#if KESTRAVA_DUMP_HAS_PPU
// Fills the view from the register copy. The three memories are handed out as pointers into the
// PPU, so the view is good only while that PPU lives and shows its later changes.
bool console_view(const Ppu* ppu, DumpPpuView* out) {
    if (!ppu || !out) return false;
    const PpuRegs& r = ppu->regs;
    out->inidisp = r.inidisp;
    out->obsel = r.obsel;
    out->bgmode = r.bgmode;
    out->mosaic = r.mosaic;
    for (int i = 0; i < 4; ++i) {
        out->bgsc[i] = r.bgsc[i];
        out->hscroll[i] = r.hofs[i];
        out->vscroll[i] = r.vofs[i];
        // The cast keeps the 16 bits and reads them as signed, so 0xFF00 becomes -256. This loop
        // fills m7[0] to m7[3]; the centre and scroll values follow in m7[4] to m7[7].
        out->m7[i] = static_cast<int16_t>(r.m7[i]);
        out->window[i] = r.wh[i];
    }
    out->bg_tile = r.nba;
    out->m7sel = r.m7sel;
    out->setini = r.setini;
    out->m7[4] = static_cast<int16_t>(r.m7x);
    out->m7[5] = static_cast<int16_t>(r.m7y);
    out->m7[6] = static_cast<int16_t>(r.m7hofs);
    out->m7[7] = static_cast<int16_t>(r.m7vofs);
    out->fixed_color = r.coldata;
    out->window_select = r.wsel;
    out->window_logic = r.wlog;
    out->tm = r.tm;
    out->ts = r.ts;
    out->tmw = r.tmw;
    out->tsw = r.tsw;
    out->cgadsub = r.cgadsub;
    out->cgwsel = r.cgwsel;
    out->vram = ppu->vram;
    out->cgram = ppu->cgram;
    out->oam = ppu->oam;
    return true;
}

uint32_t console_write_log(const Machine& m, uint32_t frame, DumpPpuWrite* out, uint32_t capacity, int* truncated) {
    // Queries of up to 4096 records share this static buffer, so two calls must not run at once.
    // Larger ones take a heap array, freed before the return.
    static PpuWriteLogEntry chunk[4096];
    if (truncated) *truncated = 0;
    if (!out || capacity == 0) return 0;
    PpuWriteLogEntry* records = capacity <= 4096 ? chunk : new (std::nothrow) PpuWriteLogEntry[capacity];
    if (!records) return 0;
    uint32_t count = m.write_log ? ppu_write_log_query(*m.write_log, frame, records, capacity, truncated) : 0;
    // Keeps the copy loop inside both arrays whatever count the query reports.
    if (count > capacity) count = capacity;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = {records[i].frame, records[i].line, records[i].address, records[i].value, records[i].origin};
    if (records != chunk) delete[] records;
    return count;
}

uint8_t console_layer_mask() { return g_ppu_layer_mask; }
#else
// Without the PPU header the view fails, the log is empty and not truncated, and the mask has all
// eight bits set.
bool console_view(const Ppu*, DumpPpuView*) { return false; }
uint32_t console_write_log(const Machine&, uint32_t, DumpPpuWrite*, uint32_t, int* truncated) {
    if (truncated) *truncated = 0;
    return 0;
}
uint8_t console_layer_mask() { return 0xFF; }
#endif

const DumpPpuSource kConsoleSource = {console_view, console_write_log, console_layer_mask};
const DumpPpuSource* g_source = &kConsoleSource;

}  // namespace

const DumpPpuSource* dump_ppu_source() { return g_source; }
// Keeps the pointer, not a copy, so the source must outlive its use. Null restores the default,
// which is why g_source can be used without a null check.
void dump_set_ppu_source(const DumpPpuSource* source) { g_source = source ? source : &kConsoleSource; }
bool dump_ppu_view(const Ppu* ppu, DumpPpuView* out) { return g_source->view && g_source->view(ppu, out); }
