// The host's entry points on the process's mod runtime: the target identity, initialise and
// commit with their refusals, the ROM digest rule, plugin activation and the play-time walks,
// and the one failure report for anything thrown inside.
#include "mods/mod_runtime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

#include "runtime/game_info.h"  // RomKnownDump
#include "mods/launcher_provider.h"
#include "mods/mods_services.h"
#include "mods/option_values.h"
#include "mods/registries.h"
#include "mods/support/mod_tree.h"
#include "mods/support/mods_files.h"
#include "platform/platform.h"
#include "sound/msu1.h"
#include "common/log_capture.h"

namespace {

using ModRuntimeEntry = ProcessRuntimeTest;

std::string last_error() { return snes_mod_runtime_last_error_c(); }

TEST_F(ModRuntimeEntry, InitialiseTakesOnlyAValidTargetIdentity) {
    struct Row {
        const char* name;
        const char* game_id;
        std::string sha;
        bool null_sha;
    };
    const Row rows[] = {
        {"upper case", kTreeGame, std::string(64, 'A'), false},
        {"63 digits", kTreeGame, std::string(63, 'a'), false},
        {"65 digits", kTreeGame, std::string(65, 'a'), false},
        {"not hexadecimal", kTreeGame, std::string(63, 'a') + "g", false},
        {"empty game id", "", kTreeSha, false},
        {"null game id", nullptr, kTreeSha, false},
        {"null digest", kTreeGame, "", true},
    };
    for (const Row& row : rows) {
        // Each refusal follows a success: the runtime starts afresh and ends up not ready.
        ASSERT_EQ(initialize(), 1) << last_error();
        EXPECT_NE(snes_mod_runtime_launcher_provider_c(), nullptr);
        EXPECT_EQ(snes_mod_runtime_initialize_c(root_.c_str(), row.game_id, row.null_sha ? nullptr : row.sha.c_str()),
                  0)
            << row.name;
        EXPECT_EQ(last_error(), "invalid SNES mod target identity") << row.name;
        EXPECT_EQ(mods_runtime_instance()->ready, 0) << row.name;
        EXPECT_EQ(snes_mod_runtime_launcher_provider_c(), nullptr) << row.name;
        EXPECT_TRUE(mods_runtime_instance()->catalog.empty()) << row.name;
        // Not ready: a commit does nothing and succeeds, activation does nothing.
        EXPECT_EQ(snes_mod_runtime_commit_c("/no/such/rom.sfc"), 1) << row.name;
    }
    EXPECT_FALSE(platform_file_exists(root_ + "/state.toml"));
}

TEST_F(ModRuntimeEntry, InitialiseWithoutARootUsesModsInTheWorkingDirectory) {
    std::string before = platform_working_dir();
    ASSERT_TRUE(platform_set_working_dir(dir_));
    int ready = snes_mod_runtime_initialize_c(nullptr, kTreeGame, kTreeSha.c_str());
    platform_set_working_dir(before);
    ASSERT_EQ(ready, 1) << last_error();
    EXPECT_EQ(mods_runtime_instance()->mods_root, "mods");
    EXPECT_TRUE(platform_is_dir(dir_ + "/mods/packages"));
    EXPECT_EQ(last_error(), "");
}

TEST_F(ModRuntimeEntry, InitialiseSucceedsWithProblemsCommitRefusesThem) {
    // A default-on feature whose required file is not chosen: initialise is ready, a commit
    // refuses and leaves the state file and the active plan as they were.
    tree_put_package(root_, "needs.file", "1",
                     tree_manifest("needs.file", "1",
                                   "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
                                   "[[resource]]\nfeature = \"main\"\nid = \"data\"\nlabel = \"Data\"\n"));
    ASSERT_EQ(initialize(), 1) << last_error();
    EXPECT_EQ(last_error(), "");
    EXPECT_EQ(mods_runtime_instance()->pending_resolution.ok, 0);
    tree_put_file(root_ + "/state.toml", "format_version = 1\n");
    EXPECT_EQ(snes_mod_runtime_commit_c(nullptr), 0);
    EXPECT_EQ(last_error(), "Resolve the highlighted mod conflicts before Play.");
    EXPECT_EQ(tree_listing(root_)["state.toml"], "format_version = 1\n");
    EXPECT_TRUE(mods_runtime_instance()->active_resolution.ok);
    EXPECT_TRUE(mods_runtime_instance()->active_resolution.diagnostics.empty());
    EXPECT_EQ(mods_runtime_instance()->ready, 1);  // a refused commit keeps the runtime ready
}

TEST_F(ModRuntimeEntry, CommitChecksTheRomAgainstTheTarget) {
    std::string image(0x8000, '\0');
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 13 + 1);
    const std::string rom = dir_ + "/game.sfc", other = dir_ + "/other.sfc";
    tree_put_file(rom, std::string(512, '\xCC') + image);  // a copier header in front
    tree_put_file(other, image + "x");
    ASSERT_EQ(snes_mod_runtime_initialize_c(root_.c_str(), kTreeGame, tree_sha256_hex(image).c_str()), 1);

