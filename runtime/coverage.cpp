// Coverage capture: its switches and options, the journal and its flushes, the build
// digest, the capture path per title, and captures requested by mods.
#include "runtime/coverage.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "runtime/bridge_console.h"
#include "runtime/coverage_tables.h"
#include "runtime/cpu_state.h"
#include "base/hash.h"
#include "runtime/interp65816.h"
#include "base/log.h"

// Keeps one decision, whether capture is on, and turns it into two outputs: a journal appended row
// by row and a checkpoint built whole in a temporary and moved into place. Nearly all state sits
// in g_cap, and g_coverage_capture_on is a copy of g_cap.enabled for the hot paths. The option and
// request setters store their value and run coverage_update_enabled. For a new ROM,
// coverage_finish_run must come before coverage_begin_run, because it writes under the old
// identity; the next coverage_prepare_capture then names the new files. From there coverage_tick
// paces journal flushes and checkpoints.
bool g_coverage_capture_on = false;

namespace {

// The id is formatted into a buffer of this size. With the title cut at 79 it needs at most 79 + 1
// + 20 + 2 + 20 + 2 + 10 = 134 characters, so raising kTitleIdLimit far enough would cut off the
// counter that keeps ids apart.
constexpr size_t kCaptureIdLimit = 159;
constexpr size_t kPathLimit = 1023;
// Leaves room for the ".tmp" suffix: a manifest path of 1023 characters gives a temporary of 1027.
constexpr size_t kTempPathLimit = 1099;
constexpr size_t kTitleIdLimit = 79;
constexpr size_t kRomTitleLimit = 127;
constexpr size_t kShaLimit = 64;
constexpr size_t kModuleIdLimit = 127;
constexpr size_t kDigestLimit = 64;
constexpr size_t kMapperLimit = 31;
constexpr uint64_t kMaxExecutableSize = 0x10000000;
constexpr size_t kWriterBuffer = 65536;
constexpr int64_t kCheckpointSeconds = 4;   // a checkpoint once more than this has passed

int64_t wall_clock_seconds() { return platform_unix_seconds(); }

// The state of the current capture and the switches that govern it. coverage_reset assigns a fresh
// object, so the initialiser of each field is also its value after a reset, except for the four
// function pointers carried over there.
struct Capture {
    bool enabled = false;
    bool decided = false;
    bool title_request = false;
    bool mod_request = false;
    bool expose = false;
    // Only 0 and 1 count as a choice, here and in launch; another value leaves the decision to the
    // weaker sources.
    int configured = -1;
    int launch = -1;
    const char* source = "default";
    void (*flush)() = nullptr;
    const char* (*classifier)(uint32_t, uint32_t) = nullptr;
    const char* (*title_source)() = nullptr;

    bool prepared = false;
    // Set when the paths were named while capture was off and no folder was made for them;
    // switching capture on then prepares again.
    bool prepared_while_disabled = false;
    // Stays set once a path, open, flush or close of the journal has failed, and stops further
    // journal rows. The next full run of coverage_prepare_capture clears it.
    bool failed = false;
    // Set when an earlier checkpoint could not be moved away from a fixed manifest path; the next
    // capture then adds its id to that path, so the old file is not overwritten.
    bool per_capture_manifest = false;
    uint32_t capture_counter = 0;
    std::string capture_id;
    std::string manifest_path;
    std::string journal_path;

    std::string rom_sha256;
    std::string module_id = "main";
    std::string program_digest;
    std::string generation_digest;
    std::string build_digest;
    std::string mapper = "unknown";

