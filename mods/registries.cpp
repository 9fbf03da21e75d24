// The executable's registries of plugin code; function-local statics, so the first use from
// any thread builds each one exactly once.
#include "mods/registries.h"

std::map<std::string, ModTrustedPlugin>& mods_trusted_plugin_registry() {
    static std::map<std::string, ModTrustedPlugin> registry;
    return registry;
}

std::vector<ModActivateFn>& mods_plugin_activators() {
    static std::vector<ModActivateFn> activators;
    return activators;
}

std::vector<ModFrameTickFn>& mods_frame_tick_hooks() {
    static std::vector<ModFrameTickFn> hooks;
    return hooks;
}

std::vector<ModApuWriteFilterFn>& mods_apu_write_filters() {
    static std::vector<ModApuWriteFilterFn> filters;
    return filters;
}

ModActivateFn mods_trusted_plugin_find(const std::string& id) {
    const auto& registry = mods_trusted_plugin_registry();
    auto it = registry.find(id);
    return it == registry.end() ? nullptr : it->second.activate;
}
