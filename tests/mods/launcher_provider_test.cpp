// The launcher provider, used only through the table the runtime hands out: install, list,
// select, enable, options, resource paths, remove and commit; what removal may touch; the
// records' texts; the engine-owned feature; and the failure report.
#include "mods/launcher_provider.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "mods/mod_runtime.h"
#include "mods/mods_services.h"
#include "mods/support/mod_tree.h"
#include "mods/support/mods_files.h"
#include "mods/support/zip_builder.h"
#include "platform/platform.h"

namespace {

// Tests index into this body by position: option 0 is "volume", option 1 is "style", choice 1 of
// "style" is "studio", and resource 0 is the pack folder. Reordering the sections changes what
// those indexes return. The resource starts without a path, so switching the feature on leaves a
// problem pending until a folder is chosen.
const char kMusicBody[] =
    "[[feature]]\nid = \"tracks\"\nname = \"Orchestral tracks\"\ngroup = \"Audio\"\n"
    "[[option]]\nfeature = \"tracks\"\nid = \"volume\"\nlabel = \"Volume\"\ntype = \"integer\"\n"
    "min = 0\nmax = 100\nstep = 5\ndefault = 50\n"
    "[[option]]\nfeature = \"tracks\"\nid = \"style\"\nlabel = \"Style\"\ntype = \"choice\"\ndefault = \"live\"\n"
    "[[option.choice]]\nvalue = \"live\"\nlabel = \"Live recording\"\n"
    "[[option.choice]]\nvalue = \"studio\"\nlabel = \"Studio\"\n"
    "[[resource]]\nfeature = \"tracks\"\nid = \"pack\"\nlabel = \"MSU-1 pack\"\nformat = \"directory\"\n"
    "identity = \"snes.msu1.pack\"\n";

// Fixture that brings the runtime up against a fake host and keeps the provider table in p_. The
// helpers read one record through the table and hand it back by value, so a test can compare
// records taken before and after a change.
class Provider : public ProcessRuntimeTest {
  protected:
    void SetUp() override {
        ProcessRuntimeTest::SetUp();
        // The fake host goes in before initialize(), so anything start-up asks of the host is
        // already answered by host_.
        host_scope_ = std::make_unique<FakeHostScope>(&host_);
        ASSERT_EQ(initialize(), 1) << snes_mod_runtime_last_error_c();
        p_ = snes_mod_runtime_launcher_provider_c();
        // Each test dereferences p_ straight away, so a missing table has to end the set-up here
        // rather than crash later.
        ASSERT_NE(p_, nullptr);
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the host scope goes first, while the runtime the
        // base class tears down still exists.
        host_scope_.reset();
        ProcessRuntimeTest::TearDown();
    }
    // A ".snesmod" archive holding one manifest for the fixtures' target, by "Composer".
    std::string archive(const std::string& id, const std::string& version, const std::string& body) {
        // Id and version are both in the file name, so archives of two versions can lie side by
        // side, while asking for the same pair again rewrites the same file.
        std::string path = dir_ + "/" + id + "-" + version + ".snesmod";
        std::string manifest = tree_manifest(id, version, body);
        // In TOML a key belongs to the header above it, so the author line has to land before
        // "[[target]]" to stay out of that section. The manifest must contain that header:
        // otherwise find gives npos and insert throws.
        manifest.insert(manifest.find("[[target]]"), "author = \"Composer\"\n");
        write_bytes(path, zip_build({zip_member("manifest.toml", manifest)}).bytes);
        return path;
    }
    // Copies the text into a string, so a later call through the table cannot change a result
    // already taken. An empty string means that no error is recorded.
    std::string error() { return p_->error(p_->context); }
    ProviderPackageInfo package(int index) {
        // Zeroed first, so that after a failed get the caller compares against empty texts and not
        // stray bytes. The check is an EXPECT because gtest's ASSERT macros cannot be used in a
        // function that returns a value.
        ProviderPackageInfo info{};
        EXPECT_EQ(p_->package_get(p_->context, index, &info), 1) << index;
        return info;
    }
    ProviderVersionInfo version(const char* id, int index) {
        ProviderVersionInfo info{};
        EXPECT_EQ(p_->version_get(p_->context, id, index, &info), 1) << index;
        return info;
    }
    ProviderOptionInfo option(int index) {
        ProviderOptionInfo info{};
        EXPECT_EQ(p_->feature_option_get(p_->context, "music.pack", "tracks", index, &info), 1) << index;
        return info;
    }
    // Asks the provider again on each call and keeps nothing, which lets a test see the status
    // change when the folder appears on disk.
    ProviderResourceInfo pack_resource() {
        ProviderResourceInfo info{};
        EXPECT_EQ(p_->feature_resource_get(p_->context, "music.pack", "tracks", 0, &info), 1);
        return info;
    }

