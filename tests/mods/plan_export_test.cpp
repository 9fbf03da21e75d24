// What a plan hands on: the MSU-1 pack through "VELKOR_MSU1" (the first verified pack wins,
// every pack of an enabled feature is checked, no pack removes the variable) and the package
// variants of the active versions in the variant registry.
#include "common/log_capture.h"
#include "mods/plan_export.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "mods/catalog.h"
#include "mods/support/mod_tree.h"
#include "mods/support/mods_files.h"
#include "platform/platform.h"
#include "runtime/program_registry.h"

namespace {

std::string music_feature(const char* id, bool on) {
    return std::string("[[feature]]\nid = \"") + id + "\"\nname = \"" + id + "\"\ndefault_enabled = " +
           (on ? "true" : "false") + "\n";
}

std::string pack_resource(const char* feature, const char* id, bool required = true) {
    return std::string("[[resource]]\nfeature = \"") + feature + "\"\nid = \"" + id + "\"\nlabel = \"Pack\"\n" +
           "format = \"directory\"\nidentity = \"snes.msu1.pack\"\nrequired = " + (required ? "true" : "false") + "\n";
}

class PlanExport : public ModTreeTest {
  protected:
    void SetUp() override {
        ModTreeTest::SetUp();
        if (const char* v = std::getenv("VELKOR_MSU1")) saved_msu1_ = v;
        saved_variants_ = *variant_registry();
    }
    void TearDown() override {
        if (saved_msu1_.empty())
            unsetenv("VELKOR_MSU1");
        else
            setenv("VELKOR_MSU1", saved_msu1_.c_str(), 1);
        *variant_registry() = saved_variants_;
        ModTreeTest::TearDown();
    }
    void set_path(const char* package, const char* feature, const char* resource, const std::string& path) {
        mods_feature_state(&rt_, *mods_active_package(&rt_, package), feature)->resource_paths[resource] = path;
    }
    void set_enabled(const char* package, const char* feature, bool on) {
        FeatureState* s = mods_feature_state(&rt_, *mods_active_package(&rt_, package), feature);
        s->enabled = on;
        s->is_explicit = 1;
    }
    std::string folder(const char* name) {
        std::string path = dir_ + "/" + name;
        platform_make_dirs(path);
        return path;
    }
    std::string export_env() {
        std::string error = "(none)";
        if (!mods_export_msu1_env(&rt_, &error)) return "failed: " + error;
        return msu1_env();
    }

    std::string saved_msu1_;
    VariantRegistry saved_variants_;
};

TEST_F(PlanExport, Msu1PackIsTheFirstVerifiedPathAndOnlyAPackSetsTheVariable) {
    // a.music: an optional pack without a path, which chooses nothing. b.music: two features
    // with packs. c.music: one more pack, later in id order. d.music: a pack of a feature off.
    tree_put_package(root_, "a.music", "1",
                     tree_manifest("a.music", "1", music_feature("tracks", true) + pack_resource("tracks", "pack", false)));
    tree_put_package(root_, "b.music", "1",
                     tree_manifest("b.music", "1",
                                   music_feature("first", true) + music_feature("second", true) +
                                       pack_resource("second", "late") + pack_resource("first", "early")));
    tree_put_package(root_, "c.music", "1",
                     tree_manifest("c.music", "1", music_feature("main", true) + pack_resource("main", "pack")));
    tree_put_package(root_, "d.music", "1",
                     tree_manifest("d.music", "1", music_feature("main", false) + pack_resource("main", "pack")));
    load();
    set_path("b.music", "first", "early", folder("b-first"));
    set_path("b.music", "second", "late", folder("b-second"));
    set_path("c.music", "main", "pack", folder("c"));
    set_path("d.music", "main", "pack", dir_ + "/not-there");  // never looked at while off

    setenv("VELKOR_MSU1", "/set/from/outside", 1);
    EXPECT_EQ(export_env(), dir_ + "/b-first");  // package id, then feature order, wins
    set_enabled("b.music", "first", false);
    EXPECT_EQ(export_env(), dir_ + "/b-second");
    // A pack that loses is still checked: a bad one fails the export and changes nothing.
    set_path("c.music", "main", "pack", dir_ + "/gone");
    EXPECT_EQ(export_env(), "failed: Folder not found");
    EXPECT_EQ(msu1_env(), dir_ + "/b-second");
    set_enabled("c.music", "main", false);
    set_enabled("b.music", "second", false);
    // The optional pack of a.music now gets a path of its own.
    set_path("a.music", "tracks", "pack", folder("a"));
    EXPECT_EQ(export_env(), dir_ + "/a");
    set_enabled("a.music", "tracks", false);
    EXPECT_EQ(export_env(), "(unset)");
    setenv("VELKOR_MSU1", "auto", 1);
    EXPECT_EQ(export_env(), "(unset)");
}

std::string registry_names() {
    std::string out;
    VariantRegistry* r = variant_registry();
    for (uint32_t i = 0; i < r->count; ++i) {
        out += r->records[i].descriptor.name;
        out += r->records[i].builtin ? "* " : " ";
    }
    return out;
}

std::string variant_text(const char* feature, const char* id) {
    return std::string("[[variant]]\nfeature = \"") + feature + "\"\nid = \"" + id + "\"\nmodule = \"main\"\n";
}

TEST_F(PlanExport, VariantsOfTheActiveVersionsReplaceThePackageSet) {
    *variant_registry() = VariantRegistry{};
    Variant* own = variant_find_or_add("original");
    own->builtin = 1;
    tree_put_package(root_, "v.pack", "1",
                     tree_manifest("v.pack", "1",
                                   music_feature("on", true) + music_feature("off", false) +
                                       variant_text("off", "alt-off") + variant_text("on", "alt-on") +
                                       variant_text("on", "original")));
    tree_put_package(root_, "v.pack", "2", tree_manifest("v.pack", "2", music_feature("on", true) + variant_text("on", "v2")));
    tree_put_package(root_, "a.pack", "1", tree_manifest("a.pack", "1", music_feature("on", false) + variant_text("on", "first")));
    load();

    log_capture_begin();
    mods_register_variants(&rt_);
    EXPECT_EQ(registry_names(), "original* first v2 ");
    rt_.package_states["v.pack"].version = "1";
    mods_register_variants(&rt_);
    // Disabled features' variants go in too; the title's own name is refused by the registry.
    EXPECT_EQ(registry_names(), "original* first alt-off alt-on ");
    std::string said = log_capture_end();
    EXPECT_NE(said.find("[variant] package variant 'original' collides with the title's builtin variant; ignored"),
              std::string::npos)
        << said;
    EXPECT_STREQ(variant_registry()->records[2].descriptor.package, "v.pack");
    EXPECT_STREQ(variant_registry()->records[2].descriptor.feature, "off");
}

}  // namespace