    EXPECT_EQ(snes_mod_runtime_commit_c(other.c_str()), 0);
    EXPECT_EQ(last_error(), "The selected ROM does not match this mod catalog target.");
    EXPECT_FALSE(platform_file_exists(root_ + "/state.toml"));
    EXPECT_EQ(snes_mod_runtime_commit_c((dir_ + "/missing.sfc").c_str()), 0);
    EXPECT_EQ(last_error(), "cannot open " + dir_ + "/missing.sfc");

    EXPECT_EQ(snes_mod_runtime_commit_c(rom.c_str()), 1) << last_error();
    EXPECT_EQ(last_error(), "");
    EXPECT_TRUE(platform_is_regular_file(root_ + "/state.toml"));
    // No path: no ROM check, the rest runs.
    std::filesystem::remove(root_ + "/state.toml");
    EXPECT_EQ(snes_mod_runtime_commit_c(nullptr), 1) << last_error();
    EXPECT_TRUE(platform_is_regular_file(root_ + "/state.toml"));
}

// The host's order of calls with a package that brings an MSU-1 pack: every commit hands the
// MSU-1 the pack of the latest choices (set, replaced, removed), read when the console starts.
TEST_F(ModRuntimeEntry, CommitHandsTheChosenPackToTheMsu1InTheHostsOrder) {
    const std::string rom = dir_ + "/game.sfc";
    const std::string image(0x10000, 'R');
    tree_put_file(rom, image);
    const std::string sha = tree_sha256_hex(image);
    tree_put_package(root_, "demo.msu", "1",
                     "format_version = 1\nid = \"demo.msu\"\nversion = \"1\"\nname = \"Demo pack\"\n"
                     "[[target]]\ngame_id = \"velkor-test\"\nrom_sha256 = \"" + sha + "\"\n"
                     "[[feature]]\nid = \"music\"\nname = \"Music\"\ndefault_enabled = true\n"
                     "[[resource]]\nfeature = \"music\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"directory\"\n"
                     "identity = \"snes.msu1.pack\"\n");
    for (const char* pack : {"pack-a", "pack-b"}) tree_put_file(dir_ + "/" + pack + "/demo-1.pcm", "MSU1");
    const std::string pack_a = dir_ + "/pack-a";
    tree_put_file(root_ + "/state.toml",
                  "format_version = 1\n\n[[resource]]\npackage_id = \"demo.msu\"\nfeature_id = \"music\"\n"
                  "id = \"pack\"\npath = \"" + pack_a + "\"\n");
    setenv("VELKOR_MSU1", "auto", 1);  // set from outside: every commit decides anew

    // The msu1 start-up prints what it took.
    auto start_msu1 = [] {
        log_capture_begin();
        msu1_init();
        log_capture_end();
        return std::string(msu1_state()->enabled ? msu1_state()->base_path : "(off)");
    };
    snes_mod_runtime_set_rom_catalog_c(nullptr, 0);
    ASSERT_EQ(snes_mod_runtime_initialize_c(root_.c_str(), "velkor-test", sha.c_str()), 1) << last_error();
    ASSERT_EQ(snes_mod_runtime_commit_c(rom.c_str()), 1) << last_error();
    EXPECT_EQ(msu1_env(), pack_a);
    snes_mod_runtime_activate_plugins_c();
    EXPECT_EQ(start_msu1(), pack_a + "/demo");

    const LauncherProvider* provider = snes_mod_runtime_launcher_provider_c();
    ASSERT_NE(provider, nullptr);
    const std::string pack_b = dir_ + "/pack-b";
    ASSERT_EQ(provider->feature_resource_set_path(nullptr, "demo.msu", "music", "pack", pack_b.c_str()), 1);
    EXPECT_EQ(msu1_env(), pack_a);  // nothing is handed on before a commit
    ASSERT_EQ(provider->commit(nullptr, rom.c_str()), 1) << last_error();
    EXPECT_EQ(msu1_env(), pack_b);
    EXPECT_EQ(start_msu1(), pack_b + "/demo");

    // The next start reads the stored choices back; switched off, the pack is withdrawn.
    ASSERT_EQ(snes_mod_runtime_initialize_c(root_.c_str(), "velkor-test", sha.c_str()), 1) << last_error();
    ASSERT_EQ(snes_mod_runtime_launcher_provider_c()->enable(nullptr, "demo.msu", 0), 1);
    ASSERT_EQ(snes_mod_runtime_commit_c(rom.c_str()), 1) << last_error();
    EXPECT_EQ(msu1_env(), "(unset)");
    EXPECT_EQ(start_msu1(), "(off)");
}