    // Shared by whatever asks coverage_next_sequence for a number, and not restarted by
    // coverage_begin_run.
    uint64_t sequence = 0;
    CoverageWriter journal;
    int64_t last_flush_second = -1;
    bool checkpoint_clock_set = false;
    int64_t last_checkpoint = 0;
    int64_t (*clock)() = wall_clock_seconds;
};
Capture g_cap;
// Kept outside Capture on purpose of effect: coverage_reset must not clear it, or the exit handler
// would be registered a second time.
bool g_journal_exit_registered = false;
int g_verbose = -1;

// A variable set to an empty text counts as unset, so callers need only test for null.
const char* env(const char* name) {
    const char* v = platform_getenv(name);
    return v && *v ? v : nullptr;
}

// Identity and title texts go into the JSON as they are: control characters, quotes and
// backslashes become "_", and the text is cut to its limit.
std::string json_safe(const char* text, size_t limit) {
    std::string out;
    for (const char* p = text ? text : ""; *p && out.size() < limit; ++p) {
        // Unsigned, so that bytes from 128 up do not turn negative and fall under the control
        // character test; they pass unchanged.
        const unsigned char c = (unsigned char)*p;
        out += (c < 32 || c == '"' || c == '\\') ? '_' : (char)c;
    }
    return out;
}

// The title as it appears in the capture id and the folder name.
std::string file_safe_title(const char* title) {
    std::string out;
    for (const char* p = title ? title : "unknown"; *p && out.size() < kTitleIdLimit; ++p) {
        const unsigned char c = (unsigned char)*p;
        // Slashes and dots become "_" too, so a title stays a single path component.
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        out += keep ? (char)c : '_';
    }
    return out;
}

// The writer drops its text on a failed flush, so the rows are lost, not retried; setting failed
// makes coverage_open_journal return null from then on.
void journal_flush_checked() {
    if (g_cap.journal.handle < 0) return;
    if (!coverage_writer_flush(&g_cap.journal)) {
        log_error("coverage", "[coverage] journal flush failed\n");
        g_cap.failed = true;
    }
}

// Returns whether the word was known and leaves *on alone when it was not. The match is exact, so
// the caller lowers the case first.
bool boolean_word(const std::string& v, bool* on) {
    static const char* const kOn[] = {"1", "true", "on", "yes"};
    static const char* const kOff[] = {"0", "false", "off", "no"};
    for (const char* w : kOn)
        if (v == w) return *on = true, true;
    for (const char* w : kOff)
        if (v == w) return *on = false, true;
    return false;
}

// On failure the digest stays empty, and the next preparation with capture on tries again.
void compute_build_digest() {
    std::vector<uint8_t> bytes;
    const std::string exe = platform_executable_path();
    if (exe.empty() || platform_read_file_limited(exe, kMaxExecutableSize, &bytes) != PlatformReadStatus::ok ||
        bytes.empty())
        return;
    uint8_t digest[32];
    sha256_digest(bytes.data(), bytes.size(), digest);
    char hex[65];
    // Each step writes two digits and a terminator that the next step overwrites; the last one, at
    // i = 31, fills hex[62] to hex[64], hence the 65 bytes.
    for (int i = 0; i < 32; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    g_cap.build_digest = hex;
}

// With both paths empty, coverage_manifest_path gives "" and coverage_write_checkpoint returns
// false. The prepared flag stays set, so the failure is not repeated and logged on each later
// call.
bool capture_path_failure() {
    g_cap.manifest_path.clear();
    g_cap.journal_path.clear();
    g_cap.failed = true;
    log_error("coverage", "[coverage] cannot create capture directory/path\n");
    return false;
}

}  // namespace

// ---- Decision ----------------------------------------------------------------------------------

void coverage_update_enabled() {
    // Each source below overwrites on and label together, weakest first, so the last one with an
    // opinion wins. With configured = 1, VELKOR_TIER2_CAPTURE=off and launch = -1, on goes true,
    // then false, and the label ends as "environment".
    bool on = g_cap.title_request || g_cap.mod_request;
    const char* label = g_cap.mod_request ? "mod" : "default";
    if (g_cap.configured == 0 || g_cap.configured == 1) {
        on = g_cap.configured == 1;
        label = "config";
    }
    const char* value = env("VELKOR_TIER2_CAPTURE");
    // The second name is read only when the first is unset or empty; an invalid word in the first
    // does not fall through to it.
    if (!value) value = env("VELKOR_TIER2");
    bool environment_decided = false;
    // The longest accepted word has 5 letters; values of 8 characters or more are passed over
    // without a message.
    if (value && strlen(value) < 8) {
        std::string lower;
        for (const char* p = value; *p; ++p) lower += (char)tolower((unsigned char)*p);
        bool word = false;
        if (boolean_word(lower, &word)) {
            on = word;
            label = "environment";
            environment_decided = true;
        } else {
            log_error("coverage", "[coverage] invalid boolean '%s'; override ignored\n", lower.c_str());
        }
    }
    // A journal path switches capture on only if no valid boolean was given: with VELKOR_TIER2=0
    // and a journal path set, the environment's answer is off.
    if (!environment_decided) {
        const char* journal = env("VELKOR_TIER2_JOURNAL");
        if (journal && strcmp(journal, "0") != 0) {
            on = true;
            label = "journal environment";
        }
    }
    if (g_cap.launch == 0 || g_cap.launch == 1) {
        on = g_cap.launch == 1;
        label = "launch";
    }
    // Runs on the change from on to off. The callback must not call a setter: g_cap.enabled is
    // still true, so the decision would come back here and call it again. The journal is flushed
    // but stays open, ready for a later switch back on.
    if (g_cap.enabled && !on) {
        // The last checkpoint is written while capture still counts as on.
        if (g_cap.flush) g_cap.flush();
        journal_flush_checked();
    }
    // Forces a new preparation, which makes the folders, computes the build digest if needed and
    // gives a new capture id.
    if (!g_cap.enabled && on && g_cap.prepared_while_disabled) {
        g_cap.prepared = false;
        g_cap.prepared_while_disabled = false;
    }
    // The two flags must change together: the hot paths read the global one, while the functions
    // here test g_cap.enabled.
    g_cap.enabled = on;
    g_coverage_capture_on = on;
    g_cap.source = label;
    g_cap.decided = true;
}

int coverage_enabled() {
    if (!g_cap.decided) coverage_update_enabled();
    return g_cap.enabled ? 1 : 0;
}

int coverage_mod_exposed() { return g_cap.expose ? 1 : 0; }

void coverage_request_capture_by_mod(int on) {
    // The request is stored apart from the result, so a configuration, environment or launch
    // choice can overrule it and it still counts if that choice goes away.
    g_cap.mod_request = on != 0;
    coverage_update_enabled();
}

const char* coverage_enable_source() { return g_cap.source; }

void coverage_set_options(int expose, int configured, int launch) {
    // All three values are stored before the one decision, so no half-updated state can switch
    // capture off for a moment and trigger the final flush.
    g_cap.expose = expose != 0;
    g_cap.configured = configured;
    g_cap.launch = launch;
    coverage_update_enabled();
}

void coverage_set_title_request(int on) {
    g_cap.title_request = on != 0;
    coverage_update_enabled();
}

void coverage_set_flush_callback(void (*flush)()) { g_cap.flush = flush; }
void coverage_set_reason_classifier(const char* (*classifier)(uint32_t, uint32_t)) { g_cap.classifier = classifier; }
void coverage_set_title_source(const char* (*title)()) { g_cap.title_source = title; }

const char* coverage_title() {
    const char* t = g_cap.title_source ? g_cap.title_source() : nullptr;
    return t ? t : "unknown";
}

const char* coverage_fallback_reason(uint32_t target, uint32_t entry_bits) {
    const char* reason = g_cap.classifier ? g_cap.classifier(target, entry_bits) : nullptr;
    return reason ? reason : "exact_entry_unavailable";
}

// ---- Run identity --------------------------------------------------------------------------------

void coverage_finish_run() {
    // The checkpoint reads the site table, so it has to be written before the table is freed. The
    // sites are freed even when capture is off.
    if (coverage_has_rom_identity()) coverage_checkpoint_now(coverage_title());
    coverage_tables_free_sites();
}

void coverage_begin_run(const char* rom_sha256, const char* module_id, const char* program_digest,
                        const char* mapper) {
    // Must come before the paths are cleared: coverage_open_journal returns an already open handle
    // without looking at the path, so the new run's rows would land in the old journal.
    coverage_close_journal();
    // Matters only for a manifest path fixed by the environment, which the new run would otherwise
    // replace. Generated names carry the capture id and do not collide this way.
    if (coverage_has_rom_identity() && g_cap.prepared && !g_cap.manifest_path.empty() && env("VELKOR_TIER2_MANIFEST") &&
        platform_file_exists(g_cap.manifest_path)) {
        const std::string archive = g_cap.manifest_path + "." + g_cap.capture_id + ".previous.json";
        if (archive.size() > kPathLimit || !platform_rename(g_cap.manifest_path, archive)) {
            log_error("coverage", "[coverage] could not archive prior checkpoint: %s\n", g_cap.manifest_path.c_str());
            g_cap.per_capture_manifest = true;
        }
    }
    g_cap.prepared = false;
    g_cap.prepared_while_disabled = false;
    g_cap.manifest_path.clear();
    g_cap.journal_path.clear();
    coverage_tables_free_costs();
    // An empty digest also means "no identity": coverage_checkpoint_now then writes nothing. The
    // generation digest is not touched here and keeps its value until
    // coverage_set_generation_digest changes it.
    g_cap.rom_sha256 = json_safe(rom_sha256, kShaLimit);
    g_cap.module_id = json_safe(module_id ? module_id : "main", kModuleIdLimit);
    g_cap.program_digest = json_safe(program_digest, kDigestLimit);
    g_cap.mapper = json_safe(mapper, kMapperLimit);
}

void coverage_set_generation_digest(const char* digest) { g_cap.generation_digest = json_safe(digest, kDigestLimit); }

bool coverage_has_rom_identity() { return !g_cap.rom_sha256.empty(); }

// ---- The capture's name and paths ----------------------------------------------------------------

bool coverage_prepare_capture(const char* title) {
    if (!g_cap.decided) coverage_update_enabled();
    // Later calls return the remembered outcome, failure included, and ignore their title; only
    // coverage_begin_run, coverage_reset or a switch from off to on leads to new names.
    if (g_cap.prepared) return !g_cap.manifest_path.empty();
    g_cap.prepared = true;
    g_cap.prepared_while_disabled = !g_cap.enabled;
    // Reads and hashes the whole executable, so it is put off until capture is on, and the result
    // is kept for later runs.
    if (g_cap.enabled && g_cap.build_digest.empty()) compute_build_digest();
    g_cap.failed = false;
    const std::string safe = file_safe_title(title);
    g_cap.capture_counter++;
    char id[kCaptureIdLimit + 1];
    // The counter separates captures named within the same second. For the title "My Game!", time
    // 1000, process 42 and the first capture, the id is "My_Game__1000_p42_s1".
    snprintf(id, sizeof id, "%s_%lld_p%ld_s%u", safe.c_str(), (long long)g_cap.clock(), platform_process_id(),
             g_cap.capture_counter);
    g_cap.capture_id = id;

    std::string manifest;
    // A fixed path is used as given, and no folder is made for it.
    if (const char* fixed = env("VELKOR_TIER2_MANIFEST")) {
        manifest = fixed;
        if (g_cap.per_capture_manifest) {
            // For example, "out.json" becomes "out.json.<capture id>.json". The flag is used up
            // here, so it affects one capture.
            manifest += "." + g_cap.capture_id + ".json";
            g_cap.per_capture_manifest = false;
        }
        if (manifest.size() > kPathLimit) return capture_path_failure();
    } else {
        const char* dir = env("VELKOR_COVERAGE_DIR");
        const std::string base = dir ? std::string(dir) : platform_local_data_dir() + "/velkor-coverage";
        const std::string title_dir = platform_path_join(base, safe);
        manifest = platform_path_join(title_dir, g_cap.capture_id + ".json");
        if (manifest.size() > kPathLimit) return capture_path_failure();
        // With capture off the names are still worked out and can be reported, but nothing is
        // created on disk.
        if (g_cap.enabled && (!platform_make_dirs(base) || !platform_make_dir(title_dir)))
            return capture_path_failure();
    }
    std::string journal;
    const char* journal_env = env("VELKOR_TIER2_JOURNAL");
    if (!journal_env || strcmp(journal_env, "0") == 0) {
        journal = manifest;
        const size_t n = journal.size();
        // Swaps the suffix, so "a.json" gives "a.jsonl"; a manifest named "a" without the suffix
        // also gives "a.jsonl".
        if (n >= 5 && journal.compare(n - 5, 5, ".json") == 0) journal.resize(n - 5);
        journal += ".jsonl";
    } else {
        journal = journal_env;
    }
    if (journal.size() > kPathLimit) return capture_path_failure();
    g_cap.manifest_path = manifest;
    g_cap.journal_path = journal;
    log_info("coverage", "[coverage] %s (%s); export: %s\n", g_cap.enabled ? "enabled" : "disabled", g_cap.source,
             manifest.c_str());
    return true;
}

const char* coverage_manifest_path(const char* title) {
    coverage_prepare_capture(title);
    // The pointer leads into g_cap and holds only until the path is cleared or assigned again, as
    // in coverage_begin_run.
    return g_cap.manifest_path.c_str();
}

bool coverage_failed() { return g_cap.failed; }

// Counts up before returning, so the first number is 1. coverage_write_header prints the current
// number without advancing it, so a caller wanting a new one calls this first.
uint64_t coverage_next_sequence() { return ++g_cap.sequence; }
uint64_t coverage_sequence() { return g_cap.sequence; }

// ---- Writer -------------------------------------------------------------------------------------

void coverage_writer_raw(CoverageWriter* w, const char* text, size_t length) {
    w->buffer.append(text, length);
    // Tested after the append, so a flush may carry more than 64 KB: 65530 bytes held plus 20 new
    // ones go out as 65550. The result can be ignored here because a failure is kept in w->error.
    if (w->buffer.size() >= kWriterBuffer) coverage_writer_flush(w);
}

void coverage_writer_text(CoverageWriter* w, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) return;
    // n leaves out the terminator, so 511 characters still fit the buffer and 512 take the longer
    // way.
    if ((size_t)n < sizeof line) {
        coverage_writer_raw(w, line, (size_t)n);
        return;
    }
    std::string big((size_t)n + 1, '\0');
    // The first vsnprintf used up the argument list, so it has to be started again for the second
    // pass.
    va_start(args, format);
    vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    coverage_writer_raw(w, big.data(), (size_t)n);
}

