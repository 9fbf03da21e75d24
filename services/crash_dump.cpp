// The crash dump file: writing the CPU state, memory records and text in a little-
// endian record format, and parsing it back.
#include "services/crash_dump.h"

#include <cstring>

#include "platform/crash_posix.h"
#include "platform/platform.h"

namespace {

// ---- writing: no allocation, the crash path writes through a fixed buffer ------------------

struct DumpOut {
    const PlatformFileOps* ops;
    int handle;
    // Sticky: once a write falls short, out_flush and out_bytes do nothing more, so callers write
    // on unchecked and the result is tested once at the end.
    bool failed;
    size_t used;
    uint8_t buffer[4096];
};

// A short write counts as a failure and is not retried. The buffer is emptied either way, so used
// stays below the buffer size between calls.
void out_flush(DumpOut* out) {
    if (out->failed || out->used == 0) return;
    long long n = out->ops->write(out->handle, out->buffer, out->used);
    if (n != static_cast<long long>(out->used)) out->failed = true;
    out->used = 0;
}

// Copies in pieces and flushes the moment the buffer is full, so there is room for at least one
// byte on each pass. With 4090 bytes used and 10 to add, 6 fill the buffer, it is flushed, and the
// other 4 start the next one.
void out_bytes(DumpOut* out, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size > 0 && !out->failed) {
        size_t room = sizeof out->buffer - out->used;
        size_t n = size < room ? size : room;
        memcpy(out->buffer + out->used, p, n);
        out->used += n;
        p += n;
        size -= n;
        if (out->used == sizeof out->buffer) out_flush(out);
    }
}

// The integer writers shift bytes out lowest first, so the file is little-endian whatever the byte
// order of the host.
void out_u16(DumpOut* out, uint16_t v) {
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    out_bytes(out, b, 2);
}
void out_u32(DumpOut* out, uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    out_bytes(out, b, 4);
}
void out_u64(DumpOut* out, uint64_t v) {
    out_u32(out, uint32_t(v));
    out_u32(out, uint32_t(v >> 32));
}

// Null counts as empty, and longer texts are cut to 65535 bytes to fit the u16 prefix. The payload
// sums and out_text both use this length, so a declared size matches the bytes that follow.
uint16_t text_length(const char* text) {
    size_t n = text ? strlen(text) : 0;
    return static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n);
}
void out_text(DumpOut* out, const char* text) {
    uint16_t n = text_length(text);
    out_u16(out, n);
    if (n) out_bytes(out, text, n);
}

// The payload size goes out before the payload and is not patched later, so each caller must work
// it out in advance.
void out_record(DumpOut* out, uint32_t type, uint32_t payload) {
    out_u32(out, type);
    out_u32(out, payload);
}

// Symbols of the frames being written (the report lock keeps one dump at a time).
PlatformSymbol g_symbols[kCrashMaxFrames];
// Holds one piece at a time; memory_records never lets a piece cross a page boundary, so one page
// is enough.
uint8_t g_page[kCrashPageSize];

// A memory window, one record per readable piece that lies in one page.
uint32_t memory_records(DumpOut* out, uint64_t start, uint64_t bytes, uint32_t role, bool count_only) {
    uint32_t records = 0;
    uint64_t at = start;
    // A window that would wrap past the top of the address space is clamped there; otherwise end
    // would lie below at and the loop would not run.
    uint64_t end = start + bytes < start ? UINT64_MAX : start + bytes;
    while (at < end) {
        // The next page boundary above at: with 4096-byte pages, 0x1E00 gives 0x2000. In the last
        // page of the address space the sum wraps to 0, which the next line replaces with end.
        uint64_t page_end = (at / kCrashPageSize + 1) * kCrashPageSize;
        if (page_end == 0 || page_end > end) page_end = end;
        size_t piece = static_cast<size_t>(page_end - at);
        size_t got = platform_crash_read_memory(at, g_page, piece);
        // A partly read piece is dropped like an unreadable one, and the walk goes on with the
        // next page.
        if (got == piece) {
            ++records;
            if (!count_only) {
                // The 12 bytes are the u64 address and the u32 role in front of the memory itself.
                out_record(out, kDumpMemory, static_cast<uint32_t>(12 + piece));
                out_u64(out, at);
                out_u32(out, role);
                out_bytes(out, g_page, piece);
            }
        }
        at = page_end;
    }
    return records;
}

// Stops at 0 instead of wrapping, so a small stack pointer or fault address still gives a valid
// window start.
uint64_t below(uint64_t address, uint64_t distance) { return address > distance ? address - distance : 0; }

}  // namespace

