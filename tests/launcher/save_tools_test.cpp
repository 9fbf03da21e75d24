// The save tools: passwords written into the save and kept in a text file, refused or damaged
// records, and import, export and clear round trips that never damage the player's save.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "launcher/save_tools.h"
#include "launcher/selection.h"
#include "launcher/support/launcher_fixture.h"

namespace {

// The record as the format describes it, built here byte by byte.
std::string password_record(const std::vector<uint8_t>& digits, uint8_t version = 1, int check_delta = 0) {
    // The length is given because a string built from the literal alone would stop at the NUL,
    // which is part of the magic. The record is 8 bytes of magic, 1 of version, 12 digits and 1
    // check byte, 22 in all.
    std::string r("ZUKPASS\0", 8);
    r += static_cast<char>(version);
    // The check byte starts from the first digit, so the list must not be empty. For digits 1 and
    // 2 it goes 1 ^ 0x9A = 155, then 155 * 33 = 5115, which is 251 modulo 256, and 251 ^ 2 = 249.
    // The version is not covered by it.
    uint8_t h = static_cast<uint8_t>(digits[0] ^ 0x9A);
    for (size_t i = 1; i < digits.size(); ++i) h = static_cast<uint8_t>(((h * 33) % 256) ^ digits[i]);
    for (uint8_t d : digits) r += static_cast<char>(d);
    // A check_delta other than 0 makes the check byte wrong while all the other bytes stay valid.
    // The cast wraps the sum at 256.
    r += static_cast<char>(h + check_delta);
    return r;
}

// The record holds the digits as the numbers 1 to 8 and not as characters. This list is the
// password "1234-5678-8765".
const std::vector<uint8_t> kDigits = {1, 2, 3, 4, 5, 6, 7, 8, 8, 7, 6, 5};

// The return value is the captured log, so the tool's own result goes out through the pointer. The
// capture must be ended after the call, or the text would be missed and the capture left running.
std::string run_quietly(bool (*tool)(LauncherState*, const char*), LauncherState* s, const char* arg, bool* result) {
    log_capture_begin();
    *result = tool(s, arg);
    return log_capture_end();
}

// Clearing needs no path. This wrapper drops the argument so that both tools have the same
// signature and fit in one table.
bool clear_tool(LauncherState* s, const char*) { return hdk_clear_save(s); }

}  // namespace

TEST(Password, WrittenIntoTheSaveAndReadBack) {
    ScratchWorld world("password_save");
    const std::string save = world.path("game.srm");
    // The 'S' bytes mark the player's data: the record may overwrite the first 22, and the other
    // 78 must survive the file's growth.
    launcher_write(save, std::string(100, 'S'));
    StateBox s;
    s->password_save_path = save.c_str();
    // Spaces, tabs, hyphens and line ends between the digits are skipped, and the text is then
    // rebuilt in groups of four.
    hdk_write_password(s.get(), " 1234-5678\t8765\r\n");
    EXPECT_STREQ(s->password_text, "1234-5678-8765");
    const std::string bytes = launcher_read(save);
    ASSERT_EQ(bytes.size(), 2048u);   // grown to the default least size
    EXPECT_EQ(bytes.substr(0, 22), password_record(kDigits));
    EXPECT_EQ(bytes.substr(22, 78), std::string(78, 'S'));
    EXPECT_EQ(bytes.substr(100), std::string(2048 - 100, '\0'));

    // The record at an offset past the least size grows the file to hold it.
    launcher_write(save, std::string(100, 'S'));
    // The record ends at 4096 + 22 = 4118, beyond the default least size of 2048, so here the
    // record decides the size. With a least size of 8000 below, that one is larger and decides
    // instead.
    s->password_offset = 4096;
    hdk_write_password(s.get(), "8888 8888 8888");
    EXPECT_EQ(launcher_read(save).size(), 4118u);
    EXPECT_STREQ(s->password_text, "8888-8888-8888");
    s->password_min_size = 8000;
    hdk_write_password(s.get(), "111111111111");
    EXPECT_EQ(launcher_read(save).size(), 8000u);

    // A missing save is created.
    StateBox fresh;
    const std::string created = world.path("new.srm");
    fresh->password_save_path = created.c_str();
    hdk_write_password(fresh.get(), "123456781234");
    EXPECT_EQ(launcher_read(created).size(), 2048u);
    EXPECT_STREQ(fresh->password_text, "1234-5678-1234");
}

