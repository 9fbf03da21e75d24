// Rewind in its feature-off form: no ring of states is kept and the filmstrip never
// opens.
#include "services/rewind.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "services/host_log.h"
#include "services/overlay.h"
#include "services/savestate_file.h"
#include "console/machine.h"
#include "console/snes.h"
#include "base/log.h"

namespace {

constexpr int kThumbW = kRewindThumbWidth, kThumbH = kRewindThumbHeight;
constexpr int kImageW = kRewindImageWidth, kImageH = kRewindImageHeight;
constexpr uint64_t kMeasureBytes = 2097152;
constexpr size_t kPageBytes = 4096;   // the smallest page size the program runs on
constexpr uint32_t kPadB = 0x001, kPadLeft = 0x040, kPadRight = 0x080, kPadA = 0x100;

struct RewindSlot {
    uint8_t* buffer;
    uint64_t size;       // bytes of the snapshot
    uint64_t capacity;   // bytes of the buffer; never grown once allocated
    uint32_t thumb[kThumbW * kThumbH];
    bool has_thumb;
    bool valid;
};

struct Rewind {
    bool enabled = true;   // off when set-up found rewind disabled or could not allocate
    bool set_up = false;
    const char* off_reason = nullptr;   // what the picture says when rewind is asked for while off
    int depth = kRewindDefaultDepth;
    int interval = kRewindDefaultInterval;
    RewindSlot* ring = nullptr;
    int head = 0;          // the slot written next
    int count = 0;         // valid snapshots, at most depth
    int since = 0;         // frames since the last snapshot
    uint64_t snapshot_size = 0;   // 0: not measured yet
    // The newest thumbnail, made at the last snapshot that had a frame offered, lives in the
    // thumbnail of slot `pending_slot` (a failed snapshot leaves it in the head slot, which
    // the next one overwrites). A snapshot without a new frame copies it from there.
    bool pending_valid = false;
    int pending_slot = 0;
    // The last frame offered and not yet scaled: only a frame a snapshot keeps is scaled, at
    // the snapshot, straight into its slot's thumbnail. The host's picture stays as it is
    // until it offers the next one.
    const uint32_t* offered = nullptr;
    int offered_width = 0, offered_height = 0;
    bool open = false;
    Machine* machine = nullptr;   // while open: the machine the filmstrip was opened on
    int selection = 0;     // 0 the newest snapshot, count - 1 the oldest
    bool dirty = true;
};
Rewind g_rw;
// The host's settings outlive rewind_free: the host configures, then frees and sets up again.
struct HostSettings {
    bool enabled = true;
    int depth = 0, interval = 0;   // 0: not given
};
HostSettings g_host_settings_rw;
uint32_t g_image[kImageW * kImageH];

int clamp(long v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : static_cast<int>(v); }

// A switch's decimal value clamped, or -1 when it is unset or empty.
int env_clamped(const char* name, int lo, int hi) {
    const char* text = std::getenv(name);
    if (!text || !text[0]) return -1;
    return clamp(std::strtol(text, nullptr, 10), lo, hi);
}

// The bytes of a snapshot now, 0 when none can be taken. Measured without writing the state
// anywhere (a scratch buffer would be fresh pages again); a state past the 2 MB measuring
// bound counts as not measured.
uint64_t measure_snapshot(Machine& machine) {
    const uint64_t size = savestate_write_buffer(machine, nullptr, 0);
    return size <= kMeasureBytes ? size : 0;
}

// A slot buffer's size: room for the state to grow a little, since a buffer is never grown
// later and steady running allocates nothing.
uint64_t slot_capacity(uint64_t snapshot_size) { return snapshot_size + snapshot_size / 8 + 4096; }

// Makes fresh memory resident: one write to each page, which the compiler cannot leave out
// (a memset of zeros right after the allocation becomes a calloc that touches nothing).
void touch_pages(void* memory, size_t bytes) {
    volatile uint8_t* p = static_cast<volatile uint8_t*>(memory);
    for (size_t at = 0; at < bytes; at += kPageBytes) p[at] = 0;
}

// Gives every slot its buffer now, at set-up, and makes it resident: a snapshot written into
// pages the process has never touched pays the kernel's page faults, a fraction of a
// millisecond a slot, and would pay it in the frames that fill the ring. Sized from the state
// as it stands now with a snapshot's headroom; without a console to measure, or past a failed
// allocation, the slots left get their buffers at their first snapshot, as before.
void take_ring_memory(Machine& machine) {
    if (!machine.console) return;
    const uint64_t size = measure_snapshot(machine);
    if (size == 0) return;
    const uint64_t capacity = slot_capacity(size);
    for (int i = 0; i < g_rw.depth; ++i) {
        RewindSlot& slot = g_rw.ring[i];
        if (slot.buffer) continue;
        slot.buffer = static_cast<uint8_t*>(std::malloc(capacity));
        if (!slot.buffer) return;
        touch_pages(slot.buffer, capacity);
        slot.capacity = capacity;
    }
}

RewindSlot* slot_of_age(int age) {
    if (!g_rw.ring || age < 0 || age >= g_rw.count) return nullptr;
    int index = (g_rw.head - 1 - age) % g_rw.depth;
    if (index < 0) index += g_rw.depth;
    return &g_rw.ring[index];
}

void render() {
    overlay_fill_rect(g_image, kImageW, kImageH, 0, 0, kImageW, kImageH, 0xE0101014u);
    overlay_draw_text(g_image, kImageW, kImageH, 12, 10, "REWIND", 0xFFFFD24Du, 2);

    // How far back the selection is, in tenths of a second.
    const float seconds = static_cast<float>(g_rw.interval) * static_cast<float>(g_rw.selection) / 60.0f;
    int whole = static_cast<int>(seconds);
    int tenths = static_cast<int>((seconds - static_cast<float>(whole)) * 10.0f + 0.5f);
    if (tenths >= 10) {
        whole += 1;
        tenths = 0;
    }
    char distance[32];
    int length = std::snprintf(distance, sizeof distance, "-%d.%dS", whole, tenths);
    overlay_draw_text(g_image, kImageW, kImageH, 500 - 16 * length, 10, distance, 0xFFE2E5EBu, 2);

    overlay_fill_rect(g_image, kImageW, kImageH, 12, 30, 488, 4, 0xFF303030u);
    if (g_rw.count > 1) {
        int filled = 488 - g_rw.selection * 488 / (g_rw.count - 1);
        overlay_fill_rect(g_image, kImageW, kImageH, 12, 30, filled < 2 ? 2 : filled, 4, 0xFFE0E0E0u);
    }

    overlay_fill_rect(g_image, kImageW, kImageH, 0, 132, 512, 44, 0xFF171B25u);
    overlay_draw_button(g_image, kImageW, kImageH, 12, 145, 'A', 0xFF6BE06Bu);
    overlay_draw_text(g_image, kImageW, kImageH, 36, 150, "SELECT", 0xFFE2E5EBu, 1);
    overlay_draw_button(g_image, kImageW, kImageH, 120, 145, 'B', 0xFFFF6B6Bu);
    overlay_draw_text(g_image, kImageW, kImageH, 144, 150, "BACK", 0xFFE2E5EBu, 1);

    // Six cards, older to the left, the selection in the fourth place while there is room.
    int first = g_rw.selection - 3;
    if (first > g_rw.count - 6) first = g_rw.count - 6;
    if (first < 0) first = 0;
    for (int j = 0; j < 6; ++j) {
        const int age = first + 5 - j;
        const RewindSlot* slot = slot_of_age(age);
        if (!slot) continue;
        const int x = 78 * j;
        if (slot->has_thumb) {
            for (int r = 0; r < 63; ++r)
                for (int c = 0; c < 72; ++c) {
                    int px = x + 12 + c, py = 42 + r;
                    if (px < kImageW && py < kImageH)
                        g_image[py * kImageW + px] = slot->thumb[(112 * r / 63) * kThumbW + 128 * c / 72] | 0xFF000000u;
                }
        } else {
            overlay_fill_rect(g_image, kImageW, kImageH, x + 12, 42, 72, 63, 0xFF202028u);
        }
        const bool selected = age == g_rw.selection;
        rewind_draw_border(x + 11, 41, 74, 65, selected ? 0xFFFFFFFFu : 0xFF404048u, selected ? 2 : 1);
    }
    g_rw.dirty = false;
}

}  // namespace

