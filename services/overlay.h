// Software drawing of the overlays, and what the freezing overlays (the save-state browser,
// the rewind filmstrip) share while they hold the guest: the event pump, the frozen-frame
// presentation and the virtual self-test pad.
//
// Pixels are u32 0xAARRGGBB; alpha 0xFF is opaque, 0 transparent. A canvas is a packed array
// of width x height pixels; the blits take an image with its own pitch in bytes. Every
// primitive clips pixel by pixel, so shapes may lie partly or wholly outside.
#pragma once

#include <cstdint>

// ---- Drawing -------------------------------------------------------------------------------
void overlay_fill_rect(uint32_t* canvas, int width, int height, int x, int y, int w, int h, uint32_t colour);
// A 1-pixel frame: top and bottom rows, left and right columns of the rectangle.
void overlay_outline_rect(uint32_t* canvas, int width, int height, int x, int y, int w, int h, uint32_t colour);
// Every pixel (cx + dx, cy + dy) with dx^2 + dy^2 <= r^2.
void overlay_fill_disc(uint32_t* canvas, int width, int height, int cx, int cy, int r, uint32_t colour);
// The panel font: codes 32 to 90 only; a to z are drawn as A to Z and every other byte as
// '?'. Each font pixel is a scale x scale block, characters advance 8 x scale; only set bits
// are drawn.
void overlay_draw_text(uint32_t* canvas, int width, int height, int x, int y, const char* text, uint32_t colour,
                       int scale);
// The same with all of 32 to 126 (lower case has glyphs of its own); other bytes are '?'.
void overlay_draw_text_ascii(uint32_t* canvas, int width, int height, int x, int y, const char* text,
                             uint32_t colour, int scale);
// The eight rows of the glyph of a code 32 to 126 (any other code gives '?').
const uint8_t* overlay_glyph(int code);
// A round pad-button glyph in a 19 x 19 box: a ring in the colour and the letter inside.
void overlay_draw_button(uint32_t* canvas, int width, int height, int x, int y, char letter, uint32_t colour);

// Nearest-neighbour blit of the source scaled to w x h at (x, y), clipped to the destination:
// source alpha 0xFF copies, 1 to 0xFE blends red, green and blue and stores alpha 0xFF, 0
// leaves the destination.
void overlay_blit_scaled(uint32_t* destination, int destination_pitch, int destination_width,
                         int destination_height, const uint32_t* source, int source_width,
                         int source_height, int x, int y, int width, int height);
// The largest rectangle of the source's aspect ratio that fits, centred.
void overlay_blit_fit(uint32_t* destination, int destination_pitch, int destination_width, int destination_height,
                      const uint32_t* source, int source_width, int source_height);
// Fills the whole destination with the source scaled nearest neighbour, alpha copied as is;
// `set_bits` are set in every pixel written (0xFF000000 makes the copy opaque). Pitches are in
// bytes.
void overlay_scale_copy(uint32_t* destination, int destination_pitch, int destination_width, int destination_height,
                        const uint32_t* source, int source_pitch, int source_width, int source_height,
                        uint32_t set_bits = 0);

// ---- What the freezing overlays need of the desktop host -------------------------------------
// The host installs these at start-up; before that (and in tests that install none) the pump
// sees no events and the presentation has no output.
enum OverlayEventType { kOverlayEventNone = 0, kOverlayEventQuit, kOverlayEventKeyDown, kOverlayEventKeyUp };
struct OverlayEvent {
    int type;
    int key;       // key code
    int command;   // the host command the key map gives the key with its modifiers, 0 none
    int repeat;
};
struct OverlayHostOps {
    // The next window event that the host's gamepad handler did not take; false when the
    // queue is empty.
    bool (*next_event)(OverlayEvent* event);
    void (*run_command)(int command, bool pressed);
    // The host's output: a buffer for a frame of the given size (none: no pixels), then present.
    void (*begin_frame)(int width, int height, uint32_t** pixels, int* pitch);
    void (*end_frame)();
    // The last presented game frame (ARGB, packed rows) or null; the output size stands in for
    // its size while there is none.
    const uint32_t* (*last_picture)(int* width, int* height);
    void (*output_size)(int* width, int* height);
    // Draws the on-screen display over a frame, scaled down by the divisor.
    void (*compose)(uint32_t* pixels, int pitch, int width, int height, int divisor);
    const char* (*getenv)(const char* name);
    // The self-test pad: the overlay under test (0 none or no pad, else kOverlayBrowser or
    // kOverlayFilmstrip); the bookkeeping of what opened and failed; its buttons (-1: all,
    // released).
    int (*selftest_under_test)();
    void (*selftest_opened)(int overlay);
    void (*selftest_failed)();
    void (*selftest_button)(int button, bool pressed);
    // A freezing overlay's own loop (the filmstrip's): player 1's pad word as overlays see it
    // (pad, keyboard-mapped and virtual pad bits), the tick count and a sleep; and what the
    // host does when such an overlay opens (guest frozen, audio paused; returns the state-load
    // count) and closes (audio back, the held buttons kept from the game, the resume steps).
    uint32_t (*pad_word)();
    uint32_t (*ticks_ms)();
    void (*delay_ms)(uint32_t ms);
    uint64_t (*overlay_opened)();
    void (*overlay_closed)(uint64_t loads_at_open, uint32_t held_buttons);
};
void overlay_set_host(const OverlayHostOps* ops);   // nullptr: none
const OverlayHostOps* overlay_host();               // the installed table, or null

constexpr int kOverlayBrowser = 1;
constexpr int kOverlayFilmstrip = 2;

// A freezing overlay's key handler, with the record of the overlay it serves.
using OverlayKeyHandler = void (*)(void* context, int key, int repeat);
// Drains the window's event queue once while a freezing overlay is open: quit clears
// *running; key presses go to the handler (for the browser, kOverlayBrowser, keys bound to
// player 1's pad buttons press those buttons instead, so they drive the browser's pad
// handling); key releases release their host command whichever overlay is open.
void overlay_pump_events(bool* running, int overlay, OverlayKeyHandler key_handler, void* context);
// One picture of the frozen game with the open overlay's image (overlay 0 and no image: none
// is open any more) and the on-screen display, at twice the last frame's size.
// "VELKOR_OVERLAY_DUMP" / "VELKOR_REWIND_DUMP" write it as a PPM once per run: once the
// overlay's record says (`dumped`) it was written.
void overlay_present_frozen(int overlay, const uint32_t* image, int width, int height, bool* dumped);
// One step of the self-test pad's script inside the pump of a freezing overlay (`overlay`,
// still `open` or not). True when the pad failed to close the overlay under test: the pump
// closes it.
bool overlay_selftest_pad_pump(unsigned pass, int overlay, bool open);
void overlay_selftest_pad_release();

// A held direction of a freezing overlay's pad: it repeats 350 ms after it began, then every
// 90 ms, until it is let go or changes.
struct OverlayRepeat {
    int direction;      // -1, +1, 0 none
    uint32_t next;      // when the next repeat is due
};
constexpr uint32_t kOverlayRepeatDelayMs = 350, kOverlayRepeatRateMs = 90;
// Follows the held direction (-1, +1 or 0): 1 when it has just begun, 2 when a repeat is due,
// else 0.
int overlay_repeat(OverlayRepeat* repeat, int direction, uint32_t now);
