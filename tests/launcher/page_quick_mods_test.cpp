// The Quick Mods card: the listed features and their order, switching through the provider,
// the chain of required-file pickers, and a whole round through the mod system's own provider
// on a temporary mods root with a package made here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/file_picker.h"
#include "launcher/launcher_state.h"
#include "launcher/page_quick_mods.h"
#include "launcher/page_shell.h"
#include "launcher/support/fake_dialog.h"
#include "launcher/support/launcher_fixture.h"
#include "launcher/support/ui_harness.h"
#include "mods/mod_runtime.h"
#include "mods/runtime_record.h"

namespace {

// ---- A provider the test steers ----------------------------------------------------------
struct FakeMods {
    std::vector<ProviderFeatureInfo> features;
    std::vector<ProviderResourceInfo> resources;   // of every feature
    std::vector<std::string> calls;
    // Set to 0 to make the provider refuse a switch. The call is still recorded, and the text in
    // error is what the provider then reports.
    int enable_result = 1;
    std::string error;
    int set_path_result = 1;
};
// The callbacks ignore their context argument and read this pointer instead. They may therefore
// run only while a FakeScope is alive.
FakeMods* g_mods = nullptr;

int fake_feature_count(void*) { return static_cast<int>(g_mods->features.size()); }
int fake_feature_get(void*, int i, ProviderFeatureInfo* out) {
    if (i < 0 || i >= static_cast<int>(g_mods->features.size())) return 0;
    *out = g_mods->features[i];
    return 1;
}
// Records the call before deciding on it, so refused switches show up in calls as well. Both the
// package and the feature id must match for the flag to change, since two packages may use the
// same feature id.
int fake_feature_enable(void*, const char* package, const char* feature, int on) {
    g_mods->calls.push_back(std::string("enable ") + package + "/" + feature + " " + std::to_string(on));
    if (!g_mods->enable_result) return 0;
    for (ProviderFeatureInfo& f : g_mods->features)
        if (!std::strcmp(f.package_id, package) && !std::strcmp(f.feature_id, feature)) f.enabled = on;
    return 1;
}
const char* fake_error(void*) { return g_mods->error.c_str(); }
int fake_resource_count(void*, const char*, const char*) { return static_cast<int>(g_mods->resources.size()); }
int fake_resource_get(void*, const char*, const char*, int i, ProviderResourceInfo* out) {
    if (i < 0 || i >= static_cast<int>(g_mods->resources.size())) return 0;
    *out = g_mods->resources[i];
    return 1;
}
// On success the path is written back into the resource, so the next listing reports it as filled.
// A refusal is recorded but leaves the resource as it was.
int fake_set_path(void*, const char*, const char*, const char* id, const char* path) {
    g_mods->calls.push_back(std::string("path ") + id + " " + path);
    if (!g_mods->set_path_result) return 0;
    for (ProviderResourceInfo& r : g_mods->resources)
        if (!std::strcmp(r.id, id)) hdk_copy_text(r.path, sizeof r.path, path);
    return 1;
}

// Value-initialised first, so the callbacks not assigned here stay null. The launcher code under
// test has to manage with this subset.
LauncherProvider fake_provider() {
    LauncherProvider p{};
    p.error = fake_error;
    p.feature_count = fake_feature_count;
    p.feature_get = fake_feature_get;
    p.feature_enable = fake_feature_enable;
    p.feature_resource_count = fake_resource_count;
    p.feature_resource_get = fake_resource_get;
    p.feature_resource_set_path = fake_set_path;
    return p;
}

ProviderFeatureInfo feature(const char* package, const char* id, const char* name, const char* group, int quick,
                            int hidden = 0, int enabled = 0) {
    ProviderFeatureInfo f{};
    hdk_copy_text(f.package_id, sizeof f.package_id, package);
    hdk_copy_text(f.feature_id, sizeof f.feature_id, id);
    hdk_copy_text(f.feature_name, sizeof f.feature_name, name);
    hdk_copy_text(f.group, sizeof f.group, group);
    f.quick_toggle = quick;
    f.hidden = hidden;
    f.enabled = enabled;
    return f;
}

// An empty path stands for a file not chosen yet. Patterns are one comma-separated string, in the
// form the launcher has to split itself.
ProviderResourceInfo resource(const char* id, const char* label, const char* path, int required, const char* format,
                              const char* patterns = "") {
    ProviderResourceInfo r{};
    hdk_copy_text(r.id, sizeof r.id, id);
    hdk_copy_text(r.label, sizeof r.label, label);
    hdk_copy_text(r.path, sizeof r.path, path);
    hdk_copy_text(r.format, sizeof r.format, format);
    hdk_copy_text(r.file_patterns, sizeof r.file_patterns, patterns);
    r.required = required;
    return r;
}

// Must be declared after the FakeMods it points to. Locals are destroyed in reverse order, so the
// global pointer is cleared before the object goes away. The built-in browser is global too and is
// reset at the same time.
struct FakeScope {
    explicit FakeScope(FakeMods* mods) { g_mods = mods; }
    ~FakeScope() {
        g_mods = nullptr;
        hdk_file_browser_reset(&hdk_file_browser);
    }
};

// Turns the launcher's list into "package/feature" strings, so order and content can be compared
// in one check. The array bounds the result at 16 entries, which is more than these tests supply.
std::vector<std::string> listed(const LauncherState* state) {
    QuickModEntry entries[16];
    int n = hdk_quick_mod_entries(state, entries, 16);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(std::string(entries[i].feature.package_id) + "/" + entries[i].feature.feature_id);
    return out;
}

UiHarness::Draw card(LauncherState* state) {
    return [state] {
        ImGui::BeginChild("mcp", ImVec2(300.0f, 250.0f), true);
        hdk_page_quick_mods(state);
        ImGui::EndChild();
    };
}

// The list is a child window inside the card, so its switches are looked up here and not in "mcp".
constexpr const char* kList = "/##quick_mod_list_";

// ---- A package archive made here: stored members, with their CRC-32 ----------------------
uint32_t crc32_of(const std::string& data) {
    // Starts from all ones and is inverted at the end, as the CRC-32 used by ZIP requires. Empty
    // data leaves the start value unchanged, and its inverse is 0.
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        crc ^= byte;
        // Handles one bit, lowest first. Subtracting the low bit from zero gives a mask of all
        // ones if the bit is 1 and of zeros if it is 0, so the polynomial is mixed in only when a
        // 1 is shifted out.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Appends the lowest bytes first, as ZIP headers need, whatever the byte order of the host. For
// example, 0x04034b50 in 4 bytes becomes 50 4B 03 04, and 20 in 2 bytes becomes 14 00.
void le(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Builds a ZIP archive with a single uncompressed member: the local header with its data, the
// central directory entry, then the end record. The checksum, the sizes and the name length appear
// in both headers and must agree, or a reader may reject the archive.
std::string stored_zip(const std::string& name, const std::string& data) {
    const uint32_t crc = crc32_of(data);
    std::string local;
    le(local, 0x04034b50, 4);
    le(local, 20, 2);
    le(local, 0, 2);   // flags
    le(local, 0, 2);   // stored
    le(local, 0, 4);   // time and date
    le(local, crc, 4);
    // The compressed and the uncompressed size. They are equal because the member is stored as it
    // is.
    le(local, static_cast<uint32_t>(data.size()), 4);
    le(local, static_cast<uint32_t>(data.size()), 4);
    le(local, static_cast<uint32_t>(name.size()), 2);
    le(local, 0, 2);
    local += name + data;
    std::string central;
    le(central, 0x02014b50, 4);
    // The high byte, 3, marks the entry as made on Unix. That is why the upper half of the
    // external attributes below is read as a file mode, here a regular file with 0644 permissions.
    le(central, 0x031E, 2);
    le(central, 20, 2);
    le(central, 0, 2);
    le(central, 0, 2);
    le(central, 0, 4);
    le(central, crc, 4);
    le(central, static_cast<uint32_t>(data.size()), 4);
    le(central, static_cast<uint32_t>(data.size()), 4);
    le(central, static_cast<uint32_t>(name.size()), 2);
    le(central, 0, 2);   // extra
    le(central, 0, 2);   // comment
    le(central, 0, 2);   // disk
    le(central, 0, 2);   // internal attributes
    le(central, 0100644u << 16, 4);
    le(central, 0, 4);   // local header offset
    central += name;
    std::string end;
    le(end, 0x06054b50, 4);
    le(end, 0, 4);
    // The number of entries on this disk and in total, both 1 for the single member.
    le(end, 1, 2);
    le(end, 1, 2);
    le(end, static_cast<uint32_t>(central.size()), 4);
    // The offset of the central directory. It begins right after the local part, so it equals that
    // part's length.
    le(end, static_cast<uint32_t>(local.size()), 4);
    le(end, 0, 2);
    return local + central + end;
}

// Must equal the rom_sha256 in the manifest below, 64 times the letter c. The test starts the mod
// system with this hash and the same game id, so the package's target matches the running game.
const std::string kRomSha(64, 'c');

// One feature with an integer option and two required resources, first a directory, then a file.
// The file requests follow that order, so the queued dialog answers must too. The pattern list
// holds an empty piece between its two commas.
const char kManifest[] =
    "format_version = 1\nid = \"music.pack\"\nversion = \"1.0.0\"\nname = \"Orchestral Music\"\n"
    "[[target]]\ngame_id = \"kestrava\"\nrom_sha256 = \"cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc\"\n"
    "[[feature]]\nid = \"tracks\"\nname = \"Orchestral tracks\"\ngroup = \"Audio\"\n"
    "[[option]]\nfeature = \"tracks\"\nid = \"volume\"\nlabel = \"Volume\"\ntype = \"integer\"\n"
    "min = 0\nmax = 100\nstep = 5\ndefault = 50\n"
    "[[resource]]\nfeature = \"tracks\"\nid = \"pack\"\nlabel = \"MSU-1 pack\"\nformat = \"directory\"\n"
    "required = true\n"
    "[[resource]]\nfeature = \"tracks\"\nid = \"sheet\"\nlabel = \"Cue sheet\"\nformat = \"file\"\n"
    "required = true\nfile_patterns = \"*.cue,,*.txt\"\nfile_description = \"Cue sheets\"\n";

}  // namespace

TEST(QuickMods, ListsQuickFeaturesInOrder) {
    FakeMods mods;
    FakeScope scope(&mods);
    // Supplied out of order on purpose, with equal names in two packages, so the order has to come
    // from the launcher's sorting and not from the provider.
    mods.features = {
        feature("b.pkg", "two", "Voices", "Audio", 1),
        feature("a.pkg", "one", "Voices", "Audio", 1),
        feature("a.pkg", "zero", "Voices", "Audio", 1),
        feature("c.pkg", "x", "Brighter", "Video", 1),
        feature("c.pkg", "slow", "Alpha", "Audio", 0),            // not offered here
        feature("d.pkg", "hidden_off", "Hidden", "Audio", 1, 1),   // hidden while off
        feature("d.pkg", "hidden_on", "Shown", "Audio", 1, 1, 1),
    };
    LauncherProvider p = fake_provider();
    StateBox state("snes");
    state->launcher_provider = &p;
    // The order is group, name, package, then feature id. "Brighter" comes last because Video
    // follows Audio. "Shown" precedes "Voices" although its package is d.pkg. Among the three
    // equal names, a.pkg comes before b.pkg, and "one" before "zero".
    EXPECT_EQ(listed(state.get()), (std::vector<std::string>{"d.pkg/hidden_on", "a.pkg/one", "a.pkg/zero", "b.pkg/two",
                                                              "c.pkg/x"}));
    UiHarness ui;
    std::string log = ui.settle(card(state.get()));
    EXPECT_TRUE(has_text(log, "Quick Mods")) << log;
    EXPECT_TRUE(has_text(log, "[ ] Brighter"));
    EXPECT_TRUE(has_text(log, "[x] Shown"));

    // Every record quick-toggle 0: the heading alone.
    for (ProviderFeatureInfo& f : mods.features) f.quick_toggle = 0;
    log = ui.settle(card(state.get()));
    EXPECT_TRUE(has_text(log, "Quick Mods"));
    EXPECT_FALSE(has_text(log, "[ ]"));
    EXPECT_FALSE(has_text(log, "[x]"));
}

TEST(QuickMods, SwitchingAndItsRefusals) {
    FakeMods mods;
    FakeScope scope(&mods);
    mods.features = {feature("a.pkg", "one", "Voices", "Audio", 1)};
    LauncherProvider p = fake_provider();
    StateBox state("snes");
    state->launcher_provider = &p;
    UiHarness ui;
    auto draw = card(state.get());
    ui.settle(draw);
    // The id path holds the package and the feature id before the hidden label, so two features
    // with the same visible name still have separate switches.
    ui.click(ui.id(kList, {"a.pkg", "one", "##enabled"}), draw);
    EXPECT_EQ(mods.calls, (std::vector<std::string>{"enable a.pkg/one 1"}));
    EXPECT_EQ(mods.features[0].enabled, 1);

    // A click on the name flips the value too.
    ui.mouse_click(ui.id(kList, {"a.pkg", "one", "##enabled"}), kList, draw);
    EXPECT_EQ(mods.features[0].enabled, 0);

    mods.enable_result = 0;
    mods.error = "Needs the base game pack.";
    EXPECT_FALSE(hdk_set_mod_enabled(state.get(), &mods.features[0], true));
    EXPECT_STREQ(state->mods_message, "Needs the base game pack.");
    // With an empty error text the launcher must use its own general message, so a refusal does
    // not leave the user with a blank line.
    mods.error.clear();
    EXPECT_FALSE(hdk_set_mod_enabled(state.get(), &mods.features[0], true));
    EXPECT_STREQ(state->mods_message, "The mod operation failed.");

    // While mods may not change the list is drawn disabled and switching is refused.
    mods.enable_result = 1;
    state->busy = 1;
    // The fake records a call even when it refuses it. An unchanged count therefore proves that
    // neither the direct call nor the click reached the provider while the state was busy.
    size_t calls = mods.calls.size();
    EXPECT_FALSE(hdk_set_mod_enabled(state.get(), &mods.features[0], true));
    ui.mouse_click(ui.id(kList, {"a.pkg", "one", "##enabled"}), kList, draw);
    EXPECT_EQ(mods.calls.size(), calls);
    EXPECT_FALSE(hdk_set_mod_enabled(state.get(), nullptr, true));
}

TEST(QuickMods, RequiredFilesAreAskedOneAfterAnother) {
    FakeMods mods;
    FakeScope scope(&mods);
    mods.features = {feature("a.pkg", "one", "Voices", "Audio", 1)};
    // Three required resources for three situations: r0 already has a path and must be skipped, r1
    // needs a file and has an empty piece in its patterns, and r2 has a format that differs from a
    // folder format in its capital letter.
    mods.resources = {
        resource("r0", "Base pack", "/have/it", 1, "directory"),
        resource("r1", "Voice bank", "", 1, "file", "*.bin,,*.cue"),
        resource("r2", "Extra folder", "", 1, "Folder"),
    };
    LauncherProvider p = fake_provider();
    StateBox state("snes");
    state->launcher_provider = &p;
    FakeDialog dialog;
    // Answers are used in the order they are queued, and the pickers run inside the call that
    // enables the feature, so both must be ready before it: r1 gets a file and r2 is cancelled.
    dialog.answer("/voices/bank.bin");
    dialog.cancel();
    ASSERT_TRUE(hdk_set_mod_enabled(state.get(), &mods.features[0], true));
    ASSERT_EQ(dialog.choosers(), 2) << "resource 0 has its path";
    // Entry 0 is the enable call, so the feature is switched on before its files are asked for.
    // The cancelled r2 leaves the feature on and results only in the message checked below.
    EXPECT_EQ(mods.calls.at(1), "path r1 /voices/bank.bin");
    std::string first;
    for (const std::string& arg : dialog.runs[0]) first += arg + " ";
    EXPECT_TRUE(has_text(first, "--title=Voice bank")) << first;
    EXPECT_TRUE(has_text(first, "*.bin *.cue")) << "the empty piece is dropped: " << first;
    std::string second;
    for (const std::string& arg : dialog.runs[1]) second += arg + " ";
    EXPECT_FALSE(has_text(second, "--directory")) << "\"Folder\" is not a folder format: " << second;
    EXPECT_STREQ(state->mods_message, "Extra folder not selected. Select it under Files before PLAY.");

    // A path the provider refuses ends the chain with its message.
    mods.resources[1].path[0] = '\0';
    mods.set_path_result = 0;
    mods.error = "That bank is for another game.";
    dialog.answer("/voices/other.bin");
    // Starts again at resource 0. r0 still has its path, r1 was emptied and is asked for, and the
    // refusal stops there. The count of choosers goes from 2 to 3 and not to 4, although r2 still
    // lacks a path.
    hdk_request_mod_files(state.get(), "a.pkg", "one", 0);
    EXPECT_STREQ(state->mods_message, "That bank is for another game.");
    EXPECT_EQ(dialog.choosers(), 3);

    // The comparison is exact, including case: "folder" and "directory" are folder formats,
    // "Directory" is not.
    ProviderResourceInfo folder = resource("f", "F", "", 1, "folder");
    EXPECT_TRUE(hdk_resource_is_folder(&folder));
    hdk_copy_text(folder.format, sizeof folder.format, "directory");
    EXPECT_TRUE(hdk_resource_is_folder(&folder));
    hdk_copy_text(folder.format, sizeof folder.format, "Directory");
    EXPECT_FALSE(hdk_resource_is_folder(&folder));
}

// The mod system's own provider, on a mods root of the test's own: install a package, switch
// its feature on (answering its file requests), set an option, switch it off and remove it.
TEST(QuickMods, ThroughTheModSystemsProvider) {
    ScratchWorld world("quick_mods_provider");
    // The mod runtime is one instance for the whole process. A destructor resets it even when an
    // ASSERT returns early, and since it is declared after the scratch world, it runs before that
    // world is destroyed.
    struct RuntimeReset {
        ~RuntimeReset() { *mods_runtime_instance() = ModRuntime{}; }
    } runtime_reset;
    const std::string root = world.path("mods");
    const std::string archive = world.path("music.snesmod");
    launcher_write(archive, stored_zip("manifest.toml", kManifest));
    // Creates the real folder that the first dialog answer names, because this time the path goes
    // to the mod system's own provider and not to the fake.
    std::filesystem::create_directories(world.path("music/pack"));
    ASSERT_EQ(snes_mod_runtime_initialize_c(root.c_str(), "kestrava", kRomSha.c_str()), 1)
        << snes_mod_runtime_last_error_c();
    const LauncherProvider* p = snes_mod_runtime_launcher_provider_c();
    ASSERT_NE(p, nullptr);
    StateBox state("snes");
    state->launcher_provider = p;
    state->quick_mods_available = 1;

    ASSERT_EQ(p->install(p->context, archive.c_str()), 1) << p->error(p->context);
    ASSERT_EQ(p->package_count(p->context), 1);
    UiHarness ui;
    std::string log = ui.settle(card(state.get()));
    EXPECT_TRUE(has_text(log, "Quick Mods"));
    EXPECT_FALSE(has_text(log, "Orchestral tracks")) << "this provider offers no quick toggles";

    // The card does not list this feature, so it is searched for in the provider by id. The index
    // is kept to read the same record again after switching.
    int index = -1;
    ProviderFeatureInfo tracks{};
    for (int i = 0; i < p->feature_count(p->context); ++i) {
        ProviderFeatureInfo f{};
        if (p->feature_get(p->context, i, &f) && std::strcmp(f.feature_id, "tracks") == 0) {
            index = i;
            tracks = f;
        }
    }
    ASSERT_GE(index, 0);
    FakeDialog dialog;
    // Queued in the manifest's order of resources: the folder for "pack", then a cancel for
    // "sheet".
    dialog.answer(world.path("music/pack"));
    dialog.cancel();
    ASSERT_TRUE(hdk_set_mod_enabled(state.get(), &tracks, true)) << state->mods_message;
    ASSERT_EQ(dialog.choosers(), 2);
    EXPECT_EQ(dialog.runs[0].at(2), "--directory");
    EXPECT_STREQ(state->mods_message, "Cue sheet not selected. Select it under Files before PLAY.");
    ProviderResourceInfo pack{};
    ASSERT_EQ(p->feature_resource_get(p->context, "music.pack", "tracks", 0, &pack), 1);
    EXPECT_EQ(std::string(pack.path), world.path("music/pack"));
    // tracks is a copy taken before the feature was switched on, so the record has to be fetched
    // again to see the new enabled flag.
    ASSERT_EQ(p->feature_get(p->context, index, &tracks), 1);
    EXPECT_EQ(tracks.enabled, 1);

    // 70 lies within the manifest's range of 0 to 100, fits its step of 5 and differs from the
    // default of 50, so reading it back proves that the value was stored. Values travel as text in
    // both directions.
    ASSERT_EQ(p->feature_set_option(p->context, "music.pack", "tracks", "volume", "70"), 1) << p->error(p->context);
    ProviderOptionInfo volume{};
    ASSERT_EQ(p->feature_option_get(p->context, "music.pack", "tracks", 0, &volume), 1);
    EXPECT_STREQ(volume.value, "70");

    // The feature is switched off before the package is removed by its id and exact version. A
    // count of 0 afterwards confirms that nothing is left installed.
    ASSERT_TRUE(hdk_set_mod_enabled(state.get(), &tracks, false));
    EXPECT_EQ(p->remove(p->context, "music.pack", "1.0.0"), 1) << p->error(p->context);
    EXPECT_EQ(p->package_count(p->context), 0);
    // Draws the card once more with the provider now empty. There is no text to compare: the step
    // makes sure that drawing still works after the package is gone.
    ui.settle(card(state.get()));
}
