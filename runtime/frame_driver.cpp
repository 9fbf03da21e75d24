// Drives one frame: runs the CPU up to the console's frame end, enters NMI and IRQ
// through their vectors, draws, resets, and keeps the resume PC.
#include "runtime/frame_driver.h"

#include "runtime/bridge_console.h"
#include "runtime/bridge_cpu.h"
#include "runtime/recomp_stack.h"
#include "runtime/deadline.h"
#include "runtime/dma_poll.h"
#include "runtime/interp_bridge.h"
#include "runtime/runtime_machine.h"

namespace {

// Interrupt vectors in bank 0: native mode, then the 6502 vectors of emulation mode.
constexpr uint32_t kVectorNmi = 0xFFEA;
constexpr uint32_t kVectorIrq = 0xFFEE;
constexpr uint32_t kVectorNmiEmulation = 0xFFFA;
constexpr uint32_t kVectorIrqEmulation = 0xFFFE;
constexpr uint32_t kVectorReset = 0xFFFC;
constexpr int kFinalAdvanceCalls = 1200;

uint16_t vector_word(uint32_t address) {
    const BridgeConsole* con = bridge_console();
    return (uint16_t)(con->bus_read(con->context, address) | (con->bus_read(con->context, address + 1) << 8));
}

// A push of the interrupt frame: in emulation mode S wraps inside page 1.
void push8(CpuState* cpu, uint8_t value) {
    cpu_write8(cpu, 0, cpu->S, value);
    cpu->S = (uint16_t)(cpu->S - 1);
    if (cpu->E) cpu->S = (uint16_t)(0x0100 | (cpu->S & 0xFF));
}

// NMI and IRQ enter here: the handler is the word at the vector of the CPU's mode.
void enter_hardware_interrupt(RuntimeMachine* rm, bool irq, uint64_t frame_end) {
    const bool emulation = bridge_cpu_state()->E != 0;
    const uint32_t vector = irq ? (emulation ? kVectorIrqEmulation : kVectorIrq)
                                : (emulation ? kVectorNmiEmulation : kVectorNmi);
    frame_driver_enter_interrupt(rm, vector_word(vector), frame_end);
}

void bring_console_to(CpuState* cpu) {
    const BridgeConsole* con = bridge_console();
    con->catch_up(con->context, cpu->master);
    con->cart_catch_up(con->context, cpu->master);
}

}  // namespace

int frame_driver_irq_pending() {
    const BridgeConsole* con = bridge_console();
    return (con->irq_line(con->context) || con->coprocessor_irq(con->context)) ? 1 : 0;
}

void frame_driver_enter_interrupt(RuntimeMachine* rm, uint32_t vector_pc, uint64_t frame_end) {
    FrameDriverState& driver = rm->frame_driver;
    CpuState* cpu = bridge_cpu_state();
    cpu_pack_p(cpu);
    uint32_t ret = driver.resume_pc;
    if (!cpu->E) push8(cpu, (uint8_t)(ret >> 16));
    push8(cpu, (uint8_t)(ret >> 8));
    push8(cpu, (uint8_t)ret);
    // In emulation mode bit 4 of the pushed P is the break flag: clear for NMI and IRQ.
    push8(cpu, cpu->E ? (uint8_t)(cpu->P & ~0x10) : cpu->P);
    // The 65816 takes an interrupt with IRQs masked and decimal mode off.
    cpu->I = 1;
    cpu->D_flag = 0;
    cpu_pack_p(cpu);
    bridge_set_deadline(frame_end);
    bridge_run_interrupt(cpu, vector_pc & 0xFFFF);
    bridge_set_deadline(0);
    if (bridge_resume_pc() != 0) driver.resume_pc = bridge_resume_pc();
}

