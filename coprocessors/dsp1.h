// The DSP-1: a uPD7725 signal processor on the cartridge, run from the player's firmware image
// (2048 program words, 1024 data words) one instruction per DSP cycle at 7.6 MHz, kept in step
// with the console's 21.477272 MHz master clock by `dsp1_run_to`.
//
// The S-CPU reaches it through two byte ports: the data register DR (select 0) and the high
// byte of the status register SR (select 1). The handshake is the chip's own: RQM = 1 means
// the chip waits for the S-CPU to move DR; in 16-bit mode (DRC = 0) DRS tells which byte comes
// next, and the transfer completes (RQM = 0) with the high byte.
//
// A high-level emulator of the firmware's commands is present (dsp1_hle.cpp), but the build
// fixes the chip to the firmware interpreter: nothing ever stores 1 in `high_level_mode`.
//
// The record is plain and zero-initialised; the cartridge owns it.
#pragma once

#include <cstdint>

struct StateStream;

constexpr uint32_t kDsp1ProgramWords = 2048;
constexpr uint32_t kDsp1DataRomWords = 1024;
constexpr uint32_t kDsp1DataRamWords = 256;
constexpr uint32_t kDsp1StackDepth = 16;
constexpr uint32_t kDsp1FirmwareBytes = 8192;            // 2048 x 3 + 1024 x 2
constexpr uint32_t kDsp1ProgramBytes = kDsp1ProgramWords * 3;
constexpr uint64_t kDsp1ClockHz = 7600000;
constexpr uint64_t kDsp1MasterClockHz = 21477272;
constexpr uint32_t kDsp1StateBytes = 716;
constexpr uint32_t kDsp1HleBlockBytes = 104;
constexpr uint32_t kDsp1HostLogEntries = 32;
constexpr uint32_t kDsp1TraceInputs = 7;
// A catch-up may run this many instructions beyond what it owes before the guard trips.
constexpr int64_t kDsp1SyncGuardSlack = 4096;
// Owed cycles a loaded state may carry: one second of the chip's time either way.
constexpr int64_t kDsp1OwedLimit = int64_t(kDsp1ClockHz);
// The first program word of the usual images, which fixes the byte order on its own.
constexpr uint32_t kDsp1FirstWordMark = 0x97C000;

// The thirteen status flags, each 0 or 1 (SR itself is composed from them on demand).
struct Dsp1Status {
    uint8_t p0, p1, ei, sic, soc, drc, dma, drs, usf0, usf1, rqm, siack, soack;
};

// The flags of one accumulator.
struct Dsp1AluFlags {
    uint8_t ov0, ov1, z, c, s0, s1;
};

// One host access of the high-level emulator's log.
struct Dsp1HostAccess {
    uint64_t master;
    uint8_t byte;
    uint8_t write;        // 0 read, 1 write
    uint8_t status;       // SR high byte at the access
    uint8_t phase;
    uint8_t command;
    uint8_t input_byte;
    uint8_t output_byte;
};

// The high-level emulator's state (104 bytes in a state block).
struct Dsp1Hle {
    int16_t work[19];               // projection set-up left by command 0x02
    uint16_t input[7];
    uint16_t output[4];
    uint8_t phase;                  // 0 waiting for a command, 1 input, 2 output, 3 stopped
    uint8_t command;
    uint8_t input_count;
    uint8_t output_count;
    uint8_t input_byte;
    uint8_t output_byte;
    uint8_t output_started;
    uint8_t failed_command;
    uint32_t busy;                  // DSP cycles until the result is ready
    uint16_t saved_params[7];       // the inputs of the last command 0x02
    uint64_t last_poll_master;
    uint8_t poll_seen;
};

struct Dsp1 {
    uint32_t program_rom[kDsp1ProgramWords];   // 24-bit words
    uint16_t data_rom[kDsp1DataRomWords];
    uint16_t data_ram[kDsp1DataRamWords];
    uint16_t stack[kDsp1StackDepth];
    uint16_t pc;                    // 11 bits
    uint16_t rp;                    // 10 bits
    uint16_t dp;                    // 8 bits
    uint8_t sp;                     // 4 bits
    uint8_t sp_pad;                 // stays 0
    uint16_t si, so, k, l, m, n, a, b, tr, trb, dr;
    Dsp1Status sr;
    uint8_t sr_pad;                 // stays 0
    Dsp1AluFlags flags_a, flags_b;
    uint32_t firmware_present;
    uint32_t high_level_mode;       // 0: the firmware interpreter (the only value ever stored)
    uint32_t missing_firmware_notices;
    uint32_t catching_up;           // re-entry guard
    uint64_t last_master;
    uint32_t clock_remainder;       // of the master-to-DSP conversion, below 21477272
    int64_t owed_cycles;
    uint64_t instruction_count;
    uint64_t trace_mark;
    uint8_t trace_command;
    uint16_t trace_stage;
    uint16_t trace_inputs[kDsp1TraceInputs];
    uint8_t trace_input_count;
    Dsp1HostAccess host_log[kDsp1HostLogEntries];
    uint64_t host_log_index;
    Dsp1Hle hle;
    // Set by a console reset and a state load: the chip's registers already stand at the
    // machine's current time, so the next catch-up takes its clock as the reference and
    // owes nothing for the time before it.
    uint8_t clock_reference_pending;
};

