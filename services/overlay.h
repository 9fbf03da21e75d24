// Software drawing of overlays and the frozen-guest event pump and presenter.
#pragma once

#include <cstdint>

void overlay_blit_scaled(uint32_t* destination, int destination_pitch, int destination_width,
                         int destination_height, const uint32_t* source, int source_width,
                         int source_height, int x, int y, int width, int height);
void overlay_present_frozen();
void overlay_selftest_pad_pump(unsigned pump);
void overlay_selftest_pad_release();
// The host's self-test pad, which the two calls above drive: `note` records which overlays
// are open during a pump, `release` lifts all its buttons. The host installs them at start-up;
// null (or a null member): there is no self-test pad and the calls do nothing.
struct OverlaySelftestPad {
    void (*note)(bool browser_open, bool rewind_open);
    void (*release)();
};
void overlay_set_selftest_pad(const OverlaySelftestPad* pad);
