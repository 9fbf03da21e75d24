// The coverage capture: the decision and its source label, the capture's names and folders,
// the checkpoint document and its atomic replacement, the journal, the tick, the execution
// share, and the site, cost and RAM-routine tables.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "platform/platform.h"
#include "runtime/coverage.h"
#include "runtime/coverage_tables.h"
#include "runtime/cpu_state.h"
#include "runtime/interp65816.h"
#include "support/bridge_fixture.h"
#include "support/cpu_flat_memory.h"
#include "support/diag_fixture.h"

namespace {

using ordered = nlohmann::ordered_json;

// A fixed start second makes capture ids predictable, since the id contains it, and lets the tick
// test name exact offsets.
constexpr int64_t kStart = 1700000000;
int64_t g_now = kStart;
int64_t fake_now() { return g_now; }

// The title source and the flush callback both read this variable, so they agree with the title
// that the tests pass to coverage_checkpoint_now.
const char* g_title = "Game";
const char* test_title() { return g_title; }
void flush_checkpoint() { coverage_checkpoint_now(g_title); }
// Looks only at bit 2 of the entry bits: bits 0x4 give ram_guard_missing, bits 0x3 give
// missing_entry. The checkpoint test relies on this to tell its sites' reasons apart.
const char* classify(uint32_t, uint32_t bits) { return bits & 4 ? "ram_guard_missing" : "missing_entry"; }

const std::string kSha(64, 'a');

// ordered_json keeps keys in the order they were read, so the list shows the order in the file.
// The plain json type would sort them and hide a change of order.
std::vector<std::string> keys_of(const ordered& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

class Coverage : public ::testing::Test {
protected:
    // The reset comes before the clock and the callbacks are installed, and the scratch folder
    // carries the test's name, so tests do not meet each other's files.
    void SetUp() override {
        fake_install();   // frame 1, the test WRAM behind CpuState
        diag_reset_capture_and_logs();
        g_now = kStart;
        g_title = "Game";
        coverage_set_clock(fake_now);
        coverage_set_title_source(test_title);
        coverage_set_flush_callback(flush_checkpoint);
        coverage_set_reason_classifier(classify);
        dir = diag_scratch_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        // File failures are switched off first, because a test that stops at an ASSERT may leave
        // them on, and the steps after this one should not run with them.
        diag_fail_files(DiagFail::none);
        diag_reset_capture_and_logs();
        coverage_set_title_source(nullptr);
        coverage_set_flush_callback(nullptr);
        coverage_set_reason_classifier(nullptr);
        fake_uninstall();
    }

    // Capture on through the environment, files under the scratch folder, a run begun.
    void start_capture() {
        // The variables are set before coverage_update_enabled, which takes the decision from
        // them; the run begins once capture is on. Tests that need other paths set their variables
        // after this call and before the first row or checkpoint names the capture.
        diag_set_env("VELKOR_TIER2", "1");
        diag_set_env("VELKOR_COVERAGE_DIR", dir.c_str());
        coverage_update_enabled();
        coverage_begin_run(kSha.c_str(), "main", "prog", "lorom");
        coverage_set_generation_digest("gen");
    }
    std::string pid() const { return std::to_string(platform_process_id()); }
    // Asks again at each call, because a new run or a changed variable gives the capture another
    // path.
    std::string manifest() const { return coverage_manifest_path(g_title); }

    std::string dir;
};

// ---- the decision --------------------------------------------------------------------------

TEST_F(Coverage, EachSourceDecidesInItsOrderWithItsLabel) {
    struct Row {
        const char* name;
        // title and mod are plain 0 or 1. For configured and launch, -1 means no answer was given,
        // while 0 and 1 switch off and on.
        int title, mod, configured, launch;
        const char *capture_env, *tier2_env, *journal_env;
        int on;
        const char* label;
        const char* message;   // on standard error at the decision, or null for none
    };
    // The rows pin the order of precedence: launch, then the capture variable, then VELKOR_TIER2,
    // then a journal path, then config, then the mod, then the title. For example, configured=1
    // with VELKOR_TIER2=off ends at 0 with the label environment, and a journal path overrides
    // configured=0. An unreadable word counts as no answer, so the decision falls through to
    // config.
    const Row rows[] = {
        {"nothing asks", 0, 0, -1, -1, nullptr, nullptr, nullptr, 0, "default", nullptr},
        {"the title asks", 1, 0, -1, -1, nullptr, nullptr, nullptr, 1, "default", nullptr},
        {"the mod asks", 0, 1, -1, -1, nullptr, nullptr, nullptr, 1, "mod", nullptr},
        {"config off beats the mod", 0, 1, 0, -1, nullptr, nullptr, nullptr, 0, "config", nullptr},
        {"config on", 0, 0, 1, -1, nullptr, nullptr, nullptr, 1, "config", nullptr},
        {"YES is on", 0, 0, 0, -1, nullptr, "YES", nullptr, 1, "environment", nullptr},
        {"off beats config", 0, 0, 1, -1, nullptr, "off", nullptr, 0, "environment", nullptr},
        {"maybe is ignored", 0, 0, 1, -1, nullptr, "Maybe", nullptr, 1, "config",
         "[coverage] invalid boolean 'maybe'; override ignored\n"},
        {"seven characters are read", 0, 0, 1, -1, nullptr, "1234567", nullptr, 1, "config",
         "[coverage] invalid boolean '1234567'; override ignored\n"},
        {"nine characters are ignored silently", 0, 0, 0, -1, nullptr, "123456789", nullptr, 0, "config", nullptr},
        {"capture 0 skips the journal rule", 0, 0, -1, -1, "0", "1", "1", 0, "environment", nullptr},
        {"the capture variable comes first", 0, 0, -1, -1, "no", "yes", nullptr, 0, "environment", nullptr},
        {"an empty capture variable falls back", 0, 0, -1, -1, "", "on", nullptr, 1, "environment", nullptr},
        {"a journal path switches it on", 0, 0, 0, -1, nullptr, nullptr, "j.jsonl", 1, "journal environment",
         nullptr},
        {"a journal of 0 does not", 0, 0, -1, -1, nullptr, nullptr, "0", 0, "default", nullptr},
        {"launch off wins over all", 1, 1, 1, 0, "1", nullptr, "j.jsonl", 0, "launch", nullptr},
        {"launch on wins over all", 0, 0, 0, 1, "0", nullptr, nullptr, 1, "launch", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        diag_reset_capture_and_logs();
        diag_set_env("VELKOR_TIER2_CAPTURE", r.capture_env);
        diag_set_env("VELKOR_TIER2", r.tier2_env);
        diag_set_env("VELKOR_TIER2_JOURNAL", r.journal_env);
        // This first capture swallows whatever the two setters print. The second holds only the
        // output of coverage_set_options, which is compared with the expected message in full.
        log_capture_begin();
        coverage_set_title_request(r.title);
        coverage_request_capture_by_mod(r.mod);
        log_capture_end();
        log_capture_begin();
        coverage_set_options(1, r.configured, r.launch);
        const std::string err = log_capture_end();
        EXPECT_EQ(coverage_enabled(), r.on);
        EXPECT_EQ(coverage_capture_on(), r.on != 0);
        EXPECT_STREQ(coverage_enable_source(), r.label);
        // The comparison is with the whole output, so a row without a message also demands
        // silence, as for the nine-character value.
        EXPECT_EQ(err, r.message ? r.message : "");
        EXPECT_EQ(coverage_mod_exposed(), 1);
    }
}

TEST_F(Coverage, TheFirstQuestionDecidesWhenNoSetterHas) {
    diag_set_env("VELKOR_TIER2", "true");
    // The order of these two lines matters: coverage_capture_on only reports a decision already
    // taken and is still false here, while coverage_enabled takes it from the environment.
    EXPECT_FALSE(coverage_capture_on());
    EXPECT_EQ(coverage_enabled(), 1);
    EXPECT_STREQ(coverage_enable_source(), "environment");
    EXPECT_EQ(coverage_mod_exposed(), 0);
}

// Switching off writes the last checkpoint while capture still counts as on; a capture named
// while off is named again once capture comes on.
TEST_F(Coverage, SwitchingOffWritesALastCheckpointAndOnAgainNamesANewCapture) {
    coverage_begin_run(kSha.c_str(), "main", "prog", "lorom");
    diag_set_env("VELKOR_COVERAGE_DIR", dir.c_str());
    // No variable or setter asks for capture, so the decision taken here is off with the label
    // default, the one that the message below shows.
    coverage_update_enabled();
    log_capture_begin();
    coverage_prepare_capture(g_title);   // while off: named, nothing made
    EXPECT_NE(log_capture_end().find("[coverage] disabled (default); export: "), std::string::npos);
    // Copied into a string, because the id is asked for again after a new capture has been named.
    const std::string first_id = coverage_capture_id();
    EXPECT_FALSE(platform_file_exists(dir + "/Game"));

    log_capture_begin();
    // Config switches capture on in the middle of the run. The site outcome that follows is the
    // first event to need files, and by then the capture has its second id.
    coverage_set_options(0, 1, -1);
    coverage_site_outcome(0x008010, 0x009000, 0, kCoverageCallGap, kCoverageObserved);
    const std::string second_id = coverage_capture_id();
    EXPECT_NE(second_id, first_id);
    const std::string path = manifest();
    // Going off calls flush_checkpoint, and the file must come out complete even though no
    // checkpoint was asked for. The path was read beforehand, while capture was on.
    coverage_set_options(0, 0, -1);
    log_capture_end();
    ordered doc = ordered::parse(diag_read_text(path), nullptr, false);
    ASSERT_FALSE(doc.is_discarded());
    EXPECT_EQ(doc["capture_id"], second_id);
    EXPECT_EQ(doc["distinct_sites"], 1);
    // Off: no more checkpoints.
    const std::string before = diag_read_text(path);
    // With capture off this must leave the file as it is. Even an otherwise equal checkpoint would
    // show up, because it would carry a new sequence number.
    coverage_checkpoint_now(g_title);
    EXPECT_EQ(diag_read_text(path), before);
}

// ---- names and folders -------------------------------------------------------------------------

TEST_F(Coverage, TheCaptureIsNamedAfterTheTitleTimeProcessAndCount) {
    struct Row {
        const char* title;
        const char* safe;
    };
    // Letters, digits, hyphen and underscore stay, and the other characters used here each become
    // one underscore. The colon and the space in the first title therefore give two in a row, and
    // a null title becomes unknown.
    const Row rows[] = {
        {"Night: Part 2", "Night__Part_2"},
        {nullptr, "unknown"},
        {"a-b_c.d/e\\f\"", "a-b_c_d_e_f_"},
    };
    diag_set_env("VELKOR_TIER2", "1");
    diag_set_env("VELKOR_COVERAGE_DIR", dir.c_str());
    // The last part of the id counts captures across runs. For process 42 the first row gives
    // Night__Part_2_1700000000_p42_s1, and the third ends in _s3.
    int count = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.safe);
        coverage_begin_run(kSha.c_str(), "main", "", "lorom");
        log_capture_begin();
        ASSERT_TRUE(coverage_prepare_capture(r.title));
        const std::string err = log_capture_end();
        const std::string id = std::string(r.safe) + "_" + std::to_string(kStart) + "_p" + pid() + "_s" +
                               std::to_string(++count);
        EXPECT_EQ(coverage_capture_id(), id);
        const std::string want = dir + "/" + r.safe + "/" + id + ".json";
        EXPECT_EQ(coverage_manifest_path(r.title), want);
        EXPECT_EQ(coverage_journal_path(), dir + "/" + r.safe + "/" + id + ".jsonl");
        // Preparing the capture makes the title's folder, although nothing has been written to it
        // yet.
        EXPECT_TRUE(platform_is_dir(dir + "/" + r.safe));
        EXPECT_EQ(err, "[coverage] enabled (environment); export: " + want + "\n");
    }
    // At most 79 characters of the title.
    coverage_begin_run(kSha.c_str(), "main", "", "lorom");
    const std::string long_title(100, 'x');
    log_capture_begin();
    ASSERT_TRUE(coverage_prepare_capture(long_title.c_str()));
    log_capture_end();
    // Eighty characters are compared, so the underscore shows that the cut comes right after the
    // 79th x and that the separator is not lost with it.
    EXPECT_EQ(std::string(coverage_capture_id()).substr(0, 80), std::string(79, 'x') + "_");
}

// Puts a variable of the process back as it was when the scope ends.
struct EnvRestore {
    explicit EnvRestore(const char* n) : name(n) {
        const char* v = platform_getenv(n);
        had = v != nullptr;
        // The text is copied, because a later change of the environment may overwrite or free what
        // getenv returned.
        if (v) value = v;
    }
    // Runs on an early exit from a failed ASSERT as well. A variable that was unset is removed
    // again rather than set to empty, which is what had keeps apart.
    ~EnvRestore() { diag_set_env(name, had ? value.c_str() : nullptr); }
    // Only the pointer is kept, so the name has to outlive the object; the string literals used
    // below do.
    const char* name;
    bool had = false;
    std::string value;
};

TEST_F(Coverage, FilesGoUnderTheLocalDataFolderUnlessNamed) {
    // These two belong to the process rather than to the capture, and other tests or libraries may
    // read them, so they get their old values back.
    EnvRestore keep_xdg("XDG_DATA_HOME"), keep_home("HOME");
    struct Row {
        const char* name;
        const char *coverage_dir, *xdg, *home, *manifest_env, *journal_env;
        std::string manifest, journal;   // under dir; "<id>" stands for the capture id
    };
    const std::string d = dir;
    // A named manifest is used as it stands. Otherwise the folder is VELKOR_COVERAGE_DIR, then
    // XDG_DATA_HOME, then .local/share under HOME. The journal follows the manifest: fixed.json
    // gives fixed.jsonl, while fixed.out, which has no .json ending to extend, gives
    // fixed.out.jsonl. A journal variable moves the journal alone.
    const Row rows[] = {
        {"COVERAGE_DIR wins", "cov", "xdg", nullptr, nullptr, nullptr, "cov/Game/<id>.json", "cov/Game/<id>.jsonl"},
        {"XDG_DATA_HOME", nullptr, "xdg", "home", nullptr, nullptr, "xdg/velkor-coverage/Game/<id>.json",
         "xdg/velkor-coverage/Game/<id>.jsonl"},
        {"HOME", nullptr, nullptr, "home", nullptr, nullptr, "home/.local/share/velkor-coverage/Game/<id>.json",
         "home/.local/share/velkor-coverage/Game/<id>.jsonl"},
        {"a fixed manifest", "cov", nullptr, "home", "fixed.json", nullptr, "fixed.json", "fixed.jsonl"},
        {"another extension", nullptr, nullptr, "home", "fixed.out", nullptr, "fixed.out", "fixed.out.jsonl"},
        {"a journal of its own", "cov", nullptr, "home", nullptr, "own.log", "cov/Game/<id>.json", "own.log"},
    };
    auto under = [&](const char* rel) { return rel ? d + "/" + rel : std::string(); };
    // Reads the capture id when called, so it may only be used after coverage_prepare_capture has
    // named this row's capture. The 4 is the length of the placeholder.
    auto fill = [&](std::string text) {
        const size_t at = text.find("<id>");
        if (at != std::string::npos) text.replace(at, 4, coverage_capture_id());
        return d + "/" + text;
    };
    diag_set_env("VELKOR_TIER2", "1");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The temporary string from under lives until the end of the full statement, so its c_str
        // stays valid during the call.
        diag_set_env("VELKOR_COVERAGE_DIR", r.coverage_dir ? under(r.coverage_dir).c_str() : nullptr);
        diag_set_env("XDG_DATA_HOME", r.xdg ? under(r.xdg).c_str() : nullptr);
        diag_set_env("HOME", r.home ? under(r.home).c_str() : nullptr);
        diag_set_env("VELKOR_TIER2_MANIFEST", r.manifest_env ? under(r.manifest_env).c_str() : nullptr);
        diag_set_env("VELKOR_TIER2_JOURNAL", r.journal_env ? under(r.journal_env).c_str() : nullptr);
        // A new run makes the capture take its names again; without it the second row would still
        // be asking about the first row's capture.
        coverage_begin_run(kSha.c_str(), "main", "", "lorom");
        log_capture_begin();
        ASSERT_TRUE(coverage_prepare_capture(g_title));
        log_capture_end();
        EXPECT_EQ(manifest(), fill(r.manifest));
        EXPECT_EQ(coverage_journal_path(), fill(r.journal));
        // A named manifest lies directly in the scratch folder, so there is no folder of the
        // capture's own to check.
        if (!r.manifest_env) {
            EXPECT_TRUE(platform_is_dir(platform_path_dir(manifest())));
        }
    }
}

