// The player's mod choices ("state.toml", mods/mod_state.h) read from a mods root: whatever
// the file holds, what the reader took is written out by the writer and must read back whole,
// writing that again changes nothing, and a damaged file is kept before it is written over.
#include "fuzz/fuzz_support.h"

#include <cstdio>

#include "mods/mod_state.h"
#include "mods/mods_limits.h"
#include "mods/runtime_record.h"
#include "platform/platform.h"

namespace {

// The one byte the reader refuses in a file (it is taken for binary data).
bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

// Whether any text of the states holds a NUL byte.
bool holds_nul(const ModPackageStates& states, const ModSharedPaths& shared) {
    for (const auto& [key, path] : shared)
        if (has_nul(key) || has_nul(path)) return true;
    for (const auto& [id, package] : states) {
        if (has_nul(id) || has_nul(package.version)) return true;
        for (const auto& [feature_id, feature] : package.features) {
            if (has_nul(feature_id)) return true;
            for (const auto& [k, v] : feature.option_values)
                if (has_nul(k) || has_nul(v)) return true;
            for (const auto& [k, v] : feature.resource_paths)
                if (has_nul(k) || has_nul(v)) return true;
        }
    }
    return false;
}

}  // namespace

void fuzz_seeds(FuzzSeeds* seeds) {
    // Every block kind: enabled and disabled features, option values and resource paths with
    // the bytes the quoting escapes, a package without a chosen version.
    ModPackageStates states;
    states["alpha.pack"].version = "1.10.0";
    FeatureState& music = states["alpha.pack"].features["music"];
    music.enabled = music.is_explicit = 1;
    music.option_values = {{"volume", "7"}, {"label", "say \"hi\"\nbye\r"}};
    music.resource_paths = {{"pack", "/m/pack"}};
    states["alpha.pack"].features["zeta"].is_explicit = 1;
    states["beta"].version = "";
    FeatureState& old_feature = states["zz.old"].features["f"];
    states["zz.old"].version = "2.0";
    old_feature.enabled = old_feature.is_explicit = 1;
    old_feature.option_values = {{"tab", "a\tz"}};
    old_feature.resource_paths = {{"rom", "/r/\xC3\xA9t\xC3\xA9 #2.sfc"}};
    const ModSharedPaths shared = {{"bios", "/roms/bios #1.bin"}, {"msu\tpack", "C:\\Games\\msu"}};
    seeds->add_text("full.toml", mods_state_text(states, shared));
    seeds->add_text("empty.toml", mods_state_text({}, {}));
}

void fuzz_one(const uint8_t* data, size_t size) {
    const std::string root = fuzz_dir() + "/mods";
    fuzz_clear_dir(root);
    fuzz_write_file(root + "/" + kModStateFileName, data, size);
    ModRuntime runtime;
    runtime.mods_root = root;
    std::string error;
    FUZZ_CHECK(mods_state_read(&runtime, &error));
    const std::string damage = runtime.state_damage;
    const bool damaged = !damage.empty();
    ModPackageStates states = runtime.package_states;
    const ModSharedPaths shared = runtime.shared_resource_paths;
    const bool nul = holds_nul(states, shared);
    if (!mods_state_write(&runtime, &error)) {
        // Refusing a text the reader would refuse (a NUL byte) is the writer's one reason to
        // fail here.
        FUZZ_CHECK(nul && !error.empty());
        return;
    }
    if (damaged) {
        // The file that could not be read whole was kept before it was written over.
        FUZZ_CHECK(size == 0 || fuzz_read_file(root + "/" + kModStateDamagedName) ==
                                    std::vector<uint8_t>(data, data + size));
    }
    // Every feature is written with its flag, so the next reading takes each as a choice (one
    // the file named without a flag has, by then, been given its manifest default by the
    // catalog). An empty resource path is the same as none, and is not written.
    for (auto& [id, package] : states)
        for (auto& [feature_id, feature] : package.features) {
            feature.is_explicit = 1;
            std::erase_if(feature.resource_paths, [](const auto& entry) { return entry.second.empty(); });
        }
    // The program's own file reads back whole, and as what was written. While the quoting
    // copies a NUL byte as it is, a text holding one cannot read back whole: such inputs are
    // only read and written.
    ModRuntime again;
    again.mods_root = root;
    FUZZ_CHECK(mods_state_read(&again, &error));
    static const bool quoting_escapes_nul = mods_toml_quote(std::string(1, '\0')).find('\0') == std::string::npos;
    if (nul && !quoting_escapes_nul) return;
    // The writer leaves out, with a message, what the file cannot carry (an empty id, a key the
    // bare-key syntax cannot hold): what it wrote must then read back whole, and writing that
    // reading again must give the same file.
    if (!again.state_damage.empty()) {
        std::fprintf(stderr, "first reading (%s):\n%s\nsecond reading (%s):\n%s\n", damage.c_str(),
                     mods_state_text(states, shared).c_str(), again.state_damage.c_str(),
                     mods_state_text(again.package_states, again.shared_resource_paths).c_str());
        fuzz_fail("the writer's file does not read back whole");
    }
    const std::string written = mods_state_text(again.package_states, again.shared_resource_paths);
    FUZZ_CHECK(mods_state_write(&again, &error));
    ModRuntime third;
    third.mods_root = root;
    FUZZ_CHECK(mods_state_read(&third, &error));
    if (!third.state_damage.empty() || third.package_states != again.package_states ||
        third.shared_resource_paths != again.shared_resource_paths) {
        std::fprintf(stderr, "second reading:\n%s\nthird reading (%s):\n%s\n", written.c_str(),
                     third.state_damage.c_str(),
                     mods_state_text(third.package_states, third.shared_resource_paths).c_str());
        fuzz_fail("the writer's file does not read back as what was written");
    }
}
