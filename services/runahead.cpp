// Run-ahead in its feature-off form: it never takes a frame, so the host runs every
// frame itself.
#include "console/machine.h"
#include "runtime/cpu_bus.h"
#include "services/runahead.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/runtime_apu.h"
#include "console/dma.h"
#include "console/machine.h"
#include "console/runtime_io.h"
#include "console/runtime_frame.h"
#include "console/runtime_init.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "runtime/game_info.h"
#include "base/base_hooks.h"
#include "runtime/bridge_bus.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"
#include "services/savestate_file.h"
#include "base/log.h"

// The trailer's layout is a stored format: every field at its fixed offset.
static_assert(offsetof(RunaheadTrailer, cpu) == 8);
// CpuState fills 56 bytes from offset 8, so the queue begins at 8 + 56 = 64. A field that changes
// size shifts those behind it and stops the build here.
static_assert(offsetof(RunaheadTrailer, apu_queue) == 64);
static_assert(offsetof(RunaheadTrailer, master_clock) == 16504);
static_assert(offsetof(RunaheadTrailer, port_count) == 16512);
static_assert(offsetof(RunaheadTrailer, port_count_at_touch) == 16520);
static_assert(offsetof(RunaheadTrailer, master_at_touch) == 16528);
static_assert(offsetof(RunaheadTrailer, frame_anchor) == 16536);
static_assert(offsetof(RunaheadTrailer, main_cycles) == 16544);
static_assert(offsetof(RunaheadTrailer, frame_number) == 16552);
static_assert(offsetof(RunaheadTrailer, frame_sync_active) == 16556);
static_assert(offsetof(RunaheadTrailer, bridge) == 16560);
static_assert(offsetof(RunaheadTrailer, fastrom) == 17584);
static_assert(offsetof(RunaheadTrailer, hdmaen_last) == 17585);
static_assert(offsetof(RunaheadTrailer, in_bridge) == 17586);
static_assert(offsetof(RunaheadTrailer, refresh_remainder) == 17592);
static_assert(offsetof(RunaheadTrailer, refresh_anchor) == 17600);
static_assert(offsetof(RunaheadTrailer, hdma_reload_mask) == 17608);
static_assert(offsetof(RunaheadTrailer, ppu_obj) == 17616);
static_assert(offsetof(RunaheadTrailer, audio_frame_anchor) == 18536);
static_assert(offsetof(RunaheadTrailer, last_apu_target) == 18552);
static_assert(sizeof(CpuState) == 56, "the trailer carries CpuState whole");
// bridge starts at 16560 and fastrom at 17584, which leaves 1024 bytes. bridge_state_save writes
// into that space, so a block larger than its room would run over the fields behind it.
static_assert(kBridgeBlockSize <= static_cast<int>(kRunaheadBridgeRoom));

namespace {


// One flag serves every message sent through here: after the first, a different one stays silent
// too, until runahead_reset clears the flag.
void tell_once(Runahead& ra, const char* message) {
    if (ra.told) return;
    ra.told = true;
    log_warn("runahead", "%s", message);
}

void show(Runahead& ra, bool shown) {
    if (ra.callback) ra.callback(ra.context, shown);
}

// Returns early on an unchanged depth, so the log has a line per change and not per call. The
// comparison comes after the clamp: asking for more than the maximum while already there changes
// nothing.
void apply_depth(Runahead& ra, int depth) {
    depth = depth < 0 ? 0 : depth > kRunaheadMaxDepth ? kRunaheadMaxDepth : depth;
    if (depth == ra.depth) return;
    ra.depth = depth;
    log_info("runahead", "[runahead] %d frame(s)%s\n", depth, depth == 0 ? " (off)" : "");
}

uint32_t get_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The buffer only grows, so steady running allocates nothing. The result of realloc goes into a
// local first: on failure the old block is still allocated, and ra.buffer must go on owning it.
bool grow_buffer(Runahead& ra, size_t size) {
    if (ra.buffer && ra.buffer_size >= size) return true;
    void* grown = std::realloc(ra.buffer, size);
    if (!grown) return false;
    ra.buffer = static_cast<uint8_t*>(grown);
    ra.buffer_size = size;
    log_info("runahead", "[runahead] snapshot buffer is %zu bytes\n", size);
    return true;
}

}  // namespace

void runahead_set_depth(Runahead& ra, int depth) { apply_depth(ra, depth); }
int runahead_depth(const Runahead& ra) { return ra.depth; }

