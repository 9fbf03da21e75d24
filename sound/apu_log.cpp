// The APU event log of the diagnostic switches: port, SPC and DSP accesses, their
// frame and line sources, and the audio statistics report.
#include "sound/apu_log.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "base/switches.h"
#include "base/base_hooks.h"

// Indexed by kind + 4, so kind 4 gives entry 8, "cpu_wr". An event kind is unsigned, so
// apulog_kind_name cannot reach the first four names, and kinds 0-3 give "?".
const char* const kApuEventKindNames[13] = {
    "cpu", "dma", "hdma", "replay", "?", "?", "?", "?",
    "cpu_wr", "spc_rd", "spc_wr", "cpu_rd", "cpu_ap",
};

const char* apulog_kind_name(uint8_t kind) {
    if (kind > kApuEventCpuApplied) return "?";
    return kApuEventKindNames[kind + 4];
}

namespace {

// Per-port memory that keeps polling loops from flooding the log: an access is logged when its
// value changes or, for reads, when the other side has written the port since the last logged
// read.
struct PortMarks {
    uint8_t last_spc_read[4];
    uint8_t applied_since[4];     // an applied CPU write came since the last logged SPC read
    uint8_t last_spc_write[4];
    uint8_t spc_wrote_since[4];   // the SPC700 wrote the port since the last logged CPU read
    uint8_t last_cpu_read[4];
};

// Unresolved must stay the zero value: both the fresh record and the memset in apulog_reset rely
// on it to have the switch looked up at the next report.
enum class StatsOutput { Unresolved, Off, Stderr, File };

// Two rings with free-running totals: an event's number is the total before it was added, and its
// slot is that number masked by the capacity. Port events go into both rings; DSP writes, drop
// runs and consumes go into the audio ring only.
struct LogState {
    ApuPortEvent events[kApuLogCapacity];
    uint64_t total;
    AudioEvent audio[kAudioEventCapacity];
    uint64_t audio_total;
    PortMarks marks;
    ApuLogHvSource hv_source;
    uint32_t (*frame_source)();
    AudioStats stats;
    int64_t open_drop_run;        // audio event number of the open drop run, -1 when none
    uint8_t reported_once;
    uint64_t last_report_ms;
    StatsOutput output;
    FILE* file;
    uint8_t header_printed;
};

LogState* state() {
    static LogState* s = [] {
        LogState* p = new LogState();
        // Event number 0 is valid, so "no open run" needs -1 rather than the zero the rest starts
        // with.
        p->open_drop_run = -1;
        return p;
    }();
    return s;
}

// Stamps the event with the samples produced so far and the current sync context, then overwrites
// the oldest slot once the ring is full.
void audio_append(LogState* st, uint8_t kind, uint32_t value, uint8_t port, uint8_t data) {
    AudioEvent& e = st->audio[st->audio_total & (kAudioEventCapacity - 1)];
    e.produced = st->stats.produced;
    e.value = value;
    e.kind = kind;
    e.port = port;
    e.data = data;
    e.context = (uint8_t)st->stats.sync_context;
    st->audio_total++;
}

void close_drop_run(LogState* st) { st->open_drop_run = -1; }

void resolve_output(LogState* st) {
    static EnvSwitch sw{"VELKOR_AUDIO_STATS"};
    const char* v = env_switch_value(&sw);
    // Unset, empty or "0" turns the report off, "1" sends it to stderr, and anything else is a
    // path to append to.
    if (!v || !*v || strcmp(v, "0") == 0) {
        st->output = StatsOutput::Off;
    } else if (strcmp(v, "1") == 0) {
        st->output = StatsOutput::Stderr;
    } else {
        st->file = platform_create_stream(v, PlatformCreate::append);
        // A file that cannot be opened counts as Off, so the open is not retried on each report.
        st->output = st->file ? StatsOutput::File : StatsOutput::Off;
    }
}

void print_report(LogState* st, uint64_t now, uint32_t fill) {
    if (st->output == StatsOutput::Unresolved) resolve_output(st);
    if (st->output == StatsOutput::Off) return;
    FILE* out = st->output == StatsOutput::Stderr ? stderr : st->file;
    if (!st->header_printed) {
        st->header_printed = 1;
        fputs("# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls "
              "occupancy hiwater prod_cpu prod_audio missing_frames priming\n",
              out);
    }
    const AudioStats& a = st->stats;
    fprintf(out, "%llu %llu %llu %llu %llu %llu %llu %llu %u %u %llu %llu %llu %llu\n",
            (unsigned long long)now, (unsigned long long)a.produced,
            (unsigned long long)a.consumed, (unsigned long long)a.dropped,
            (unsigned long long)a.dropped_audible, (unsigned long long)a.drop_runs,
            (unsigned long long)a.underflows, (unsigned long long)a.consume_calls, fill,
            a.hiwater, (unsigned long long)a.prod_cpu, (unsigned long long)a.prod_audio,
            (unsigned long long)a.missing_frames, (unsigned long long)a.priming);
    fflush(out);
}

}  // namespace

