// The in-game save-state browser: a panel that lists the twelve numbered slots and the quick
// slot with a thumbnail, a date and a label, and loads or saves the selected one. Select+R
// opens it; while it is open the host holds the guest and runs the browser's pump, which feeds
// it pad words and keys and presents the panel over the last game frame.
//
// Browser slots are 0 to 12; 12 is the quick slot (the slot files of savestate_slots.h). Each
// slot's thumbnail lives beside its slot file, in the slot file name with ".thumb" appended:
//
//   0   u32 magic  0x42485453, the bytes "STHB"
//   4   u32 width  128
//   8   u32 height 112
//   12  128 x 112 u32 pixels 0xAARRGGBB, rows top to bottom, alpha 0xFF   (57,356 bytes in all)
//
// A thumbnail file of any other size or header is not a thumbnail: its slot shows no picture.
// Thumbnails are written like slot files (".tmp", flushed, renamed over), so a failed write
// leaves the previous one.
#pragma once

#include <cstdint>

#include "services/overlay.h"

struct Osd;
struct SaveFiles;

struct Machine;

constexpr int kStateMenuSlots = 13;
constexpr int kStateMenuQuickSlot = 12;
// The part of the panel's header bar between the title and "SELECT+R MENU": while the browser
// is open the host's badge line and toasts go there, not over the title.
constexpr int kStateMenuHeaderGapX = 204;
constexpr int kStateMenuHeaderGapWidth = 172;
constexpr int kStateMenuHeaderHeight = 40;
constexpr int kThumbWidth = 128;
constexpr int kThumbHeight = 112;
constexpr uint32_t kThumbMagic = 0x42485453u;   // "STHB"
constexpr int kThumbHeaderBytes = 12;
constexpr int kThumbPixels = kThumbWidth * kThumbHeight;
constexpr int kThumbFileBytes = kThumbHeaderBytes + kThumbPixels * 4;   // 57,356
constexpr int kStateMenuPanelWidth = 512;
constexpr int kStateMenuKeyLineCapacity = 96;
constexpr int kStateMenuPanelHeight = 448;
constexpr int kStateMenuCapturePixels = 262144;
constexpr int kStateMenuStatusCapacity = 48;

// Pad bits of the pad word.
constexpr uint32_t kMenuPadB = 0x001, kMenuPadSelect = 0x004, kMenuPadUp = 0x010, kMenuPadDown = 0x020;
constexpr uint32_t kMenuPadA = 0x100, kMenuPadX = 0x200, kMenuPadR = 0x800;
constexpr uint32_t kMenuChord = kMenuPadSelect | kMenuPadR;

// Where the browser stands: open or not, its selection and status line, the pad's edges, what
// the thumbnails hold and the frame offered for the next one.
struct StateMenuView {
    bool open = false;
    Machine* machine = nullptr;   // while open: the machine the browser was opened on
    int selection = 0;
    char status[kStateMenuStatusCapacity] = {};
    bool dirty = false;
    uint32_t last_buttons = 0;
    uint32_t held = 0;             // held when the browser closed, not yet released
    OverlayRepeat repeat = {};     // Up -1, Down +1
    bool thumbs_loaded = false;
    bool thumb_valid[kStateMenuSlots] = {};
    bool pending_valid = false;
    int (*capture)(uint32_t*, int, int*, int*) = nullptr;
    // The last frame offered while the browser was closed, not yet scaled: it is scaled into
    // the pending thumbnail only when it is kept, as the browser opens or a slot is saved.
    const uint32_t* offered = nullptr;
    int offered_width = 0, offered_height = 0;
    // The keys the player's bindings give the browser's load and save buttons, and the quick
    // slot's key when no pad button took it; empty: the default keyboard layout's.
    char key_line[kStateMenuKeyLineCapacity] = {};
};

// The browser's state for one run with its pictures: the host owns it and hands it to every
// call; a record made afresh is the browser as at start.
struct StateMenu {
    StateMenuView view;
    Osd* display = nullptr;   // where the slot operations' toasts go; none without it
    SaveFiles* files = nullptr;   // the run's save-file record: the slots it shows, saves and loads
    bool picture_dumped = false;   // its frozen picture's one dump of the run was written
    uint32_t thumbs[kStateMenuSlots][kThumbPixels];
    uint32_t pending[kThumbPixels];   // the thumbnail the next save writes
    uint32_t capture_buffer[kStateMenuCapturePixels];
    uint32_t panel[kStateMenuPanelWidth * kStateMenuPanelHeight];
    uint8_t thumb_file[kThumbFileBytes];
};