// An unset or empty variable leaves the depth alone, but text that does not start with a number
// parses as 0 and turns run-ahead off.
void runahead_read_env(Runahead& ra) {
    const char* value = std::getenv("VELKOR_RUNAHEAD");
    if (!value || !value[0]) return;
    long depth = std::strtol(value, nullptr, 10);
    // Clamped while still a long, since narrowing first could turn a huge value into a small one
    // that looks valid.
    apply_depth(ra, depth < 0 ? 0 : depth > kRunaheadMaxDepth ? kRunaheadMaxDepth : static_cast<int>(depth));
}

void runahead_set_frame_callback(Runahead& ra, void (*callback)(void*, bool), void* context) {
    ra.callback = callback;
    ra.context = context;
}

bool runahead_active(const Runahead& ra, const Machine& machine) { return ra.depth >= 1 && machine.console; }

// An upper bound for allocating, not the length of a given snapshot: runahead_save_snapshot
// returns the bytes it really used. A game without the size hook adds nothing.
size_t runahead_snapshot_size() {
    const GameInfo* info = runtime_game_info();
    size_t extra = info && info->snapshot_extra_size ? info->snapshot_extra_size() : 0;
    return kRunaheadStateRoom + kRunaheadTailBytes + extra;
}

// Returns 0 when no frame was run and the host must run it, and 1 when the guest has advanced by
// one frame and the callback has been told to show a picture. Once runtime_run_frame has been
// called, each way out must return 1, or the host would run the same input a second time.
int runahead_run_frame(Runahead& ra, Machine& machine, uint32_t input) {
    if (ra.depth == 0 || !machine.console) return 0;
    if (!ra.callback) {
        tell_once(ra, "[runahead] host provided no frame capture; disabling run-ahead\n");
        apply_depth(ra, 0);
        return 0;
    }
    runtime_run_frame(&machine, input);

    const GameInfo* info = runtime_game_info();
    // A hook that reports 0 has no execution position to save at this moment, unlike an absent
    // hook, which lets the frame go on without extra bytes. Only misses in a row count towards the
    // limit, because a frame that gets past this test sets the count back to 0.
    if (info && info->snapshot_extra_size && info->snapshot_extra_size() == 0) {
        if (++ra.misses >= kRunaheadMissLimit) {
            log_warn("runahead", "%s", "[runahead] this build cannot rewind the game's execution position; disabling run-ahead\n");
            apply_depth(ra, 0);
        }
        show(ra, true);
        return 1;
    }
    ra.misses = 0;
    const size_t size = runahead_snapshot_size();
    // The depth is kept on this path, so the next frame tries the allocation again; only the
    // message is limited to one.
    if (size == 0 || !grow_buffer(ra, size)) {
        tell_once(ra, "[runahead] no snapshot buffer; running normally\n");
        show(ra, true);
        return 1;
    }
    // The real frame is drawn for what a draw does to the machine (HDMA, the registers and
    // palette the journal replays, the OBJ flags and caches), which the snapshot and the
    // frames after it must see, but not into the picture: the frame shown is the last
    // hidden one.
    Ppu* ppu = machine.console->ppu;
    ppu_set_picture(ppu, false);
    show(ra, false);
    // The picture must be back on before the hidden frames run, as the last of them is the one
    // drawn into it.
    ppu_set_picture(ppu, true);
    const size_t length = runahead_save_snapshot(machine, ra.buffer, ra.buffer_size);
    // Without a snapshot there is no way back, so no hidden frame may run and the real frame is
    // shown instead.
    if (length == 0) {
        show(ra, true);
        return 1;
    }

    // The hidden frames: muted, without the frame-end APU catch-up, and their sound dropped
    // afterwards by putting the ring's write index back. Only the last one is drawn (by the
    // callback); the per-frame runner never presents, so the others are never shown.
    const uint32_t frame = runtime_frame_counter();
    // Read before the hidden frames move it; setting it back afterwards discards what they wrote
    // to the ring.
    const uint32_t ring_write = runtime_audio_ring_write_index();
    runtime_set_fast_forward(&machine, true);
    // Every hidden frame repeats the current input. With depth 2 and real frame N, frames N+1 and
    // N+2 run here and N+2 is shown; after the rollback the next call runs N+1 for real with its
    // own input.
    for (int i = 1; i <= ra.depth; ++i) runtime_run_frame(&machine, input);
    show(ra, true);
    runtime_set_audio_ring_write_index(ring_write);

    if (!ra.files || !runahead_load_snapshot(*ra.files, machine, ra.buffer, length)) {
        log_error("runahead", "[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced %d extra frame(s))\n",
                  ra.depth);
        apply_depth(ra, 0);
    }
    // The trailer has already put the counter back after a good load; this covers a failed one,
    // where the trailer may not have been applied.
    runtime_set_frame_counter(frame);
    runtime_set_fast_forward(&machine, false);
    return 1;
}

