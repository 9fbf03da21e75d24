// DSP-1: record, firmware image, clock conversion and catch-up, S-CPU ports, state block and
// the timing trace. The instruction set is in upd7725.cpp, the dormant high-level path in
// dsp1_hle.cpp.
#include "coprocessors/dsp1.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "base/switches.h"
#include "base/savestate_stream.h"
#include "base/log.h"

namespace {
// Keeps the chip in step with the console and passes bytes between it and the S-CPU.
// dsp1_load_firmware finds an image and has it unpacked into the two ROMs; dsp1_run_to turns
// elapsed master cycles into owed DSP cycles and pays them off one dsp1_step at a time. dsp1_read
// and dsp1_write act on DR and its handshake flags but do not advance the interpreter, so the
// caller must run the chip to the current clock before using a port. dsp1_serialize walks the same
// fields for saving and loading, and a load ends with clamping and a fresh clock reference.
EnvSwitch g_timing_trace{"VELKOR_DSP1_TIMING_TRACE"};
// Shared by all Dsp1 records, so the guard warning appears once per process.
std::atomic<bool> g_sync_guard_reported{false};

// Tried in this order in each place searched, so dsp1b.rom wins over the others in the same
// directory.
const char* const kFirmwareNames[] = {"dsp1b.rom", "dsp1.rom", "dsp1.bin"};
constexpr size_t kHintPathLimit = 1004;

// Leaves data RAM, both ROMs, the instruction count and a pending clock reference untouched. With
// last_master at 0, the next catch-up would count from clock 0 unless dsp1_defer_clock_reference
// is called as well.
void clear_registers(Dsp1* d) {
    std::memset(d->stack, 0, sizeof d->stack);
    d->pc = d->rp = d->dp = 0;
    d->sp = d->sp_pad = 0;
    d->si = d->so = d->k = d->l = d->m = d->n = d->a = d->b = d->tr = d->trb = d->dr = 0;
    d->sr = Dsp1Status{};
    d->sr_pad = 0;
    d->flags_a = Dsp1AluFlags{};
    d->flags_b = Dsp1AluFlags{};
    d->owed_cycles = 0;
    d->clock_remainder = 0;
    d->last_master = 0;
}

// The compute line names the input words of a command whose result the firmware has just
// published: the stage count then stands at the command byte plus one per input word.
void trace_result_ready(const Dsp1* d) {
    log_debug("dsp1", "[dsp1-timing] command=%02x stage=%u dsp_cycles=%llu\n", d->trace_command, d->trace_stage,
              (unsigned long long)(d->instruction_count - d->trace_mark));
    uint8_t inputs = 0, outputs = 0;
    uint32_t busy = 0;
    // The command byte brings the stage to 1 and each input word adds one, so a command with two
    // input words prints its compute line at stage 3. Later stages, reached as results are read,
    // stop here.
    if (!dsp1_hle_command_shape(d->trace_command, &inputs, &outputs, &busy) || d->trace_stage != inputs + 1u) return;
    log_debug("dsp1", "[dsp1-compute] command=%02x input=", d->trace_command);
    for (unsigned i = 0; i < d->trace_input_count && i < kDsp1TraceInputs; i++)
        log_debug("dsp1", "%s%04x", i ? "," : "", d->trace_inputs[i]);
    log_debug("dsp1", " dsp_cycles=%llu\n", (unsigned long long)(d->instruction_count - d->trace_mark));
}

inline uint8_t as_flag(uint8_t v) { return v ? 1 : 0; }

// The masks work because the sizes are powers of two: a loaded PC of 0x0801 becomes 0x001. Without
// them a bad block could index outside the ROMs, the data RAM or the stack.
void clamp_loaded_state(Dsp1* d) {
    d->pc &= kDsp1ProgramWords - 1;
    d->rp &= kDsp1DataRomWords - 1;
    d->dp &= kDsp1DataRamWords - 1;
    d->sp &= kDsp1StackDepth - 1;
    d->sp_pad = d->sr_pad = 0;
    Dsp1Status& s = d->sr;
    uint8_t* status[] = {&s.p0, &s.p1, &s.ei, &s.sic, &s.soc, &s.drc, &s.dma, &s.drs, &s.usf0, &s.usf1, &s.rqm, &s.siack, &s.soack};
    for (uint8_t* f : status) *f = as_flag(*f);
    for (Dsp1AluFlags* f : {&d->flags_a, &d->flags_b}) {
        f->ov0 = as_flag(f->ov0);
        f->ov1 = as_flag(f->ov1);
        f->z = as_flag(f->z);
        f->c = as_flag(f->c);
        f->s0 = as_flag(f->s0);
        f->s1 = as_flag(f->s1);
    }
    // The limit also bounds the work of the next catch-up, which runs one instruction per owed
    // cycle.
    if (d->owed_cycles > kDsp1OwedLimit) d->owed_cycles = kDsp1OwedLimit;
    if (d->owed_cycles < -kDsp1OwedLimit) d->owed_cycles = -kDsp1OwedLimit;
    d->clock_remainder = uint32_t(d->clock_remainder % kDsp1MasterClockHz);
    dsp1_hle_clamp(&d->hle);
}

// The order of the calls is the saved layout, so a field cannot be moved or resized without
// breaking old states. The two runs of zeros are padding: 2 bytes bring last_poll_master to offset
// 88, and 7 after poll_seen complete the 104 bytes.
void hle_block(Dsp1Hle& h, StateStream* st) {
    state_transfer(st, h.work, sizeof h.work);
    state_transfer(st, h.input, sizeof h.input);
    state_transfer(st, h.output, sizeof h.output);
    state_field(st, h.phase);
    state_field(st, h.command);
    state_field(st, h.input_count);
    state_field(st, h.output_count);
    state_field(st, h.input_byte);
    state_field(st, h.output_byte);
    state_field(st, h.output_started);
    state_field(st, h.failed_command);
    state_field(st, h.busy);
    state_transfer(st, h.saved_params, sizeof h.saved_params);
    state_zeros(st, 2);
    state_field(st, h.last_poll_master);
    state_field(st, h.poll_seen);
    state_zeros(st, 7);
}
}  // namespace