TEST_F(Coverage, APathThatCannotBeMadeLeavesTheCaptureWithoutFiles) {
    // A regular file named plain stands where the first path needs a folder, so plain/below cannot
    // be made. The second path fails by the sheer length of one name, 1100 characters.
    ASSERT_TRUE(platform_write_file_atomic(dir + "/plain", "x", 1));
    const std::string too_long = dir + "/" + std::string(1100, 'd');
    for (const std::string& base : {dir + "/plain/below", too_long}) {
        SCOPED_TRACE(base.size());
        // Both passes report the same site. Dropping it makes the outcome below a first event
        // again, so that the second pass also has a journal row to lose.
        coverage_tables_free_sites();
        start_capture();
        // Replaces the folder that start_capture has just set, and must come before the capture is
        // prepared, when the path is built.
        diag_set_env("VELKOR_COVERAGE_DIR", base.c_str());
        log_capture_begin();
        EXPECT_FALSE(coverage_prepare_capture(g_title));
        coverage_site_outcome(0x008010, 0x009000, 0, kCoverageCallGap, kCoverageObserved);
        coverage_checkpoint_now(g_title);
        const std::string err = log_capture_end();
        // Preparing, the outcome and the checkpoint all need the path, but the message may appear
        // only once.
        EXPECT_EQ(err, "[coverage] cannot create capture directory/path\n");
        EXPECT_TRUE(coverage_failed());
        EXPECT_EQ(manifest(), "");
        EXPECT_EQ(coverage_journal_failures(), 1u) << "the journal row had nowhere to go";
    }
}

