// The cartridge: ROM, battery RAM (SRAM), the board kind and at most one coprocessor.
// `snes_load` turns a ROM image into a cartridge (header scoring, copier-header removal, board
// detection, mirroring to a power of two, SRAM sizing); the cartridge then answers console-bus
// reads and writes by kind and hands ROM pointers to the CPU-side bus.
#pragma once

#include <cstddef>
#include <cstdint>

struct Snes;
struct StateStream;
struct SuperFx;
struct Cx4;
struct Dsp1;
struct Sa1;
struct Sdd1;

// Board kinds; the numbers travel to the coverage capture and into messages.
enum CartKind : uint8_t {
    CART_UNKNOWN = 0,
    CART_LOROM = 1,
    CART_HIROM = 2,
    CART_SUPERFX = 3,
    CART_CX4 = 4,
    CART_DSP1 = 5,
    CART_DSP1_HIROM = 6,
    CART_SA1 = 7,
    CART_SDD1 = 8,
};
// "unknown", "lorom", "hirom", "superfx", "cx4", "dsp1", "dsp1_hirom", "sa1", "sdd1";
// any value above 8 is "unknown".
const char* cart_kind_name(unsigned kind);
// True for the kinds whose board carries a coprocessor chip.
bool cart_kind_has_chip(unsigned kind);

// The ROM page table: the 24-bit bus in 4 KB pages. An entry points at the image byte of its
// page's first address where the board maps the whole page to consecutive ROM bytes for good
// (LoROM, HiROM, CX4 and DSP-1 boards, whose maps never change); null where the answer needs the
// full rule (save RAM, windows, unmapped areas, and every page of the boards whose mapping a
// chip can change at run time: SA-1, SuperFX, S-DD1). Filled by `cart_load`.
constexpr int kCartPageShift = 12;
constexpr uint32_t kCartPageCount = 1u << (24 - kCartPageShift);
// The boards whose map is fixed for good: the ones with a page table.
inline bool cart_kind_fixed_map(unsigned kind) {
    return kind == CART_LOROM || kind == CART_HIROM || kind == CART_CX4 || kind == CART_DSP1 || kind == CART_DSP1_HIROM;
}

struct Cart {
    Snes* console;
    uint8_t kind;                 // CartKind
    uint8_t* rom;                 // the mirrored image
    uint32_t rom_size;            // a power of two, at least 32768
    uint32_t loaded_size;         // image size after copier-header removal, before mirroring
    uint8_t* sram;
    uint32_t sram_size;           // 0 when there is none
    const uint64_t* clock;        // what the coprocessors are caught up to
    // The master clock at which the S-CPU's bus access in progress ends (null: *clock), for
    // the SA-1's meetings (cart_sa1_meet).
    uint64_t (*bus_clock)();
    uint32_t last_address;        // 24-bit address of the last CPU access (or DMA A-bus run)
    SuperFx* superfx;
    Cx4* cx4;
    Dsp1* dsp1;
    Sa1* sa1;
    Sdd1* sdd1;
    uint8_t pal;
    const uint8_t* rom_page[kCartPageCount];
};

// One parsed header candidate at position p of an image.
struct RomHeader {
    uint8_t header_version;       // 3 maker $33, 2 when p+$14 is 0, else 1
    char name[22];                // 21 characters, outside $20-$7E replaced by '.'
    uint8_t speed, map, coprocessor, chips;
    uint32_t rom_size, ram_size;
    uint8_t region, maker, version;
    uint16_t checksum_complement, checksum;
    char maker_code[3];           // version 3 only
    char game_code[5];            // version 3 only
    uint32_t flash_size, expansion_ram_size;   // version 3 only
    uint8_t special_version;      // version 3 only
    uint8_t sub_type;             // versions 2 and 3
    int16_t score;
    uint8_t pal;
    uint8_t location_class;       // 1 when p < $9000 (LoROM), else 2 (HiROM)
};

bool snes_load(Snes* snes, const uint8_t* image, uint32_t size);
void snes_read_header(const uint8_t* image, uint32_t size, uint32_t position, RomHeader* out);
// The detection step of `snes_load` alone: picks the header, the kind and the SRAM size
// without building anything. Returns false (with the loader's message) when the image is
// refused. header_offset_out is 512 for a copier-headered image, else 0.
struct CartDetection {
    RomHeader header;
    uint32_t header_position;
    uint32_t header_offset;
    uint8_t kind;
    uint32_t sram_size;
};
bool cart_detect(const uint8_t* image, uint32_t size, CartDetection* out);

