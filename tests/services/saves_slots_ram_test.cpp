// Slot names and slot writes, the RSGUARD container, and the save RAM file with its backup.
// Failed writes keep the old file; damaged or wrong-sized files never replace a sound backup.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "console/machine.h"
#include "console/runtime_init.h"
#include "platform/platform.h"
#include "base/hash.h"
#include "services/osd.h"
#include "services/rsguard.h"
#include "services/save_ram.h"
#include "services/savestate_slots.h"
#include "services/support/saves_fixture.h"

namespace {

// Resolves a slot's path through the fixture's shared record. The buffer has the full path
// capacity, so a name returned here is not cut; the cut case below uses its own small buffer.
std::string slot_name(int slot) {
    char out[kSlotPathCapacity];
    savestate_slot_path(saves_files(), slot, out, sizeof(out));
    return out;
}

TEST(SaveSlots, NamesByPrefixIdOrNeither) {
    SavesFixture f("names");
    struct Case {
        const char* prefix;
        const char* id;
        int slot;
        const char* expected;
    } cases[] = {
        {"save", "quellmoor", 0, "saves/save0.sav"},   {"save", "quellmoor", 19, "saves/save19.sav"},
        {"save", "quellmoor", 12, "saves/savequick.sav"}, {nullptr, "quellmoor", 4, "saves/quellmoor_save4.sav"},
        {"", "quellmoor", 12, "saves/quellmoor_quick.sav"}, {nullptr, nullptr, 3, "saves/save3.sav"},
        {nullptr, "", 12, "saves/quick.sav"},
    };
    // The fixture's title is edited in place and the next lookup must follow it. A non-empty
    // prefix wins over the id, a null or empty prefix falls back to the id, and an empty id counts
    // as none. Slot 12 is the quick slot, so it gets a word in place of a number.
    for (const Case& c : cases) {
        f.info.slot_prefix = c.prefix;
        f.info.id = c.id;
        EXPECT_EQ(slot_name(c.slot), c.expected);
    }
    // The last table row left no prefix and an empty id, so the prefix is put back before the
    // directory checks. The title directory moves the quick slot alone; slot 2 stays in the
    // general save folder.
    f.info.slot_prefix = "save";
    savestate_set_title_dir(saves_files(), "saves/title");
    EXPECT_EQ(slot_name(12), "saves/title/savequick.sav") << "the per-title directory holds the quick slot";
    EXPECT_EQ(slot_name(2), "saves/save2.sav");
    // The full name "saves/save5.sav" needs 16 bytes with its terminator. In 12 bytes the result
    // must be its first 11 characters and a zero, so a short buffer gives a cut name and no
    // overrun.
    char small[12];
    savestate_slot_path(saves_files(), 5, small, sizeof(small));
    EXPECT_STREQ(small, "saves/save5");

    // A ROM that is not the title's keeps its own names beside the title's.
    savestate_set_title_dir(saves_files(), "");
    savestate_set_file_stem(saves_files(), "rom-demo");
    EXPECT_EQ(slot_name(0), "saves/rom-demo-0.sav");
    EXPECT_EQ(slot_name(19), "saves/rom-demo-19.sav");
    EXPECT_EQ(slot_name(12), "saves/rom-demo-quick.sav");
    // A stem that could lead out of the save folder is refused. The refusal also clears the stem
    // set before it: after "rom-demo", the first bad stem brings slot 1 back to the title's own
    // "save1.sav".
    for (const char* unsafe : {"../up", "a/b", "a\\b", ".."}) {
        savestate_set_file_stem(saves_files(), unsafe);
        EXPECT_STREQ(savestate_file_stem(saves_files()), "") << unsafe;
        EXPECT_EQ(slot_name(1), "saves/save1.sav") << unsafe;
    }
}

TEST(SaveSlots, DirectoriesAndExistence) {
    SavesFixture f("dirs");
    // The save folder is two levels deep, so making the directories has to create the parent as
    // well.
    savestate_set_save_dir(saves_files(), "saves/run1");
    savestate_make_dirs(saves_files());
    EXPECT_TRUE(platform_is_dir("saves/run1"));
    EXPECT_EQ(savestate_slot_exists(saves_files(), 4), 0);
    saves_write_bytes("saves/run1/save4.sav", {});
    EXPECT_EQ(savestate_slot_exists(saves_files(), 4), 0) << "an empty file is no slot";
    saves_write_bytes("saves/run1/save4.sav", {1});
    EXPECT_EQ(savestate_slot_exists(saves_files(), 4), 1);
}

// The save-file layer keeps nothing of its own: each record handed to it has its folders and
// stem, its last refusal, its failed writes and its save RAM watch, and another record is left
// as it was.
TEST(SaveFiles, EachRecordKeepsItsOwnFoldersRefusalsFailuresAndWatch) {
    SavesFixture f("two_records");
    std::unique_ptr<SaveFiles> held_a = std::make_unique<SaveFiles>(), held_b = std::make_unique<SaveFiles>();
    SaveFiles& a = *held_a;
    SaveFiles& b = *held_b;
    // Only a gets a stem. Since b has none, its slots keep the title's naming, which shows that
    // the stem belongs to the record and not to the process.
    savestate_set_save_dir(a, "alpha");
    savestate_set_file_stem(a, "other");
    savestate_set_save_dir(b, "beta");
    char path[kSlotPathCapacity];
    savestate_slot_path(a, 3, path, sizeof path);
    EXPECT_STREQ(path, "alpha/other-3.sav");
    savestate_slot_path(b, 3, path, sizeof path);
    EXPECT_STREQ(path, "beta/save3.sav");

    log_capture_begin();
    ASSERT_EQ(savestate_slot_op(a, *machine(), kSlotOpSave, 3), 1);
    EXPECT_EQ(savestate_slot_exists(a, 3), 1);
    EXPECT_EQ(savestate_slot_exists(b, 3), 0) << "a slot of one record's folder is not the other's";
    ASSERT_EQ(sram_save(b), 1);
    EXPECT_TRUE(platform_file_exists("beta/save.srm"));
    EXPECT_FALSE(platform_file_exists("alpha/other.srm"));
    // The flush tick watches the save RAM through its own record: b saw it at its save, a has
    // seen nothing yet and starts watching now.
    EXPECT_EQ(a.flush.seen.size(), 0u);
    EXPECT_EQ(b.flush.seen.size(), runtime_sram_size());

    const uint8_t junk[16] = {};
    // The refused load on b comes before the good load on a. With a shared error text, a's success
    // would wipe b's refusal or b's refusal would show up in a; both are checked after the two
    // loads.
    EXPECT_FALSE(savestate_load_buffer(b, *machine(), junk, sizeof junk));
    ASSERT_TRUE(savestate_slot_op(a, *machine(), kSlotOpLoad, 3));
    log_capture_end();
    EXPECT_STREQ(savestate_last_error(a), "");
    EXPECT_NE(savestate_last_error(b)[0], 0) << "the refusal stays with the record the load was handed";

    std::unique_ptr<Osd> held_display_a = std::make_unique<Osd>(), held_display_b = std::make_unique<Osd>();
    Osd& display_a = *held_display_a;
    Osd& display_b = *held_display_b;
    // Each record gets a display of its own, because a failure is shown only on the display of the
    // record it was noted on. The first-failure rule is counted per record too: b still shows its
    // message although a has already failed once.
    saves_set_display(a, &display_a);
    saves_set_display(b, &display_b);
    saves_note_failure(a, "a save state");
    EXPECT_EQ(saves_failure_count(a), 1);
    EXPECT_EQ(saves_failure_count(b), 0);
    EXPECT_STREQ(osd_toast_text(display_a), "Could not write a save state (see terminal)");
    EXPECT_STREQ(osd_toast_text(display_b), "");
    saves_note_failure(b, "the save RAM");
    EXPECT_STREQ(osd_toast_text(display_b), "Could not write the save RAM (see terminal)") << "b's first failure";
}

TEST(SaveSlots, LoadingAnAbsentSlotSaysItIsEmpty) {
    SavesFixture f("absent");
    // The load counter tells a refused load from a performed one: it must stand still here. The
    // message counts slots from 1 while the file name counts from 0, so slot 4 is reported as
    // "Slot 5" with the file save4.sav.
    const uint64_t loads = runtime_state_load_count();
    log_capture_begin();
    savestate_slot_op(saves_files(), *machine(), kSlotOpLoad, 4);
    const std::string said = log_capture_end();
    EXPECT_EQ(said.rfind("*** Slot 5 is empty: saves/save4.sav\n", 0), 0u) << said;
    EXPECT_EQ(runtime_state_load_count(), loads);
}

// A file layer whose chosen step fails, standing in for a full disk or a read-only folder.
enum FailStep { FailOpen, FailWrite, FailSync, FailRename, FailLink };
// The hooks below are plain function pointers and carry no context, so the chosen step and the
// real table live in these globals. Both must be set before the failing table is installed, since
// every hook reads g_real to forward its call.
FailStep g_fail;
const PlatformFileOps* g_real;
// Each failure leaves the reason the system would give in errno.
int fail_open(const char* p) {
    if (g_fail != FailOpen) return g_real->open_write(p);
    errno = EACCES;   // a read-only folder
    return -1;
}
// The replacing write makes its temporary file new.
int fail_open_new(const char* p) {
    if (g_fail != FailOpen) return g_real->open_new(p);
    errno = EACCES;
    return -1;
}
// The write hook refuses the whole write and reports nothing written. The file has been opened by
// then, so this step also tests that the half-made temporary file is cleaned away.
long long fail_write(int h, const void* d, size_t n) {
    if (g_fail != FailWrite) return g_real->write(h, d, n);
    errno = ENOSPC;   // a full disk
    return -1;
}
bool fail_sync(int h) {
    if (g_fail != FailSync) return g_real->sync(h);
    errno = EIO;
    return false;
}
bool fail_close(int h) { return g_real->close(h); }
// Only a rename from a name ending in ".tmp" fails, which is the step that publishes a new file:
// "saves/save.srm.tmp" is refused, while moving "saves/save.srm" to its backup name still works.
// The length test comes first so that the subtraction for the suffix cannot wrap below zero.
bool fail_rename(const char* a, const char* b) {
    if (g_fail == FailRename && std::string(a).size() > 4 && std::string(a).substr(std::string(a).size() - 4) == ".tmp") {
        errno = EXDEV;
        return false;
    }
    return g_real->rename(a, b);
}
// Turns a step into the text the system gives for the errno its hook sets, so the expected
// messages hold whatever the wording of strerror is. These codes must be kept equal to those in
// the hooks. FailLink has no reason of its own and is not passed here.
std::string reason_of(FailStep step) {
    return std::strerror(step == FailOpen ? EACCES : step == FailWrite ? ENOSPC : step == FailSync ? EIO : EXDEV);
}
bool fail_remove(const char* p) { return g_real->remove(p); }
// A refused link sets no errno, because it is not an error for the caller: the save goes on by
// moving the file to the backup name, as the save RAM test below shows.
bool fail_link(const char* a, const char* b) { return g_fail == FailLink ? false : g_real->link(a, b); }
// The entries are matched by position, so their order must follow the members of PlatformFileOps.
// A member added or moved there has to be followed here.
const PlatformFileOps kFailing = {fail_open,   fail_write, fail_sync, fail_close,   fail_rename,
                                  fail_remove, fail_link,  nullptr,   fail_open_new};

// Remembers the table in use, then swaps in the failing one. Each test puts the platform's own
// table back with a null pointer before the next install; otherwise g_real could come to name the
// failing table and the hooks would forward to themselves.
void install_failing(FailStep step) {
    g_real = platform_file_ops();
    g_fail = step;
    platform_set_file_ops(&kFailing);
}

TEST(SaveSlots, AFailedSaveKeepsThePreviousState) {
    // The record keeps a pointer to this display beyond a single call, so it is static: it stays
    // valid even if an assertion leaves the test before the display is detached at the end.
    static Osd display;   // the host's display, which the first failure of a run is shown on
    saves_set_display(saves_files(), &display);
    struct Case {
        FailStep step;
        const char* message;
    } cases[] = {{FailOpen, "Failed fopen for save: saves/save2.sav: "},
                 {FailWrite, "Save write error: saves/save2.sav: "},
                 {FailSync, "Save write error: saves/save2.sav: "},
                 {FailRename, "Save write error: saves/save2.sav: "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        SavesFixture f("failed_save");
        saves_disturb(1);
        savestate_slot_op(saves_files(), *machine(), kSlotOpSave, 2);
        const std::vector<uint8_t> first = saves_file_bytes("saves/save2.sav");
        ASSERT_FALSE(first.empty());
        // The machine is changed between the two saves so that their states differ. If the failed
        // save had touched the slot file, the comparison with the first bytes would show it.
        saves_disturb(2);
        // The failure count and the display are cleared after the good save and before the failing
        // table goes in. The two failures that follow must then count as exactly 2, and the first
        // of them must find an empty display.
        saves_failures_reset(saves_files());
        osd_reset(display);
        install_failing(c.step);
        log_capture_begin();
        EXPECT_EQ(savestate_slot_op(saves_files(), *machine(), kSlotOpSave, 2), 0);
        // The save RAM fails the same way; only the first failure of the run takes the picture.
        const uint8_t ram[4] = {1, 2, 3, 4};
        EXPECT_EQ(sram_write_atomic(saves_files(), "saves/other.srm", ram, 4), 0);
        const std::string out = log_capture_end();
        platform_set_file_ops(nullptr);
        EXPECT_STREQ(osd_toast_text(display), "Could not write a save state (see terminal)");
        EXPECT_EQ(saves_failure_count(saves_files()), 2) << "both count for the exit status";
        saves_failures_reset(saves_files());
        osd_reset(display);
        // On standard error, as the save RAM's failures, with the system's reason.
        EXPECT_NE(out.find(c.message + reason_of(c.step) + "\n"), std::string::npos) << out;
        EXPECT_EQ(saves_file_bytes("saves/save2.sav"), first);
        // The temporary file must be gone at every step: after a failed open it was never made,
        // and after a failed write, sync or rename the save has to remove it.
        EXPECT_FALSE(platform_file_exists("saves/save2.sav.tmp"));
    }
    saves_set_display(saves_files(), nullptr);
}

TEST(Rsguard, LayoutIdentityAndChecks) {
    // The identity field runs from byte 16 to byte 47, which is 32 bytes with the closing zero. So
    // 31 characters are the longest identity allowed and 32 are refused, as are an empty and a
    // null one.
    EXPECT_TRUE(rsguard_identity_ok(std::string(31, 'a').c_str()));
    EXPECT_FALSE(rsguard_identity_ok(std::string(32, 'a').c_str()));
    EXPECT_FALSE(rsguard_identity_ok(""));
    EXPECT_FALSE(rsguard_identity_ok(nullptr));
    const std::string payload = "a save state";
    // The 12-byte payload gives a container of 48 + 12 + 4 = 64 bytes. The payload is put at byte
    // 48 before the wrap, because wrapping works in place and adds only the header and the
    // checksum around it.
    std::vector<uint8_t> box(48 + payload.size() + 4);
    std::memcpy(box.data() + 48, payload.data(), payload.size());
    // With no buffer the call only answers how much room is needed, here 64. With a buffer one
    // byte too small it returns 0.
    EXPECT_EQ(rsguard_wrap(nullptr, 0, payload.size(), "id-one"), box.size());
    EXPECT_EQ(rsguard_wrap(box.data(), box.size() - 1, payload.size(), "id-one"), 0u);
    ASSERT_EQ(rsguard_wrap(box.data(), box.size(), payload.size(), "id-one"), box.size());
    // The layout, built here by hand.
    std::vector<uint8_t> expect(48 + payload.size() + 4, 0);
    std::memcpy(expect.data(), "RSGUARD\x01", 8);
    expect[8] = uint8_t(payload.size());
    std::memcpy(expect.data() + 16, "id-one", 6);
    std::memcpy(expect.data() + 48, payload.data(), payload.size());
    // The checksum covers the header and the payload, bytes 0 to 59, and is stored low byte first
    // in bytes 60 to 63. A change to the identity or the length therefore breaks it as well.
    const uint32_t crc = crc32_compute(expect.data(), 48 + payload.size());
    for (int i = 0; i < 4; i++) expect[48 + payload.size() + i] = uint8_t(crc >> (8 * i));
    EXPECT_EQ(box, expect);

    const uint8_t* out = nullptr;
    uint64_t n = 0;
    ASSERT_TRUE(rsguard_unwrap(box.data(), box.size(), "id-one", &out, &n));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), n), payload);
    EXPECT_FALSE(rsguard_unwrap(box.data(), box.size(), "id-two", &out, &n)) << "same length, other identity";
    EXPECT_FALSE(rsguard_unwrap(box.data(), box.size(), nullptr, &out, &n)) << "a container needs an identity";
    // The size must match the stored length exactly: one byte less and one byte more are both
    // refused, even though the longer buffer holds the whole intact container.
    EXPECT_FALSE(rsguard_unwrap(box.data(), box.size() - 1, "id-one", &out, &n));
    std::vector<uint8_t> longer = box;
    longer.push_back(0);
    EXPECT_FALSE(rsguard_unwrap(longer.data(), longer.size(), "id-one", &out, &n));
    // Data without the container's mark passes through whole when no identity is expected. Once a
    // title has an identity, the same plain data is refused, so leaving out the container does not
    // get around the check.
    const uint8_t plain[] = {'S', 'L', 'T', 'R'};
    EXPECT_TRUE(rsguard_unwrap(plain, 4, nullptr, &out, &n));
    EXPECT_EQ(n, 4u);
    EXPECT_FALSE(rsguard_unwrap(plain, 4, "id-one", &out, &n));
}

