// The picture unit: register block, data-port latches, VRAM/CGRAM/OAM, the two line renderers
// (layered and per-pixel), OBJ evaluation, the widescreen extension and the host frame buffer.
//
// The guest frame runs to its end before anything is drawn. While it runs, every picture
// register write is journaled with its line (ppu_journal_*); the draw step then restores the
// registers captured at the start of the capture, replays the writes line by line and calls
// ppu_run_line for line 0 (no pixels) and lines 1-224.
//
// Host frame buffer: 32-bit pixels 0x00RRGGBB stored as bytes B, G, R, 0; one row of
// 2 x margin + 256 pixels per picture line 1-224 (row = line - 1), screen column 0 at pixel
// `margin`. Set with ppu_begin_drawing and ppu_set_extra_width / ppu_set_extra_margin.
#pragma once

#include <cstddef>
#include <cstdint>

struct StateStream;

// ---- The register block ($2100-$2133 as the renderers read them) ------------------------
// 64 bytes, saved as it stands in the "PPU0" block and copied whole by the journal. Its byte
// layout is fixed (checked below); the multi-byte fields are little-endian.
struct PpuRegs {
    uint8_t inidisp;        // 0  $2100: bit 7 forced blank, bits 0-3 brightness
    uint8_t obsel;          // 1  $2101
    uint8_t oamaddl;        // 2  $2102
    uint8_t oamaddh;        // 3  $2103: bit 0 high table, bit 7 priority rotation
    uint8_t bgmode;         // 4  $2105
    uint8_t mosaic;         // 5  $2106: bits 0-3 layers, bits 4-7 size - 1
    uint8_t bgsc[4];        // 6  $2107-$210A: base bits 2-7, bit 0 wide, bit 1 tall
    uint16_t nba;           // 10 $210B low byte, $210C high byte: a nibble per layer
    uint8_t m7sel;          // 12 $211A
    uint8_t setini;         // 13 $2133
    uint16_t hofs[4];       // 14 BGnHOFS, 10 bits
    uint16_t vofs[4];       // 22 BGnVOFS, 10 bits
    uint16_t m7[4];         // 30 M7A-M7D (signed 16-bit values)
    uint16_t m7x, m7y;      // 38 13 bits each
    uint16_t m7hofs;        // 42 13 bits
    uint16_t m7vofs;        // 44 13 bits
    uint16_t coldata;       // 46 fixed colour, BGR 5:5:5
    uint32_t wsel;          // 48 W12SEL | W34SEL << 8 | WOBJSEL << 16 (four bits per layer)
    uint8_t wh[4];          // 52 WH0-WH3
    uint16_t wlog;          // 56 WBGLOG | WOBJLOG << 8 (two bits per layer)
    uint8_t tm, ts, tmw, tsw;   // 58-61
    uint8_t cgadsub;        // 62 $2131 (before CGWSEL, the reverse of the register order)
    uint8_t cgwsel;         // 63 $2130
};
static_assert(sizeof(PpuRegs) == 64, "register block is 64 bytes");

// ---- Sizes --------------------------------------------------------------------------
constexpr int kPpuLineEntries = 800;      // line buffers: index = screen x + 272
constexpr int kPpuLineOrigin = 272;
constexpr int kPpuMaxWidth = 272;         // widest extra width / margin
constexpr int kPpuVramWords = 32768;
constexpr int kPpuOamBytes = 544;
constexpr uint32_t kPpuStateMagic = 0x30555050;   // "PPU0"
constexpr uint32_t kPpuStateBody = 66656;         // bytes after the 8-byte header
constexpr uint32_t kPpuStateSize = 66664;

// Render flags (ppu_begin_drawing).
constexpr uint32_t kPpuRenderLayered = 1u << 0;      // layered renderer allowed (modes 0-3)
constexpr uint32_t kPpuRenderNoSpriteLimit = 1u << 3;   // lift the 32-sprite / 34-sliver limits

// Line-buffer entry: bits 0-7 CGRAM index, 8-11 layer code, 12-15 depth (larger in front).
// Layer codes: 0-3 BG1-BG4, 4 OBJ palettes 4-7, 5 backdrop, 6 OBJ palettes 0-3.
constexpr uint16_t kPpuBackdropEntry = 0x0500;

