// The running 65816 CPU of the runtime and the CPU-side bus.
//
// `CpuState` is the one register and clock record that generated bodies, the interpreter
// bridge and the frame driver share (`g_cpu`). It has no program counter: bodies know their
// own address and the bridge keeps PC in its interpreter. The flag bytes and P are kept
// current together: whoever changes flags repacks P (`cpu_pack_p`), whoever loads P unpacks it
// (`cpu_unpack_p`).
//
// The CPU-side bus decodes bank:address into
//   $7E, $7F                          WRAM (128 KB, $7F at offset $10000)
//   system banks ($00-$3F, $80-$BF)   $0000-$1FFF WRAM mirror, $2000-$5FFF I/O registers
//   everything else                   cartridge: coprocessor windows, save RAM, ROM
// keeps the open-bus byte, counts I/O touches for the APU clock sync (in units of 1/256 access)
// and feeds the write logs. It never fails: unmapped reads give the open-bus byte (or ROM
// through the off-rails pointer), unmapped writes are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/interp65816.h"

struct Cart;
struct StateStream;

struct CpuState {
    uint16_t A, X, Y, S, D;
    uint8_t DB, PB;
    uint8_t return_frame_size;   // 2 after JSR, 3 after JSL, else 0
    uint8_t P;                   // N V M X D I Z C, bit 7..0
    // One byte per flag, non-zero = set, in the interpreter's order so a run's registers
    // come across in a few moves.
    uint8_t C, Z, V, N, I, D_flag, X_flag, M, E;
    uint8_t open_bus;
    uint8_t* wram;               // 128 KB: $7E:0000 at 0, $7F:0000 at $10000
    uint64_t cycles;             // CPU cycles executed
    uint64_t master;             // master clock (357368 per video frame)
    uint64_t master_at_instruction_start;   // the cartridge's coprocessors follow this one
};

// The register copies move these runs as blocks.
static_assert(offsetof(CpuState, S) == offsetof(CpuState, A) + 6 && offsetof(InterpCpu, S) == offsetof(InterpCpu, A) + 6,
              "A X Y S are consecutive words in both records");
static_assert(offsetof(CpuState, E) == offsetof(CpuState, C) + 8 && offsetof(InterpCpu, E) == offsetof(InterpCpu, C) + 8 &&
                  offsetof(CpuState, M) == offsetof(CpuState, C) + 7 && offsetof(InterpCpu, M) == offsetof(InterpCpu, C) + 7 &&
                  offsetof(CpuState, X_flag) == offsetof(CpuState, C) + 6 &&
                  offsetof(InterpCpu, X_flag) == offsetof(InterpCpu, C) + 6,
              "the flag bytes run C Z V N I D X M E in both records");

// The one instance.
extern CpuState g_cpu;

// Every field to its power-on value (S = $01FF, P = $34 with M = X = E = I = 1) and the WRAM
// pointer stored.
void cpu_state_init(CpuState* cpu, uint8_t* wram);

// P (N V M X D I Z C, bit 7..0) from the eight flag bytes C Z V N I D X M read as one word,
// each byte exactly 0 or 1. One multiply carries byte i's bit to its place in P (C Z V N I D X M
// to bits 0 1 6 7 2 3 4 5): the eight partial products that reach the top byte land on distinct
// bits, and none of the others reaches it or carries into it.
inline uint8_t cpu_pack_flag_word(uint64_t bits) { return static_cast<uint8_t>((bits * 0x0102408004081020ull) >> 56); }

// P from eight flag bytes in the order C Z V N I D X M that are each 0 or 1 (the interpreter's).
inline uint8_t cpu_pack_flag_bits(const uint8_t* flags) {
    uint64_t w;
    std::memcpy(&w, flags, sizeof w);   // little-endian hosts only, as the state format is
    return cpu_pack_flag_word(w);
}

// The same with each byte taken as set when non-zero.
inline uint8_t cpu_pack_flag_bytes(const uint8_t* flags) {
    uint64_t w;
    std::memcpy(&w, flags, sizeof w);
    const uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    return cpu_pack_flag_word(((((w & low7) + low7) | w) >> 7) & 0x0101010101010101ull);   // every byte to 0 or 1
}