// Returns a copy, so a test can hold on to the contents while the live save RAM is filled again.
std::vector<uint8_t> sram_now() { return std::vector<uint8_t>(runtime_sram(), runtime_sram() + runtime_sram_size()); }
// Writes a pattern that wraps at 256: seed 1 gives 1, 8, 15 and seed 2 gives 2, 9, 16. Different
// seeds below 256 differ in every byte, so leftovers of an earlier fill cannot pass for the new
// one.
void fill_sram(uint8_t seed) {
    for (uint32_t i = 0; i < runtime_sram_size(); i++) runtime_sram()[i] = uint8_t(seed + i * 7);
}

TEST(SaveRam, SurvivesARunAndKeepsTheBackup) {
    SavesFixture f("sram_run");
    ASSERT_GT(runtime_sram_size(), 0u);
    fill_sram(1);
    const std::vector<uint8_t> first = sram_now();
    EXPECT_EQ(sram_save(saves_files()), 1);
    fill_sram(2);
    const std::vector<uint8_t> second = sram_now();
    EXPECT_EQ(sram_save(saves_files()), 1);
    EXPECT_EQ(saves_file_bytes("saves/save.srm"), second);
    EXPECT_EQ(saves_file_bytes("saves/save.srm.bak"), first);
    EXPECT_FALSE(platform_file_exists("saves/save.srm.tmp"));
    // The live contents are overwritten first, so that finding the second pattern again proves
    // that it came from the file.
    fill_sram(9);
    sram_load(saves_files());
    EXPECT_EQ(sram_now(), second) << "the next start reads what shutdown wrote";
    // Without hard links the file is moved to the backup name instead, with the same result.
    install_failing(FailLink);
    fill_sram(3);
    EXPECT_EQ(sram_save(saves_files()), 1);
    platform_set_file_ops(nullptr);
    EXPECT_EQ(saves_file_bytes("saves/save.srm"), sram_now());
    // The backup is always one save behind: after the fills 1, 2 and 3 the file holds the third
    // and the backup the second, by link or by move.
    EXPECT_EQ(saves_file_bytes("saves/save.srm.bak"), second);
}