// ---- Widescreen extension records (dormant machinery: nothing in the program fills them) --
struct PpuHudControls {           // 11 bytes, in this order
    uint8_t hud_control;          // bit 7 HUD mode; bits 0-6 HUD line limit
    uint8_t hud_split_left, hud_split_right;
    uint8_t obj_hud1_first, obj_hud1_count;
    uint8_t obj_hud_line_limit;
    uint8_t obj_hud2_first, obj_hud2_count;
    uint8_t bg3_ext_start_line;   // BG3 extends only from this line on; 0 never
    uint8_t ext_layer_mask;       // non-zero: only these BG layers extend
    uint8_t capture_control;      // 0 off; n + 1 captures BG n into plane A
};
static_assert(sizeof(PpuHudControls) == 11);

struct PpuStretchSegment { int16_t src_start, src_end, dst_start, dst_end; };

#pragma pack(push, 1)
struct PpuExtRules {
    uint8_t no_extend_mask, mirror_mask, wrap_mask;
    uint8_t range_start[3][4], range_end[3][4];        // no-extend line ranges 1-3
    uint8_t split_line_start1[4], split_line_start2[4], split_line_end1[4], split_line_end2[4];
    uint8_t split_left1[4], split_left2[4], split_right1[4], split_right2[4];
    uint8_t shift_left[4], shift_right[4];
    uint8_t reflect_line_start1[4], reflect_line_start2[4];
    uint8_t reflect_line_end1[4], reflect_line_end2[4];
    uint8_t reflect_spare;
    uint16_t reflect_col_start1[4], reflect_col_start2[4], reflect_col_end1[4], reflect_col_end2[4];
    uint8_t stretch_line_start[6][4], stretch_line_end[6][4], stretch_count[6][4];
    PpuStretchSegment stretch[6][4][8];
    uint8_t edge_left[4], edge_right[4];
    uint8_t window_shift_mask, window_shift_flags;
};
#pragma pack(pop)
static_assert(sizeof(PpuExtRules) == 1734, "extension rules are 1734 bytes");

struct PpuCaptureRect {
    int16_t x0, x1, y0, y1;
    uint8_t flags, first_sprite, sprite_count, spare;
};

// Overlay sprite list entry (read by the OBJ pass; nothing in the program builds one).
struct PpuOverlaySprite {
    int16_t x, y;                 // screen X, first line
    uint16_t width, height;
    uint16_t stride;              // pixels per row
    uint8_t priority;             // 0-3
    uint8_t color_math;           // 1: takes colour math (OBJ palette 4-7 layer code)
    int16_t depth;                // 0-127, sprite-order position
    uint32_t order_key;           // non-zero
    const uint16_t* pixels;       // bit 15 set where opaque, BGR 5:5:5 below
};

struct PpuHdTarget {
    uint32_t* pixels;
    uint32_t pitch;               // bytes
    uint32_t width, height;
    uint32_t scale;
    uint32_t spare[3];
};

struct Ppu;
struct Machine;
typedef void (*PpuFillCallback)(Ppu* ppu, int line, int screen, void* context);

// Derived tables the renderers keep across lines. Each remembers the inputs it was made from
// and is remade when they differ (OAM and CGRAM change between frames, and the journal replay
// or a test may change them between lines), so it never needs telling that a write happened.
// Neither is machine state: the state block does not carry them, and reset drops them.

// The sprites in range on each line: bit s of line y says (y - Y of s) mod 256 is below the
// height of s. Made from OAM (Y bytes and size bits), the OBSEL size setting and OBJ interlace.
struct PpuObjRangeCache {
    uint64_t in_range[256][2];
    uint8_t oam[kPpuOamBytes];    // the OAM the masks were made from
    uint8_t size_select;          // OBSEL >> 5
    uint8_t interlace;            // SETINI bit 1
    uint8_t valid;
};

// The host pixel of every CGRAM index without colour math: components through table S.
struct PpuHostColours {
    uint32_t pixel[256];
    uint16_t cgram[256];          // the CGRAM they were converted from
    uint8_t level;                // the colour-table level they were converted at
    uint8_t valid;
};

// ---- The record ---------------------------------------------------------------------
struct Ppu {
    PpuRegs regs;

