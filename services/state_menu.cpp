// The save-state browser in its feature-off form: it never opens and holds no buttons
// back.
#include "console/machine.h"
#include "services/state_menu.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "services/osd.h"
#include "services/overlay.h"
#include "services/savestate_file.h"
#include "services/savestate_slots.h"

namespace {

// ".thumb" adds six characters to a slot path whose capacity already counts the terminator, so the
// longest name still fits.
constexpr int kThumbPathCapacity = kSlotPathCapacity + 8;

// Panel colours.
constexpr uint32_t kBackground = 0xFF0F1118u, kBar = 0xFF171B25u, kGold = 0xFFFFD24Du, kSoft = 0xFFB8BDC8u;
constexpr uint32_t kDim = 0xFF7F8796u, kLabel = 0xFFE2E5EBu, kWhite = 0xFFFFFFFFu;


// The offered frame becomes the pending thumbnail.
void take_offered_frame(StateMenu& menu) {
    if (!menu.view.offered) return;
    const uint32_t* pixels = menu.view.offered;
    // Cleared before scaling so one offered frame is used once and the host's pointer is not kept.
    // With no frame on offer the pending picture stays as it was.
    menu.view.offered = nullptr;
    state_menu_scale_thumbnail(menu, pixels, menu.view.offered_width, menu.view.offered_height);
}

// The quick-slot texts have no conversion in them, and snprintf then ignores the number. Longer
// texts are cut to the status buffer.
void set_status(StateMenu& menu, const char* format, int number) {
    std::snprintf(menu.view.status, sizeof menu.view.status, format, number);
    menu.view.dirty = true;
}

void clear_status(StateMenu& menu) {
    menu.view.status[0] = '\0';
    menu.view.dirty = true;
}

// Builds the value byte by byte, so files read the same on any host byte order: 53 54 48 42 gives
// 0x42485453.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
void put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The pixels are written only after the size and the header have passed, so a refused file leaves
// the caller's array untouched.
bool read_thumbnail(const char* path, uint32_t* pixels) {
    std::vector<uint8_t> bytes;
    // Anything but a whole thumbnail is not one: a longer file is refused before it is read.
    if (platform_read_file_limited(path, kThumbFileBytes, &bytes) != PlatformReadStatus::ok) return false;
    // The read limit bounds the size from above; this check catches short files, which the header
    // and pixel reads below would overrun.
    if (bytes.size() != static_cast<size_t>(kThumbFileBytes)) return false;
    if (le32(&bytes[0]) != kThumbMagic || le32(&bytes[4]) != kThumbWidth || le32(&bytes[8]) != kThumbHeight)
        return false;
    // The last pixel, 14335, starts at byte 12 + 57340 = 57352 and ends exactly at the file's
    // 57,356 bytes.
    for (int i = 0; i < kThumbPixels; ++i) pixels[i] = le32(&bytes[kThumbHeaderBytes + 4 * i]);
    return true;
}

// Builds the file image in the menu record's own buffer. Nothing is returned, so a picture that
// could not be written does not turn a finished save into a failed one.
void write_thumbnail(StateMenu& menu, const char* path) {
    put_le32(&menu.thumb_file[0], kThumbMagic);
    put_le32(&menu.thumb_file[4], kThumbWidth);
    put_le32(&menu.thumb_file[8], kThumbHeight);
    for (int i = 0; i < kThumbPixels; ++i) put_le32(&menu.thumb_file[kThumbHeaderBytes + 4 * i], menu.pending[i]);
    // Written beside the slot as ".tmp" and moved over: a failed write keeps the old picture.
    platform_write_file_atomic(path, menu.thumb_file, sizeof menu.thumb_file);
}

// A path that is missing, not a regular file or empty reads as "NEW SLOT", and so does a time that
// cannot be turned into text.
void slot_date(const SaveFiles& files, int slot, char* out, size_t size) {
    char path[kSlotPathCapacity];
    savestate_slot_path(files, slot, path, sizeof path);
    PlatformFileStatus status = platform_file_status(path);
    if (status.kind != PlatformEntryKind::regular || status.size == 0) {
        std::snprintf(out, size, "NEW SLOT");
        return;
    }
    // The file time is in nanoseconds and the formatter is given whole seconds; the fraction is
    // dropped.
    std::string date = platform_local_time_text(status.write_time_ns / 1000000000, "%Y-%m-%d %H:%M");
    std::snprintf(out, size, "%s", date.empty() ? "NEW SLOT" : date.c_str());
}

void render_card(StateMenu& menu, int row, int slot) {
    const int W = kStateMenuPanelWidth, H = kStateMenuPanelHeight;
    const bool selected = slot == menu.view.selection;
    // Cards are 106 high at a step of 112, so the tops are 52, 164 and 276. The last card ends at
    // 382, just above the foot bar at 388.
    const int top = 52 + 112 * row;
    overlay_fill_rect(menu.panel, W, H, 20, top, 472, 106, selected ? 0xFF2B2830u : 0xFF191D27u);
    overlay_outline_rect(menu.panel, W, H, 20, top, 472, 106, selected ? kGold : 0xFF303746u);
    char label[24];
    if (slot == kStateMenuQuickSlot) std::snprintf(label, sizeof label, "QUICK");
    else std::snprintf(label, sizeof label, "SLOT %02d", savestate_slot_number(slot));
    overlay_draw_text(menu.panel, W, H, 32, top + 14, label, selected ? kGold : kLabel, 1);

    const int box_x = 108, box_y = top + 3, box_w = 116, box_h = 100;
    if (menu.view.thumb_valid[slot]) {
        const uint32_t* thumb = menu.thumbs[slot];
        for (int y = 0; y < box_h; ++y)
            for (int x = 0; x < box_w; ++x) {
                // Picks the nearest source pixel with integer division. The box's last pixel, x
                // 115 and y 99, reads column 126 and row 110, so the index stays inside the 128 x
                // 112 thumbnail.
                uint32_t p = thumb[(kThumbHeight * y / box_h) * kThumbWidth + kThumbWidth * x / box_w];
                // Writes straight into the panel with no clipping, so the box must lie inside it
                // for every row. Alpha is forced to opaque whatever the file held.
                menu.panel[(box_y + y) * W + box_x + x] = p | 0xFF000000u;
            }
    } else {
        overlay_fill_rect(menu.panel, W, H, box_x, box_y, box_w, box_h, 0xFF242A35u);
        // A slot can hold a state without a usable picture, so the placeholder asks for the slot
        // file itself before choosing its word.
        bool saved = savestate_slot_exists(*menu.files, slot) != 0;
        overlay_draw_text(menu.panel, W, H, 142, top + 46, saved ? "SAVED" : "NEW", saved ? 0xFF9AA3B2u : 0xFF707887u, 1);
    }
    overlay_outline_rect(menu.panel, W, H, box_x, box_y, box_w, box_h, 0xFF3A4352u);

    char date[32];
    slot_date(*menu.files, slot, date, sizeof date);
    overlay_draw_text(menu.panel, W, H, 242, top + 42, date, selected ? kWhite : 0xFFB2B8C2u, 1);
    if (selected) overlay_draw_text(menu.panel, W, H, 420, top + 84, "SELECT", kGold, 1);
}

}  // namespace