TEST(SaveRam, FailedSavesKeepTheOldFileAndSaySo) {
    struct Case {
        FailStep step;
        const char* message;
    } cases[] = {{FailOpen, "Unable to write saves/save.srm.tmp: "},   // a read-only saves folder
                 {FailWrite, "Unable to write saves/save.srm.tmp: "},
                 {FailSync, "Unable to write saves/save.srm.tmp: "},
                 {FailRename, "Unable to publish saves/save.srm: "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        SavesFixture f("sram_fail");
        fill_sram(4);
        // Two good saves come first, so that the file (seed 5) and the backup (seed 4) both exist
        // with different contents and a mix-up between them would be seen.
        ASSERT_EQ(sram_save(saves_files()), 1);
        fill_sram(5);
        ASSERT_EQ(sram_save(saves_files()), 1);
        const std::vector<uint8_t> file = saves_file_bytes("saves/save.srm");
        const std::vector<uint8_t> backup = saves_file_bytes("saves/save.srm.bak");
        fill_sram(6);
        install_failing(c.step);
        log_capture_begin();
        EXPECT_EQ(sram_save(saves_files()), 0);
        const std::string err = log_capture_end();
        platform_set_file_ops(nullptr);
        EXPECT_NE(err.find(c.message + reason_of(c.step) + "\n"), std::string::npos) << err;
        EXPECT_EQ(saves_file_bytes("saves/save.srm"), file);
        // The rename is the step that puts the new file in place, and by then the old file may
        // already have become the backup. So the backup is required to be unchanged only when an
        // earlier step fails.
        if (c.step != FailRename) {
            EXPECT_EQ(saves_file_bytes("saves/save.srm.bak"), backup);
        }
        EXPECT_FALSE(platform_file_exists("saves/save.srm.tmp"));
    }
}

TEST(SaveRam, LoadFallsBackToASoundBackup) {
    SavesFixture f("sram_backup");
    const uint32_t size = runtime_sram_size();
    std::vector<uint8_t> backup(size);
    for (uint32_t i = 0; i < size; i++) backup[i] = uint8_t(i ^ 0x5A);
    platform_make_dirs("saves");
    saves_write_bytes("saves/save.srm.bak", backup);
    struct Case {
        const char* what;
        void (*make)();
        bool loads_backup;
    } cases[] = {
        {"missing", [] { platform_remove("saves/save.srm"); }, true},
        {"unreadable", [] { platform_remove("saves/save.srm"); platform_make_dir("saves/save.srm"); }, true},
        {"empty", [] { platform_run_process({"rm", "-rf", "saves/save.srm"}, nullptr); saves_write_bytes("saves/save.srm", {}); }, true},
    };
    // The cases run in order on one folder and each starts from what the last one left.
    // "Unreadable" puts a directory where the file should be, which is why "empty" clears the name
    // with a recursive remove before it writes a file of no bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        fill_sram(7);
        log_capture_begin();
        sram_load(saves_files());
        const std::string err = log_capture_end();
        EXPECT_EQ(sram_now(), backup);
        EXPECT_NE(err.find("loaded the backup saves/save.srm.bak"), std::string::npos) << err;
    }
    // A file the system will not read (a failing disk, a permission) is unreadable too.
    saves_write_bytes("saves/save.srm", std::vector<uint8_t>(size, 0x11));
    g_real = platform_file_ops();
    // The replaced functions must be lambdas without captures to fit the table's plain pointers,
    // and such a lambda can still use a static local. It holds the handle of the refused file, or
    // -1 when there is none.
    static int refused_handle;
    refused_handle = -1;
    PlatformFileOps refusing = *g_real;
    // The open succeeds and only reads through this handle fail, so the loader meets the error
    // after it has found the file. The backup is opened under another name and is read as usual.
    refusing.open_read = [](const char* path) {
        const int h = g_real->open_read(path);
        if (std::string(path) == "saves/save.srm") refused_handle = h;
        return h;
    };
    refusing.read = [](int h, uint64_t offset, void* data, size_t n) -> long long {
        if (h != refused_handle) return g_real->read(h, offset, data, n);
        errno = EIO;
        return -1;
    };
    refusing.close = [](int h) {
        if (h == refused_handle) refused_handle = -1;   // the number may come back for another file
        return g_real->close(h);
    };
    // This table is a local copy of the real one with three members replaced, so it must be taken
    // out again before the test returns.
    platform_set_file_ops(&refusing);
    fill_sram(7);
    log_capture_begin();
    sram_load(saves_files());
    const std::string refused = log_capture_end();
    platform_set_file_ops(nullptr);
    EXPECT_NE(refused.find("saves/save.srm is unreadable; loaded the backup saves/save.srm.bak"), std::string::npos)
        << refused;
    // A backup of the wrong size is not sound: nothing is loaded.
    platform_remove("saves/save.srm");
    saves_write_bytes("saves/save.srm.bak", std::vector<uint8_t>(size - 1, 1));
    fill_sram(8);
    const std::vector<uint8_t> kept = sram_now();
    sram_load(saves_files());
    EXPECT_EQ(sram_now(), kept);
}