// ---- the checkpoint ------------------------------------------------------------------------------

TEST_F(Coverage, TheCheckpointHoldsEveryTableInItsOrder) {
    start_capture();
    log_capture_begin();
    // Offset 0x2000 of the test WRAM is $7E:2000, the target of the first site below.
    g_test_wram[0x2000] = 0xA9;   // the RAM routine's first bytes: LDA #$42 / RTL
    g_test_wram[0x2001] = 0x42;
    g_test_wram[0x2002] = 0x6B;
    // A fallback from a body that completes, an indirect goto that yields, a call gap seen twice.
    coverage_count_fallback();
    // Entering a site counts it as pending, and its outcome turns that into completed or yielded,
    // so both sites end with pending 0. The call gap has no entry step and just counts observed.
    // Only coverage_count_fallback feeds total_tier_hits, which is why that total is 2 with three
    // sites.
    coverage_site_find_or_add(0x80A000, 0x7E2000, 0x3, kCoverageIndirectDispatch, -1);
    coverage_site_outcome(0x80A000, 0x7E2000, 0x3, kCoverageIndirectDispatch, kCoverageCompleted);
    coverage_count_fallback();
    coverage_site_find_or_add(0x80B000, 0x80B123, 0x4, kCoverageIndirectGoto, -1);
    coverage_site_outcome(0x80B000, 0x80B123, 0x4, kCoverageIndirectGoto, kCoverageYielded);
    coverage_site_outcome(0x008010, 0x009000, 0x1, kCoverageCallGap, kCoverageObserved);
    coverage_site_outcome(0x008010, 0x009000, 0x1, kCoverageCallGap, kCoverageObserved);
    // Two samples with the same address, bits and emulation share one slot: 2 instructions and 3 +
    // 4 = 7 cycles. The sample for processor 1 gets a slot of its own.
    coverage_record_interp_cost(0x008000, 2, 0, 3);
    coverage_record_interp_cost(0x008000, 2, 0, 4);
    coverage_record_cost(1, 0x00C000, 3, 1, 2);
    coverage_checkpoint_now(g_title);
    log_capture_end();

    const std::string text = diag_read_text(manifest());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // The checkpoint is written beside its final name and renamed, so after a success the
    // temporary name must be gone.
    EXPECT_FALSE(platform_file_exists(manifest() + ".tmp"));
    // With exceptions off, a malformed text gives a discarded value, so the assertion below can
    // print the start of the text.
    ordered doc = ordered::parse(text, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << text.substr(0, 400);
    // checkpoint_complete has to be the last key: it is written after all the tables, so a
    // document that ends early cannot contain it.
    EXPECT_EQ(keys_of(doc), (std::vector<std::string>{"schema", "capture_id", "rom_title", "sequence", "identity",
                                                      "total_tier_hits", "distinct_sites", "overflowed_tuples",
                                                      "journal_write_failures", "discoveries", "ram_routines_overflow",
                                                      "ram_routines", "dropped_cost_samples", "costs",
                                                      "checkpoint_complete"}));
    EXPECT_EQ(doc["schema"], "velkor tier2 coverage v2");
    EXPECT_EQ(doc["capture_id"], coverage_capture_id());
    EXPECT_EQ(doc["rom_title"], "Game");
    // The checkpoint takes a sequence number itself, and nothing has happened since, so the
    // current number is the one in the file. For the same reason each site's number further down
    // is smaller.
    EXPECT_EQ(doc["sequence"], coverage_sequence());
    EXPECT_EQ(keys_of(doc["identity"]), (std::vector<std::string>{"rom_sha256", "module_id", "program_digest",
                                                                  "build_digest", "generation_digest", "mapper"}));
    EXPECT_EQ(doc["identity"]["rom_sha256"], kSha);
    EXPECT_EQ(doc["identity"]["module_id"], "main");
    EXPECT_EQ(doc["identity"]["program_digest"], "prog");
    EXPECT_EQ(doc["identity"]["generation_digest"], "gen");
    EXPECT_EQ(doc["identity"]["mapper"], "lorom");
    EXPECT_EQ(doc["identity"]["build_digest"].get<std::string>().size(), 64u) << "the test program's own digest";
    EXPECT_EQ(doc["total_tier_hits"], 2);
    EXPECT_EQ(doc["distinct_sites"], 3);
    EXPECT_EQ(doc["overflowed_tuples"], 0);
    EXPECT_EQ(doc["journal_write_failures"], 0);
    EXPECT_EQ(doc["checkpoint_complete"], true);

    const ordered& sites = doc["discoveries"];
    ASSERT_EQ(sites.size(), 3u);
    EXPECT_EQ(keys_of(sites[0]), (std::vector<std::string>{"site_pc24", "target_pc24", "entry_mx", "emulation",
                                                           "site_kind", "fallback_reason", "observed_hits",
                                                           "completed_hits", "yielded_hits", "pending_hits",
                                                           "bail_hits", "sequence", "first_frame", "last_frame"}));
    struct Want {
        const char *site, *target, *mx;
        int emulation;
        const char *kind, *reason;
        int observed, completed, yielded, pending;
    };
    // The entry bits decode as bit 1 for M, bit 0 for X and bit 2 for emulation: 0x3 is M1X1, 0x4
    // is M0X0 with emulation 1, and 0x1 is M0X1. The sites stand in the order in which they were
    // first seen.
    const Want want[] = {
        {"0x80A000", "0x7E2000", "M1X1", 0, "indirect_dispatch", "missing_entry", 0, 1, 0, 0},
        {"0x80B000", "0x80B123", "M0X0", 1, "indirect_goto", "ram_guard_missing", 0, 0, 1, 0},
        {"0x008010", "0x009000", "M0X1", 0, "call_gap", "missing_entry", 2, 0, 0, 0},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const ordered& s = sites[i];
        EXPECT_EQ(s["site_pc24"], want[i].site);
        EXPECT_EQ(s["target_pc24"], want[i].target);
        EXPECT_EQ(s["entry_mx"], want[i].mx);
        EXPECT_EQ(s["emulation"], want[i].emulation);
        EXPECT_EQ(s["site_kind"], want[i].kind);
        EXPECT_EQ(s["fallback_reason"], want[i].reason);
        EXPECT_EQ(s["observed_hits"], want[i].observed);
        EXPECT_EQ(s["completed_hits"], want[i].completed);
        EXPECT_EQ(s["yielded_hits"], want[i].yielded);
        EXPECT_EQ(s["pending_hits"], want[i].pending);
        EXPECT_EQ(s["bail_hits"], 0);
        EXPECT_EQ(s["first_frame"], 1);
        EXPECT_EQ(s["last_frame"], 1);
        EXPECT_LT(s["sequence"].get<uint64_t>(), doc["sequence"].get<uint64_t>());
    }

    // The routine the dispatch fallback reached in bank $7E.
    ASSERT_EQ(doc["ram_routines"].size(), 1u);
    // Of the three targets only $7E:2000 lies in WRAM, so the other two leave no record here.
    const ordered& r = doc["ram_routines"][0];
    EXPECT_EQ(keys_of(r), (std::vector<std::string>{"entry_pc24", "likely_len", "terminated", "hash", "hits",
                                                    "first_frame", "first_caller", "entry_mx", "emulation",
                                                    "nondeterministic", "bytes"}));
    EXPECT_EQ(r["entry_pc24"], "0x7E2000");
    EXPECT_EQ(r["likely_len"], 512);
    EXPECT_EQ(r["terminated"], false);
    // 32-bit FNV-1a over the 512 bytes of the snapshot: each byte is mixed in with xor first and
    // the product then wraps at 32 bits. Swapping the two steps would give the older FNV-1 and
    // another hash.
    uint32_t fnv = 0x811C9DC5u;
    for (int i = 0; i < 512; ++i) fnv = (fnv ^ g_test_wram[0x2000 + i]) * 16777619u;
    char hash[16];
    snprintf(hash, sizeof hash, "0x%08X", fnv);
    EXPECT_EQ(r["hash"], hash);
    EXPECT_EQ(r["first_caller"], "0x80A000");
    EXPECT_EQ(r["entry_mx"], "M1X1");
    EXPECT_EQ(r["nondeterministic"], false);
    // Two hex digits per byte: the three planted bytes, then 512 - 3 = 509 zero bytes, which make
    // 1018 digits.
    EXPECT_EQ(r["bytes"], "A9426B" + std::string(2 * 509, '0'));

    ASSERT_EQ(doc["costs"].size(), 2u);
    ordered cpu_cost, sa1_cost;
    // The test does not depend on the order of the cost table, so the two records are told apart
    // by processor and copied into the matching variable.
    for (const ordered& c : doc["costs"]) (c["processor"] == "sa1" ? sa1_cost : cpu_cost) = c;
    EXPECT_EQ(keys_of(cpu_cost), (std::vector<std::string>{"record_kind", "site_pc24", "processor", "target_pc24",
                                                           "entry_mx", "emulation", "interpreted_instructions",
                                                           "guest_cycles"}));
    EXPECT_EQ(cpu_cost["record_kind"], "instruction");
    // Here the site is the number 0, while target_pc24 and the addresses of the other tables are
    // strings in hex.
    EXPECT_EQ(cpu_cost["site_pc24"], 0);
    EXPECT_EQ(cpu_cost["processor"], "snes_cpu");
    EXPECT_EQ(cpu_cost["target_pc24"], "0x008000");
    EXPECT_EQ(cpu_cost["entry_mx"], "M1X0");
    EXPECT_EQ(cpu_cost["interpreted_instructions"], 2);
    EXPECT_EQ(cpu_cost["guest_cycles"], 7);
    EXPECT_EQ(sa1_cost["target_pc24"], "0x00C000");
    EXPECT_EQ(sa1_cost["entry_mx"], "M1X1");
    EXPECT_EQ(sa1_cost["emulation"], 1);

    // Array elements stand on lines of their own; the costs share one line.
    const std::vector<std::string> lines = diag_lines(text);
    // Seven lines: the head up to the opening of discoveries, three sites, the line that closes
    // them and opens ram_routines, one routine, and the rest with the costs.
    ASSERT_EQ(lines.size(), 1u + 1 + 3 + 1 + 1);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 15), "\"discoveries\":[");
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(lines[i].substr(0, 15), "  {\"site_pc24\":");
    EXPECT_EQ(lines[4].substr(0, 2), "],");
    EXPECT_EQ(lines[5].substr(0, 16), "  {\"entry_pc24\":");
    EXPECT_EQ(lines[6].substr(0, 2), "],");
    const std::string end = "}],\"checkpoint_complete\":true}";
    EXPECT_EQ(lines[6].substr(lines[6].size() - end.size()), end);
}

