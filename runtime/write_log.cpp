// The write log of the diagnostic switches: WRAM writes with the function that made
// them, per-call log files, and the dump taken when a halt test fires.
#include "runtime/write_log.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "runtime/bridge_console.h"
#include "runtime/bridge_diag.h"
#include "runtime/recomp_stack.h"
#include "runtime/coverage.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"
#include "base/log.h"

namespace {

// Formats guest memory writes as text for two separate files. For the address log, wlog_addr
// filters a write by range and line cap, builds a Line, writes it and then runs the halt test,
// which may end the process. For the call log, wlog_open_call saves the registers, wlog_call_write
// puts the header before the first write, and wlog_close_call adds the exit line and counts the
// call. Each log reads its environment settings at first use, and g_wlog_flags carries the state
// that callers test cheaply before each write.
constexpr uint64_t kDefaultLineCap = 2000000;
constexpr int kDefaultMaxCalls = 3;
constexpr int kHaltDumpSteps = 512;
constexpr int kHaltExitCode = 42;

// The default range is empty: with low at FFFF and high at 0000 no address passes both tests until
// a range has been parsed.
struct AddressLog {
    uint16_t low = 0xFFFF, high = 0x0000;
    int handle = -1;
    uint64_t line_cap = kDefaultLineCap;
    uint64_t lines = 0;
    bool with_state = false;
    // An offset into WRAM, or -1 for no halt test; signed so that -1 stays apart from offset 0.
    long halt_offset = -1;
    unsigned halt_minimum = 0;
};
AddressLog g_addr;

// Holds one scope at a time. The entry registers and name are kept here because the header is
// written only at the first write, when the CPU may have moved on.
struct CallLog {
    // -1 before set-up, 0 off, 1 with the file open.
    int state = -1;
    int handle = -1;
    int max_calls = kDefaultMaxCalls;
    int logged_calls = 0;
    uint16_t a = 0, x = 0, y = 0;
    uint8_t m = 0, xf = 0, db = 0, pb = 0;
    char name[80] = "";
    bool scope_open = false;
    bool header_written = false;
};
CallLog g_call;

// Kept outside AddressLog so that wlog_addr_init and wlog_reset, which overwrite that record,
// leave the installed dump in place.
WlogHaltDumpFn g_halt_dump = nullptr;

// A line of text: the longest is the address log's line with its state suffix.
struct Line {
    char text[768];
    size_t used = 0;
    // vsnprintf returns the length it wanted, not what fitted, so a cut text stops one short of
    // the buffer to leave out the terminating zero. With used at 760 there is room for 8: a
    // 20-character text moves used to 767, not 780.
    void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (used >= sizeof text) return;
        va_list args;
        va_start(args, format);
        int n = vsnprintf(text + used, sizeof text - used, format, args);
        va_end(args);
        if (n > 0) used += (size_t)n < sizeof text - used ? (size_t)n : sizeof text - used - 1;
    }
};

void write_line(int handle, const Line& line) {
    if (handle >= 0) platform_file_ops()->write(handle, line.text, line.used);
}

// An empty variable counts as unset.
const char* env(const char* name) {
    const char* v = platform_getenv(name);
    return v && *v ? v : nullptr;
}

const char* function_name() {
    const char* name = recomp_current_function();
    return name ? name : "?";
}

// The title's direct-page variables live in the low 8 KB of bank 0, which is work RAM. They are
// read from work RAM itself: a bus read could land on I/O with read side effects, on open bus,
// or move the cartridge's last address. A variable outside work RAM prints as dashes.
void add_direct_page(Line& line, const CpuState* cpu, uint16_t offset, int bytes) {
    uint8_t value[2] = {0, 0};
    for (int i = 0; i < bytes; ++i) {
        // The cast wraps the sum inside bank 0: D=FFF0 with offset 36 gives 0026.
        const uint16_t address = (uint16_t)(cpu->D + offset + i);
        // Tested for each byte before anything is printed, so a word at 1FFF, whose second byte
        // would be at 2000, prints wholly as dashes.
        if (address >= 0x2000 || !cpu->wram) {
            line.add("%s", bytes == 2 ? "----" : "--");
            return;
        }
        value[i] = cpu->wram[address];
    }
    // Low byte first: bytes 34 12 print as 1234.
    if (bytes == 2) line.add("%04X", value[0] | value[1] << 8);
    else line.add("%02X", value[0]);
}