// Lays out the state, the game's extra bytes, their u32 length and the trailer, in that order. The
// variable parts come first and the fixed-size tail last, so the loader can find everything from
// the end. Returns the bytes used, or 0 when any part fails, in which case the buffer may be
// partly written.
size_t runahead_save_snapshot(Machine& machine, uint8_t* buffer, size_t capacity) {
    if (!buffer || !machine.console) return 0;
    const uint64_t state = savestate_write_buffer(machine, buffer, capacity);
    // Besides refusing a state that leaves no room for the tail, this keeps the unsigned
    // subtractions below from wrapping.
    if (state == 0 || state + kRunaheadTailBytes > capacity) return 0;
    size_t extra = 0;
    const GameInfo* info = runtime_game_info();
    if (info && info->snapshot_extra_write) {
        extra = info->snapshot_extra_write(buffer + state, capacity - state - kRunaheadTailBytes);
        // Having a write hook makes its data mandatory: a snapshot lacking the game's execution
        // position could not be resumed, so 0 bytes fails the whole save.
        if (extra == 0 || extra > capacity - state - kRunaheadTailBytes) return 0;
    }
    // With a state of 1000 bytes and 200 extra, the length goes to offset 1200 and the trailer to
    // 1204.
    put_u32(buffer + state + extra, static_cast<uint32_t>(extra));
    // Static because the trailer takes more than 18 KB, a lot for a stack frame. All calls share
    // this one copy, so two saves must not run at once.
    static RunaheadTrailer trailer;
    base_audio_lock();
    runahead_capture_trailer(machine, &trailer);
    base_audio_unlock();
    std::memcpy(buffer + state + extra + 4, &trailer, sizeof trailer);
    return state + extra + kRunaheadTailBytes;
}

bool runahead_load_snapshot(SaveFiles& files, Machine& machine, const uint8_t* buffer, size_t length) {
    // The length must exceed the tail, not just equal it, as there has to be a state in front;
    // this also keeps the offsets below from wrapping.
    if (!buffer || !machine.console || length <= kRunaheadTailBytes) return false;
    static RunaheadTrailer trailer;
    // Copied out instead of read in place, because the trailer's offset depends on the lengths
    // before it and need not be aligned. Magic and version are checked before anything in the
    // machine changes.
    std::memcpy(&trailer, buffer + length - kRunaheadTrailerBytes, sizeof trailer);
    if (trailer.magic != kRunaheadTrailerMagic || trailer.version != kRunaheadTrailerVersion) return false;
    const size_t extra_at = length - kRunaheadTailBytes;
    const uint32_t extra = get_u32(buffer + extra_at);
    if (extra > extra_at) return false;

    // A rollback keeps the sound already heard and is not a load: the ring, the sample voices
    // and the load counter are as they were.
    const bool keep_audio = savestate_keep_audio(files);
    const uint64_t loads = runtime_state_load_count();
    savestate_set_keep_audio(files, true);
    // Works back from the end: for a state of 1000 bytes and 200 extra, extra_at is 1200 and the
    // state is the first 1200 - 200 = 1000 bytes.
    bool ok = savestate_load_buffer(files, machine, buffer, extra_at - extra);
    savestate_set_keep_audio(files, keep_audio);
    runtime_set_state_load_count(loads);
    if (ok && extra > 0) {
        const GameInfo* info = runtime_game_info();
        // Extra bytes with no hook to read them fail the load. The console state has been loaded
        // by then, so false does not mean the machine is unchanged.
        ok = info && info->snapshot_extra_read && info->snapshot_extra_read(buffer + extra_at - extra, extra);
    }
    base_audio_lock();
    // Comes last so that its clocks, counters and CPU registers overwrite whatever the state load
    // left in them.
    if (ok) runahead_restore_trailer(machine, &trailer);
    base_audio_unlock();
    return ok;
}

