// The crash report's sections (build, OS, SDL, modules, host and disabled sections),
// publishing the report file and writing the minidump.
#include "services/crash_report.h"

#include <cstring>
#include <string>

#include "platform/crash_posix.h"
#include "platform/platform.h"
#include "services/crash_dump.h"
#include "services/host_log.h"

namespace {

constexpr int kMaxModules = 256;
PlatformModule g_modules[kMaxModules];   // kept off the (alternate) signal stack
void (*g_sdl_info_source)(CrashSdlInfo*) = nullptr;

// "%Y%m%d_%H%M%S" in UTC, "unknown" when the clock cannot be converted.
std::string file_stamp() {
    std::string stamp = platform_utc_stamp("%Y%m%d_%H%M%S");
    return stamp.empty() ? "unknown" : stamp;
}

}  // namespace

void crash_write_build(FILE* file) {
    if (!file) return;
    char game[128], version[128], build_id[128];
    crash_json_escape(host_report_game(), game, sizeof game);
    crash_json_escape(host_report_version(), version, sizeof version);
    platform_build_id(build_id, sizeof build_id);
    fprintf(file, "  \"build\": {\"game\": \"%s\", \"version\": \"%s\", \"build_id\": \"%s\"},\n", game, version, build_id);
}

void crash_write_os(FILE* file) {
    if (!file) return;
    PlatformOsInfo os;
    platform_os_info(&os);
    char release[256], machine[128], brand[128];
    crash_json_escape(os.release, release, sizeof release);
    crash_json_escape(os.machine, machine, sizeof machine);
    crash_json_escape(os.cpu_brand, brand, sizeof brand);
    fprintf(file,
            "  \"os\": {\"platform\": \"linux\", \"version\": \"%u.%u.%u\", \"release\": \"%s\", \"arch\": \"%s\", "
            "\"cpus\": %ld, \"cpu_brand\": \"%s\", \"ram_total_mb\": %llu, \"ram_avail_mb\": %llu},\n",
            os.major, os.minor, os.patch, release, machine, os.cpus, brand,
            static_cast<unsigned long long>(os.ram_total_mb), static_cast<unsigned long long>(os.ram_avail_mb));
}

// The pointer is only stored here and called each time the "sdl" section is written, possibly in
// the middle of a crash, so the source must stay callable until the process ends. Null brings back
// the default texts.
void crash_set_sdl_info_source(void (*source)(CrashSdlInfo* info)) { g_sdl_info_source = source; }

void crash_write_sdl(FILE* file) {
    if (!file) return;
    // Starting from zeros lets the source fill in only what it knows: an untouched version prints
    // as 0.0.0 and an untouched driver stays null, which becomes "(none)" below.
    CrashSdlInfo info{};
    if (g_sdl_info_source) g_sdl_info_source(&info);
    char video_text[64], audio_text[64];
    crash_json_escape(info.video_driver ? info.video_driver : "(none)", video_text, sizeof video_text);
    crash_json_escape(info.audio_driver ? info.audio_driver : "(none)", audio_text, sizeof audio_text);
    fprintf(file,
            "  \"sdl\": {\"compiled\": \"%u.%u.%u\", \"linked\": \"%u.%u.%u\", \"video_driver\": \"%s\", "
            "\"audio_driver\": \"%s\"},\n",
            info.compiled[0], info.compiled[1], info.compiled[2], info.linked[0], info.linked[1], info.linked[2],
            video_text, audio_text);
}

// The list is read into the static table, so two calls at once would overwrite each other's
// entries; callers have to be serialised, as the report's lock does.
void crash_write_modules(FILE* file) {
    if (!file) return;
    int count = platform_crash_modules(g_modules, kMaxModules);
    fprintf(file, "  \"modules\": [");
    char path[1024];
    for (int i = 0; i < count; ++i) {
        crash_json_escape(g_modules[i].path, path, sizeof path);
        // The comma goes in front of every entry but the first, so the last one has none and the
        // array stays valid JSON.
        fprintf(file, "%s\n    {\"base\": %llu, \"size\": %llu, \"path\": \"%s\"}", i ? "," : "",
                static_cast<unsigned long long>(g_modules[i].base), static_cast<unsigned long long>(g_modules[i].size),
                path);
    }
    // An empty list closes on the same line as "[]"; otherwise the bracket goes on its own line
    // after the last entry.
    fprintf(file, count ? "\n  ],\n" : "],\n");
}