TEST(Password, RefusedTextsChangeNothing) {
    ScratchWorld world("password_refused");
    const std::string save = world.path("game.srm");
    // 22 + 2026 = 2048 bytes, so the file already has its least size and holds a valid record. A
    // write of any other password would show as a difference.
    const std::string before = password_record(kDigits) + std::string(2026, '\0');
    launcher_write(save, before);
    // In order: a 9 and a 0, which lie outside 1 to 8, then 11 digits, 13 digits, a letter as
    // separator, an empty text and a null pointer.
    const char* refused[] = {"1234-5678-9765", "1234-5678-0765", "1234-5678-876", "1234-5678-87654",
                             "1234x5678-8765", "", nullptr};
    for (const char* text : refused) {
        StateBox s;
        s->password_save_path = save.c_str();
        std::strcpy(s->password_text, "unchanged");
        hdk_write_password(s.get(), text);
        EXPECT_EQ(launcher_read(save), before) << (text ? text : "(null)");
        // The shown text stays too, so a refused password does not lead to the save being read
        // again. After a failed write, further down, it does change.
        EXPECT_STREQ(s->password_text, "unchanged");
    }
}

TEST(Password, DamagedRecordsReadAsNoPassword) {
    ScratchWorld world("password_read");
    const std::string save = world.path("game.srm");
    struct Case {
        const char* what;
        std::string file;
        const char* text;
    };
    std::vector<uint8_t> nine = kDigits;
    // The check byte is worked out over the 9 as well and is therefore correct, so only the test
    // of the digit's range can reject this record.
    nine[3] = 9;
    // Each bad record differs from the good one in a single respect, so each case reaches its own
    // check. The short one has 21 of 22 bytes and lacks just the check byte.
    const Case cases[] = {
        {"a good record", password_record(kDigits), "1234-5678-8765"},
        {"version 2", password_record(kDigits, 2), ""},
        {"a wrong check byte", password_record(kDigits, 1, 1), ""},
        {"a digit 9", password_record(nine), ""},
        {"cut short", password_record(kDigits).substr(0, 21), ""},
        {"another magic", "ZUKPASZ" + password_record(kDigits).substr(7), ""},
    };
    for (const Case& c : cases) {
        launcher_write(save, c.file);
        StateBox s;
        s->password_save_path = save.c_str();
        // The old text has to be replaced even when no record is found, otherwise the password of
        // another save would stay on show.
        std::strcpy(s->password_text, "stale");
        hdk_read_password(s.get());
        EXPECT_STREQ(s->password_text, c.text) << c.what;
    }
    StateBox s;
    s->password_save_path = "/no/such/save.srm";
    std::strcpy(s->password_text, "stale");
    hdk_read_password(s.get());
    EXPECT_STREQ(s->password_text, "");
}

TEST(Password, KeptInATextFile) {
    ScratchWorld world("password_text");
    const std::string path = world.path("password.txt");
    StateBox s;
    s->password_text_path = path.c_str();
    // Kept as text, a password is free: letters and spaces are stored as typed, with a line end
    // added. The empty text is allowed here too, while the record in a save refuses it.
    hdk_write_password(s.get(), "LEVEL-7 CODE");
    EXPECT_EQ(launcher_read(path), "LEVEL-7 CODE\n");
    EXPECT_STREQ(s->password_text, "LEVEL-7 CODE");
    hdk_write_password(s.get(), "");
    EXPECT_EQ(launcher_read(path), "\n");
    EXPECT_STREQ(s->password_text, "");
    launcher_write(path, "first\r\nsecond\n");
    hdk_read_password(s.get());
    EXPECT_STREQ(s->password_text, "first");
    // Only 127 characters of the 200 are kept, and a longer line is cut without being rejected.
    launcher_write(path, std::string(200, 'x'));
    hdk_read_password(s.get());
    EXPECT_EQ(std::string(s->password_text), std::string(127, 'x'));
    // A NUL byte ends the text: the line end before it is dropped as at the end of a line.
    launcher_write(path, std::string("code\r\0more\n", 11));
    hdk_read_password(s.get());
    EXPECT_STREQ(s->password_text, "code");
    // An empty file is an empty password (its bytes have no data pointer to copy from).
    launcher_write(path, "");
    hdk_read_password(s.get());
    EXPECT_STREQ(s->password_text, "");
}

