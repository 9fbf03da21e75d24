// The crash handlers: the signal and exception filters, the at-exit report, and the
// post-mortem of CPU state, WRAM, the compiled call stack and the threads.
#include "services/crash_handlers.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "console/runtime_frame.h"
#include "console/runtime_init.h"
#include "platform/crash_posix.h"
#include "platform/platform.h"
#include "runtime/recomp_stack.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "services/crash_report.h"
#include "services/host_log.h"
#include "base/log.h"

namespace {

constexpr int kReportFrames = 24;              // frames per thread in "threads"
constexpr uint32_t kThreadCaptureWaitMs = 250;   // an asked thread that does not answer is left out

std::recursive_mutex& report_lock() {
    static std::recursive_mutex lock;
    return lock;
}

void (*g_report_hook)(FILE*) = nullptr;
void (*g_execution_share_writer)(FILE*) = nullptr;

// Kept off the (alternate) signal stack; the report lock keeps one report at a time.
int g_tids[kCrashMaxThreads];
PlatformCrashContext g_thread_context;

const char* access_name(int access) {
    switch (access) {
    case kFaultAccessRead: return "read";
    case kFaultAccessWrite: return "write";
    default: return "execute";
    }
}

bool is_memory_fault(const PlatformCrashContext* c) {
    return c && c->kind == kCrashFault && c->access != kFaultAccessUnknown;
}

bool is_crash(const char* reason) { return reason && (strcmp(reason, "seh") == 0 || strcmp(reason, "signal") == 0); }

const uint8_t* report_wram() { return g_cpu.wram ? g_cpu.wram : runtime_wram(); }

}  // namespace

void crash_set_report_hook(void (*hook)(FILE*)) { g_report_hook = hook; }
void crash_set_execution_share_writer(void (*writer)(FILE*)) { g_execution_share_writer = writer; }

// The crash paths (this, the signal and exception handlers and the report they write) print
// straight to standard error rather than through the log entry point: they run in the signal
// context, where the log's buffers, its sink and the host log's lock must not be entered.
void crash_print_cpu_state() {
    const CpuState& c = g_cpu;
    fprintf(stderr, "  CpuState: A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X PB=%02X P=%02X m=%u x=%u e=%u\n", c.A, c.X,
            c.Y, c.S, c.D, c.DB, c.PB, c.P, c.M, c.X_flag, c.E);
}

void post_mortem_cpu_wram(FILE* file) {
    if (!file) return;
    const CpuState& c = g_cpu;
    fprintf(file,
            "  \"cpu\": {\n    \"A\": %u, \"X\": %u, \"Y\": %u, \"S\": %u, \"D\": %u,\n    \"DB\": %u, \"PB\": %u, "
            "\"P\": %u,\n    \"m_flag\": %u, \"x_flag\": %u, \"emulation\": %u\n  },\n",
            c.A, c.X, c.Y, c.S, c.D, c.DB, c.PB, c.P, c.M, c.X_flag, c.E);
    static const struct {
        const char* key;
        uint32_t offset;
        uint32_t bytes;
    } kProbes[] = {{"wram_0100", 0x0100, 16},   {"DP_0080", 0x0080, 32},   {"DP_low_0000", 0x0000, 32},
                   {"wram_009E", 0x009E, 12},   {"wram_14C8", 0x14C8, 12}, {"wram_1925", 0x1925, 32},
                   {"wram_7F8000", 0x18000, 4}};
    const uint8_t* wram = report_wram();
    fprintf(file, "  \"wram\": {\n");
    bool first = true;
    for (const auto& probe : kProbes) {
        fprintf(file, "%s    \"%s\": [", first ? "" : ",\n", probe.key);
        first = false;
        for (uint32_t i = 0; i < probe.bytes; ++i) fprintf(file, "%s%u", i ? "," : "", wram[probe.offset + i]);
        fprintf(file, "]");
    }
    fprintf(file, "\n  },\n");
}