TEST_F(Coverage, AFailedCheckpointKeepsThePreviousOneAndSaysSo) {
    struct Row {
        // The steps of replacing the file, in the order they happen. Each row makes one of them
        // fail and expects the same result on disk.
        DiagFail step;
        std::string message;   // after the capture's paths are known
    };
    start_capture();
    log_capture_begin();
    coverage_site_outcome(0x008010, 0x009000, 0, kCoverageCallGap, kCoverageObserved);
    coverage_checkpoint_now(g_title);
    log_capture_end();
    const std::string path = manifest();
    const std::string first = diag_read_text(path);
    ASSERT_NE(first.find("\"distinct_sites\":1,"), std::string::npos);
    // A failed open names the temporary file, since nothing has been written yet. The later steps
    // share one message, which names the export that was kept.
    const Row rows[] = {
        {DiagFail::open, "[coverage] cannot write checkpoint: " + path + ".tmp\n"},
        {DiagFail::write, "[coverage] checkpoint failed; previous export retained: " + path + "\n"},
        {DiagFail::sync, "[coverage] checkpoint failed; previous export retained: " + path + "\n"},
        {DiagFail::close, "[coverage] checkpoint failed; previous export retained: " + path + "\n"},
        {DiagFail::rename, "[coverage] checkpoint failed; previous export retained: " + path + "\n"},
    };
    // A second site makes the next checkpoint differ from the first, so an unwanted replacement of
    // the file would be noticed.
    coverage_site_outcome(0x008020, 0x009000, 0, kCoverageCallGap, kCoverageObserved);
    // Empties the journal's buffer before file failures are switched on, so that err holds the
    // message of the checkpoint alone.
    coverage_flush_journal();
    for (const Row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.step));
        diag_fail_files(r.step);
        log_capture_begin();
        coverage_checkpoint_now(g_title);
        const std::string err = log_capture_end();
        // Switched off before the checks, which read files themselves.
        diag_fail_files(DiagFail::none);
        EXPECT_EQ(err, r.message);
        EXPECT_EQ(diag_read_text(path), first);
        // A partly written temporary file must not stay behind after any of the failures.
        EXPECT_FALSE(platform_file_exists(path + ".tmp"));
    }
    // A failure is not final: the next checkpoint succeeds and holds both sites.
    coverage_checkpoint_now(g_title);
    EXPECT_NE(diag_read_text(path).find("\"distinct_sites\":2,"), std::string::npos);
}