void crash_write_host_sections(FILE* file) {
    crash_write_build(file);
    crash_write_os(file);
    crash_write_sdl(file);
    crash_write_modules(file);
    crash_write_breadcrumbs(file);
}

void crash_write_disabled_sections(FILE* file) {
    if (!file) return;
    fputs("  \"ppu_frames\": {\"disabled\":true,\"snaps\":[]},\n", file);
    fputs("  \"wram_probes\": {\"disabled\":true},\n", file);
    fputs("  \"dma_events\": {\"disabled\":true,\"events\":[]},\n", file);
}

// The returned path lives in a static buffer, so a caller that needs it after another call must
// copy it first.
const char* crash_report_publish(const char* report_path) {
    static char copy_path[768];
    if (!report_path) return nullptr;
    // One-second stamps repeat: a name already taken (an earlier crash, or a link planted for
    // the next stamp) is never written through; the copy takes the next free number instead.
    char wanted[sizeof copy_path];
    snprintf(wanted, sizeof wanted, "%s/crash_report_%s.json", kCrashReportDir, file_stamp().c_str());
    // The report is opened before the copy is created, so a missing report leaves no empty copy
    // behind.
    const int in = platform_open_read(report_path);
    if (in < 0) return nullptr;
    const PlatformFileOps* ops = platform_file_ops();
    // The name really used comes back in copy_path and can differ from the wanted one, so the
    // removal and the return value below use copy_path.
    int out = platform_create_file(wanted, PlatformCreate::fresh_name, copy_path, sizeof copy_path);
    if (out < 0) {
        platform_close(in);
        return nullptr;
    }
    bool ok = true;
    char block[4096];
    // Reads go by explicit offset until one returns 0: a report of 10000 bytes takes blocks of
    // 4096, 4096 and 1808, then an empty read ends the loop.
    for (uint64_t at = 0;;) {
        const long long n = platform_read_at(in, at, block, sizeof block);
        if (n < 0) ok = false;
        if (n <= 0 || !ok) break;
        // A short write counts as a failure and is not retried; the loop then ends at the check
        // after the next read.
        if (ops->write(out, block, size_t(n)) != n) ok = false;
        at += uint64_t(n);
    }
    platform_close(in);
    // Closing can report a write error that the writes themselves did not, so its result decides
    // too.
    if (!ops->close(out)) ok = false;
    // A copy that lost its end is no copy: nothing half-written is left under a report's name.
    if (!ok) {
        ops->remove(copy_path);
        return nullptr;
    }
    return copy_path;
}

// Without a context the calling thread is captured into a static record, which keeps that record
// off the stack but makes the function unfit for two threads at once.
const char* crash_write_minidump(const PlatformCrashContext* context) {
    static char dump_path[768];
    static PlatformCrashContext here;
    if (!context) {
        platform_crash_capture_self(&here);
        context = &here;
    }
    // The stamp is taken once, so the file name and the identity inside the dump agree even if the
    // second changes meanwhile.
    std::string stamp = file_stamp();
    char wanted[sizeof dump_path];
    snprintf(wanted, sizeof wanted, "%s/crash_minidump_%s.dmp", kCrashReportDir, stamp.c_str());
    // Cleared because the buffer still holds the path of the previous dump: a failure before a new
    // name is filled in would otherwise remove that earlier file.
    dump_path[0] = '\0';
    char build_id[128];
    platform_build_id(build_id, sizeof build_id);
    // The first two words match the reasons the report uses for the same crashes; "captured"
    // covers every other kind of context.
    const char* reason = context->kind == kCrashFault ? "seh" : context->kind == kCrashAbort ? "signal" : "captured";
    CrashDumpIdentity identity{reason, host_report_game(), host_report_version(), build_id, stamp.c_str()};
    if (!crash_dump_write(wanted, context, identity, PlatformCreate::fresh_name, dump_path, sizeof dump_path)) {
        if (dump_path[0]) platform_file_ops()->remove(dump_path);
        return nullptr;
    }
    host_log("minidump written: %s", dump_path);
    return dump_path;
}
