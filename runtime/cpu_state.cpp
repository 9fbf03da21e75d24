// The CPU state record and the CPU-side bus. WRAM and its low mirror are decoded first and
// served by direct byte access: every interpreted instruction and every body access comes
// through here.
#include "runtime/cpu_state.h"

#include <cstdlib>
#include <cstring>

#include "runtime/interp65816.h"
#include "runtime/runtime_machine.h"
#include "runtime/write_log.h"
#include "base/savestate_stream.h"

CpuState g_cpu;
CpuWramWatchFn g_cpu_wram_watch = nullptr;

namespace {

// The bus's record in the runtime's machine, at a constant address.
inline CpuBus& bus() { return runtime_machine()->bus; }

enum : uint8_t {
    kKindLoRom = 1,
    kKindHiRom = 2,
    kKindSuperFx = 3,
    kKindCx4 = 4,
    kKindDsp1 = 5,
    kKindDsp1HiRom = 6,
    kKindSa1 = 7,
};

// The WRAM offsets the watch callback covers.
constexpr uint32_t kWatchLow = 0x1E72;
constexpr uint32_t kWatchHigh = 0x1E79;


// The bus of a machine without a console: I/O reads give the open-bus byte (the APU ports 0),
// writes are dropped, and the off-rails pointer is a block of zeros. No cartridge is ever
// attached to it, so its cartridge operations are never reached.
void none_cart_set_last_address(Cart*, uint8_t, uint16_t) {}
uint8_t none_cart_read(Cart*, uint8_t, uint16_t) { return 0; }
void none_cart_write(Cart*, uint8_t, uint16_t, uint8_t) {}
uint8_t none_io_read8(void*, uint16_t, uint8_t open_bus) { return open_bus; }
uint16_t none_io_read16(void*, uint16_t addr) {
    if (addr >= 0x2140 && addr < 0x2180) g_cpu.open_bus = 0;
    return uint16_t(g_cpu.open_bus | g_cpu.open_bus << 8);
}
void none_io_write8(void*, uint16_t, uint8_t) {}
void none_io_write16(void*, uint16_t, uint16_t) {}
const uint8_t* none_offrails_rom_pointer(void*, uint32_t) {
    static const uint8_t empty_rom[2] = {0, 0};   // a word read takes the byte after it too
    return empty_rom;
}
const CpuBusConsoleOps kNoConsoleOps = {
    none_cart_set_last_address, none_cart_read,  none_cart_write,  none_io_read8,
    none_io_read16,             none_io_write8,  none_io_write16,  none_offrails_rom_pointer,
    nullptr,
};
// The table the console attached (or that of no console), and the table in use: a test's
// fake while one is installed, else the attached one.
const CpuBusConsoleOps* attached_console_ops = &kNoConsoleOps;
const CpuBusConsoleOps* console_ops = &kNoConsoleOps;

inline bool system_bank(uint8_t bank) { return (bank & 0x40) == 0; }
inline bool wram_bank(uint8_t bank) { return (bank & 0xFE) == 0x7E; }
inline bool io_area(uint8_t bank, uint16_t addr) { return system_bank(bank) && addr >= 0x2000 && addr < 0x6000; }
inline bool apu_ports(uint16_t addr) { return addr >= 0x2140 && addr < 0x2180; }

inline uint32_t wram_index(uint8_t bank, uint16_t addr) { return cpu_wram_index(bank, addr); }
inline bool wram_class(uint8_t bank, uint16_t addr) { return cpu_wram_class(bank, addr); }

// What the console's table lets the bus read of the cartridge directly (see CpuBusCartView),
// asked again whenever the cartridge, the board kind, the save RAM or the table changes.
void refresh_view() {
    CpuBus& b = bus();
    b.view = CpuBusCartView{};
    if (b.cart && console_ops->cart_view)
        console_ops->cart_view(console_ops->context, b.cart, b.kind, b.sram, b.sram_size, &b.view);
}

inline void notice_address(uint8_t bank, uint16_t addr) {
    if (!bus().cart) return;
    const CpuBusCartView& v = bus().view;
    const uint32_t address = static_cast<uint32_t>(bank) << 16 | addr;
    if (v.last_address) {
        cpu_bus_notice_in_view(v, address);
        return;
    }
    console_ops->cart_set_last_address(bus().cart, bank, addr);
    cpu_bus_note_chip(v, address);
}

// The byte of the chip's ROM pages at bank:addr (CpuBusCartView), or null.
inline const uint8_t* chip_rom_byte(uint8_t bank, uint16_t addr) {
    const uint8_t* const* pages = bus().view.chip_rom_pages;
    if (!pages) return nullptr;
    const uint8_t* page = pages[(static_cast<uint32_t>(bank) << 16 | addr) >> kCpuBusPageShift];
    return page ? page + (addr & ((1u << kCpuBusPageShift) - 1)) : nullptr;
}

// The ROM page entry for bank:addr, or null. Where there is one, the read is that ROM byte
// whatever else the bus decodes: no WRAM, I/O, window, save RAM or open area lies in a ROM page.
inline const uint8_t* rom_page(uint8_t bank, uint16_t addr) {
    if (!bus().view.rom_pages) return nullptr;
    return bus().view.rom_pages[static_cast<uint32_t>(bank) << (16 - kCpuBusPageShift) | addr >> kCpuBusPageShift];
}
constexpr uint16_t kPageMask = (1u << kCpuBusPageShift) - 1;

inline void count_io(uint16_t addr) {
    bus().io_access_count += 256;
    if (apu_ports(addr)) bus().apu_port_access_count += 256;
}

// The coprocessor windows: all of a SuperFX or SA-1 cartridge outside WRAM and I/O; $6000-$7FFF
// of a system bank on a CX4 cartridge; $6000-$7FFF of banks $00-$1F and $80-$9F on DSP-1.
inline bool whole_cart_window() { return bus().cart && (bus().kind == kKindSuperFx || bus().kind == kKindSa1); }
inline bool small_window(uint8_t bank, uint16_t addr) {
    if (!bus().cart || addr < 0x6000 || addr >= 0x8000) return false;
    if (bus().kind == kKindCx4) return system_bank(bank);
    if (bus().kind == kKindDsp1 || bus().kind == kKindDsp1HiRom) return (bank & 0x60) == 0;
    return false;
}

inline bool lorom_open_window(uint8_t bank, uint16_t addr) {
    return bus().kind == kKindLoRom && system_bank(bank) && addr >= 0x6000 && addr < 0x8000;
}

inline uint32_t address24(uint8_t bank, uint16_t addr) { return static_cast<uint32_t>(bank) << 16 | addr; }

void log_write(uint8_t bank, uint16_t addr, uint16_t value, int width) {
    if (wlog_call_active()) wlog_call_write(bank, addr, value, width);
    // The address log is set up at the first write of the process (state -1).
    if (wlog_addr_state() != 0) wlog_addr(bank, addr, value, width, nullptr);
}

inline void watch_byte(uint32_t offset) {
    if (g_cpu_wram_watch && offset >= kWatchLow && offset <= kWatchHigh) g_cpu_wram_watch(offset, interp_current_opcode_address);
}

}  // namespace

