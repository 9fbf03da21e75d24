// The records the mod system's provider table fills for a launcher, and the table's slots that
// the launcher library reads. The provider zero-fills a record before writing it; every text is
// NUL-terminated within its field and every flag and count is a signed 32-bit integer.
#pragma once

#include <cstddef>
#include <cstdint>

struct LauncherProvider;

// Pointer-sized slots of the provider table. Slot 0 is the context handed back as the first
// argument of every function.
constexpr int kProviderSlots = 34;
constexpr int kProviderFeatureCountSlot = 14;
constexpr int kProviderFeatureGetSlot = 15;
constexpr int kProviderHiddenFeaturesSlot = 30;   // a 32-bit value; 0: hidden features show while enabled

struct ProviderFeatureInfo {
    char feature_id[96];
    char package_id[96];
    char version[32];
    char package_name[128];
    char feature_name[128];
    char author[96];
    char reserved_a[2564];
    char description[512];
    char reserved_b[384];
    char group[96];
    char status[256];
    int32_t enabled;
    int32_t option_count;
    int32_t needs_attention;
    int32_t uses_camera_controls;
    int32_t hidden;
    int32_t reserved_c;
    int32_t quick_toggle;
    int32_t forces_vsync_off;
};
static_assert(sizeof(ProviderFeatureInfo) == 4420, "the provider's feature record is 4420 bytes");
static_assert(offsetof(ProviderFeatureInfo, feature_name) == 352, "feature name at 352");
static_assert(offsetof(ProviderFeatureInfo, enabled) == 4388, "enabled flag at 4388");
static_assert(offsetof(ProviderFeatureInfo, hidden) == 4404, "hidden flag at 4404");
static_assert(offsetof(ProviderFeatureInfo, forces_vsync_off) == 4416, "forces-VSync-off flag at 4416");

// The slot's content, or null for a missing table.
inline void* hdk_provider_slot(const LauncherProvider* provider, int slot) {
    return provider ? reinterpret_cast<void* const*>(provider)[slot] : nullptr;
}