// A save.srm of another size than the save RAM is damaged: a sound backup is loaded instead,
// and the next save never puts the damaged file in the backup's place.
TEST(SaveRam, WrongSizedFileIsDamagedAndNeverReplacesASoundBackup) {
    uint32_t size = 0;
    {
        SavesFixture console("sram_wrong_size");   // the console (and its save RAM) exists from here
        size = runtime_sram_size();
    }
    ASSERT_GT(size, 0u);
    // One size is too short and the other too long: for a save RAM of 8192 bytes they would be
    // 4096 and 8292. While a sound backup exists, not even the fitting part of either file is
    // used.
    for (uint32_t wrong : {size / 2, size + 100}) {
        SCOPED_TRACE(wrong);
        SavesFixture f("sram_wrong_size");
        platform_make_dirs("saves");
        std::vector<uint8_t> backup(size);
        for (uint32_t i = 0; i < size; i++) backup[i] = uint8_t(i * 3);
        const std::vector<uint8_t> damaged(wrong, 0x77);
        saves_write_bytes("saves/save.srm", damaged);
        saves_write_bytes("saves/save.srm.bak", backup);
        fill_sram(1);
        log_capture_begin();
        sram_load(saves_files());
        const std::string err = log_capture_end();
        EXPECT_EQ(sram_now(), backup);
        // The whole log is compared, so the fallback must be told in this one line and nothing
        // else.
        EXPECT_EQ(err, "[saves] saves/save.srm is " + std::to_string(wrong) + " bytes, not the cartridge's " +
                           std::to_string(size) + "; loaded the backup saves/save.srm.bak\n");
        fill_sram(2);
        ASSERT_EQ(sram_save(saves_files()), 1);
        EXPECT_EQ(saves_file_bytes("saves/save.srm"), sram_now());
        // A normal save would have moved the old file to the backup name. Here the old file has
        // the wrong size, so it is replaced without being kept, and the backup from before stays.
        EXPECT_EQ(saves_file_bytes("saves/save.srm.bak"), backup) << "the sound backup stays";
    }
    // A longer file without a sound backup: its first bytes are the best there is.
    SavesFixture f("sram_long");
    platform_make_dirs("saves");
    std::vector<uint8_t> longer(size + 8, 0x31);
    saves_write_bytes("saves/save.srm", longer);
    log_capture_begin();
    sram_load(saves_files());
    EXPECT_EQ(log_capture_end(),
              "[saves] saves/save.srm is " + std::to_string(size + 8) + " bytes, not the cartridge's " +
                  std::to_string(size) + "; read its first " + std::to_string(size) + "\n");
    EXPECT_EQ(sram_now(), std::vector<uint8_t>(size, 0x31));
}