    uint16_t vram_addr;
    uint8_t vram_inc_on_high;
    uint8_t vram_remap_mode;
    uint8_t vram_increment;
    uint16_t vram_read_buffer;
    uint8_t cgram_addr;
    uint8_t cgram_flip;
    uint8_t cgram_latch;
    uint8_t oam_addr;
    uint8_t oam_high;
    uint8_t oam_flip;
    uint8_t oam_latch;
    uint8_t obj_time_over;
    uint8_t obj_range_over;
    uint8_t scroll_latch;
    uint8_t hofs_latch;
    uint8_t mosaic_start_line;
    uint8_t m7_latch;
    int32_t m7_start_x, m7_start_y;
    uint8_t interlace_field;
    uint8_t pal;
    uint8_t overscan;
    uint8_t screen_interlace;
    uint16_t h_counter_latch, v_counter_latch;
    uint8_t h_flip, v_flip;
    uint8_t counters_latched;
    uint16_t extra_left, extra_right, margin;
    PpuHudControls hud;
    uint8_t capture_plane_a[224][256];
    uint8_t capture_plane_b[224][256];
    PpuExtRules ext;
    uint8_t moving_sprites_exempt;
    uint8_t obj_edge_rule;
    uint8_t obj_edge_exempt[16];
    uint8_t obj_keep_right_rule;
    uint8_t obj_keep_right[16];
    int16_t obj_prepass_line;
    int16_t obj_prev_x[128];
    uint32_t obj_prev_key[128];
    uint8_t obj_seen[16];
    uint8_t obj_moving[128];
    uint8_t mosaic_table_size;
    uint8_t color_table_level;
    uint8_t obj_line_drawn;
    uint32_t render_flags;
    uint8_t picture_off;          // ppu_set_picture: lines run without drawing the picture
    uint16_t main_line[kPpuLineEntries];
    uint16_t sub_line[kPpuLineEntries];
    uint16_t obj_line[kPpuLineEntries];
    const PpuOverlaySprite* overlay_sprites;
    uint64_t overlay_count;
    uint16_t overlay_color_line[kPpuLineEntries];
    uint64_t overlay_depth_line[kPpuLineEntries];
    uint16_t capture_lines[5][kPpuLineEntries];
    PpuCaptureRect capture_rects[5];
    uint32_t pitch;
    uint32_t* frame_buffer;
    PpuHdTarget hd_target;
    const uint16_t* replacement_vram;
    uint32_t capture_pitch[5];
    uint32_t* capture_planes[5];
    uint8_t color_table[127];     // S[0..62] then H[0..63]
    uint8_t mosaic_table[256];
    PpuFillCallback fill_callback;
    void* fill_context;
    // The machine whose journal and write history take this PPU's writes and whose cartridge
    // says PAL: set with its console (machine_set_console) or by the journal it draws for
    // (ppu_journal_begin), kept across reset. A PPU without one has no journal or history.
    Machine* machine;
    uint32_t vram_generation;
    uint32_t oam_generation;
    PpuObjRangeCache obj_range;
    PpuHostColours host_colours;
    uint16_t cgram[256];
    uint8_t oam[kPpuOamBytes];    // 512-byte low table, then the 32-byte high table
    uint16_t vram[kPpuVramWords];
};

// What run-ahead keeps of the PPU beside the state block: 920 bytes in this order.
#pragma pack(push, 1)
struct PpuObjSnapshot {
    uint8_t oam_addr;
    uint8_t oam_high;             // 0 or 1
    uint8_t oam_flip;             // 0 or 1
    uint8_t oam_latch;
    int16_t obj_prepass_line;
    int16_t obj_prev_x[128];
    uint8_t unused[2];
    uint32_t obj_prev_key[128];
    uint8_t obj_seen[16];
    uint8_t obj_moving[128];
};
#pragma pack(pop)
static_assert(sizeof(PpuObjSnapshot) == 920, "OBJ snapshot is 920 bytes");

