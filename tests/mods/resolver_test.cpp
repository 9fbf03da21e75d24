// The resolver on mods roots made here: each problem a package can have gives its subject and
// message, in the order of the walk; the resource path rule and the clearing of conflicts.
#include "mods/resolver.h"

#include <gtest/gtest.h>

#include "mods/catalog.h"
#include "mods/mod_state.h"
#include "mods/registries.h"
#include "mods/support/mod_tree.h"
#include "mods/support/mods_files.h"

namespace {

// Each test writes small packages into a temporary mods root, loads them into the fixture's rt_
// and compares what the resolver's functions return or leave in rt_ with fixed expectations. The
// string helpers below build TOML fragments that tree_manifest joins into a manifest, or that go
// into state.toml, so both must be on disk before load() runs. Trusted plugins come from a
// registry outside rt_, shared by all tests in the process, so each registration has to be undone.
// This empty function only gives a registry entry an address that can be compared.
void plugin_activate() {}

// A trusted plugin registered for one test only.
class TestPlugin {
  public:
    // Indexing the registry creates the entry if the id is new, so the plugin counts as provided
    // from here until the destructor erases it. The id is kept as a copy for that erase.
    explicit TestPlugin(const char* id) : id_(id) { mods_trusted_plugin_registry()[id_].activate = plugin_activate; }
    ~TestPlugin() { mods_trusted_plugin_registry().erase(id_); }

