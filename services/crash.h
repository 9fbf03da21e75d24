// The crash side of the host log: the fatal message recorded for the report, the JSON escape
// and "breadcrumbs" section of the report, and the crash drill.
#pragma once

#include <cstddef>
#include <cstdio>

// Records the fatal text for the report and logs "FATAL: %s".
void crash_set_fatal(const char* message);
bool crash_fatal_recorded();
const char* crash_fatal_message();
// Forgets the recorded fatal text, so the exit report of the process no longer counts as a
// crash (a test that records one on purpose puts the process back as it found it).
void crash_clear_fatal();

// The JSON text escape of the report sections; the result always fits in out_size.
void crash_json_escape(const char* text, char* out, size_t out_size);
// The "breadcrumbs" section (and the "fatal" line when one is recorded).
void crash_write_breadcrumbs(FILE* file);

// The crash drill: once per main-loop pass; fires from its 120th call with VELKOR_CRASH_TEST:
// "die" takes the fatal path, "stack" overflows the stack, anything else faults on a write.
void crash_test_tick();
