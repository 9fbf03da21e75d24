// The process's mod runtime and its operations: initialise, commit, plugin activation and the
// failure report of the border.
#include "mods/runtime_record.h"

#include <cstdio>

#include "mods/manifest_syntax.h"
#include "mods/option_values.h"
#include "mods/plan_export.h"
#include "mods/registries.h"
#include "base/log.h"

ModRuntime* mods_runtime_instance() {
    static ModRuntime runtime;
    return &runtime;
}

int32_t& mods_synthetic_sram_size() {
    static int32_t size = 0;
    return size;
}

namespace {

// The runtime's own failure: the text becomes the last error and goes to the error-out.
bool runtime_fail(ModRuntime* runtime, std::string* error, const std::string& message) {
    runtime->last_error = message;
    mods_set_error(error, runtime->last_error);
    return false;
}

// A step that wrote its failure into the last error already.
bool step_failed(ModRuntime* runtime, std::string* error) {
    mods_set_error(error, runtime->last_error);
    return false;
}

bool identity_is_valid(const std::string& game_id, const std::string& rom_sha256) {
    return !game_id.empty() && mods_sha256_hex_is_valid(rom_sha256);
}

}  // namespace

bool mods_runtime_initialize(const std::string& root, const std::string& game_id, const std::string& rom_sha256,
                             std::string* error) {
    ModRuntime* rt = mods_runtime_instance();
    *rt = ModRuntime{};
    rt->mods_root = root;
    rt->game_id = game_id;
    rt->rom_sha256 = rom_sha256;
    if (!identity_is_valid(rt->game_id, rt->rom_sha256))
        return runtime_fail(rt, error, "invalid SNES mod target identity");
    if (!mods_scan_catalog(rt, &rt->last_error)) return step_failed(rt, error);
    if (!mods_state_read(rt, &rt->last_error)) return step_failed(rt, error);
    // Problems the resolver finds are shown to the player; only a commit refuses them.
    rt->pending_resolution = mods_resolve(rt);
    mods_register_variants(rt);
    rt->ready = 1;
    rt->last_error.clear();
    return true;
}

bool mods_runtime_commit(const std::string& rom_path, std::string* error) {
    ModRuntime* rt = mods_runtime_instance();
    if (!rt->ready) return true;
    if (!rom_path.empty()) {
        std::string digest;
        if (!mods_rom_sha256_hex(rom_path, &digest, &rt->last_error)) return step_failed(rt, error);
        if (digest != rt->rom_sha256)
            return runtime_fail(rt, error, "The selected ROM does not match this mod catalog target.");
    }
    rt->pending_resolution = mods_resolve(rt);
    if (!rt->pending_resolution.ok)
        return runtime_fail(rt, error, "Resolve the highlighted mod conflicts before Play.");
    if (!mods_state_write(rt, &rt->last_error)) return step_failed(rt, error);
    rt->active_resolution = rt->pending_resolution;
    if (!mods_export_msu1_env(rt, &rt->last_error)) return step_failed(rt, error);
    mods_register_variants(rt);
    rt->last_error.clear();
    return true;
}

void mods_runtime_activate_plugins() {
    ModRuntime* rt = mods_runtime_instance();
    if (!rt->ready) return;
    mods_frame_tick_hooks().clear();
    mods_apu_write_filters().clear();
    mods_synthetic_sram_size() = 0;
    // Copies: an activator may register further activators or hooks.
    std::vector<ModActivateFn> activators = mods_plugin_activators();
    for (ModActivateFn activate : activators) {
        if (activate) activate();
    }
    std::vector<ActivePlugin> plugins = rt->active_resolution.plugins;
    for (const ActivePlugin& plugin : plugins) {
        if (plugin.activate) plugin.activate();
    }
}

void mods_report_failure(const char* entry, const std::string& message) {
    log_error("runtime_record", "mods: %s failed: %s\n", entry, message.c_str());
    try {
        mods_runtime_instance()->last_error = "Mods are unavailable: " + message;
    } catch (...) {
        // Out of memory for the text: the report on standard error has to do.
    }
}