// P from the flag bytes (each taken as 1 when non-zero).
inline void cpu_pack_p(CpuState* cpu) {
    if (!cpu) return;
    cpu->P = cpu_pack_flag_bytes(&cpu->C);
}
// Flag bytes from P; with X = 1 the high bytes of X and Y are cleared. E is not looked at.
void cpu_unpack_p(CpuState* cpu);

// ---- The bus ---------------------------------------------------------------------------
uint8_t cpu_read8(CpuState* cpu, uint8_t bank, uint16_t addr);
uint16_t cpu_read16(CpuState* cpu, uint8_t bank, uint16_t addr);
void cpu_write8(CpuState* cpu, uint8_t bank, uint16_t addr, uint8_t value);
void cpu_write16(CpuState* cpu, uint8_t bank, uint16_t addr, uint16_t value);

// Offset into save RAM for bank:addr, or -1.
int32_t cpu_sram_offset(uint8_t bank, uint16_t addr);
// WRAM: banks $7E-$7F and the low mirror, $0000-$1FFF of a system bank.
inline bool cpu_wram_class(uint8_t bank, uint16_t addr) { return (bank & 0xFE) == 0x7E || ((bank & 0x40) == 0 && addr < 0x2000); }
// The WRAM offset of a WRAM-class address (the caller has checked the class).
inline uint32_t cpu_wram_index(uint8_t bank, uint16_t addr) {
    return (bank & 0xFE) == 0x7E ? (static_cast<uint32_t>(bank & 1) << 16) | addr : addr;
}
// Offset into WRAM for bank:addr, or -1.
inline int32_t cpu_wram_offset(uint8_t bank, uint16_t addr) {
    return cpu_wram_class(bank, addr) ? static_cast<int32_t>(cpu_wram_index(bank, addr)) : -1;
}

// Copies an interpreter's A, X, Y, S, D, DB, PB and the nine flag bytes into `cpu`, then
// packs P. Inline: the bridge does it before every interpreted instruction.
inline void bridge_copy_regs_to_cpu(const InterpCpu* interp, CpuState* cpu) {
    if (!interp || !cpu) return;
    std::memcpy(&cpu->A, &interp->A, 4 * sizeof(uint16_t));   // A X Y S
    cpu->D = interp->D;
    cpu->DB = interp->DB;
    cpu->PB = interp->PB;
    std::memcpy(&cpu->C, &interp->C, 9);   // C Z V N I D X M E
    cpu->P = cpu_pack_flag_bits(&interp->C);   // the interpreter's flag bytes are 0 or 1
}

// ---- State: the runtime machine's `bus` ---------------------------------------------------------
// What the bus may read of the cartridge without asking the console for every access, as the
// console's table answers for the cartridge, the board kind the bus decodes and its save RAM.
constexpr int kCpuBusPageShift = 12;
struct CpuBusCartView {
    // 4 KB pages of the bus (`kCpuBusPageShift`), or null. Where an entry is set, every read
    // in its page is ROM, the entry plus the address's low bits, whatever else the bus would
    // decode there (no WRAM, I/O, window, save RAM or open area lies in such a page).
    const uint8_t* const* rom_pages;
    // The cartridge's record of the last CPU address (what cart_set_last_address sets), or null.
    uint32_t* last_address;
    // On a board whose chip takes every cartridge access (the SA-1's), the chip's own ROM
    // pages (4 KB, as `rom_pages`), or null. Where an entry is set, a cartridge read in its page
    // is the entry's byte and does nothing else: the chip neither sees nor changes it.
    const uint8_t* const* chip_rom_pages;
    // ... and the chip's record of where the CPU's bus is, or null: the memory of each 2 KB of
    // the 24-bit bus as the record tells them apart (`chip_bus_memory`), the memory of the last
    // access the record has (*chip_bus), and the note of an access on another one, which the
    // bus makes as it notices the address, once the cartridge's last-address record holds it
    // (gets `chip_context`, the address and its memory as `chip_bus_memory` gives it).
    const uint8_t* chip_bus_memory;
    const uint8_t* chip_bus;
    void (*chip_bus_note)(void* chip_context, uint32_t address, uint8_t memory);
    void* chip_context;
    // ... the 2 KB blocks of a system bank's $0000-$7FFF that hold the chip's memory alone (bit
    // n: the block at n * $800), where an access meets the chip and reaches nothing of the
    // console (0: none) ...
    uint16_t chip_memory_blocks;
    // ... and, for such a block in the I/O area, the word a read of `addr` and `addr` + 1 gives,
    // with the chip caught up to the access once where the second byte's meeting would find it
    // there already (gets `chip_context`; `open_bus` as the low byte's read would see it), or
    // null.
    uint16_t (*chip_io_read16)(void* chip_context, uint16_t addr, uint8_t open_bus);
};
// Whether `addr` ($0000-$7FFF of a system bank) lies in one of the view's blocks of the chip's
// memory alone.
inline bool cpu_bus_chip_memory(const CpuBusCartView& view, uint16_t addr) {
    return addr < 0x8000 && ((view.chip_memory_blocks >> (addr >> 11)) & 1) != 0;
}

