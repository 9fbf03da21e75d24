// PictureRun: the state host_picture.cpp keeps for one run, one part of the host's run record
// (host/host_run.h), reached through its accessor below.
#pragma once

#include <cstdint>

// host_picture.cpp: the picture the PPU renders into, its size, the widescreen margin and the
// render flags. Shared: start-up sets the title's base size, margin and flags; the Toggle
// Renderer command and the script host read and flip the new-renderer flag; everyone else
// reads the picture through host_picture() and its size through host_output_width() and
// host_output_height().
struct PictureRun {
    int output_width = 256;
    int output_height = 224;
    int ws_extra = 0;          // extra columns per side of a widescreen picture
    bool ws_active = false;
    int render_flags = 0;      // bit 0 new renderer, bit 3 no sprite limits
    // The last output area that had a size, for the frames presented while it has none.
    int last_good_w = 0, last_good_h = 0;
    // Room for the widest picture (800 columns) and 240 lines, B, G, R, X bytes.
    uint32_t store[1024 * 240] = {};
};
PictureRun& picture_run();   // the run record's, host_run().picture
