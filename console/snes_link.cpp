// The console's side of its two meeting points with the runtime: the table the bridge and
// the frame driver reach the console through, and the table of the CPU-side bus.
#include "console/snes_link.h"

#include "base/base_hooks.h"
#include "console/cart.h"
#include "console/dma.h"
#include "console/ppu.h"
#include "console/runtime_frame.h"
#include "console/runtime_init.h"
#include "console/runtime_apu.h"
#include "console/runtime_io.h"
#include "console/snes.h"
#include "coprocessors/sa1.h"
#include "runtime/bridge_console.h"
#include "runtime/cpu_state.h"
#include "sound/apu.h"

namespace {

// The real console: the process-wide record the runtime start-up made. Before start-up every
// answer is that of a machine without a console: nothing to catch up, no interrupt sources,
// no cartridge.
Snes* snes() { return g_snes; }
Cart* cart() { return g_snes ? g_snes->cart : nullptr; }

bool real_present() { return snes() != nullptr; }
bool real_has_apu() { return snes() && snes()->apu; }
int real_cart_kind() { return cart() ? cart()->kind : -1; }
bool real_sa1_chip_present() { return cart() && cart()->kind == CART_SA1 && cart()->sa1; }
const uint8_t* real_cart_rom_pointer(uint32_t address) {
    Cart* c = cart();
    if (!c) return nullptr;
    uint8_t bank = uint8_t(address >> 16);
    if (bank == 0x7E || bank == 0x7F) return nullptr;
    return cart_rom_pointer(c, bank, uint16_t(address));
}
uint64_t real_master_clock() { return snes() ? snes()->master_clock : 0; }
void real_catch_up(uint64_t target) { snes_catch_up(snes(), target); }
void real_cart_catch_up(uint64_t target) {
    if (Cart* c = cart()) cart_catch_up(c, target);
}
void real_advance(uint32_t cycles) { snes_advance(snes(), cycles); }
uint32_t real_cycles_until_line(int line) { return line < 0 ? 0 : snes_cycles_until_line(snes(), uint32_t(line)); }
uint32_t real_cycles_until_irq() { return snes_cycles_until_irq(snes()); }
uint8_t real_bus_read(uint32_t address) { return snes() ? snes_read(snes(), address) : 0; }
void real_apply_refresh_cycles() { runtime_apply_refresh_cycles(); }
void real_reset_refresh_anchor() { runtime_reset_refresh_anchor(); }
bool real_irq_line() { return snes() && snes()->irq_line; }
bool real_coprocessor_irq() { return cart_coprocessor_irq(cart()); }
bool real_nmi_enabled() { return snes() && snes()->nmi_enabled; }
void real_set_in_nmi(bool on) {
    if (Snes* s = snes()) s->in_nmi = on ? 1 : 0;
}
bool real_virq_enabled() { return snes() && snes()->virq_enabled; }
uint16_t real_vtime() { return snes() ? snes()->vtime : 0x1FF; }
void real_set_line_work_enabled(bool on) { snes_set_line_work_enabled(snes(), on); }
void real_set_irq_events_enabled(bool on) { snes_set_irq_events_enabled(on); }

// Frame start: the first frame only starts the register journal; later ones first latch the
// overscan bit and the frame-start state the previous frame left.
void real_frame_begin(bool first) {
    Snes* s = snes();
    if (!s || !s->ppu) return;
    if (!first) {
        ppu_latch_overscan(s->ppu);
        ppu_frame_start_latch(s->ppu);
    }
    ppu_journal_begin(s->ppu);
}

// A $420C write the replay reached goes to the DMA unit at its line.
void apply_replayed_hdmaen(Dma* dma) {
    uint8_t hdmaen = 0;
    if (ppu_journal_take_hdmaen(&hdmaen)) dma_write_enable(dma, hdmaen, true);
}

// The frame that was journaled while it ran: the line-0 pass, then lines 1-224, with the
// register writes and HDMA replayed line by line. HDMA starts as on the console: from the
// enables the frame had when line 0 began (those of the capture head and the V-blank writes),
// with its first transfer in line 0's H-blank, so line 1 shows the first table entry. Each
// line's HDMA runs at its HDMA point: the writes of the line made before that point (a $420C
// write among them decides whether the line's HDMA runs) come first, the later ones after it.
// Afterwards the enables are those the program last wrote again.
void real_draw_frame() {
    Snes* s = snes();
    if (!s || !s->ppu || !s->dma) return;
    Ppu* ppu = s->ppu;
    Dma* dma = s->dma;
    snes_set_line_work_enabled(s, false);
    const uint8_t live_enables = dma_hdma_enables(dma);
    const uint8_t live_reload = dma_get_hdma_reload_mask(dma);
    ppu_journal_frame_begin(ppu);
    uint8_t head = 0;
    if (ppu_journal_hdmaen_head(&head)) dma_write_enable(dma, head, true);
    ppu_journal_replay_to_line(ppu, 261);   // the V-blank lines, which come first
    apply_replayed_hdmaen(dma);
    dma_hdma_init_frame(dma);
    for (int line = 0; line <= 224; line++) {
        if (line > 0) ppu_run_line(ppu, line);
        ppu_journal_replay_to_hdma_point(ppu, line);
        apply_replayed_hdmaen(dma);
        dma_hdma_run_line(dma);
        if (line == 224) break;   // the rest of line 224 is the frame end's
        ppu_journal_replay_to_line(ppu, line);
        apply_replayed_hdmaen(dma);
        if (line == 0) ppu_run_line(ppu, 0);
    }
    ppu_journal_frame_end(ppu);
    dma_write_enable(dma, live_enables, true);
    dma_set_hdma_reload_mask(dma, live_reload);
}

bool real_frame_sync_active() { return runtime_frame_sync_active(); }
bool real_audio_clocked() { return runtime_audio_clock_enabled(); }
bool real_apu_synced_to_guest() { return snes() && snes()->apu && snes()->apu->synced; }
void real_apu_add_debt(double apu_cycles) {
    if (Snes* s = snes()) s->apu_debt += apu_cycles;
}
// Nothing in the program reads the APU's last CPU sync point back.
void real_apu_set_last_cpu_sync(uint64_t) {}
void real_apu_catch_up() { snes_catch_up_apu(snes()); }
void real_apu_sync_for_port_access() { runtime_apu_sync_for_port_access(); }
int32_t real_frame_number() { return (int32_t)runtime_frame_counter(); }
void real_sdd1_bank_registers(uint8_t out[4]) { cart_sdd1_bank_registers(cart(), out); }
static_assert(kBridgeRomPageShift == kCartPageShift, "the bridge reads the cartridge's own page table");
static_assert(kSa1PageShift == kCartPageShift, "the bridge reads the SA-1's page table as the cartridge's");
// The SA-1 maps ROM through its own table, which follows its bank registers and leaves out the
// vector pages while their bytes are replaced: a page there is ROM exactly where the full rule
// gives a ROM pointer. The bus itself still routes every S-CPU access through the cartridge.
const uint8_t* const* real_cart_rom_pages() {
    Cart* c = cart();
    if (c && c->kind == CART_SA1 && c->sa1) return c->sa1->rom_page;
    return c && cart_kind_fixed_map(c->kind) ? c->rom_page : nullptr;
}

const BridgeConsole kRealConsole = {
    real_present,
    real_has_apu,
    real_cart_kind,
    real_sa1_chip_present,
    real_cart_rom_pointer,
    real_master_clock,
    real_catch_up,
    real_cart_catch_up,
    real_advance,
    real_cycles_until_line,
    real_cycles_until_irq,
    real_bus_read,
    real_apply_refresh_cycles,
    real_reset_refresh_anchor,
    real_irq_line,
    real_coprocessor_irq,
    real_nmi_enabled,
    real_set_in_nmi,
    real_virq_enabled,
    real_vtime,
    real_set_line_work_enabled,
    real_set_irq_events_enabled,
    real_frame_begin,
    real_draw_frame,
    real_frame_sync_active,
    real_audio_clocked,
    real_apu_synced_to_guest,
    real_apu_add_debt,
    real_apu_set_last_cpu_sync,
    real_apu_catch_up,
    real_apu_sync_for_port_access,
    base_audio_lock,
    base_audio_unlock,
    real_frame_number,
    real_sdd1_bank_registers,
    real_cart_rom_pages,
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
void bus_cart_view(Cart* c, uint8_t kind, const uint8_t* sram, uint32_t sram_size, CpuBusCartView* out) {
    out->last_address = c ? &c->last_address : nullptr;
    const bool own_board = c && c == cart() && cart_kind_fixed_map(c->kind) && kind == c->kind && sram == c->sram &&
                           sram_size == c->sram_size;
    out->rom_pages = own_board ? c->rom_page : nullptr;
}

const CpuBusConsoleOps kBusOps = {
    cart_set_last_address, cart_read,         cart_write,         runtime_io_read8,
    runtime_io_read16,     runtime_io_write8, runtime_io_write16, runtime_offrails_rom_pointer,
    bus_cart_rom_image,    bus_cart_view,
};

}  // namespace

void snes_link_runtime() {
    bridge_console_attach(&kRealConsole);
    cpu_bus_attach_console(&kBusOps);
}
