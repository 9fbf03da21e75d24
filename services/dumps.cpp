// Frame dumps under their switches: BMP captures, frame sequences and video, and the
// WRAM as JSON.
#include "services/dumps.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/runtime_frame.h"
#include "console/snes.h"
#include "platform/platform.h"
#include "services/dump_bytes.h"
#include "base/hash.h"
#include "services/state_dump.h"
#include "base/log.h"

namespace {

// ---- BMP capture of the default conversion ----------------------------------------------

bool env_text(const char* name, std::string* out) {
    const char* value = platform_getenv(name);
    // Unset and empty are treated alike, and the output is left untouched, so the caller's default
    // stands.
    if (!value || !value[0]) return false;
    *out = value;
    return true;
}

// The fallback applies only to an unset or empty variable. Text that is no number gives 0, and
// since the base is fixed at 10, "0x20" gives 0 as well.
long long env_decimal(const char* name, long long fallback) {
    std::string text;
    if (!env_text(name, &text)) return fallback;
    return strtoll(text.c_str(), nullptr, 10);
}

void read_capture_settings(Dumps& dumps) {
    DumpCapture& c = dumps.capture;
    // Marked first, so the environment is not read again until the record is reset.
    c.read = true;
    env_text("VELKOR_FRAME_BMP", &c.single_path);
    c.single_frame = env_decimal("VELKOR_FRAME_BMP_FRAME", -1);
    if (env_text("VELKOR_FRAME_BMP_DIR", &c.series_dir)) {
        c.next = env_decimal("VELKOR_FRAME_BMP_START", 0);
        c.end = env_decimal("VELKOR_FRAME_BMP_END", 0x7FFFFFFF);
        c.step = env_decimal("VELKOR_FRAME_BMP_STEP", 60);
        // A step of 0 or less would never move the schedule forward and the loop in capture would
        // not end; "0" or "abc" therefore gives 60.
        if (c.step < 1) c.step = 60;
    }
}

void capture(Dumps& dumps, const uint32_t* picture, int width, int height) {
    DumpCapture& c = dumps.capture;
    if (!c.read) read_capture_settings(dumps);
    long long counter = runtime_frame_counter();
    if (!c.single_path.empty()) {
        if (c.single_frame < 0) {
            // The periodic mode writes to the same path at conversions 60, 120, 180 and so on,
            // counting calls and not the runtime's frames.
            if (++c.conversions % 60 == 0) dump_write_bmp(c.single_path.c_str(), picture, width, height);
        } else if (!c.single_done && counter >= c.single_frame) {
            // Taken at the first conversion at or after the wanted frame, because the counter can
            // pass that number between two conversions. The capture counts as done whether or not
            // the file could be written.
            dump_write_bmp(c.single_path.c_str(), picture, width, height);
            c.single_done = true;
        }
    }
    // A negative start number leaves the series off even with a directory set.
    if (!c.series_dir.empty() && c.next >= 0) {
        // Catches up on every scheduled frame the counter has passed. With start 0 and step 60, a
        // first call at counter 130 writes frames 0, 60 and 120, all with the current picture, and
        // leaves 180 as the next. The file name carries the scheduled number, not the counter.
        while (counter >= c.next && c.next <= c.end) {
            char path[512];
            snprintf(path, sizeof path, "%s/frame_%06d.bmp", c.series_dir.c_str(), static_cast<int>(c.next));
            dump_write_bmp(path, picture, width, height);
            c.next += c.step;
        }
    }
}

// A 32-bit top-down BMP from rows at a pitch (bytes).
void write_bmp_rows(const char* path, const uint8_t* rows, int pitch, int width, int height) {
    // Four bytes a pixel keep each row a multiple of four, as BMP requires, so no padding is
    // added. A 256 by 224 picture has rows of 1024 bytes and a file of 229376 + 54 = 229430 bytes.
    size_t row_bytes = static_cast<size_t>(width) * 4;
    size_t image = row_bytes * static_cast<size_t>(height);
    std::vector<uint8_t> file;
    // The resize fills with zeros, and the header code relies on it: it stores only the non-zero
    // fields.
    file.resize(54 + image);
    uint8_t* h = file.data();
    dump_bmp_header(h, width, -height, 32, image);   // negative: rows stored from the top
    for (int y = 0; y < height; ++y) memcpy(h + 54 + y * row_bytes, rows + static_cast<size_t>(y) * pitch, row_bytes);
    dump_write_file(path, file.data(), file.size());
}

// ---- "--framedump" ----------------------------------------------------------------------

uint32_t env_number(const char* name, uint32_t fallback) {
    std::string text;
    if (!env_text(name, &text)) return fallback;
    // Base 0 accepts decimal, "0x" hexadecimal and, with a leading 0, octal: "010" is frame 8. The
    // BMP capture's numbers are read in decimal only.
    return static_cast<uint32_t>(strtoul(text.c_str(), nullptr, 0));
}

// Both ends are included; nothing is in range before the start or when first is above last.
bool in_range(Dumps& dumps, uint32_t frame) {
    return dumps.framedump.started && frame >= dumps.framedump.first && frame <= dumps.framedump.last;
}

std::string frame_path(Dumps& dumps, uint32_t frame, const char* suffix) {
    char path[768];
    snprintf(path, sizeof path, "%s/frame_%06u%s", dumps.framedump.directory, frame, suffix);
    return path;
}

}  // namespace

