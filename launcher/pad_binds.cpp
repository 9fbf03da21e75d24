// Per-device pad bindings: default copies, parsing and writing the binding text,
// finding or adding a device, and fixing duplicate bindings.
#include "launcher/pad_binds.h"

#include "launcher/bind_file.h"
#include "platform/platform.h"
#include "base/log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// ---- Family specs ------------------------------------------------------------------------

namespace {

// Keeps pad bindings for each family spec in a static store: one family mapping plus device
// profiles, each with its own mapping, dead zone and name. A public operation first goes through
// hdk_pad_binds_load, which finds the spec's store, reads the file when the path differs from the
// loaded one, repairs duplicates and may write the file back. Edits then change the store and
// rewrite the file at store->path, while queries answer from memory. A failed load gives a null
// store, which the lookups accept, so queries fall back to defaults and edits do nothing. Slot
// pointers last only until the next reload, which clears the device table.
const char* const kPsxActions[] = {
    "up", "down", "left", "right", "triangle", "circle", "cross", "square", "l1", "l2", "r1", "r2",
    "l3", "r3", "start", "select", "ls_up", "ls_down", "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right",
};
// Rows pair with kPsxActions by index, so both tables must change together: row 4 binds triangle
// to "y" and row 9 binds l2 to "lefttrigger". Callers also pass these indices as action numbers,
// so a reordering changes what their numbers mean.
const char* const kPsxDefaults[] = {
    "dpup", "dpdown", "dpleft", "dpright", "y", "b", "a", "x",
    "leftshoulder", "lefttrigger", "rightshoulder", "righttrigger", "leftstick", "rightstick", "start", "back",
    "lefty-", "lefty+", "leftx-", "leftx+", "righty-", "righty+", "rightx-", "rightx+",
};
// The null entry ends the list, because has_marker walks it without a count. A line that begins
// with one of these prefixes shows that the file already has the stick actions.
const char* const kPsxMarkers[] = {"ls_", "rs_", nullptr};
// The [controller] section below is not one of the sections the writer owns, so once it is in a
// file, later writes carry it over unchanged.
const char kPsxHeader[] =
    "; Tarnweld input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";

const char* const kN64Actions[] = {
    "a", "b", "z", "start", "dpad_up", "dpad_down", "dpad_left", "dpad_right", "l", "r",
    "c_up", "c_down", "c_left", "c_right", "stick_up", "stick_down", "stick_left", "stick_right",
};
// Paired by index with kN64Actions: row 2 binds z to "lefttrigger+" and row 10 binds c_up to
// "righty-". A trailing sign is part of the binding text and is stored and compared like any other
// character.
const char* const kN64Defaults[] = {
    "a", "b", "lefttrigger+", "start", "dpup", "dpdown", "dpleft", "dpright", "leftshoulder", "rightshoulder",
    "righty-", "righty+", "rightx-", "rightx+", "lefty-", "lefty+", "leftx-", "leftx+",
};
const char kN64Header[] =
    "; trovik input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n";

const char* const kSnesActions[] = {"up", "down", "left", "right", "select", "start", "a", "b", "x", "y", "l", "r"};
// Paired by index with kSnesActions. The face buttons cross over: rows 6 to 9 bind a to "b", b to
// "a", x to "y" and y to "x".
const char* const kSnesDefaults[] = {"dpup", "dpdown", "dpleft", "dpright", "back", "start",
                                     "b", "a", "y", "x", "leftshoulder", "rightshoulder"};
const char kSnesHeader[] =
    "; velkor input mapping. A SNES button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n";

}  // namespace

// The 24 must equal the length of both psx tables, as the loops index names and defaults by this
// count alone. The address of the spec also serves as the key of its store, so a copy of the spec
// would get a separate store.
const PadSpec hdk_pad_spec_psx = {kPsxActions, kPsxDefaults, 24, 4, 10, 9, kPsxHeader, kPsxMarkers, 0};
const PadSpec hdk_pad_spec_n64 = {kN64Actions, kN64Defaults, 18, 4, 15, 0, kN64Header, nullptr, 4};
const PadSpec hdk_pad_spec_snes = {kSnesActions, kSnesDefaults, 12, 4, 10, 0, kSnesHeader, nullptr, 0};

