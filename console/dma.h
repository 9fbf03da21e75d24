// The eight S-CPU DMA channels: $43x0-$43xF, general DMA started by $420B and HDMA enabled by
// $420C. General DMA runs to completion inside the $420B write, after its whole cost was
// charged to the clock. HDMA's bytes are moved by the frame driver's draw (the console clock's
// line work is off): `dma_hdma_start_frame` at frame start, then `dma_hdma_run_line` after each
// rendered line.
//
// HDMA's time is the console clock's: while the frame runs, the beam passing the frame's HDMA
// set-up and each line's HDMA point walks a second copy of the channels' table state (the
// timing walk, `hdma_timing`), which reads the line-count bytes and indirect addresses at that
// moment, moves no data, and gives the master cycles the S-CPU is stopped for there:
//   set-up: kDmaHdmaOverheadCycles, and per enabled channel its first entry (below);
//   a line: kDmaHdmaOverheadCycles once any channel works on it, and per working channel
//           kDmaHdmaChannelCycles, kDmaHdmaByteCycles per byte it moves, and for a new entry
//           kDmaHdmaLineByteCycles plus, indirect, kDmaHdmaAddressCycles.
// A working channel is one enabled and not terminated (a channel enabled while inactive
// reloads its table there); the draw's walk is the same code with the bytes moved.
#pragma once

#include <cstdint>

struct Snes;
struct StateStream;

struct DmaChannel {
    uint8_t b_address;        // $43x1
    uint16_t a_address;       // $43x2/3 (HDMA: table start)
    uint8_t a_bank;           // $43x4
    uint16_t size;            // $43x5/6 (0 = 65536); HDMA indirect address
    uint8_t indirect_bank;    // $43x7
    uint16_t table_address;   // $43x8/9
    uint8_t line_counter;     // $43xA
    uint8_t spare_byte;       // $43xB, $43xF
    uint8_t dma_active;
    uint8_t hdma_active;
    uint8_t mode;             // $43x0 bits 0-2
    uint8_t fixed;            // bit 3
    uint8_t decrement;        // bit 4
    uint8_t indirect;         // bit 6
    uint8_t from_b;           // bit 7
    uint8_t spare_bit;        // bit 5
    uint8_t do_transfer;
    uint8_t terminated;
    uint8_t unit_index;       // 0-3
};

// A stretch of an HDMA event's time with the S-CPU's bus on one A-bus address: a channel's
// share (its own cycles with the reads of its unit, or of a new entry) at the address it reads
// first, the event's overhead with its first channel's.
struct DmaBusUse {
    uint32_t address;   // 24 bits
    uint32_t cycles;
};
// Eight channels, each reading its unit and then a new entry.
constexpr uint32_t kDmaHdmaBusUses = 16;

struct Dma {
    Snes* console;
    uint8_t hdma_reload_mask;
    DmaChannel channels[8];
    uint32_t cycle_counter;
    uint8_t busy;
    // The timing walk: the table state of each channel (the fields an HDMA entry moves:
    // table address, indirect address, line counter, do transfer, terminated; the rest of a
    // channel is read from `channels`) and its own reload mask. The frame's set-up starts it
    // over, so it carries nothing from one frame to the next and is not saved.
    DmaChannel hdma_timing[8];
    uint8_t hdma_timing_reload;
    // The A-bus addresses of the latest HDMA event in the order it reads them, each with the
    // master cycles of its share (see DmaBusUse), for the SA-1's record of the S-CPU's bus.
    // Kept on the SA-1's board only (elsewhere nothing reads it); an event starts it over.
    DmaBusUse hdma_bus[kDmaHdmaBusUses];
    uint8_t hdma_bus_count;
};

constexpr uint32_t kDmaHdmaOverheadCycles = 18;
constexpr uint32_t kDmaHdmaChannelCycles = 8;
constexpr uint32_t kDmaHdmaLineByteCycles = 8;
constexpr uint32_t kDmaHdmaAddressCycles = 16;
constexpr uint32_t kDmaHdmaByteCycles = 8;

using DmaVramObserver = void (*)(uint8_t a_bank, uint16_t a_address, uint16_t vram_address, uint32_t size);
void dma_set_vram_observer(DmaVramObserver observer);

Dma* dma_new(Snes* snes);
void dma_reset(Dma* dma);
uint8_t dma_read_reg(Dma* dma, uint16_t address);
void dma_write_reg(Dma* dma, uint16_t address, uint8_t value);
void dma_write_enable(Dma* dma, uint8_t value, bool hdma);
// The $420B path of the console: trace, cost, charge, arm and run to completion.
void dma_start_general(Dma* dma, uint8_t value);
uint64_t dma_general_cost(const Dma* dma, uint8_t value);
bool dma_step(Dma* dma);
void dma_transfer_byte(Dma* dma, uint16_t a_address, uint8_t a_bank, uint8_t b_address, bool from_b, int channel);
// The HDMA steps of the channels themselves (the draw's, or the console's with line work on);
// each returns the master cycles of its bus time.
uint32_t dma_hdma_init_frame(Dma* dma);
void dma_hdma_transfer(Dma* dma);
uint32_t dma_hdma_run_line(Dma* dma);
// Frame start as the console does it: the initialisation, then a full line step (transfer and
// advance) during line 0's H-blank, so that line 1 shows the first entry and each later line
// its own. The draw calls this, then `dma_hdma_run_line` after each rendered line.
void dma_hdma_start_frame(Dma* dma);
void dma_hdma_fetch_entry(Dma* dma, int channel);
// The timing walk at the frame's HDMA set-up and at a line's HDMA point: the master cycles HDMA
// holds the bus there (0 when no channel works).
uint32_t dma_hdma_time_setup(Dma* dma);
uint32_t dma_hdma_time_line(Dma* dma);
// The A-bus uses of the latest HDMA event (set-up or line, either walk) on the SA-1's board, in
// order: their cycles add up to the event's time. *count 0 elsewhere or when nothing worked.
const DmaBusUse* dma_hdma_bus_uses(const Dma* dma, uint32_t* count);
// The HDMA enables as a $420C value: bit i for each channel with HDMA active; 0 for null.
uint8_t dma_hdma_enables(const Dma* dma);
uint8_t dma_get_hdma_reload_mask(const Dma* dma);
void dma_set_hdma_reload_mask(Dma* dma, uint8_t mask);
int dma_debug_enabled();
void dma_serialize(Dma* dma, StateStream* stream);

// Unit shapes: B-address offsets of each of the (up to four) bytes of a transfer unit.
extern const uint8_t kDmaUnitOffsets[8][4];
extern const uint8_t kDmaUnitBytes[8];
