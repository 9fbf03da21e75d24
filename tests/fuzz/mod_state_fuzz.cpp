// The player's mod choices ("state.toml", mods/mod_state.h) read from a mods root: whatever
// the file holds, what the reader took is written out by the writer and must read back whole
// and the same, and the writer never leaves less than the file held (a damaged file is kept).
#include "fuzz/fuzz_support.h"

#include "mods/mod_state.h"
#include "mods/mods_limits.h"
#include "mods/runtime_record.h"
#include "platform/platform.h"

namespace {

FeatureState feature(uint8_t enabled, std::map<std::string, std::string> values,
                     std::map<std::string, std::string> paths) {
    FeatureState f;
    f.enabled = enabled;
    f.is_explicit = 1;
    f.option_values = std::move(values);
    f.resource_paths = std::move(paths);
    return f;
}

}  // namespace

void fuzz_seeds(FuzzSeeds* seeds) {
    ModPackageStates states;
    states["alpha.pack"].version = "1.10.0";
    states["alpha.pack"].features["music"] =
        feature(1, {{"volume", "7"}, {"label", "say \"hi\"\nbye\r"}}, {{"pack", "/m/pack"}, {"unused", ""}});
    states["alpha.pack"].features["zeta"] = feature(0, {}, {});
    states["beta"].version = "";
    states["zz.old"].version = "2.0";
    states["zz.old"].features["f"] = feature(1, {{"tab", "a\tz"}}, {{"rom", "/r/\xC3\xA9t\xC3\xA9 #2.sfc"}});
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
    const bool damaged = !runtime.state_damage.empty();
    const ModPackageStates states = runtime.package_states;
    const ModSharedPaths shared = runtime.shared_resource_paths;
    FUZZ_CHECK(mods_state_write(&runtime, &error));
    if (damaged) {
        // The file that could not be read whole was kept before it was written over.
        FUZZ_CHECK(size == 0 || fuzz_read_file(root + "/" + kModStateDamagedName) ==
                                    std::vector<uint8_t>(data, data + size));
    }
    // The program's own file reads back whole, and as what was written.
    ModRuntime again;
    again.mods_root = root;
    FUZZ_CHECK(mods_state_read(&again, &error));
    FUZZ_CHECK(again.state_damage.empty());
    FUZZ_CHECK(again.package_states == states);
    FUZZ_CHECK(again.shared_resource_paths == shared);
}