// The running game's save RAM reaches the file once it has been left alone for a few seconds
// of the host's clock (passed in, so the test needs no real time).
TEST(SaveRam, AnInGameSaveIsWrittenAfterAQuietSpell) {
    SavesFixture f("sram_flush");
    platform_make_dirs("saves");
    fill_sram(1);
    ASSERT_EQ(sram_save(saves_files()), 1);
    const std::vector<uint8_t> first = sram_now();
    double t = 100.0;
    // The save above already set the watch to the current contents, so this tick has something to
    // compare with and finds no change.
    EXPECT_EQ(sram_flush_tick(saves_files(), t), 0) << "nothing changed";
    runtime_sram()[10] ^= 0xFF;   // the game saves
    // The tick that first sees a change only starts the wait. It is noticed at 100.5, and the tick
    // at 102.5 is still too early, so the quiet spell must be longer than 2 seconds.
    EXPECT_EQ(sram_flush_tick(saves_files(), t += 0.5), 0);
    EXPECT_EQ(sram_flush_tick(saves_files(), t += 2.0), 0);
    runtime_sram()[11] ^= 0xFF;   // and writes again: the quiet spell starts over
    EXPECT_EQ(sram_flush_tick(saves_files(), t += 0.5), 0);
    EXPECT_EQ(sram_flush_tick(saves_files(), t += kSramFlushQuietSeconds - 0.1), 0);
    EXPECT_EQ(saves_file_bytes("saves/save.srm"), first) << "not yet";
    // The second change was noticed at 103.0. The tick before this one came 0.1 seconds short of
    // the quiet spell, and this one comes 0.1 seconds past it, so the limit is tested closely from
    // both sides.
    EXPECT_EQ(sram_flush_tick(saves_files(), t += 0.2), 1);
    EXPECT_EQ(saves_file_bytes("saves/save.srm"), sram_now());
    EXPECT_EQ(saves_file_bytes("saves/save.srm.bak"), first);
    EXPECT_EQ(sram_flush_tick(saves_files(), t += 10), 0) << "written once";
    // A change that is undone before the spell ends writes nothing.
    runtime_sram()[12] ^= 0xFF;
    EXPECT_EQ(sram_flush_tick(saves_files(), t += 1), 0);
    runtime_sram()[12] ^= 0xFF;
    // The undo is itself seen as a change, but the contents again match what was last written.
    // Even after 10 quiet seconds there is nothing to write.
    EXPECT_EQ(sram_flush_tick(saves_files(), t += 1), 0);
    EXPECT_EQ(sram_flush_tick(saves_files(), t += 10), 0);
    // A failed write says why and tries again after the next spell.
    runtime_sram()[13] ^= 0xFF;
    sram_flush_tick(saves_files(), t += 1);
    install_failing(FailOpen);
    log_capture_begin();
    // The spell is over and the write is tried, but the failed attempt returns 0 just as a waiting
    // tick does; only the log tells them apart. The change stays pending: one second later it is
    // too soon to try again, and five seconds after that the write succeeds.
    EXPECT_EQ(sram_flush_tick(saves_files(), t += 5), 0);
    EXPECT_NE(log_capture_end().find("Unable to write saves/save.srm.tmp: "), std::string::npos);
    platform_set_file_ops(nullptr);
    EXPECT_EQ(sram_flush_tick(saves_files(), t += 1), 0);
    EXPECT_EQ(sram_flush_tick(saves_files(), t += 5), 1);
    EXPECT_EQ(saves_file_bytes("saves/save.srm"), sram_now());
}

