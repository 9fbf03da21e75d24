// The picture the PPU renders into, its size and what is made of it: the overlays composed
// on it, a captured copy for the save-state browser, the frame blend.
#include "host/host_services_run.h"
#include "host/host_picture.h"

#include <SDL.h>

#include <cstdio>

#include "base/log.h"
#include "console/ppu.h"
#include "host/host_config.h"
#include "host/host_console_link.h"
#include "host/host_env.h"
#include "host/host_output.h"
#include "host/host_present.h"
#include "host/host_output_run.h"
#include "host/host_picture_run.h"
#include "runtime/game_info.h"
#include "services/host_log.h"
#include "services/osd.h"
#include "services/overlay.h"

namespace {


bool is_widescreen_title() {
    const GameDescriptor* descriptor = host_descriptor();
    return descriptor && descriptor->widescreen;
}

}  // namespace

uint32_t* host_picture() { return picture_run().store; }
int host_output_width() { return picture_run().output_width; }
int host_output_height() { return picture_run().output_height; }
int host_ws_extra() { return picture_run().ws_extra; }

// Starts from the descriptor's base size, or 256 x 224 without one, and lets the title's
// output_size callback adjust it to the area. The result is checked afterwards, and width and
// height fall back separately: a widescreen title answering 240 x 230 ends up with 256 x 230.
void host_picture_size_for(int area_w, int area_h, int* width, int* height) {
    const GameDescriptor* descriptor = host_descriptor();
    int w = descriptor && descriptor->base_width >= 1 ? descriptor->base_width : 256;
    int h = descriptor && descriptor->base_height >= 1 ? descriptor->base_height : 224;
    if (descriptor && descriptor->output_size) descriptor->output_size(area_w, area_h, &w, &h);
    // A widescreen title's picture is the 256 columns plus equal margins: a narrower width
    // would give negative margins and rows shorter than the PPU draws.
    int lowest = is_widescreen_title() ? 256 : 1;
    // The largest width, 1024, and the largest height, 240, are the dimensions of the picture
    // store, so a size that passes these checks fits in it.
    int limit = is_widescreen_title() ? 800 : 1024;
    if (w < lowest || w > limit) w = 256;
    if (h < 1 || h > 240) h = 224;
    *width = w;
    *height = h;
}

// Looks for the area size in three places in turn: the installed output, the window, then the last
// size that was usable. The presenter calls this before it asks the output for a frame, because
// the picture size decides how large that frame is.
void host_update_output_size() {
    int area_w = 0, area_h = 0;
    if (g_output_ops.get_size) g_output_ops.get_size(&area_w, &area_h);
    SDL_Window* window = output_run().window;
    if ((area_w <= 0 || area_h <= 0) && window) SDL_GetWindowSize(window, &area_w, &area_h);
    PictureRun& p = picture_run();
    if (area_w <= 0 || area_h <= 0) {
        // Keeps the picture's shape while the output has no size. Before the first good size both
        // values are 0, and host_picture_size_for still returns a size within its limits.
        area_w = p.last_good_w;
        area_h = p.last_good_h;
    } else {
        p.last_good_w = area_w;
        p.last_good_h = area_h;
    }
    host_picture_size_for(area_w, area_h, &p.output_width, &p.output_height);
    // A 398-column widescreen picture gives (398 - 256) / 2 = 71 extra columns per side; exactly
    // 256 columns gives 0 and leaves ws_active false.
    p.ws_extra = is_widescreen_title() ? (p.output_width - 256) / 2 : 0;
    p.ws_active = p.ws_extra != 0;
    p.render_flags = (p.render_flags & ~8) | (g_host_settings.no_sprite_limits ? 8 : 0);

    Ppu* ppu = host_console_ppu();
    if (ppu) {
        int pitch = (is_widescreen_title() ? p.output_width : 256) * 4;
        // Active margins force bit 0 on for this call without storing it, so render_flags still
        // holds the chosen renderer.
        ppu_begin_drawing(ppu, p.store, pitch, p.render_flags | (p.ws_active ? 1 : 0));
        ppu_set_extra_width(ppu, static_cast<uint16_t>(p.ws_extra));
    }
}

// Draws the banner at the top left and the volume image at the right edge, centred vertically,
// both shrunk by d. With d = 2 the margin is 4 / 2 = 2 pixels, so a 40-pixel-wide volume image on
// a 256-pixel picture starts at 256 - 2 - 20 = 234.
void host_compose_overlays(uint32_t* pixels, int pitch, int width, int height, int d) {
    if (!pixels || d < 1) return;
    const uint32_t* image = nullptr;
    int w = 0, h = 0;
    if (osd_banner_image(host_osd(), &image, &w, &h) && w > 0 && h > 0)
        overlay_blit_scaled(pixels, pitch, width, height, image, w, h, 4 / d, 4 / d, w / d, h / d);
    if (osd_volume_image(host_osd(), &image, &w, &h) && w > 0 && h > 0)
        overlay_blit_scaled(pixels, pitch, width, height, image, w, h, width - 4 / d - w / d, (height - h / d) / 2,
                            w / d, h / d);
    // Cleared after both images are drawn, so host_overlays_changed reports what changes after
    // this composition.
    osd_clear_dirty(host_osd());
}

// Needs a title with a frame_convert callback and room for the whole picture; capacity counts
// pixels, not bytes, so 256 x 224 needs 57344. On failure it returns 0 and leaves width and height
// unwritten.
int host_capture_frame(uint32_t* destination, int capacity, int* width, int* height) {
    const GameDescriptor* descriptor = host_descriptor();
    if (!descriptor || !descriptor->frame_convert || !destination) return 0;
    const PictureRun& p = picture_run();
    if (capacity < p.output_width * p.output_height) return 0;
    if (!descriptor->frame_convert(destination, p.output_width * 4, p.store, p.output_width, p.output_height, 1.0))
        return 0;
    if (width) *width = p.output_width;
    if (height) *height = p.output_height;
    return 1;
}

// Applies the blend setting to the buffer, which is created on first use and kept when blending is
// turned off. Both paths invalidate the stored frame and clear the marker, so the next blended
// present stores a fresh frame instead of mixing with an old one.
void host_frame_blend_update() {
    if (g_host_settings.frame_blend) {
        if (!host_frame_blend_buffer()) host_set_frame_blend_buffer(frame_blend_create());
        if (host_frame_blend_buffer()) {
            frame_blend_reset(host_frame_blend_buffer());
            host_frame_blend_marker_clear();
            host_log("frame blending on ([Graphics] FrameBlend)");
            return;
        }
        log_warn("video", "[video] frame blending unavailable (out of memory)\n");
        // Turning the setting off keeps the presenter from trying to blend without a buffer; the
        // reset below accepts the null pointer.
        g_host_settings.frame_blend = 0;
    }
    frame_blend_reset(host_frame_blend_buffer());
    host_frame_blend_marker_clear();
}