void coverage_writer_string(CoverageWriter* w, const char* text) {
    coverage_writer_raw(w, "\"", 1);
    coverage_writer_raw(w, text, strlen(text));
    coverage_writer_raw(w, "\"", 1);
}

bool coverage_writer_flush(CoverageWriter* w) {
    // Nothing to write counts as success even if an earlier flush failed, so a caller that needs
    // the whole output intact must also look at w->error.
    if (w->buffer.empty()) return true;
    bool ok = w->handle >= 0 &&
              platform_file_ops()->write(w->handle, w->buffer.data(), w->buffer.size()) == (long long)w->buffer.size();
    // Cleared on failure too: after a short write, sending the buffer again would repeat the part
    // already in the file, and keeping it would let it grow.
    w->buffer.clear();
    if (!ok) w->error = true;
    return ok;
}

void coverage_write_header(CoverageWriter* w, const char* title, bool journal) {
    coverage_writer_text(w, "{\"schema\":\"velkor tier2 %s v2\",\"capture_id\":", journal ? "discovery" : "coverage");
    coverage_writer_string(w, g_cap.capture_id.c_str());
    coverage_writer_text(w, ",\"rom_title\":");
    // The title is cleaned here because it comes straight from the caller; the identity texts were
    // cleaned when they were stored or are plain hex.
    coverage_writer_string(w, json_safe(title ? title : "unknown", kRomTitleLimit).c_str());
    coverage_writer_text(w, ",\"sequence\":%llu,\"identity\":{\"rom_sha256\":", (unsigned long long)g_cap.sequence);
    coverage_writer_string(w, g_cap.rom_sha256.c_str());
    const struct {
        const char* key;
        const std::string* value;
    } rest[] = {{"module_id", &g_cap.module_id},
                {"program_digest", &g_cap.program_digest},
                {"build_digest", &g_cap.build_digest},
                {"generation_digest", &g_cap.generation_digest},
                {"mapper", &g_cap.mapper}};
    for (const auto& r : rest) {
        coverage_writer_text(w, ",\"%s\":", r.key);
        coverage_writer_string(w, r.value->c_str());
    }
    // Closes only the identity object and ends with a comma, so the caller must add at least one
    // more member and the final brace.
    coverage_writer_text(w, "},");
}