TEST_F(Coverage, AFixedManifestIsArchivedAtTheNextRunStart) {
    const std::string fixed = dir + "/fixed.json";
    start_capture();
    // Set after start_capture but before the first checkpoint, which is when the capture settles
    // on its path.
    diag_set_env("VELKOR_TIER2_MANIFEST", fixed.c_str());
    log_capture_begin();
    coverage_checkpoint_now(g_title);
    // The id has to be read now, because the next run replaces it and the archive's name contains
    // it.
    const std::string first_id = coverage_capture_id();
    ASSERT_TRUE(platform_file_exists(fixed));
    coverage_finish_run();
    // Starting the run moves the old file out of the way, under the id of the capture that wrote
    // it. It is a rename and not a copy, so the fixed name is free until the next checkpoint.
    coverage_begin_run(kSha.c_str(), "main", "", "lorom");
    const std::string archive = fixed + "." + first_id + ".previous.json";
    EXPECT_TRUE(platform_file_exists(archive));
    EXPECT_FALSE(platform_file_exists(fixed));
    coverage_checkpoint_now(g_title);
    log_capture_end();
    ordered doc = ordered::parse(diag_read_text(fixed), nullptr, false);
    ASSERT_FALSE(doc.is_discarded());
    EXPECT_NE(doc["capture_id"], first_id);
    EXPECT_EQ(ordered::parse(diag_read_text(archive))["capture_id"], first_id);

    // An archive that cannot be made: the next capture writes a name of its own instead.
    const std::string second_id = coverage_capture_id();
    // Archiving is a rename, so this failure hits coverage_begin_run alone; it is lifted before
    // the new capture writes, since a checkpoint needs a rename as well.
    diag_fail_files(DiagFail::rename);
    log_capture_begin();
    coverage_begin_run(kSha.c_str(), "main", "", "lorom");
    diag_fail_files(DiagFail::none);
    const std::string err = log_capture_end();
    EXPECT_NE(err.find("[coverage] could not archive prior checkpoint: " + fixed + "\n"), std::string::npos);
    log_capture_begin();
    coverage_checkpoint_now(g_title);
    log_capture_end();
    // The fallback name adds the new capture's own id to the fixed path, so the checkpoint that
    // could not be moved is not overwritten.
    EXPECT_EQ(manifest(), fixed + "." + coverage_capture_id() + ".json");
    EXPECT_TRUE(platform_file_exists(manifest()));
    EXPECT_EQ(ordered::parse(diag_read_text(fixed))["capture_id"], second_id) << "the old one stays";
}

