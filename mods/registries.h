// The code a package can switch on: packages are data, so everything they activate must be
// compiled into the executable and listed here. Four process-wide registries, each built on
// first use and empty until something registers into it:
//   - trusted plugins, by id (byte order): what a feature's trusted-plugin list may name; a
//     plugin is provided when its id is present with a non-null activation function;
//   - plugin activators, run in order when the console starts;
//   - frame-tick hooks and APU-port write filters, run during play; the plugin activation
//     empties both before any activator runs, so every activation starts from empty lists.
// This build compiles no plugin in, so all four stay empty; tests register their own entries.
// Null entries are allowed; every walk skips them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

using ModActivateFn = void (*)();
using ModFrameTickFn = void (*)();
// Nonzero: the filter took the write, which then never reaches the APU ports.
using ModApuWriteFilterFn = int (*)(uint16_t address, uint8_t value);

struct ModTrustedPlugin {
    ModActivateFn activate = nullptr;
};

std::map<std::string, ModTrustedPlugin>& mods_trusted_plugin_registry();
std::vector<ModActivateFn>& mods_plugin_activators();
std::vector<ModFrameTickFn>& mods_frame_tick_hooks();
std::vector<ModApuWriteFilterFn>& mods_apu_write_filters();

// The activation function of a provided plugin; null when the id is absent or has none.
ModActivateFn mods_trusted_plugin_find(const std::string& id);
