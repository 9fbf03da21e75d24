// The shader preset row of the display page: a combo of the GLSL presets found under
// "assets/shaders" beside the executable, "Browse" for any shader file, "Folder" to open the
// preset folder and "Clear". The choice is the custom shader path of the settings block.
#pragma once

#include <string>
#include <vector>

struct LauncherState;
struct LauncherTheme;

// A preset the row offers: its name as shown and its file.
struct ShaderPresetEntry {
    std::string display_name;
    std::string path;   // the preset file's full path
};

// Draws the row while the state offers a custom shader; `column` as the option label's.
void hdk_page_shader(LauncherState* state, const LauncherTheme* theme, float column);
// Rebuilds the preset list: every ".glsl" and ".glslp" file (extension case ignored) under the
// base folder, links to folders not followed, none with a component beginning with "_" or ".",
// sorted by display name.
void hdk_scan_shader_presets();
const std::vector<ShaderPresetEntry>& hdk_shader_presets();
// "assets/shaders" taken from the executable's folder.
std::string hdk_shader_base_folder();
// The name a preset is shown by: its path relative to the base folder without the extension,
// "-", "_" and "/" as blanks, each word beginning upper case ("hq/smooth_blend.glsl" gives
// "Hq Smooth Blend").
std::string hdk_shader_display_name(const std::string& relative_path);
