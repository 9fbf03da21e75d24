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
void take_ring_memory(Rewind& rw, Machine& machine) {
    if (!machine.console) return;
    const uint64_t size = measure_snapshot(machine);
    if (size == 0) return;
    const uint64_t capacity = slot_capacity(size);
    for (int i = 0; i < rw.ring.depth; ++i) {
        RewindSlot& slot = rw.ring.slots[i];
        if (slot.buffer) continue;
        slot.buffer = static_cast<uint8_t*>(std::malloc(capacity));
        if (!slot.buffer) return;
        touch_pages(slot.buffer, capacity);
        slot.capacity = capacity;
    }
}

RewindSlot* slot_of_age(Rewind& rw, int age) {
    if (!rw.ring.slots || age < 0 || age >= rw.ring.count) return nullptr;
    int index = (rw.ring.head - 1 - age) % rw.ring.depth;
    if (index < 0) index += rw.ring.depth;
    return &rw.ring.slots[index];
}

void render(Rewind& rw) {
    overlay_fill_rect(rw.image, kImageW, kImageH, 0, 0, kImageW, kImageH, 0xE0101014u);
    overlay_draw_text(rw.image, kImageW, kImageH, 12, 10, "REWIND", 0xFFFFD24Du, 2);

    // How far back the selection is, in tenths of a second.
    const float seconds = static_cast<float>(rw.ring.interval) * static_cast<float>(rw.ring.selection) / 60.0f;
    int whole = static_cast<int>(seconds);
    int tenths = static_cast<int>((seconds - static_cast<float>(whole)) * 10.0f + 0.5f);
    if (tenths >= 10) {
        whole += 1;
        tenths = 0;
    }
    char distance[32];
    int length = std::snprintf(distance, sizeof distance, "-%d.%dS", whole, tenths);
    overlay_draw_text(rw.image, kImageW, kImageH, 500 - 16 * length, 10, distance, 0xFFE2E5EBu, 2);

    overlay_fill_rect(rw.image, kImageW, kImageH, 12, 30, 488, 4, 0xFF303030u);
    if (rw.ring.count > 1) {
        int filled = 488 - rw.ring.selection * 488 / (rw.ring.count - 1);
        overlay_fill_rect(rw.image, kImageW, kImageH, 12, 30, filled < 2 ? 2 : filled, 4, 0xFFE0E0E0u);
    }

    overlay_fill_rect(rw.image, kImageW, kImageH, 0, 132, 512, 44, 0xFF171B25u);
    overlay_draw_button(rw.image, kImageW, kImageH, 12, 145, 'A', 0xFF6BE06Bu);
    overlay_draw_text(rw.image, kImageW, kImageH, 36, 150, "SELECT", 0xFFE2E5EBu, 1);
    overlay_draw_button(rw.image, kImageW, kImageH, 120, 145, 'B', 0xFFFF6B6Bu);
    overlay_draw_text(rw.image, kImageW, kImageH, 144, 150, "BACK", 0xFFE2E5EBu, 1);

    // Six cards, older to the left, the selection in the fourth place while there is room.
    int first = rw.ring.selection - 3;
    if (first > rw.ring.count - 6) first = rw.ring.count - 6;
    if (first < 0) first = 0;
    for (int j = 0; j < 6; ++j) {
        const int age = first + 5 - j;
        const RewindSlot* slot = slot_of_age(rw, age);
        if (!slot) continue;
        const int x = 78 * j;
        if (slot->has_thumb) {
            for (int r = 0; r < 63; ++r)
                for (int c = 0; c < 72; ++c) {
                    int px = x + 12 + c, py = 42 + r;
                    if (px < kImageW && py < kImageH)
                        rw.image[py * kImageW + px] = slot->thumb[(112 * r / 63) * kThumbW + 128 * c / 72] | 0xFF000000u;
                }
        } else {
            overlay_fill_rect(rw.image, kImageW, kImageH, x + 12, 42, 72, 63, 0xFF202028u);
        }
        const bool selected = age == rw.ring.selection;
        rewind_draw_border(rw, x + 11, 41, 74, 65, selected ? 0xFFFFFFFFu : 0xFF404048u, selected ? 2 : 1);
    }
    rw.ring.dirty = false;
}

}  // namespace