// Remembers the word; opens the closed browser when Select+R becomes held, on the machine
// handed (the one its loads and saves serve until it closes). 1 when it opened.
int state_menu_check_chord(StateMenu& menu, Machine& machine, uint32_t buttons);
int state_menu_is_open(StateMenu& menu);
// The buttons not held since the browser closed; a button counts again once released.
uint32_t state_menu_fresh_buttons(StateMenu& menu, uint32_t buttons);
// Adds buttons to the held-since-close set (an overlay loop that closed with them held).
void state_menu_suppress(StateMenu& menu, uint32_t buttons);
// Pad handling while open: B or Select+R close, A loads, X saves, Up and Down move (at once,
// again after 350 ms, then every 90 ms).
void state_menu_pad(StateMenu& menu, uint32_t buttons, uint32_t ticks_ms);
// Keys while open (repeats ignored): Backspace or Escape close; 1-9, 0, -, = pick slots 0 to
// 11 and q the quick slot.
void state_menu_key(StateMenu& menu, int key_code, int repeat);
void state_menu_move(StateMenu& menu, int delta);
void state_menu_activate(StateMenu& menu, Machine& machine, int save);   // 0 loads, 1 saves the selected slot
// Writes the slot's state and, for slots 0 to 12, the thumbnail of the pending picture.
int state_menu_save_slot(StateMenu& menu, Machine& machine, int slot);
// A save or load from the host's keys, with what the browser's would show: the same toast
// (and one for a failure, which the closed browser cannot show in its status line) and, for a
// save, the slot's thumbnail written where the browser writes it. 1 on success.
int state_menu_key_slot(StateMenu& menu, Machine& machine, int save, int slot);
void state_menu_close(StateMenu& menu);
// The host's game frame after each guest frame (packed rows): the thumbnail of the next save.
// It is scaled only when it is kept (the browser opens or a slot is saved), so the pixels
// must stay as they are until the next frame is offered.
void state_menu_offer_frame(StateMenu& menu, const uint32_t* pixels, int width, int height);
// A callback that fills the buffer with the current game frame; non-zero when it did.
void state_menu_set_capture(StateMenu& menu, int (*capture)(uint32_t* destination, int capacity, int* width, int* height));
// The 512 x 448 panel while open (redrawn when something changed), else 0 with null and zeros.
int state_menu_image(StateMenu& menu, const uint32_t** pixels, int* width, int* height);

// The browser's turn of the shared freezing-overlay steps: the window's events with its key
// handler, the frozen picture with its panel (none once it closed), the self-test pad's step
// (which closes it when the pad failed to).
void state_menu_pump_events(StateMenu& menu, bool* running);
void state_menu_present_frozen(StateMenu& menu);
void state_menu_selftest_pad_pump(StateMenu& menu, unsigned pass);

// Internal steps, reachable for tests.
void state_menu_load_thumbnails(StateMenu& menu);
void state_menu_scale_thumbnail(StateMenu& menu, const uint32_t* pixels, int width, int height);
void state_menu_render(StateMenu& menu);
// The key line at the panel's foot names the keys the host's bindings give the browser: the
// keys of player 1's A (load) and X (save) buttons, and the quick slot's key (empty: none,
// when a pad button took it).
void state_menu_set_keys(StateMenu& menu, const char* load, const char* save, const char* quick);
const char* state_menu_key_line(StateMenu& menu);
void state_menu_thumb_path(const SaveFiles& files, int slot, char* out, int capacity);

// What the browser shows (tests).
int state_menu_selection(StateMenu& menu);
const char* state_menu_status(StateMenu& menu);
// The slot's thumbnail, or null when it has none (after the last load of the set).
const uint32_t* state_menu_thumbnail(StateMenu& menu, int slot);
void state_menu_reset(StateMenu& menu);   // closed, slot 0, no thumbnails, no capture, as at start