// ---- the journal ---------------------------------------------------------------------------------

TEST_F(Coverage, TheJournalHoldsTheFirstOfEachEventPerSite) {
    start_capture();
    log_capture_begin();
    // Entered, completed, entered and completed again: two rows. Then a new site's first bail.
    coverage_site_find_or_add(0x80A000, 0x80C000, 0x3, kCoverageIndirectDispatch, -1);
    // Read directly after the event, while the counter still holds the number that the event's row
    // was given.
    const uint64_t entry_sequence = coverage_sequence();
    coverage_site_outcome(0x80A000, 0x80C000, 0x3, kCoverageIndirectDispatch, kCoverageCompleted);
    const uint64_t completed_sequence = coverage_sequence();
    // The second entry and completion raise the counters of a known site, but neither is the first
    // of its kind there, so no row is written.
    coverage_site_find_or_add(0x80A000, 0x80C000, 0x3, kCoverageIndirectDispatch, -1);
    coverage_site_outcome(0x80A000, 0x80C000, 0x3, kCoverageIndirectDispatch, kCoverageCompleted);
    coverage_site_find_or_add(0x80A010, 0x80C000, 0x3, kCoverageIndirectDispatch, -1);
    coverage_site_outcome(0x80A010, 0x80C000, 0x3, kCoverageIndirectDispatch, kCoverageBail);
    // Rows are buffered, so the journal is closed before the file is read.
    coverage_close_journal();
    log_capture_end();
    const std::vector<std::string> lines = diag_lines(diag_read_text(coverage_journal_path()));
    ASSERT_EQ(lines.size(), 4u);
    struct Want {
        const char* site;
        // Zero means that the number is not compared.
        uint64_t sequence;
        int pending, completed, bail;
    };
    // Each row shows the counters as they stood at its event: 1 pending at the entry, then 0
    // pending with 1 completed or 1 bail.
    const Want want[] = {{"0x80A000", entry_sequence, 1, 0, 0},
                         {"0x80A000", completed_sequence, 0, 1, 0},
                         {"0x80A010", 0, 1, 0, 0},
                         {"0x80A010", 0, 0, 0, 1}};
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        ordered row = ordered::parse(lines[i], nullptr, false);
        ASSERT_FALSE(row.is_discarded());
        EXPECT_EQ(keys_of(row), (std::vector<std::string>{"schema", "capture_id", "rom_title", "sequence", "identity",
                                                          "row"}));
        EXPECT_EQ(row["schema"], "velkor tier2 discovery v2");
        EXPECT_EQ(row["row"]["site_pc24"], want[i].site);
        if (want[i].sequence) {
            EXPECT_EQ(row["sequence"], want[i].sequence);
        }
        EXPECT_EQ(row["row"]["pending_hits"], want[i].pending);
        EXPECT_EQ(row["row"]["completed_hits"], want[i].completed);
        EXPECT_EQ(row["row"]["bail_hits"], want[i].bail);
    }
}