TEST(Password, AnUnreadableOrUnwritableSaveIsNeverDamaged) {
    ScratchWorld world("password_failures");
    const std::string save = world.path("game.srm");
    // The file is longer than the least size and holds no record. A successful write would
    // therefore change its first 22 bytes and keep its length.
    const std::string before = std::string(3000, 'K');
    for (FailAt step : {FailAt::Read, FailAt::Open, FailAt::Write, FailAt::Sync, FailAt::Close, FailAt::Rename}) {
        SCOPED_TRACE(fail_at_name(step));
        launcher_write(save, before);
        StateBox s;
        s->password_save_path = save.c_str();
        {
            // The failure is in force only inside these braces. It must be over before the checks,
            // which read the same file.
            FailingFiles failing(step, "game.srm");
            hdk_write_password(s.get(), "1234-5678-8765");
        }
        EXPECT_EQ(launcher_read(save), before);
        // The new content goes to a temporary file beside the save, which must be removed again
        // whichever step failed.
        EXPECT_FALSE(launcher_exists(save + ".tmp"));
        EXPECT_STREQ(s->password_text, "");   // what the file holds: no password
    }
}

TEST(SaveTools, ImportExportAndClearRoundTrips) {
    ScratchWorld world("save_round_trip");
    const std::string save = world.path("game.srm");
    const std::string other = world.path("other.sav");
    const std::string exported = world.path("exported.srm");
    launcher_write(save, "OLD SAVE");
    launcher_write(save + ".bak", "ANCIENT");
    // The three contents differ in length as well as in text, so the checks below can tell which
    // file ended up where.
    launcher_write(other, std::string(8192, 'N'));
    StateBox s;
    s->save_path = save.c_str();

    // Export (a copy out), import over it, and import the export back.
    ASSERT_TRUE(hdk_copy_file(save.c_str(), exported.c_str()));
    EXPECT_TRUE(hdk_import_save(s.get(), other.c_str()));
    EXPECT_EQ(launcher_read(save), std::string(8192, 'N'));
    EXPECT_EQ(launcher_read(save + ".bak"), "OLD SAVE");   // the earlier backup is replaced
    // The backup is made anew by each import: it now holds the 8192 bytes just replaced and no
    // longer "OLD SAVE".
    EXPECT_TRUE(hdk_import_save(s.get(), exported.c_str()));
    EXPECT_EQ(launcher_read(save), "OLD SAVE");
    EXPECT_EQ(launcher_read(save + ".bak"), std::string(8192, 'N'));
    EXPECT_FALSE(launcher_exists(save + ".tmp"));

    // Clearing backs up first and removes afterwards, so the cleared save can still be found in
    // the ".bak" file.
    EXPECT_TRUE(hdk_clear_save(s.get()));
    EXPECT_FALSE(launcher_exists(save));
    EXPECT_EQ(launcher_read(save + ".bak"), "OLD SAVE");
    // Clearing again: nothing there, nothing backed up.
    launcher_write(save + ".bak", "KEEP");
    EXPECT_TRUE(hdk_clear_save(s.get()));
    EXPECT_EQ(launcher_read(save + ".bak"), "KEEP");
    // Importing without a save makes one and no backup.
    std::remove((save + ".bak").c_str());
    EXPECT_TRUE(hdk_import_save(s.get(), other.c_str()));
    EXPECT_EQ(launcher_read(save), std::string(8192, 'N'));
    EXPECT_FALSE(launcher_exists(save + ".bak"));

    StateBox none;
    // Without a save path there is nothing to work on, and both tools report failure. An empty
    // source is refused in the same way.
    EXPECT_FALSE(hdk_import_save(none.get(), other.c_str()));
    EXPECT_FALSE(hdk_clear_save(none.get()));
    EXPECT_FALSE(hdk_import_save(s.get(), ""));
}