TEST(RomDigest, OneCopierHeaderRuleForEveryCaller) {
    // A copier's 512 bytes sit in front of an image of whole kilobytes: sizes of 1 KiB
    // multiples plus 512 are hashed from byte 512, every other size whole.
    struct Row {
        uint64_t size;
        uint64_t skipped;
    };
    const Row rows[] = {
        {0x200, 0x200},    // the header alone: the digest of nothing
        {0x8200, 0x200},   {0x80200, 0x200}, {0x8600, 0x200},  // 1 KiB granules, not only whole banks
        {0x80000, 0},      {0x80400, 0},     {0x1FF, 0},      {0x8100, 0}, {0, 0},
    };
    std::string dir = make_temp_dir("romdigest");
    for (const Row& row : rows) {
        std::string bytes(row.size, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + (i >> 9));
        std::string path = dir + "/rom.sfc";
        tree_put_file(path, bytes);
        std::string hex, error;
        ASSERT_TRUE(mods_rom_sha256_hex(path, &hex, &error)) << error;
        EXPECT_EQ(hex, tree_sha256_hex(bytes.substr(row.skipped))) << row.size;
    }
    std::string hex, error;
    EXPECT_FALSE(mods_rom_sha256_hex(dir + "/none.sfc", &hex, &error));
    EXPECT_EQ(error, "cannot open " + dir + "/none.sfc");
    remove_tree(dir);
}

// ---- Activation and the play-time walks ---------------------------------------------------------

std::vector<std::string> g_calls;
int tick_a_calls = 0;
void tick_a() { ++tick_a_calls; }
void tick_throws() { throw std::runtime_error("tick broke"); }
void tick_throws_other() { throw 42; }
int filter_declines(uint16_t, uint8_t) {
    g_calls.push_back("declines");
    return 0;
}
int filter_takes(uint16_t address, uint8_t value) {
    g_calls.push_back("takes " + std::to_string(address) + "=" + std::to_string(value));
    return 1;
}
int filter_throws(uint16_t, uint8_t) { throw std::runtime_error("filter broke"); }
void activator_first() {
    g_calls.push_back("activator: ticks " + std::to_string(mods_frame_tick_hooks().size()) + ", filters " +
                      std::to_string(mods_apu_write_filters().size()) + ", sram " +
                      std::to_string(snes_mod_runtime_synthetic_sram_size_c()));
    mods_frame_tick_hooks().push_back(tick_a);
    mods_synthetic_sram_size() = 0x2000;
}
void plugin_b() { g_calls.push_back("plugin b"); }
void plugin_a() { g_calls.push_back("plugin a"); }

// Registries of a test's own, emptied again afterwards.
struct RegistryScope {
    ~RegistryScope() {
        mods_trusted_plugin_registry().clear();
        mods_plugin_activators().clear();
        mods_frame_tick_hooks().clear();
        mods_apu_write_filters().clear();
        mods_synthetic_sram_size() = 0;
        g_calls.clear();
    }
};

