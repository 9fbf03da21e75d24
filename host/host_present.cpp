// Presenting a frame: the frame blend buffer and its mix, the last picture kept for
// screenshots and tests, and the present log of the diagnostic switches.
#include "host/host_services_run.h"
#include "host/host_present.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/runtime_frame.h"
#include "host/gl_output.h"
#include "host/host_config.h"
#include "host/host_clock.h"
#include "host/host_env.h"
#include "host/host_picture.h"
#include "host/host_limits.h"
#include "host/host_main.h"
#include "host/host_output.h"
#include "host/host_console_link.h"
#include "host/host_present_run.h"
#include "runtime/game_info.h"
#include "platform/platform.h"
#include "services/osd.h"
#include "services/dumps.h"
#include "services/host_log.h"
#include "base/log.h"

namespace {


// CRC-32 (reflected 0xEDB88320), chained over the picture rows.
uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t size) {
    // The table is built on the first call and reused for later ones.
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        ready = true;
    }
    // Inverting on entry undoes the inversion on return, so passing the previous result continues
    // the same checksum. That lets the picture be fed row by row, starting from 0.
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Base 0 lets the prefix choose the radix: "0x10" is 16 and "010" is 8. Text after the digits is
// ignored, and text without a leading number gives the fallback.
long long parse_number(const char* text, long long fallback) {
    if (!text || !*text) return fallback;
    char* end = nullptr;
    long long value = strtoll(text, &end, 0);
    return end == text ? fallback : value;
}

void read_switches() {
    PresentRun::Switches& sw = present_run().switches;
    if (sw.read) return;
    // The environment is read once per run record; changes to it after the first present have no
    // effect until the record is made anew.
    sw.read = true;
    sw.shot_path = host_getenv("SCREENSHOT");
    sw.shot_frame = static_cast<uint32_t>(parse_number(host_getenv("SCREENSHOT_FRAME"), 1));
    const char* dir = host_getenv("SCREENSHOT_DIR");
    const char* log = host_getenv("PRESENT_LOG");
    sw.dir = dir ? dir : "";
    // A screenshot folder alone also turns the log on: with the folder "out", the log becomes
    // "out/presents.csv". An explicit PRESENT_LOG takes precedence.
    sw.log_path = log ? log : (dir ? std::string(dir) + "/presents.csv" : "");
    sw.from = parse_number(host_getenv("SCREENSHOT_FROM"), 0);
    sw.to = parse_number(host_getenv("SCREENSHOT_TO"), 2147483647);
}

// Pitch is in bytes, hence the step through a byte pointer; adding it to the uint32_t pointer
// would move four times too far.
uint32_t* row_at(uint32_t* base, int pitch, int y) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(base) + static_cast<long>(y) * pitch);
}

// The end of a present shared by the guest's frames and the held picture: the screenshot and
// present-log switches, the copy to the output, the output's end of frame.
void finish_present(uint32_t* target, int pitch, int w, int h, uint32_t* out, int out_pitch, bool staged,
                    double compose_start);

// Appends one CSV row for the composed picture. The checksum covers all four bytes of a pixel,
// while luma is the unweighted mean of the three colour bytes, so a picture of pure 0xFFFF0000
// pixels logs 85.000.
void present_log_line(const uint32_t* pixels, int pitch, int w, int h) {
    PresentRun& pr = present_run();
    PresentRun::Switches& sw = pr.switches;
    // Opened at the first logged present. If that fails, the row is dropped and the next logged
    // present tries again.
    if (!sw.log) {
        sw.log = platform_create_stream(sw.log_path.c_str(), PlatformCreate::replace);
        if (!sw.log) return;
        fprintf(sw.log, "present,frame,alpha,crc32,luma\n");
    }
    uint32_t crc = 0;
    uint64_t sum = 0;
    for (int y = 0; y < h; ++y) {
        const uint32_t* row = row_at(const_cast<uint32_t*>(pixels), pitch, y);
        crc = crc32_update(crc, reinterpret_cast<const uint8_t*>(row), static_cast<size_t>(w) * 4);
        for (int x = 0; x < w; ++x) sum += ((row[x] >> 16) & 0xFF) + ((row[x] >> 8) & 0xFF) + (row[x] & 0xFF);
    }
    double luma = w > 0 && h > 0 ? static_cast<double>(sum) / (3.0 * w * h) : 0.0;
    fprintf(sw.log, "%u,%u,%.4f,%08x,%.3f\n", sw.index, pr.frame, pr.alpha, crc, luma);
    // Flushed after each row so that the log can be followed during the run.
    fflush(sw.log);
}

}  // namespace