TEST(SaveTools, TheSaveItselfIsNoSource) {
    ScratchWorld world("save_self_import");
    const std::string save = world.path("game.srm");
    launcher_write(save, "PRECIOUS");
    // The hard link is the same file under a second, equal name, and the symbolic link leads to
    // it. Comparing paths as text would miss both, as well as the "./" spelling, so the files
    // themselves have to be compared.
    ASSERT_EQ(link(save.c_str(), world.path("hard.srm").c_str()), 0);
    ASSERT_EQ(symlink(save.c_str(), world.path("soft.srm").c_str()), 0);
    StateBox s;
    s->save_path = save.c_str();
    for (const std::string& source : {save, world.path("./game.srm"), world.path("hard.srm"), world.path("soft.srm")}) {
        SCOPED_TRACE(source);
        // Set to true first, so that the false expected below can only have come from the tool.
        bool ok = true;
        std::string err = run_quietly(hdk_import_save, s.get(), source.c_str(), &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(err, "launcher: " + source + " is the save itself; nothing imported\n");
        EXPECT_EQ(launcher_read(save), "PRECIOUS");
        // The refusal must come before the backup step, so no ".bak" may appear.
        EXPECT_FALSE(launcher_exists(save + ".bak"));
    }
}

TEST(SaveTools, EveryFailureKeepsThePlayersSave) {
    ScratchWorld world("save_failures");
    const std::string save = world.path("game.srm");
    const std::string source = world.path("incoming.sav");
    using Tool = bool (*)(LauncherState*, const char*);
    const char* const kNoBackup = "launcher: cannot back up %s; the save was kept\n";
    const char* const kNoWrite = "launcher: cannot write %s; the save was kept\n";
    struct Case {
        const char* tool_name;
        Tool tool;
        FailAt step;
        const char* file;     // the file whose step fails
        const char* message;  // %s: the save, or the source when it names it
        bool names_source;
        const char* backup;   // the ".bak" afterwards
    };
    // The last column shows how far the tool got. An import reads the source, backs up the save,
    // then writes the new one. Until the backup's rename succeeds the ".bak" still holds "OLDER
    // BACKUP"; from the write of "game.srm.tmp" on it holds "PLAYER SAVE". Clearing has only the
    // backup and the removal.
    const Case cases[] = {
        {"import", hdk_import_save, FailAt::Read, "incoming", "launcher: cannot read %s; the save was kept\n", true,
         "OLDER BACKUP"},
        {"import", hdk_import_save, FailAt::Read, "game.srm", kNoBackup, false, "OLDER BACKUP"},
        {"import", hdk_import_save, FailAt::Open, ".bak", kNoBackup, false, "OLDER BACKUP"},
        {"import", hdk_import_save, FailAt::Write, ".bak", kNoBackup, false, "OLDER BACKUP"},
        {"import", hdk_import_save, FailAt::Sync, ".bak", kNoBackup, false, "OLDER BACKUP"},
        {"import", hdk_import_save, FailAt::Close, ".bak", kNoBackup, false, "OLDER BACKUP"},
        {"import", hdk_import_save, FailAt::Rename, ".bak", kNoBackup, false, "OLDER BACKUP"},
        {"import", hdk_import_save, FailAt::Open, "game.srm.tmp", kNoWrite, false, "PLAYER SAVE"},
        {"import", hdk_import_save, FailAt::Write, "game.srm.tmp", kNoWrite, false, "PLAYER SAVE"},
        {"import", hdk_import_save, FailAt::Sync, "game.srm.tmp", kNoWrite, false, "PLAYER SAVE"},
        {"import", hdk_import_save, FailAt::Close, "game.srm.tmp", kNoWrite, false, "PLAYER SAVE"},
        {"import", hdk_import_save, FailAt::Rename, "game.srm.tmp", kNoWrite, false, "PLAYER SAVE"},
        {"clear", clear_tool, FailAt::Read, "game.srm", kNoBackup, false, "OLDER BACKUP"},
        {"clear", clear_tool, FailAt::Open, ".bak", kNoBackup, false, "OLDER BACKUP"},
        {"clear", clear_tool, FailAt::Write, ".bak", kNoBackup, false, "OLDER BACKUP"},
        {"clear", clear_tool, FailAt::Sync, ".bak", kNoBackup, false, "OLDER BACKUP"},
        {"clear", clear_tool, FailAt::Close, ".bak", kNoBackup, false, "OLDER BACKUP"},
        {"clear", clear_tool, FailAt::Rename, ".bak", kNoBackup, false, "OLDER BACKUP"},
        {"clear", clear_tool, FailAt::Remove, "game.srm", "launcher: cannot remove %s\n", false, "PLAYER SAVE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool_name) + ", " + fail_at_name(c.step) + " " + c.file);
        // All three files are written afresh for each case, because the cases that get past the
        // backup step leave a changed ".bak" behind.
        launcher_write(save, "PLAYER SAVE");
        launcher_write(save + ".bak", "OLDER BACKUP");
        launcher_write(source, "INCOMING");
        StateBox s;
        s->save_path = save.c_str();
        bool ok = true;
        std::string err;
        {
            FailingFiles failing(c.step, c.file);
            // The source is passed to both tools, and the clearing one ignores it.
            err = run_quietly(c.tool, s.get(), source.c_str(), &ok);
        }
        char want[1024];
        // The message is used as the format, so each one in the table must contain exactly one %s
        // and no other percent sign.
        snprintf(want, sizeof want, c.message, c.names_source ? source.c_str() : save.c_str());
        EXPECT_FALSE(ok);
        EXPECT_EQ(err, want);
        EXPECT_EQ(launcher_read(save), "PLAYER SAVE");
        EXPECT_EQ(launcher_read(save + ".bak"), c.backup);
        // Save and backup are both written by way of a temporary file, and neither of the two may
        // be left over after a failure.
        EXPECT_FALSE(launcher_exists(save + ".tmp"));
        EXPECT_FALSE(launcher_exists(save + ".bak.tmp"));
    }
}
