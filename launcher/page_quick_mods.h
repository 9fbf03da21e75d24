// The Quick Mods card: switches single mod features on and off from the dashboard. Everything
// it shows and changes goes through the mod system's provider table held by the state. When a
// feature is switched on, the card walks the feature's required files and asks for each one
// that has no path yet, one picker after another, handing each choice back to the provider.
// Messages go to the state's status line (`mods_message`). UI thread only.
#pragma once

#include <cstdint>

#include "launcher/file_picker.h"
#include "mods/launcher_provider.h"

struct LauncherState;

struct QuickModEntry {
    int32_t index;                 // in the provider's feature list
    ProviderFeatureInfo feature;   // as the provider filled it for that index
};

void hdk_page_quick_mods(LauncherState* state);
// By group, then feature name, then package id, then feature id, byte by byte.
bool hdk_mod_entry_less(const QuickModEntry& a, const QuickModEntry& b);
// The listed features of the card, sorted.
int hdk_quick_mod_entries(const LauncherState* state, QuickModEntry* out, int capacity);
bool hdk_set_mod_enabled(LauncherState* state, const ProviderFeatureInfo* feature, bool on);
void hdk_request_mod_files(LauncherState* state, const char* package_id, const char* feature_id, int first);
// Runs once the choice was handed to the provider: the path (or null) and whether it took it.
using ModFileNext = std::function<void(const char* path, bool ok)>;
void hdk_pick_mod_file(LauncherState* state, const char* package_id, const char* feature_id,
                       const ProviderResourceInfo* resource, ModFileNext next);
bool hdk_resource_is_folder(const ProviderResourceInfo* resource);
FilePickCallback hdk_on_verify_mod_file(LauncherState* state, const LauncherProvider* provider, const char* package_id,
                                        const char* feature_id, const char* resource_id, const char* label,
                                        ModFileNext next);
ModFileNext hdk_on_pick_mod_file(LauncherState* state, const char* package_id, const char* feature_id, int index,
                                 const char* label);