  private:
    std::string id_;
};

std::string feature(const char* id, bool on, const std::string& more = "") {
    return std::string("[[feature]]\nid = \"") + id + "\"\nname = \"" + id +
           "\"\ndefault_enabled = " + (on ? "true" : "false") + "\n" + more;
}

// The extra keys in more land in this same [[resource]] table, so each must end in a newline or
// the next fragment's header would join its line.
std::string resource(const char* feature, const char* id, const std::string& more) {
    return std::string("[[resource]]\nfeature = \"") + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id + "\"\n" +
           more;
}

std::string plugin(const char* feature, const char* id) {
    return std::string("[[plugin]]\nfeature = \"") + feature + "\"\nid = \"" + id + "\"\n";
}

// Starts with a newline so entries can be chained in state.toml. The path goes into a quoted TOML
// string unescaped, so it must hold no quote or backslash.
std::string state_path(const char* package, const char* feature, const char* id, const std::string& path) {
    return std::string("\n[[resource]]\npackage_id = \"") + package + "\"\nfeature_id = \"" + feature + "\"\nid = \"" +
           id + "\"\npath = \"" + path + "\"\n";
}

using Resolver = ModTreeTest;

TEST_F(Resolver, EachProblemGivesItsSubjectAndMessage) {
    FakeHost host;
    host.explanation = "This is the 1.1 revision of the game.";
    FakeHostScope scope(&host);
    TestPlugin shared("test.shared");

    // A ROM with a copier header in front of its image, and the digest of the image alone.
    std::string image(0x8000, '\0');
    // Neighbouring bytes differ (3, 10, 17, ...), so dropping the first byte changes the content
    // from the start and not just the length.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 + 3);
    const std::string good_rom = dir_ + "/good.sfc", other_rom = dir_ + "/other.sfc";
    // 0x200 header bytes plus the 0x8000 image make 0x8200 bytes on disk; the digest matches only
    // if the header is left out of the hash.
    tree_put_file(good_rom, std::string(0x200, 'H') + image);
    tree_put_file(other_rom, image.substr(1));
    tree_put_file(dir_ + "/blob.bin", std::string(1023, 'x'));
    const std::string rom_check = "normalized_sha256 = \"" + tree_sha256_hex(image) + "\"\n";

    // Packages whose features apply, whatever is missing from features that are off or optional.
    tree_put_package(
        root_, "a.good", "1",
        tree_manifest("a.good", "1",
                      feature("main", true) + feature("off", false) + resource("main", "rom", rom_check) +
                          resource("main", "extra", "required = false\n") + resource("off", "needed", "")));
    std::string wrong_target = tree_manifest("b.wrong.target", "1", feature("main", true) + resource("main", "r", ""));
    // Swaps the supported ROM's digest for another of the same 64 characters, so the manifest
    // stays well formed. The required resource "r" has no path either, yet only the target is
    // reported: a wrong target ends the checks of that feature.
    wrong_target.replace(wrong_target.find(kTreeSha), 64, std::string(64, 'c'));
    tree_put_package(root_, "b.wrong.target", "1", wrong_target);
    // Two faults in one feature: rom has no stored path, while music gets one below that leads
    // nowhere. Both are expected, so the first does not stop the walk over the resources.
    tree_put_package(root_, "c.missing", "1",
                     tree_manifest("c.missing", "1",
                                   feature("main", true) + resource("main", "rom", "") +
                                       resource("main", "music", "format = \"folder\"\n")));
    tree_put_package(
        root_, "d.wrong.size", "1",
        tree_manifest("d.wrong.size", "1", feature("main", true) + resource("main", "blob", "size = 1024\n")));
    tree_put_package(root_, "e.wrong.rom", "1",
                     tree_manifest("e.wrong.rom", "1", feature("main", true) + resource("main", "rom", rom_check)));
    tree_put_package(root_, "f.no.plugin", "1",
                     tree_manifest("f.no.plugin", "1", feature("main", true) + plugin("main", "absent.plugin")));
    tree_put_package(root_, "g.claim", "1",
                     tree_manifest("g.claim", "1", feature("main", true) + plugin("main", "test.shared")));
    tree_put_package(root_, "h.claim", "1",
                     tree_manifest("h.claim", "1", feature("main", true) + plugin("main", "test.shared")));
    tree_put_file(root_ + "/state.toml", "format_version = 1\n" + state_path("a.good", "main", "rom", good_rom) +
                                             state_path("c.missing", "main", "music", dir_ + "/no-such-folder") +
                                             state_path("d.wrong.size", "main", "blob", dir_ + "/blob.bin") +
                                             state_path("e.wrong.rom", "main", "rom", other_rom));
    load();

    ModResolution r = mods_resolve(&rt_);
    struct Expected {
        const char *package, *related, *subject, *message;
    };
    // Rows follow package id, then resource order. The clash shows up only when the walk reaches
    // h.claim, which is why h.claim comes before g.claim in the mirrored pair. The indices 6 and 7
    // used further down depend on this order.
    const Expected expected[] = {
        {"b.wrong.target", "", "target:kestrava", "This feature does not support the selected stock ROM."},
        {"c.missing", "", "resource:rom", "Required: select a file"},
        {"c.missing", "", "resource:music", "Folder not found"},
        {"d.wrong.size", "", "resource:blob", "File size does not match"},
        {"e.wrong.rom", "", "resource:rom", "This is the 1.1 revision of the game."},
        {"f.no.plugin", "", "plugin:absent.plugin", "The executable does not provide this trusted plugin."},
        {"h.claim", "g.claim", "plugin:test.shared", "Two enabled features claim the same trusted plugin."},
        {"g.claim", "h.claim", "plugin:test.shared", "Two enabled features claim the same trusted plugin."},
    };
    EXPECT_EQ(r.ok, 0);
    // Must be an ASSERT: the loop indexes r.diagnostics by the table's length and would read past
    // the end of a shorter list.
    ASSERT_EQ(r.diagnostics.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const ModDiagnostic& d = r.diagnostics[i];
        const Expected& e = expected[i];
        EXPECT_EQ(d.package_id, e.package) << i;
        EXPECT_EQ(d.feature_id, "main") << i;
        EXPECT_EQ(d.related_package_id, e.related) << i;
        // An empty related package means no second party, so the related feature must be empty
        // too.
        EXPECT_EQ(d.related_feature_id, *e.related ? "main" : "") << i;
        EXPECT_EQ(d.subject, e.subject) << i;
        EXPECT_EQ(d.message, e.message) << i;
    }
    // The first claimant in walk order keeps the plugin; the later claim adds diagnostics but no
    // second entry.
    ASSERT_EQ(r.plugins.size(), 1u);
    EXPECT_EQ(r.plugins[0].plugin_id, "test.shared");
    EXPECT_EQ(r.plugins[0].package_id, "g.claim");
    EXPECT_EQ(r.plugins[0].activate, &plugin_activate);

    // Every feature walked now has a state holding its default, and the capture switch heard
    // the engine-owned feature's (off) choice.
    EXPECT_EQ(rt_.package_states["a.good"].features["off"].is_explicit, 0);
    // Uses count because indexing with [] would create the missing state and hide its absence.
    EXPECT_EQ(rt_.package_states["a.good"].features.count("main"), 1u);
    EXPECT_EQ(rt_.package_states["velkor.diagnostics.coverage"].version, "1.0.0");
    EXPECT_GE(host.requests, 1);
    EXPECT_EQ(host.mod_request, 0);

    // Without the plugin in the executable, both claimants only lack it.
    {
        // Erased while shared is still alive. With nothing to clash over, the last two diagnostics
        // come in plain walk order, so h.claim is now at index 7 and not 6.
        mods_trusted_plugin_registry().erase("test.shared");
        ModResolution without = mods_resolve(&rt_);
        EXPECT_TRUE(without.plugins.empty());
        EXPECT_EQ(without.diagnostics[6].message, kModPluginMissingMessage);
        EXPECT_EQ(without.diagnostics[7].package_id, "h.claim");
        EXPECT_EQ(without.diagnostics[7].message, kModPluginMissingMessage);
        // Put back for the clean resolution below, where g.claim still needs it.
        mods_trusted_plugin_registry()["test.shared"].activate = plugin_activate;
    }

    // Switching the problem features off leaves a clean resolution.
    for (const char* id : {"b.wrong.target", "c.missing", "d.wrong.size", "e.wrong.rom", "f.no.plugin", "h.claim"}) {
        FeatureState& f = rt_.package_states[id].features["main"];
        // The manifests default these features to on, so the off state is marked as an explicit
        // choice. g.claim stays on and becomes the only claimant.
        f.enabled = 0;
        f.is_explicit = 1;
    }
    ModResolution clean = mods_resolve(&rt_);
    EXPECT_EQ(clean.ok, 1);
    EXPECT_TRUE(clean.diagnostics.empty());
    ASSERT_EQ(clean.plugins.size(), 1u);
    EXPECT_EQ(clean.plugins[0].package_id, "g.claim");
}

TEST_F(Resolver, NoPackagesIsClean) {
    load();
    ModResolution r = mods_resolve(&rt_);
    EXPECT_EQ(r.ok, 1);
    EXPECT_TRUE(r.diagnostics.empty());
    EXPECT_TRUE(r.plugins.empty());
}

// Without the plugin, each of the two mentions is reported as missing. Once it is registered, the
// second mention clashes with the first, so both diagnostics name p and main on either side, and
// the plugin is still handed out once.
TEST_F(Resolver, PluginNamedTwiceByOneFeature) {
    tree_put_package(
        root_, "p", "1",
        tree_manifest("p", "1", feature("main", true) + plugin("main", "test.dup") + plugin("main", "test.dup")));
    load();
    ModResolution missing = mods_resolve(&rt_);
    ASSERT_EQ(missing.diagnostics.size(), 2u);
    EXPECT_EQ(missing.diagnostics[1].message, kModPluginMissingMessage);

    // Registered after load() and found by the next mods_resolve, so the registry is consulted at
    // each resolution and not when the catalogue is read.
    TestPlugin dup("test.dup");
    ModResolution r = mods_resolve(&rt_);
    ASSERT_EQ(r.diagnostics.size(), 2u);
    for (const ModDiagnostic& d : r.diagnostics) {
        EXPECT_EQ(d.package_id, "p");
        EXPECT_EQ(d.feature_id, "main");
        EXPECT_EQ(d.related_package_id, "p");
        EXPECT_EQ(d.related_feature_id, "main");
        EXPECT_EQ(d.message, kModPluginConflictMessage);
    }
    ASSERT_EQ(r.plugins.size(), 1u);
}

TEST_F(Resolver, SharedPathsAreFoundAndTakenOver) {
    // The key alone ties the two resources together; their packages, features and resource ids all
    // differ.
    const std::string shared = "shared_key = \"snes.bios\"\nrequired = false\n";
    tree_put_package(root_, "a", "1", tree_manifest("a", "1", feature("fa", true) + resource("fa", "bios", shared)));
    tree_put_package(root_, "b", "1",
                     tree_manifest("b", "1", feature("fb", true) + resource("fb", "firmware", shared)));
    tree_put_package(root_, "c", "1", tree_manifest("c", "1", feature("fc", true) + resource("fc", "own", "")));
    tree_put_file(root_ + "/state.toml", "format_version = 1\n" + state_path("b", "fb", "firmware", "/bios/b.bin") +
                                             state_path("c", "fc", "own", "/own.bin"));
    load();
    const ModPackage& a = *mods_active_package(&rt_, "a");
    const ModPackage& c = *mods_active_package(&rt_, "c");

    // This resource has no shared key, so its path comes straight from its own stored state.
    EXPECT_EQ(mods_resource_path(&rt_, c, "fc", c.resources[0]), "/own.bin");
    // Package a never stored a path; b did, under its own feature and resource id.
    EXPECT_EQ(mods_resource_path(&rt_, a, "fa", a.resources[0]), "/bios/b.bin");
    // The lookup through a has recorded b's path under the key. The earlier lookup for c left no
    // entry here.
    EXPECT_EQ(rt_.shared_resource_paths, (ModSharedPaths{{"snes.bios", "/bios/b.bin"}}));
    // From now on the shared path is the one, even when it is emptied.
    rt_.shared_resource_paths["snes.bios"] = "";
    // The entry's presence decides, not its content: b still has /bios/b.bin stored, but the
    // lookup does not fall back to it.
    EXPECT_EQ(mods_resource_path(&rt_, a, "fa", a.resources[0]), "");
}

// Feature x claims p1. In b, y matches through its second plugin, z claims only p2, and w claims
// p1 but is off by default. No mods_resolve runs first, as it would create states for the features
// it walks and spoil the count checks on z and x.
TEST_F(Resolver, EnablingAFeatureTurnsOffThoseSharingItsPlugins) {
    tree_put_package(root_, "a", "1", tree_manifest("a", "1", feature("x", true) + plugin("x", "p1")));
    tree_put_package(root_, "b", "1",
                     tree_manifest("b", "1",
                                   feature("y", true) + feature("z", true) + feature("w", false) + plugin("y", "p0") +
                                       plugin("y", "p1") + plugin("z", "p2") + plugin("w", "p1")));
    load();
    const ModPackage& a = *mods_active_package(&rt_, "a");
    mods_disable_conflicting_features(&rt_, a, a.features[0]);
    const PackageState& b = rt_.package_states["b"];
    // at() fails the test if no state was made for y. Its default was on, so the 0 together with
    // is_explicit 1 shows that the call switched it off as a stored choice.
    EXPECT_EQ(b.features.at("y").enabled, 0);
    EXPECT_EQ(b.features.at("y").is_explicit, 1);
    EXPECT_EQ(b.features.count("z"), 0u);                        // no shared plugin: not even looked at
    EXPECT_EQ(b.features.at("w").is_explicit, 0);                // shares one, but was off already
    EXPECT_EQ(rt_.package_states["a"].features.count("x"), 0u);  // the enabled feature itself is not touched
}

}  // namespace