// The zeroed record means no pixels, no capacity and nothing valid, which makes blend_prepare
// allocate on first use.
FrameBlendBuffer* frame_blend_create() {
    return static_cast<FrameBlendBuffer*>(calloc(1, sizeof(FrameBlendBuffer)));
}

void frame_blend_destroy(FrameBlendBuffer* buffer) {
    if (!buffer) return;
    free(buffer->pixels);
    free(buffer);
}

// Forgets the stored frame but keeps its memory, so blending can resume without a new allocation.
void frame_blend_reset(FrameBlendBuffer* buffer) {
    if (buffer) buffer->valid = 0;
}

// Makes the store fit a w x h picture. Memory grows but does not shrink: going from 256 x 224
// (57344 pixels) to 398 x 224 (89152) reallocates, and going back reuses the larger block.
static bool blend_prepare(FrameBlendBuffer* b, const uint32_t* pixels, int w, int h, int pitch) {
    if (!b || !pixels || w < 1 || h < 1 || pitch < w * 4) return false;
    if (!b->pixels || b->width != static_cast<uint32_t>(w) || b->height != static_cast<uint32_t>(h)) {
        uint64_t needed = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
        if (needed > b->capacity || !b->pixels) {
            void* grown = realloc(b->pixels, needed * sizeof(uint32_t));
            // A failed realloc leaves the old block in place, and the recorded size and capacity
            // still describe it.
            if (!grown) return false;
            b->pixels = static_cast<uint32_t*>(grown);
            b->capacity = needed;
        }
        b->width = static_cast<uint32_t>(w);
        b->height = static_cast<uint32_t>(h);
        // Stored rows are packed at the old width, so after a size change they cannot be mixed
        // with the new picture.
        b->valid = 0;
    }
    return true;
}

// Averages the picture with the previous one in place and keeps the new one for next time. Returns
// false when nothing was mixed, which includes the first frame after a reset, as that one is just
// stored.
bool frame_blend_apply(FrameBlendBuffer* b, uint32_t* pixels, int w, int h, int pitch) {
    if (!blend_prepare(b, pixels, w, h, pitch)) return false;
    bool blended = b->valid != 0;
    for (int y = 0; y < h; ++y) {
        uint32_t* row = row_at(pixels, pitch, y);
        uint32_t* store = b->pixels + static_cast<long>(y) * w;
        if (blended) {
            for (int x = 0; x < w; ++x) {
                uint32_t current = row[x];
                row[x] = frame_blend_pixel(store[x], current);
                // The unblended pixel is stored, so a frame affects the next one and then drops
                // out. For a byte going 0x10, 0x30, 0x30 the output after the first frame is 0x20,
                // then 0x30; storing the mixed value would leave a lingering trail.
                store[x] = current;
            }
        } else {
            memcpy(store, row, static_cast<size_t>(w) * 4);
        }
    }
    b->valid = 1;
    return blended;
}

// Mixes like frame_blend_apply but leaves the store alone, for further presents of a frame number
// already stored. With 0x30 stored, a byte of 0x50 comes out as 0x40 and 0x30 remains stored.
bool frame_blend_mix(FrameBlendBuffer* b, uint32_t* pixels, int w, int h, int pitch) {
    if (!b || !pixels || w < 1 || h < 1 || pitch < w * 4) return false;
    // Must be worked out before blend_prepare, which updates the recorded size and would hide the
    // change.
    bool resized = !b->pixels || b->width != static_cast<uint32_t>(w) || b->height != static_cast<uint32_t>(h);
    if (!blend_prepare(b, pixels, w, h, pitch) || resized || !b->valid) return false;
    for (int y = 0; y < h; ++y) {
        uint32_t* row = row_at(pixels, pitch, y);
        const uint32_t* store = b->pixels + static_cast<long>(y) * w;
        for (int x = 0; x < w; ++x) row[x] = frame_blend_pixel(store[x], row[x]);
    }
    return true;
}