// Works in two passes: symbols, payload sizes and the record count are gathered first, because the
// header and record heads precede their data, then everything is written in order. The output
// buffer, symbols and page are static, so calls must not overlap.
bool crash_dump_write(const char* path, const PlatformCrashContext* ctx, const CrashDumpIdentity& id,
                      PlatformCreate how, char* written, size_t written_size) {
    if (!path || !ctx) return false;
    static DumpOut out;   // 4 KB: kept off the (alternate) signal stack
    out.ops = platform_file_ops();
    out.handle = platform_create_file(path, how, written, written_size);
    if (out.handle < 0) return false;
    out.failed = false;
    out.used = 0;

    int frames = ctx->frame_count < kCrashMaxFrames ? ctx->frame_count : kCrashMaxFrames;
    uint32_t frames_payload = 4;
    for (int i = 0; i < frames; ++i) {
        // Frames past the first hold return addresses, which may already lie in the next
        // function after a call that does not return: look up the call instead.
        uint64_t pc = ctx->frames[i];
        if (!platform_crash_symbolize(i > 0 && pc ? pc - 1 : pc, &g_symbols[i])) {
            // A frame without a symbol is still written, with empty texts and base 0, so the frame
            // count and the indexes of g_symbols keep matching.
            g_symbols[i].name[0] = g_symbols[i].module[0] = '\0';
            g_symbols[i].module_base = 0;
        }
        // Two u64 values, then two length-prefixed texts: a 5-byte name and a 10-byte module take
        // 16 + 2 + 5 + 2 + 10 = 35 bytes.
        frames_payload += 16 + 2 + text_length(g_symbols[i].name) + 2 + text_length(g_symbols[i].module);
    }
    uint64_t stack_start = below(ctx->sp, kDumpStackBelow);
    uint64_t fault_start = below(ctx->fault_address, kDumpFaultAround);
    bool fault_memory = ctx->fault_address != 0;
    // Four fixed records (process, fault, registers, frames) plus one per readable memory piece.
    // Three stack pieces and one fault piece give 8.
    uint32_t records = 4 + memory_records(&out, stack_start, kDumpStackBytes, kDumpMemoryStack, true) +
                       (fault_memory ? memory_records(&out, fault_start, 2 * kDumpFaultAround, kDumpMemoryFault, true) : 0);

    out_bytes(&out, kCrashDumpMagic, sizeof kCrashDumpMagic);
    out_u32(&out, kCrashDumpVersion);
    out_u32(&out, records);

    const char* texts[5] = {id.reason, id.game, id.version, id.build_id, id.utc_time};
    uint32_t process_payload = 0;
    for (const char* t : texts) process_payload += 2 + text_length(t);
    out_record(&out, kDumpProcess, process_payload);
    for (const char* t : texts) out_text(&out, t);

    // Four u32 and four u64 values: 16 + 32 = 48 bytes.
    out_record(&out, kDumpFault, 48);
    out_u32(&out, static_cast<uint32_t>(ctx->signal));
    out_u32(&out, static_cast<uint32_t>(ctx->code));
    out_u32(&out, static_cast<uint32_t>(ctx->access));
    out_u32(&out, static_cast<uint32_t>(ctx->tid));
    out_u64(&out, ctx->fault_address);
    out_u64(&out, ctx->pc);
    out_u64(&out, ctx->sp);
    out_u64(&out, ctx->fp);

    int regs = ctx->register_count < kCrashMaxRegisters ? ctx->register_count : kCrashMaxRegisters;
    out_record(&out, kDumpRegisters, static_cast<uint32_t>(4 + 16 * regs));
    out_u32(&out, static_cast<uint32_t>(regs));
    for (int i = 0; i < regs; ++i) {
        out_bytes(&out, ctx->registers[i].name, 8);
        out_u64(&out, ctx->registers[i].value);
    }

    out_record(&out, kDumpFrames, frames_payload);
    out_u32(&out, static_cast<uint32_t>(frames));
    for (int i = 0; i < frames; ++i) {
        // The pc is stored as captured; the step back by one is used for the symbol lookup alone.
        out_u64(&out, ctx->frames[i]);
        out_u64(&out, g_symbols[i].module_base);
        out_text(&out, g_symbols[i].name);
        out_text(&out, g_symbols[i].module);
    }

    // The windows must be the same as in the counting calls above, since the header already holds
    // their record count.
    memory_records(&out, stack_start, kDumpStackBytes, kDumpMemoryStack, false);
    if (fault_memory) memory_records(&out, fault_start, 2 * kDumpFaultAround, kDumpMemoryFault, false);

    out_flush(&out);
    // The file is closed even after a failed write, and a failing close also makes the dump count
    // as incomplete.
    bool closed = out.ops->close(out.handle);
    return !out.failed && closed;
}

// ---- reading ---------------------------------------------------------------------------

namespace {

// A bounds-checked cursor. The first read past the end clears ok for good, and later numbers read
// as 0 and texts as empty, so a caller can read several fields and test ok once.
struct Reader {
    const uint8_t* p;
    size_t left;
    bool ok;