void rewind_configure(Rewind& rw, int enabled, int depth, int interval) {
    rw.settings.enabled = enabled != 0;
    if (depth > 0) rw.settings.depth = depth;
    if (interval > 0) rw.settings.interval = interval;
}

void rewind_init(Rewind& rw, Machine& machine) {
    if (rw.ring.set_up) return;
    rw.ring.set_up = true;
    // The switch wins over config.ini either way: "0..." turns rewind off, any other value on.
    const char* sw = std::getenv("VELKOR_REWIND");
    const bool enabled = sw && *sw ? sw[0] != '0' : rw.settings.enabled;
    if (!enabled) {
        rw.ring.enabled = false;
        rw.ring.off_reason = sw && *sw ? "Rewind is off (VELKOR_REWIND)" : "Rewind is off (config.ini)";
        return;
    }
    // The host's depth is clamped like the switch's: the ring's memory stays bounded.
    int depth = env_clamped("VELKOR_REWIND_DEPTH", kRewindMinDepth, kRewindMaxDepth);
    if (depth < 0)
        depth = rw.settings.depth > 0 ? clamp(rw.settings.depth, kRewindMinDepth, kRewindMaxDepth)
                                             : kRewindDefaultDepth;
    int interval = env_clamped("VELKOR_REWIND_INTERVAL", 1, kRewindMaxInterval);
    if (interval < 0) interval = rw.settings.interval > 0 ? rw.settings.interval : kRewindDefaultInterval;
    rw.ring.depth = depth;
    rw.ring.interval = interval;
    rw.ring.slots = static_cast<RewindSlot*>(std::calloc(static_cast<size_t>(depth), sizeof(RewindSlot)));
    if (!rw.ring.slots) {
        log_error("rewind", "[snes_rewind] could not allocate %d slots; disabled\n", depth);
        rw.ring.enabled = false;
        rw.ring.off_reason = "Rewind is off (out of memory)";
        return;
    }
    touch_pages(rw.ring.slots, static_cast<size_t>(depth) * sizeof(RewindSlot));   // the thumbnails
    log_info("rewind", "[snes_rewind] %d snapshots every %d frames (%.1fs of history)\n", depth, interval,
             static_cast<double>(interval) * depth / 60.0);
    take_ring_memory(rw, machine);
}

void rewind_empty(Rewind& rw, Machine& machine) {
    if (!rw.ring.set_up || !rw.ring.slots) {
        rewind_free(rw);
        rewind_init(rw, machine);
        return;
    }
    // As rewind_free and rewind_init would leave it with the same settings, but on the ring and
    // the slot buffers already resident (a snapshot's size is the console's, the same after a
    // load or a reset): no snapshot is left, and the next one is measured again.
    const RewindRing kept = rw.ring;
    rw.ring = RewindRing{};
    rw.ring.set_up = true;
    rw.ring.enabled = kept.enabled;
    rw.ring.depth = kept.depth;
    rw.ring.interval = kept.interval;
    rw.ring.slots = kept.slots;
    for (int i = 0; i < rw.ring.depth; ++i) {
        RewindSlot& slot = rw.ring.slots[i];
        slot.size = 0;
        slot.has_thumb = false;
        slot.valid = false;
    }
}

void rewind_free(Rewind& rw) {
    if (rw.ring.slots) {
        for (int i = 0; i < rw.ring.depth; ++i) std::free(rw.ring.slots[i].buffer);
        std::free(rw.ring.slots);
    }
    rw.ring = RewindRing{};
}

void rewind_reset(Rewind& rw) {
    rewind_free(rw);
    rw.settings = RewindSettings{};
}

