// The rewind ring and its filmstrip.
//
// Every few frames the whole console is written into the next slot of a ring of in-memory
// save states, each with a 128 x 112 picture of the frame it was taken at. The filmstrip
// overlay shows the ring as a strip of cards; the player picks one and the game continues
// from there (the newer snapshots are dropped), or cancels and goes on from the present.
// The snapshot of age a (0 the newest) sits in slot (head - 1 - a) modulo depth.
//
// Switches, read at set-up: "VELKOR_REWIND" beginning with "0" turns rewind off;
// "VELKOR_REWIND_DEPTH" (4..240) and "VELKOR_REWIND_INTERVAL" (1..60 frames) win over the
// host's settings.
#pragma once

#include <cstdint>

constexpr int kRewindThumbWidth = 128;
constexpr int kRewindThumbHeight = 112;
constexpr int kRewindImageWidth = 512;
constexpr int kRewindImageHeight = 176;
constexpr int kRewindDefaultDepth = 60;
constexpr int kRewindDefaultInterval = 6;
constexpr int kRewindMinDepth = 4;
constexpr int kRewindMaxDepth = 240;
constexpr int kRewindMaxInterval = 60;

struct Machine;
struct SaveFiles;

// One entry of the ring: a snapshot's buffer and the picture of its frame.
struct RewindSlot {
    uint8_t* buffer;
    uint64_t size;       // bytes of the snapshot
    uint64_t capacity;   // bytes of the buffer; never grown once allocated
    uint32_t thumb[kRewindThumbWidth * kRewindThumbHeight];
    bool has_thumb;
    bool valid;
};

// The ring as set-up left it and the frames since have filled it.
struct RewindRing {
    bool enabled = true;   // off when set-up found rewind disabled or could not allocate
    bool set_up = false;
    const char* off_reason = nullptr;   // what the picture says when rewind is asked for while off
    int depth = kRewindDefaultDepth;
    int interval = kRewindDefaultInterval;
    RewindSlot* slots = nullptr;   // depth entries, allocated zeroed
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

// The host's settings; they outlive rewind_free: the host configures, then frees and sets up
// again.
struct RewindSettings {
    bool enabled = true;
    int depth = 0, interval = 0;   // 0: not given
};

// Rewind's state for one run: the ring, the host's settings and the filmstrip's picture. The
// host owns it and hands it to every call; a record made afresh is rewind as at start. The
// ring's memory is the heap's: rewind_free (or rewind_reset) gives it back before the record
// goes.
struct Rewind {
    RewindRing ring;
    RewindSettings settings;
    bool picture_dumped = false;   // the filmstrip's frozen picture's one dump of the run was written
    SaveFiles* files = nullptr;    // the run's save-file record, which a commit loads through
    uint32_t image[kRewindImageWidth * kRewindImageHeight];
};

// The host's settings; a depth or interval of 0 or less leaves that setting as it was.
void rewind_configure(Rewind& rw, int enabled, int depth, int interval);
// The ring serves the machine it is handed: set up measuring it, filled with its snapshots, and
// the filmstrip commits into the machine it was opened on.
void rewind_init(Rewind& rw, Machine& machine);   // sets the ring up once
// Frees the ring and forgets everything but the host's settings, so rewind_init can run again.
void rewind_free(Rewind& rw);
// Drops every snapshot, as rewind_free and then rewind_init do with unchanged settings, but
// keeps the ring and its buffers, which are resident already: after a state load or a reset
// the ring fills again without taking memory the process has never touched.
void rewind_empty(Rewind& rw, Machine& machine);
// As at start: the ring freed and the host's settings forgotten (on, the default depth and
// interval). A new run starts from here.
void rewind_reset(Rewind& rw);
void rewind_capture(Rewind& rw, Machine& machine);   // once per main-loop frame, after the guest frame
// The game frame after each guest frame: the picture of the next snapshot. Only the frame
// a snapshot keeps is scaled (at the snapshot), so the pixels must stay as they are until the
// next frame is offered.
void rewind_offer_frame(Rewind& rw, const uint32_t* pixels, int width, int height);
int rewind_is_open(Rewind& rw);
int rewind_open(Rewind& rw, Machine& machine);   // 1 when the filmstrip opened (at least two snapshots)
// Negative: one snapshot older; zero or positive: one newer.
void rewind_step(Rewind& rw, int delta);
void rewind_commit(Rewind& rw);   // loads the selected snapshot into the machine and closes
void rewind_cancel(Rewind& rw);   // closes the filmstrip without committing
// The filmstrip's image while it is open (1), else 0 with null and zero sizes.
int rewind_image(Rewind& rw, const uint32_t** pixels, int* width, int* height);
// A frame of the given thickness inside the filmstrip image, clipped to it.
void rewind_draw_border(Rewind& rw, int x, int y, int w, int h, uint32_t colour, int thickness);
void rewind_filmstrip_key(Rewind& rw, int key, int repeat);
// The filmstrip's frozen-guest loop: runs while it is open and *running holds.
void rewind_filmstrip_pump(Rewind& rw, bool* running);

// What the ring holds now (tests, the benchmark).
int rewind_selection(Rewind& rw);
int rewind_count(Rewind& rw);
int rewind_depth(Rewind& rw);
int rewind_interval(Rewind& rw);
int rewind_enabled(Rewind& rw);   // on, with a ring
const char* rewind_off_reason(Rewind& rw);   // off: what turned it off, as the picture says it
uint64_t rewind_snapshot_bytes(Rewind& rw);   // the measured size of one snapshot, 0 before the first
uint64_t rewind_memory_bytes(Rewind& rw);     // the ring with its pictures and every slot buffer
// The snapshot of age `age` (0 the newest) where the ring holds it, with its size; null when
// there is none.
const uint8_t* rewind_snapshot(Rewind& rw, int age, uint64_t* size);
