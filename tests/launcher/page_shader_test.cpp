// The shader row: preset display names, the scan of visible presets sorted by name, the
// preview items and clear, paths from the working folder, and the browse buttons.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/imgui_compat.h"
#include "launcher/launcher_state.h"
#include "launcher/page_shader.h"
#include "launcher/page_shell.h"
#include "launcher/support/fake_dialog.h"
#include "launcher/support/launcher_fixture.h"
#include "launcher/support/ui_harness.h"

namespace {

// A program folder with presets under assets/shaders.
struct ShaderWorld {
    // The constructor only works out the folder's path and creates nothing. The folder first
    // appears when add makes a file's parents, and the button test relies on it being absent.
    explicit ShaderWorld(const char* name) : world(name) { base = world.bin_dir + "/assets/shaders"; }
    void add(const std::string& relative) {
        std::filesystem::path path = base + "/" + relative;
        std::filesystem::create_directories(path.parent_path());
        launcher_write(path.string(), std::string("#version 330\n"));
    }
    ScratchWorld world;
    std::string base;
};

// Reads the list as the last scan left it and scans nothing itself, so a test that changes files
// must call hdk_scan_shader_presets first.
std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const ShaderPresetEntry& preset : hdk_shader_presets()) out.push_back(preset.display_name);
    return out;
}

// The returned closure keeps the bare state pointer, so the StateBox it came from must outlive
// each frame drawn with it.
UiHarness::Draw shader_row(LauncherState* state) {
    return [state] { hdk_page_shader(state, hdk_default_theme(), 0.0f); };
}

constexpr const char* kHost = "Host";

}  // namespace

TEST(ShaderPresets, DisplayNames) {
    struct Case {
        const char* relative;
        const char* shown;
    };
    // A shader extension is dropped in either letter case, each slash, hyphen and underscore
    // becomes one space, and the first letter of each word is raised. So "hq/smooth_blend.glsl"
    // gives "Hq Smooth Blend", while "x__y.glsl" keeps two spaces. Other dots stay, as ".v2" and
    // ".." show, and capitals already there are not lowered.
    const Case cases[] = {
        {"soft-scan.glslp", "Soft Scan"},
        {"hq/smooth_blend.glsl", "Hq Smooth Blend"},
        {"crt/royale.v2.glslp", "Crt Royale.v2"},
        {"plain", "Plain"},
        {"a/..", "A .."},
        {"UPPER-case.GLSL", "UPPER Case"},
        {"x__y.glsl", "X  Y"},
    };
    for (const Case& c : cases) EXPECT_EQ(hdk_shader_display_name(c.relative), c.shown) << c.relative;
}

TEST(ShaderPresets, ScanListsVisiblePresetsSortedByName) {
    ShaderWorld shaders("shader_scan");
    // Five of these eight files count. The "_wip" folder and the ".backup" name are hidden by
    // their first character and "notes.txt" has the wrong extension, while the capital ".GLSL" is
    // accepted.
    for (const char* file : {"zeta.glslp", "crt/scan.GLSL", "lcd/scan.glsl", "_wip/draft.glsl", "crt/.backup.glslp",
                             "notes.txt", "alpha-blend.glsl", "crt/scanlines.glslp"})
        shaders.add(file);
    std::filesystem::create_directories(shaders.world.path("elsewhere"));
    launcher_write(shaders.world.path("elsewhere/linked.glsl"), std::string("x"));
    // The linked folder holds a file with a valid extension, so its absence from the list below
    // shows that the scan does not enter folders through symbolic links.
    std::filesystem::create_directory_symlink(shaders.world.path("elsewhere"), shaders.base + "/linked");
    hdk_scan_shader_presets();
    EXPECT_EQ(names(), (std::vector<std::string>{"Alpha Blend", "Crt Scan", "Crt Scanlines", "Lcd Scan", "Zeta"}));
    // Entry 1 is "Crt Scan" after sorting. Its path is the full one and keeps the capitals of the
    // name on disk, although the display name has lost the extension.
    EXPECT_EQ(hdk_shader_presets()[1].path, shaders.base + "/crt/scan.GLSL");

    std::filesystem::remove_all(shaders.base);
    // A second scan replaces the list instead of adding to it, so the five earlier names must be
    // gone.
    hdk_scan_shader_presets();
    EXPECT_TRUE(names().empty()) << "no folder, no presets";
}

