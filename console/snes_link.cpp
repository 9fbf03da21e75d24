// The console's side of its two meeting points with the runtime: the table the bridge and
// the frame driver reach the console through, and the table of the CPU-side bus.
#include "console/snes_link.h"

#include "base/base_hooks.h"

#include "console/cart.h"
#include "console/dma.h"
#include "console/machine.h"
#include "console/ppu_journal.h"
#include "console/ppu.h"
#include "console/runtime_init.h"
#include "console/runtime_apu.h"
#include "console/runtime_io.h"
#include "console/snes.h"
#include "coprocessors/sa1.h"
#include "runtime/bridge_bus.h"
#include "runtime/bridge_console.h"
#include "runtime/cpu_bus.h"
#include "runtime/cpu_state.h"
#include "sound/apu.h"

namespace {

// The bridge's answers come from the table's context, the machine the table was linked to,
// and its console. While it has none (null) every answer is that of a machine without a
// console: nothing to catch up, no interrupt sources, no cartridge.
Machine* machine_of(void* context) { return static_cast<Machine*>(context); }
Snes* snes(void* context) { return machine_of(context)->console; }
Cart* cart(void* context) {
    const Snes* s = snes(context);
    return s ? s->cart : nullptr;
}

bool console_present(void* context) { return snes(context) != nullptr; }
bool console_has_apu(void* context) {
    const Snes* s = snes(context);
    return s && s->apu;
}
int console_cart_kind(void* context) {
    const Cart* c = cart(context);
    return c ? c->kind : -1;
}
bool console_sa1_chip_present(void* context) {
    const Cart* c = cart(context);
    return c && c->kind == CART_SA1 && c->sa1;
}
const uint8_t* console_cart_rom_pointer(void* context, uint32_t address) {
    Cart* c = cart(context);
    if (!c) return nullptr;
    uint8_t bank = uint8_t(address >> 16);
    if (bank == 0x7E || bank == 0x7F) return nullptr;
    return cart_rom_pointer(c, bank, uint16_t(address));
}
uint64_t console_master_clock(void* context) {
    const Snes* s = snes(context);
    return s ? s->master_clock : 0;
}
void console_catch_up(void* context, uint64_t target) { snes_catch_up(snes(context), target); }
void console_cart_catch_up(void* context, uint64_t target) {
    if (Cart* c = cart(context)) cart_catch_up(c, target);
}
void console_advance(void* context, uint32_t cycles) { snes_advance(snes(context), cycles); }
uint32_t console_cycles_until_line(void* context, int line) {
    return line < 0 ? 0 : snes_cycles_until_line(snes(context), uint32_t(line));
}
uint32_t console_cycles_until_irq(void* context) { return snes_cycles_until_irq(snes(context)); }
uint8_t console_bus_read(void* context, uint32_t address) {
    Snes* s = snes(context);
    return s ? snes_read(s, address) : 0;
}
void console_apply_refresh_cycles(void* context) { runtime_apply_refresh_cycles(machine_of(context)); }
void console_reset_refresh_anchor(void* context) { runtime_reset_refresh_anchor(machine_of(context)); }
bool console_irq_line(void* context) {
    const Snes* s = snes(context);
    return s && s->irq_line;
}
// The SA-1's line is asked where the S-CPU's side stands: the chip runs up to it first.
bool console_coprocessor_irq(void* context) {
    Cart* c = cart(context);
    if (c && c->sa1) return cart_sa1_meet(c, Sa1Meeting::kStop, 0, bridge_bus_clock());
    return cart_coprocessor_irq(c);
}
// The other chips out of line: the SA-1's meeting, asked after every S-CPU step, then keeps
// nothing across its run.
[[gnu::noinline]] bool other_chip_catch_up_irq(Cart* c, uint64_t target) {
    cart_catch_up(c, target);
    return cart_coprocessor_irq(c);
}
bool console_cart_catch_up_irq(void* context, uint64_t target, bool irq_masked) {
    Cart* c = cart(context);
    if (!c) return false;
    if (c->sa1) return cart_sa1_step(c, target, irq_masked);
    return other_chip_catch_up_irq(c, target);
}
BridgeChipStep console_chip_step(void* context) {
    Cart* c = cart(context);
    if (c && c->sa1) return BridgeChipStep{cart_sa1_step, c};
    return BridgeChipStep{console_cart_catch_up_irq, context};
}
bool console_nmi_enabled(void* context) {
    const Snes* s = snes(context);
    return s && s->nmi_enabled;
}
void console_set_in_nmi(void* context, bool on) {
    if (Snes* s = snes(context)) s->in_nmi = on ? 1 : 0;
}
bool console_virq_enabled(void* context) {
    const Snes* s = snes(context);
    return s && s->virq_enabled;
}
uint16_t console_vtime(void* context) {
    const Snes* s = snes(context);
    return s ? s->vtime : 0x1FF;
}
void console_set_line_work_enabled(void* context, bool on) { snes_set_line_work_enabled(snes(context), on); }
void console_set_irq_events_enabled(void*, bool on) { snes_set_irq_events_enabled(on); }

// Frame start: the first frame only starts the register journal; later ones first latch the
// overscan bit and the frame-start state the previous frame left.
void console_frame_begin(void* context, bool first) {
    Snes* s = snes(context);
    if (!s || !s->ppu) return;
    if (!first) {
        ppu_latch_overscan(s->ppu);
        ppu_frame_start_latch(s->ppu);
    }
    if (s->machine) ppu_journal_begin(s->machine, s->ppu);
}

// A $420C write the replay reached goes to the DMA unit at its line.
void apply_replayed_hdmaen(PpuJournal& journal, Dma* dma) {
    uint8_t hdmaen = 0;
    if (ppu_journal_take_hdmaen(journal, &hdmaen)) dma_write_enable(dma, hdmaen, true);
}

// The frame that was journaled while it ran: the line-0 pass, then lines 1-224, with the
// register writes and HDMA replayed line by line. HDMA starts as on the console: from the
// enables the frame had when line 0 began (those of the capture head and the V-blank writes),
// with its first transfer in line 0's H-blank, so line 1 shows the first table entry. Each
// line's HDMA runs at its HDMA point: the writes of the line made before that point (a $420C
// write among them decides whether the line's HDMA runs) come first, the later ones after it.
// Afterwards the enables are those the program last wrote again.
void console_draw_frame(void* context) {
    Snes* s = snes(context);
    if (!s || !s->ppu || !s->dma || !s->machine) return;
    Ppu* ppu = s->ppu;
    Dma* dma = s->dma;
    PpuJournal& journal = *s->machine->journal;
    snes_set_line_work_enabled(s, false);
    const uint8_t live_enables = dma_hdma_enables(dma);
    const uint8_t live_reload = dma_get_hdma_reload_mask(dma);
    ppu_journal_frame_begin(journal, ppu);
    uint8_t head = 0;
    if (ppu_journal_hdmaen_head(journal, &head)) dma_write_enable(dma, head, true);
    ppu_journal_replay_to_line(journal, ppu, 261);   // the V-blank lines, which come first
    apply_replayed_hdmaen(journal, dma);
    dma_hdma_init_frame(dma);
    for (int line = 0; line <= 224; line++) {
        if (line > 0) ppu_run_line(ppu, line);
        ppu_journal_replay_to_hdma_point(journal, ppu, line);
        apply_replayed_hdmaen(journal, dma);
        dma_hdma_run_line(dma);
        if (line == 224) break;   // the rest of line 224 is the frame end's
        ppu_journal_replay_to_line(journal, ppu, line);
        apply_replayed_hdmaen(journal, dma);
        if (line == 0) ppu_run_line(ppu, 0);
    }
    ppu_journal_frame_end(journal, ppu);
    dma_write_enable(dma, live_enables, true);
    dma_set_hdma_reload_mask(dma, live_reload);
}

bool console_frame_sync_active(void* context) { return runtime_frame_sync_active(machine_of(context)); }
bool console_audio_clocked(void* context) { return runtime_audio_clock_enabled(machine_of(context)); }
void console_apu_sync_for_port_access(void* context) { runtime_apu_sync_for_port_access(machine_of(context)); }
// One call for the whole catch-up: it comes after every instruction that made progress. Nothing
// in the program reads the CPU clock of the APU's last sync back.
// Whether the APU follows the guest clock rather than a debt of owed cycles.
bool apu_on_guest_clock(void* context) {
    const Machine* m = machine_of(context);
    const Snes* s = m->console;
    return runtime_frame_sync_active(m) &&
           (console_sa1_chip_present(context) || (runtime_audio_clock_enabled(m) && s && s->apu && s->apu->synced));
}
void console_apu_run_owed(void* context, uint64_t owed, uint64_t) {
    Snes* s = snes(context);
    base_audio_lock();
    const bool guest_clock = apu_on_guest_clock(context);
    if (!guest_clock) {
        if (s) s->apu_debt += (double)owed * kApuCyclesPerMasterCycle;
        snes_catch_up_apu(s);
    }
    runtime_apu_sync_for_port_access(machine_of(context));
    base_audio_unlock();
}
// On the guest clock, an APU that no port write has anchored yet does not run: it waits for
// the first write to tell it where the guest stands (apu_sync_to), so the catch-up would move
// nothing, no cycle and no statistic. Only the main thread writes what this reads.
bool console_apu_unanchored(void* context) {
    const Snes* s = snes(context);
    return !(s && s->apu && s->apu->synced) && apu_on_guest_clock(context);
}
// On the SA-1's board with frame sync on, the guest clock keeps the APU whether it is anchored
// or not (apu_on_guest_clock), and both stand for a run: only the anchor byte can change.
const uint8_t* console_apu_anchor(void* context) {
    const Machine* m = machine_of(context);
    Snes* s = m->console;
    return s && s->apu && runtime_frame_sync_active(m) && console_sa1_chip_present(context) ? &s->apu->synced : nullptr;
}
int32_t console_frame_number(void* context) { return (int32_t)machine_of(context)->runner.frame_counter; }
void console_sdd1_bank_registers(void* context, uint8_t out[4]) { cart_sdd1_bank_registers(cart(context), out); }
uint64_t console_next_event_clock(void* context) { return snes_next_event_clock(snes(context)); }
uint64_t console_refresh_quiet_until(void* context) { return runtime_refresh_quiet_until(machine_of(context)); }
static_assert(kBridgeRomPageShift == kCartPageShift, "the bridge reads the cartridge's own page table");
static_assert(kSa1PageShift == kCartPageShift, "the bridge reads the SA-1's page table as the cartridge's");
// The SA-1 maps ROM through its own table, which follows its bank registers and leaves out the
// vector pages while their bytes are replaced: a page there is ROM exactly where the full rule
// gives a ROM pointer. The bus itself still routes every S-CPU access through the cartridge.
const uint8_t* const* console_cart_rom_pages(void* context) {
    Cart* c = cart(context);
    if (c && c->kind == CART_SA1 && c->sa1) return c->sa1->rom_page;
    return c && cart_kind_fixed_map(c->kind) ? c->rom_page : nullptr;
}

// The bridge's table of the machine the runtime is linked to (one machine runs at a time).
BridgeConsole g_bridge_table = {
    console_present,
    console_has_apu,
    console_cart_kind,
    console_sa1_chip_present,
    console_cart_rom_pointer,
    console_master_clock,
    console_catch_up,
    console_cart_catch_up,
    console_advance,
    console_cycles_until_line,
    console_cycles_until_irq,
    console_bus_read,
    console_apply_refresh_cycles,
    console_reset_refresh_anchor,
    console_irq_line,
    console_coprocessor_irq,
    console_nmi_enabled,
    console_set_in_nmi,
    console_virq_enabled,
    console_vtime,
    console_set_line_work_enabled,
    console_set_irq_events_enabled,
    console_frame_begin,
    console_draw_frame,
    console_frame_sync_active,
    console_audio_clocked,
    console_apu_run_owed,
    console_apu_sync_for_port_access,
    bridge_audio_lock,
    bridge_audio_unlock,
    console_frame_number,
    console_sdd1_bank_registers,
    console_cart_rom_pages,
    console_next_event_clock,
    console_refresh_quiet_until,
    console_apu_unanchored,
    console_apu_anchor,
    console_cart_catch_up_irq,
    console_chip_step,
};

void bus_cart_rom_image(Cart* c, const uint8_t** rom, uint32_t* size) {
    *rom = c ? c->rom : nullptr;
    *size = c && c->rom ? c->rom_size : 0;
}

// The bus reads the ROM pages first only when it decodes the board the cartridge holds, with
// the cartridge's own save RAM, and the cartridge is the console's (whose off-rails pointer is
// the cartridge's ROM pointer): then no window, save RAM or open area of the bus lies in a ROM
// page, since the cartridge's map leaves those out of its ROM, and neither WRAM nor I/O does.
// The CX4's data-RAM window, which the off-rails pointer serves, is never a ROM page.
static_assert(kCpuBusPageShift == kCartPageShift, "the bus reads the cartridge's own page table");
static_assert(kCpuBusPageShift == kSa1PageShift, "the bus reads the SA-1's page table as its own");
// The bus's note of an S-CPU access on another memory than the SA-1's record has: the bus has
// looked the memory up and stored the address in the cartridge's last-address record already,
// so what is left of the bus's move (cart_sa1_meet) is the note in the chip's record.
void bus_sa1_note(void* cart, uint32_t, uint8_t memory) {
    sa1_note_cpu_bus_moved(static_cast<Cart*>(cart)->sa1, memory, bridge_bus_clock());
}
// The bus's word read of I-RAM: the chip caught up to the access once, as the low byte's meeting
// does. The high byte's meeting, at the same clock, finds the chip there already (a run leaves it
// at or past its target) unless a loaded state asks for a run first, and an I-RAM read changes
// nothing but the chip's open-bus byte: both bytes read as the byte reads would.
uint16_t bus_sa1_io_read16(void* cart, uint16_t addr, uint8_t open_bus) {
    Cart* c = static_cast<Cart*>(cart);
    Sa1* s = c->sa1;
    const uint64_t clock = bridge_bus_clock();
    cart_sa1_meet(c, Sa1Meeting::kAccess, addr, clock);
    const uint8_t lo = sa1_cpu_read(s, 0, addr, open_bus);
    const uint16_t next = uint16_t(addr + 1);
    if (s->clock < clock || s->clock_check_pending) cart_sa1_meet(c, Sa1Meeting::kAccess, next, clock);
    return uint16_t(lo | sa1_cpu_read(s, 0, next, lo) << 8);
}
// The 2 KB blocks of a system bank's $0000-$7FFF that the SA-1's memories fill: I-RAM and the
// BW-RAM window.
constexpr uint16_t sa1_memory_blocks() {
    uint16_t blocks = 0;
    for (uint32_t block = 0; block < 16; block++)
        if (kSa1CpuBusMemory.of[block] == kSa1Iram || kSa1CpuBusMemory.of[block] == kSa1Bwram) blocks |= uint16_t(1u << block);
    return blocks;
}
static_assert(sa1_memory_blocks() == 0xF040, "I-RAM at $3000-$37FF, BW-RAM at $6000-$7FFF");
void bus_cart_view(void* context, Cart* c, uint8_t kind, const uint8_t* sram, uint32_t sram_size,
                   CpuBusCartView* out) {
    const Snes* console = snes(context);
    out->last_address = c ? &c->last_address : nullptr;
    const bool own_board = c && console && c == console->cart && cart_kind_fixed_map(c->kind) && kind == c->kind &&
                           sram == c->sram && sram_size == c->sram_size;
    out->rom_pages = own_board ? c->rom_page : nullptr;
    // The SA-1 takes every access of its board, but its ROM pages it neither sees nor changes:
    // the bus reads them in place, and notes in the chip's record of the S-CPU's bus every
    // access on another memory than the record has (cart_sa1_meet).
    if (c && console && c == console->cart && c->kind == CART_SA1 && c->sa1 && kind == c->kind) {
        Sa1* s = c->sa1;
        out->chip_rom_pages = s->rom_page;
        out->chip_bus_memory = kSa1CpuBusMemory.of;
        out->chip_bus = &s->cpu_bus;
        out->chip_bus_note = bus_sa1_note;
        out->chip_context = c;
        out->chip_memory_blocks = sa1_memory_blocks();
        out->chip_io_read16 = bus_sa1_io_read16;
    }
}

// The bus hands back the table's context, the machine the table was linked to.
uint8_t bus_io_read8(void* context, uint16_t addr, uint8_t open_bus) {
    return runtime_io_read8(machine_of(context), addr, open_bus);
}
uint16_t bus_io_read16(void* context, uint16_t addr) { return runtime_io_read16(machine_of(context), addr); }
void bus_io_write8(void* context, uint16_t addr, uint8_t value) {
    runtime_io_write8(machine_of(context), addr, value);
}
void bus_io_write16(void* context, uint16_t addr, uint16_t value) {
    runtime_io_write16(machine_of(context), addr, value);
}
const uint8_t* bus_offrails_rom_pointer(void* context, uint32_t address) {
    return runtime_offrails_rom_pointer(machine_of(context), address);
}

// The bus's table of the machine the runtime is linked to (one machine runs at a time).
CpuBusConsoleOps g_bus_ops = {
    cart_set_last_address, cart_read,      cart_write,      bus_io_read8,
    bus_io_read16,         bus_io_write8,  bus_io_write16,  bus_offrails_rom_pointer,
    bus_cart_rom_image,    bus_cart_view,  nullptr,
};

}  // namespace

void snes_link_runtime(Machine* m) {
    g_bridge_table.context = m;
    bridge_console_attach(&g_bridge_table);
    g_bus_ops.context = m;
    cpu_bus_attach_console(&g_bus_ops);
}
