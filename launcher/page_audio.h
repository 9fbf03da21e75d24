// The audio page, the page of the "audio" section: sample rate, volume, output device,
// high-quality SPU, MSU-1 music and its folder, and the interface language.
#pragma once

struct LauncherState;
struct LauncherTheme;

void hdk_page_audio(LauncherState* state, const LauncherTheme* theme);