void dump_write_bmp(const char* path, const uint32_t* pixels, int width, int height) {
    if (!path || !pixels || width < 1 || height < 1) return;
    write_bmp_rows(path, reinterpret_cast<const uint8_t*>(pixels), width * 4, width, height);
}

void dump_frame_bmp_capture(Dumps& dumps, uint32_t* destination, int pitch, const uint32_t* source, int width,
                            int height) {
    // A pitch below one row would make the copied rows overlap in the destination.
    if (!destination || !source || width < 1 || height < 1 || pitch < width * 4) return;
    for (int y = 0; y < height; ++y)
        memcpy(reinterpret_cast<uint8_t*>(destination) + static_cast<size_t>(y) * pitch,
               source + static_cast<size_t>(y) * width, static_cast<size_t>(width) * 4);
    // The capture reads the packed source, so the destination's pitch does not matter to it.
    // Refused calls return earlier and do not count as conversions.
    capture(dumps, source, width, height);
}

namespace {
// The runtime's post-frame hook carries no context: it reaches the record the last start was
// handed through this pointer.
Dumps* g_hooked = nullptr;
void framedump_hook(uint32_t frame, uint8_t* wram) {
    if (g_hooked) dump_framedump_frame(*g_hooked, frame, wram);
}
}  // namespace

void dump_framedump_start(Dumps& dumps, const char* directory) {
    FrameDump& f = dumps.framedump;
    snprintf(f.directory, sizeof f.directory, "%s", directory ? directory : "");
    std::string pixels;
    // Only the exact text "1" turns the pictures on.
    f.pixels = env_text("VELKOR_FRAMEDUMP_PIXELS", &pixels) && pixels == "1";
    f.first = env_number("VELKOR_FRAMEDUMP_START", 0);
    f.last = env_number("VELKOR_FRAMEDUMP_END", 0xFFFFFFFFu);
    platform_make_dir(f.directory);
    f.started = true;
    // The record is complete before the hook can see it, and it must outlive the hook, which keeps
    // using this pointer. A second start with another record redirects the hook to that one.
    g_hooked = &dumps;
    runtime_set_post_frame_hook(framedump_hook);
    log_info("dumps", "framedump: writing to '%s' frames %u..%u\n", f.directory, f.first, f.last);
}

void dump_write_wram_json(const char* path, uint32_t frame, const uint8_t* wram) {
    if (!path || !wram) return;
    char text[128];
    int n = snprintf(text, sizeof text, "{\n  \"frame\": %u,\n  \"wram_size\": %u,\n  \"crc32_wram\": \"0x%08X\"\n}\n", frame,
                     kSnesWramSize, crc32_compute(wram, kSnesWramSize));
    // The length snprintf returns is used as the file size, so the text must fit the buffer; a
    // field added here needs that checked again.
    dump_write_file(path, text, static_cast<size_t>(n));
}