TEST_F(ModRuntimeEntry, ActivationStartsFromEmptyListsAndRunsActivatorsThenPlugins) {
    RegistryScope scope;
    mods_trusted_plugin_registry()["test.b"].activate = plugin_b;
    mods_trusted_plugin_registry()["test.a"].activate = plugin_a;
    mods_plugin_activators() = {nullptr, activator_first};
    tree_put_package(root_, "plugins", "1",
                     tree_manifest("plugins", "1",
                                   "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
                                   "[[plugin]]\nfeature = \"main\"\nid = \"test.b\"\n"
                                   "[[plugin]]\nfeature = \"main\"\nid = \"test.a\"\n"));
    // Left from an earlier run: activation must drop them first.
    mods_frame_tick_hooks() = {tick_throws};
    mods_apu_write_filters() = {filter_throws};
    mods_synthetic_sram_size() = 0x800;

    // Not ready: nothing happens.
    snes_mod_runtime_activate_plugins_c();
    EXPECT_TRUE(g_calls.empty());
    ASSERT_EQ(initialize(), 1) << last_error();
    snes_mod_runtime_activate_plugins_c();  // nothing committed yet: activators only
    ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1) << last_error();
    g_calls.clear();
    snes_mod_runtime_activate_plugins_c();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"activator: ticks 0, filters 0, sram 0", "plugin a", "plugin b"}));
    EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 0x2000);
    tick_a_calls = 0;
    snes_mod_runtime_frame_tick_c();
    EXPECT_EQ(tick_a_calls, 1);
}

TEST_F(ModRuntimeEntry, WalksStopAtTheFirstTakerOrExceptionAndStartAgainNextCall) {
    RegistryScope scope;
    EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2140, 0x12), 0);  // empty lists
    snes_mod_runtime_frame_tick_c();

    mods_apu_write_filters() = {nullptr, filter_declines, filter_takes, filter_declines};
    EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2141, 7), 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"declines", "takes 8513=7"}));

    g_calls.clear();
    mods_apu_write_filters() = {filter_declines, filter_throws, filter_takes};
    std::string said = stderr_of([&] { EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2140, 1), 0); });
    EXPECT_EQ(said, "mods: snes_mod_runtime_filter_apu_write_c failed: filter broke\n");
    EXPECT_EQ(last_error(), "Mods are unavailable: filter broke");
    EXPECT_EQ(g_calls, std::vector<std::string>{"declines"});
    g_calls.clear();
    stderr_of([&] { snes_mod_runtime_filter_apu_write_c(0x2140, 1); });
    EXPECT_EQ(g_calls, std::vector<std::string>{"declines"});  // the next write starts from the front

    tick_a_calls = 0;
    mods_frame_tick_hooks() = {tick_a, tick_throws_other, tick_a};
    said = stderr_of([] { snes_mod_runtime_frame_tick_c(); });
    EXPECT_EQ(said, "mods: snes_mod_runtime_frame_tick_c failed: unknown exception\n");
    EXPECT_EQ(last_error(), "Mods are unavailable: unknown exception");
    EXPECT_EQ(tick_a_calls, 1);
    stderr_of([] { snes_mod_runtime_frame_tick_c(); });
    EXPECT_EQ(tick_a_calls, 2);
}

TEST_F(ModRuntimeEntry, AnExceptionInsideInitialiseIsReportedAndLeavesTheRuntimeNotReady) {
    ASSERT_EQ(initialize(), 1);
    // A state file whose status cannot be told (a link to itself): the state reader throws.
    ASSERT_EQ(symlink("state.toml", (root_ + "/state.toml").c_str()), 0);
    int ready = 1;
    std::string said = stderr_of([&] { ready = initialize(); });
    EXPECT_EQ(ready, 0);
    const std::string reason = "cannot inspect " + root_ + "/state.toml: Too many levels of symbolic links";
    EXPECT_EQ(said, "mods: snes_mod_runtime_initialize_c failed: " + reason + "\n");
    EXPECT_EQ(last_error(), "Mods are unavailable: " + reason);
    EXPECT_EQ(mods_runtime_instance()->ready, 0);
    EXPECT_EQ(snes_mod_runtime_launcher_provider_c(), nullptr);
    EXPECT_EQ(snes_mod_runtime_commit_c(nullptr), 1);  // not ready: nothing to commit
}

TEST(ModRomCatalog, SettingKeepsTheRowsAndRaisesTheGeneration) {
    const RomKnownDump rows[2] = {};
    int32_t before = mods_rom_catalog_view().generation;
    snes_mod_runtime_set_rom_catalog_c(rows, 2);
    EXPECT_EQ(mods_rom_catalog_view().rows, rows);
    EXPECT_EQ(mods_rom_catalog_view().count, 2);
    snes_mod_runtime_set_rom_catalog_c(rows, 0);
    EXPECT_EQ(mods_rom_catalog_view().rows, nullptr);
    EXPECT_EQ(mods_rom_catalog_view().count, 0);
    snes_mod_runtime_set_rom_catalog_c(nullptr, 3);
    EXPECT_EQ(mods_rom_catalog_view().count, 0);
    EXPECT_EQ(mods_rom_catalog_view().generation, before + 3);
}

}  // namespace