// ---- Journal ------------------------------------------------------------------------------------

CoverageWriter* coverage_open_journal(const char* title) {
    if (!g_cap.decided) coverage_update_enabled();
    if (!g_cap.enabled) return nullptr;
    // Preparation comes first because it clears an old failure and sets the path tested below.
    coverage_prepare_capture(title);
    if (g_cap.failed || g_cap.journal_path.empty()) return nullptr;
    if (g_cap.journal.handle >= 0) return &g_cap.journal;
    const int handle = platform_open_append(g_cap.journal_path);
    if (handle < 0) {
        log_error("coverage", "[coverage] cannot open journal: %s\n", g_cap.journal_path.c_str());
        g_cap.failed = true;
        return nullptr;
    }
    g_cap.journal = CoverageWriter{};
    g_cap.journal.handle = handle;
    g_cap.journal.buffer.reserve(kWriterBuffer);
    if (!g_journal_exit_registered) {
        g_journal_exit_registered = true;
        // Writes out rows still buffered at a normal exit. The handler returns at once if the
        // journal is already closed.
        std::atexit(coverage_close_journal);
    }
    return &g_cap.journal;
}

void coverage_flush_journal() { journal_flush_checked(); }

void coverage_close_journal() {
    if (g_cap.journal.handle < 0) return;
    bool ok = coverage_writer_flush(&g_cap.journal);
    // The close stands first in the condition so that the handle is released even after a failed
    // flush.
    ok = platform_file_ops()->close(g_cap.journal.handle) && ok;
    g_cap.journal = CoverageWriter{};
    if (!ok) {
        log_error("coverage", "[coverage] journal close failed\n");
        g_cap.failed = true;
    }
}