// An access on another memory than the chip's record of the bus has is noted to the chip, once
// the cartridge's last-address record holds the address.
inline void cpu_bus_note_chip(const CpuBusCartView& view, uint32_t address) {
    if (!view.chip_bus) return;
    const uint8_t memory = view.chip_bus_memory[address >> 11];
    if (memory != *view.chip_bus) view.chip_bus_note(view.chip_context, address, memory);
}
// What the bus does first at every access where its view has the cartridge's last-address
// record: the address is stored there, and the chip's record is noted.
inline void cpu_bus_notice_in_view(const CpuBusCartView& view, uint32_t address) {
    *view.last_address = address;   // what cart_set_last_address stores
    cpu_bus_note_chip(view, address);
}

struct CpuBus {
    Cart* cart;                       // the cartridge the bus routes to; null: no console
    uint8_t kind;                     // its mapper kind (`CartKind`)
    uint8_t fastrom;                  // `cpu_fastrom`
    uint8_t* sram;                    // the runtime's copy of its save RAM; null or size 0: none
    uint32_t sram_size;
    CpuBusCartView view;              // asked again whenever the cartridge, kind, save RAM or table changes
    uint64_t io_access_count;         // `cpu_io_access_count`
    uint64_t apu_port_access_count;   // `cpu_apu_port_access_count`
};

// The cartridge the bus routes to, with its mapper kind (`CartKind` values: 1 lorom, 2 hirom,
// 3 superfx, 4 cx4, 5 dsp1, 6 dsp1_hirom, 7 sa1, 8 sdd1), and the runtime's copy of its save
// RAM. Set by the runtime start-up; a null cart means no console (no address notices, no
// coprocessor windows); a null or empty save RAM means none.
void cpu_bus_set_cart(Cart* cart, uint8_t kind);
void cpu_bus_set_sram(uint8_t* sram, uint32_t size);
Cart* cpu_bus_cart();
uint8_t cpu_bus_cart_kind();
// FastROM as the bus keeps it (`cpu_fastrom`, bit 0 of the last $420D write), for code that
// charges ROM time without the runtime's whole machine at hand: the generated bodies' blocks.
uint8_t cpu_bus_fastrom();

// WRAM watch: called with the WRAM offset and the interpreted opcode's 24-bit address for CPU
// writes whose WRAM offset lies in $1E72-$1E79. Null (nothing installs one) means no calls.
typedef void (*CpuWramWatchFn)(uint32_t wram_offset, uint32_t opcode_address);
void cpu_set_wram_watch(CpuWramWatchFn watch);
// The watch installed (null: none), for the write paths that skip cpu_write8 only while none is.
extern CpuWramWatchFn g_cpu_wram_watch;

