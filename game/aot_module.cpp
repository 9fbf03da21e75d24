// The game's ahead-of-time module: its two hand-written bodies (NMI and IRQ) and the
// registration that puts it in the program registry as the main module.
#include "game/aot_module.h"

#include <cstdio>
#include <cstring>

#include "base/hash.h"
#include "game/body_shape.h"
#include "runtime/game_info.h"
#include "base/log.h"

#ifndef KESTRAVA_ROM_SHA256
#error "game/folder.cmake passes the accepted dump's SHA-256"
#endif

namespace {

// The NMI handler at $00:862D: PHP, PHB, REP #$30, PHA, PHX, PHY (25 cycles with the jump),
// then JML $80:8638, whose code has no body and is interpreted.
int nmi_body(CpuState* cpu, const char* name) {
    BodyFrame f;
    int result = 0;
    if (body_enter(cpu, &f, name, 0x862D, &result)) return result;
    if (body_block(cpu, 0x862D, 25, &result)) return result;
    cpu_pack_p(cpu);
    body_push8(cpu, cpu->P);            // PHP
    body_push8(cpu, cpu->DB);           // PHB
    cpu->M = 0;                         // REP #$30
    cpu->X_flag = 0;
    cpu_pack_p(cpu);
    body_push8(cpu, (uint8_t)(cpu->A >> 8));   // PHA, 16-bit
    body_push8(cpu, (uint8_t)cpu->A);
    body_push8(cpu, (uint8_t)(cpu->X >> 8));   // PHX
    body_push8(cpu, (uint8_t)cpu->X);
    body_push8(cpu, (uint8_t)(cpu->Y >> 8));   // PHY
    body_push8(cpu, (uint8_t)cpu->Y);
    uint32_t site = (f.entry & 0xFF0000) | 0x8634;
    cpu->PB = 0x80;                     // JML $80:8638
    WatchdogCheck();
    recomp_exit_function();
    return bridge_fallback_nmi(cpu, 0x808638, site, f.entry_s, f.size);
}

// The IRQ handler at $00:86C0: a lone RTI (7 cycles). The return address is left on the
// stack for the interrupt run that entered the handler; S only steps over it.
int irq_body(CpuState* cpu, const char* name) {
    BodyFrame f;
    int result = 0;
    if (body_enter(cpu, &f, name, 0x86C0, &result)) return result;
    if (body_block(cpu, 0x86C0, 7, &result)) return result;
    cpu->P = cpu_read8(cpu, 0, (uint16_t)(cpu->S + 1));
    cpu_unpack_p(cpu);
    cpu->S = (uint16_t)(cpu->S + 1 + (cpu->E ? 2 : 3));
    recomp_exit_function();
    return 0;
}


ProgramModule g_module;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A generated build carries the digests of its program and of the generator run that made it.
// These bodies were written by hand and no generator stamps anything, so both are the all-zero
// placeholder: the runtime only copies them into the coverage identity ("program_digest",
// "generation_digest"), where zeros say that no generator run is behind the module.
constexpr const char* kProgramDigest = "0000000000000000000000000000000000000000000000000000000000000000";
constexpr const char* kGenerationDigest = "0000000000000000000000000000000000000000000000000000000000000000";

}  // namespace

int I_NMI_M0X0(CpuState* cpu) { return nmi_body(cpu, "I_NMI_M0X0"); }
int I_NMI_M0X1(CpuState* cpu) { return nmi_body(cpu, "I_NMI_M0X1"); }
int I_NMI_M1X0(CpuState* cpu) { return nmi_body(cpu, "I_NMI_M1X0"); }
int I_NMI_M1X1(CpuState* cpu) { return nmi_body(cpu, "I_NMI_M1X1"); }
int I_IRQ_M0X0(CpuState* cpu) { return irq_body(cpu, "I_IRQ_M0X0"); }
int I_IRQ_M0X1(CpuState* cpu) { return irq_body(cpu, "I_IRQ_M0X1"); }
int I_IRQ_M1X0(CpuState* cpu) { return irq_body(cpu, "I_IRQ_M1X0"); }
int I_IRQ_M1X1(CpuState* cpu) { return irq_body(cpu, "I_IRQ_M1X1"); }