// ---- Life cycle -------------------------------------------------------------------------------

Dsp1* dsp1_create() { return static_cast<Dsp1*>(std::calloc(1, sizeof(Dsp1))); }

// The record comes from calloc, so it must go back through free and not delete; null is accepted.
void dsp1_destroy(Dsp1* dsp) { std::free(dsp); }

void dsp1_reset(Dsp1* dsp) {
    if (dsp) clear_registers(dsp);
}

// Needed whenever the chip's registers are valid but last_master is not: the time between the two
// clocks must not be run as owed cycles.
void dsp1_defer_clock_reference(Dsp1* dsp) {
    if (dsp) dsp->clock_reference_pending = 1;
}

// ---- Firmware ---------------------------------------------------------------------------------

int dsp1_unpack_firmware(Dsp1* dsp, const uint8_t* image) {
    if (!dsp || !image) return 0;
    const uint32_t b0 = image[0], b1 = image[1], b2 = image[2];
    const uint32_t first = b0 | b1 << 8 | b2 << 16;
    bool big;
    // The known first word settles the order either way. Otherwise the image counts as big-endian
    // only if the first byte has its top two bits set and the third does not: C0 00 00 is big, 00
    // 00 C0 is little.
    if (first == kDsp1FirstWordMark) big = false;
    else if (b0 == 0x97 && b1 == 0xC0 && b2 == 0x00) big = true;
    else big = !((first >> 22) == 3 || b0 < 0xC0);
    for (uint32_t i = 0; i < kDsp1ProgramWords; i++) {
        const uint8_t* w = image + 3 * i;
        dsp->program_rom[i] = big ? uint32_t(w[0]) << 16 | uint32_t(w[1]) << 8 | w[2]
                                  : uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16;
    }
    // The data words follow the program directly, at byte 6144, in the same byte order.
    for (uint32_t j = 0; j < kDsp1DataRomWords; j++) {
        const uint8_t* w = image + kDsp1ProgramBytes + 2 * j;
        dsp->data_rom[j] = big ? uint16_t(w[0] << 8 | w[1]) : uint16_t(w[0] | w[1] << 8);
    }
    dsp->firmware_present = 1;
    // The reset makes a newly loaded program start at PC 0 with an empty stack and no owed cycles.
    dsp1_reset(dsp);
    return big ? 1 : 0;
}

