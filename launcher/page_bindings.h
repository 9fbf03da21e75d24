// The binding editor: the table of the current player's bindings, one cell per console button,
// where a click starts a capture (the launcher's event handling then stores the next key or pad
// input and ends it) and status lines say what the capture waits for. Three forms: the psx
// gamepad table, the psx keyboard table (primary and alternate key, duplicates marked,
// right-click clears), and the grid of every other family (optional pad column, Auto Map).
//
// Gamepad binding codes, as the host keeps them in the settings block:
//   below 1       unbound                       "(unbound)"
//   1..99         button code - 1               the button's name
//   100..999      axis (code - 100) / 2         the axis name, "+" for odd codes, "-" for even
//   1000 and up   chord: bit i of (code - 1000) the held buttons' names joined by " + "
#pragma once

#include <cstddef>
#include <functional>

struct LauncherState;
struct LauncherTheme;
struct LauncherBindingState;

// The "cfg_binds" panel of the controller configuration page.
void hdk_page_bindings(LauncherState* state, const LauncherTheme* theme);

const char* hdk_gamepad_button_name(int button);
// At most 95 characters are composed, then cut to `out_size`; nothing for a null `out` or 0.
void hdk_gamepad_binding_label(int code, char* out, size_t out_size);

// Runs a binding-bridge operation on the state: the bridge's view of the state (family,
// settings block, gamepad names, display texts) is filled from it before and copied back after.
void hdk_with_bindings(LauncherState* state, const std::function<void(LauncherBindingState*)>& operation);

// On the same line, a button `width` wide at the content region's right edge when that lies
// right of the cursor, else next on the line.
bool hdk_right_edge_button(const char* label, float width);

// Ends a running Auto Map and forgets the saved notices (for a fresh start of the pages).
void hdk_bindings_page_reset();
