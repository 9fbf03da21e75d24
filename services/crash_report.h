// The sections of the post-mortem report that describe the host (build, operating system,
// SDL, modules, breadcrumbs), the constant disabled sections, the time-stamped copy of a
// finished report and the crash dump.
//
// Sections are lines of one JSON object: two spaces of indent, a trailing comma after each
// section, every text through `crash_json_escape`. None of them fails: what cannot be read is
// written empty or zero.
#pragma once

#include <cstdio>

struct PlatformCrashContext;

// Where the copies and the dumps go: the working directory.
constexpr const char* kCrashReportDir = ".";

// build, os, sdl, modules and breadcrumbs (with "fatal"), in this order.
void crash_write_host_sections(FILE* file);
// "build": the game and version of `host_report` and the program's build id.
void crash_write_build(FILE* file);
// "os": kernel version and release, processor architecture and count, brand, memory.
void crash_write_os(FILE* file);
// "sdl": the version built against, the version running, the current drivers, as the host's
// source reports them (without one: zero versions and "(none)" drivers).
void crash_write_sdl(FILE* file);

// What the "sdl" section says. Only the host knows the window library, so it installs the
// source; a null driver name is written "(none)".
struct CrashSdlInfo {
    unsigned compiled[3];   // major, minor, patch
    unsigned linked[3];
    const char* video_driver;
    const char* audio_driver;
};
void crash_set_sdl_info_source(void (*source)(CrashSdlInfo* info));
// "modules": every loaded module (at most 256) with its load address, size and path.
void crash_write_modules(FILE* file);
// "ppu_frames", "wram_probes" and "dma_events", each disabled.
void crash_write_disabled_sections(FILE* file);

// Copies the finished report to "crash_report_<UTC time>.json" in the report directory and
// returns the copy's path (valid until the next call), or null when either file failed.
const char* crash_report_publish(const char* report_path);

// Writes "crash_minidump_<UTC time>.dmp" in the report directory from the crash's context
// (null: the calling thread as it is now) and returns its path (valid until the next call),
// or null when it could not be written (a partial file is removed). Logs "minidump written".
const char* crash_write_minidump(const PlatformCrashContext* context);
