// The state dump of the diagnostic switches: registers as JSON, the framebuffer, PPU
// writes, DMA, SuperFX and APU events, and the build info.
#include "services/state_dump.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/cart.h"
#include "console/dma.h"
#include "console/machine.h"
#include "console/snes.h"
#include "coprocessors/gsu.h"
#include "platform/platform.h"
#include "services/dump_bytes.h"
#include "runtime/cpu_state.h"
#include "sound/apu.h"
#include "sound/apu_log.h"
#include "base/log.h"

namespace {

// Writes a snapshot of the machine as a group of files that share a folder and stem and differ by
// suffix. state_dump leads: first the picture, then the memories as raw bytes, then the registers
// and event logs as text. Each text is built whole in a string, and these files pass through
// write_named, which opens, writes and closes. A failed picture, WRAM, VRAM, CGRAM, OAM or SRAM
// file makes the result -1, yet the remaining files are still attempted; the text files and the
// APU RAM do not affect the result.
constexpr size_t kPathCapacity = 1024;
// Each limit sizes a heap buffer and is passed as the capacity to the log that fills it, so the
// two cannot drift apart.
constexpr uint32_t kPpuWriteRecords = 65536;
constexpr uint32_t kSuperFxRecords = 4096;
constexpr uint32_t kApuRecords = 65536;

bool write_all(int handle, const void* data, size_t size) {
    // Nothing to write counts as success, which lets an empty text still produce an empty file.
    if (size == 0) return true;
    long long written = platform_file_ops()->write(handle, data, size);
    // A short write is a failure: 500 bytes taken out of 544 gives false. The sign is tested first
    // because a negative result cast to size_t would become a huge number.
    return written >= 0 && static_cast<size_t>(written) == size;
}

// Opens (with the cannot-open message), writes and closes one file. True when complete.
bool write_named(const char* directory, const char* stem, const char* suffix, const void* data, size_t size) {
    int handle = dump_open_file(directory, stem, suffix, "wb");
    if (handle < 0) return false;
    bool ok = write_all(handle, data, size);
    // The close stands left of the && so that it runs even after a failed write; otherwise the
    // handle would stay open. Its own failure also makes the file incomplete.
    ok = platform_file_ops()->close(handle) && ok;
    return ok;
}

// The result of write_named is dropped here, so a text file that fails does not turn the whole
// dump into a failure.
void write_text(const char* directory, const char* stem, const char* suffix, const std::string& text) {
    write_named(directory, stem, suffix, text.data(), text.size());
}

// The attribute lets the compiler check the arguments against the format: the format is parameter
// 2 and the values start at 3.
void appendf(std::string* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string* s, const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, not what fitted. A 600-character
    // result therefore appends the 511 characters in the buffer, and a negative result appends
    // nothing. Keep each call's text below 512 characters, or its end is lost.
    if (n > 0) s->append(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
}

// Words as bytes, each low byte first, whatever the host's byte order.
bool write_words(const char* directory, const char* stem, const char* suffix, const uint16_t* words, size_t count,
                 const uint8_t* tail, size_t tail_size) {
    // Two bytes per word plus the tail: the 32768 words of VRAM make 65536 bytes.
    size_t size = count * 2 + tail_size;
    auto* bytes = static_cast<uint8_t*>(malloc(size));
    if (!bytes) return false;
    for (size_t i = 0; i < count; ++i) dump_put16(bytes + 2 * i, words[i]);
    // The tail may be null when its size is 0, so the copy is skipped then.
    if (tail_size) memcpy(bytes + count * 2, tail, tail_size);
    bool ok = write_named(directory, stem, suffix, bytes, size);
    free(bytes);
    return ok;
}

const char* write_source_name(uint8_t source) {
    static const char* const kNames[4] = {"cpu", "dma", "hdma", "replay"};
    // An unknown source becomes "?" so that the row keeps its number of columns.
    return source < 4 ? kNames[source] : "?";
}

const char* apu_kind_name(uint8_t kind) {
    static const char* const kNames[5] = {"cpu_wr", "spc_rd", "spc_wr", "cpu_rd", "cpu_ap"};
    // Kinds start at 4, so 4 is taken off to index the table: kind 6 gives entry 2, "spc_wr". Both
    // bounds are needed, since a kind below 4 would index before the table.
    return kind >= 4 && kind <= 8 ? kNames[kind - 4] : "?";
}

const char* kEvicted = "\t(ring evicted part of this frame)";

void write_ppu_writes(const Machine& m, const char* directory, const char* stem, uint32_t frame) {
    auto* records = static_cast<DumpPpuWrite*>(malloc(sizeof(DumpPpuWrite) * kPpuWriteRecords));
    // Without memory for the records the file is left out altogether, unlike an empty log, which
    // still gives a file with its header.
    if (!records) return;
    int truncated = 0;
    const DumpPpuSource* source = dump_ppu_source();
    // The source may have no write log; the count is then 0 and the table is just its header.
    uint32_t count = source->write_log ? source->write_log(m, frame, records, kPpuWriteRecords, &truncated) : 0;
    // Keeps the loop inside the buffer should the log report more records than it was given room
    // for.
    if (count > kPpuWriteRecords) count = kPpuWriteRecords;
    std::string text = "# frame\tline\taddr\tvalue\tsource";
    if (truncated) text += kEvicted;
    text += '\n';
    for (uint32_t i = 0; i < count; ++i) {
        const DumpPpuWrite& r = records[i];
        appendf(&text, "%u\t%d\t%04X\t%02X\t%s\n", r.frame, r.line, r.address, r.value, write_source_name(r.source));
    }
    free(records);
    write_text(directory, stem, ".ppuw.tsv", text);
}

// The console keeps no DMA event log: the query answers with nothing, and the table is just
// its header.
void write_dma_events(const char* directory, const char* stem, uint32_t frame) {
    int truncated = 0;
    dma_log_copy_events(frame, nullptr, 0, &truncated);
    std::string text = "# frame\tline\tphase\tchannel\tdir\tsource\tbreg\tdest\tsize";
    if (truncated) text += kEvicted;
    text += '\n';
    write_text(directory, stem, ".dma.tsv", text);
}

void write_superfx_trace(const char* directory, const char* stem) {
    auto* records = static_cast<SuperFxTraceEntry*>(malloc(sizeof(SuperFxTraceEntry) * kSuperFxRecords));
    if (!records) return;
    uint32_t count = superfx_copy_trace(records, kSuperFxRecords);
    if (count > kSuperFxRecords) count = kSuperFxRecords;
    std::string text = "# start_master\tstop_master\tclocks\tpc24\n";
    for (uint32_t i = 0; i < count; ++i) {
        const SuperFxTraceEntry& r = records[i];
        // A stop of 0 is taken as no stop time, and -1 marks the length as unknown; subtracting
        // would wrap around. With start 1000 and stop 1600 the column reads 600.
        long long clocks = r.stop_master ? static_cast<long long>(r.stop_master - r.start_master) : -1;
        // The mask keeps the address at the six hex digits of the column.
        appendf(&text, "%" PRIu64 "\t%" PRIu64 "\t%lld\t%06X\n", r.start_master, r.stop_master, clocks, r.pc24 & 0xFFFFFFu);
    }
    free(records);
    write_text(directory, stem, ".gsu.tsv", text);
}

void write_apu_events(const char* directory, const char* stem) {
    auto* records = static_cast<ApuPortEvent*>(malloc(sizeof(ApuPortEvent) * kApuRecords));
    if (!records) return;
    uint64_t first = 0, total = 0;
    // Asks from position 0 with room for kApuRecords events; the table is built from the returned
    // count alone.
    uint32_t count = apulog_copy_events(0, kApuRecords, records, &first, &total);
    if (count > kApuRecords) count = kApuRecords;
    std::string text = "# frame\tscanline\thclock\tevent\tport\tvalue\tsample\n";
    for (uint32_t i = 0; i < count; ++i) {
        const ApuPortEvent& r = records[i];
        appendf(&text, "%u\t%u\t%u\t%s\t%u\t%02X\t%" PRIu64 "\n", r.frame, r.line, r.hclock, apu_kind_name(r.kind), r.port,
                r.value, r.sample);
    }
    free(records);
    write_text(directory, stem, ".apu.tsv", text);
}

void write_info(const Machine& m, const char* directory, const char* stem, uint32_t frame, int width, int height) {
    const Snes* snes = m.console;
    uint32_t sram_size = snes && snes->cart ? snes->cart->sram_size : 0;
    const DumpPpuSource* source = dump_ppu_source();
    // A source that offers no layer mask is reported as 255, all eight bits set.
    unsigned layer_mask = source->layer_mask ? source->layer_mask() : 0xFF;
    std::string text;
    // The record is one appendf call, so the whole line has to stay below that function's 512-byte
    // buffer; a longer one would lose its closing brace and stop being valid JSON. A missing
    // console or CPU gives zeros.
    appendf(&text,
            "{\"frame\": %u, \"fb_width\": %d, \"fb_height\": %d, \"pixel_format\": \"BGRX8888\", \"source\": \"velkor\", "
            "\"layer_mask\": %u, \"sram_size\": %u, \"master_clock\": %" PRIu64 ", \"vpos\": %u, \"hpos\": %u}\n",
            frame, width, height, layer_mask, sram_size, m.cpu ? m.cpu->master : 0, snes ? snes->v : 0u, snes ? snes->h : 0u);
    write_text(directory, stem, ".info.json", text);
}

}  // namespace

void dump_build_path(const char* directory, const char* stem, const char* suffix, char* out, size_t size) {
    if (!out || size == 0) return;
    const char* d = directory ? directory : "";
    // No path grows past kPathCapacity, even when the caller's buffer is larger; snprintf cuts a
    // longer one and still ends it with a zero.
    size_t limit = size < kPathCapacity ? size : kPathCapacity;
    // An empty folder leaves out the slash as well, so the name stays relative to the working
    // folder instead of pointing at the root.
    if (d[0])
        snprintf(out, limit, "%s/%s%s", d, stem ? stem : "", suffix ? suffix : "");
    else
        snprintf(out, limit, "%s%s", stem ? stem : "", suffix ? suffix : "");
}

int dump_open_file(const char* directory, const char* stem, const char* suffix, const char* mode) {
    (void)mode;   // every dump file is written as bytes; text files carry '\n' line ends
    char path[kPathCapacity];
    dump_build_path(directory, stem, suffix, path, sizeof path);
    int handle = platform_file_ops()->open_write(path);
    // The failure is logged here, so write_named just returns false and adds no message of its
    // own.
    if (handle < 0) log_error("state_dump", "state_dump: cannot open '%s'\n", path);
    return handle;
}

// Returns 1 when complete, 0 when opened but not fully written or closed, and -1 when there is no
// path or it cannot be opened. Unlike dump_open_file it logs nothing, so the caller has to report
// a failure.
int dump_write_file(const char* path, const void* data, size_t size) {
    if (!path) return -1;
    int handle = platform_file_ops()->open_write(path);
    if (handle < 0) return -1;
    bool ok = write_all(handle, data, size);
    ok = platform_file_ops()->close(handle) && ok;
    return ok ? 1 : 0;
}

void dump_picture_span(int pitch, int extra, int* width, int* first_column) {
    // The pitch is in bytes and a pixel takes four, so a pitch of 1216 is a row of 304 pixels.
    int row = pitch > 0 ? pitch / 4 : 0;
    int e = extra > 0 ? extra : 0;
    int w = 256, first = 0;
    // With extra 24, a row of 304 pixels holds the margin on both sides and is taken whole, 256 +
    // 48 from column 0. A row of 280 has room for one margin, so the picture is the 256 pixels
    // from column 24. The wider case must be tested first, because such a row would pass the
    // second test too.
    if (e >= 1 && row >= 256 + 2 * e) {
        w = 256 + 2 * e;
    } else if (e >= 1 && row >= 256 + e) {
        first = e;
    }
    // A row narrower than the console's 256 pixels gives only what it holds.
    if (w > row - first) w = row - first;
    // The width can end at 0, as with a pitch of 0; callers have to handle that before using it as
    // an image size.
    if (w < 0) w = 0;
    *width = w;
    *first_column = first;
}

int dump_write_framebuffer(const char* directory, const char* stem, const uint32_t* picture, int pitch, int extra,
                           int height) {
    // No picture is not an error, so this returns 0 like a complete write; a picture whose rows
    // hold no pixel returns -1.
    if (!picture || height <= 0) return 0;
    int width = 0, first = 0;
    dump_picture_span(pitch, extra, &width, &first);
    if (width <= 0) return -1;
    size_t raw_size = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    // BMP rows are padded to a multiple of four bytes: 255 pixels take 765 bytes, rounded up to
    // 768.
    size_t row_size = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
    size_t image_size = row_size * static_cast<size_t>(height);
    auto* raw = static_cast<uint8_t*>(malloc(raw_size));
    // The buffer is zeroed because the padding at the end of a row is not written below. The 54
    // bytes in front hold the header.
    auto* bmp = static_cast<uint8_t*>(calloc(1, 54 + image_size));
    if (!raw || !bmp) {
        free(raw);
        free(bmp);
        return -1;
    }
    const auto* base = reinterpret_cast<const uint8_t*>(picture);
    // Copies just the columns chosen by dump_picture_span, so the raw file has no gaps between
    // rows, whatever the pitch.
    for (int y = 0; y < height; ++y)
        memcpy(raw + static_cast<size_t>(y) * width * 4, base + static_cast<size_t>(y) * pitch + static_cast<size_t>(first) * 4,
               static_cast<size_t>(width) * 4);

    dump_bmp_header(bmp, width, height, 24, image_size);   // positive: bottom-up rows
    for (int y = 0; y < height; ++y) {
        // The first row in the BMP is the picture's last: with height 224, y 0 reads row 223.
        const uint8_t* src = raw + static_cast<size_t>(height - 1 - y) * width * 4;
        uint8_t* dst = bmp + 54 + static_cast<size_t>(y) * row_size;
        // Takes the first three bytes of each four-byte pixel and drops the fourth, which is
        // 24-bit BMP's blue, green, red order.
        for (int x = 0; x < width; ++x) memcpy(dst + 3 * x, src + 4 * x, 3);
    }
    bool ok = write_named(directory, stem, ".fb.bgrx", raw, raw_size);
    // Writing stands left of the && so that the BMP is attempted even when the raw file failed.
    ok = write_named(directory, stem, ".fb.bmp", bmp, 54 + image_size) && ok;
    free(raw);
    free(bmp);
    return ok ? 0 : -1;
}

void dump_write_regs_json(const Machine& m, const char* directory, const char* stem, uint32_t frame) {
    const Snes* snes = m.console;
    DumpPpuView v{};
    std::string text;
    // Without a console, a PPU or a view of it the text stays empty, and the file is still written
    // with no content.
    if (snes && snes->ppu && dump_ppu_view(snes->ppu, &v)) {
        text += "{\n";
        appendf(&text, "  \"frame\": %u,\n", frame);
        appendf(&text, "  \"inidisp\": %u, \"obsel\": %u, \"bgmode\": %u, \"mosaic\": %u,\n", v.inidisp, v.obsel, v.bgmode,
                v.mosaic);
        appendf(&text, "  \"bgsc\": [%u, %u, %u, %u], \"bg_tile_adr\": %u,\n", v.bgsc[0], v.bgsc[1], v.bgsc[2], v.bgsc[3],
                v.bg_tile);
        appendf(&text, "  \"hscroll\": [%u, %u, %u, %u], \"vscroll\": [%u, %u, %u, %u],\n", v.hscroll[0], v.hscroll[1],
                v.hscroll[2], v.hscroll[3], v.vscroll[0], v.vscroll[1], v.vscroll[2], v.vscroll[3]);
        appendf(&text, "  \"m7sel\": %u, \"setini\": %u, \"m7matrix\": [%d, %d, %d, %d, %d, %d, %d, %d],\n", v.m7sel, v.setini,
                v.m7[0], v.m7[1], v.m7[2], v.m7[3], v.m7[4], v.m7[5], v.m7[6], v.m7[7]);
        appendf(&text, "  \"fixed_color\": %u, \"windowsel\": %u, \"wbgobjlog\": %u,\n", v.fixed_color, v.window_select,
                v.window_logic);
        appendf(&text, "  \"window\": [%u, %u, %u, %u],\n", v.window[0], v.window[1], v.window[2], v.window[3]);
        appendf(&text, "  \"tm\": %u, \"ts\": %u, \"tmw\": %u, \"tsw\": %u,\n", v.tm, v.ts, v.tmw, v.tsw);
        appendf(&text, "  \"cgwsel\": %u, \"cgadsub\": %u,\n", v.cgwsel, v.cgadsub);
        appendf(&text, "  \"hdmaen_last\": %u,\n", m.io.last_hdmaen);
        text += "  \"dma\": [\n";
        // Without a DMA unit the array is left empty, which is still valid JSON.
        if (snes->dma) {
            for (int ch = 0; ch < 8; ++ch) {
                const DmaChannel& c = snes->dma->channels[ch];
                // JSON allows no comma after the last element, so channel 7 goes without one.
                appendf(&text,
                        "    {\"ch\": %d, \"mode\": %u, \"indirect\": %u, \"fromB\": %u, \"bAdr\": %u, \"aBank\": %u, "
                        "\"aAdr\": %u, \"indBank\": %u, \"size\": %u, \"hdmaActive\": %u}%s\n",
                        ch, c.mode, c.indirect, c.from_b, c.b_address, c.a_bank, c.a_address, c.indirect_bank, c.size,
                        c.hdma_active, ch < 7 ? "," : "");
            }
        }
        text += "  ]\n}\n";
    }
    write_text(directory, stem, ".regs.json", text);
}

int state_dump(const Machine& m, const char* directory, const char* stem, const uint32_t* picture, int pitch, int extra, int height,
               uint32_t frame) {
    const char* dir = directory ? directory : "";
    const char* name = stem ? stem : "";
    bool ok = true;
    int width = 0, first = 0;
    bool has_picture = picture && height > 0;
    if (has_picture) {
        ok = dump_write_framebuffer(dir, name, picture, pitch, extra, height) == 0 && ok;
        dump_picture_span(pitch, extra, &width, &first);
    } else {
        // With no picture the width is still worked out for the info file, falling back to 256
        // when the pitch gives none; the height is reported as 0.
        dump_picture_span(pitch, extra, &width, &first);
        if (width <= 0) width = 256;
    }

    const Snes* snes = m.console;
    // The console's own WRAM is preferred; the machine's pointer serves when there is no console
    // or it holds none.
    const uint8_t* wram = snes && snes->wram ? snes->wram : m.wram;
    ok = write_named(dir, name, ".wram.bin", wram, kSnesWramSize) && ok;

    DumpPpuView v{};
    if (snes && snes->ppu && dump_ppu_view(snes->ppu, &v)) {
        ok = write_words(dir, name, ".vram.bin", v.vram, 32768, nullptr, 0) && ok;
        ok = write_words(dir, name, ".cgram.bin", v.cgram, 256, nullptr, 0) && ok;
        // OAM is kept as bytes: the 256 words' bytes, low first, then the high table.
        ok = write_named(dir, name, ".oam.bin", v.oam, 544) && ok;
    }
    if (snes && snes->cart && snes->cart->sram && snes->cart->sram_size > 0)
        ok = write_named(dir, name, ".sram.bin", snes->cart->sram, snes->cart->sram_size) && ok;
    // The result is left out of ok on purpose of the return value: a missing APU RAM file does not
    // make state_dump return -1.
    if (snes && snes->apu) write_named(dir, name, ".apu_ram.bin", snes->apu->ram, sizeof snes->apu->ram);

    dump_write_regs_json(m, dir, name, frame);
    write_ppu_writes(m, dir, name, frame);
    write_dma_events(dir, name, frame);
    // The trace file exists just for cartridges with a SuperFX, while the APU table is written for
    // every dump.
    if (snes && snes->cart && snes->cart->superfx) write_superfx_trace(dir, name);
    write_apu_events(dir, name);
    write_info(m, dir, name, frame, width, has_picture ? height : 0);
    return ok ? 0 : -1;
}