FrameBlendBuffer* host_frame_blend_buffer() { return present_run().blend; }
void host_set_frame_blend_buffer(FrameBlendBuffer* buffer) { present_run().blend = buffer; }
void host_frame_blend_marker_clear() { present_run().blend_marker_set = false; }

void host_present_set_frame(uint32_t frame, double alpha) {
    present_run().frame = frame;
    present_run().alpha = alpha;
}

uint64_t host_present_count() { return present_run().presents; }

// Returns null until a picture has been kept. The pointer leads into the run record, with rows
// packed at the returned width, and later presents overwrite its contents.
const uint32_t* host_last_picture(int* width, int* height) {
    const PresentRun& pr = present_run();
    if (width) *width = pr.last_w;
    if (height) *height = pr.last_h;
    return pr.last_w > 0 ? pr.last : nullptr;
}

// Writes a binary PPM, which holds three bytes per pixel in red, green, blue order; the shifts
// reorder the pixel and drop its top byte. The log flag silences the success message for numbered
// sequences, while a failed open is reported regardless.
void host_write_ppm(const char* path, const uint32_t* pixels, int pitch, int w, int h, uint32_t frame, bool log) {
    FILE* file = path ? platform_create_stream(path, PlatformCreate::replace) : nullptr;
    if (!file) {
        host_log("screenshot: cannot open %s", path ? path : "(null)");
        return;
    }
    fprintf(file, "P6\n%d %d\n255\n", w, h);
    std::vector<uint8_t> line(static_cast<size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
        const uint32_t* row = row_at(const_cast<uint32_t*>(pixels), pitch, y);
        for (int x = 0; x < w; ++x) {
            line[x * 3 + 0] = static_cast<uint8_t>(row[x] >> 16);
            line[x * 3 + 1] = static_cast<uint8_t>(row[x] >> 8);
            line[x * 3 + 2] = static_cast<uint8_t>(row[x]);
        }
        fwrite(line.data(), 1, line.size(), file);
    }
    fclose(file);
    if (log) host_log("screenshot: wrote %s (%dx%d) at frame %u", path, w, h, frame);
}

// Tries the plain name first and then the suffixes _2 to _9999 until one is not taken. Returns 0
// with an empty buffer when no name is free or the name does not fit.
int host_screenshot_path_at(const char* stamp, char* buffer, int size) {
    if (!buffer || size < 1 || !stamp) return 0;
    buffer[0] = '\0';
    host_mkdir("screenshots");
    // Two shots within one second must not share a file.
    for (int n = 1; n <= 9999; ++n) {
        int length = n == 1 ? snprintf(buffer, static_cast<size_t>(size), "screenshots/screenshot_%s.bmp", stamp)
                            : snprintf(buffer, static_cast<size_t>(size), "screenshots/screenshot_%s_%d.bmp", stamp, n);
        // snprintf returns the length it needed, so a value of size or more means a cut-off name.
        // Later suffixes are no shorter, so the search ends.
        if (length < 0 || length >= size) break;
        if (!platform_file_exists(buffer)) return 1;
    }
    buffer[0] = '\0';
    return 0;
}

int host_screenshot_path(char* buffer, int size) {
    return host_screenshot_path_at(platform_local_stamp("%Y%m%d_%H%M%S").c_str(), buffer, size);
}

void host_request_screenshot() {
    double now = host_seconds();
    double& last = present_run().last_screenshot_request;
    bool too_soon = last >= 0 && now - last < 0.5;
    // Refused requests also restart the half second, so a repeating key stays refused until it
    // pauses. Requests at 0, 0.4 and 0.8 seconds yield one screenshot. The initial -1 lets the
    // first request through.
    last = now;
    if (too_soon) return;
    // Screenshots come from the OpenGL output's read-back at its next present; the SDL
    // renderer has none.
    if (host_output_method_installed() == 2) gl_request_screenshot();
    else {
        log_info("host_present", "Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same limitation).\n");
        // The player pressed a key and looks at the picture, not at a terminal.
        osd_toast(host_osd(), "Screenshots need OpenGL output", 3000);
    }
}