int dsp1_read_firmware_file(Dsp1* dsp, const char* path) {
    if (!dsp || !path || !path[0]) return 0;
    std::vector<uint8_t> bytes;
    // One byte more than an image is enough to tell a longer file: it reports 8193.
    const PlatformReadStatus status = platform_read_file_limited(path, kDsp1FirmwareBytes, &bytes);
    // A missing file is passed over without a message, since the search tries many names that need
    // not exist.
    if (status == PlatformReadStatus::cannot_open) return 0;
    if (status != PlatformReadStatus::ok || bytes.size() != kDsp1FirmwareBytes) {
        // The count is for the message: 8193 stands for any longer file, and 0 for a read that
        // failed after opening.
        const unsigned count = status == PlatformReadStatus::too_large ? kDsp1FirmwareBytes + 1
                               : status == PlatformReadStatus::ok      ? unsigned(bytes.size())
                                                                       : 0u;
        log_warn("dsp1", "[dsp1] %s is %u bytes, expected 8192 - ignoring\n", path, count);
        return 0;
    }
    const int big = dsp1_unpack_firmware(dsp, bytes.data());
    log_info("dsp1", "[dsp1] loaded %s (%s firmware byte order)\n", path, big ? "reversed" : "native");
    return 1;
}

int dsp1_load_firmware(Dsp1* dsp, const char* rom_path_hint) {
    if (!dsp) return 0;
    log_info("dsp1", "[dsp1] implementation=%s (build-fixed)\n", "LLE");
    // Cleared before the search, so a failed reload leaves the chip stopped even if an earlier
    // image is still in the ROM arrays.
    dsp->firmware_present = 0;
    dsp->high_level_mode = 0;
    const char* env = platform_getenv("VELKOR_DSP1_ROM");
    // A path that is set but cannot be used does not end the search; the default names are tried
    // next.
    if (env && env[0] && dsp1_read_firmware_file(dsp, env)) return 1;
    for (const char* name : kFirmwareNames)
        if (dsp1_read_firmware_file(dsp, name)) return 1;
    for (const char* name : kFirmwareNames)
        if (dsp1_read_firmware_file(dsp, ("firmware/" + std::string(name)).c_str())) return 1;
    if (rom_path_hint && rom_path_hint[0] && std::strlen(rom_path_hint) < kHintPathLimit) {
        // Keeps the hint up to where its file name begins, so the candidate names can be appended
        // directly.
        const std::string dir(rom_path_hint, platform_path_name_start(rom_path_hint));
        for (const char* name : kFirmwareNames)
            if (dsp1_read_firmware_file(dsp, (dir + name).c_str())) return 1;
    }
    clear_registers(dsp);
    log_error("dsp1", "[dsp1] LLE build requires an 8192-byte DSP-1 firmware image. Set VELKOR_DSP1_ROM or place "
              "dsp1b.rom/dsp1.rom nearby. DSP-1 will not execute without firmware.\n");
    return 0;
}

// ---- Clock ------------------------------------------------------------------------------------

uint64_t dsp1_master_to_dsp_cycles(uint64_t master_cycles, uint32_t* remainder) {
    // Whole seconds of master time convert exactly on their own; only the part below one
    // second meets the rate in a product, which stays below 2^48.
    const uint64_t seconds = master_cycles / kDsp1MasterClockHz;
    const uint64_t rest = master_cycles % kDsp1MasterClockHz;
    const uint64_t carried = remainder ? *remainder : 0;
    // The remainder keeps short steps from losing time. Three calls of 100 master cycles starting
    // from 0 return 35, 35 and 36 and leave 3409168, the same total of 106 and the same remainder
    // as one call of 300.
    const uint64_t scaled = rest * kDsp1ClockHz + carried;
    if (remainder) *remainder = uint32_t(scaled % kDsp1MasterClockHz);
    return seconds * kDsp1ClockHz + scaled / kDsp1MasterClockHz;
}