TEST_F(Coverage, AJournalThatCannotOpenIsCountedInTheCheckpoint) {
    start_capture();
    // The folders for a journal named by the variable are not made, so opening it fails, while the
    // manifest's own folder is still usable.
    diag_set_env("VELKOR_TIER2_JOURNAL", (dir + "/missing/folder/j.jsonl").c_str());
    log_capture_begin();
    coverage_site_outcome(0x008010, 0x009000, 0, kCoverageCallGap, kCoverageObserved);
    coverage_site_outcome(0x008020, 0x009000, 0, kCoverageCallGap, kCoverageObserved);
    // The checkpoint is written although the journal failed, and that is where the lost rows
    // become visible.
    coverage_checkpoint_now(g_title);
    const std::string err = log_capture_end();
    EXPECT_NE(err.find("[coverage] cannot open journal: " + dir + "/missing/folder/j.jsonl\n"), std::string::npos);
    EXPECT_TRUE(coverage_failed());
    // Two rows lost, and the failed capture counts once more.
    ordered doc = ordered::parse(diag_read_text(manifest()), nullptr, false);
    ASSERT_FALSE(doc.is_discarded());
    EXPECT_EQ(doc["journal_write_failures"], 3);
}

// The journal reaches its file at the first tick of a new second; a checkpoint follows once
// more than 4 seconds have passed since the first tick.
TEST_F(Coverage, TheTickFlushesEachSecondAndCheckpointsAfterFourSeconds) {
    start_capture();
    log_capture_begin();
    // The first tick only notes the time; both intervals count from it.
    coverage_tick();
    coverage_site_outcome(0x008010, 0x009000, 0, kCoverageCallGap, kCoverageObserved);
    const std::string path = manifest();
    EXPECT_EQ(diag_read_text(coverage_journal_path()), "") << "buffered";
    coverage_tick();
    EXPECT_EQ(diag_read_text(coverage_journal_path()), "") << "the same second";
    g_now += 1;
    coverage_tick();
    EXPECT_EQ(diag_lines(diag_read_text(coverage_journal_path())).size(), 1u);
    // The limit is strict: 4 - 0 = 4 seconds is not enough, 5 - 0 = 5 is. The next interval counts
    // from that checkpoint, so second 9 (9 - 5 = 4) writes nothing and second 10 does.
    g_now = kStart + 4;
    coverage_tick();
    EXPECT_FALSE(platform_file_exists(path));
    g_now = kStart + 5;
    coverage_tick();
    EXPECT_TRUE(platform_file_exists(path));
    const std::string first = diag_read_text(path);
    g_now = kStart + 9;
    coverage_tick();
    EXPECT_EQ(diag_read_text(path), first);
    g_now = kStart + 10;
    coverage_tick();
    log_capture_end();
    EXPECT_NE(diag_read_text(path), first) << "a new sequence number";
}

// ---- the crash report's line -------------------------------------------------------------------

TEST_F(Coverage, TheExecutionShareIsTheInterpretersPartOfTheCpuCycles) {
    // Some interpreted instructions, so the process-wide counts are not zero.
    CpuFlatMemory memory;
    InterpCpu core = cpu_flat_core(&memory);
    memory.load(0, {0xEA, 0xEA, 0xEA, 0xEA});
    // Four NOPs. The totals are shared by the whole process and include what earlier tests ran, so
    // they are read back below instead of being written as fixed numbers.
    for (int i = 0; i < 4; ++i) interp_cpu_step(&core);
    const uint64_t insns = interp_total_instructions();
    const uint64_t cycles = interp_total_cycles();
    ASSERT_GT(cycles, 0u);
    struct Row {
        uint64_t cpu_cycles;
        const char *interp_pct, *aot_pct;
    };
    // With no CPU cycles both shares are 0, which avoids dividing by zero. Four times the
    // interpreter's cycles give 25 and 75 percent. A CPU count of 1, below the interpreter's own,
    // is held at 100 and 0 rather than going past them.
    const Row rows[] = {{0, "0.0000", "0.0000"}, {cycles * 4, "25.0000", "75.0000"}, {cycles * 8, "12.5000", "87.5000"},
                        {1, "100.0000", "0.0000"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.cpu_cycles);
        g_cpu.cycles = r.cpu_cycles;
        g_cpu.master = 123456;
        FILE* f = tmpfile();
        ASSERT_NE(f, nullptr);
        coverage_write_execution_share(f);
        // A stream must be repositioned between writing and reading; without this the read would
        // not start at the text.
        rewind(f);
        char text[512] = "";
        const size_t size = fread(text, 1, sizeof text - 1, f);
        fclose(f);
        // The line ends with a comma because it is one member of a larger JSON object, so the
        // caller has to write another member after it.
        const std::string want = "  \"execution_share\": {\"frame\": 1, \"interp_insns\": " + std::to_string(insns) +
                                 ", \"interp_cycles\": " + std::to_string(cycles) +
                                 ", \"cpu_cycles\": " + std::to_string(r.cpu_cycles) +
                                 ", \"master_cycles\": 123456, \"interp_cycle_pct\": " + r.interp_pct +
                                 ", \"aot_cycle_pct\": " + r.aot_pct + "},\n";
        EXPECT_EQ(std::string(text, size), want);
    }
}

// ---- the tables ------------------------------------------------------------------------------

TEST_F(Coverage, TablesRecordNothingWhileCaptureIsOff) {
    // The index -1 means that no site was recorded. The checks below confirm that costs, fallbacks
    // and RAM routines are ignored in the same way.
    EXPECT_EQ(coverage_site_find_or_add(0x008000, 0x009000, 0, kCoverageCallGap, -1), -1);
    coverage_record_cost(1, 0x008000, 0, 0, 2);
    coverage_count_fallback();
    g_test_wram[0x2000] = 1;
    coverage_note_ram_routine(0x7E2000, 0x008000, 0);
    EXPECT_EQ(coverage_site_count(), 0u);
    EXPECT_EQ(coverage_cost_find(1, 0x008000, 0, 0), nullptr);
    EXPECT_EQ(coverage_total_tier_hits(), 0);
    EXPECT_EQ(coverage_ram_routine_count(), 0u);
}