void apulog_record_event(uint8_t kind, uint8_t port, uint8_t value) {
    LogState* st = state();
    ApuPortEvent& e = st->events[st->total & (kApuLogCapacity - 1)];
    e.sample = st->stats.produced;
    e.frame = st->frame_source ? st->frame_source() : 0;
    // Zeroed first, so the event holds defined values when no position source is set.
    e.line = 0;
    e.hclock = 0;
    if (st->hv_source) st->hv_source(&e.line, &e.hclock);
    e.kind = kind;
    e.port = port;
    e.value = value;
    e.reserved = 0;
    st->total++;
    // In the audio ring the value field of a port event carries the frame number.
    audio_append(st, kind, e.frame, port, value);
}

void apulog_cpu_write(uint8_t port, uint8_t value) {
    apulog_record_event(kApuEventCpuWrite, port & 3, value);
}

void apulog_port_applied(uint8_t port, uint8_t value) {
    port &= 3;
    // Marked even when the value is unchanged: if the CPU sends 5 twice, the SPC700's next read of
    // 5 is logged again, while further polls of it are not.
    state()->marks.applied_since[port] = 1;
    apulog_record_event(kApuEventCpuApplied, port, value);
}

void apulog_spc_read(uint8_t port, uint8_t value) {
    port &= 3;
    PortMarks& m = state()->marks;
    if (value == m.last_spc_read[port] && !m.applied_since[port]) return;
    m.last_spc_read[port] = value;
    m.applied_since[port] = 0;
    apulog_record_event(kApuEventSpcRead, port, value);
}

void apulog_spc_write(uint8_t port, uint8_t value) {
    port &= 3;
    PortMarks& m = state()->marks;
    // Set before the early return, so a repeated write, though not logged itself, still lets the
    // next CPU read through.
    m.spc_wrote_since[port] = 1;
    if (value == m.last_spc_write[port]) return;
    m.last_spc_write[port] = value;
    apulog_record_event(kApuEventSpcWrite, port, value);
}

void apulog_cpu_read(uint8_t port, uint8_t value) {
    port &= 3;
    PortMarks& m = state()->marks;
    if (value == m.last_cpu_read[port] && !m.spc_wrote_since[port]) return;
    m.last_cpu_read[port] = value;
    m.spc_wrote_since[port] = 0;
    apulog_record_event(kApuEventCpuRead, port, value);
}

void apulog_set_hv_source(ApuLogHvSource source) { state()->hv_source = source; }
void apulog_set_frame_source(uint32_t (*source)()) { state()->frame_source = source; }

uint32_t apulog_copy_events(uint64_t since, uint32_t max, ApuPortEvent* out, uint64_t* first,
                            uint64_t* total) {
    base_audio_lock();
    LogState* st = state();
    uint64_t t = st->total;
    // Number of the oldest event still held: with 10 events more than the capacity, events 0-9 are
    // gone and this is 10.
    uint64_t f = t > kApuLogCapacity ? t - kApuLogCapacity : 0;
    if (first) *first = f;
    if (total) *total = t;
    uint32_t n = 0;
    if (out) {
        // A `since` older than the ring starts at the oldest event held; the caller can see the
        // gap by comparing it with `first`.
        for (uint64_t i = since > f ? since : f; i < t && n < max; i++, n++)
            out[n] = st->events[i & (kApuLogCapacity - 1)];
    }
    base_audio_unlock();
    return n;
}

int dma_log_copy_events(uint32_t, void*, int, int* truncated) {
    if (truncated) *truncated = 0;
    return 0;  // this program keeps no DMA event log
}