// ---- Life cycle -----------------------------------------------------------------------------
Dsp1* dsp1_create();
void dsp1_destroy(Dsp1* dsp);
// Stack, registers, status flags and both flag sets cleared (SR = 0: 16-bit mode, RQM 0),
// owed cycles, remainder and last master clock 0. Data RAM and firmware stay.
void dsp1_reset(Dsp1* dsp);
// The next catch-up only takes its clock as the reference (see `clock_reference_pending`).
void dsp1_defer_clock_reference(Dsp1* dsp);

// ---- Firmware -------------------------------------------------------------------------------
// The search: "VELKOR_DSP1_ROM", then "dsp1b.rom", "dsp1.rom", "dsp1.bin" and the same under
// "firmware/", then beside the ROM path hint (may be null). 1 when an image was loaded.
int dsp1_load_firmware(Dsp1* dsp, const char* rom_path_hint);
// One candidate: exactly 8192 bytes or it is skipped with a message. 1 on success.
int dsp1_read_firmware_file(Dsp1* dsp, const char* path);
// Detects the byte order, fills both ROMs, marks the firmware present and resets.
// 1 for the big-endian order, 0 for the little-endian one.
int dsp1_unpack_firmware(Dsp1* dsp, const uint8_t* image);

// ---- Clock ----------------------------------------------------------------------------------
void dsp1_run_to(Dsp1* dsp, uint64_t master_clock);
// Master cycles to DSP cycles: returns the whole DSP cycles of `master_cycles` plus the carried
// remainder and leaves the new remainder. Exact for any 64-bit span (no 64-bit product of the
// span and the DSP rate is ever formed).
uint64_t dsp1_master_to_dsp_cycles(uint64_t master_cycles, uint32_t* remainder);

// ---- S-CPU ports ----------------------------------------------------------------------------
uint8_t dsp1_read(Dsp1* dsp, int select);
void dsp1_write(Dsp1* dsp, int select, uint8_t value);
// SR from the flags: bit 15 RQM, 14 USF1, 13 USF0, 12 DRS (only while DRC = 0), 11 DMA,
// 10 DRC, 9 SOC, 8 SIC, 7 EI, 1 P1, 0 P0.
uint16_t dsp1_status_word(const Dsp1Status& status);
// The flags from an SR word (SIACK and SOACK are not in SR and stay).
void dsp1_status_from_word(Dsp1Status* status, uint16_t word);

// ---- Instruction set (upd7725.cpp) -----------------------------------------------------------
// OP and the OP half of RT (the caller pops the return address), LD, JP.
void dsp1_op_alu(Dsp1* dsp, uint32_t word);
void dsp1_op_load(Dsp1* dsp, uint32_t word);
void dsp1_op_jump(Dsp1* dsp, uint32_t word);
// One instruction at PC, then the multiplier; what the catch-up runs per DSP cycle.
void dsp1_step(Dsp1* dsp);

// ---- State ----------------------------------------------------------------------------------
// The 716-byte state block. A loaded block is outside input: the pointers are masked to their
// widths, flag bytes taken as 0/1, owed cycles and the remainder kept in range.
void dsp1_serialize(Dsp1* dsp, StateStream* stream);

// ---- Timing trace ("VELKOR_DSP1_TIMING_TRACE" beginning with "1") ---------------------------
bool dsp1_timing_trace_enabled();
void dsp1_timing_mark(Dsp1* dsp);

// ---- High-level path (dsp1_hle.cpp; never switched on) ---------------------------------------
uint8_t dsp1_hle_read(Dsp1* dsp, int select);
void dsp1_hle_write(Dsp1* dsp, int select, uint8_t value);
void dsp1_hle_run(Dsp1* dsp, uint64_t dsp_cycles);
// The command table: input and output words and busy cycles; false for an unknown command.
bool dsp1_hle_command_shape(uint8_t command, uint8_t* inputs, uint8_t* outputs, uint32_t* busy);
// Q15 sine and cosine of a 16-bit angle, as the high-level commands use them.
int16_t dsp1_hle_sin(uint16_t angle);
int16_t dsp1_hle_cos(uint16_t angle);
// Brings a loaded high-level block back into range (phase, counts and byte indices).
void dsp1_hle_clamp(Dsp1Hle* hle);