// A null or empty load or save key shows as "-", while a missing quick key drops its whole part.
// With "X", "S" and null the line is "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK".
void state_menu_set_keys(StateMenu& menu, const char* load, const char* save, const char* quick) {
    std::string line = "KEYS: ARROWS SLOT  ";
    line += std::string(load && *load ? load : "-") + " LOAD  " + (save && *save ? save : "-") + " SAVE  ESC BACK";
    if (quick && *quick) line += std::string("  ") + quick + " QUICK";
    std::snprintf(menu.view.key_line, sizeof menu.view.key_line, "%s", line.c_str());
    menu.view.dirty = true;
}

const char* state_menu_key_line(StateMenu& menu) {
    // An empty stored line means no keys were set since the start or the last reset.
    return menu.view.key_line[0] ? menu.view.key_line : "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK  Q QUICK";
}

void state_menu_reset(StateMenu& menu) {
    // Replaces the view alone. The file record, the display and the pixel arrays stay, and old
    // thumbnails are hidden by their cleared valid flags. The capture callback and the key line
    // must be set again afterwards.
    menu.view = StateMenuView{};
}

int state_menu_selection(StateMenu& menu) { return menu.view.selection; }
const char* state_menu_status(StateMenu& menu) { return menu.view.status; }
const uint32_t* state_menu_thumbnail(StateMenu& menu, int slot) {
    // The range is tested before the flag is indexed. The pointer leads into the menu's own array,
    // which the next load of the set overwrites.
    return slot >= 0 && slot < kStateMenuSlots && menu.view.thumb_valid[slot] ? menu.thumbs[slot] : nullptr;
}