void rewind_configure(int enabled, int depth, int interval) {
    g_host_settings_rw.enabled = enabled != 0;
    if (depth > 0) g_host_settings_rw.depth = depth;
    if (interval > 0) g_host_settings_rw.interval = interval;
}

void rewind_init(Machine& machine) {
    if (g_rw.set_up) return;
    g_rw.set_up = true;
    // The switch wins over config.ini either way: "0..." turns rewind off, any other value on.
    const char* sw = std::getenv("VELKOR_REWIND");
    const bool enabled = sw && *sw ? sw[0] != '0' : g_host_settings_rw.enabled;
    if (!enabled) {
        g_rw.enabled = false;
        g_rw.off_reason = sw && *sw ? "Rewind is off (VELKOR_REWIND)" : "Rewind is off (config.ini)";
        return;
    }
    // The host's depth is clamped like the switch's: the ring's memory stays bounded.
    int depth = env_clamped("VELKOR_REWIND_DEPTH", kRewindMinDepth, kRewindMaxDepth);
    if (depth < 0)
        depth = g_host_settings_rw.depth > 0 ? clamp(g_host_settings_rw.depth, kRewindMinDepth, kRewindMaxDepth)
                                             : kRewindDefaultDepth;
    int interval = env_clamped("VELKOR_REWIND_INTERVAL", 1, kRewindMaxInterval);
    if (interval < 0) interval = g_host_settings_rw.interval > 0 ? g_host_settings_rw.interval : kRewindDefaultInterval;
    g_rw.depth = depth;
    g_rw.interval = interval;
    g_rw.ring = static_cast<RewindSlot*>(std::calloc(static_cast<size_t>(depth), sizeof(RewindSlot)));
    if (!g_rw.ring) {
        log_error("rewind", "[snes_rewind] could not allocate %d slots; disabled\n", depth);
        g_rw.enabled = false;
        g_rw.off_reason = "Rewind is off (out of memory)";
        return;
    }
    touch_pages(g_rw.ring, static_cast<size_t>(depth) * sizeof(RewindSlot));   // the thumbnails
    log_info("rewind", "[snes_rewind] %d snapshots every %d frames (%.1fs of history)\n", depth, interval,
             static_cast<double>(interval) * depth / 60.0);
    take_ring_memory(machine);
}