void cpu_state_init(CpuState* cpu, uint8_t* wram) {
    if (!cpu) return;
    std::memset(cpu, 0, sizeof(*cpu));
    cpu->S = 0x01FF;
    cpu->M = 1;
    cpu->X_flag = 1;
    cpu->E = 1;
    cpu->I = 1;
    cpu->wram = wram;
    cpu_pack_p(cpu);
}

void cpu_unpack_p(CpuState* cpu) {
    if (!cpu) return;
    const uint8_t p = cpu->P;
    cpu->C = p & 1;
    cpu->Z = (p >> 1) & 1;
    cpu->I = (p >> 2) & 1;
    cpu->D_flag = (p >> 3) & 1;
    cpu->X_flag = (p >> 4) & 1;
    cpu->M = (p >> 5) & 1;
    cpu->V = (p >> 6) & 1;
    cpu->N = (p >> 7) & 1;
    if (cpu->X_flag) {
        cpu->X &= 0xFF;
        cpu->Y &= 0xFF;
    }
}

int32_t cpu_sram_offset(uint8_t bank, uint16_t addr) {
    if (!bus().sram || bus().sram_size == 0) return -1;
    const uint32_t mask = bus().sram_size - 1;
    switch (bus().kind) {
    case kKindLoRom:
        if (((bank >= 0x70 && bank <= 0x7D) || (bank >= 0xF0 && bank <= 0xFD)) && addr < 0x8000)
            return static_cast<int32_t>((static_cast<uint32_t>(bank & 0x0F) << 15 | addr) & mask);
        return -1;
    case kKindDsp1:
    case kKindDsp1HiRom:
        if ((bank & 0x60) == 0x20 && addr >= 0x6000 && addr < 0x8000) return static_cast<int32_t>(addr & mask & 0x1FFF);
        return -1;
    case kKindHiRom:
        if (system_bank(bank) && addr >= 0x6000 && addr < 0x8000)
            return static_cast<int32_t>((static_cast<uint32_t>(bank & 0x3F) << 13 | (addr & 0x1FFF)) & mask);
        return -1;
    default:
        return -1;
    }
}