void state_menu_thumb_path(const SaveFiles& files, int slot, char* out, int capacity) {
    if (!out || capacity <= 0) return;
    char path[kSlotPathCapacity];
    savestate_slot_path(files, slot, path, sizeof path);
    std::snprintf(out, static_cast<size_t>(capacity), "%s.thumb", path);
}

int state_menu_check_chord(StateMenu& menu, Machine& machine, uint32_t buttons) {
    uint32_t previous = menu.view.last_buttons;
    // Stored before any return, so the edge test stays right on calls that open nothing. The chord
    // is 0x804: a step from 0x004 to 0x804 opens the browser, and a second 0x804 does not.
    menu.view.last_buttons = buttons;
    if (menu.view.open || (buttons & kMenuChord) != kMenuChord || (previous & kMenuChord) == kMenuChord) return 0;
    // Scales the last game frame now, since no new one is accepted while the browser is open.
    // Saves made in the browser fall back on this picture when there is no capture.
    take_offered_frame(menu);
    menu.view.open = true;
    menu.view.machine = &machine;
    menu.view.status[0] = '\0';
    // Makes the first render read the thumbnail files again, as slots may have changed while the
    // browser was closed.
    menu.view.thumbs_loaded = false;
    menu.view.repeat.direction = 0;
    menu.view.dirty = true;
    return 1;
}

int state_menu_is_open(StateMenu& menu) { return menu.view.open ? 1 : 0; }

uint32_t state_menu_fresh_buttons(StateMenu& menu, uint32_t buttons) {
    // With 0x804 held back, a word of 0x104 yields 0x100. The held set then shrinks to 0x004, so
    // the released R counts when it is next pressed.
    uint32_t fresh = buttons & ~menu.view.held;
    menu.view.held &= buttons;
    return fresh;
}

void state_menu_suppress(StateMenu& menu, uint32_t buttons) { menu.view.held |= buttons; }

void state_menu_pad(StateMenu& menu, uint32_t buttons, uint32_t now) {
    uint32_t previous = menu.view.last_buttons;
    uint32_t pressed = buttons & ~previous;
    // Shares last_buttons with state_menu_check_chord, so the chord that opened the browser is not
    // seen as new here and does not close it at once. It must be stored before state_menu_close,
    // which copies it into the held set.
    menu.view.last_buttons = buttons;
    if (!menu.view.open) return;
    bool chord_completed = (buttons & kMenuChord) == kMenuChord && (previous & kMenuChord) != kMenuChord;
    // Closing is tested first, so B pressed together with A or X closes without loading or saving.
    if (chord_completed || (pressed & kMenuPadB)) {
        state_menu_close(menu);
        return;
    }
    if ((pressed & (kMenuPadA | kMenuPadX)) && menu.view.machine) {
        // When A and X go down in the same word, A wins and the slot is loaded.
        state_menu_activate(menu, *menu.view.machine, (pressed & kMenuPadA) ? 0 : 1);
        return;
    }
    // Taken from the buttons held, not the fresh presses, because overlay_repeat does the timing.
    // Down wins when both are held.
    int direction = (buttons & kMenuPadDown) ? 1 : (buttons & kMenuPadUp) ? -1 : 0;
    if (overlay_repeat(&menu.view.repeat, direction, now)) state_menu_move(menu, direction);
}

void state_menu_key(StateMenu& menu, int key_code, int repeat) {
    if (!menu.view.open || repeat) return;
    int slot = -1;
    if (key_code == 8 || key_code == 27) {   // Backspace, Escape
        state_menu_close(menu);
        return;
    }
    // '1' gives slot 0 and '9' slot 8. A key outside this list leaves slot at -1 and changes
    // nothing.
    if (key_code >= '1' && key_code <= '9') slot = key_code - '1';
    else if (key_code == '0') slot = 9;
    else if (key_code == '-') slot = 10;
    else if (key_code == '=') slot = 11;
    else if (key_code == 'q') slot = kStateMenuQuickSlot;
    if (slot < 0) return;
    // Number keys move the selection without loading or saving, and the old status goes because it
    // spoke of another action.
    menu.view.selection = slot;
    clear_status(menu);
}