    bool take(void* dst, size_t n) {
        if (!ok || n > left) return ok = false;
        if (dst) memcpy(dst, p, n);
        p += n;
        left -= n;
        return true;
    }
    uint16_t u16() {
        uint8_t b[2] = {0, 0};
        take(b, 2);
        return uint16_t(b[0] | b[1] << 8);
    }
    uint32_t u32() {
        uint8_t b[4] = {0, 0, 0, 0};
        take(b, 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    uint64_t u64() {
        // The low half is read in its own statement because the operands of | have no fixed
        // evaluation order, and swapped reads would exchange the halves.
        uint64_t lo = u32();
        return lo | uint64_t(u32()) << 32;
    }
    std::string text() {
        uint16_t n = u16();
        if (!ok || n > left) {
            ok = false;
            return "";
        }
        std::string s(reinterpret_cast<const char*>(p), n);
        take(nullptr, n);
        return s;
    }
};

bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

}  // namespace

// Fills a local dump and moves it to the caller at the end, so a failed parse leaves *out as it
// was.
bool crash_dump_parse(const uint8_t* data, size_t size, CrashDump* out, std::string* error) {
    if (!out) return fail(error, "nowhere to read into");
    if (!data || size < 16) return fail(error, "too short for a crash dump header");
    if (memcmp(data, kCrashDumpMagic, sizeof kCrashDumpMagic) != 0) return fail(error, "not a crash dump (wrong magic)");
    Reader file{data + 8, size - 8, true};
    CrashDump dump;
    dump.version = file.u32();
    if (dump.version != kCrashDumpVersion)
        return fail(error, "unsupported crash dump version " + std::to_string(dump.version));
    uint32_t records = file.u32();
    for (uint32_t r = 0; r < records; ++r) {
        uint32_t type = file.u32();
        uint32_t length = file.u32();
        if (!file.ok || length > file.left)
            return fail(error, "record " + std::to_string(r) + " runs past the end of the file");
        // The record gets its own reader limited to its payload, and the file reader steps over
        // the whole payload at once. Unknown types and extra trailing bytes are thus skipped, and
        // a bad field cannot run into the next record.
        Reader rec{file.p, length, true};
        file.take(nullptr, length);
        switch (type) {
        case kDumpProcess:
            dump.reason = rec.text();
            dump.game = rec.text();
            dump.game_version = rec.text();
            dump.build_id = rec.text();
            dump.utc_time = rec.text();
            break;
        case kDumpFault:
            dump.has_fault = true;
            dump.signal = rec.u32();
            dump.code = static_cast<int32_t>(rec.u32());
            dump.access = static_cast<int32_t>(rec.u32());
            dump.tid = rec.u32();
            dump.fault_address = rec.u64();
            dump.pc = rec.u64();
            dump.sp = rec.u64();
            dump.fp = rec.u64();
            break;
        case kDumpRegisters: {
            uint32_t count = rec.u32();
            // Dividing what is left avoids the overflow that count * 16 could have, and refuses an
            // absurd count before the loop.
            if (rec.ok && count > rec.left / 16) return fail(error, "register count larger than its record");
            for (uint32_t i = 0; i < count && rec.ok; ++i) {
                // The ninth byte stays zero, so a name that fills all 8 bytes is still terminated.
                char name[9] = {};
                rec.take(name, 8);
                uint64_t value = rec.u64();
                dump.registers.emplace_back(name, value);
            }
            break;
        }
        case kDumpFrames: {
            uint32_t count = rec.u32();
            // The smallest frame takes 20 bytes: two u64 values and two empty texts of 2 bytes
            // each.
            if (rec.ok && count > rec.left / 20) return fail(error, "frame count larger than its record");
            for (uint32_t i = 0; i < count && rec.ok; ++i) {
                CrashDumpFrame f;
                f.pc = rec.u64();
                f.module_base = rec.u64();
                f.name = rec.text();
                f.module = rec.text();
                dump.frames.push_back(std::move(f));
            }
            break;
        }
        case kDumpMemory: {
            CrashDumpMemory m;
            m.address = rec.u64();
            m.role = rec.u32();
            // The bytes have no count of their own: whatever follows address and role belongs to
            // the piece.
            if (rec.ok) m.bytes.assign(rec.p, rec.p + rec.left);
            rec.take(nullptr, rec.left);
            dump.memory.push_back(std::move(m));
            break;
        }
        default:
            break;   // a later kind of record
        }
        // One check for all types: a field that ran past its record's payload fails the whole
        // parse here.
        if (!rec.ok) return fail(error, "record " + std::to_string(r) + " (type " + std::to_string(type) + ") is truncated");
    }
    if (!file.ok) return fail(error, "truncated crash dump");
    *out = std::move(dump);
    return true;
}