// ---- Helpers -----------------------------------------------------------------------------

namespace {

// Static storage starts zeroed, and a null spec marks a free entry. Entries are claimed on first
// use and are not given back.
PadBindStore g_stores[HDK_PAD_MAX_STORES];

const char kDefaultFile[] = "input.ini";
const char kEllipsis[] = "\xE2\x80\xA6";

// The loops over actions take their bound from here. A null spec or a negative count gives 0, so
// they do nothing, and a count above HDK_PAD_MAX_ACTIONS is cut to it.
int action_count(const PadSpec* spec) {
    if (!spec || spec->action_count < 0) return 0;
    return spec->action_count > HDK_PAD_MAX_ACTIONS ? HDK_PAD_MAX_ACTIONS : spec->action_count;
}

// Copies at most max characters of src (and never more than the buffer holds).
void copy_cut(char* dst, size_t dst_size, const char* src, size_t max) {
    // A zero size has to leave here, since dst_size - 1 below would wrap around to a huge value.
    if (!dst || dst_size == 0) return;
    size_t n = src ? strlen(src) : 0;
    if (n > max) n = max;
    if (n > dst_size - 1) n = dst_size - 1;
    // A null src has n at 0, so memcpy is never handed a null pointer; the result is then an empty
    // text.
    if (n) memcpy(dst, src, n);
    dst[n] = '\0';
}

// A name as the file gives it, cut to its field (or at a NUL byte in it); a blank the cut
// leaves at the end goes too, as the next read of the written line would drop it.
void copy_name(char (&name)[HDK_PAD_NAME_TEXT], const std::string& value) {
    // When there is no NUL byte, find gives npos and min picks the field size less one, so one
    // expression covers both cuts.
    const std::string text = value.substr(0, std::min(value.find('\0'), size_t(HDK_PAD_NAME_TEXT - 1)));
    copy_cut(name, sizeof name, bind_trim_space_right(text).c_str(), HDK_PAD_NAME_TEXT - 1);
}

int clamp_percent(int v) { return v < 0 ? 0 : v > 100 ? 100 : v; }

bool empty(const char* s) { return !s || !*s; }

// Matches ids byte for byte, so case counts; ids read from the file have been lower-cased before
// they get here. A null store or an empty id gives null, which lets callers pass on the result of
// a failed load without checking it.
PadDeviceSlot* find_used(PadBindStore* store, const char* id) {
    if (!store || empty(id)) return nullptr;
    for (PadDeviceSlot& slot : store->devices)
        if (slot.used && strcmp(slot.id, id) == 0) return &slot;
    return nullptr;
}

// Needs a spec whose marker_prefixes is not null; the caller checks that. One matching line is
// enough, in any section of the file.
bool has_marker(const PadSpec* spec, const std::string& text) {
    for (const std::string& raw : bind_lines_buffered(text, HDK_BIND_LINE_MAX)) {
        std::string line = bind_trim_space_left(raw);
        for (const char* const* m = spec->marker_prefixes; *m; ++m)
            if (line.compare(0, strlen(*m), *m) == 0) return true;
    }
    return false;
}

// The name shown for a remembered controller: its own, or a placeholder built from the id.
void display_name(const PadDeviceSlot& slot, char* out, size_t out_size) {
    if (!out || out_size == 0) return;
    std::string name;
    // The plain name "Gamepad" tells pads apart no better than no name, so it gets the placeholder
    // too.
    if (slot.name[0] && strcmp(slot.name, "Gamepad") != 0) {
        name = slot.name;
    } else {
        size_t len = strlen(slot.id);
        // The placeholder ends with the last 8 characters of the id: a 32-character id is shown
        // from offset 24 on. An id shorter than 8 gives just "Controller", which also keeps the
        // offset from going below zero.
        name = len < 8 ? std::string("Controller") : std::string("Controller ") + kEllipsis + (slot.id + len - 8);
    }
    copy_cut(out, out_size, name.c_str(), out_size - 1);
}

}  // namespace

// ---- Store operations ----------------------------------------------------------------------