TEST(ShaderRow, PreviewItemsAndClear) {
    ShaderWorld shaders("shader_row");
    shaders.add("soft-scan.glslp");
    shaders.add("crt/lcd-scan.glsl");   // both shown as "Crt Lcd Scan"
    shaders.add("crt-lcd/scan.glsl");
    StateBox state("snes");
    auto draw = shader_row(state.get());
    UiHarness ui;
    EXPECT_FALSE(has_text(ui.settle(draw), "Shader")) << "no row without the custom-shader option";

    state->custom_shader_available = 1;
    std::string log = ui.settle(draw);
    EXPECT_EQ(log_line_with(log, "Shader"), "Shader { None } [ Browse ] [ Folder ] [ Clear ]") << log;

    // The items: "None", then every preset by name; two presets may share a name.
    ui.click(ui.id(kHost, {"shader", "##shader_preset"}), draw);
    // The popup's first line is cut off before comparing. If there were no line break, find would
    // give npos, npos + 1 wraps to 0, and the whole text would be compared.
    std::string popup = ui.frame(draw);
    EXPECT_EQ(popup.substr(popup.find('\n') + 1), "None\nCrt Lcd Scan\nCrt Lcd Scan\nSoft Scan\n") << popup;

    // The SNES family stores the path under assets/shaders; the preview names the preset.
    ui.click(ui.id("##Combo_00", {1, "Crt Lcd Scan"}), draw);
    EXPECT_STREQ(hdk_setting_text(state.get(), kSlotShaderPath), "assets/shaders/crt-lcd/scan.glsl");
    EXPECT_EQ(state->settings.slot[kSlotRenderer], 1) << "a shader needs the OpenGL renderer";
    log = ui.frame(draw);
    EXPECT_EQ(log_line_with(log, "Shader"), "Shader { Crt Lcd Scan } [ Browse ] [ Folder ] [ Clear ]");
    ui.mouse_click(ui.id(kHost, {"shader", "Clear"}), kHost, draw);
    EXPECT_EQ(*hdk_setting_text(state.get(), kSlotShaderPath), '\0') << "Clear works once a path is stored";
    // Picking the preset again gives the next step a stored preset to overwrite, so "Custom" is
    // shown to replace a known name and not just an empty setting.
    ui.click(ui.id(kHost, {"shader", "##shader_preset"}), draw);
    ui.click(ui.id("##Combo_00", {1, "Crt Lcd Scan"}), draw);

    // A path that names no preset: "Custom", and the disabled "Custom" item.
    hdk_copy_text(hdk_setting_text(state.get(), kSlotShaderPath), kLauncherPathSize, "/elsewhere/mine.glsl");
    log = ui.settle(draw);
    EXPECT_EQ(log_line_with(log, "Shader"), "Shader { Custom } [ Browse ] [ Folder ] [ Clear ]");
    ui.click(ui.id(kHost, {"shader", "##shader_preset"}), draw);
    popup = ui.frame(draw);
    // The text is taken from the last "Soft Scan" on, which proves that "Custom" comes after the
    // final preset and that nothing follows it.
    EXPECT_EQ(popup.substr(popup.rfind("Soft Scan")), "Soft Scan\nCustom\n") << popup;
    ui.click(ui.id("##Combo_00", {"None"}), draw);
    EXPECT_EQ(*hdk_setting_text(state.get(), kSlotShaderPath), '\0');
}

TEST(ShaderRow, OtherFamiliesStoreThePathFromTheWorkingFolder) {
    ShaderWorld shaders("shader_other");
    shaders.add("lcd.glslp");
    StateBox state("gba");
    state->custom_shader_available = 1;
    auto draw = shader_row(state.get());
    UiHarness ui;
    ui.settle(draw);
    ui.click(ui.id(kHost, {"shader", "##shader_preset"}), draw);
    ui.click(ui.id("##Combo_00", {0, "Lcd"}), draw);
    // The stored path starts with "bin/" because the program folder lies one level below the
    // working folder. The SNES case above stores the same kind of file without that prefix.
    EXPECT_STREQ(hdk_setting_text(state.get(), kSlotShaderPath), "bin/assets/shaders/lcd.glslp");
    EXPECT_EQ(log_line_with(ui.frame(draw), "Shader"), "Shader { Lcd } [ Browse ] [ Folder ] [ Clear ]");
}

namespace {
// The hook receives only the ImGui context and a path, with no pointer for the caller's own data,
// so the path it is given has to be kept in a global.
std::string g_opened;
bool record_open(ImGuiContext*, const char* path) {
    g_opened = path;
    return true;
}
}  // namespace

TEST(ShaderRow, BrowseAndFolderButtons) {
    ShaderWorld shaders("shader_buttons");
    StateBox state("snes");
    state->custom_shader_available = 1;
    auto draw = shader_row(state.get());
    UiHarness ui;
    ui.settle(draw);

    FakeDialog dialog;
    // The answer must be in place before the click, because the row runs its chooser while that
    // click is handled.
    dialog.answer("/shaders/mine.glslp");
    ui.click(ui.id(kHost, {"shader", "Browse"}), draw);
    ASSERT_EQ(dialog.choosers(), 1);
    EXPECT_EQ(dialog.last_title(), "Select GLSL shader");
    EXPECT_EQ(dialog.runs[0].back(), "--file-filter=GLSL shader (.glsl .glslp) | *.glsl *.glslp");
    // A file chosen outside the preset folder is stored exactly as the dialog gave it, as an
    // absolute path.
    EXPECT_STREQ(hdk_setting_text(state.get(), kSlotShaderPath), "/shaders/mine.glslp");

    // Without a shell hook the button only makes the folder.
    ASSERT_FALSE(std::filesystem::exists(shaders.base));
    ui.click(ui.id(kHost, {"shader", "Folder"}), draw);
    EXPECT_TRUE(std::filesystem::is_directory(shaders.base));
    // The hook is global to the process. It is set back to null right after the click, ahead of
    // the check, so a later test cannot end up calling record_open.
    hdk_imgui_set_shell_open(record_open);
    ui.click(ui.id(kHost, {"shader", "Folder"}), draw);
    hdk_imgui_set_shell_open(nullptr);
    EXPECT_EQ(g_opened, shaders.base);
}
