// The host's side of the overlays: the table the overlay service reaches the window, the
// output and the self-test pad through; the frame offers after each guest frame; what every
// freezing overlay does when it opens and closes; and the browser's self-test switches.
#pragma once

#include <cstdint>

// Installs the overlay service's host table and the display's clock (the host clock, so a
// test clock drives toasts too). Idempotent.
void host_overlays_install();
// After a guest frame: the host frame buffer goes to the browser and the rewind ring as the
// picture of their next save.
void host_offer_frame();
// A freezing overlay opens: the guest is frozen and the audio device paused. Returns the
// console's state-load count, for host_overlay_closed.
uint64_t host_overlay_opened();
// It closed: audio flushed and resumed (unless paused), the buttons still held kept from the
// game until released, and either the after-load steps (a state was loaded while it was open)
// or a frame-blend reset.
void host_overlay_closed(uint64_t loads_at_open, uint32_t held_buttons);

// The browser self-tests (OVERLAY_SELFTEST with its SAVEONLY and SAVELOAD forms, and
// OVERLAY_SELFTEST_LOADAT): the switches are read once; each step acts once, at its frame.
void host_overlay_selftest_prepare();
void host_overlay_selftest_load_step(uint32_t frame);
void host_overlay_selftest_browser_step(uint32_t frame);