void post_mortem_recomp_stack(FILE* file) {
    if (!file) return;
    // The stack records its bottom 64 frames and counts the pushes beyond; "top" is the true
    // depth, "frames" the recorded ones from the innermost down.
    int depth = recomp_call_depth();
    int recorded = depth < 0 ? 0 : depth > kCallStackFrames ? kCallStackFrames : depth;
    char name[256];
    crash_json_escape(recomp_current_function(), name, sizeof name);
    fprintf(file, "  \"recomp_stack\": {\n    \"top\": %d,\n    \"last_func\": \"%s\",\n    \"frames\": [",
            depth + recomp_call_overflow(), name);
    for (int i = recorded - 1; i >= 0; --i) {
        const BodyCallFrame* frame = recomp_call_frame(i);
        crash_json_escape(frame && frame->name ? frame->name : "?", name, sizeof name);
        fprintf(file, "%s\"%s\"", i == recorded - 1 ? "" : ",", name);
    }
    fprintf(file, "]\n  },\n");
}

void post_mortem_stack_frames(FILE* file, const PlatformCrashContext* context, int max_frames) {
    if (!file || !context) return;
    PlatformSymbol symbol;
    char name[256], module[1024];
    int count = context->frame_count < max_frames ? context->frame_count : max_frames;
    for (int i = 0; i < count; ++i) {
        uint64_t pc = context->frames[i];
        if (pc == 0) break;
        // Frames past the first hold return addresses: the call lies just before.
        bool found = platform_crash_symbolize(i > 0 ? pc - 1 : pc, &symbol);
        crash_json_escape(found && symbol.name[0] ? symbol.name : "?", name, sizeof name);
        crash_json_escape(found ? symbol.module : "", module, sizeof module);
        // No line tables are read here; module and offset locate the frame offline.
        fprintf(file, "%s{\"i\":%d,\"pc\":%llu,\"name\":\"%s\",\"file\":\"?\",\"line\":0,\"module\":\"%s\",\"offset\":%llu}",
                i ? "," : "", i, static_cast<unsigned long long>(pc), name, module,
                static_cast<unsigned long long>(found ? pc - symbol.module_base : 0));
    }
}

void post_mortem_threads(FILE* file, const PlatformCrashContext* context) {
    if (!file) return;
    int count = platform_crash_list_threads(g_tids, kCrashMaxThreads);
    if (count == 0) {
        fprintf(file, "  \"threads\": [],\n  \"threads_error\": \"snapshot_failed\"\n");
        return;
    }
    fprintf(file, "  \"threads\": [\n");
    int me = platform_current_tid();
    bool first = true;
    for (int i = 0; i < count; ++i) {
        const PlatformCrashContext* thread = nullptr;
        if (g_tids[i] == me) {
            if (context && context->tid == me) {
                thread = context;
            } else {
                platform_crash_capture_self(&g_thread_context);
                thread = &g_thread_context;
            }
        } else if (platform_crash_capture_thread(g_tids[i], &g_thread_context, kThreadCaptureWaitMs)) {
            thread = &g_thread_context;
        }
        if (!thread) continue;   // it did not answer: left out
        char raw_name[128], name[256];
        platform_thread_name(g_tids[i], raw_name, sizeof raw_name);
        crash_json_escape(raw_name, name, sizeof name);
        fprintf(file, "%s    {\"tid\":%d,\"name\":\"%s\",\"rip\":%llu,\"rsp\":%llu,\"rbp\":%llu,\"frames\":[",
                first ? "" : ",\n", g_tids[i], name, static_cast<unsigned long long>(thread->pc),
                static_cast<unsigned long long>(thread->sp), static_cast<unsigned long long>(thread->fp));
        first = false;
        post_mortem_stack_frames(file, thread, kReportFrames);
        fprintf(file, "]}");
    }
    fprintf(file, "\n  ]\n");
}