void state_menu_move(StateMenu& menu, int delta) {
    // Wraps at both ends: from slot 0 a step of -1 lands on 12, and from 12 a step of +1 lands on
    // 0. The loops also take steps longer than a full turn.
    int s = menu.view.selection + delta;
    while (s < 0) s += kStateMenuSlots;
    while (s >= kStateMenuSlots) s -= kStateMenuSlots;
    menu.view.selection = s;
    clear_status(menu);
}

namespace {

enum class SlotOutcome { kSaved, kSaveFailed, kEmpty, kLoaded, kLoadFailed };

// The toast of a slot operation, for the browser and the keys alike.
void toast_outcome(StateMenu& menu, int slot, SlotOutcome outcome) {
    if (!menu.display) return;
    Osd& osd = *menu.display;
    // The quick slot has texts of its own because the other toasts name a slot number.
    const bool quick = slot == kStateMenuQuickSlot;
    char text[kOsdTextCapacity];
    switch (outcome) {
    case SlotOutcome::kSaved:
        if (quick) osd_toast(osd, "Quick state saved", kOsdToastDefaultMs);
        else osd_toast_slot_saved(osd, slot);
        return;
    case SlotOutcome::kEmpty:
        if (quick) osd_toast(osd, "Quick slot is empty", kOsdToastDefaultMs);
        else osd_toast_slot_empty(osd, slot);
        return;
    case SlotOutcome::kLoaded:
        if (quick) osd_toast(osd, "Quick state loaded", kOsdToastDefaultMs);
        else osd_toast_slot_loaded(osd, slot);
        return;
    case SlotOutcome::kSaveFailed:
    case SlotOutcome::kLoadFailed: {
        const char* what = outcome == SlotOutcome::kSaveFailed ? "save" : "load";
        if (quick) std::snprintf(text, sizeof text, "Quick %s failed", what);
        else std::snprintf(text, sizeof text, "Slot %d %s failed", savestate_slot_number(slot), what);
        osd_toast(osd, text, kOsdToastDefaultMs);
        return;
    }
    }
}

// After a state was written to the slot: the picture to keep with it (the host's capture, else
// the last frame offered) goes beside it, and the browser's set is read again.
void store_thumbnail(StateMenu& menu, int slot) {
    // The capture counts only if it reports success, positive sizes and an area within the buffer.
    // The product is taken in 64 bits so large sizes cannot overflow int before the comparison.
    int w = 0, h = 0;
    if (menu.view.capture && menu.view.capture(menu.capture_buffer, kStateMenuCapturePixels, &w, &h) && w > 0 && h > 0 &&
        static_cast<int64_t>(w) * h <= kStateMenuCapturePixels) {
        menu.view.offered = nullptr;   // the captured picture wins over the frame offered before it
        state_menu_scale_thumbnail(menu, menu.capture_buffer, w, h);
    } else {
        // While the browser is open nothing is on offer, so the picture scaled at opening stays
        // pending and is the one stored.
        take_offered_frame(menu);
    }
    if (slot < 0 || slot > kStateMenuQuickSlot) return;
    // If no picture was ever scaled, no thumbnail file is written for this save.
    if (menu.view.pending_valid) {
        char thumb[kThumbPathCapacity];
        state_menu_thumb_path(*menu.files, slot, thumb, sizeof thumb);
        write_thumbnail(menu, thumb);
    }
    // Reads the set back from the files, so the cards show what was really stored even if the
    // write above failed.
    state_menu_load_thumbnails(menu);
    menu.view.dirty = true;
}

}  // namespace