void add_state_suffix(Line& line) {
    const CpuState* cpu = &g_cpu;
    line.add(" A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X M=%u Xf=%u IPC=%06X", cpu->A, cpu->X, cpu->Y, cpu->S,
             cpu->D, cpu->DB, cpu->M ? 1u : 0u, cpu->X_flag ? 1u : 0u, bridge_current_interp_pc() & 0xFFFFFF);
    // p34 is the byte at $36 followed by the word at $34.
    line.add(" p34=");
    add_direct_page(line, cpu, 0x36, 1);
    add_direct_page(line, cpu, 0x34, 2);
    // Each width must be 1 or 2, since add_direct_page collects into a two-byte buffer.
    static const struct {
        const char* label;
        uint16_t offset;
        int bytes;
    } kVariables[] = {{"p38", 0x38, 2}, {"p3C", 0x3C, 2}, {"p3E", 0x3E, 2}, {"p42", 0x42, 1}, {"p46", 0x46, 1},
                      {"p4A", 0x4A, 1}, {"p4E", 0x4E, 1}, {"p52", 0x52, 1}, {"p53", 0x53, 1}, {"p54", 0x54, 2},
                      {"p56", 0x56, 1}, {"p57", 0x57, 1}};
    for (const auto& v : kVariables) {
        line.add(" %s=", v.label);
        add_direct_page(line, cpu, v.offset, v.bytes);
    }
}

// Flushes the coverage journal, the log and the C streams before exiting, so that the output
// gathered up to the halt is kept.
[[noreturn]] void halt(uint8_t byte, uint32_t pc) {
    log_message(LogLevel::Fatal, "write_log", "[wlog_addr] HALT: write of %02X to g_ram[%04lX] at frame=%d func=%s IPC=%06X -- exiting for post-mortem\n",
                byte, g_addr.halt_offset, bridge_frame_number(), function_name(), pc & 0xFFFFFF);
    if (g_halt_dump) g_halt_dump(kHaltDumpSteps, stderr);
    coverage_flush_journal();
    log_flush();
    fflush(nullptr);
    std::exit(kHaltExitCode);
}

// A word write covers two offsets, so either half can trigger the halt. With the halt set to
// 101:80, writing 8003 as a word at offset 100 tests its high byte, 80, and halts.
void halt_test(uint8_t bank, uint16_t address, uint16_t value, int width) {
    const int32_t offset = cpu_wram_offset(bank, address);
    if (offset < 0) return;
    int tested = -1;
    if (offset == g_addr.halt_offset) tested = value & 0xFF;
    else if (width == 2 && offset + 1 == g_addr.halt_offset) tested = (value >> 8) & 0xFF;
    // The sign test comes first because -1, meaning the byte was not touched, would become a huge
    // unsigned value and pass the minimum.
    if (tested >= 0 && (unsigned)tested >= g_addr.halt_minimum) halt((uint8_t)tested, bridge_current_interp_pc());
}

}  // namespace

WlogFlags g_wlog_flags = {-1, false};

// ---- Address log ---------------------------------------------------------------------

void wlog_addr_init() {
    g_addr = AddressLog{};
    // Set to off before the file is tried, so a missing setting or a failed open is not retried on
    // every write.
    g_wlog_flags.addr_state = 0;
    if (const char* spec = env("VELKOR_WLOG_ADDR")) {
        unsigned low = 0, high = 0;
        char path[512] = "";
        // All three parts are required. The bounds are hex, and the path takes the rest of the
        // line, so it may itself contain colons or spaces.
        if (sscanf(spec, "%x:%x:%511[^\n]", &low, &high, path) == 3 && path[0]) {
            g_addr.low = (uint16_t)low;
            g_addr.high = (uint16_t)high;
            g_addr.handle = platform_file_ops()->open_write(path);
            if (g_addr.handle >= 0) g_wlog_flags.addr_state = 1;
        }
    }
    // Base 0 accepts decimal as well as 0x-prefixed hex.
    if (const char* cap = env("VELKOR_WLOG_ADDR_CAP")) g_addr.line_cap = strtoull(cap, nullptr, 0);
    g_addr.with_state = platform_getenv("VELKOR_WLOG_STATE") != nullptr;
    if (const char* h = env("VELKOR_WLOG_ADDR_HALT")) {
        unsigned offset = 0, minimum = 0;
        // Both numbers are hex, and the minimum is a threshold: any byte at or above it halts, and
        // 0 halts on whatever is written there.
        if (sscanf(h, "%x:%x", &offset, &minimum) == 2) {
            g_addr.halt_offset = (long)offset;
            g_addr.halt_minimum = minimum;
        }
    }
}

void wlog_addr(uint8_t bank, uint16_t address, uint16_t value, int width, const char* tag) {
    if (g_wlog_flags.addr_state < 0) wlog_addr_init();
    if (g_wlog_flags.addr_state <= 0) return;
    if (address < g_addr.low || address > g_addr.high) return;
    if (g_addr.lines >= g_addr.line_cap) return;
    g_addr.lines++;
    Line line;
    line.add("f%-6d %02X:%04X=%0*X w%d %s", bridge_frame_number(), bank, address, width == 2 ? 4 : 2,
             width == 2 ? value : value & 0xFF, width, function_name());
    if (tag) line.add(" via=%s", tag);
    if (g_addr.with_state) add_state_suffix(line);
    line.add("\n");
    write_line(g_addr.handle, line);
    // Comes after the line is written, so the file already shows the write that halted. A write
    // outside the range or beyond the cap has returned earlier and is not tested.
    if (g_addr.halt_offset >= 0) halt_test(bank, address, value, width);
}