void rewind_capture(Rewind& rw, Machine& machine) {
    if (!rw.ring.enabled || !rw.ring.slots || rw.ring.open) return;
    if (++rw.ring.since < rw.ring.interval) return;
    rw.ring.since = 0;
    if (rw.ring.snapshot_size == 0) {
        const uint64_t size = measure_snapshot(machine);
        if (size == 0) return;
        rw.ring.snapshot_size = size;
        log_info("rewind", "[snes_rewind] snapshot is %zu bytes; ring is %.1f MB\n", static_cast<size_t>(size),
                 static_cast<double>(rw.ring.depth) * static_cast<double>(size) / 1048576.0);
    }
    RewindSlot& slot = rw.ring.slots[rw.ring.head];
    if (!slot.buffer) {
        uint64_t capacity = slot_capacity(rw.ring.snapshot_size);
        slot.buffer = static_cast<uint8_t*>(std::malloc(capacity));
        if (!slot.buffer) {
            slot.capacity = 0;
            return;
        }
        slot.capacity = capacity;
    }
    if (rw.ring.offered) {
        overlay_scale_copy(slot.thumb, kThumbW * 4, kThumbW, kThumbH, rw.ring.offered, rw.ring.offered_width * 4,
                           rw.ring.offered_width, rw.ring.offered_height, 0xFF000000u);
        rw.ring.offered = nullptr;
        rw.ring.pending_valid = true;
    } else if (rw.ring.pending_valid && rw.ring.pending_slot != rw.ring.head) {
        std::memcpy(slot.thumb, rw.ring.slots[rw.ring.pending_slot].thumb, sizeof slot.thumb);
    }
    if (rw.ring.pending_valid) rw.ring.pending_slot = rw.ring.head;
    uint64_t written = savestate_write_buffer(machine, slot.buffer, slot.capacity);
    if (written == 0) {
        slot.valid = false;
        return;
    }
    slot.size = written;
    slot.valid = true;
    slot.has_thumb = rw.ring.pending_valid;
    rw.ring.head = (rw.ring.head + 1) % rw.ring.depth;
    if (rw.ring.count < rw.ring.depth) ++rw.ring.count;
}

void rewind_offer_frame(Rewind& rw, const uint32_t* pixels, int width, int height) {
    if (!rw.ring.enabled || !rw.ring.slots || !pixels || width <= 0 || height <= 0 || rw.ring.open) return;
    rw.ring.offered = pixels;
    rw.ring.offered_width = width;
    rw.ring.offered_height = height;
}

int rewind_open(Rewind& rw, Machine& machine) {
    if (!rw.ring.enabled || !rw.ring.slots || rw.ring.count < 2) return 0;
    rw.ring.open = true;
    rw.ring.machine = &machine;
    rw.ring.selection = 0;
    rw.ring.dirty = true;
    return 1;
}

int rewind_is_open(Rewind& rw) { return rw.ring.open ? 1 : 0; }

void rewind_step(Rewind& rw, int delta) {
    if (!rw.ring.open) return;
    if (delta < 0) {
        if (rw.ring.selection < rw.ring.count - 1) ++rw.ring.selection;
    } else if (rw.ring.selection > 0) {
        --rw.ring.selection;
    }
    rw.ring.dirty = true;
}

void rewind_commit(Rewind& rw) {
    RewindSlot* slot = slot_of_age(rw, rw.ring.selection);
    if (!rw.ring.open) return;
    rw.ring.open = false;
    rw.ring.dirty = true;
    Machine* machine = rw.ring.machine;
    rw.ring.machine = nullptr;
    if (!slot || !slot->valid || !machine || !rw.files) return;
    if (!savestate_load_buffer(*rw.files, *machine, slot->buffer, slot->size)) {
        log_error("rewind", "[snes_rewind] snapshot %d refused; staying put\n", rw.ring.selection);
        return;
    }
    // The loaded snapshot becomes the newest: the newer ones are dropped.
    rw.ring.count -= rw.ring.selection;
    rw.ring.head = ((rw.ring.head - rw.ring.selection) % rw.ring.depth + rw.ring.depth) % rw.ring.depth;
    rw.ring.selection = 0;
    rw.ring.since = 0;
}

void rewind_cancel(Rewind& rw) {
    rw.ring.open = false;
    rw.ring.machine = nullptr;
    rw.ring.selection = 0;
    rw.ring.dirty = true;
}

int rewind_image(Rewind& rw, const uint32_t** pixels, int* width, int* height) {
    if (!rw.ring.open) {
        if (pixels) *pixels = nullptr;
        if (width) *width = 0;
        if (height) *height = 0;
        return 0;
    }
    if (rw.ring.dirty) render(rw);
    if (pixels) *pixels = rw.image;
    if (width) *width = kImageW;
    if (height) *height = kImageH;
    return 1;
}

void rewind_draw_border(Rewind& rw, int x, int y, int w, int h, uint32_t colour, int thickness) {
    overlay_fill_rect(rw.image, kImageW, kImageH, x, y, w, thickness, colour);
    overlay_fill_rect(rw.image, kImageW, kImageH, x, y + h - thickness, w, thickness, colour);
    overlay_fill_rect(rw.image, kImageW, kImageH, x, y, thickness, h, colour);
    overlay_fill_rect(rw.image, kImageW, kImageH, x + w - thickness, y, thickness, h, colour);
}

