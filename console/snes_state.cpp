// The console payload of a save state. One routine both saves and loads: each field is handed
// to the stream once, and the stream's direction decides which way the bytes go.
//
// Loading is all or nothing: the machine is first copied aside, the payload is read, and when
// the stream failed or a field that is used as an index or a position is out of range, the
// copy is put back and the stream is marked failed.
#include <cstdio>
#include <cstring>
#include <vector>

#include "console/cart.h"
#include "console/dma.h"
#include "console/input_ports.h"
#include "console/machine.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "runtime/cpu_state.h"
#include "base/savestate_stream.h"
#include "sound/apu.h"
#include "base/log.h"

namespace {
constexpr uint32_t kDmaBlockSize = 222;
constexpr uint32_t kDmaOldBlockSize = 216;
constexpr uint32_t kChannelBytes = 26;

inline void zeros(StateStream* st, uint32_t n) { state_zeros(st, n); }

void channel_block(StateStream* st, DmaChannel& c) {
    state_field(st, c.b_address);
    zeros(st, 1);
    state_field(st, c.a_address);
    state_field(st, c.a_bank);
    zeros(st, 1);
    state_field(st, c.size);
    state_field(st, c.indirect_bank);
    zeros(st, 1);
    state_field(st, c.table_address);
    state_field(st, c.line_counter);
    state_field(st, c.spare_byte);
    state_field(st, c.dma_active);
    state_field(st, c.hdma_active);
    state_field(st, c.mode);
    state_field(st, c.fixed);
    state_field(st, c.decrement);
    state_field(st, c.indirect);
    state_field(st, c.from_b);
    state_field(st, c.spare_bit);
    state_field(st, c.do_transfer);
    state_field(st, c.terminated);
    state_field(st, c.unit_index);
    zeros(st, 1);
}

// The old layout is told apart by what follows it: a 216-byte block is followed directly by
// the PPU block's "PPU0" header, while a 222-byte one has zero padding at that offset.
bool old_dma_form_follows(StateStream* st) {
    if (st->is_write || !st->peek) return false;
    uint8_t probe[8];
    if (!st->peek(st, kDmaOldBlockSize, probe, sizeof(probe))) return false;
    uint32_t size = uint32_t(probe[4]) | uint32_t(probe[5]) << 8 | uint32_t(probe[6]) << 16 | uint32_t(probe[7]) << 24;
    return std::memcmp(probe, "PPU0", 4) == 0 && size == kPpuStateBody;
}

// The two forms' sizes: eight channel records, then the counter and the busy flag with their
// padding (the old form without the two leading spare bytes).
constexpr uint32_t kDmaChannelCount = sizeof(Dma::channels) / sizeof(DmaChannel);
static_assert(kDmaChannelCount * kChannelBytes + 2 + sizeof(Dma::cycle_counter) + sizeof(Dma::busy) + 7 ==
                  kDmaBlockSize, "the DMA block's size");
static_assert(kDmaChannelCount * kChannelBytes + sizeof(Dma::cycle_counter) + sizeof(Dma::busy) + 3 ==
                  kDmaOldBlockSize, "the old DMA block's size");

void dma_block(Dma* d, StateStream* st, bool old_form) {
    for (DmaChannel& c : d->channels) channel_block(st, c);
    if (old_form) {
        state_field(st, d->cycle_counter);
        state_field(st, d->busy);
        zeros(st, 3);
    } else {
        zeros(st, 2);
        state_field(st, d->cycle_counter);
        state_field(st, d->busy);
        zeros(st, 7);
    }
}

// The multiply/divide unit carries its registers only. An operation in progress (at most 16
// CPU cycles from its end) is saved as its result, and a loaded unit is idle.
void muldiv_block(MulDiv* unit, StateStream* st) {
    const bool loading = !st->is_write && st->transfer != savestate_stream_count;
    MulDiv copy = *unit;
    if (!loading) muldiv_finish(&copy);
    state_field(st, copy.wrmpya);
    state_field(st, copy.rdmpy);
    state_field(st, copy.wrdiv);
    state_field(st, copy.rddiv);
    if (!loading) return;
    copy.operation = kMulDivIdle;
    copy.steps_left = 0;
    *unit = copy;
}

void timing_block(Snes* s, StateStream* st) {
    state_field(st, s->h);
    state_field(st, s->v);
    zeros(st, 4);
    state_field(st, s->apu_debt);
    state_field(st, s->hirq_enabled);
    state_field(st, s->virq_enabled);
    state_field(st, s->nmi_enabled);
    zeros(st, 1);
    state_field(st, s->htime);
    state_field(st, s->vtime);
    state_field(st, s->in_nmi);
    state_field(st, s->irq_line);
    zeros(st, 2);
    state_field(st, s->irq_count);
    state_field(st, s->irqless_frames);
    state_field(st, s->irqless_vtime);
    state_field(st, s->irq_this_frame);
    zeros(st, 1);
    state_field(st, s->late_irq_count);
    state_field(st, s->late_irq_position);
    state_field(st, s->late_irq_line);
    state_field(st, s->late_irq_lateness);
    state_field(st, s->vtime_behind_count);
    state_field(st, s->vtime_behind_value);
    state_field(st, s->vtime_behind_line);
    std::memset(s->reserved, 0, sizeof(s->reserved));
    state_transfer(st, s->reserved, sizeof(s->reserved));
    std::memset(s->reserved, 0, sizeof(s->reserved));
    state_field(st, s->in_vblank);
    state_field(st, s->line_work_off);
    state_field(st, s->auto_joypad_enabled);
    zeros(st, 1);
    state_field(st, s->auto_joypad_busy);
    state_field(st, s->wrio_bit7);
    muldiv_block(&s->muldiv, st);
    zeros(st, 2);
}

// The 40-byte layout of older states (loaded only together with the 216-byte DMA block).
void old_timing_block_load(Snes* s, StateStream* st) {
    uint8_t b[40];
    state_transfer(st, b, sizeof(b));
    if (st->error) return;
    auto u16 = [&](int at) { return uint16_t(b[at] | b[at + 1] << 8); };
    s->h = u16(0);
    s->v = u16(2);
    std::memcpy(&s->apu_debt, b + 8, 8);
    s->irq_count = s->irqless_frames = s->late_irq_count = s->late_irq_position = s->vtime_behind_count = 0;
    s->irqless_vtime = s->late_irq_line = s->late_irq_lateness = s->vtime_behind_value = s->vtime_behind_line = 0;
    s->irq_this_frame = 0;
    std::memset(s->reserved, 0, sizeof(s->reserved));
    s->hirq_enabled = b[16];
    s->virq_enabled = b[17];
    s->nmi_enabled = b[18];
    s->htime = u16(20);
    s->vtime = u16(22);
    s->in_nmi = b[24];
    s->irq_line = b[25];
    s->in_vblank = b[26] ? 1 : 0;
    s->auto_joypad_enabled = b[27] ? 1 : 0;
    s->auto_joypad_busy = u16(28);
    s->muldiv.rdmpy = u16(32);
    s->muldiv.wrdiv = u16(34);
    s->muldiv.rddiv = u16(36);
    s->muldiv.operation = kMulDivIdle;
    s->muldiv.steps_left = 0;
    s->wrio_bit7 = 0;
    s->muldiv.wrmpya = 0;
    s->line_work_off = 0;
}

void walk_payload(Snes* s, StateStream* st, uint32_t version) {
    snes_cpu_serialize(s->cpu, st);
    apu_serialize(s->apu, st);
    bool old_form = version <= 7 && old_dma_form_follows(st);
    if (old_form) {
        dma_block(s->dma, st, true);
        dma_set_hdma_reload_mask(s->dma, 0);
    } else {
        dma_serialize(s->dma, st);
    }
    ppu_serialize(s->ppu, st);
    cart_serialize(s->cart, st, version);
    if (version > 5) {
        if (old_form) old_timing_block_load(s, st);
        else timing_block(s, st);
    }
    state_transfer(st, s->wram, kSnesWramSize);
    state_field(st, s->wram_port_address);
    if (version >= 7) {
        state_field(st, s->strobe);
        state_field(st, s->serial_count1);
        state_field(st, s->serial_count2);
        state_field(st, s->serial_word1);
        state_field(st, s->serial_word2);
    } else if (!st->is_write) {
        s->strobe = s->serial_count1 = s->serial_count2 = 0;
        s->serial_word1 = s->serial_word2 = 0;
    }
    if (version >= 8) input_serialize(s->machine->input, st);
    if (version >= 10) state_field(st, s->nmi_flag);
    else if (!st->is_write) s->nmi_flag = 0;
    if (s->cpu) s->cpu->E = 0;
}

// Fields used as an index or a position; a loaded state must keep every one in range.
const char* out_of_range_field(const Snes* s, char* detail, size_t room) {
    for (int i = 0; i < 8; i++) {
        const DmaChannel& c = s->dma->channels[i];
        if (c.mode > 7) {
            std::snprintf(detail, room, "DMA channel %d mode %u (0-7)", i, c.mode);
            return detail;
        }
        if (c.unit_index > 3) {
            std::snprintf(detail, room, "DMA channel %d unit index %u (0-3)", i, c.unit_index);
            return detail;
        }
    }
    if (s->h >= kSnesLineCycles) {
        std::snprintf(detail, room, "H %u (below %u)", s->h, kSnesLineCycles);
        return detail;
    }
    if (s->v >= kSnesLinesPerFrame) {
        std::snprintf(detail, room, "V %u (below %u)", s->v, kSnesLinesPerFrame);
        return detail;
    }
    if (s->wram_port_address > 0x1FFFF) {
        std::snprintf(detail, room, "WRAM port address $%X (17 bits)", s->wram_port_address);
        return detail;
    }
    if (s->serial_count1 > 16 || s->serial_count2 > 16) {
        std::snprintf(detail, room, "serial counts %u/%u (0-16)", s->serial_count1, s->serial_count2);
        return detail;
    }
    if (s->auto_joypad_busy > kSnesAutoJoypadCycles) {
        std::snprintf(detail, room, "auto-joypad busy %u (at most %u)", s->auto_joypad_busy, kSnesAutoJoypadCycles);
        return detail;
    }
    return cart_state_fault(s->cart, detail, room);
}
}  // namespace