void wlog_wram_write_hook(uint32_t wram_offset, uint8_t value, const char* tag) {
    // Only 0 returns here; -1 must go on to wlog_addr, which does the set-up.
    if (g_wlog_flags.addr_state == 0) return;
    wram_offset &= 0x1FFFF;
    // Bit 16 picks the bank and the low 16 bits the address: offset 12345 becomes 7F:2345.
    wlog_addr(wram_offset < 0x10000 ? 0x7E : 0x7F, (uint16_t)wram_offset, value, 1, tag);
}

void wlog_install_halt_dump() { g_halt_dump = bridge_dump_recent; }
void wlog_set_halt_dump(WlogHaltDumpFn dump) { g_halt_dump = dump; }

namespace {
// Installed before main, so a halt anywhere in the run can show how the program got there.
[[maybe_unused]] const bool g_halt_dump_installed = (wlog_install_halt_dump(), true);
}  // namespace

// ---- Call log ------------------------------------------------------------------------

void wlog_init() {
    if (g_call.state >= 0) return;
    g_call.state = 0;
    if (const char* path = env("VELKOR_WLOG")) {
        g_call.handle = platform_file_ops()->open_write(path);
        if (g_call.handle >= 0) g_call.state = 1;
    }
    // Text that is not a number gives 0, which lets no call open.
    if (const char* max = env("VELKOR_WLOG_MAXCALLS")) g_call.max_calls = atoi(max);
}

bool wlog_call_may_open() {
    wlog_init();
    return g_call.state > 0 && g_call.logged_calls < g_call.max_calls;
}

void wlog_open_call(const char* name) {
    wlog_init();
    if (g_call.handle < 0) return;
    // Clears the flag as well, so that wlog_call_write ignores the writes of a call beyond the
    // maximum.
    if (g_call.logged_calls >= g_call.max_calls) {
        g_wlog_flags.call_active = false;
        return;
    }
    const CpuState* cpu = &g_cpu;
    g_call.a = cpu->A;
    g_call.x = cpu->X;
    g_call.y = cpu->Y;
    g_call.m = cpu->M ? 1 : 0;
    g_call.xf = cpu->X_flag ? 1 : 0;
    g_call.db = cpu->DB;
    g_call.pb = cpu->PB;
    snprintf(g_call.name, sizeof g_call.name, "%s", name ? name : "");
    g_call.scope_open = true;
    g_wlog_flags.call_active = true;
    g_call.header_written = false;
}

void wlog_call_write(uint8_t bank, uint16_t address, uint16_t value, int width) {
    if (!g_wlog_flags.call_active || g_call.handle < 0) return;
    Line line;
    if (!g_call.header_written) {
        // The header shares a Line with the first write, so both go out in one file write.
        line.add("# CALL %d %s A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X PB=%02X\n", g_call.logged_calls, g_call.name,
                 g_call.a, g_call.x, g_call.y, g_call.m, g_call.xf, g_call.db, g_call.pb);
        g_call.header_written = true;
    }
    line.add("%02X:%04X=%0*X w%d\n", bank, address, width == 2 ? 4 : 2, width == 2 ? value : value & 0xFF, width);
    write_line(g_call.handle, line);
}

void wlog_close_call() {
    if (!g_call.scope_open) return;
    g_call.scope_open = false;
    g_wlog_flags.call_active = false;
    // A scope without writes has no header, so it gets no exit line and uses up none of the
    // allowed calls.
    if (!g_call.header_written) return;
    const CpuState* cpu = &g_cpu;
    Line line;
    line.add("# EXIT %d A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X\n", g_call.logged_calls, cpu->A, cpu->X, cpu->Y,
             cpu->M ? 1 : 0, cpu->X_flag ? 1 : 0, cpu->DB);
    write_line(g_call.handle, line);
    // Raised only after the exit line, so that CALL and EXIT carry the same number, starting from
    // 0.
    g_call.logged_calls++;
}

// The files are closed first because overwriting the records loses their handles.
void wlog_reset() {
    if (g_addr.handle >= 0) platform_file_ops()->close(g_addr.handle);
    if (g_call.handle >= 0) platform_file_ops()->close(g_call.handle);
    g_addr = AddressLog{};
    g_call = CallLog{};
    g_wlog_flags = WlogFlags{-1, false};
}