// The reference clock moves before the early returns below, so a span is not counted twice. A
// nested call during a catch-up returns at once and changes nothing.
void dsp1_run_to(Dsp1* dsp, uint64_t master_clock) {
    if (!dsp || dsp->catching_up) return;
    const uint64_t last = dsp->last_master;
    dsp->last_master = master_clock;
    if (dsp->clock_reference_pending) {
        dsp->clock_reference_pending = 0;
        return;
    }
    if (master_clock <= last) return;   // a clock that went back only moves the reference
    dsp->owed_cycles += int64_t(dsp1_master_to_dsp_cycles(master_clock - last, &dsp->clock_remainder));
    // The balance can still be zero or negative, after a very short span or a loaded debt; it is
    // kept and added to next time.
    if (dsp->owed_cycles < 1) return;
    if (dsp->high_level_mode == 1) {
        dsp1_hle_run(dsp, uint64_t(dsp->owed_cycles));
        dsp->owed_cycles = 0;
        return;
    }
    // Set for the whole loop and cleared at the end. The loop leaves by break, not return, because
    // a return would keep the flag set and block later catch-ups.
    dsp->catching_up = 1;
    const bool trace = dsp1_timing_trace_enabled();
    // One cycle is taken off per step, so the debt is normally paid well before this bound. The
    // guard can trip only if dsp1_step itself adds to owed_cycles.
    const int64_t iterations = dsp->owed_cycles + kDsp1SyncGuardSlack;
    bool settled = false;
    for (int64_t i = 0; i < iterations; i++) {
        // Without firmware the debt is dropped, so time does not pile up to be run once an image
        // arrives. The message is given on the first occasion only, though the counter goes on.
        if (!dsp->firmware_present) {
            if (++dsp->missing_firmware_notices == 1)
                log_error("dsp1", "[dsp1] firmware missing; DSP-1 will not execute. Set VELKOR_DSP1_ROM or place "
                          "dsp1b.rom/dsp1.rom nearby.\n");
            dsp->owed_cycles = 0;
            settled = true;
            break;
        }
        const uint8_t rqm_before = dsp->sr.rqm;
        dsp1_step(dsp);
        // Reports the change of RQM from 0 to 1, the moment the chip asks for the next transfer.
        if (trace && !rqm_before && dsp->sr.rqm) trace_result_ready(dsp);
        if (--dsp->owed_cycles < 1) {
            settled = true;
            break;
        }
    }
    if (!settled) {
        if (!g_sync_guard_reported.exchange(true))
            log_warn("dsp1", "[dsp1] sync guard tripped; DSP is not converging\n");
        // Giving up the debt lets the next call start afresh instead of tripping over the same
        // backlog.
        dsp->owed_cycles = 0;
    }
    dsp->catching_up = 0;
}

// ---- S-CPU ports ------------------------------------------------------------------------------

uint16_t dsp1_status_word(const Dsp1Status& s) {
    // RQM and DRS set in 16-bit mode give 0x9000; RQM and DRC set give 0x8400, whatever DRS holds.
    uint16_t w = 0;
    w |= uint16_t((s.rqm & 1) << 15);
    w |= uint16_t((s.usf1 & 1) << 14);
    w |= uint16_t((s.usf0 & 1) << 13);
    if (!s.drc) w |= uint16_t((s.drs & 1) << 12);   // in 8-bit mode bit 12 reads 0
    w |= uint16_t((s.dma & 1) << 11);
    w |= uint16_t((s.drc & 1) << 10);
    w |= uint16_t((s.soc & 1) << 9);
    w |= uint16_t((s.sic & 1) << 8);
    w |= uint16_t((s.ei & 1) << 7);
    w |= uint16_t((s.p1 & 1) << 1);
    w |= uint16_t(s.p0 & 1);
    return w;
}

void dsp1_status_from_word(Dsp1Status* s, uint16_t w) {
    if (!s) return;
    s->rqm = (w >> 15) & 1;
    s->usf1 = (w >> 14) & 1;
    s->usf0 = (w >> 13) & 1;
    s->drs = (w >> 12) & 1;
    s->dma = (w >> 11) & 1;
    s->drc = (w >> 10) & 1;
    s->soc = (w >> 9) & 1;
    s->sic = (w >> 8) & 1;
    s->ei = (w >> 7) & 1;
    s->p1 = (w >> 1) & 1;
    s->p0 = w & 1;
}

// Neither port looks at RQM before moving a byte: the S-CPU program keeps the handshake.
uint8_t dsp1_read(Dsp1* dsp, int select) {
    if (!dsp) return 0;
    if (dsp->high_level_mode == 1) return dsp1_hle_read(dsp, select);
    // Polling the status changes no flag, so it can be repeated freely.
    if (select & 1) return uint8_t(dsp1_status_word(dsp->sr) >> 8);
    Dsp1Status& s = dsp->sr;
    // In 8-bit mode a single low byte completes the transfer, and DRS is not touched.
    if (s.drc) {
        s.rqm = 0;
        return uint8_t(dsp->dr);
    }
    // The low byte goes first and RQM stays 1, because the word is only half moved.
    if (!s.drs) {
        s.drs = 1;
        return uint8_t(dsp->dr);
    }
    s.rqm = 0;
    s.drs = 0;
    dsp1_timing_mark(dsp);
    return uint8_t(dsp->dr >> 8);
}