void frame_driver_run(RuntimeMachine* rm) {
    FrameDriverState& driver = rm->frame_driver;
    CpuState* cpu = bridge_cpu_state();
    const BridgeConsole* con = bridge_console();
    bool first = driver.resume_pc == 0;
    uint64_t n = con->cycles_until_line(con->context, 225);
    if (n == 0) n = kSnesFrameCycles;
    uint64_t end = con->master_clock(con->context) + n;

    if (first) {
        driver.resume_pc = vector_word(kVectorReset);
        con->set_line_work_enabled(con->context, false);
        con->set_irq_events_enabled(con->context, true);
        con->frame_begin(con->context, true);
    } else {
        con->frame_begin(con->context, false);
        con->set_line_work_enabled(con->context, false);
        con->set_irq_events_enabled(con->context, true);
        if (con->nmi_enabled(con->context)) {
            con->set_in_nmi(con->context, true);
            driver.waiting = false;
            enter_hardware_interrupt(rm, false, end);
            con->set_in_nmi(con->context, false);
        }
    }

    // The I flag the CPU's next interrupt poll sees. Where a slice stopped right after an
    // instruction that changed I after its poll, it is the I from before that instruction; an
    // interrupt entry and its handler's RTI leave it as I stands, and so does the frame's start
    // (nothing of it outlives the frame, so a state taken between frames holds all of it).
    bool masked = cpu->I != 0;
    int slice = 0;
    while (cpu->master < end && slice < kFrameSlices) {
        if (driver.waiting && frame_driver_irq_pending()) driver.waiting = false;
        if (!driver.waiting && (masked || !frame_driver_irq_pending())) {
            bridge_set_deadline(end);
            bridge_run_scheduled(cpu, driver.resume_pc);
            bridge_set_deadline(0);
            masked = bridge_scheduled_irq_masked(cpu);
            if (bridge_resume_pc() != 0) driver.resume_pc = bridge_resume_pc();
            if (bridge_take_yield_flag()) driver.waiting = true;
        }
        if (cpu->master >= end) break;
        slice++;
        if (!masked && frame_driver_irq_pending()) {
            driver.waiting = false;
            enter_hardware_interrupt(rm, true, end);
            masked = cpu->I != 0;
        } else {
            if (con->master_clock(con->context) >= cpu->master) {
                // Idle: at most one scan line at a time, to just past the next IRQ position.
                uint32_t d = con->cycles_until_irq(con->context);
                uint64_t step = (d >= 1 && d < kSnesLineCycles) ? d + 1 : kSnesLineCycles;
                cpu->master = cpu->master + step < end ? cpu->master + step : end;
                con->reset_refresh_anchor(con->context);
            }
            bring_console_to(cpu);
        }
    }

    if (cpu->master < end) {
        cpu->master = end;
        con->reset_refresh_anchor(con->context);
        bring_console_to(cpu);
    }
    for (int i = 0; i < kFinalAdvanceCalls; ++i) {
        uint64_t clock = con->master_clock(con->context);
        if (clock >= end) break;
        uint64_t gap = end - clock;
        con->advance(con->context, gap > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)gap);
        if (con->master_clock(con->context) == clock) break;
    }
    con->cart_catch_up(con->context, cpu->master);
}

void frame_driver_draw() {
    const BridgeConsole* con = bridge_console();
    con->draw_frame(con->context);
}

void frame_driver_reset(RuntimeMachine* rm) {
    rm->frame_driver.resume_pc = 0;
    rm->frame_driver.waiting = false;
}

uint32_t frame_driver_resume_pc(const RuntimeMachine* rm) { return rm->frame_driver.resume_pc; }
bool frame_driver_waiting(const RuntimeMachine* rm) { return rm->frame_driver.waiting; }
void frame_driver_set_resume_state(RuntimeMachine* rm, uint32_t resume_pc, bool waiting) {
    rm->frame_driver.resume_pc = resume_pc & 0xFFFFFF;
    rm->frame_driver.waiting = waiting;
}

void frame_driver_console_reset(RuntimeMachine* rm) {
    frame_driver_reset(rm);
    dma_poll_reset(&rm->dma_poll);
    deadline_protocol_reset(&rm->deadline);
    bridge_abandon_cleanup();
    recomp_call_stack_clear(&rm->stack.calls);
    CpuState* cpu = bridge_cpu_state();
    uint64_t master = cpu->master;
    uint64_t master_start = cpu->master_at_instruction_start;
    uint64_t cycles = cpu->cycles;
    cpu_state_init(cpu, cpu->wram);
    cpu->master = master;
    cpu->master_at_instruction_start = master_start;
    cpu->cycles = cycles;
}
