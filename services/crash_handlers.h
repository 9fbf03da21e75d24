// The crash handlers and the post-mortem report.
//
// Every run leaves "last_run_report.json" in the working directory: at a normal exit (reason
// "atexit"), after a fault signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE: reason "seh", with the
// fault in the "seh" member) and after SIGABRT (reason "signal"). A crash also leaves a crash
// dump, and a crash or a recorded fatal error a copy of the report under a time-stamped name,
// which later runs do not overwrite (crash_report.h). Reports from several threads are
// written one after the other under one lock.
//
// Layout, one JSON object in this order: reason, timestamp, the host sections (build, os,
// sdl, modules, breadcrumbs, fatal), seh, status, cpu, wram, recomp_stack, the runtime's
// members (stack_balance, stack_balance_disabled, unresolved_abandons, dispatch_log), the
// disabled sections, execution_share, four disabled tracers, threads.
#pragma once

#include <cstdio>

struct PlatformCrashContext;

constexpr const char* kPostMortemReportPath = "last_run_report.json";

// Installs the crash signals and the exit hook (once per process). The desktop host calls it
// first thing, before anything can fail.
void crash_handlers_install();

// Writes the report. `context` is the crash's (or null): a fault context fills "seh", and any
// context gives the calling thread's registers and frames in "threads".
void post_mortem(const char* reason, const PlatformCrashContext* context);

// SIGABRT: the crash line, the CPU state and the call stack on standard error, the report
// "signal"; the process then ends with the signal.
void crash_signal_handler(const PlatformCrashContext* context);
// The fault signals: the crash line (and the access line for a memory fault), the CPU state
// and the call stack on standard error, the report "seh"; the process then ends with the signal.
void crash_seh_filter(const PlatformCrashContext* context);
// The exit hook: the report "atexit".
void crash_atexit_report();
// Whether the exit writes its report: off until the run has a game to run (a refused ROM, a
// command-line error or --help ends no run and leaves no report); a crash always writes one.
void crash_set_exit_report(bool on);

void crash_print_cpu_state();

// Report sections.
void post_mortem_cpu_wram(FILE* file);
void post_mortem_recomp_stack(FILE* file);
void post_mortem_threads(FILE* file, const PlatformCrashContext* context);
void post_mortem_stack_frames(FILE* file, const PlatformCrashContext* context, int max_frames);

// A function called while the report is written, after "recomp_stack" (nothing sets it).
void crash_set_report_hook(void (*hook)(FILE* file));
// The writer of the "execution_share" line: the coverage capture installs its own
// (`coverage_write_execution_share`) at start-up; without one the line is left out.
void crash_set_execution_share_writer(void (*writer)(FILE* file));
