// The table through which a launcher shows and edits the mod system without any of its types:
// every function takes and returns only integers, NUL-terminated narrow texts and the
// fixed-size records below, which the caller owns. The table is one constant; the host hands
// it to a launcher only while the runtime is ready (snes_mod_runtime_launcher_provider_c).
//
// Calls. Slot 0 is a context pointer (null here) that the launcher passes back as the first
// argument of every function, which ignores it. A launcher calls a slot only when it is not
// null. Package ids name the package's active version, except in the version functions.
// Results are 1 (done) or 0; a null pointer argument (the commit's ROM path aside) or a
// negative index gives 0 at once, and so does a lookup that finds nothing, leaving the last
// error as it was. A change clears the last error; a refused one leaves its reason there,
// read back through `error`. Changes stay in memory until a commit writes the state file.
// Every function catches every exception and reports it as the host's entry points do.
//
// Records. A record is written only on a result of 1, and then whole: zeros first, texts
// NUL-terminated and cut to their field less one byte. Ids and versions always arrive whole:
// the manifest refuses longer ones. Reserved spans stay zero. Layouts are part of the contract
// with launchers built apart from this program, so every size and offset is pinned below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mods/mods_limits.h"

struct ProviderPackageInfo {
    char id[96];
    char version[32];  // of the active package
    char name[128];
    char author[96];
    char reserved_352[2564];
    char description[512];
    char license[64];
    char reserved_3492[384];
    char status[256];  // "Needs attention", "Enabled" or "Installed"
    int32_t any_enabled;
    int32_t option_count;     // options of the package's features
    int32_t removable;        // 0 for the engine-owned package
    int32_t needs_attention;  // a pending diagnostic names the package
};

struct ProviderVersionInfo {
    char version[32];
    int32_t active;
    int32_t removable;  // 0 for the active version while one of its features is on
};

struct ProviderFeatureInfo {
    char feature_id[96];
    char package_id[96];
    char version[32];
    char package_name[128];
    char feature_name[128];
    char author[96];  // the package's
    char reserved_576[2564];
    char description[512];
    char reserved_3652[384];
    char group[96];
    char status[256];  // "Needs attention", "Enabled", "Disabled"; the engine-owned feature:
                       // "Capturing (<source>)" or "Disabled (<source>)"
    int32_t enabled;
    int32_t option_count;
    int32_t needs_attention;
    int32_t uses_camera_controls;  // never set here
    int32_t hidden;                // the engine-owned feature while the coverage mod is not exposed
    int32_t reserved_4408;
    int32_t quick_toggle;      // never set here
    int32_t forces_vsync_off;  // never set here
};

struct ProviderOptionInfo {
    char id[96];
    char label[128];
    char description[512];
    char group[96];
    char value[128];          // the effective value
    char default_value[128];  // the manifest default
    int32_t type;             // 0 boolean, 1 choice, 2 integer
    int32_t reserved_1092;
    int64_t min;
    int64_t max;
    int64_t step;
    int32_t choice_count;
    int32_t reserved_1124;
};

struct ProviderChoiceInfo {
    char value[128];
    char label[128];
};

struct ProviderDiagnosticInfo {
    int32_t severity;  // always 2
    char subject[192];
    char message[512];
    char related_package_id[96];
    char related_feature_id[96];
};

struct ProviderResourceInfo {
    char id[96];
    char label[128];
    char description[512];
    char path[1024];  // as configured
    char status[256];
    char file_patterns[128];
    char file_description[128];
    int32_t required;
    int32_t ok;  // the verdict on the path
    char format[64];
};

// 34 pointer-sized slots.
struct LauncherProvider {
    void* context;  // 0
    int (*package_count)(void* context);
    int (*package_get)(void* context, int index, ProviderPackageInfo* out);
    // Packages have no options of their own: slots 3, 4 and 11 always answer 0.
    int (*option_get)(void* context, const char* package_id, int index, ProviderOptionInfo* out);
    int (*choice_get)(void* context, const char* package_id, const char* option_id, int index,
                      ProviderChoiceInfo* out);
    int (*version_count)(void* context, const char* package_id);
    int (*version_get)(void* context, const char* package_id, int index, ProviderVersionInfo* out);
    int (*install)(void* context, const char* archive_path);
    int (*remove)(void* context, const char* package_id, const char* version);
    int (*enable)(void* context, const char* package_id, int on);
    int (*select)(void* context, const char* package_id, const char* version);
    int (*set_option)(void* context, const char* package_id, const char* option_id, const char* value);
    int (*commit)(void* context, const char* rom_path);
    const char* (*error)(void* context);
    int (*feature_count)(void* context);
    int (*feature_get)(void* context, int index, ProviderFeatureInfo* out);
    int (*feature_option_get)(void* context, const char* package_id, const char* feature_id, int index,
                              ProviderOptionInfo* out);
    int (*feature_choice_get)(void* context, const char* package_id, const char* feature_id, const char* option_id,
                              int index, ProviderChoiceInfo* out);
    int (*feature_enable)(void* context, const char* package_id, const char* feature_id, int on);
    int (*feature_set_option)(void* context, const char* package_id, const char* feature_id, const char* option_id,
                              const char* value);
    int (*diagnostic_count)(void* context, const char* package_id, const char* feature_id);
    int (*diagnostic_get)(void* context, const char* package_id, const char* feature_id, int index,
                          ProviderDiagnosticInfo* out);
    const char* archive_extension;     // 22: ".snesmod"
    const char* archive_dialog_label;  // 23: the file dialog's filter label
    const void* reserved_24;
    int (*feature_resource_count)(void* context, const char* package_id, const char* feature_id);
    int (*feature_resource_get)(void* context, const char* package_id, const char* feature_id, int index,
                                ProviderResourceInfo* out);
    int (*feature_resource_set_path)(void* context, const char* package_id, const char* feature_id,
                                     const char* resource_id, const char* path);
    // 28 to 33. A launcher reads slot 30 as a 32-bit value: while it is 0 (always, here), a
    // hidden feature is listed only while it is enabled.
    const void* reserved_28[2];
    const void* hidden_features;  // 30
    const void* reserved_31[3];
};