TEST(SaveRam, ShortFileLoadsItsBytesAndReports) {
    SavesFixture f("sram_short");
    platform_make_dirs("saves");
    saves_write_bytes("saves/save.srm", {1, 2, 3});
    fill_sram(10);
    std::vector<uint8_t> expect = sram_now();
    // The three bytes there are replace the first three, and everything after them keeps the fill,
    // so byte 3 is still 10 + 3 * 7 = 31. With no backup to turn to, a short file is used as far
    // as it goes.
    expect[0] = 1, expect[1] = 2, expect[2] = 3;
    log_capture_begin();
    sram_load(saves_files());
    EXPECT_EQ(log_capture_end(), "Error reading saves/save.srm\n");
    EXPECT_EQ(sram_now(), expect);
}

// A ROM that is not the title's keeps its save RAM beside the title's and never takes the
// title's legacy file.
TEST(SaveRam, AnotherRomsSaveRamIsKeptApart) {
    SavesFixture f("sram_stem");
    platform_make_dirs("saves");
    const std::vector<uint8_t> titles(runtime_sram_size(), 0x42);
    saves_write_bytes("saves/save.srm", titles);
    saves_write_bytes("saves/quellmoor.srm", titles);
    // Both of the title's files are in place and of the right size, so only the stem keeps this
    // ROM from reading save.srm or taking over the legacy file.
    savestate_set_file_stem(saves_files(), "rom-demo");
    fill_sram(5);
    sram_load(saves_files());   // nothing of its own yet: the save RAM keeps its contents
    EXPECT_NE(sram_now(), titles);
    ASSERT_EQ(sram_save(saves_files()), 1);
    EXPECT_EQ(saves_file_bytes("saves/rom-demo.srm"), sram_now());
    EXPECT_EQ(saves_file_bytes("saves/save.srm"), titles);
    EXPECT_FALSE(platform_file_exists("saves/save.srm.bak"));
}