// ---- Tick and checkpoint -------------------------------------------------------------------------

void coverage_tick() {
    if (!g_cap.enabled) return;
    const int64_t now = g_cap.clock();
    // The first tick only starts the interval. If it falls at second 100, second 104 gives 4 > 4,
    // which is false, and the first checkpoint comes at 105.
    if (!g_cap.checkpoint_clock_set) {
        g_cap.checkpoint_clock_set = true;
        g_cap.last_checkpoint = now;
    }
    if (now != g_cap.last_flush_second) {
        g_cap.last_flush_second = now;
        journal_flush_checked();
    }
    if (now - g_cap.last_checkpoint > kCheckpointSeconds) {
        coverage_checkpoint_now(coverage_title());
        // Moved on whether or not the checkpoint succeeded, so a failing disk is tried again after
        // the next interval, not on every tick.
        g_cap.last_checkpoint = now;
    }
}

void coverage_checkpoint_now(const char* title) {
    if (!g_cap.enabled || !coverage_has_rom_identity()) return;
    const char* manifest = coverage_manifest_path(title);
    coverage_write_checkpoint(manifest, title);
    if (g_verbose < 0) {
        // Looked up once and remembered until coverage_reset; a value beginning with "0" means
        // quiet.
        const char* v = env("VELKOR_TIER2_VERBOSE");
        g_verbose = v && v[0] != '0';
    }
    if (g_verbose) log_info("coverage", "[tier2] per-run coverage manifest: %s\n", manifest);
}