// Works on the selected slot. A save leaves the browser open with the result in its status line; a
// successful load closes it so the game goes on.
void state_menu_activate(StateMenu& menu, Machine& machine, int save) {
    const int s = menu.view.selection;
    const bool quick = s == kStateMenuQuickSlot;
    const int number = savestate_slot_number(s);
    SaveFiles& files = *menu.files;
    savestate_make_dirs(files);
    char path[kSlotPathCapacity];
    savestate_slot_path(files, s, path, sizeof path);
    if (save) {
        if (state_menu_save_slot(menu, machine, s)) {
            set_status(menu, quick ? "QUICK STATE SAVED" : "SAVED SLOT %02d", number);
            toast_outcome(menu, s, SlotOutcome::kSaved);
        } else {
            // No toast here, since the open browser shows the failure in its status line.
            set_status(menu, quick ? "QUICK SAVE FAILED" : "SAVE FAILED: SLOT %02d", number);
        }
        return;
    }
    // Asked before loading so an empty slot is reported as empty and not as a failed load.
    if (!savestate_slot_exists(files, s)) {
        set_status(menu, quick ? "QUICK SLOT IS EMPTY" : "SLOT %02d IS EMPTY", number);
        toast_outcome(menu, s, SlotOutcome::kEmpty);
        return;
    }
    if (savestate_load_file(files, machine, path)) {
        toast_outcome(menu, s, SlotOutcome::kLoaded);
        state_menu_close(menu);
    } else {
        set_status(menu, quick ? "QUICK LOAD FAILED" : "LOAD FAILED: SLOT %02d", number);
    }
}

// Leaves status line and toast to the caller. The thumbnail follows only a completed state write,
// so a failed save keeps the slot's earlier picture.
int state_menu_save_slot(StateMenu& menu, Machine& machine, int slot) {
    SaveFiles& files = *menu.files;
    savestate_make_dirs(files);
    char path[kSlotPathCapacity];
    savestate_slot_path(files, slot, path, sizeof path);
    if (!savestate_write_file(files, machine, path)) return 0;
    store_thumbnail(menu, slot);
    return 1;
}

int state_menu_key_slot(StateMenu& menu, Machine& machine, int save, int slot) {
    if (save) {
        const int ok = savestate_slot_op(*menu.files, machine, kSlotOpSave, slot);
        if (ok) store_thumbnail(menu, slot);
        toast_outcome(menu, slot, ok ? SlotOutcome::kSaved : SlotOutcome::kSaveFailed);
        return ok;
    }
    // Read before the load attempt, so a failure can be told apart: "failed" when a state was
    // there, "empty" when none was.
    const bool present = savestate_slot_exists(*menu.files, slot) != 0;
    const int ok = savestate_slot_op(*menu.files, machine, kSlotOpLoad, slot);
    toast_outcome(menu, slot, ok ? SlotOutcome::kLoaded : present ? SlotOutcome::kLoadFailed : SlotOutcome::kEmpty);
    return ok;
}

void state_menu_close(StateMenu& menu) {
    menu.view.status[0] = '\0';
    menu.view.open = false;
    menu.view.machine = nullptr;
    menu.view.repeat.direction = 0;
    // Buttons still down at closing are held back from state_menu_fresh_buttons until released, so
    // the B that closed the browser does not reach the game.
    menu.view.held = menu.view.last_buttons;
    menu.view.dirty = true;
}

void state_menu_scale_thumbnail(StateMenu& menu, const uint32_t* pixels, int width, int height) {
    if (!pixels || width <= 0 || height <= 0) return;
    // Row lengths are in bytes at four per pixel, and the source is taken as packed: 256 pixels
    // wide means 1024 bytes a row.
    overlay_scale_copy(menu.pending, kThumbWidth * 4, kThumbWidth, kThumbHeight, pixels, width * 4, width, height,
                       0xFF000000u);
    menu.view.pending_valid = true;
}

void state_menu_offer_frame(StateMenu& menu, const uint32_t* pixels, int width, int height) {
    // Refused while open, so the frame kept at opening is not replaced by a later one.
    if (menu.view.open || !pixels || width <= 0 || height <= 0) return;
    menu.view.offered = pixels;
    menu.view.offered_width = width;
    menu.view.offered_height = height;
}

void state_menu_set_capture(StateMenu& menu, int (*capture)(uint32_t*, int, int*, int*)) { menu.view.capture = capture; }

void state_menu_load_thumbnails(StateMenu& menu) {
    for (int slot = 0; slot < kStateMenuSlots; ++slot) {
        char path[kThumbPathCapacity];
        state_menu_thumb_path(*menu.files, slot, path, sizeof path);
        // A file that cannot be read or is not a thumbnail clears the slot's flag, which also
        // hides a picture left from an earlier load.
        menu.view.thumb_valid[slot] = read_thumbnail(path, menu.thumbs[slot]);
    }
    // Set even if no slot had a picture, otherwise each redraw would go back to the files.
    menu.view.thumbs_loaded = true;
}