void rewind_empty(Machine& machine) {
    if (!g_rw.set_up || !g_rw.ring) {
        rewind_free();
        rewind_init(machine);
        return;
    }
    // As rewind_free and rewind_init would leave it with the same settings, but on the ring and
    // the slot buffers already resident (a snapshot's size is the console's, the same after a
    // load or a reset): no snapshot is left, and the next one is measured again.
    const Rewind kept = g_rw;
    g_rw = Rewind{};
    g_rw.set_up = true;
    g_rw.enabled = kept.enabled;
    g_rw.depth = kept.depth;
    g_rw.interval = kept.interval;
    g_rw.ring = kept.ring;
    for (int i = 0; i < g_rw.depth; ++i) {
        RewindSlot& slot = g_rw.ring[i];
        slot.size = 0;
        slot.has_thumb = false;
        slot.valid = false;
    }
}

void rewind_free() {
    if (g_rw.ring) {
        for (int i = 0; i < g_rw.depth; ++i) std::free(g_rw.ring[i].buffer);
        std::free(g_rw.ring);
    }
    g_rw = Rewind{};
}

void rewind_reset() {
    rewind_free();
    g_host_settings_rw = HostSettings{};
}

void rewind_capture(Machine& machine) {
    if (!g_rw.enabled || !g_rw.ring || g_rw.open) return;
    if (++g_rw.since < g_rw.interval) return;
    g_rw.since = 0;
    if (g_rw.snapshot_size == 0) {
        const uint64_t size = measure_snapshot(machine);
        if (size == 0) return;
        g_rw.snapshot_size = size;
        log_info("rewind", "[snes_rewind] snapshot is %zu bytes; ring is %.1f MB\n", static_cast<size_t>(size),
                 static_cast<double>(g_rw.depth) * static_cast<double>(size) / 1048576.0);
    }
    RewindSlot& slot = g_rw.ring[g_rw.head];
    if (!slot.buffer) {
        uint64_t capacity = slot_capacity(g_rw.snapshot_size);
        slot.buffer = static_cast<uint8_t*>(std::malloc(capacity));
        if (!slot.buffer) {
            slot.capacity = 0;
            return;
        }
        slot.capacity = capacity;
    }
    if (g_rw.offered) {
        overlay_scale_copy(slot.thumb, kThumbW * 4, kThumbW, kThumbH, g_rw.offered, g_rw.offered_width * 4,
                           g_rw.offered_width, g_rw.offered_height, 0xFF000000u);
        g_rw.offered = nullptr;
        g_rw.pending_valid = true;
    } else if (g_rw.pending_valid && g_rw.pending_slot != g_rw.head) {
        std::memcpy(slot.thumb, g_rw.ring[g_rw.pending_slot].thumb, sizeof slot.thumb);
    }
    if (g_rw.pending_valid) g_rw.pending_slot = g_rw.head;
    uint64_t written = savestate_write_buffer(machine, slot.buffer, slot.capacity);
    if (written == 0) {
        slot.valid = false;
        return;
    }
    slot.size = written;
    slot.valid = true;
    slot.has_thumb = g_rw.pending_valid;
    g_rw.head = (g_rw.head + 1) % g_rw.depth;
    if (g_rw.count < g_rw.depth) ++g_rw.count;
}