void runahead_capture_trailer(const Machine& machine, RunaheadTrailer* t) {
    if (!t) return;
    // Clears padding too, and leaves zeros in the fields that the tests below skip when the
    // console, its DMA or its PPU is absent.
    std::memset(t, 0, sizeof *t);
    t->magic = kRunaheadTrailerMagic;
    t->version = kRunaheadTrailerVersion;
    // Takes the whole struct, including the host's wram pointer, which runahead_restore_trailer
    // replaces with the live one.
    std::memcpy(t->cpu, machine.cpu, sizeof t->cpu);
    Snes* s = machine.console;
    if (s) apu_capture_port_queue(s->apu, &t->apu_queue);
    const ApuClockSync* sync = &machine.apu_sync;
    t->master_clock = s ? s->master_clock : 0;
    t->port_count = cpu_apu_port_access_count;
    t->port_count_at_touch = sync->last_seen_port_count;
    t->master_at_touch = sync->touch_anchor;
    t->frame_anchor = sync->frame_start_master;
    t->main_cycles = machine.cpu->cycles;
    t->frame_number = runtime_frame_counter();
    t->frame_sync_active = sync->frame_sync_active ? 1 : 0;
    bridge_state_save(t->bridge);
    t->fastrom = cpu_fastrom & 1;
    t->hdmaen_last = runtime_last_hdmaen(&machine);
    t->in_bridge = bridge_interpreter_running() ? 1 : 0;
    runtime_get_refresh_state(&machine, &t->refresh_remainder, &t->refresh_anchor);
    if (s && s->dma) t->hdma_reload_mask = dma_get_hdma_reload_mask(s->dma);
    if (s && s->ppu) ppu_get_obj_snapshot(s->ppu, &t->ppu_obj);
    t->audio_frame_anchor = sync->frame_anchor_master;
    t->audio_frame_base = sync->frame_base_apu;
    t->last_apu_target = sync->last_apu_target;
    t->last_frame_apu_cycles = sync->last_advance;
}

// Mirrors runahead_capture_trailer field by field, so a field added to one must be added to the
// other. The saved in_bridge is the exception and is not written back.
void runahead_restore_trailer(Machine& machine, const RunaheadTrailer* t) {
    if (!t) return;
    CpuState* cpu = machine.cpu;
    uint8_t* wram = cpu->wram;   // the host address of this run's WRAM, not the saved one
    std::memcpy(cpu, t->cpu, sizeof t->cpu);
    cpu->wram = wram;
    Snes* s = machine.console;
    if (s) apu_restore_port_queue(s->apu, &t->apu_queue);
    if (s) s->master_clock = t->master_clock;
    runtime_set_frame_counter(t->frame_number);
    ApuClockSync* sync = &machine.apu_sync;
    cpu_apu_port_access_count = t->port_count;
    sync->last_seen_port_count = t->port_count_at_touch;
    sync->touch_anchor = t->master_at_touch;
    sync->frame_start_master = t->frame_anchor;
    sync->frame_sync_active = t->frame_sync_active ? 1 : 0;
    cpu_fastrom = t->fastrom ? 1 : 0;
    runtime_set_last_hdmaen(&machine, t->hdmaen_last);
    // The in-bridge flag is the bridge's own nesting state: snapshots are taken between frames,
    // where the bridge is never inside an interpreted run, so it is kept only as a record.
    runtime_set_refresh_state(&machine, t->refresh_remainder, t->refresh_anchor);
    bridge_state_restore(t->bridge);
    if (s && s->dma) dma_set_hdma_reload_mask(s->dma, t->hdma_reload_mask);
    if (s && s->ppu) ppu_set_obj_snapshot(s->ppu, &t->ppu_obj);
    sync->frame_anchor_master = t->audio_frame_anchor;
    sync->frame_base_apu = t->audio_frame_base;
    sync->last_apu_target = t->last_apu_target;
    sync->last_advance = t->last_frame_apu_cycles;
}

// Clearing the pointer and size makes a second call harmless and lets grow_buffer start again from
// nothing.
void runahead_free(Runahead& ra) {
    std::free(ra.buffer);
    ra.buffer = nullptr;
    ra.buffer_size = 0;
}

void runahead_reset(Runahead& ra) {
    // The buffer must be freed before the record is overwritten below, which would lose the only
    // pointer to it. The overwrite also drops the callback, so the host has to set it again.
    runahead_free(ra);
    SaveFiles* files = ra.files;   // the host's wiring outlives a reset
    ra = Runahead{};
    ra.files = files;
}