void state_menu_render(StateMenu& menu) {
    const int W = kStateMenuPanelWidth, H = kStateMenuPanelHeight;
    overlay_fill_rect(menu.panel, W, H, 0, 0, W, H, kBackground);
    overlay_fill_rect(menu.panel, W, H, 0, 0, W, 40, kBar);
    overlay_draw_text(menu.panel, W, H, 20, 12, "SAVE STATES", kGold, 2);
    overlay_draw_text(menu.panel, W, H, 384, 16, "SELECT+R MENU", kSoft, 1);
    if (!menu.view.thumbs_loaded) state_menu_load_thumbnails(menu);

    int first = menu.view.selection - 1;
    // Keeps the selection in the middle row except at the ends. Selection 0 shows slots 0 to 2, 5
    // shows 4 to 6, and 12 shows 10 to 12, printed as "11-13 / 13".
    first = first < 0 ? 0 : first > kStateMenuSlots - 3 ? kStateMenuSlots - 3 : first;
    char range[32];
    std::snprintf(range, sizeof range, "%02d-%02d / %02d", first + 1, first + 3, kStateMenuSlots);
    overlay_draw_text(menu.panel, W, H, 20, 42, range, kDim, 1);
    for (int row = 0; row < 3; ++row) render_card(menu, row, first + row);

    overlay_fill_rect(menu.panel, W, H, 0, 388, W, 60, kBar);
    overlay_draw_button(menu.panel, W, H, 20, 398, 'A', 0xFF6BE06Bu);
    overlay_draw_button(menu.panel, W, H, 116, 398, 'X', 0xFF5FA8FFu);
    overlay_draw_button(menu.panel, W, H, 212, 398, 'B', 0xFFFF6B6Bu);
    overlay_draw_text(menu.panel, W, H, 44, 402, "LOAD", kLabel, 1);
    overlay_draw_text(menu.panel, W, H, 140, 402, "SAVE", kLabel, 1);
    overlay_draw_text(menu.panel, W, H, 236, 402, "BACK", kLabel, 1);
    overlay_draw_text(menu.panel, W, H, 316, 402, "UP DOWN SLOT", kDim, 1);
    overlay_draw_text(menu.panel, W, H, 20, 422, state_menu_key_line(menu), kSoft, 1);
    if (menu.view.status[0]) overlay_draw_text(menu.panel, W, H, 20, 436, menu.view.status, kGold, 1);
    // Cleared after drawing, so state_menu_image reuses the panel until something changes again.
    menu.view.dirty = false;
}

// Each output may be null. The pixels returned are the menu's own panel, which the next redraw
// overwrites in place.
int state_menu_image(StateMenu& menu, const uint32_t** pixels, int* width, int* height) {
    if (!menu.view.open) {
        if (pixels) *pixels = nullptr;
        if (width) *width = 0;
        if (height) *height = 0;
        return 0;
    }
    if (menu.view.dirty) state_menu_render(menu);
    if (pixels) *pixels = menu.panel;
    if (width) *width = kStateMenuPanelWidth;
    if (height) *height = kStateMenuPanelHeight;
    return 1;
}

namespace {
// Turns the untyped context back into the menu that state_menu_pump_events passes along with this
// handler.
void browser_key(void* context, int key, int repeat) { state_menu_key(*static_cast<StateMenu*>(context), key, repeat); }
}  // namespace

void state_menu_pump_events(StateMenu& menu, bool* running) { overlay_pump_events(running, kOverlayBrowser, browser_key, &menu); }

void state_menu_present_frozen(StateMenu& menu) {
    const uint32_t* image = nullptr;
    int width = 0, height = 0;
    // Asking for the image also redraws a changed panel. Once the browser has closed, the kind is
    // 0 and the picture is presented without a panel.
    const int shown = state_menu_image(menu, &image, &width, &height) ? kOverlayBrowser : 0;
    overlay_present_frozen(shown, image, width, height, &menu.picture_dumped);
}

void state_menu_selftest_pad_pump(StateMenu& menu, unsigned pass) {
    if (overlay_selftest_pad_pump(pass, kOverlayBrowser, state_menu_is_open(menu) != 0)) state_menu_close(menu);
}