void post_mortem(const char* reason, const PlatformCrashContext* context) {
    std::lock_guard<std::recursive_mutex> hold(report_lock());
    bool crash = is_crash(reason);
    // The dump first: if the report itself goes wrong, the dump is already on disk.
    if (crash) crash_write_minidump(context);
    // Replaced at every exit: whatever stands at the name (a link included) goes first.
    FILE* file = platform_create_stream(kPostMortemReportPath, PlatformCreate::replace);
    if (!file) {
        fprintf(stderr, "[post_mortem] cannot write %s: %s\n", kPostMortemReportPath, platform_error_text(errno).c_str());
        fflush(stderr);
        return;
    }
    char text[1024];
    crash_json_escape(reason ? reason : "unknown", text, sizeof text);
    std::string stamp = platform_utc_stamp("%Y-%m-%dT%H:%M:%SZ");
    fprintf(file, "{\n  \"reason\": \"%s\",\n  \"timestamp\": \"%s\",\n", text, stamp.c_str());
    crash_write_host_sections(file);

    if (context && context->kind == kCrashFault) {
        char function[256];
        crash_json_escape(recomp_current_function(), function, sizeof function);
        // "code" is the signal number, "address" the instruction that faulted.
        fprintf(file, "  \"seh\": {\n    \"code\": %d,\n    \"address\": %llu,\n    \"last_recomp_func\": \"%s\"",
                context->signal, static_cast<unsigned long long>(context->pc), function);
        if (is_memory_fault(context))
            fprintf(file, ",\n    \"access\": \"%s\",\n    \"fault_addr\": %llu", access_name(context->access),
                    static_cast<unsigned long long>(context->fault_address));
        fprintf(file, "\n  },\n");
    } else {
        fprintf(file, "  \"seh\": null,\n");
    }

    // main_cycles: the CPU's cycle counter (CpuState), as run-ahead's trailer carries it.
    fprintf(file,
            "  \"status\": {\n    \"frame\": %d,\n    \"main_cycles\": %llu,\n    \"trace_write_idx\": %llu,\n    "
            "\"dbpb_write_idx\": %llu\n  },\n",
            static_cast<int>(runtime_frame_counter()), static_cast<unsigned long long>(g_cpu.cycles), 0ull, 0ull);
    post_mortem_cpu_wram(file);
    post_mortem_recomp_stack(file);
    if (g_report_hook) g_report_hook(file);

    recomp_report_stack_balance(file);
    recomp_report_unresolved_abandons(file);
    dispatch_report_log(file);
    crash_write_disabled_sections(file);
    if (g_execution_share_writer) g_execution_share_writer(file);

    fputs("  \"trace_recent\": {\"disabled\": true},\n", file);
    fputs("  \"dbpb_recent\": {\"disabled\": true},\n", file);
    fputs("  \"scoped_tripwire\": {\"disabled\": true},\n", file);
    fputs("  \"px_tripwire\": {\"disabled\": true},\n", file);
    post_mortem_threads(file, context);
    fputs("}\n", file);
    fclose(file);

    if (crash || crash_fatal_recorded()) {
        if (const char* copy = crash_report_publish(kPostMortemReportPath)) {
            fprintf(stderr, "[post_mortem] crash report preserved: %s\n", copy);
            fflush(stderr);
        }
    }
}

void crash_signal_handler(const PlatformCrashContext* context) {
    fprintf(stderr, "\n*** CRASH (signal %d) in recomp func: %s ***\n", context ? context->signal : 0,
            recomp_current_function());
    crash_print_cpu_state();
    recomp_print_call_stack();
    fflush(stderr);
    post_mortem("signal", context);
}

void crash_seh_filter(const PlatformCrashContext* context) {
    if (!context) return;
    fprintf(stderr, "\n*** SEH CRASH code=0x%08X at %p, last recomp func: %s ***\n", static_cast<unsigned>(context->signal),
            reinterpret_cast<void*>(static_cast<uintptr_t>(context->pc)), recomp_current_function());
    if (is_memory_fault(context))
        fprintf(stderr, "    access violation: %s at 0x%llx\n", access_name(context->access),
                static_cast<unsigned long long>(context->fault_address));
    crash_print_cpu_state();
    recomp_print_call_stack();
    fflush(stderr);
    post_mortem("seh", context);
}

namespace {
bool g_exit_report = false;
}  // namespace

void crash_set_exit_report(bool on) { g_exit_report = on; }

void crash_atexit_report() {
    if (g_exit_report) post_mortem("atexit", nullptr);
}

void crash_handlers_install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    if (!platform_crash_install(crash_seh_filter, crash_signal_handler))
        log_info("crash_handlers", "[post_mortem] crash signals only partly installed: %s\n", platform_error_text(errno).c_str());
    std::atexit(crash_atexit_report);
}