PadBindStore* hdk_pad_binds_store_for_spec(const PadSpec* spec) {
    if (!spec) return nullptr;
    // Look for an existing store before claiming a free one, or a spec could end up with two
    // stores whose contents drift apart.
    for (PadBindStore& s : g_stores)
        if (s.spec == spec) return &s;
    for (PadBindStore& s : g_stores) {
        if (!s.spec) {
            memset(&s, 0, sizeof s);
            s.spec = spec;
            return &s;
        }
    }
    log_info("pad_binds", "[pad_binds] no free store for spec %p \xE2\x80\x94 raise HDK_PAD_MAX_STORES\n",
             static_cast<const void*>(spec));
    return nullptr;
}

void hdk_pad_binds_copy_defaults(const PadSpec* spec, char (*mapping)[HDK_PAD_BINDING_TEXT]) {
    if (!spec || !mapping) return;
    for (int i = 0; i < action_count(spec); ++i)
        copy_cut(mapping[i], HDK_PAD_BINDING_TEXT, spec->default_bindings[i], HDK_PAD_BINDING_TEXT - 1);
}

// Sets one row of a mapping from a key and value as read from the file. An unknown key changes
// nothing. Only the first source of a comma list is kept, trimmed and lower-cased: "A, B" is
// stored as "a".
void hdk_pad_binds_set_binding_text(const PadSpec* spec, char (*mapping)[HDK_PAD_BINDING_TEXT], const char* key,
                                    const char* value) {
    if (!spec || !mapping || !key) return;
    std::string k = bind_lower(key, 31);
    int action = -1;
    for (int i = 0; i < action_count(spec) && action < 0; ++i)
        if (k == spec->action_names[i]) action = i;
    if (action < 0) return;
    std::string v = std::string(value ? value : "").substr(0, HDK_PAD_BINDING_TEXT - 1);
    size_t comma = v.find(',');
    if (comma != std::string::npos) v.resize(comma);
    v = bind_lower(bind_trim_space(v), HDK_PAD_BINDING_TEXT - 1);
    // An empty row means unbound. The writer turns it back into "none", so an unbound action
    // survives a write and a read instead of returning to its default.
    if (v == "none" || v == "disabled") v.clear();
    copy_cut(mapping[action], HDK_PAD_BINDING_TEXT, v.c_str(), HDK_PAD_BINDING_TEXT - 1);
}

// An id the file can carry both as a [gamepads] key and in a [mapping.<id>] header and read
// back as the same id: no blank at either end (the reader trims them), no '=' (it ends a key),
// no ']' (it ends a header), no control character, and not beginning with '[', '#' or ';' (a
// key line so begun reads as a header or a comment). A profile is never made under another
// id, so the writer never writes one that reads back as something else.
static bool id_is_storable(const char* id) {
    if (empty(id)) return false;
    const size_t n = strlen(id);
    if (bind_is_space(id[0]) || bind_is_space(id[n - 1]) || id[0] == '[' || id[0] == '#' || id[0] == ';') return false;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(id[i]);
        if (c < 0x20 || c == 0x7F || c == '=' || c == ']') return false;
    }
    return true;
}

// Returns the profile for an id, making one in the first free slot if needed. The result is null
// when the id cannot be stored or every slot is taken; the editing operations then stop without
// writing.
PadDeviceSlot* hdk_pad_binds_find_or_add_device(PadBindStore* store, const char* id) {
    if (!store || !store->spec) return nullptr;
    char cut[HDK_PAD_ID_TEXT];
    // Cut before the lookup, so that an overlong id is compared in the same shortened form in
    // which it would be stored.
    copy_cut(cut, sizeof cut, id, HDK_PAD_ID_TEXT - 1);
    if (PadDeviceSlot* slot = find_used(store, cut)) return slot;
    if (!id_is_storable(cut)) return nullptr;
    const PadSpec* spec = store->spec;
    for (PadDeviceSlot& slot : store->devices) {
        if (slot.used) continue;
        memset(&slot, 0, sizeof slot);
        slot.used = 1;
        slot.deadzone = spec->default_deadzone;
        memcpy(slot.id, cut, sizeof cut);
        // A new profile starts from the family mapping; what that leaves unbound takes the default.
        hdk_pad_binds_copy_defaults(spec, slot.mapping);
        // The rows are copied once. Later changes to the store's mapping do not reach a profile
        // that already exists.
        for (int i = 0; i < action_count(spec); ++i)
            if (store->mapping[i][0]) memcpy(slot.mapping[i], store->mapping[i], HDK_PAD_BINDING_TEXT);
        return &slot;
    }
    return nullptr;
}