namespace {
// cpu_read8 past WRAM and the ROM pages: I/O, the cartridge's windows, save RAM, the rest.
__attribute__((noinline)) uint8_t read8_decoded(CpuState* cpu, uint8_t bank, uint16_t addr) {
    if (io_area(bank, addr)) {
        count_io(addr);
        return cpu->open_bus = console_ops->io_read8(console_ops->context, addr, cpu->open_bus);
    }
    if (whole_cart_window() || small_window(bank, addr)) return cpu->open_bus = console_ops->cart_read(bus().cart, bank, addr);
    const int32_t sram = cpu_sram_offset(bank, addr);
    if (sram >= 0) return cpu->open_bus = bus().sram[sram];
    // LoROM has nothing at $6000-$7FFF without save RAM there: the bus keeps its last byte.
    if (lorom_open_window(bank, addr)) return cpu->open_bus;
    return cpu->open_bus = *console_ops->offrails_rom_pointer(console_ops->context, address24(bank, addr));
}
}  // namespace

// WRAM and ROM pages first (the bus's own or the chip's, which never lie in the I/O area), in a
// body small enough to need no saved registers: nearly every instruction fetch and most data
// come from there.
uint8_t cpu_read8(CpuState* cpu, uint8_t bank, uint16_t addr) {
    if (!cpu) return 0;
    notice_address(bank, addr);
    if (wram_class(bank, addr)) return cpu->open_bus = cpu->wram[wram_index(bank, addr)];
    if (const uint8_t* page = rom_page(bank, addr)) return cpu->open_bus = page[addr & kPageMask];
    if (const uint8_t* rom = chip_rom_byte(bank, addr)) return cpu->open_bus = *rom;
    return read8_decoded(cpu, bank, addr);
}

bool cpu_bus_rom_fetch(uint32_t address, CpuBusRomFetch* out) {
    const uint8_t bank = static_cast<uint8_t>(address >> 16);
    const uint16_t addr = static_cast<uint16_t>(address);
    // cpu_read8 notices the address through the view's record, or else through a call.
    if (!bus().cart || !bus().view.last_address || wram_class(bank, addr)) return false;
    const uint8_t* page = rom_page(bank, addr);
    if (!page) return false;
    out->page = page;
    out->last_address = bus().view.last_address;
    return true;
}