void dsp1_write(Dsp1* dsp, int select, uint8_t value) {
    if (!dsp) return;
    if (dsp->high_level_mode == 1) {
        dsp1_hle_write(dsp, select, value);
        return;
    }
    // The status port ignores writes.
    if (select & 1) return;
    Dsp1Status& s = dsp->sr;
    if (s.drc) {
        // Must be sampled before RQM is cleared below. A byte written while RQM is 0 still lands
        // in DR but does not restart the trace.
        const bool new_command = s.rqm;
        dsp->dr = uint16_t((dsp->dr & 0xFF00) | value);
        s.rqm = 0;
        if (new_command) {
            dsp->trace_command = value;
            dsp->trace_stage = 0;
            dsp->trace_input_count = 0;
        }
        dsp1_timing_mark(dsp);
        return;
    }
    if (!s.drs) {
        dsp->dr = uint16_t((dsp->dr & 0xFF00) | value);
        s.drs = 1;
        return;
    }
    // The high byte joins the low one already in DR: 0x34 then 0x12 gives 0x1234, and this second
    // byte ends the transfer.
    dsp->dr = uint16_t((dsp->dr & 0x00FF) | value << 8);
    s.rqm = 0;
    s.drs = 0;
    // The bound keeps a command with more than seven input words inside trace_inputs; later words
    // are left out of the trace.
    if (dsp1_timing_trace_enabled() && dsp->trace_input_count < kDsp1TraceInputs)
        dsp->trace_inputs[dsp->trace_input_count++] = dsp->dr;
    dsp1_timing_mark(dsp);
}

// ---- State ------------------------------------------------------------------------------------

void dsp1_serialize(Dsp1* dsp, StateStream* st) {
    // Field order and widths are the block's format, 716 bytes in all: 612 before the high-level
    // block and 104 in it. Firmware and last_master are not part of it, so an image must be loaded
    // separately.
    if (!dsp || !st) return;
    state_transfer(st, dsp->data_ram, sizeof dsp->data_ram);
    state_transfer(st, dsp->stack, sizeof dsp->stack);
    state_field(st, dsp->pc);
    state_field(st, dsp->rp);
    state_field(st, dsp->dp);
    state_field(st, dsp->sp);
    state_zeros(st, 1);
    for (uint16_t* r : {&dsp->si, &dsp->so, &dsp->k, &dsp->l, &dsp->m, &dsp->n, &dsp->a, &dsp->b, &dsp->tr, &dsp->trb, &dsp->dr})
        state_field(st, *r);
    Dsp1Status& s = dsp->sr;
    for (uint8_t* f : {&s.p0, &s.p1, &s.ei, &s.sic, &s.soc, &s.drc, &s.dma, &s.drs, &s.usf0, &s.usf1, &s.rqm, &s.siack, &s.soack})
        state_field(st, *f);
    state_zeros(st, 1);
    for (Dsp1AluFlags* f : {&dsp->flags_a, &dsp->flags_b}) {
        state_field(st, f->ov0);
        state_field(st, f->ov1);
        state_field(st, f->z);
        state_field(st, f->c);
        state_field(st, f->s0);
        state_field(st, f->s1);
    }
    state_field(st, dsp->owed_cycles);
    state_field(st, dsp->clock_remainder);
    hle_block(dsp->hle, st);
    // A count-only pass moves nothing and must leave the live chip alone.
    if (!state_loading(st) || st->error || st->transfer == savestate_stream_count) return;
    // Clamping comes before the chip can run again. The clock reference is then deferred because
    // last_master still belongs to the time before the load.
    clamp_loaded_state(dsp);
    dsp1_defer_clock_reference(dsp);
}

// ---- Timing trace -----------------------------------------------------------------------------

bool dsp1_timing_trace_enabled() {
    // The first character alone decides: "1" and "10" switch the trace on, while an unset variable
    // or "yes" leaves it off.
    const char* v = env_switch_value(&g_timing_trace);
    return v && v[0] == '1';
}

// Starts a new interval at the current instruction count; trace_result_ready later reports the
// distance from this mark.
void dsp1_timing_mark(Dsp1* dsp) {
    if (!dsp || !dsp1_timing_trace_enabled()) return;
    dsp->trace_stage++;
    dsp->trace_mark = dsp->instruction_count;
}
