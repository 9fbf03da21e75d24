// The display page: the page of the "video" section. Under the heading "DISPLAY" one row per
// picture option the family offers. The full layout applies when the state offers any of the
// optional display controls; the compact one otherwise. Options change only through the option
// operations, except the three thread switches, which the compact layout writes directly.
#pragma once

struct LauncherState;
struct LauncherTheme;

// True when the full layout applies.
bool hdk_display_options_present(const LauncherState* state);
void hdk_page_display(LauncherState* state, const LauncherTheme* theme);