void dump_framedump_frame(Dumps& dumps, uint32_t frame, uint8_t* wram) {
    if (!in_range(dumps, frame) || !wram) return;
    dump_write_wram_json(frame_path(dumps, frame, ".json").c_str(), frame, wram);
    dump_write_file(frame_path(dumps, frame, "_wram.bin").c_str(), wram, kSnesWramSize);
}

void dump_framedump_bmp(Dumps& dumps, uint32_t frame, const uint32_t* pixels, int pitch, int width, int height) {
    // The limits keep width * 4 within an int and the largest image at 16384 * 16384 * 4 bytes, 1
    // GiB, which fits the header's 32-bit sizes.
    if (!dumps.framedump.pixels || !pixels || width < 1 || width > 16384 || height < 1 || height > 16384) return;
    if (pitch < width * 4 || !in_range(dumps, frame)) return;
    write_bmp_rows(frame_path(dumps, frame, ".bmp").c_str(), reinterpret_cast<const uint8_t*>(pixels), pitch, width, height);
}

// Needs the pixel switch as well as its own variable.
void dump_framedump_video(Dumps& dumps, uint32_t frame, const Ppu* ppu) {
    if (!dumps.framedump.pixels || !ppu || !in_range(dumps, frame)) return;
    const char* video = platform_getenv("VELKOR_FRAMEDUMP_VIDEO");
    if (!video || strcmp(video, "1") != 0) return;
    DumpPpuView v{};
    if (!dump_ppu_view(ppu, &v)) return;
    // One buffer serves both memories: 32768 words fill it, then 256 words overwrite its first 512
    // bytes, and only those are written to the second file.
    std::vector<uint8_t> bytes(65536);
    // Stored low byte first whatever the host's byte order: 0x1234 becomes 34 12.
    for (int i = 0; i < 32768; ++i) dump_put16(&bytes[2 * i], v.vram[i]);
    dump_write_file(frame_path(dumps, frame, "_vram.bin").c_str(), bytes.data(), 65536);
    for (int i = 0; i < 256; ++i) dump_put16(&bytes[2 * i], v.cgram[i]);
    dump_write_file(frame_path(dumps, frame, "_cgram.bin").c_str(), bytes.data(), 512);
    char text[640];
    int n = snprintf(text, sizeof text,
                     "{\"frame\":%u,\"bgmode\":%u,\"bg_tile_address\":%u,\"bg_maps\":[%u,%u,%u,%u],"
                     "\"hscroll\":[%u,%u,%u,%u],\"vscroll\":[%u,%u,%u,%u],\"screen_enabled\":[%u,%u],"
                     "\"screen_windowed\":[%u,%u],\"cgadsub\":%u,\"cgwsel\":%u,\"fixed_color\":%u,\"windowsel\":%u,"
                     "\"window_positions\":[%u,%u,%u,%u]}\n",
                     frame, v.bgmode, v.bg_tile, v.bgsc[0], v.bgsc[1], v.bgsc[2], v.bgsc[3], v.hscroll[0], v.hscroll[1],
                     v.hscroll[2], v.hscroll[3], v.vscroll[0], v.vscroll[1], v.vscroll[2], v.vscroll[3], v.tm, v.ts, v.tmw,
                     v.tsw, v.cgadsub, v.cgwsel, v.fixed_color, v.window_select, v.window[0], v.window[1], v.window[2],
                     v.window[3]);
    dump_write_file(frame_path(dumps, frame, "_ppu.json").c_str(), text, static_cast<size_t>(n));
}

// The installed hook stays in place, but with the started flag cleared it finds no frame in range
// and writes nothing until the next start.
void dumps_reset(Dumps& dumps) {
    dumps.capture = DumpCapture{};
    dumps.framedump = FrameDump{};
}