// ---- Record, registers and memories ------------------------------------------------
Ppu* ppu_new();                       // zeroed; null when the allocation fails
void ppu_free(Ppu* ppu);
void ppu_reset(Ppu* ppu);
void ppu_write_reg(Ppu* ppu, uint8_t reg, uint8_t value);     // $2100 + reg; reg > $33 ignored
uint8_t ppu_read_reg(Ppu* ppu, uint8_t reg);                  // $2134-$213F; others 0
uint16_t ppu_vram_remap(const Ppu* ppu);
uint16_t ppu_vram_address(const Ppu* ppu);                     // the VRAM word address as set
void ppu_latch_overscan(Ppu* ppu);
void ppu_frame_start_latch(Ppu* ppu);
void ppu_serialize(Ppu* ppu, StateStream* s);
void ppu_get_obj_snapshot(const Ppu* ppu, PpuObjSnapshot* out);
void ppu_set_obj_snapshot(Ppu* ppu, const PpuObjSnapshot* in);
void ppu_reset_obj_caches(Ppu* ppu);
void ppu_set_pal(Ppu* ppu, uint8_t flag);
// Latches the H/V counters from the console's beam (a $2137 read or a $4201 bit-7 fall).
void ppu_latch_counters(Ppu* ppu);

// Process-wide VRAM write hook (byte address, value); nothing in the program sets it.
typedef void (*PpuVramWriteHook)(uint32_t byte_address, uint8_t value);
void ppu_set_vram_write_hook(PpuVramWriteHook hook);

// ---- Write origin, journal and write history --------------------------------------
// The journal and the history are the machine's records (console/ppu_journal.h); a machine
// reset empties both.
// Who writes a PPU register: 0 CPU, 1 general DMA, 2 HDMA, 3 journal replay. The DMA engine
// sets it around each byte it moves; the journal around each replayed write.
enum : uint8_t { kPpuOriginCpu = 0, kPpuOriginDma = 1, kPpuOriginHdma = 2, kPpuOriginReplay = 3 };
extern uint8_t g_ppu_write_origin;

// Journal entries per capture. CGRAM data writes are journaled one byte each, and a picture
// that rewrites 128 colours for every row of tiles makes about 7,200 of them in one frame;
// a frame that overflows is drawn with the CGRAM as the frame left it.
constexpr int kPpuJournalCapacity = 32768;
// VRAM bytes written during the picture (in forced blank) that one capture keeps for the draw:
// 8 KB. A frame that writes more is drawn with the VRAM as the frame left it.
constexpr int kPpuJournalVramCapacity = 8192;
constexpr uint32_t kPpuWriteLogCapacity = 131072;

struct PpuWriteLogEntry {
    uint32_t frame;
    int16_t line;
    uint16_t address;     // $2100-$2133 or $420C
    uint8_t value;
    uint8_t origin;
};

// Each takes the machine whose journal (or history) it acts on, or that record itself; the
// capture's start takes the machine for its console's HDMA enables.
struct Machine;
struct PpuJournal;
struct PpuWriteLog;
void ppu_journal_begin(Machine* m, Ppu* ppu);
void ppu_journal_swap(Machine* m);
// `h` is the beam's horizontal position (master cycles into the line) at the write.
void ppu_journal_record(PpuJournal& journal, uint16_t address, int line_v, int h, uint8_t value);
void ppu_journal_frame_begin(PpuJournal& journal, Ppu* ppu);
// Replays every write made up to the end of line `line` (V numbering).
void ppu_journal_replay_to_line(PpuJournal& journal, Ppu* ppu, int line);
// Replays the writes of line `line` made before its HDMA point (and all earlier lines').
void ppu_journal_replay_to_hdma_point(PpuJournal& journal, Ppu* ppu, int line);
int ppu_journal_take_hdmaen(PpuJournal& journal, uint8_t* out);
// The HDMA enables ($420C) at the head of the buffer being drawn: 1 and the value during a
// draw, else 0.
int ppu_journal_hdmaen_head(const PpuJournal& journal, uint8_t* out);
void ppu_journal_frame_end(PpuJournal& journal, Ppu* ppu);
void ppu_journal_reset(PpuJournal& journal);
// Restarts the capture from the registers as they are now (after a state load), so the next
// draw starts from the loaded registers instead of a head captured before the load.
void ppu_journal_restart_capture(Ppu* ppu);
// Whether a write through the VRAM data ports lands: always for a PPU the journal does not
// draw, else only in V-blank or forced blank (during the draw the lines drawn are the picture).
bool ppu_journal_vram_writable(const Ppu* ppu);
// Notes a VRAM byte that landed (`before` the byte it replaced) for the draw, when the journal's
// PPU wrote it during the picture.
void ppu_journal_note_vram(const Ppu* ppu, uint16_t word_address, bool high, uint8_t before, uint8_t after);
// Journal overflow count of the buffer now capturing (diagnostics and tests).
int ppu_journal_overflow(const PpuJournal& journal);
int ppu_journal_count(const PpuJournal& journal);