// Clearing both pointers makes a second call harmless. host_run_reset relies on this running
// before it destroys the record, as the record does not close or free them itself.
void host_present_release() {
    PresentRun& pr = present_run();
    if (pr.switches.log) fclose(pr.switches.log);
    pr.switches.log = nullptr;
    frame_blend_destroy(pr.blend);
    pr.blend = nullptr;
}

// Takes one frame from the output, converts the picture, blends it, keeps a copy, adds overlays
// and hands it over. The order matters: the kept copy must include the blend but not the overlays.
void host_present_frame() {
    read_switches();
    PresentRun& pr = present_run();
    double acquire_start = host_seconds();
    host_update_output_size();
    int w = host_output_width(), h = host_output_height();
    uint32_t* out = nullptr;
    int out_pitch = 0;
    if (g_output_ops.begin_frame) g_output_ops.begin_frame(w, h, &out, &out_pitch);
    double compose_start = host_seconds();
    host_profile_add(kStageAcquire, compose_start - acquire_start);
    // Without a buffer to draw into, the frame is still ended, but nothing is composed or kept and
    // the present is not counted.
    if (!out) {
        if (g_output_ops.end_frame) g_output_ops.end_frame();
        host_profile_add(kStageUpload, host_seconds() - compose_start);
        return;
    }
    long bytes = static_cast<long>(w) * h * 4;
    bool blend = g_host_settings.frame_blend && pr.blend && bytes <= kBlendBytesLimit;
    // Pictures that fit are composed in the staging buffer with packed rows and copied out at the
    // end; larger ones are composed directly in the output's memory with its own pitch.
    bool staged = bytes <= kStagingBytes;
    uint32_t* target = staged ? pr.staging : out;
    int pitch = staged ? w * 4 : out_pitch;

    const GameDescriptor* descriptor = host_descriptor();
    uint32_t* picture = host_picture();
    // Without a converter, or when it returns false, dump_frame_bmp_capture is called with the
    // same target and picture.
    bool converted = descriptor && descriptor->frame_convert &&
                     descriptor->frame_convert(target, pitch, picture, w, h, pr.alpha);
    if (!converted) dump_frame_bmp_capture(host_dumps(), target, pitch, picture, w, h);

    if (blend) {
        // The store advances once per frame number. If frame 10 is presented twice and then 11,
        // the calls are apply, mix, apply; using apply for the repeat would replace the stored
        // picture within the same frame.
        if (pr.blend_marker_set && pr.blend_marker == pr.frame) {
            frame_blend_mix(pr.blend, target, w, h, pitch);
        } else {
            frame_blend_apply(pr.blend, target, w, h, pitch);
            pr.blend_marker = pr.frame;
            pr.blend_marker_set = true;
        }
    }
    // Copied before the overlays are drawn, because host_present_held draws current ones on this
    // copy and old ones would show through. A picture too large for the buffer leaves the previous
    // copy in place.
    if (bytes <= kStagingBytes) {
        for (int y = 0; y < h; ++y)
            memcpy(pr.last + static_cast<long>(y) * w, row_at(target, pitch, y), static_cast<size_t>(w) * 4);
        pr.last_w = w;
        pr.last_h = h;
    }
    host_compose_overlays(target, pitch, w, h, 2);

    uint32_t counter = runtime_frame_counter();
    // The guard keeps a counter of 0 from wrapping around to 4294967295.
    uint32_t dump_frame = counter ? counter - 1 : 0;
    dump_framedump_bmp(host_dumps(), dump_frame, target, pitch, w, h);
    dump_framedump_video(host_dumps(), dump_frame, host_console_ppu());

    finish_present(target, pitch, w, h, out, out_pitch, staged, compose_start);
}

// Fetches the images for their side effect and discards them. The dirty mark stays set until
// host_compose_overlays clears it, so repeated calls keep returning true until then.
bool host_overlays_changed() {
    const uint32_t* pixels = nullptr;
    int w = 0, h = 0;
    // Asking for the images ages the toast and the bar; a change marks the display dirty.
    osd_banner_image(host_osd(), &pixels, &w, &h);
    osd_volume_image(host_osd(), &pixels, &w, &h);
    return osd_dirty(host_osd()) != 0;
}