Cart* cart_new(Snes* snes);
void cart_load(Cart* cart, uint8_t kind, const uint8_t* rom, uint32_t rom_size, uint32_t sram_size);
uint8_t cart_read(Cart* cart, uint8_t bank, uint16_t offset);
void cart_write(Cart* cart, uint8_t bank, uint16_t offset, uint8_t value);
// The ROM byte bank:offset reads, or null where it is not ROM. Inline: every instruction
// fetch from ROM comes through here.
const uint8_t* cart_rom_pointer_mapped(Cart* cart, uint8_t bank, uint16_t offset);
inline const uint8_t* cart_rom_pointer(Cart* cart, uint8_t bank, uint16_t offset) {
    if (cart) {
        const uint8_t* page = cart->rom_page[uint32_t(bank) << (16 - kCartPageShift) | offset >> kCartPageShift];
        if (page) return page + (offset & ((1u << kCartPageShift) - 1));
    }
    return cart_rom_pointer_mapped(cart, bank, offset);
}
void cart_set_last_address(Cart* cart, uint8_t bank, uint16_t offset);
void cart_set_clock_source(Cart* cart, const uint64_t* clock);
void cart_set_bus_clock(Cart* cart, uint64_t (*bus_clock)());
// The clock the SA-1's meetings happen at when the caller has none of its own.
uint64_t cart_bus_clock(const Cart* cart);
void cart_catch_up(Cart* cart, uint64_t master_clock);

// Where the S-CPU's side meets the SA-1, the only chip of its board. The chip's work does not
// depend on when it runs (coprocessors/sa1.h), so it is run only up to a moment where the
// S-CPU's side can see or change something of it; this function is the one rule of when and
// how far. `clock` is the S-CPU's master clock of the meeting.
enum class Sa1Meeting : uint8_t {
    // The S-CPU's bus moves to `address` (an access; a DMA's run of bytes, at its A-bus
    // address): the chip notes it in its record of the bus and runs nothing.
    kBusMoves,
    // An S-CPU access to `address` through the cartridge, about to be made: the chip runs up
    // to it where the access can see or change the chip (its registers, I-RAM, BW-RAM, the
    // vector bytes SNV and SIV replace), not for its ROM and the open areas.
    kAccess,
    // An S-CPU step ended where the next one may take an IRQ: the chip runs up to it where
    // its IRQ line could rise meanwhile (down, with a source of it switched on), for the line
    // must be as it is at that moment.
    kStep,
    // An S-CPU step ended with IRQs masked (I set) and no DMA's poll waiting for the line:
    // nothing can see the line before a step that unmasks them ends, so nothing runs.
    kMaskedStep,
    // The console stops where anything may be looked at (the frame driver's checks and its
    // frame end, a DMA's poll of the lines, a state saved, the CPU's IRQ line asked outside
    // a step): the chip runs up to it.
    kStop,
};
// Returns the chip's IRQ line toward the S-CPU as the meeting leaves it (false without the
// chip); after kBusMoves, kMaskedStep and an access that does not meet the chip, the line as
// the chip last left it.
bool cart_sa1_meet(Cart* cart, Sa1Meeting meeting, uint32_t address, uint64_t clock);
// kStep, or kMaskedStep with `irq_masked`, for a cartridge with its chip (`cart`, the Cart):
// the meeting the bridge's step loop calls straight after every step (BridgeChipStep).
bool cart_sa1_step(void* cart, uint64_t clock, bool irq_masked);
void cart_reset_coprocessors(Cart* cart);
// True while a coprocessor holds the CPU's IRQ line (the CX4's, the SA-1's toward the S-CPU).
bool cart_coprocessor_irq(const Cart* cart);
// After a whole state is loaded (the master clock included): the chips whose block carries no
// clock of their own continue from that master clock, where every save point left them.
void cart_state_loaded(Cart* cart, uint64_t master_clock);
void cart_serialize(Cart* cart, StateStream* stream, uint32_t version);   // the payload's layout
// After a state load: the first coprocessor field out of range, described in detail, or null.
const char* cart_state_fault(const Cart* cart, char* detail, size_t room);
// The S-DD1's bank registers $4804-$4807, each 255 without an S-DD1 (for diagnostics).
void cart_sdd1_bank_registers(const Cart* cart, uint8_t out[4]);

// Largest image the loader accepts (a 64 Mbit board plus a copier header).
constexpr uint32_t kCartMaxImageSize = 8u * 1024 * 1024 + 512;
// Largest save RAM a board carries (the biggest battery RAM and SuperFX expansion RAM).
constexpr uint32_t kCartMaxSramSize = 256u * 1024;