void ppu_write_log_record(PpuWriteLog& log, uint16_t address, uint8_t value);
uint32_t ppu_write_log_query(const PpuWriteLog& log, uint32_t frame, PpuWriteLogEntry* out, uint32_t capacity,
                             int* incomplete);
void ppu_write_log_set_line(PpuWriteLog& log, uint32_t frame, int16_t line);

// ---- Line driver and layered renderer ----------------------------------------------
struct PpuWindowSpans {
    int16_t bounds[6];       // b0 < b1 < ...; span k is [bounds[k], bounds[k + 1])
    int count;               // spans
    uint32_t inside;         // bit k: span k inside the layer's combined window
};

extern uint8_t g_ppu_layer_mask;   // bits 0-3 BG1-BG4, bit 4 OBJ; 0xFF unless VELKOR_LAYER_MASK

void ppu_run_line(Ppu* ppu, int line);
void ppu_render_line_layered(Ppu* ppu, int line);
void ppu_draw_layers_by_mode(Ppu* ppu, int line, int screen);
void ppu_merge_obj_layer(Ppu* ppu, int line, int screen, bool copy);
void ppu_window_spans(PpuWindowSpans* out, const Ppu* ppu, int layer, int line, int left,
                      int right);
void ppu_clear_line_buffer(Ppu* ppu, uint16_t* buffer);
uint16_t* ppu_layer_line_buffer(Ppu* ppu, int line, int screen, int layer);

// ---- BG drawers (layered path) ----------------------------------------------------
void ppu_draw_bg_layer(Ppu* ppu, uint16_t* target, int line, int screen, int layer,
                       uint16_t high_base, uint16_t low_base, bool mosaic);
void ppu_draw_bg_layer_4bpp(Ppu* ppu, uint16_t* target, int line, int screen, int layer,
                            uint16_t high_base, uint16_t low_base, bool mosaic);
void ppu_draw_bg_8x8(Ppu* ppu, uint16_t* target, int line, int screen, int layer,
                     uint16_t high_base, uint16_t low_base);
void ppu_draw_bg_8x8_4bpp(Ppu* ppu, uint16_t* target, int line, int screen, int layer,
                          uint16_t high_base, uint16_t low_base);
void ppu_draw_bg_16x16(Ppu* ppu, uint16_t* target, int line, int screen, int layer, int bpp,
                       uint16_t high_base, uint16_t low_base, bool mosaic);
void ppu_draw_bg_mosaic(Ppu* ppu, uint16_t* target, int line, int screen, int layer,
                        uint16_t high_base, uint16_t low_base);
void ppu_draw_bg_mosaic_4bpp(Ppu* ppu, uint16_t* target, int line, int screen, int layer,
                             uint16_t high_base, uint16_t low_base);
void ppu_draw_bg_mode2(Ppu* ppu, int line, int screen, int layer, uint16_t high_base,
                       uint16_t low_base);
void ppu_draw_bg_8bpp(Ppu* ppu, int line, int screen, int layer, uint16_t high_base,
                      uint16_t low_base);
void ppu_draw_bg_mode7(Ppu* ppu, uint16_t* target, int line, int screen, uint16_t depth_base);

// ---- OBJ ----------------------------------------------------------------------------
void ppu_obj_prepass(Ppu* ppu, int line);
bool ppu_render_obj_line(Ppu* ppu, int y);
int32_t ppu_obj_x(const Ppu* ppu, int oam_word);
int32_t ppu_obj_wrap_adjust(const Ppu* ppu, int oam_word, int y, int32_t x);
bool ppu_merge_overlay_sprites(Ppu* ppu, const PpuOverlaySprite* list, uint64_t count, int y,
                               int first_sprite);