void rewind_offer_frame(const uint32_t* pixels, int width, int height) {
    if (!g_rw.enabled || !g_rw.ring || !pixels || width <= 0 || height <= 0 || g_rw.open) return;
    g_rw.offered = pixels;
    g_rw.offered_width = width;
    g_rw.offered_height = height;
}

int rewind_open(Machine& machine) {
    if (!g_rw.enabled || !g_rw.ring || g_rw.count < 2) return 0;
    g_rw.open = true;
    g_rw.machine = &machine;
    g_rw.selection = 0;
    g_rw.dirty = true;
    return 1;
}

int rewind_is_open() { return g_rw.open ? 1 : 0; }

void rewind_step(int delta) {
    if (!g_rw.open) return;
    if (delta < 0) {
        if (g_rw.selection < g_rw.count - 1) ++g_rw.selection;
    } else if (g_rw.selection > 0) {
        --g_rw.selection;
    }
    g_rw.dirty = true;
}

void rewind_commit() {
    RewindSlot* slot = slot_of_age(g_rw.selection);
    if (!g_rw.open) return;
    g_rw.open = false;
    g_rw.dirty = true;
    Machine* machine = g_rw.machine;
    g_rw.machine = nullptr;
    if (!slot || !slot->valid || !machine) return;
    if (!savestate_load_buffer(*machine, slot->buffer, slot->size)) {
        log_error("rewind", "[snes_rewind] snapshot %d refused; staying put\n", g_rw.selection);
        return;
    }
    // The loaded snapshot becomes the newest: the newer ones are dropped.
    g_rw.count -= g_rw.selection;
    g_rw.head = ((g_rw.head - g_rw.selection) % g_rw.depth + g_rw.depth) % g_rw.depth;
    g_rw.selection = 0;
    g_rw.since = 0;
}

void rewind_cancel() {
    g_rw.open = false;
    g_rw.machine = nullptr;
    g_rw.selection = 0;
    g_rw.dirty = true;
}