namespace {

// The bytes each body was translated from. The NMI handler: PHP, PHB, REP #$30, PHA, PHX, PHY,
// JML $80:8638. The IRQ handler: RTI.
const uint8_t kNmiSource[] = {0x08, 0x8B, 0xC2, 0x30, 0x48, 0xDA, 0x5A, 0x5C, 0x38, 0x86, 0x80};
const uint8_t kIrqSource[] = {0x40};

// The accepted dump's raw digest; all zero for the placeholder (and for text that is not 64
// hexadecimal digits), which names no dump.
void accepted_dump_digest(uint8_t out[32]) {
    const char* hex = KESTRAVA_ROM_SHA256;
    memset(out, 0, 32);
    if (strlen(hex) != 64) return;
    for (int i = 0; i < 32; ++i) {
        int hi = hex_digit(hex[2 * i]), lo = hex_digit(hex[2 * i + 1]);
        out[i] = (hi < 0 || lo < 0) ? 0 : (uint8_t)(hi << 4 | lo);
    }
}

}  // namespace

// The six bank-$80 routines come from the game's ROM, which is not part of this source; their
// rows are registered without bodies so that dispatch finds the entry and the interpreter
// runs the routine (as the row for $80:8638, where the NMI handler continues, always does).
const AotEntry kTitleEntries[] = {
    {0x00862D, {I_NMI_M0X0, I_NMI_M0X1, I_NMI_M1X0, I_NMI_M1X1}, 0, kNmiSource, sizeof kNmiSource},
    {0x0086C0, {I_IRQ_M0X0, I_IRQ_M0X1, I_IRQ_M1X0, I_IRQ_M1X1}, 0, kIrqSource, sizeof kIrqSource},
    {0x808638, {nullptr, nullptr, nullptr, nullptr}, 0},
    {0x8086C1, {nullptr, nullptr, nullptr, nullptr}, 0},
    {0x808703, {nullptr, nullptr, nullptr, nullptr}, 0},
    {0x8087A7, {nullptr, nullptr, nullptr, nullptr}, 0},
    {0x8087FC, {nullptr, nullptr, nullptr, nullptr}, 0},
    {0x80882E, {nullptr, nullptr, nullptr, nullptr}, 0},
    {0x80884F, {nullptr, nullptr, nullptr, nullptr}, 0},
};
const uint32_t kTitleEntryCount = sizeof kTitleEntries / sizeof kTitleEntries[0];
const RamGuardRecord kTitleGuards[] = {{0xFFFFFFFFu, 0, 0}};
const uint32_t kTitleGuardCount = 1;

bool aot_rom_is_title_code(const uint8_t* rom, uint32_t rom_size, const uint8_t* (*rom_pointer)(uint32_t address)) {
    uint8_t accepted[32];
    accepted_dump_digest(accepted);
    static const uint8_t kPlaceholder[32] = {};
    if (memcmp(accepted, kPlaceholder, sizeof accepted) != 0) {
        if (!rom) return false;
        uint8_t digest[32];
        sha256_digest(rom, rom_size, digest);
        return memcmp(digest, accepted, sizeof digest) == 0;
    }
    return dispatch_sources_match(kTitleEntries, kTitleEntryCount, rom_pointer);
}

bool aot_select_for_rom(const uint8_t* rom, uint32_t rom_size, const uint8_t* (*rom_pointer)(uint32_t address)) {
    const bool title_code = aot_rom_is_title_code(rom, rom_size, rom_pointer);
    game_set_rom_is_title_code(title_code);
    if (title_code) {
        dispatch_set_builtin_tables(kTitleEntries, kTitleEntryCount, kTitleGuards, kTitleGuardCount);
    } else {
        dispatch_set_builtin_tables(nullptr, 0, nullptr, 0);
        log_warn("aot_module", "[aot] the loaded ROM is not the code the compiled bodies were made from; the interpreter "
                 "runs all of it\n");
        fflush(stderr);
    }
    return title_code;
}

int aot_register_main_module() {
    g_module.id = "main";
    g_module.entries = kTitleEntries;
    g_module.entry_count = kTitleEntryCount;
    g_module.guards = kTitleGuards;
    g_module.guard_count = kTitleGuardCount;
    g_module.rom_size = 0x300000;
    accepted_dump_digest(g_module.rom_sha256);
    g_module.program_digest = kProgramDigest;
    g_module.generation_digest = kGenerationDigest;
    // The tables reach dispatch only once a loaded ROM shows it is the title's code
    // (aot_select_for_rom).
    return program_module_register(&g_module);
}