// Consecutive drops share one audio event whose value counts them. A sample that is kept, a
// consume or a DSP write ends the run.
void audio_stats_sample(int16_t left, int16_t right, bool dropped, uint32_t fill) {
    LogState* st = state();
    AudioStats& a = st->stats;
    if (dropped) {
        // Port events can push an open run's entry out of the ring. Run number 5 is overwritten
        // once the total reaches capacity + 6, a difference above the capacity, and a new entry is
        // then started instead of counting into a foreign one.
        bool reopen = st->open_drop_run < 0 ||
                      st->audio_total - (uint64_t)st->open_drop_run > kAudioEventCapacity;
        if (reopen) {
            st->open_drop_run = (int64_t)st->audio_total;
            audio_append(st, 2, 1, 0, 0);
            a.drop_runs++;
        } else {
            st->audio[(uint64_t)st->open_drop_run & (kAudioEventCapacity - 1)].value++;
        }
        a.dropped++;
        // Audible means either channel lies beyond 256 in size; exactly 256 does not count.
        if (left < -256 || left > 256 || right < -256 || right > 256) a.dropped_audible++;
    } else {
        close_drop_run(st);
    }
    // Dropped samples count as produced too. This comes after the append, so a drop event carries
    // the count before its first sample.
    a.produced++;
    if (a.sync_context == 1) a.prod_cpu++;
    if (a.sync_context == 2) a.prod_audio++;
    if (fill > a.hiwater) a.hiwater = fill;

    // Once the report is known to go nowhere the clock need not be read on every sample.
    if (st->output == StatsOutput::Off) return;
    uint64_t now = platform_ticks_ms();
    // The first sample reports at once, later ones at least 1000 ms apart: after a report at 5000
    // the next comes at 6000 or later.
    if (!st->reported_once || now - st->last_report_ms >= 1000) {
        st->reported_once = 1;
        st->last_report_ms = now;
        print_report(st, now, fill);
    }
}

void audio_stats_consume(uint32_t, uint32_t frames, uint32_t frames_left) {
    LogState* st = state();
    AudioStats& a = st->stats;
    a.consume_calls++;
    a.consumed += frames;
    audio_append(st, 3, frames_left, 0, 0);
    close_drop_run(st);
}

void audio_stats_priming(uint32_t) { state()->stats.priming++; }

void audio_stats_underrun(uint32_t, uint32_t missing_frames) {
    AudioStats& a = state()->stats;
    a.underflows++;
    a.missing_frames += missing_frames;
}

void audio_stats_dsp_write(uint8_t reg, uint8_t value) {
    LogState* st = state();
    audio_append(st, 1, 0, reg, value);
    close_drop_run(st);
    // Counts writes to the key-on register, not voices: a value of $03 adds one.
    if (reg == 0x4C && value != 0) st->stats.key_ons++;
}

void audio_stats_touch(bool normal, uint32_t units) {
    AudioStats& a = state()->stats;
    a.touch_calls++;
    a.touch_last_normal = normal ? 1 : 0;
    a.touch_units += units;
}

void audio_stats_add_apu_cycles(int which, uint64_t cycles) {
    AudioStats& a = state()->stats;
    if (which != 0)
        a.apu_cycles_frame += cycles;
    else
        a.apu_cycles_port += cycles;
}

void audio_stats_set_sync_context(uint32_t context) { state()->stats.sync_context = context; }

uint64_t audio_stats_now_ms() { return platform_ticks_ms(); }

// Points at the live counters, which go on changing; apulog_reset clears them in place, so the
// pointer stays valid.
const AudioStats* audio_stats_get() { return &state()->stats; }

const AudioEvent* audio_event_at(uint64_t index) {
    LogState* st = state();
    // Rejects numbers not yet written and those already overwritten. The returned slot is live and
    // is reused after a further capacity's worth of events.
    if (index >= st->audio_total || st->audio_total - index > kAudioEventCapacity) return nullptr;
    return &st->audio[index & (kAudioEventCapacity - 1)];
}

void apulog_reset() {
    LogState* st = state();
    // Must come before the memset, which wipes the file pointer.
    if (st->file) fclose(st->file);
    ApuLogHvSource hv = st->hv_source;
    uint32_t (*fs)() = st->frame_source;
    // Clears the rings, marks, counters and output choice, so the next report resolves the switch
    // and prints its header again. Only the two sources are carried over.
    memset(st, 0, sizeof(*st));
    st->open_drop_run = -1;
    st->hv_source = hv;
    st->frame_source = fs;
}