int rewind_image(const uint32_t** pixels, int* width, int* height) {
    if (!g_rw.open) {
        if (pixels) *pixels = nullptr;
        if (width) *width = 0;
        if (height) *height = 0;
        return 0;
    }
    if (g_rw.dirty) render();
    if (pixels) *pixels = g_image;
    if (width) *width = kImageW;
    if (height) *height = kImageH;
    return 1;
}

void rewind_draw_border(int x, int y, int w, int h, uint32_t colour, int thickness) {
    overlay_fill_rect(g_image, kImageW, kImageH, x, y, w, thickness, colour);
    overlay_fill_rect(g_image, kImageW, kImageH, x, y + h - thickness, w, thickness, colour);
    overlay_fill_rect(g_image, kImageW, kImageH, x, y, thickness, h, colour);
    overlay_fill_rect(g_image, kImageW, kImageH, x + w - thickness, y, thickness, h, colour);
}

void rewind_filmstrip_key(int key, int repeat) {
    (void)repeat;
    switch (key) {
    case 13:   // Enter
    case 32:   // Space
        rewind_commit();
        break;
    case 27:   // Escape
        rewind_cancel();
        break;
    case 0x4000004F:   // Right
        rewind_step(1);
        break;
    case 0x40000050:   // Left
        rewind_step(-1);
        break;
    default:
        break;
    }
}

void rewind_filmstrip_pump(bool* running) {
    const OverlayHostOps* host = overlay_host();
    host_log("rewind filmstrip OPEN - guest frozen until it closes (pad B, or Escape; Left/Right scrub, A or Enter commits)");
    const uint64_t loads = host && host->overlay_opened ? host->overlay_opened() : 0;
    auto pad_word = [host] { return host && host->pad_word ? host->pad_word() : 0u; };
    auto ticks = [host] { return host && host->ticks_ms ? host->ticks_ms() : 0u; };
    uint32_t last = pad_word();   // what is held as it opens is not a press
    OverlayRepeat repeat{};
    unsigned passes = 0;
    while (g_rw.open && running && *running) {
        overlay_pump_events(running, rewind_filmstrip_key);
        const unsigned pass = passes++;
        if (!*running) {
            rewind_cancel();
            break;
        }
        overlay_selftest_pad_pump(pass);
        const uint32_t word = pad_word(), now = ticks();
        const uint32_t pressed = word & ~last;
        last = word;
        if (pressed & kPadLeft) rewind_step(-1);
        if (pressed & kPadRight) rewind_step(1);
        if (pressed & kPadA) rewind_commit();
        if (pressed & kPadB) rewind_cancel();
        const bool left = word & kPadLeft, right = word & kPadRight;
        const int direction = left == right ? 0 : left ? -1 : 1;
        // The first step came with the press above; the held direction adds the repeats.
        if (overlay_repeat(&repeat, direction, now) == 2) rewind_step(direction);
        overlay_present_frozen();
        if (host && host->delay_ms) host->delay_ms(8);
    }
    if (host && host->overlay_closed) host->overlay_closed(loads, pad_word());
    host_log("rewind filmstrip CLOSED after %u pumps - guest resuming", passes);
}

int rewind_selection() { return g_rw.selection; }
int rewind_count() { return g_rw.count; }
int rewind_depth() { return g_rw.depth; }
int rewind_interval() { return g_rw.interval; }
int rewind_enabled() { return g_rw.enabled && g_rw.ring ? 1 : 0; }
const char* rewind_off_reason() { return g_rw.off_reason ? g_rw.off_reason : "Rewind is off"; }
uint64_t rewind_snapshot_bytes() { return g_rw.snapshot_size; }
const uint8_t* rewind_snapshot(int age, uint64_t* size) {
    const RewindSlot* slot = slot_of_age(age);
    const bool held = slot && slot->valid;
    if (size) *size = held ? slot->size : 0;
    return held ? slot->buffer : nullptr;
}
uint64_t rewind_memory_bytes() {
    if (!g_rw.ring) return 0;
    uint64_t bytes = static_cast<uint64_t>(g_rw.depth) * sizeof(RewindSlot);
    for (int i = 0; i < g_rw.depth; ++i) bytes += g_rw.ring[i].capacity;
    return bytes;
}