// The one table.
const LauncherProvider* mods_launcher_provider();

// ---- Pinned layouts ---------------------------------------------------------------------------
#define MODS_PROVIDER_FIELD(record, field, offset, size)                                 \
    static_assert(offsetof(record, field) == (offset), #record "." #field " offset"); \
    static_assert(sizeof(record::field) == (size), #record "." #field " size")

static_assert(sizeof(ProviderPackageInfo) == 4148);
MODS_PROVIDER_FIELD(ProviderPackageInfo, id, 0, 96);
MODS_PROVIDER_FIELD(ProviderPackageInfo, version, 96, 32);
MODS_PROVIDER_FIELD(ProviderPackageInfo, name, 128, 128);
MODS_PROVIDER_FIELD(ProviderPackageInfo, author, 256, 96);
MODS_PROVIDER_FIELD(ProviderPackageInfo, description, 2916, 512);
MODS_PROVIDER_FIELD(ProviderPackageInfo, license, 3428, 64);
MODS_PROVIDER_FIELD(ProviderPackageInfo, status, 3876, 256);
MODS_PROVIDER_FIELD(ProviderPackageInfo, any_enabled, 4132, 4);
MODS_PROVIDER_FIELD(ProviderPackageInfo, option_count, 4136, 4);
MODS_PROVIDER_FIELD(ProviderPackageInfo, removable, 4140, 4);
MODS_PROVIDER_FIELD(ProviderPackageInfo, needs_attention, 4144, 4);

static_assert(sizeof(ProviderVersionInfo) == 40);
MODS_PROVIDER_FIELD(ProviderVersionInfo, version, 0, 32);
MODS_PROVIDER_FIELD(ProviderVersionInfo, active, 32, 4);
MODS_PROVIDER_FIELD(ProviderVersionInfo, removable, 36, 4);

static_assert(sizeof(ProviderFeatureInfo) == 4420);
MODS_PROVIDER_FIELD(ProviderFeatureInfo, feature_id, 0, 96);
MODS_PROVIDER_FIELD(ProviderFeatureInfo, package_id, 96, 96);
MODS_PROVIDER_FIELD(ProviderFeatureInfo, version, 192, 32);
MODS_PROVIDER_FIELD(ProviderFeatureInfo, package_name, 224, 128);
MODS_PROVIDER_FIELD(ProviderFeatureInfo, feature_name, 352, 128);
MODS_PROVIDER_FIELD(ProviderFeatureInfo, author, 480, 96);
MODS_PROVIDER_FIELD(ProviderFeatureInfo, description, 3140, 512);
MODS_PROVIDER_FIELD(ProviderFeatureInfo, group, 4036, 96);
MODS_PROVIDER_FIELD(ProviderFeatureInfo, status, 4132, 256);
MODS_PROVIDER_FIELD(ProviderFeatureInfo, enabled, 4388, 4);
MODS_PROVIDER_FIELD(ProviderFeatureInfo, option_count, 4392, 4);
MODS_PROVIDER_FIELD(ProviderFeatureInfo, needs_attention, 4396, 4);
MODS_PROVIDER_FIELD(ProviderFeatureInfo, uses_camera_controls, 4400, 4);
MODS_PROVIDER_FIELD(ProviderFeatureInfo, hidden, 4404, 4);
MODS_PROVIDER_FIELD(ProviderFeatureInfo, quick_toggle, 4412, 4);
MODS_PROVIDER_FIELD(ProviderFeatureInfo, forces_vsync_off, 4416, 4);

static_assert(sizeof(ProviderOptionInfo) == 1128);
MODS_PROVIDER_FIELD(ProviderOptionInfo, id, 0, 96);
MODS_PROVIDER_FIELD(ProviderOptionInfo, label, 96, 128);
MODS_PROVIDER_FIELD(ProviderOptionInfo, description, 224, 512);
MODS_PROVIDER_FIELD(ProviderOptionInfo, group, 736, 96);
MODS_PROVIDER_FIELD(ProviderOptionInfo, value, 832, 128);
MODS_PROVIDER_FIELD(ProviderOptionInfo, default_value, 960, 128);
MODS_PROVIDER_FIELD(ProviderOptionInfo, type, 1088, 4);
MODS_PROVIDER_FIELD(ProviderOptionInfo, min, 1096, 8);
MODS_PROVIDER_FIELD(ProviderOptionInfo, max, 1104, 8);
MODS_PROVIDER_FIELD(ProviderOptionInfo, step, 1112, 8);
MODS_PROVIDER_FIELD(ProviderOptionInfo, choice_count, 1120, 4);

static_assert(sizeof(ProviderChoiceInfo) == 256);
MODS_PROVIDER_FIELD(ProviderChoiceInfo, value, 0, 128);
MODS_PROVIDER_FIELD(ProviderChoiceInfo, label, 128, 128);

static_assert(sizeof(ProviderDiagnosticInfo) == 900);
MODS_PROVIDER_FIELD(ProviderDiagnosticInfo, severity, 0, 4);
MODS_PROVIDER_FIELD(ProviderDiagnosticInfo, subject, 4, 192);
MODS_PROVIDER_FIELD(ProviderDiagnosticInfo, message, 196, 512);
MODS_PROVIDER_FIELD(ProviderDiagnosticInfo, related_package_id, 708, 96);
MODS_PROVIDER_FIELD(ProviderDiagnosticInfo, related_feature_id, 804, 96);

static_assert(sizeof(ProviderResourceInfo) == 2344);
MODS_PROVIDER_FIELD(ProviderResourceInfo, id, 0, 96);
MODS_PROVIDER_FIELD(ProviderResourceInfo, label, 96, 128);
MODS_PROVIDER_FIELD(ProviderResourceInfo, description, 224, 512);
MODS_PROVIDER_FIELD(ProviderResourceInfo, path, 736, 1024);
MODS_PROVIDER_FIELD(ProviderResourceInfo, status, 1760, 256);
MODS_PROVIDER_FIELD(ProviderResourceInfo, file_patterns, 2016, 128);
MODS_PROVIDER_FIELD(ProviderResourceInfo, file_description, 2144, 128);
MODS_PROVIDER_FIELD(ProviderResourceInfo, required, 2272, 4);
MODS_PROVIDER_FIELD(ProviderResourceInfo, ok, 2276, 4);
MODS_PROVIDER_FIELD(ProviderResourceInfo, format, 2280, 64);

// Ids and versions fit their fields whole.
static_assert(sizeof(ProviderPackageInfo::id) == kModIdMaxBytes + 1);
static_assert(sizeof(ProviderPackageInfo::version) == kModVersionMaxBytes + 1);

#define MODS_PROVIDER_SLOT(field, slot) \
    static_assert(offsetof(LauncherProvider, field) == (slot) * sizeof(void*), "slot of " #field)
static_assert(sizeof(LauncherProvider) == 34 * sizeof(void*));
MODS_PROVIDER_SLOT(context, 0);
MODS_PROVIDER_SLOT(package_count, 1);
MODS_PROVIDER_SLOT(package_get, 2);
MODS_PROVIDER_SLOT(option_get, 3);
MODS_PROVIDER_SLOT(choice_get, 4);
MODS_PROVIDER_SLOT(version_count, 5);
MODS_PROVIDER_SLOT(version_get, 6);
MODS_PROVIDER_SLOT(install, 7);
MODS_PROVIDER_SLOT(remove, 8);
MODS_PROVIDER_SLOT(enable, 9);
MODS_PROVIDER_SLOT(select, 10);
MODS_PROVIDER_SLOT(set_option, 11);
MODS_PROVIDER_SLOT(commit, 12);
MODS_PROVIDER_SLOT(error, 13);
MODS_PROVIDER_SLOT(feature_count, 14);
MODS_PROVIDER_SLOT(feature_get, 15);
MODS_PROVIDER_SLOT(feature_option_get, 16);
MODS_PROVIDER_SLOT(feature_choice_get, 17);
MODS_PROVIDER_SLOT(feature_enable, 18);
MODS_PROVIDER_SLOT(feature_set_option, 19);
MODS_PROVIDER_SLOT(diagnostic_count, 20);
MODS_PROVIDER_SLOT(diagnostic_get, 21);
MODS_PROVIDER_SLOT(archive_extension, 22);
MODS_PROVIDER_SLOT(archive_dialog_label, 23);
MODS_PROVIDER_SLOT(reserved_24, 24);
MODS_PROVIDER_SLOT(feature_resource_count, 25);
MODS_PROVIDER_SLOT(feature_resource_get, 26);
MODS_PROVIDER_SLOT(feature_resource_set_path, 27);
MODS_PROVIDER_SLOT(reserved_28, 28);
MODS_PROVIDER_SLOT(hidden_features, 30);
MODS_PROVIDER_SLOT(reserved_31, 31);

#undef MODS_PROVIDER_FIELD
#undef MODS_PROVIDER_SLOT