TEST(SaveRam, LegacyFileIsCopiedOnce) {
    SavesFixture f("sram_legacy");
    platform_make_dirs("saves");
    std::vector<uint8_t> legacy(runtime_sram_size(), 0x77);
    saves_write_bytes("saves/quellmoor.srm", legacy);
    log_capture_begin();
    // The legacy file is named after the title's id and is taken only while save.srm is missing.
    // It is copied and not moved, so it remains, and the second load finds save.srm and logs
    // nothing.
    sram_load(saves_files());
    EXPECT_EQ(log_capture_end(), "[saves] migrated legacy saves/quellmoor.srm -> saves/save.srm\n");
    EXPECT_EQ(sram_now(), legacy);
    EXPECT_TRUE(platform_file_exists("saves/quellmoor.srm"));
    log_capture_begin();
    sram_load(saves_files());
    EXPECT_EQ(log_capture_end(), "");
    // Another save directory: no copy.
    platform_remove("saves/save.srm");
    // The legacy file still exists and save.srm has just been removed, so the copy would happen
    // again if the save folder were the default one. With another folder neither place may receive
    // it.
    savestate_set_save_dir(saves_files(), "saves/other");
    sram_load(saves_files());
    EXPECT_FALSE(platform_file_exists("saves/save.srm"));
    EXPECT_FALSE(platform_file_exists("saves/other/save.srm"));
}

}  // namespace