TEST_F(Coverage, TheSiteAfterTheLastIsCountedNotRecorded) {
    start_capture();
    // Sites get consecutive indices from 0 in the order they are added, so the index doubles as a
    // check that none was merged or skipped.
    for (uint32_t i = 0; i < kCoverageMaxSites; ++i)
        ASSERT_EQ(coverage_site_find_or_add(0x400000 + i, 0x009000, 0, kCoverageCallGap, 0), (int)i);
    EXPECT_EQ(coverage_site_find_or_add(0x009000, 0x009000, 0, kCoverageCallGap, 0), -1);
    EXPECT_EQ(coverage_site_count(), kCoverageMaxSites);
    EXPECT_EQ(coverage_overflowed_tuples(), 1u);
    // Known sites are still found.
    EXPECT_EQ(coverage_site_find_or_add(0x400000 + 77, 0x009000, 0, kCoverageCallGap, 0), 77);
    // The entry bits are part of the key, so this is a new site, and the table has no room for it.
    EXPECT_EQ(coverage_site_find_or_add(0x400000 + 77, 0x009000, 1, kCoverageCallGap, 0), -1) << "other bits";
    // Freeing the sites also clears the overflow count.
    coverage_tables_free_sites();
    EXPECT_EQ(coverage_site_count(), 0u);
    EXPECT_EQ(coverage_overflowed_tuples(), 0u);
}

TEST_F(Coverage, ACostSampleFindingThirtyTwoOtherKeysIsDropped) {
    start_capture();
    // address x 34383 is the same modulo 2^17 for addresses $20000 apart (34383 is odd), so
    // these 33 keys all start at one slot.
    for (uint32_t k = 0; k < 33; ++k) coverage_record_cost(0, 0x008000 + k * 0x20000, 2, 0, 3);
    EXPECT_EQ(coverage_dropped_cost_samples(), 1u);
    EXPECT_NE(coverage_cost_find(0, 0x008000 + 31 * 0x20000, 2, 0), nullptr);
    EXPECT_EQ(coverage_cost_find(0, 0x008000 + 32 * 0x20000, 2, 0), nullptr);
    // The same key adds up; a different processor or width is a key of its own.
    coverage_record_cost(0, 0x008000, 2, 0, 5);
    coverage_record_cost(1, 0x010000, 2, 0, 1);
    const CoverageCostSlot* slot = coverage_cost_find(0, 0x008000, 2, 0);
    ASSERT_NE(slot, nullptr);
    // The sample of 3 cycles from the loop and the one of 5 make 2 instructions and 8 cycles.
    EXPECT_EQ(slot->instructions, 2u);
    EXPECT_EQ(slot->cycles, 8u);
    EXPECT_NE(coverage_cost_find(1, 0x010000, 2, 0), nullptr);
    EXPECT_EQ(coverage_cost_find(0, 0x010000, 2, 0), nullptr);
    // A run start frees the table.
    coverage_begin_run(kSha.c_str(), "main", "", "lorom");
    EXPECT_EQ(coverage_dropped_cost_samples(), 0u);
    EXPECT_EQ(coverage_cost_find(0, 0x008000, 2, 0), nullptr);
}

TEST_F(Coverage, RamRoutinesNoteChangedCodeOnTheVisitsTheyLookAgain) {
    start_capture();
    auto visit = [](uint32_t entry, uint32_t bits, int times) {
        for (int i = 0; i < times; ++i) coverage_note_ram_routine(entry, 0x808000, bits);
    };
    // Returns null when there is no such record. The tests look the record up again for each check
    // instead of holding on to the pointer.
    auto record = [](uint32_t entry, uint32_t bits) -> const RamRoutineSnapshot* {
        for (uint32_t i = 0; i < coverage_ram_routine_count(); ++i) {
            const RamRoutineSnapshot* r = coverage_ram_routine_at(i);
            if (r->entry == entry && r->entry_bits == bits) return r;
        }
        return nullptr;
    };
    // $7E:2000 changes between its 10th and 11th visit.
    visit(0x7E2000, 3, 10);
    ASSERT_NE(record(0x7E2000, 3), nullptr);
    EXPECT_FALSE(record(0x7E2000, 3)->changed);
    // Offset 5 lies inside the stored 512 bytes, so the next look at the routine can notice the
    // change.
    g_test_wram[0x2005] ^= 0xFF;
    visit(0x7E2000, 3, 1);
    EXPECT_TRUE(record(0x7E2000, 3)->changed);
    // Eleven visits give 10 hits: the first visit makes the record and is not counted.
    EXPECT_EQ(record(0x7E2000, 3)->hits, 10u);
    // Other widths are a routine of their own; banks other than $7E/$7F are never noted.
    visit(0x7E2000, 0, 1);
    // The bank is $80, so this visit adds nothing and the count below stays at two.
    visit(0x802000, 3, 1);
    EXPECT_NE(record(0x7E2000, 0), nullptr);
    EXPECT_EQ(coverage_ram_routine_count(), 2u);
    // Past 64 hits a change is seen only at a multiple of 256.
    visit(0x7F1000, 0, 66);
    // One visit more than the number of hits, since the first made the record. At 65 the routine
    // is past the range where every visit looks.
    EXPECT_EQ(record(0x7F1000, 0)->hits, 65u);
    // $7F:1000 is offset 0x11000, because bank $7F follows the 0x10000 bytes of bank $7E.
    g_test_wram[0x11000] ^= 1;
    // 191 visits take the hits from 65 to 256. A visit tests the count before adding to it, so the
    // last of these still sees 255 and does not look; the next one sees 256 and does.
    visit(0x7F1000, 0, 256 - 65);
    EXPECT_FALSE(record(0x7F1000, 0)->changed);
    EXPECT_EQ(record(0x7F1000, 0)->hits, 256u);
    visit(0x7F1000, 0, 1);
    EXPECT_TRUE(record(0x7F1000, 0)->changed);
    // The 65th routine is counted, not kept.
    for (uint32_t i = 0; i < 61; ++i) visit(0x7E4000 + i, 0, 1);
    EXPECT_EQ(coverage_ram_routine_count(), 64u);
    visit(0x7E5000, 0, 1);
    EXPECT_EQ(coverage_ram_routine_count(), 64u);
    EXPECT_EQ(coverage_ram_routine_overflow(), 1u);
}

}  // namespace