// Shows the kept picture at the size it was kept with, even if the output size has changed since.
// Neither the blend store nor its marker is touched, so holding does not disturb the next real
// frame.
void host_present_held(bool dimmed) {
    read_switches();
    PresentRun& pr = present_run();
    int w = pr.last_w, h = pr.last_h;
    if (w <= 0 || h <= 0) {
        // Held before any frame: black of the output's size, so the cue still shows.
        w = host_output_width();
        h = host_output_height();
        if (static_cast<long>(w) * h * 4 > kStagingBytes) return;
        std::fill(pr.last, pr.last + static_cast<long>(w) * h, 0xFF000000u);
        // Recording the size makes the black picture the kept one, so host_last_picture returns it
        // from here on.
        pr.last_w = w;
        pr.last_h = h;
    }
    uint32_t* out = nullptr;
    int out_pitch = 0;
    if (g_output_ops.begin_frame) g_output_ops.begin_frame(w, h, &out, &out_pitch);
    double compose_start = host_seconds();
    if (!out) {
        if (g_output_ops.end_frame) g_output_ops.end_frame();
        return;
    }
    // PauseDimmed: the picture darkened as black at alpha 0x9F over it would leave it.
    for (long i = 0; i < static_cast<long>(w) * h; ++i) {
        // Reads from the kept picture and writes to staging, so dimming starts from full
        // brightness at each present. Working in place would darken the picture further every
        // time.
        uint32_t p = pr.last[i];
        if (dimmed) {
            // Keeps 0x60 / 0xFF of each colour, rounded down: 255 becomes 96 and 128 becomes 48.
            // The top byte is carried over unchanged.
            auto dim = [](uint32_t c) { return c * (0xFF - 0x9F) / 0xFF; };
            p = (p & 0xFF000000u) | dim(p >> 16 & 0xFF) << 16 | dim(p >> 8 & 0xFF) << 8 | dim(p & 0xFF);
        }
        pr.staging[i] = p;
    }
    host_compose_overlays(pr.staging, w * 4, w, h, 2);
    finish_present(pr.staging, w * 4, w, h, out, out_pitch, true, compose_start);
}

namespace {
// Writes the requested files from the composed picture, overlays included, then copies it out if
// it was staged. The copy has to come before end_frame, which hands the output its finished frame.
void finish_present(uint32_t* target, int pitch, int w, int h, uint32_t* out, int out_pitch, bool staged,
                    double compose_start) {
    PresentRun& pr = present_run();
    PresentRun::Switches& sw = pr.switches;
    // Compares with >= so that the shot is still taken if the exact frame number is never
    // presented; shot_done limits it to one.
    if (sw.shot_path && !sw.shot_done && pr.frame >= sw.shot_frame) {
        host_write_ppm(sw.shot_path, target, pitch, w, h, pr.frame, true);
        sw.shot_done = true;
    }
    // Both ends of the frame range are included. The index counts logged presents, not guest
    // frames, so a frame presented twice gets two entries.
    if ((!sw.dir.empty() || !sw.log_path.empty()) && sw.from <= pr.frame && pr.frame <= sw.to) {
        if (!sw.log_path.empty()) present_log_line(target, pitch, w, h);
        if (!sw.dir.empty()) {
            char path[1200];
            snprintf(path, sizeof path, "%s/present_%06u.ppm", sw.dir.c_str(), sw.index);
            host_write_ppm(path, target, pitch, w, h, pr.frame, false);
        }
        // Advanced after both uses, so the row with index 7 describes present_000007.ppm.
        ++sw.index;
    }
    if (staged) {
        // Copied row by row because the output's pitch may differ from the packed staging rows; an
        // unstaged target already is the output's memory.
        for (int y = 0; y < h; ++y) memcpy(row_at(out, out_pitch, y), row_at(target, pitch, y), static_cast<size_t>(w) * 4);
    }
    double upload_start = host_seconds();
    host_profile_add(kStageCompose, upload_start - compose_start);
    if (g_output_ops.end_frame) g_output_ops.end_frame();
    host_profile_add(kStageUpload, host_seconds() - upload_start);
    // Counts guest frames and held pictures alike.
    ++pr.presents;
}
}  // namespace
