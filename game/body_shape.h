// The frame every generated body has: the contract between generated code and the runtime.
//
//   entry    name the function, push its call-stack frame, test the deadline (a yield here
//            restarts the routine from its entry when the frame resumes), take a pending host
//            return, note where the caller expects to come back, record the entry S
//   blocks   each basic block tests the deadline (yielding with the block's own address),
//            charges its CPU cycles (master clock x6 in FastROM banks, else x8), then runs its
//            instructions on CpuState through the CPU-side bus; the watchdog runs between
//   calls    push the return address (the call's last byte), set the frame size, call the
//            callee's body when it has one for these widths, else the bridge
//   RTS      pull the return address and decide by the return protocol where control goes
//
// A body returns 0 for a normal return, kBodyYield while an unwind travels up, and otherwise
// the number of native frames still to leave.
#pragma once

#include <cstdint>

#include "runtime/cpu_state.h"
#include "runtime/deadline.h"
#include "runtime/dispatch.h"
#include "runtime/recomp_stack.h"

struct BodyFrame {
    uint32_t entry;            // PB:entry address
    uint16_t entry_s;
    uint8_t size;              // return-frame size the caller pushed
    uint32_t expected_return;  // where a matching RTS lands
};

inline void body_after_entry() {}

inline void body_push8(CpuState* cpu, uint8_t value) {
    cpu_write8(cpu, 0, cpu->S, value);
    cpu->S = (uint16_t)(cpu->S - 1);
}
inline uint8_t body_pull8(CpuState* cpu) {
    cpu->S = (uint16_t)(cpu->S + 1);
    return cpu_read8(cpu, 0, cpu->S);
}

// Entry. True when the body must return *result at once (the deadline fired).
inline bool body_enter(CpuState* cpu, BodyFrame* f, const char* name, uint16_t entry_pc, int* result) {
    f->entry = ((uint32_t)cpu->PB << 16) | entry_pc;
    recomp_set_current_function(name);
    recomp_enter_function(name);
    body_after_entry();
    if (bridge_deadline_reached(cpu)) {
        recomp_exit_function_early();
        *result = bridge_trap_yield(cpu, f->entry);
        return true;
    }
    uint16_t host_s = 0;
    uint8_t host_size = 0;
    if (recomp_take_host_return(&host_s, &host_size)) cpu->return_frame_size = host_size;
    f->size = cpu->return_frame_size;
    f->expected_return = 0;
    if (f->size == 2 || f->size == 3) {
        uint16_t word = (uint16_t)(cpu_read8(cpu, 0, (uint16_t)(cpu->S + 1)) | (cpu_read8(cpu, 0, (uint16_t)(cpu->S + 2)) << 8));
        uint8_t bank = f->size == 3 ? cpu_read8(cpu, 0, (uint16_t)(cpu->S + 3)) : cpu->PB;
        f->expected_return = ((uint32_t)bank << 16) | (uint16_t)(word + 1);
    }
    f->entry_s = cpu->S;
    if (BodyCallFrame* top = recomp_top_frame()) top->entry_s = cpu->S;
    WatchdogCheck();
    return false;
}

// The start of a basic block. True when the body must return *result (the deadline fired).
inline bool body_block(CpuState* cpu, uint16_t block_pc, uint32_t cycles, int* result) {
    if (bridge_deadline_reached(cpu)) {
        recomp_exit_function_early();
        *result = bridge_trap_yield(cpu, ((uint32_t)cpu->PB << 16) | block_pc);
        return true;
    }
    cpu->cycles += cycles;
    cpu->master_at_instruction_start = cpu->master;
    cpu->master += (uint64_t)cycles * (((cpu_bus_fastrom() & 1) && (cpu->PB & 0x80)) ? 6u : 8u);
    return false;
}

// A JSR from the body at site (the call instruction's address) to target in the same bank.
// `callee` is the callee's body for the widths at the call, or null. Returns the callee's
// result as the calling body must treat it: 0 = continue after the call.
inline int body_jsr(CpuState* cpu, uint16_t site, uint16_t target, AotBody callee) {
    uint16_t last_byte = (uint16_t)(site + 2);
    body_push8(cpu, (uint8_t)(last_byte >> 8));
    body_push8(cpu, (uint8_t)last_byte);
    cpu->return_frame_size = 2;
    uint32_t full_target = ((uint32_t)cpu->PB << 16) | target;
    uint32_t full_site = ((uint32_t)cpu->PB << 16) | site;
    if (callee) return callee(cpu);
    uint32_t return_pc = 0;
    return bridge_fallback_call(cpu, full_target, full_site, 2, &return_pc);
}

// The return protocol of an RTS at site. Always the body's final result; pops its frame.
inline int body_rts(CpuState* cpu, const BodyFrame& f, uint16_t site) {
    uint32_t full_site = ((uint32_t)cpu->PB << 16) | site;
    uint16_t ret_s = cpu->S;
    uint8_t lo = body_pull8(cpu);
    uint8_t hi = body_pull8(cpu);
    uint32_t address = ((uint32_t)cpu->PB << 16) | (uint16_t)((lo | (hi << 8)) + 1);
    uint16_t after_s = (uint16_t)(f.entry_s + 2);
    const int16_t below = (int16_t)(uint16_t)(ret_s - f.entry_s);

    if (f.size == 2 && ret_s == f.entry_s) {
        recomp_exit_function();
        if (address == f.expected_return) return 0;
        if (dispatch_has_body(cpu, address)) return dispatch_call_or_interpret(cpu, address, after_s, full_site);
        return bridge_fallback_return(cpu, address, full_site);
    }
    if (ret_s == f.entry_s) {
        recomp_exit_function();
        return dispatch_call_or_interpret(cpu, address, after_s, full_site);
    }
    int skip = recomp_trap_ancestor_skip(ret_s);
    if (skip >= 0) {
        recomp_exit_function();
        return skip;
    }
    if (f.size == 2 && address == f.expected_return && below >= 0) {
        recomp_exit_function();
        return 0;
    }
    if (bridge_return_crosses_entry(ret_s, cpu->S)) {
        recomp_exit_function_early();
        return bridge_trap_yield(cpu, address);
    }
    if (bridge_frames_share_entry_s()) {
        recomp_exit_function();
        return bridge_fallback_return(cpu, address, full_site);
    }
    if (below < 0) {
        if ((int16_t)(uint16_t)(cpu->S - f.entry_s) > 0) {
            recomp_exit_function();
            return bridge_fallback_return(cpu, address, full_site);
        }
        if (!dispatch_has_body(cpu, address)) {
            recomp_exit_function();
            return bridge_fallback_variant(cpu, address, full_site, after_s);
        }
    }
    recomp_exit_function();
    return dispatch_call_or_interpret(cpu, address, after_s, full_site);
}