// Reads the file into the store; the answer tells a missing file from one that cannot be read.
static BindRead parse_store(PadBindStore* store, const char* path) {
    const PadSpec* spec = store->spec;
    // Defaults go in and devices go out before the file is opened. A missing or unreadable file
    // thus leaves a usable store, and actions the file does not mention keep their defaults.
    hdk_pad_binds_copy_defaults(spec, store->mapping);
    memset(store->devices, 0, sizeof store->devices);
    std::string text;
    BindRead status = bind_file_read(path ? path : kDefaultFile, &text);
    if (status != BindRead::ok) return status;

    std::string section;
    for (const std::string& line : bind_setting_lines(text, HDK_BIND_LINE_MAX)) {
        if (line[0] == '[') {
            section = bind_lower(bind_section_name(line), HDK_INI_SECTION_MAX);
            // The header alone creates the profile, so a section without any rows still counts as
            // a known device. The length test demands at least one character after "mapping.".
            if (section.size() > 8 && section.compare(0, 8, "mapping.") == 0)
                hdk_pad_binds_find_or_add_device(store, section.c_str() + 8);
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = bind_trim_space_right(line.substr(0, eq));
        std::string value = bind_trim_space_left(line.substr(eq + 1));
        if (section == "mapping") {
            hdk_pad_binds_set_binding_text(spec, store->mapping, key.c_str(), value.c_str());
        } else if (section.size() > 8 && section.compare(0, 8, "mapping.") == 0) {
            // The same cut as in hdk_pad_binds_find_or_add_device, so a long section id finds the
            // slot its header made.
            std::string id = section.substr(8, HDK_PAD_ID_TEXT - 1);
            PadDeviceSlot* slot = find_used(store, id.c_str());
            // The header's id was refused or the table was full, so the rows of this section have
            // nowhere to go.
            if (!slot) continue;
            std::string k = bind_lower(key, 31);
            if (k == "deadzone") {
                // atoi gives 0 for text that is not a number, and the clamp holds the rest to
                // 0..100: "150" becomes 100.
                slot->deadzone = clamp_percent(atoi(value.c_str()));
            } else if (k == "name_custom") {
                slot->name_custom = atoi(value.c_str()) != 0 ? 1 : 0;
            } else if (k == "name") {
                // [gamepads] names the pad; a name in the profile only fills a gap.
                if (!slot->name[0]) copy_name(slot->name, value);
            } else {
                hdk_pad_binds_set_binding_text(spec, slot->mapping, key.c_str(), value.c_str());
            }
        } else if (section == "gamepads") {
            std::string id = bind_lower(key, HDK_PAD_ID_TEXT - 1);
            // A listed pad gets a profile even without a section of its own. The name is
            // overwritten without a check, so [gamepads] wins whether it stands before or after
            // the profile.
            if (PadDeviceSlot* slot = hdk_pad_binds_find_or_add_device(store, id.c_str())) copy_name(slot->name, value);
        }
    }
    return BindRead::ok;
}

// Only reads: it neither repairs duplicates nor sets the store's path or loaded flag, which is the
// work of hdk_pad_binds_load.
void hdk_pad_binds_parse(PadBindStore* store, const char* path) {
    if (store && store->spec) parse_store(store, path);
}

// Repairs only the rows from repair_start over repair_span, clipped to the action count: a start
// of 4 and a span of 4 check rows 4 to 7. Returns 1 if a row changed, so the caller knows to save.
int hdk_pad_binds_fix_duplicates(const PadSpec* spec, char (*mapping)[HDK_PAD_BINDING_TEXT]) {
    if (!spec || !mapping) return 0;
    int start = spec->repair_start < 0 ? 0 : spec->repair_start;
    int end = start + (spec->repair_span < 0 ? 0 : spec->repair_span);
    if (end > action_count(spec)) end = action_count(spec);
    int changed = 0;
    for (int i = start; i < end; ++i) {
        const char* own_default = spec->default_bindings[i];
        // An unbound row is a valid choice and a row on its own default needs no repair, so both
        // are left alone.
        if (!mapping[i][0] || strcmp(mapping[i], own_default) == 0) continue;
        // i took the default of j while j still holds it: i was moved there by mistake.
        for (int j = start; j < end; ++j) {
            if (j == i) continue;
            // Both tests are needed to tell a duplicate from a swap. If up and down both hold
            // "dpdown", up goes back to "dpup"; if up holds "dpdown" and down holds "dpup", down
            // is off its default and neither row is touched.
            if (strcmp(mapping[j], spec->default_bindings[j]) == 0 && strcmp(mapping[i], spec->default_bindings[j]) == 0) {
                copy_cut(mapping[i], HDK_PAD_BINDING_TEXT, own_default, HDK_PAD_BINDING_TEXT - 1);
                changed = 1;
                break;
            }
        }
    }
    return changed;
}

// Gives the store for a spec, ready for use, or null when the spec is null or no store is free. A
// spec has one store, so loading a second path replaces what was read from the first.
PadBindStore* hdk_pad_binds_load(const PadSpec* spec, const char* path) {
    PadBindStore* store = hdk_pad_binds_store_for_spec(spec);
    if (!store) return nullptr;
    // The same path is served from memory, so changes made to the file from outside are not seen.
    // A null path skips this shortcut and reads the default file again.
    if (store->loaded && path && store->path[0] && strcmp(store->path, path) == 0) return store;
    copy_cut(store->path, sizeof store->path, path ? path : kDefaultFile, HDK_PAD_PATH_TEXT - 1);

    BindRead status = parse_store(store, store->path);
    int changed = hdk_pad_binds_fix_duplicates(spec, store->mapping);
    // Each profile has its own mapping, so each is repaired separately; one change anywhere is
    // enough to rewrite the file.
    for (PadDeviceSlot& slot : store->devices)
        if (slot.used) changed |= hdk_pad_binds_fix_duplicates(spec, slot.mapping);

    // A missing file is created with the defaults. An intact file that needed no repair is not
    // rewritten here.
    if (status == BindRead::missing || (status == BindRead::ok && changed)) {
        hdk_pad_binds_write(store, store->path);
    } else if (status == BindRead::ok && spec->marker_prefixes) {
        // An older file lacks the later actions; writing it adds them.
        std::string text;
        if (bind_file_read(store->path, &text) == BindRead::ok && !has_marker(spec, text))
            hdk_pad_binds_write(store, store->path);
    }
    // A file that is there but cannot be read keeps its contents: the store runs on defaults.
    store->loaded = 1;
    return store;
}

// Rewrites the file from the store: foreign lines first, then [gamepads], [mapping] and one
// section per device. Returns 1 on success and 0 on failure. Comments and unknown keys inside the
// store's own sections are lost, as those sections are built anew.
int hdk_pad_binds_write(PadBindStore* store, const char* path) {
    if (!store || !store->spec) return 0;
    const PadSpec* spec = store->spec;
    const char* file = path ? path : kDefaultFile;
    int count = action_count(spec);
    int width = spec->name_column_width;
    if (width < 1) {
        // 11 is the length of "name_custom", the longer of the two extra keys in a device section,
        // so the equals signs line up. The padding has no effect on reading, where keys are
        // trimmed.
        width = 11;
        for (int i = 0; i < count; ++i)
            if (static_cast<int>(strlen(spec->action_names[i])) > width) width = static_cast<int>(strlen(spec->action_names[i]));
    }

    std::string old;
    // An unreadable file must not be replaced, since the foreign lines in it could not be carried
    // over. A missing file goes on with empty text.
    if (bind_file_read(file, &old) == BindRead::unreadable) return 0;

    // Keep every line outside the store's own sections; blank lines fall away in the split.
    std::string out;
    // Starts false so that lines before the first header, such as the opening comments, are kept.
    bool owned = false;
    size_t pos = 0;
    while (pos < old.size()) {
        size_t nl = old.find('\n', pos);
        std::string line = old.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? old.size() : nl + 1;
        if (line.empty()) continue;
        size_t p = bind_skip_blanks(line);
        if (p < line.size() && line[p] == '[') {
            size_t close = line.find(']', p + 1);
            // A header without a closing bracket takes the rest of the line as its name.
            std::string name = bind_lower(line.substr(p + 1, close == std::string::npos ? std::string::npos : close - p - 1),
                                          HDK_INI_SECTION_MAX);
            // The decision holds until the next header, so the rows below an owned header are
            // dropped with it, and a foreign header turns copying on again.
            owned = name == "mapping" || name.compare(0, 8, "mapping.") == 0 || name == "gamepads";
        }
        if (!owned) out += line + "\n";
    }
    // Only a file with nothing to keep gets the standard header; otherwise it would be added again
    // at each write.
    if (out.empty() && spec->new_file_header) out = spec->new_file_header;

    auto entry = [&](const char* key, const char* value) {
        char buf[HDK_PAD_BINDING_TEXT + 64];
        snprintf(buf, sizeof buf, "%-*s = %s\n", width, key, value);
        out += buf;
    };
    auto actions = [&](const char (*mapping)[HDK_PAD_BINDING_TEXT]) {
        for (int i = 0; i < count; ++i) entry(spec->action_names[i], mapping[i][0] ? mapping[i] : "none");
    };

    bool any_name = false;
    for (const PadDeviceSlot& slot : store->devices) any_name |= slot.used && slot.name[0];
    // Pads without a name are left out of this list, and the section is omitted when no pad has
    // one. Such pads are still remembered through their [mapping.<id>] section.
    if (any_name) {
        out += "[gamepads]\n";
        for (const PadDeviceSlot& slot : store->devices)
            if (slot.used && slot.name[0]) out += std::string(slot.id) + " = " + slot.name + "\n";
        out += "\n";
    }
    out += "[mapping]\n";
    actions(store->mapping);
    out += "\n";
    for (const PadDeviceSlot& slot : store->devices) {
        if (!slot.used) continue;
        out += std::string("[mapping.") + slot.id + "]\n";
        entry("deadzone", std::to_string(clamp_percent(slot.deadzone)).c_str());
        entry("name_custom", slot.name_custom ? "1" : "0");
        actions(slot.mapping);
        out += "\n";
    }
    return bind_file_write(file, out) ? 1 : 0;
}

// ---- Public operations -------------------------------------------------------------------

int hdk_pad_binds_get_deadzone(const PadSpec* spec, const char* path, const char* id) {
    int fallback = spec ? spec->default_deadzone : 0;
    PadBindStore* store = hdk_pad_binds_load(spec, path);
    PadDeviceSlot* slot = find_used(store, id);
    return slot ? clamp_percent(slot->deadzone) : fallback;
}

void hdk_pad_binds_forget_device(const PadSpec* spec, const char* path, const char* id) {
    PadBindStore* store = hdk_pad_binds_load(spec, path);
    PadDeviceSlot* slot = find_used(store, id);
    if (!slot) return;
    // Zeroing clears the used flag, which frees the slot for another device and keeps the id out
    // of both [gamepads] and the device sections at the write below.
    memset(slot, 0, sizeof *slot);
    hdk_pad_binds_write(store, store->path);
}

// Finds the n-th remembered device, counting from 0 and over used slots only, so forgetting one
// moves the later ones down. Returns 0 past the end; the outputs are then left as they were.
// Either output may be null.
int hdk_pad_binds_device_at(const PadSpec* spec, const char* path, int n, char* id_out, size_t id_size,
                            char* name_out, size_t name_size) {
    PadBindStore* store = hdk_pad_binds_load(spec, path);
    if (!store || n < 0) return 0;
    for (const PadDeviceSlot& slot : store->devices) {
        if (!slot.used) continue;
        // With slots 0 and 2 in use and n at 1, slot 0 lowers n to 0 and slot 2 is the answer.
        if (n-- > 0) continue;
        if (id_out && id_size > 0) copy_cut(id_out, id_size, slot.id, id_size - 1);
        if (name_out && name_size > 0) display_name(slot, name_out, name_size);
        return 1;
    }
    return 0;
}

int hdk_pad_binds_device_count(const PadSpec* spec, const char* path) {
    PadBindStore* store = hdk_pad_binds_load(spec, path);
    int count = 0;
    if (store)
        for (const PadDeviceSlot& slot : store->devices) count += slot.used ? 1 : 0;
    return count;
}

// Gives the text to show for an action: the device's row, else the family row, else the built-in
// default, passing over empty ones. "(unbound)" remains when all three are empty, the action is
// out of range or there is no store.
void hdk_pad_binds_get_binding(const PadSpec* spec, const char* path, const char* id, int action, char* out,
                               size_t out_size) {
    if (!out || out_size < 1) return;
    PadBindStore* store = hdk_pad_binds_load(spec, path);
    const char* text = "(unbound)";
    if (store && action >= 0 && action < action_count(spec)) {
        PadDeviceSlot* slot = find_used(store, id);
        if (slot && slot->mapping[action][0]) text = slot->mapping[action];
        else if (store->mapping[action][0]) text = store->mapping[action];
        else if (!empty(spec->default_bindings[action])) text = spec->default_bindings[action];
    }
    copy_cut(out, out_size, text, out_size - 1);
}

// Gives the stored name as it is, empty for an unknown device, unlike hdk_pad_binds_device_at,
// which puts a placeholder in its place.
void hdk_pad_binds_get_device_name(const PadSpec* spec, const char* path, const char* id, char* out,
                                   size_t out_size) {
    if (!out || out_size < 1) return;
    PadDeviceSlot* slot = find_used(hdk_pad_binds_load(spec, path), id);
    copy_cut(out, out_size, slot ? slot->name : "", out_size - 1);
}

int hdk_pad_binds_has_custom_name(const PadSpec* spec, const char* path, const char* id) {
    PadDeviceSlot* slot = find_used(hdk_pad_binds_load(spec, path), id);
    return slot ? slot->name_custom : 0;
}

// An id not seen before gets a new profile. An empty name is refused, so this cannot be used to
// clear a name.
void hdk_pad_binds_rename_device(const PadSpec* spec, const char* path, const char* id, const char* name) {
    PadBindStore* store = hdk_pad_binds_load(spec, path);
    if (!store || empty(id) || empty(name)) return;
    PadDeviceSlot* slot = hdk_pad_binds_find_or_add_device(store, id);
    if (!slot) return;
    copy_cut(slot->name, sizeof slot->name, name, HDK_PAD_NAME_TEXT - 1);
    slot->name_custom = 1;
    hdk_pad_binds_write(store, store->path);
}

void hdk_pad_binds_reset_device(const PadSpec* spec, const char* path, const char* id) {
    PadBindStore* store = hdk_pad_binds_load(spec, path);
    if (!store || empty(id)) return;
    PadDeviceSlot* slot = hdk_pad_binds_find_or_add_device(store, id);
    if (!slot) return;
    // Takes the built-in defaults, not the family mapping a new profile starts from. Name and dead
    // zone stay as they are.
    hdk_pad_binds_copy_defaults(spec, slot->mapping);
    hdk_pad_binds_write(store, store->path);
}

// Stores a device's name, custom flag and dead zone, but not its mapping, and makes the profile if
// it is new. An empty name keeps the old one, while the custom flag is replaced in either case.
void hdk_pad_binds_save_device(const PadSpec* spec, const char* path, const char* id, const char* name, int custom,
                               int deadzone) {
    PadBindStore* store = hdk_pad_binds_load(spec, path);
    if (!store || empty(id)) return;
    PadDeviceSlot* slot = hdk_pad_binds_find_or_add_device(store, id);
    if (!slot) return;
    if (!empty(name)) copy_cut(slot->name, sizeof slot->name, name, HDK_PAD_NAME_TEXT - 1);
    slot->name_custom = custom != 0 ? 1 : 0;
    // A negative dead zone asks for the spec's default; 130 is held to 100 on the next line.
    if (deadzone < 0) deadzone = spec->default_deadzone < 0 ? 0 : spec->default_deadzone;
    slot->deadzone = deadzone > 100 ? 100 : deadzone;
    hdk_pad_binds_write(store, store->path);
}

// Swaps the file name at the end of base for another one: when the name in base starts at offset
// 6, as in "saves/pads.cfg", "input.ini" gives "saves/input.ini". A null base gives the name
// alone, and an empty name gives an empty text.
void hdk_path_beside_file(const char* base, const char* name, char* out, size_t out_size) {
    if (!out || out_size < 1) return;
    if (empty(name)) {
        out[0] = '\0';
        return;
    }
    std::string result = name;
    if (base) {
        result = std::string(base, platform_path_name_start(base)) + name;
    }
    copy_cut(out, out_size, result.c_str(), out_size - 1);
}

// ---- psx and n64 entry points -------------------------------------------------------------

int hdk_psx_pad_deadzone(const char* path, const char* id) { return hdk_pad_binds_get_deadzone(&hdk_pad_spec_psx, path, id); }
void hdk_psx_pad_forget(const char* path, const char* id) { hdk_pad_binds_forget_device(&hdk_pad_spec_psx, path, id); }
int hdk_psx_pad_device_at(const char* path, int n, char* id_out, size_t id_size, char* name_out, size_t name_size) {
    return hdk_pad_binds_device_at(&hdk_pad_spec_psx, path, n, id_out, id_size, name_out, name_size);
}
int hdk_psx_pad_device_count(const char* path) { return hdk_pad_binds_device_count(&hdk_pad_spec_psx, path); }
void hdk_psx_pad_binding(const char* path, const char* id, int action, char* out, size_t out_size) {
    hdk_pad_binds_get_binding(&hdk_pad_spec_psx, path, id, action, out, out_size);
}
void hdk_psx_pad_device_name(const char* path, const char* id, char* out, size_t out_size) {
    hdk_pad_binds_get_device_name(&hdk_pad_spec_psx, path, id, out, out_size);
}
int hdk_psx_pad_has_custom_name(const char* path, const char* id) {
    return hdk_pad_binds_has_custom_name(&hdk_pad_spec_psx, path, id);
}
void hdk_psx_pad_rename(const char* path, const char* id, const char* name) {
    hdk_pad_binds_rename_device(&hdk_pad_spec_psx, path, id, name);
}
void hdk_psx_pad_reset(const char* path, const char* id) { hdk_pad_binds_reset_device(&hdk_pad_spec_psx, path, id); }
void hdk_psx_pad_save(const char* path, const char* id, const char* name, int custom, int deadzone) {
    hdk_pad_binds_save_device(&hdk_pad_spec_psx, path, id, name, custom, deadzone);
}

void hdk_n64_pad_forget(const char* path, const char* id) { hdk_pad_binds_forget_device(&hdk_pad_spec_n64, path, id); }
void hdk_n64_pad_binding(const char* path, const char* id, int action, char* out, size_t out_size) {
    hdk_pad_binds_get_binding(&hdk_pad_spec_n64, path, id, action, out, out_size);
}
int hdk_n64_pad_has_custom_name(const char* path, const char* id) {
    return hdk_pad_binds_has_custom_name(&hdk_pad_spec_n64, path, id);
}
void hdk_n64_pad_rename(const char* path, const char* id, const char* name) {
    hdk_pad_binds_rename_device(&hdk_pad_spec_n64, path, id, name);
}
void hdk_n64_pad_reset(const char* path, const char* id) { hdk_pad_binds_reset_device(&hdk_pad_spec_n64, path, id); }
void hdk_n64_pad_save(const char* path, const char* id, const char* name, int custom, int deadzone) {
    hdk_pad_binds_save_device(&hdk_pad_spec_n64, path, id, name, custom, deadzone);
}
// Callers pass the result as the path of the other n64 calls to keep the bindings in the directory
// of base.
void hdk_n64_pad_file_path(const char* base, char* out, size_t out_size) {
    hdk_path_beside_file(base, "input.ini", out, out_size);
}