void rewind_filmstrip_key(Rewind& rw, int key, int repeat) {
    (void)repeat;
    switch (key) {
    case 13:   // Enter
    case 32:   // Space
        rewind_commit(rw);
        break;
    case 27:   // Escape
        rewind_cancel(rw);
        break;
    case 0x4000004F:   // Right
        rewind_step(rw, 1);
        break;
    case 0x40000050:   // Left
        rewind_step(rw, -1);
        break;
    default:
        break;
    }
}

namespace {
void filmstrip_key(void* context, int key, int repeat) { rewind_filmstrip_key(*static_cast<Rewind*>(context), key, repeat); }
}  // namespace

void rewind_filmstrip_pump(Rewind& rw, bool* running) {
    const OverlayHostOps* host = overlay_host();
    host_log("rewind filmstrip OPEN - guest frozen until it closes (pad B, or Escape; Left/Right scrub, A or Enter commits)");
    const uint64_t loads = host && host->overlay_opened ? host->overlay_opened() : 0;
    auto pad_word = [host] { return host && host->pad_word ? host->pad_word() : 0u; };
    auto ticks = [host] { return host && host->ticks_ms ? host->ticks_ms() : 0u; };
    uint32_t last = pad_word();   // what is held as it opens is not a press
    OverlayRepeat repeat{};
    unsigned passes = 0;
    while (rw.ring.open && running && *running) {
        overlay_pump_events(running, kOverlayFilmstrip, filmstrip_key, &rw);
        const unsigned pass = passes++;
        if (!*running) {
            rewind_cancel(rw);
            break;
        }
        if (overlay_selftest_pad_pump(pass, kOverlayFilmstrip, rw.ring.open)) rewind_cancel(rw);
        const uint32_t word = pad_word(), now = ticks();
        const uint32_t pressed = word & ~last;
        last = word;
        if (pressed & kPadLeft) rewind_step(rw, -1);
        if (pressed & kPadRight) rewind_step(rw, 1);
        if (pressed & kPadA) rewind_commit(rw);
        if (pressed & kPadB) rewind_cancel(rw);
        const bool left = word & kPadLeft, right = word & kPadRight;
        const int direction = left == right ? 0 : left ? -1 : 1;
        // The first step came with the press above; the held direction adds the repeats.
        if (overlay_repeat(&repeat, direction, now) == 2) rewind_step(rw, direction);
        const uint32_t* image = nullptr;
        int width = 0, height = 0;
        const int shown = rewind_image(rw, &image, &width, &height) ? kOverlayFilmstrip : 0;
        overlay_present_frozen(shown, image, width, height, &rw.picture_dumped);
        if (host && host->delay_ms) host->delay_ms(8);
    }
    if (host && host->overlay_closed) host->overlay_closed(loads, pad_word());
    host_log("rewind filmstrip CLOSED after %u pumps - guest resuming", passes);
}

int rewind_selection(Rewind& rw) { return rw.ring.selection; }
int rewind_count(Rewind& rw) { return rw.ring.count; }
int rewind_depth(Rewind& rw) { return rw.ring.depth; }
int rewind_interval(Rewind& rw) { return rw.ring.interval; }
int rewind_enabled(Rewind& rw) { return rw.ring.enabled && rw.ring.slots ? 1 : 0; }
const char* rewind_off_reason(Rewind& rw) { return rw.ring.off_reason ? rw.ring.off_reason : "Rewind is off"; }
uint64_t rewind_snapshot_bytes(Rewind& rw) { return rw.ring.snapshot_size; }
const uint8_t* rewind_snapshot(Rewind& rw, int age, uint64_t* size) {
    const RewindSlot* slot = slot_of_age(rw, age);
    const bool held = slot && slot->valid;
    if (size) *size = held ? slot->size : 0;
    return held ? slot->buffer : nullptr;
}
uint64_t rewind_memory_bytes(Rewind& rw) {
    if (!rw.ring.slots) return 0;
    uint64_t bytes = static_cast<uint64_t>(rw.ring.depth) * sizeof(RewindSlot);
    for (int i = 0; i < rw.ring.depth; ++i) bytes += rw.ring.slots[i].capacity;
    return bytes;
}
