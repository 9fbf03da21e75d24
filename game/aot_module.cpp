// The game's ahead-of-time module: its NMI and IRQ bodies and the registration that
// puts it in the program registry as the main module.
#include "game/aot_module.h"

#include <cstring>

#include "game/body_shape.h"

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

// Digests the generator stamps into its build; they only travel into the coverage identity.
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

// The six bank-$80 routines come from the game's ROM, which is not part of this source; their
// rows are registered without bodies so that dispatch finds the entry and the interpreter
// runs the routine (as the row for $80:8638, where the NMI handler continues, always does).
const AotEntry kTitleEntries[] = {
    {0x00862D, {I_NMI_M0X0, I_NMI_M0X1, I_NMI_M1X0, I_NMI_M1X1}, 0},
    {0x0086C0, {I_IRQ_M0X0, I_IRQ_M0X1, I_IRQ_M1X0, I_IRQ_M1X1}, 0},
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

int aot_register_main_module() {
    g_module.id = "main";
    g_module.entries = kTitleEntries;
    g_module.entry_count = kTitleEntryCount;
    g_module.guards = kTitleGuards;
    g_module.guard_count = kTitleGuardCount;
    g_module.rom_size = 0x300000;
    const char* hex = KESTRAVA_ROM_SHA256;
    memset(g_module.rom_sha256, 0, sizeof g_module.rom_sha256);
    if (strlen(hex) == 64)
        for (int i = 0; i < 32; ++i) {
            int hi = hex_digit(hex[2 * i]), lo = hex_digit(hex[2 * i + 1]);
            g_module.rom_sha256[i] = (hi < 0 || lo < 0) ? 0 : (uint8_t)(hi << 4 | lo);
        }
    g_module.program_digest = kProgramDigest;
    g_module.generation_digest = kGenerationDigest;
    dispatch_set_builtin_tables(kTitleEntries, kTitleEntryCount, kTitleGuards, kTitleGuardCount);
    return program_module_register(&g_module);
}
