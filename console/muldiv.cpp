// The CPU's hardware multiplier and divider: one step per CPU cycle, caught up to the
// cycle of each register read or write, and its WRMPY/WRDIV/RDMPY/RDDIV registers.
#include "console/muldiv.h"

namespace {

void step(MulDiv* u) {
    if (u->operation == kMulDivMultiply) {
        if (u->rddiv & 1) u->rdmpy = uint16_t(u->rdmpy + u->shifter);
        u->rddiv >>= 1;
        u->shifter <<= 1;
    } else {
        u->shifter >>= 1;
        u->rddiv = uint16_t(u->rddiv << 1);
        if (u->rdmpy >= u->shifter) {
            u->rdmpy = uint16_t(u->rdmpy - u->shifter);
            u->rddiv |= 1;
        }
    }
    if (--u->steps_left == 0) u->operation = kMulDivIdle;
}

// Takes the steps of the cycles before `cpu_cycle`. A cycle count below the one reached
// (the CPU clock was set back, as by a state load) moves the unit's clock back with it.
void catch_up(MulDiv* u, uint64_t cpu_cycle) {
    if (cpu_cycle == kMulDivNoCycle) {
        muldiv_finish(u);
        return;
    }
    if (cpu_cycle < u->cycle) u->cycle = cpu_cycle;
    if (cpu_cycle <= u->cycle + 1) return;
    uint64_t cycles = cpu_cycle - 1 - u->cycle;
    u->cycle = cpu_cycle - 1;
    while (u->operation != kMulDivIdle && cycles-- > 0) step(u);
}

void start(MulDiv* u, MulDivOperation operation, uint8_t steps, uint64_t cpu_cycle) {
    u->operation = operation;
    u->steps_left = steps;
    if (cpu_cycle == kMulDivNoCycle) muldiv_finish(u);
    else u->cycle = cpu_cycle;   // the write's own cycle takes no step
}

}  // namespace

void muldiv_finish(MulDiv* u) {
    while (u->operation != kMulDivIdle) step(u);
}

void muldiv_write(MulDiv* u, uint16_t address, uint8_t value, uint64_t cpu_cycle) {
    // A write lands at the end of its cycle, after that cycle's step; a read samples before it.
    catch_up(u, cpu_cycle == kMulDivNoCycle ? cpu_cycle : cpu_cycle + 1);
    const bool busy = u->operation != kMulDivIdle;
    switch (address) {
    case 0x4202: u->wrmpya = value; break;
    case 0x4203:
        u->rdmpy = 0;
        if (busy) break;
        u->rddiv = uint16_t(value << 8 | u->wrmpya);
        u->shifter = value;
        start(u, kMulDivMultiply, 8, cpu_cycle);
        break;
    case 0x4204: u->wrdiv = uint16_t((u->wrdiv & 0xFF00) | value); break;
    case 0x4205: u->wrdiv = uint16_t((u->wrdiv & 0x00FF) | value << 8); break;
    case 0x4206:
        u->rdmpy = u->wrdiv;
        if (busy) break;
        u->shifter = uint32_t(value) << 16;
        start(u, kMulDivDivide, 16, cpu_cycle);
        break;
    default: break;
    }
}

uint8_t muldiv_read(MulDiv* u, uint16_t address, uint64_t cpu_cycle) {
    catch_up(u, cpu_cycle);
    switch (address) {
    case 0x4214: return uint8_t(u->rddiv);
    case 0x4215: return uint8_t(u->rddiv >> 8);
    case 0x4216: return uint8_t(u->rdmpy);
    case 0x4217: return uint8_t(u->rdmpy >> 8);
    default: return 0;
    }
}
