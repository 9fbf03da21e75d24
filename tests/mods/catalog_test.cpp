// The catalog: what a scan of the mods root finds and refuses, which version is active, and
// the effective enabled state and option value.
#include "mods/catalog.h"

#include <gtest/gtest.h>

#include "mods/support/mod_tree.h"
#include "mods/support/mods_files.h"
#include "platform/platform.h"

namespace {

const char kFeature[] = "[[feature]]\nid = \"main\"\nname = \"Main\"\n";

class Catalog : public ModTreeTest {
  protected:
    // Flattens the catalog into "id@version" texts in the order of its maps, so one comparison
    // checks contents, order and the absence of extras.
    std::vector<std::string> ids_and_versions() {
        std::vector<std::string> out;
        for (const auto& [id, versions] : rt_.catalog)
            for (const auto& [version, package] : versions) out.push_back(id + "@" + version);
        return out;
    }
};

TEST_F(Catalog, ScanFindsPackagesAndSkipsTheRest) {
    // A missing root and "packages" are created, and the engine-owned package is always there.
    std::string error;
    ASSERT_TRUE(mods_scan_catalog(&rt_, &error)) << error;
    EXPECT_TRUE(platform_is_dir(root_ + "/packages"));
    EXPECT_EQ(ids_and_versions(), std::vector<std::string>{"velkor.diagnostics.coverage@1.0.0"});

    // b.pack is written before a.pack, yet the expected list starts with a.pack: the order comes
    // from the ids, not from when a package was added.
    tree_put_package(root_, "b.pack", "2.0", tree_manifest("b.pack", "2.0", kFeature));
    tree_put_package(root_, "a.pack", "1.0", tree_manifest("a.pack", "1.0", kFeature));
    tree_put_file(root_ + "/packages/stray.txt", "not a package");
    tree_put_file(root_ + "/packages/a.pack/notes.txt", "not a version");
    tree_put_file(root_ + "/packages/a.pack/0.9/readme.txt", "no manifest here");
    ASSERT_TRUE(platform_make_dirs(root_ + "/packages/c.pack/1.0/manifest.toml"));  // not a regular file
    ASSERT_TRUE(mods_scan_catalog(&rt_, &error)) << error;
    EXPECT_EQ(ids_and_versions(),
              (std::vector<std::string>{"a.pack@1.0", "b.pack@2.0", "velkor.diagnostics.coverage@1.0.0"}));
    EXPECT_EQ(rt_.catalog["a.pack"]["1.0"].package_dir, root_ + "/packages/a.pack/1.0");

    const ModPackage& engine = rt_.catalog["velkor.diagnostics.coverage"]["1.0.0"];
    EXPECT_EQ(engine.engine_owned, 1);
    EXPECT_EQ(engine.name, "Developer diagnostics");
    ASSERT_EQ(engine.targets.size(), 1u);
    EXPECT_EQ(engine.targets[0].game_id, kTreeGame);
    EXPECT_EQ(engine.targets[0].rom_sha256, kTreeSha);
    ASSERT_EQ(engine.features.size(), 1u);
    EXPECT_EQ(engine.features[0].id, "capture");
    EXPECT_EQ(engine.features[0].group, "Developer");
    EXPECT_EQ(engine.features[0].default_enabled, 0);
    EXPECT_TRUE(engine.features[0].trusted_plugins.empty());
}

TEST_F(Catalog, OneBadPackageFailsTheScan) {
    struct Row {
        const char* dir_id;
        const char* dir_version;
        std::string manifest;
        std::string message;
    };
    // The path lies under foo although the manifest in the first row says bar: the message names
    // the place on disk, not the id that was read.
    const std::string bar = root_ + "/packages/foo/1.0.0/manifest.toml";
    // The first row differs only in the id and the second only in the version. In the third,
    // folder and manifest agree, so the reserved id alone causes the refusal. The last manifest
    // has no package fields, and the error names the id.
    const Row rows[] = {
        {"foo", "1.0.0", tree_manifest("bar", "1.0.0", kFeature), "package directory does not match manifest: " + bar},
        {"foo", "1.0.0", tree_manifest("foo", "1.0.1", kFeature), "package directory does not match manifest: " + bar},
        {"velkor.diagnostics.coverage", "1.0.0", tree_manifest("velkor.diagnostics.coverage", "1.0.0", kFeature),
         "Coverage Capture is an engine-owned mod; it cannot be replaced by a package."},
        {"foo", "1.0.0", "format_version = 1\n", "manifest is missing required package fields: id"},
    };
    for (const Row& row : rows) {
        // Each row starts from an empty root; a bad package left by the row before could otherwise
        // fail the scan first.
        remove_tree(root_);
        // The expected catalog holds this package, so it has to be read before the bad one; its id
        // sorts ahead of "foo" and "velkor".
        tree_put_package(root_, "a.first", "1", tree_manifest("a.first", "1", kFeature));
        tree_put_package(root_, row.dir_id, row.dir_version, row.manifest);
        std::string error;
        EXPECT_FALSE(mods_scan_catalog(&rt_, &error)) << row.message;
        EXPECT_EQ(error, row.message);
        // What was stored before the bad package stays; the engine-owned package is not added.
        EXPECT_EQ(ids_and_versions(), std::vector<std::string>{"a.first@1"}) << row.message;
    }
}

TEST_F(Catalog, RootThatCannotHoldPackages) {
    tree_put_file(root_, "a file where the mods root should be");
    std::string error;
    EXPECT_FALSE(mods_scan_catalog(&rt_, &error));
    // rfind from position 0 is a test for a prefix; what follows the colon is left open.
    EXPECT_EQ(error.rfind("cannot create mods directory: ", 0), 0u) << error;
}

TEST_F(Catalog, ActiveVersionIsTheChosenOneElseTheGreatestText) {
    // As text, "1.9.0" beats "1.10.0" at the third character, where '9' is greater than '1'; by
    // number 1.10.0 would win. "1.0" is a prefix of "1.0.0" and so sorts below it.
    for (const char* v : {"1.9.0", "1.10.0", "1.0", "1.0.0"})
        tree_put_package(root_, "p", v, tree_manifest("p", v, kFeature));
    ASSERT_TRUE(mods_scan_catalog(&rt_, nullptr));
    // Byte order: "1.9.0" is the greatest; versions are never compared as numbers.
    EXPECT_EQ(mods_active_package(&rt_, "p")->version, "1.9.0");
    // A stored version wins over the greatest one as long as it is installed; "3.0" below is not
    // in the catalog, so the choice falls back to "1.9.0".
    rt_.package_states["p"].version = "1.0";
    EXPECT_EQ(mods_active_package(&rt_, "p")->version, "1.0");
    rt_.package_states["p"].version = "3.0";  // no longer installed
    EXPECT_EQ(mods_active_package(&rt_, "p")->version, "1.9.0");
    EXPECT_EQ(mods_active_package(&rt_, "missing"), nullptr);
    rt_.catalog["empty"];  // an id without versions
    EXPECT_EQ(mods_active_package(&rt_, "empty"), nullptr);

    std::vector<std::string> active;
    // At this point the stored choice for p is still "3.0", so its fallback is listed, and "empty"
    // adds no entry.
    for (const ModPackage* p : mods_list_active_packages(&rt_)) active.push_back(p->id + "@" + p->version);
    EXPECT_EQ(active, (std::vector<std::string>{"p@1.9.0", "velkor.diagnostics.coverage@1.0.0"}));

    // The state of a package takes its version when it has none.
    rt_.package_states.clear();
    const ModPackage* p = mods_active_package(&rt_, "p");
    EXPECT_EQ(mods_package_state(&rt_, *p)->version, "1.9.0");
    rt_.package_states["p"].version = "1.0";
    // The package passed in is still 1.9.0 here: it does not overwrite a version already stored.
    EXPECT_EQ(mods_package_state(&rt_, *p)->version, "1.0");
}

TEST_F(Catalog, LookupsMatchFeatureAndId) {
    tree_put_package(root_, "p", "1",
                     tree_manifest("p", "1",
                                   "[[feature]]\nid = \"a\"\nname = \"A\"\ndefault_enabled = true\n"
                                   "[[feature]]\nid = \"b\"\nname = \"B\"\n"
                                   "[[option]]\nfeature = \"b\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = "
                                   "\"integer\"\nmin = 0\nmax = 9\ndefault = 3\n"
                                   "[[resource]]\nfeature = \"b\"\nid = \"rom\"\nlabel = \"ROM\"\n"));
    ASSERT_TRUE(mods_scan_catalog(&rt_, nullptr));
    const ModPackage& p = *mods_active_package(&rt_, "p");
    // Comparing addresses shows that the lookups return pointers into the package itself, not to
    // copies.
    EXPECT_EQ(mods_find_feature(p, "b"), &p.features[1]);
    EXPECT_EQ(mods_find_feature(p, "c"), nullptr);
    EXPECT_EQ(mods_find_option(p, "b", "speed"), &p.options[0]);
    EXPECT_EQ(mods_find_option(p, "a", "speed"), nullptr);  // the id exists under another feature
    EXPECT_EQ(mods_find_resource(p, "b", "rom"), &p.resources[0]);
    EXPECT_EQ(mods_find_resource(p, "a", "rom"), nullptr);

    std::vector<std::string> pairs;
    // Features of a package keep their manifest order, a before b.
    for (const ModFeatureRef& r : mods_list_features(&rt_)) pairs.push_back(r.package->id + "/" + r.feature->id);
    EXPECT_EQ(pairs, (std::vector<std::string>{"p/a", "p/b", "velkor.diagnostics.coverage/capture"}));

    // Defaults until the player chooses, and the default is kept in the state.
    EXPECT_TRUE(mods_feature_enabled(&rt_, p, p.features[0]));
    EXPECT_FALSE(mods_feature_enabled(&rt_, p, p.features[1]));
    // Asking whether the feature is enabled was enough to fill this entry. is_explicit stays 0,
    // which tells a filled-in default from a choice of the player.
    EXPECT_EQ(rt_.package_states["p"].features["a"].enabled, 1);
    EXPECT_EQ(rt_.package_states["p"].features["a"].is_explicit, 0);
    // The pointer leads to the stored state, so the writes through it decide the next
    // mods_feature_enabled call.
    FeatureState* a = mods_feature_state(&rt_, p, "a");
    a->enabled = 0;
    a->is_explicit = 1;
    EXPECT_FALSE(mods_feature_enabled(&rt_, p, p.features[0]));

    // Option values are text even for an integer option, so the default 3 comes back as "3".
    EXPECT_EQ(mods_option_value(&rt_, p, "b", p.options[0]), "3");
    rt_.package_states["p"].features["b"].option_values["speed"] = "6";
    EXPECT_EQ(mods_option_value(&rt_, p, "b", p.options[0]), "6");
}

TEST_F(Catalog, EngineOwnedFeatureFollowsTheCaptureSwitch) {
    FakeHost host;
    FakeHostScope scope(&host);
    ASSERT_TRUE(mods_scan_catalog(&rt_, nullptr));
    const ModPackage& engine = *mods_active_package(&rt_, "velkor.diagnostics.coverage");
    const ModFeature& capture = engine.features[0];

    EXPECT_FALSE(mods_feature_enabled(&rt_, engine, capture));
    // One query passes exactly one request to the host, carrying the stored choice, here the
    // default 0.
    EXPECT_EQ(host.requests, 1);
    EXPECT_EQ(host.mod_request, 0);

    // Forced on from outside (the command line): enabled although the stored choice is off.
    host.forced_capture = 1;
    EXPECT_TRUE(mods_feature_enabled(&rt_, engine, capture));
    EXPECT_EQ(rt_.package_states[engine.id].features["capture"].enabled, 0);
    EXPECT_EQ(host.mod_request, 0);

    // The player's choice is handed on as the mod's request, whatever the switch decides.
    host.forced_capture = 0;
    FeatureState* state = mods_feature_state(&rt_, engine, "capture");
    state->enabled = 1;
    state->is_explicit = 1;
    // 0 forces capture off: the answer is false although the stored choice is on, and the host
    // still hears the request.
    EXPECT_FALSE(mods_feature_enabled(&rt_, engine, capture));
    EXPECT_EQ(host.mod_request, 1);
    // With -1 nothing is forced and the mod's request decides, so the stored 1 now gives true.
    host.forced_capture = -1;
    EXPECT_TRUE(mods_feature_enabled(&rt_, engine, capture));
}

}  // namespace