bool coverage_replace_file(const char* old_path, const char* new_path) { return platform_rename(old_path, new_path); }

bool coverage_write_checkpoint(const char* manifest, const char* title) {
    if (!g_cap.enabled || !manifest || !*manifest) return false;
    // Placed beside the manifest, so the final rename stays within one folder.
    const std::string temp = std::string(manifest) + ".tmp";
    if (temp.size() > kTempPathLimit) return false;
    const PlatformFileOps* ops = platform_file_ops();
    CoverageWriter w;
    // The table's open makes the temporary a new file: a link or a killed run's copy at its
    // name goes first, and is never written through.
    w.handle = ops->open_write(temp.c_str());
    if (w.handle < 0) {
        log_error("coverage", "[coverage] cannot write checkpoint: %s\n", temp.c_str());
        journal_flush_checked();
        return false;
    }
    w.buffer.reserve(kWriterBuffer);
    // Taken before the header, which prints it. A checkpoint that fails later still uses up its
    // number.
    coverage_next_sequence();
    coverage_write_header(&w, title, false);
    // journal_write_failures is the tables' own count plus one if g_cap.failed is set: 3 counted
    // failures and a failed flush are reported as 4.
    coverage_writer_text(&w,
                         "\"total_tier_hits\":%lld,\"distinct_sites\":%u,\"overflowed_tuples\":%llu,"
                         "\"journal_write_failures\":%llu,\"discoveries\":",
                         (long long)coverage_total_tier_hits(), coverage_site_count(),
                         (unsigned long long)coverage_overflowed_tuples(),
                         (unsigned long long)(coverage_journal_failures() + (g_cap.failed ? 1 : 0)));
    coverage_write_sites(&w, 2);
    coverage_writer_text(&w, ",\"ram_routines_overflow\":%llu,\"ram_routines\":",
                         (unsigned long long)coverage_ram_routine_overflow());
    coverage_write_ram_routines(&w, 2);
    coverage_writer_text(&w, ",\"dropped_cost_samples\":%llu,\"costs\":",
                         (unsigned long long)coverage_dropped_cost_samples());
    coverage_write_costs(&w);
    // Written as the last member, so its presence shows that the text before it was produced to
    // the end.
    coverage_writer_text(&w, ",\"checkpoint_complete\":true}\n");
    // The writer may have flushed several times on the way with the results ignored; w.error
    // catches an early failure that a good last flush would hide.
    bool ok = coverage_writer_flush(&w) && !w.error;
    // The data reaches the disk before the name moves, so the checkpoint under the final name
    // is always a whole one.
    ok = ok && ops->sync(w.handle);
    // The handle is closed whatever happened before, and a failed close also prevents the rename.
    ok = ops->close(w.handle) && ok;
    ok = ok && coverage_replace_file(temp.c_str(), manifest);
    if (!ok) {
        // Only the temporary is removed; the manifest is touched by nothing but the rename.
        // g_cap.failed is not set, so the next interval tries again.
        ops->remove(temp.c_str());
        log_error("coverage", "[coverage] checkpoint failed; previous export retained: %s\n", manifest);
    }
    journal_flush_checked();
    return ok;
}