// ---- Per-pixel renderer -------------------------------------------------------------
void ppu_render_line_per_pixel(Ppu* ppu, int line);
uint32_t ppu_per_pixel_line(Ppu* ppu, int x, int line);      // 0x00RRGGBB
int ppu_per_pixel_pixel(Ppu* ppu, int x, int line, int screen, int* r, int* g, int* b);
uint32_t ppu_per_pixel_bg_pixel(const Ppu* ppu, int map_x, int map_y, int layer, int priority);
int ppu_per_pixel_window(const Ppu* ppu, int layer, int x);
uint16_t ppu_opt_tilemap_entry(const Ppu* ppu, int column, int row);

// ---- Widescreen and host drawing set-up --------------------------------------------
void ppu_begin_drawing(Ppu* ppu, uint32_t* frame_buffer, uint32_t pitch, uint32_t render_flags);
// With the picture off, ppu_run_line still does everything a line does to the machine (the OBJ
// pre-pass, the OBJ evaluation with its time-over and range-over flags, the line-0 pass) but
// draws nothing into the frame buffer or the HD mode-7 target. A draw then costs a small part
// of a drawn one and leaves the console exactly as a drawn one does. On after a reset.
void ppu_set_picture(Ppu* ppu, bool on);
void ppu_set_extra_width(Ppu* ppu, uint16_t n);
void ppu_set_extra_margin(Ppu* ppu, uint16_t n);
int ppu_layer_extends(const Ppu* ppu, int layer, int line, int width);

// Wide-BG canvases (dormant: nothing in the program enables one). A canvas keeps, for BG1 or
// BG2, the tilemap words written while the map scrolled, at the cells they had near the scroll
// position of their write, so that columns outside 0-255 can show tiles the 32- or 64-column
// map no longer holds.
constexpr int kWideBgCols = 4096, kWideBgRows = 512;
struct WideBgCounters { uint64_t canvas, extrapolated, filled, fallback; };
struct WideBgCanvas {
    uint8_t enabled;
    uint8_t wide_map;             // the tilemap is 64 columns wide (2048 words)
    uint8_t extrapolate;          // unwritten cells repeat the tilemap row's period
    int32_t scroll;               // horizontal scroll at the last write (pixels)
    int32_t origin;               // canvas column of map column 0 at scroll 0
    int32_t offset;               // added to fetched canvas columns
    uint8_t tile_shift;           // 3 for 8-pixel tiles (0 reads as 3), 4 for 16
    uint16_t* cells;              // kWideBgCols x kWideBgRows tile words
    uint8_t* written;             // one bit per cell
    uint8_t* fresh;               // second bitmap, cleared by each write
    uint32_t* stamps;             // optional per-cell frame stamp
    uint32_t fill_plus_one;       // 0: no fill value
    const uint16_t* source;       // the tilemap's words (VRAM)
    uint32_t source_base;         // its word address
    uint8_t period[64];           // per map row: 0 unknown, 255 none, else 4, 8 or 16
    uint64_t written_count;
    WideBgCounters counters;
};
// The canvas of BG1 (0) or BG2 (1); null for other layers. Enabling allocates its cells.
WideBgCanvas* wide_bg_canvas(int layer);
bool wide_bg_enable(int layer, uint32_t tilemap_base, bool wide_map, bool extrapolate);
void wide_bg_disable(int layer);

bool wide_bg_active(int layer);
void wide_bg_record_tilemap_write(uint32_t vram_word_address, uint16_t word);
uint16_t wide_bg_fetch_offscreen_tile(int layer, int screen_x, int map_y, int scroll,
                                      uint32_t tilemap_word_address, uint16_t default_word);
int32_t wide_bg_get_origin(int layer);
int32_t wide_bg_get_offset(int layer);
int32_t wide_bg_get_scroll(int layer);

// ---- Console link --------------------------------------------------------------------
// The beam position and frame counter come from the console (runtime_get_hv_counters and the
// per-frame runner's counter). A record driven without a console, as the renderer's own tests
// do, can name other sources; null restores the console's.
typedef void (*PpuBeamSource)(uint16_t* line, uint16_t* h);
typedef uint32_t (*PpuFrameSource)();
void ppu_set_console_sources(PpuBeamSource beam, PpuFrameSource frame);

// ---- VRAM watch ---------------------------------------------------------------------
struct VramWatchState;
VramWatchState* vram_watch_state();
void vram_watch_on_vram_write(uint32_t vram_word_address);