    // Must be declared before host_scope_, which is given its address: members are destroyed in
    // reverse order, so the host outlives the scope.
    FakeHost host_;
    std::unique_ptr<FakeHostScope> host_scope_;
    const LauncherProvider* p_ = nullptr;
};

TEST_F(Provider, TheTableHoldsItsTextsAndLeavesTheReservedSlotsEmpty) {
    EXPECT_EQ(p_->context, nullptr);
    EXPECT_STREQ(p_->archive_extension, ".snesmod");
    EXPECT_STREQ(p_->archive_dialog_label, "Velkor mod package (.snesmod)");
    EXPECT_EQ(p_->reserved_24, nullptr);
    for (const void* slot : p_->reserved_28) EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(p_->hidden_features, nullptr);
    for (const void* slot : p_->reserved_31) EXPECT_EQ(slot, nullptr);
    // Packages have no options of their own.
    EXPECT_EQ(p_->option_get(p_->context, "music.pack", 0, nullptr), 0);
    EXPECT_EQ(p_->choice_get(p_->context, "music.pack", "volume", 0, nullptr), 0);
    EXPECT_EQ(p_->set_option(p_->context, "music.pack", "volume", "1"), 0);
    EXPECT_EQ(error(), "Package-level options are not used; edit the feature.");
}

// One long session in which each step builds on the state left by the one before, so steps cannot
// be moved or dropped on their own. ASSERT marks calls whose success later steps need; EXPECT
// marks results that can fail without misleading the rest.
TEST_F(Provider, InstallListSelectEnableSetRemoveAndCommitThroughTheTable) {
    void* ctx = p_->context;
    EXPECT_EQ(p_->package_count(ctx), 0);  // only the engine-owned package, which is hidden

    ASSERT_EQ(p_->install(ctx, archive("music.pack", "1.10.0", kMusicBody).c_str()), 1) << error();
    EXPECT_EQ(error(), "");
    ASSERT_EQ(p_->install(ctx, archive("music.pack", "1.9.0", kMusicBody).c_str()), 1) << error();
    // The archive itself is fine; the refusal comes from the id and version pair being in the
    // catalog already.
    EXPECT_EQ(p_->install(ctx, archive("music.pack", "1.9.0", kMusicBody).c_str()), 0);
    EXPECT_EQ(error(), "music.pack 1.9.0 is already installed");
    // No music.zip was ever written, yet the message is about the extension, so a wrong extension
    // is reported ahead of a missing file.
    EXPECT_EQ(p_->install(ctx, (dir_ + "/music.zip").c_str()), 0);
    EXPECT_EQ(error(), "SNES mod archives must use the .snesmod extension");

    // The version installed last is active, though "1.10.0" sorts before it byte by byte.
    ASSERT_EQ(p_->package_count(ctx), 1);
    ProviderPackageInfo info = package(0);
    EXPECT_STREQ(info.id, "music.pack");
    EXPECT_STREQ(info.version, "1.9.0");
    EXPECT_STREQ(info.name, "music.pack");
    EXPECT_STREQ(info.author, "Composer");
    EXPECT_STREQ(info.status, "Installed");
    // The two are the feature's "volume" and "style": the package record sums up what its features
    // offer, although packages have no options of their own.
    EXPECT_EQ(info.option_count, 2);
    EXPECT_EQ(info.removable, 1);
    // Installing switches nothing on; the status stays "Installed" until a feature is enabled.
    EXPECT_EQ(info.any_enabled, 0);
    ASSERT_EQ(p_->version_count(ctx, "music.pack"), 2);
    // The list follows byte order and not the active version: at the third character '1' is less
    // than '9', so 1.10.0 has index 0 and the active 1.9.0 has index 1.
    EXPECT_STREQ(version("music.pack", 0).version, "1.10.0");
    EXPECT_EQ(version("music.pack", 0).active, 0);
    EXPECT_STREQ(version("music.pack", 1).version, "1.9.0");
    EXPECT_EQ(version("music.pack", 1).active, 1);

    EXPECT_EQ(p_->select(ctx, "music.pack", "2.0"), 0);
    EXPECT_EQ(error(), "Unknown package version.");
    // A refused select must leave the earlier choice in force.
    EXPECT_STREQ(package(0).version, "1.9.0");
    ASSERT_EQ(p_->select(ctx, "music.pack", "1.10.0"), 1);
    // A successful call wipes the text left by the failed select, so a launcher may read the error
    // after any of these calls without seeing a stale one.
    EXPECT_EQ(error(), "");
    EXPECT_STREQ(package(0).version, "1.10.0");

    // On without its pack: the required folder is a pending problem.
    ASSERT_EQ(p_->enable(ctx, "music.pack", 1), 1);
    EXPECT_STREQ(package(0).status, "Needs attention");
    EXPECT_EQ(package(0).needs_attention, 1);
    ASSERT_EQ(p_->feature_count(ctx), 2);  // the engine-owned feature is counted too
    ProviderFeatureInfo feature{};
    // Index 0 is the pack's feature, which puts the engine-owned one at index 1. A launcher that
    // walks the features has to look at the hidden flag itself.
    ASSERT_EQ(p_->feature_get(ctx, 0, &feature), 1);
    EXPECT_STREQ(feature.feature_id, "tracks");
    EXPECT_STREQ(feature.package_name, "music.pack");
    EXPECT_STREQ(feature.feature_name, "Orchestral tracks");
    EXPECT_STREQ(feature.group, "Audio");
    EXPECT_STREQ(feature.status, "Needs attention");
    EXPECT_EQ(feature.enabled, 1);
    EXPECT_EQ(feature.option_count, 2);
    ASSERT_EQ(p_->diagnostic_count(ctx, "music.pack", "tracks"), 1);
    ProviderDiagnosticInfo diagnostic{};
    ASSERT_EQ(p_->diagnostic_get(ctx, "music.pack", "tracks", 0, &diagnostic), 1);
    EXPECT_EQ(diagnostic.severity, 2);
    // The subject is the kind and the id joined by a colon, here the resource "pack", so a
    // launcher can tell which row to highlight.
    EXPECT_STREQ(diagnostic.subject, "resource:pack");
    EXPECT_STREQ(diagnostic.message, "Required: select a folder");
    // The pending severity 2 diagnostic is what holds the commit back. The same call succeeds
    // further down once the folder is found.
    EXPECT_EQ(p_->commit(ctx, nullptr), 0);
    EXPECT_EQ(error(), "Resolve the highlighted mod conflicts before Play.");

    // Options: a value off the step is refused and the stored one stays.
    EXPECT_STREQ(option(0).value, "50");
    // 52 lies between 0 and 100 but is not min plus a multiple of the step: 52 = 10 * 5 + 2. The
    // message speaks of the range in this case too. 55 = 11 * 5 is accepted below.
    EXPECT_EQ(p_->feature_set_option(ctx, "music.pack", "tracks", "volume", "52"), 0);
    EXPECT_EQ(error(), "Volume is outside its allowed range");
    EXPECT_STREQ(option(0).value, "50");
    ASSERT_EQ(p_->feature_set_option(ctx, "music.pack", "tracks", "volume", "55"), 1);
    EXPECT_EQ(error(), "");
    ProviderOptionInfo volume = option(0);
    EXPECT_STREQ(volume.value, "55");
    EXPECT_STREQ(volume.default_value, "50");
    // An option declared as "integer" is reported as type 2, with its limits as numbers and its
    // value and default as text.
    EXPECT_EQ(volume.type, 2);
    EXPECT_EQ(volume.max, 100);
    EXPECT_EQ(volume.step, 5);
    ProviderOptionInfo style = option(1);
    EXPECT_EQ(style.choice_count, 2);
    ProviderChoiceInfo choice{};
    ASSERT_EQ(p_->feature_choice_get(ctx, "music.pack", "tracks", "style", 1, &choice), 1);
    EXPECT_STREQ(choice.value, "studio");
    EXPECT_STREQ(choice.label, "Studio");
    // The message names the option by its label "Style", not by its id "style".
    EXPECT_EQ(p_->feature_set_option(ctx, "music.pack", "tracks", "style", "vinyl"), 0);
    EXPECT_EQ(error(), "Style has an unknown choice");

    // The pack folder: stored as given, checked when listed.
    ASSERT_EQ(p_->feature_resource_count(ctx, "music.pack", "tracks"), 1);
    EXPECT_STREQ(pack_resource().status, "Required: select a folder");
    const std::string pack = dir_ + "/pack";
    // Setting the path succeeds although the folder does not exist yet. A missing folder shows up
    // as a status, not as a refusal.
    ASSERT_EQ(p_->feature_resource_set_path(ctx, "music.pack", "tracks", "pack", pack.c_str()), 1);
    EXPECT_STREQ(pack_resource().status, "Folder not found");
    EXPECT_EQ(pack_resource().ok, 0);
    // A path alone is not enough: the package keeps needing attention until the folder can be
    // found.
    EXPECT_STREQ(package(0).status, "Needs attention");
    ASSERT_TRUE(platform_make_dirs(pack));
    EXPECT_STREQ(pack_resource().status, "Selected");  // the listing looks again
    // Stores the same path once more now that the folder exists. The package status is checked
    // after this call, so nothing here relies on the listing alone to refresh it.
    ASSERT_EQ(p_->feature_resource_set_path(ctx, "music.pack", "tracks", "pack", pack.c_str()), 1);
    ProviderResourceInfo resource = pack_resource();
    EXPECT_STREQ(resource.status, "Selected");
    EXPECT_STREQ(resource.path, pack.c_str());
    EXPECT_STREQ(resource.format, "directory");
    EXPECT_EQ(resource.required, 1);
    EXPECT_EQ(resource.ok, 1);
    EXPECT_STREQ(package(0).status, "Enabled");

    // Commit: the state file holds the choices and the MSU-1 gets the pack.
    ASSERT_EQ(p_->commit(ctx, nullptr), 1) << error();
    EXPECT_EQ(error(), "");
    EXPECT_EQ(msu1_env(), pack);
    std::string state = tree_listing(root_)["state.toml"];
    // Id and version are searched as one piece of text, so the version found is surely the one of
    // this package.
    EXPECT_NE(state.find("id = \"music.pack\"\nversion = \"1.10.0\"\n"), std::string::npos) << state;
    // Option values are written as quoted strings, even for an integer option.
    EXPECT_NE(state.find("volume = \"55\"\n"), std::string::npos) << state;
    EXPECT_NE(state.find("path = \"" + pack + "\"\n"), std::string::npos) << state;

    // Removal: not the active version while a feature is on; an inactive one at any time.
    EXPECT_EQ(version("music.pack", 0).removable, 0);
    // Version 1.10.0 is active and its feature is on, so remove answers 0 and names the step the
    // user has to take first.
    EXPECT_EQ(p_->remove(ctx, "music.pack", "1.10.0"), 0);
    EXPECT_EQ(error(), "Disable this package's features before removing it.");
    EXPECT_EQ(p_->remove(ctx, "music.pack", "1.9.0"), 1) << error();
    EXPECT_EQ(error(), "");
    // The folder is gone as soon as remove returns; it does not wait for a commit.
    EXPECT_FALSE(platform_file_exists(root_ + "/packages/music.pack/1.9.0"));
    EXPECT_EQ(p_->version_count(ctx, "music.pack"), 1);
    // A second removal of the same version finds nothing in the catalog and gets the general
    // message, not the one about enabled features.
    EXPECT_EQ(p_->remove(ctx, "music.pack", "1.9.0"), 0);
    EXPECT_EQ(error(), "Cannot remove package version.");
    ASSERT_EQ(p_->enable(ctx, "music.pack", 0), 1);
    EXPECT_EQ(version("music.pack", 0).removable, 1);
    // With its last version gone the package leaves the list altogether, and asking for its
    // version count gives 0.
    ASSERT_EQ(p_->remove(ctx, "music.pack", "1.10.0"), 1) << error();
    EXPECT_EQ(p_->package_count(ctx), 0);
    EXPECT_EQ(p_->version_count(ctx, "music.pack"), 0);
    ASSERT_EQ(p_->commit(ctx, nullptr), 1) << error();
    // The earlier commit had handed the pack path to the MSU-1. A commit with no package left has
    // to withdraw it, or a removed mod would go on supplying music.
    EXPECT_EQ(msu1_env(), "(unset)");
}

// Ids and versions must match an installed entry as text and are not resolved as paths. Each
// refused removal is followed by a comparison of the whole tree, so a 0 that still deleted
// something would be caught.
TEST_F(Provider, RemoveTouchesOnlyAnInstalledVersionFolderUnderItsPackage) {
    void* ctx = p_->context;
    ASSERT_EQ(p_->install(ctx, archive("music.pack", "1.0", kMusicBody).c_str()), 1) << error();
    // Folders around the package that no removal may reach: beside the mods root, beside the
    // version, and a version folder without a manifest (not in the catalog).
    tree_put_file(dir_ + "/keep/saves.srm", "save");
    // This folder looks just like an installed version from the outside, yet "keep" was never
    // installed, so naming it must not be enough to delete it.
    tree_put_file(root_ + "/packages/keep/1.0/readme.txt", "not a package");
    tree_put_file(root_ + "/packages/music.pack/2.0/readme.txt", "no manifest");
    // Taken after the extra folders are planted, so that losing any of them shows as a difference.
    const auto before = tree_listing(dir_);

    struct Row {
        const char* id;
        const char* version;
    };
    // Joined to packages/music.pack, "1.0/../../keep/1.0" would lead to packages/keep/1.0, while
    // "." and the empty version would name the package folder itself. "1.0/" would reach the
    // installed version, but differs from "1.0" as text and is refused too.
    const Row rows[] = {
        {"music.pack", "../../.."}, {"music.pack", "../../../keep"}, {"music.pack", ".."},
        {"music.pack", "."},        {"music.pack", ""},               {"music.pack", "1.0/../../keep/1.0"},
        {"music.pack", "2.0"},      {"music.pack", "1.0/"},           {"../..", "keep"},
        {"keep", "1.0"},            {"music.pack/../keep", "1.0"},    {"", "1.0"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(p_->remove(ctx, row.id, row.version), 0) << row.id << " " << row.version;
        EXPECT_EQ(error(), "Cannot remove package version.") << row.id << " " << row.version;
        // An ASSERT, because once the tree has changed the rows after it would fail for the wrong
        // reason.
        ASSERT_EQ(tree_listing(dir_), before) << row.id << " " << row.version;
    }
    // The engine-owned package is refused without a message of its own.
    ASSERT_EQ(p_->select(ctx, "music.pack", "1.0"), 1);  // clears the last error
    EXPECT_EQ(p_->remove(ctx, "velkor.diagnostics.coverage", "1.0.0"), 0);
    EXPECT_EQ(error(), "");
    // A null id or version is answered with 0 like an unknown one, and the tree stays as it was.
    EXPECT_EQ(p_->remove(ctx, nullptr, "1.0"), 0);
    EXPECT_EQ(p_->remove(ctx, "music.pack", nullptr), 0);
    EXPECT_EQ(tree_listing(dir_), before);
}

TEST_F(Provider, RecordsCarryIdsWholeCutLongTextsAndStayUntouchedOnARefusal) {
    void* ctx = p_->context;
    // The id is 94 + 1 = 95 bytes and the version 30 + 1 = 31. Each ends in a different character,
    // so losing the last byte would show.
    const std::string id = std::string(94, 'p') + "z", version = std::string(30, '1') + "9";
    const std::string name(200, 'N');
    std::string body = "[[feature]]\nid = \"" + std::string(95, 'f') + "\"\nname = \"F\"\n";
    std::string manifest = tree_manifest(id, version, body);
    // Swaps the package name, which tree_manifest sets to the id, for the long one. The replaced
    // length is 8 for the text up to and including the opening quote, 95 for the id and 1 for the
    // closing quote, 104 in all.
    manifest.replace(manifest.find("name = \"" + id + "\""), 8 + id.size() + 1, "name = \"" + name + "\"");
    std::string path = dir_ + "/long.snesmod";
    write_bytes(path, zip_build({zip_member("manifest.toml", manifest)}).bytes);
    ASSERT_EQ(p_->install(ctx, path.c_str()), 1) << error();

    ProviderPackageInfo info = package(0);
    EXPECT_EQ(std::string(info.id), id);
    EXPECT_EQ(std::string(info.version), version);
    // A name is for display, so it may be cut: of 200 bytes 127 arrive, followed by the
    // terminating zero. Ids are looked up again later and must come back whole.
    EXPECT_EQ(std::string(info.name), name.substr(0, 127));
    ProviderFeatureInfo feature{};
    ASSERT_EQ(p_->feature_get(ctx, 0, &feature), 1);
    EXPECT_EQ(std::string(feature.feature_id), std::string(95, 'f'));
    EXPECT_EQ(std::string(feature.package_id), id);

    // Refusals write nothing: an index at the end, a negative one, unknown names.
    ProviderResourceInfo resource;
    // Fills the record with a known byte, so the memcmp below notices a write to any field, even
    // one that stores zero.
    std::memset(&resource, 0x5A, sizeof resource);
    const ProviderResourceInfo untouched = resource;
    const std::string feature_id(95, 'f');
    // The feature declares no resource, so index 0 is already the end of the list.
    EXPECT_EQ(p_->feature_resource_count(ctx, id.c_str(), feature_id.c_str()), 0);
    EXPECT_EQ(p_->feature_resource_get(ctx, id.c_str(), feature_id.c_str(), 0, &resource), 0);
    EXPECT_EQ(p_->feature_resource_get(ctx, id.c_str(), feature_id.c_str(), -1, &resource), 0);
    EXPECT_EQ(p_->feature_resource_get(ctx, id.c_str(), "nope", 0, &resource), 0);
    EXPECT_EQ(std::memcmp(&resource, &untouched, sizeof resource), 0);
    EXPECT_EQ(p_->package_get(ctx, 1, &info), 0);
    EXPECT_EQ(p_->package_get(ctx, -1, &info), 0);
    // Index 0 is valid here; the missing record alone makes the call answer 0.
    EXPECT_EQ(p_->package_get(ctx, 0, nullptr), 0);
    EXPECT_EQ(p_->version_get(ctx, "nope", 0, nullptr), 0);
    EXPECT_EQ(p_->feature_enable(ctx, id.c_str(), "nope", 1), 0);
    EXPECT_EQ(p_->feature_resource_set_path(ctx, id.c_str(), feature_id.c_str(), "nope", "/x"), 0);
    EXPECT_EQ(p_->enable(ctx, "nope", 1), 0);
    EXPECT_EQ(error(), "");  // a lookup that finds nothing leaves the last error alone
}

// Two packages declare a resource with the same shared_key. The path is set through a.pack and
// read back through b.pack, which never had one set, so it must be stored under the key and not
// under the package.
TEST_F(Provider, SharedResourcePathIsSeenByEveryPackageWithTheKey) {
    void* ctx = p_->context;
    const std::string shared = "[[feature]]\nid = \"main\"\nname = \"Main\"\n"
                               "[[resource]]\nfeature = \"main\"\nid = \"music\"\nlabel = \"Music\"\n"
                               "format = \"directory\"\nshared_key = \"msu-pack\"\n";
    ASSERT_EQ(p_->install(ctx, archive("a.pack", "1", shared).c_str()), 1) << error();
    ASSERT_EQ(p_->install(ctx, archive("b.pack", "1", shared).c_str()), 1) << error();
    ASSERT_EQ(p_->feature_resource_set_path(ctx, "a.pack", "main", "music", dir_.c_str()), 1);
    ProviderResourceInfo resource{};
    ASSERT_EQ(p_->feature_resource_get(ctx, "b.pack", "main", 0, &resource), 1);
    EXPECT_STREQ(resource.path, dir_.c_str());
    EXPECT_STREQ(resource.status, "Selected");
}

TEST_F(Provider, EngineOwnedFeatureIsHiddenAndNamesWhatDecidedCapture) {
    void* ctx = p_->context;
    // The fake host has to go before the first status is read, since the text in parentheses names
    // whichever source decided.
    host_scope_.reset();  // the built-in capture switch: "mod" when asked, else "default"
    EXPECT_EQ(p_->package_count(ctx), 0);
    // The feature list includes the engine-owned entry and marks it as hidden, while the package
    // list above leaves it out.
    ASSERT_EQ(p_->feature_count(ctx), 1);
    ProviderFeatureInfo feature{};
    ASSERT_EQ(p_->feature_get(ctx, 0, &feature), 1);
    EXPECT_STREQ(feature.package_id, "velkor.diagnostics.coverage");
    EXPECT_EQ(feature.hidden, 1);
    EXPECT_STREQ(feature.status, "Disabled (default)");
    ASSERT_EQ(p_->feature_enable(ctx, "velkor.diagnostics.coverage", "capture", 1), 1);
    ASSERT_EQ(p_->feature_get(ctx, 0, &feature), 1);
    EXPECT_STREQ(feature.status, "Capturing (mod)");
    EXPECT_EQ(feature.enabled, 1);
    EXPECT_EQ(p_->package_count(ctx), 1);  // visible while capture is on
    EXPECT_EQ(package(0).removable, 0);
    ASSERT_EQ(p_->feature_enable(ctx, "velkor.diagnostics.coverage", "capture", 0), 1);
    EXPECT_EQ(p_->package_count(ctx), 0);

    // Decided elsewhere, and exposed on request.
    host_.forced_capture = 1;
    host_.exposed = 1;
    // Both fields are set before the scope is created again. The table in p_ is not fetched anew,
    // so it must ask the current host on each call.
    host_scope_ = std::make_unique<FakeHostScope>(&host_);
    ASSERT_EQ(p_->feature_get(ctx, 0, &feature), 1);
    EXPECT_EQ(feature.hidden, 0);
    // The feature was switched off through the table just above, yet it captures: the host's
    // forced setting wins over the mod switch.
    EXPECT_STREQ(feature.status, "Capturing (config)");
    EXPECT_EQ(p_->package_count(ctx), 1);
}

// Makes the status lookup inside feature_get fail, which is how an exception gets under a table
// function.
int throwing_capture_switch() { throw std::runtime_error("capture switch broke"); }

TEST_F(Provider, AnExceptionIsReportedUnderTheFunctionsNameAndAnsweredWithZero) {
    const ModsHostServices broken = {nullptr, throwing_capture_switch, nullptr, nullptr, nullptr};
    // The runtime now points at a local variable, so the previous services are put back right
    // after the call and before any check.
    const ModsHostServices* previous = mods_set_host_services(&broken);
    ProviderFeatureInfo feature;
    std::memset(&feature, 0x5A, sizeof feature);
    // Starts at 1, so the 0 checked below can only come from the call.
    int got = 1;
    std::string said = stderr_of([&] { got = p_->feature_get(p_->context, 0, &feature); });
    mods_set_host_services(previous);
    EXPECT_EQ(got, 0);
    // The stderr line carries the name of the failing function, while the error text for the
    // launcher leaves it out.
    EXPECT_EQ(said, "mods: provider_feature_get failed: capture switch broke\n");
    EXPECT_EQ(error(), "Mods are unavailable: capture switch broke");
    // The record must still hold the fill byte: a call that answers 0 has not begun to fill in the
    // id.
    EXPECT_EQ(static_cast<unsigned char>(feature.feature_id[0]), 0x5A);
}

}  // namespace
