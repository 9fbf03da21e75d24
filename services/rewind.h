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

struct Machine;

constexpr int kRewindThumbWidth = 128;
constexpr int kRewindThumbHeight = 112;
constexpr int kRewindImageWidth = 512;
constexpr int kRewindImageHeight = 176;
constexpr int kRewindDefaultDepth = 60;
constexpr int kRewindDefaultInterval = 6;
constexpr int kRewindMinDepth = 4;
constexpr int kRewindMaxDepth = 240;
constexpr int kRewindMaxInterval = 60;

// The host's settings; a depth or interval of 0 or less leaves that setting as it was.
void rewind_configure(int enabled, int depth, int interval);
// The ring serves the machine it is handed: set up measuring it, filled with its snapshots, and
// the filmstrip commits into the machine it was opened on.
void rewind_init(Machine& machine);   // sets the ring up once
// Frees the ring and forgets everything but the host's settings, so rewind_init can run again.
void rewind_free();
// Drops every snapshot, as rewind_free and then rewind_init do with unchanged settings, but
// keeps the ring and its buffers, which are resident already: after a state load or a reset
// the ring fills again without taking memory the process has never touched.
void rewind_empty(Machine& machine);
// As at start: the ring freed and the host's settings forgotten (on, the default depth and
// interval). A new run starts from here.
void rewind_reset();
void rewind_capture(Machine& machine);   // once per main-loop frame, after the guest frame
// The game frame after each guest frame: the picture of the next snapshot. Only the frame
// a snapshot keeps is scaled (at the snapshot), so the pixels must stay as they are until the
// next frame is offered.
void rewind_offer_frame(const uint32_t* pixels, int width, int height);
int rewind_is_open();
int rewind_open(Machine& machine);   // 1 when the filmstrip opened (at least two snapshots)
// Negative: one snapshot older; zero or positive: one newer.
void rewind_step(int delta);
void rewind_commit();   // loads the selected snapshot into the machine and closes
void rewind_cancel();   // closes the filmstrip without committing
// The filmstrip's image while it is open (1), else 0 with null and zero sizes.
int rewind_image(const uint32_t** pixels, int* width, int* height);
// A frame of the given thickness inside the filmstrip image, clipped to it.
void rewind_draw_border(int x, int y, int w, int h, uint32_t colour, int thickness);
void rewind_filmstrip_key(int key, int repeat);
// The filmstrip's frozen-guest loop: runs while it is open and *running holds.
void rewind_filmstrip_pump(bool* running);

// What the ring holds now (tests, the benchmark).
int rewind_selection();
int rewind_count();
int rewind_depth();
int rewind_interval();
int rewind_enabled();   // on, with a ring
const char* rewind_off_reason();   // off: what turned it off, as the picture says it
uint64_t rewind_snapshot_bytes();   // the measured size of one snapshot, 0 before the first
uint64_t rewind_memory_bytes();     // the ring with its pictures and every slot buffer
// The snapshot of age `age` (0 the newest) where the ring holds it, with its size; null when
// there is none.
const uint8_t* rewind_snapshot(int age, uint64_t* size);