// ---- Crash report ---------------------------------------------------------------------------------

void coverage_write_execution_share(FILE* file) {
    if (!file) return;
    const uint64_t interp_cycles = interp_total_cycles();
    const uint64_t cpu_cycles = g_cpu.cycles;
    double interp_pct = 0, aot_pct = 0;
    // Before any cycle has run, both shares are reported as 0 instead of dividing by zero.
    if (cpu_cycles != 0) {
        interp_pct = 100.0 * (double)interp_cycles / (double)cpu_cycles;
        // The two totals are counted separately, so the share is held to 100 and the other never
        // turns negative. 250 interpreted cycles of 1000 give 25 and 75.
        if (interp_pct > 100.0) interp_pct = 100.0;
        aot_pct = 100.0 - interp_pct;
    }
    fprintf(file,
            "  \"execution_share\": {\"frame\": %d, \"interp_insns\": %llu, \"interp_cycles\": %llu, \"cpu_cycles\": "
            "%llu, \"master_cycles\": %llu, \"interp_cycle_pct\": %.4f, \"aot_cycle_pct\": %.4f},\n",
            bridge_frame_number(), (unsigned long long)interp_total_instructions(),
            (unsigned long long)interp_cycles, (unsigned long long)cpu_cycles, (unsigned long long)g_cpu.master,
            interp_pct, aot_pct);
}

// ---- Tests ---------------------------------------------------------------------------------------

const char* coverage_capture_id() { return g_cap.capture_id.c_str(); }
const char* coverage_journal_path() { return g_cap.journal_path.c_str(); }

void coverage_set_clock(int64_t (*now_seconds)()) { g_cap.clock = now_seconds ? now_seconds : wall_clock_seconds; }

void coverage_reset() {
    // Closes the handle directly, because coverage_close_journal would first write out the
    // buffered rows.
    if (g_cap.journal.handle >= 0) platform_file_ops()->close(g_cap.journal.handle);
    Capture fresh;
    // The installed clock and callbacks survive the reset; options, requests, identity, counters
    // and the decision itself do not, so the next query decides again.
    fresh.clock = g_cap.clock;
    fresh.flush = g_cap.flush;
    fresh.classifier = g_cap.classifier;
    fresh.title_source = g_cap.title_source;
    g_cap = std::move(fresh);
    // This flag and g_verbose live outside Capture, so the assignment above does not reset them.
    g_coverage_capture_on = false;
    g_verbose = -1;
    coverage_tables_free_sites();
    coverage_tables_free_costs();
}