bool cpu_bus_chip_rom_fetch(uint32_t address, CpuBusChipRomFetch* out) {
    const uint8_t bank = static_cast<uint8_t>(address >> 16);
    const uint16_t addr = static_cast<uint16_t>(address);
    const CpuBusCartView& v = bus().view;
    // cpu_read8 takes it to the cartridge past WRAM, the bus's own ROM pages and I/O.
    if (!bus().cart || !v.last_address || !v.chip_rom_pages || !whole_cart_window() || wram_class(bank, addr) ||
        rom_page(bank, addr) || io_area(bank, addr))
        return false;
    const uint8_t* page = v.chip_rom_pages[address >> kCpuBusPageShift];
    if (!page || !v.chip_bus) return false;
    *out = CpuBusChipRomFetch{{page, v.last_address}, v.chip_bus_memory[address >> 11], v.chip_bus, v.chip_bus_note,
                              v.chip_context,       v.chip_rom_pages};
    return true;
}

uint16_t cpu_read16(CpuState* cpu, uint8_t bank, uint16_t addr) {
    if (!cpu) return 0;
    const uint16_t next = static_cast<uint16_t>(addr + 1);   // a word never crosses into the next bank
    if (wram_class(bank, addr)) {
        notice_address(bank, addr);
        const uint32_t index = wram_index(bank, addr);
        const uint8_t lo = cpu->wram[index];
        uint8_t hi;
        const bool next_is_wram = wram_bank(bank) ? addr != 0xFFFF : next < 0x2000;
        if (next_is_wram) {
            hi = cpu->wram[index + 1];
            cpu->open_bus = hi;
        } else {
            cpu->open_bus = lo;
            hi = cpu_read8(cpu, bank, next);
        }
        return static_cast<uint16_t>(lo | hi << 8);
    }
    notice_address(bank, addr);
    if (io_area(bank, addr)) {
        count_io(addr);
        if (apu_ports(addr)) return console_ops->io_read16(console_ops->context, addr);
        const CpuBusCartView& v = bus().view;
        if (v.chip_io_read16 && cpu_bus_chip_memory(v, addr) && cpu_bus_chip_memory(v, next)) {
            const uint16_t word = v.chip_io_read16(v.chip_context, addr, cpu->open_bus);
            cpu->open_bus = static_cast<uint8_t>(word >> 8);
            return word;
        }
        const uint8_t lo = cpu->open_bus = console_ops->io_read8(console_ops->context, addr, cpu->open_bus);
        const uint8_t hi = cpu->open_bus = console_ops->io_read8(console_ops->context, next, lo);
        return static_cast<uint16_t>(lo | hi << 8);
    }
    if (whole_cart_window()) {
        const uint8_t* rom = chip_rom_byte(bank, addr);
        const uint8_t lo = rom ? *rom : console_ops->cart_read(bus().cart, bank, addr);
        rom = chip_rom_byte(bank, next);
        const uint8_t hi = cpu->open_bus = rom ? *rom : console_ops->cart_read(bus().cart, bank, next);
        return static_cast<uint16_t>(lo | hi << 8);
    }
    if (small_window(bank, addr)) {
        const uint8_t lo = cpu->open_bus = console_ops->cart_read(bus().cart, bank, addr);
        const uint8_t hi = small_window(bank, next) ? console_ops->cart_read(bus().cart, bank, next) : cpu_read8(cpu, bank, next);
        cpu->open_bus = hi;
        return static_cast<uint16_t>(lo | hi << 8);
    }
    const int32_t sram = cpu_sram_offset(bank, addr);
    if (sram >= 0) {
        const uint8_t lo = cpu->open_bus = bus().sram[sram];
        const int32_t sram_hi = cpu_sram_offset(bank, next);
        const uint8_t hi = sram_hi >= 0 ? bus().sram[sram_hi] : cpu_read8(cpu, bank, next);
        cpu->open_bus = hi;
        return static_cast<uint16_t>(lo | hi << 8);
    }
    if (lorom_open_window(bank, addr)) {
        const uint8_t lo = cpu_read8(cpu, bank, addr);
        const uint8_t hi = cpu_read8(cpu, bank, next);
        return static_cast<uint16_t>(lo | hi << 8);
    }
    // ROM: the two consecutive image bytes at the pointer of the low byte. The mapping repeats
    // the image, so its last byte is followed by its first. A word inside one ROM page is two
    // bytes of that page (a page never holds the image's last byte followed by its first).
    if (const uint8_t* page = rom_page(bank, addr); page && (addr & kPageMask) != kPageMask) {
        const uint8_t* at = page + (addr & kPageMask);
        cpu->open_bus = at[1];
        return static_cast<uint16_t>(at[0] | at[1] << 8);
    }
    const uint8_t* rom = console_ops->offrails_rom_pointer(console_ops->context, address24(bank, addr));
    const uint8_t* image = nullptr;
    uint32_t image_size = 0;
    if (bus().cart && console_ops->cart_rom_image) console_ops->cart_rom_image(bus().cart, &image, &image_size);
    const bool last = image && image_size && rom == image + image_size - 1;
    const uint8_t hi = last ? image[0] : rom[1];
    cpu->open_bus = hi;
    return static_cast<uint16_t>(rom[0] | hi << 8);
}

