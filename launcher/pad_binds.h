// pad_binds store: for one console family, which SDL gamepad source drives each action, as one
// family-wide mapping and up to sixteen per-controller profiles keyed by the SDL joystick GUID
// text. Kept in an INI-style file ("input.ini" by default) whose other sections are kept.
//
// File layout (keys of the two mapping sections padded to the family's name column):
//   [gamepads]              guid = display name, one line per remembered pad with a name
//   [mapping]               action = binding, "none" when unbound
//   [mapping.<guid>]        deadzone, name_custom, then the actions as in [mapping]
// A binding is a lower-case SDL source name ("dpup", "leftshoulder") or an axis with a
// direction sign ("lefty-"); an empty text is unbound.
#pragma once

#include "launcher/launcher_limits.h"

#include <cstddef>

struct PadSpec {
    const char* const* action_names;      // lower case, as the file's keys
    const char* const* default_bindings;  // one per action
    int action_count;                     // at most 24 are used
    int repair_span;                      // actions in the duplicate-repair window
    int default_deadzone;                 // percent
    int name_column_width;                // below 1: the longest action name, at least 11
    const char* new_file_header;          // written at the top of a file that holds nothing else
    const char* const* marker_prefixes;   // null-terminated; a file without any is rewritten at load
    int repair_start;                     // first action of the duplicate-repair window
};

struct PadDeviceSlot {
    char id[HDK_PAD_ID_TEXT];
    char name[HDK_PAD_NAME_TEXT];
    int name_custom;
    int deadzone;
    char mapping[HDK_PAD_MAX_ACTIONS][HDK_PAD_BINDING_TEXT];
    int used;
};

struct PadBindStore {
    const PadSpec* spec;   // null while the store is free
    char mapping[HDK_PAD_MAX_ACTIONS][HDK_PAD_BINDING_TEXT];
    PadDeviceSlot devices[HDK_PAD_MAX_DEVICES];
    int loaded;
    char path[HDK_PAD_PATH_TEXT];
};

extern const PadSpec hdk_pad_spec_psx;
extern const PadSpec hdk_pad_spec_n64;
extern const PadSpec hdk_pad_spec_snes;

// ---- Store operations (a null path means "input.ini") ------------------------------------
PadBindStore* hdk_pad_binds_store_for_spec(const PadSpec* spec);
// The loaded store. The file is read again only for a path other than the remembered one, or
// a null path. A missing file, or one that needed a repair or lacks the family's markers, is
// written anew; a file that is there but cannot be read is never rewritten.
PadBindStore* hdk_pad_binds_load(const PadSpec* spec, const char* path);
void hdk_pad_binds_parse(PadBindStore* store, const char* path);
int hdk_pad_binds_fix_duplicates(const PadSpec* spec, char (*mapping)[HDK_PAD_BINDING_TEXT]);
void hdk_pad_binds_set_binding_text(const PadSpec* spec, char (*mapping)[HDK_PAD_BINDING_TEXT], const char* key,
                                    const char* value);
PadDeviceSlot* hdk_pad_binds_find_or_add_device(PadBindStore* store, const char* id);
void hdk_pad_binds_copy_defaults(const PadSpec* spec, char (*mapping)[HDK_PAD_BINDING_TEXT]);
// Rewrites the file through "path.tmp" and a move. Returns 1 when written; 0 when the write
// failed or the old file is there but cannot be read (its foreign sections would be lost).
int hdk_pad_binds_write(PadBindStore* store, const char* path);

// ---- Public operations ---------------------------------------------------------------
int hdk_pad_binds_get_deadzone(const PadSpec* spec, const char* path, const char* id);
void hdk_pad_binds_forget_device(const PadSpec* spec, const char* path, const char* id);
int hdk_pad_binds_device_at(const PadSpec* spec, const char* path, int n, char* id_out, size_t id_size,
                            char* name_out, size_t name_size);
int hdk_pad_binds_device_count(const PadSpec* spec, const char* path);
void hdk_pad_binds_get_binding(const PadSpec* spec, const char* path, const char* id, int action, char* out,
                               size_t out_size);
void hdk_pad_binds_get_device_name(const PadSpec* spec, const char* path, const char* id, char* out,
                                   size_t out_size);
int hdk_pad_binds_has_custom_name(const PadSpec* spec, const char* path, const char* id);
void hdk_pad_binds_rename_device(const PadSpec* spec, const char* path, const char* id, const char* name);
void hdk_pad_binds_reset_device(const PadSpec* spec, const char* path, const char* id);
void hdk_pad_binds_save_device(const PadSpec* spec, const char* path, const char* id, const char* name, int custom,
                               int deadzone);
// out = the folder of base (through its last '/' or '\\') followed by name.
void hdk_path_beside_file(const char* base, const char* name, char* out, size_t out_size);

// ---- psx and n64 entry points: the operations above with the family's spec ---------------
int hdk_psx_pad_deadzone(const char* path, const char* id);
void hdk_psx_pad_forget(const char* path, const char* id);
int hdk_psx_pad_device_at(const char* path, int n, char* id_out, size_t id_size, char* name_out, size_t name_size);
int hdk_psx_pad_device_count(const char* path);
void hdk_psx_pad_binding(const char* path, const char* id, int action, char* out, size_t out_size);
void hdk_psx_pad_device_name(const char* path, const char* id, char* out, size_t out_size);
int hdk_psx_pad_has_custom_name(const char* path, const char* id);
void hdk_psx_pad_rename(const char* path, const char* id, const char* name);
void hdk_psx_pad_reset(const char* path, const char* id);
void hdk_psx_pad_save(const char* path, const char* id, const char* name, int custom, int deadzone);

void hdk_n64_pad_forget(const char* path, const char* id);
void hdk_n64_pad_binding(const char* path, const char* id, int action, char* out, size_t out_size);
int hdk_n64_pad_has_custom_name(const char* path, const char* id);
void hdk_n64_pad_rename(const char* path, const char* id, const char* name);
void hdk_n64_pad_reset(const char* path, const char* id);
void hdk_n64_pad_save(const char* path, const char* id, const char* name, int custom, int deadzone);
void hdk_n64_pad_file_path(const char* base, char* out, size_t out_size);