// Where the bus reaches the console. The console attaches its own table when it becomes the
// console the runtime runs (`cart_set_last_address`, `cart_read`, `cart_write`,
// `runtime_io_read8/16`, `runtime_io_write8/16`, `runtime_offrails_rom_pointer`); until then
// the bus is that of a machine without a console. Tests install fakes; passing null restores the console's table.
// The previous table is returned.
// The cartridge operations get the cartridge's record; every other operation gets the table's
// `context`, the record the table belongs to (the console's table: the machine whose console
// answers; null for a table without one), so the console answers from the record it was
// handed rather than from a process-wide pointer.
struct CpuBusConsoleOps {
    void (*cart_set_last_address)(Cart* cart, uint8_t bank, uint16_t offset);
    uint8_t (*cart_read)(Cart* cart, uint8_t bank, uint16_t offset);
    void (*cart_write)(Cart* cart, uint8_t bank, uint16_t offset, uint8_t value);
    uint8_t (*io_read8)(void* context, uint16_t addr, uint8_t open_bus);
    uint16_t (*io_read16)(void* context, uint16_t addr);   // sets the open-bus byte itself
    void (*io_write8)(void* context, uint16_t addr, uint8_t value);
    void (*io_write16)(void* context, uint16_t addr, uint16_t value);
    const uint8_t* (*offrails_rom_pointer)(void* context, uint32_t address);   // never null
    // Members added later; a table that leaves them null has no such answer.
    // The cartridge's mirrored ROM image and its size (a word read at its last byte wraps to
    // its first).
    void (*cart_rom_image)(Cart* cart, const uint8_t** rom, uint32_t* size) = nullptr;
    // The view of `cart` for a bus that decodes board `kind` with save RAM `sram`/`sram_size`.
    void (*cart_view)(void* context, Cart* cart, uint8_t kind, const uint8_t* sram, uint32_t sram_size,
                      CpuBusCartView* out) = nullptr;
    // Handed back as the first argument of every operation above that does not take a cartridge.
    void* context = nullptr;
};
// What cpu_read8 does with a read of `address` (24 bits) in a ROM page of the bus's view: it
// reads the page's byte, stores the address as the cartridge's last address and the byte as
// the open-bus byte, and nothing else. False where a read there does anything else.
struct CpuBusRomFetch {
    const uint8_t* page;      // the page's first byte
    uint32_t* last_address;   // the cartridge's last-address record
};
bool cpu_bus_rom_fetch(uint32_t address, CpuBusRomFetch* out);
// What cpu_read8 does with a read of `address` in one of the chip's ROM pages of the bus's view
// (`chip_rom_pages`): besides what CpuBusRomFetch says, the note of the access in the chip's
// record of the bus where the record has the bus on another memory (CpuBusCartView). False
// where a read there does anything else.
struct CpuBusChipRomFetch {
    CpuBusRomFetch rom;
    uint8_t memory;   // the page's memory in the chip's record
    const uint8_t* chip_bus;
    void (*chip_bus_note)(void* chip_context, uint32_t address, uint8_t memory);
    void* chip_context;
    // What the answer depends on besides the page: the chip's page table (the entry stays the
    // page while the map leaves it so).
    const uint8_t* const* chip_rom_pages;
};
bool cpu_bus_chip_rom_fetch(uint32_t address, CpuBusChipRomFetch* out);

// After `cart` was loaded again (its image, kind or save RAM changed): the bus asks for its
// view anew when it is the cartridge the bus routes to.
void cpu_bus_cart_changed(Cart* cart);
const CpuBusConsoleOps* cpu_bus_set_console_ops(const CpuBusConsoleOps* ops);
// The console hands in its table (null: none). A table installed in its place stays in use.
void cpu_bus_attach_console(const CpuBusConsoleOps* ops);

// ---- The console's register block -------------------------------------------------------
// 24 bytes carried as the first item of the console state; the running CPU never reads it.
struct SnesCpu {
    uint16_t A, X, Y, SP, PC, D;
    uint8_t PB, DB;
    uint8_t C, Z, V, N, I, D_flag, X_flag, M, E;
    uint8_t spare;
};
static_assert(sizeof(SnesCpu) == 24, "the register block is part of the save-state format");

SnesCpu* snes_cpu_new();
void snes_cpu_free(SnesCpu* block);
// A = X = Y = PC = D = 0, SP = $0100, PB = DB = 0, I = X = M = E = 1, every other byte 0.
void snes_cpu_reset(SnesCpu* block);
void snes_cpu_serialize(SnesCpu* block, StateStream* stream);