void cpu_write8(CpuState* cpu, uint8_t bank, uint16_t addr, uint8_t value) {
    if (!cpu) return;
    notice_address(bank, addr);
    cpu->open_bus = value;
    log_write(bank, addr, value, 1);
    if (wram_class(bank, addr)) {
        const uint32_t index = wram_index(bank, addr);
        cpu->wram[index] = value;
        watch_byte(index);
        return;
    }
    if (io_area(bank, addr)) {
        count_io(addr);
        console_ops->io_write8(console_ops->context, addr, value);
        return;
    }
    if (whole_cart_window() || small_window(bank, addr)) {
        console_ops->cart_write(bus().cart, bank, addr, value);
        return;
    }
    const int32_t sram = cpu_sram_offset(bank, addr);
    if (sram >= 0) bus().sram[sram] = value;
    // anything else is ROM or unmapped: the write is dropped
}

void cpu_write16(CpuState* cpu, uint8_t bank, uint16_t addr, uint16_t value) {
    if (!cpu) return;
    const uint8_t lo = static_cast<uint8_t>(value);
    const uint8_t hi = static_cast<uint8_t>(value >> 8);
    const uint16_t next = static_cast<uint16_t>(addr + 1);
    notice_address(bank, addr);
    cpu->open_bus = lo;
    log_write(bank, addr, value, 2);
    if (wram_class(bank, addr)) {
        const bool next_is_wram = wram_bank(bank) ? addr != 0xFFFF : next < 0x2000;
        if (!next_is_wram) {
            // The word wraps within its bank or leaves the low mirror: two byte writes, so
            // the write logs see the word once and each byte again.
            cpu_write8(cpu, bank, addr, lo);
            cpu_write8(cpu, bank, next, hi);
            return;
        }
        const uint32_t index = wram_index(bank, addr);
        cpu->wram[index] = lo;
        cpu->wram[index + 1] = hi;
        cpu->open_bus = hi;
        if (g_cpu_wram_watch) {
            const bool lo_in = index >= kWatchLow && index <= kWatchHigh;
            const bool hi_in = index + 1 >= kWatchLow && index + 1 <= kWatchHigh;
            if (lo_in || hi_in) {
                const bool second = !lo_in || index == 0x1E74 || index == 0x1E78;
                g_cpu_wram_watch(second ? index + 1 : index, interp_current_opcode_address);
            }
        }
        return;
    }
    if (io_area(bank, addr)) {
        count_io(addr);
        console_ops->io_write16(console_ops->context, addr, value);
        cpu->open_bus = hi;
        return;
    }
    if (whole_cart_window()) {
        console_ops->cart_write(bus().cart, bank, addr, lo);
        console_ops->cart_write(bus().cart, bank, next, hi);
        cpu->open_bus = hi;
        return;
    }
    if (small_window(bank, addr)) {
        console_ops->cart_write(bus().cart, bank, addr, lo);
        if (small_window(bank, next))
            console_ops->cart_write(bus().cart, bank, next, hi);
        else
            cpu_write8(cpu, bank, next, hi);
        cpu->open_bus = hi;
        return;
    }
    const int32_t sram = cpu_sram_offset(bank, addr);
    if (sram >= 0) {
        bus().sram[sram] = lo;
        const int32_t sram_hi = cpu_sram_offset(bank, next);
        if (sram_hi >= 0)
            bus().sram[sram_hi] = hi;
        else
            cpu_write8(cpu, bank, next, hi);
    }
    cpu->open_bus = hi;
}

