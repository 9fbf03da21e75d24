// Tier-2 coverage capture: the record of guest code that had to run in the interpreter because
// no generated body covered it, written for the code generator's next build.
//
// Whether capture is on is decided from, in rising order of weight: the title's default and
// the mod system's request ("default" / "mod"), config.ini's CoverageCapture ("config"), the
// environment ("VELKOR_TIER2_CAPTURE", else "VELKOR_TIER2": "environment"; else a journal path
// in "VELKOR_TIER2_JOURNAL": "journal environment") and "--coverage-capture=" ("launch"). The
// decision is made again by every setter; `coverage_enable_source` names what decided.
//
// Files of one capture (a capture is named once per run start, "<title>_<time>_p<pid>_s<n>"):
//     <base>/<title>/<capture id>.json    the checkpoint, one JSON object, replaced atomically
//     <base>/<title>/<capture id>.jsonl   the journal, one JSON object per line, appended
// where <base> is "VELKOR_COVERAGE_DIR", else the user's local data folder + "/velkor-coverage";
// "VELKOR_TIER2_MANIFEST" and "VELKOR_TIER2_JOURNAL" name the two files instead. The tables
// behind the checkpoint are in coverage_tables.h.
//
// No failure stops the game: a path that cannot be made leaves the capture without files, a
// failed checkpoint keeps the previous one. Messages go to standard error. Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// ---- The switch the hot paths read -------------------------------------------------------
// True while capture records. Kept current by every decision; a plain load, so the
// interpreter's per-instruction path pays one predictable branch while capture is off.
extern bool g_coverage_capture_on;
inline bool coverage_capture_on() { return g_coverage_capture_on; }

// ---- The mod system's entry points ---------------------------------------------------------
int coverage_enabled();                       // 1 on, 0 off; decides first when nothing has
int coverage_mod_exposed();                   // the expose-coverage-mod switch
void coverage_request_capture_by_mod(int on);
const char* coverage_enable_source();         // never null

// ---- Set-up and run control -------------------------------------------------------------
// expose != 0 shows the coverage mod; configured and launch are -1 unset, 0 off, 1 on.
void coverage_set_options(int expose, int configured, int launch);
void coverage_set_title_request(int on);
void coverage_set_flush_callback(void (*flush)());
void coverage_set_reason_classifier(const char* (*classifier)(uint32_t target, uint32_t entry_bits));
// The title the capture names its files after when no caller passes one (the journal rows and
// the periodic checkpoint); "unknown" until the runtime installs its source.
void coverage_set_title_source(const char* (*title)());
const char* coverage_title();
// Decides again from every source (each setter does this itself).
void coverage_update_enabled();

// For every ROM the runtime loads, in this order.
void coverage_finish_run();
void coverage_begin_run(const char* rom_sha256, const char* module_id, const char* program_digest,
                        const char* mapper);
void coverage_set_generation_digest(const char* digest);
bool coverage_has_rom_identity();

bool coverage_prepare_capture(const char* title);
const char* coverage_manifest_path(const char* title);   // prepares first; "" without a path
bool coverage_failed();
uint64_t coverage_next_sequence();
uint64_t coverage_sequence();

// Once per frame, and every 16384 interpreted instructions: flushes the journal when the
// wall-clock second changed, and writes a checkpoint when more than 4 seconds passed since
// the last one.
void coverage_tick();
void coverage_checkpoint_now(const char* title);
// False when nothing could be written (the previous checkpoint, if any, stays).
bool coverage_write_checkpoint(const char* manifest, const char* title);
// Moves old_path over new_path (replacing it in one step, after the data reached the disk).
bool coverage_replace_file(const char* old_path, const char* new_path);

// One line of the crash report: "  \"execution_share\": {...},\n".
void coverage_write_execution_share(FILE* file);

// ---- Output --------------------------------------------------------------------------------
// A buffered writer over a platform file handle: the checkpoint and the journal are written
// through it. Text collects in a 64 KB buffer and goes to the file when that fills and at
// flush; a failed write sets `error`, which stays set.
struct CoverageWriter {
    int handle = -1;
    std::string buffer;
    bool error = false;
};
void coverage_writer_text(CoverageWriter* w, const char* format, ...) __attribute__((format(printf, 2, 3)));
void coverage_writer_raw(CoverageWriter* w, const char* text, size_t length);
bool coverage_writer_flush(CoverageWriter* w);
// Appends a JSON string value (quoted); the texts given are already free of quotes, backslashes
// and control characters.
void coverage_writer_string(CoverageWriter* w, const char* text);

// The common opening of the checkpoint and the journal rows: "{" through "identity":{...},
// with the schema "velkor tier2 coverage v2" or, for the journal, "velkor tier2 discovery v2",
// and the current sequence number.
void coverage_write_header(CoverageWriter* w, const char* title, bool journal);

// The journal, opened for appending at its first row; null while capture is off or when it
// cannot be opened.
CoverageWriter* coverage_open_journal(const char* title);
void coverage_flush_journal();
void coverage_close_journal();

// ---- For tests -------------------------------------------------------------------------------
const char* coverage_capture_id();
const char* coverage_journal_path();
// The wall clock the tick and the capture id read (null restores the real one).
void coverage_set_clock(int64_t (*now_seconds)());

// Everything back to its state at start-up (the tables too), without writing anything: the
// host's reset of an earlier run calls it.
void coverage_reset();