void snes_set_state_version(Machine* m, uint32_t version) {
    m->state_format.version = version ? version : kSnesStateVersion;
}
uint32_t snes_state_version(const Machine* m) { return m->state_format.version; }
bool snes_last_load_refused(const Machine* m) { return m->state_format.last_load_refused; }

void dma_serialize(Dma* d, StateStream* st) {
    if (!d || !st) return;
    dma_block(d, st, old_dma_form_follows(st));
}

void snes_serialize(Snes* s, StateStream* st) {
    if (!s || !st) return;
    StateFormat& format = s->machine->state_format;
    uint32_t version = format.version;
    // Writing, measuring and the count-only dry pass leave every field as it is, so only a real
    // load needs the copy below.
    if (st->is_write || st->transfer == savestate_stream_count) {
        walk_payload(s, st, version);
        return;
    }
    // Keep a copy of the running machine in the current layout, so a refused load can put it
    // back exactly. The copy's buffer stays for the next load (run-ahead rolls back every
    // frame), so a load neither allocates nor clears it: it is grown when the copy does not
    // fit, and the copy writes every byte that is read back. Process-wide like the PPU's
    // scratch copies: loads run one at a time, under the audio lock.
    format.version = kSnesStateVersion;
    const MulDiv unit = s->muldiv;   // the payload keeps no operation in progress
    static std::vector<uint8_t> saved;
    StateStream keep = savestate_stream_for_memory_write(saved.data(), saved.size());
    walk_payload(s, &keep, kSnesStateVersion);   // without a buffer yet, this only measures
    if (saved.empty() || keep.error) {
        StateStream measure = savestate_stream_for_measure();
        walk_payload(s, &measure, kSnesStateVersion);
        saved.resize(measure.position);
        keep = savestate_stream_for_memory_write(saved.data(), saved.size());
        walk_payload(s, &keep, kSnesStateVersion);
    }
    const uint64_t kept = keep.position;
    format.version = version;

    walk_payload(s, st, version);
    char detail[96];
    const char* bad = st->error ? nullptr : out_of_range_field(s, detail, sizeof(detail));
    format.last_load_refused = st->error || bad;
    if (!format.last_load_refused) return;
    if (bad) log_error("snes_state", "[snes_load] state refused: %s is out of range; the machine is unchanged\n", bad);
    format.version = kSnesStateVersion;
    StateStream back = savestate_stream_for_memory_read(saved.data(), kept);
    walk_payload(s, &back, kSnesStateVersion);
    s->muldiv = unit;
    format.version = version;
    st->error = 1;
}