void cpu_bus_set_cart(Cart* cart, uint8_t kind) {
    bus().cart = cart;
    bus().kind = kind;
    refresh_view();
}

void cpu_bus_set_sram(uint8_t* sram, uint32_t size) {
    bus().sram = sram;
    bus().sram_size = sram ? size : 0;
    refresh_view();
}

uint8_t cpu_bus_fastrom() { return bus().fastrom; }

void cpu_bus_cart_changed(Cart* cart) {
    if (cart && cart == bus().cart) refresh_view();
}

Cart* cpu_bus_cart() { return bus().cart; }
uint8_t cpu_bus_cart_kind() { return bus().kind; }

void cpu_set_wram_watch(CpuWramWatchFn watch) { g_cpu_wram_watch = watch; }

const CpuBusConsoleOps* cpu_bus_set_console_ops(const CpuBusConsoleOps* ops) {
    const CpuBusConsoleOps* previous = console_ops;
    console_ops = ops ? ops : attached_console_ops;
    refresh_view();
    return previous;
}

void cpu_bus_attach_console(const CpuBusConsoleOps* ops) {
    const CpuBusConsoleOps* attached = ops ? ops : &kNoConsoleOps;
    if (console_ops == attached_console_ops) console_ops = attached;
    attached_console_ops = attached;
    refresh_view();
}

SnesCpu* snes_cpu_new() {
    return static_cast<SnesCpu*>(std::calloc(1, sizeof(SnesCpu)));
}

void snes_cpu_free(SnesCpu* block) { std::free(block); }

void snes_cpu_reset(SnesCpu* block) {
    if (!block) return;
    std::memset(block, 0, sizeof(*block));
    block->SP = 0x0100;
    block->I = 1;
    block->X_flag = 1;
    block->M = 1;
    block->E = 1;
}

void snes_cpu_serialize(SnesCpu* block, StateStream* stream) {
    if (!block || !stream) return;
    // The block's layout is the state format: little-endian words at offsets 0-11, then bytes.
    uint8_t raw[24];
    const uint16_t words[6] = {block->A, block->X, block->Y, block->SP, block->PC, block->D};
    for (int i = 0; i < 6; ++i) {
        raw[2 * i] = static_cast<uint8_t>(words[i]);
        raw[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    const uint8_t bytes[12] = {block->PB, block->DB, block->C, block->Z, block->V, block->N,
                               block->I, block->D_flag, block->X_flag, block->M, block->E, block->spare};
    std::memcpy(raw + 12, bytes, sizeof(bytes));
    state_transfer(stream, raw, sizeof(raw));
    if (!state_loading(stream) || stream->error) return;
    uint16_t* fields[6] = {&block->A, &block->X, &block->Y, &block->SP, &block->PC, &block->D};
    for (int i = 0; i < 6; ++i) *fields[i] = static_cast<uint16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
    uint8_t* byte_fields[12] = {&block->PB, &block->DB, &block->C, &block->Z, &block->V, &block->N,
                                &block->I, &block->D_flag, &block->X_flag, &block->M, &block->E, &block->spare};
    for (int i = 0; i < 12; ++i) *byte_fields[i] = raw[12 + i];
}
