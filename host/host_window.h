// The game window: its title, its scale and the resize steps, and the hit-test zones that
// let it be moved and resized without a border.
#pragma once

const char* host_window_title();
void host_set_window_title(const char* title);

// Changes the window's scale (the run record's) by `step` within what the display holds.
void host_window_resize(int step);

// Hit-test zones for a window of w x h (SDL2's SDL_HitTestResult values).
int host_hit_test_zone(int x, int y, int w, int h, bool fullscreen, bool ctrl_held);
// The zone of a point of the game window, from its size, its fullscreen flag and the Ctrl keys
// held now: what the window's hit-test callback answers SDL.
struct SDL_Window;
int host_window_hit_test_at(SDL_Window* window, int x, int y);
