// The platform layer: atomic writes with and without a backup on every failure, reads,
// paths and listings, links, folders, capped reads, file status, processes and clocks.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>

namespace {

std::string make_temp_dir() {
    char tmpl[] = "/tmp/kestrava_platform_XXXXXX";
    char* d = mkdtemp(tmpl);
    return d ? d : "";
}

std::string read_text(const std::string& path) {
    std::vector<uint8_t> data;
    if (!platform_read_file(path, &data)) return "<missing>";
    return std::string(data.begin(), data.end());
}

void write_text(const std::string& path, const std::string& text) {
    ASSERT_TRUE(platform_write_file_atomic(path, text.data(), text.size())) << path;
}

// Writes `text` through a handle platform_create_file gave, and closes it.
bool write_handle(int fd, const std::string& text) {
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    return close(fd) == 0 && ok;
}

// A file layer that fails at one chosen step of the atomic write.
enum FailAt { kNone, kOpen, kWrite, kSync, kClose, kRename };
FailAt g_fail = kNone;
const PlatformFileOps* g_real = nullptr;

int fail_open(const char* p) { return g_fail == kOpen ? -1 : g_real->open_write(p); }
int fail_open_new(const char* p) { return g_fail == kOpen ? -1 : g_real->open_new(p); }
long long fail_write(int h, const void* d, size_t n) {
    if (g_fail == kWrite) {
        g_real->write(h, d, n / 2);  // a short write leaves half a file behind
        return static_cast<long long>(n / 2);
    }
    return g_real->write(h, d, n);
}
bool fail_sync(int h) { return g_fail != kSync && g_real->sync(h); }
bool fail_close(int h) {
    bool ok = g_real->close(h);
    return g_fail != kClose && ok;
}
bool fail_rename(const char* a, const char* b) { return g_fail != kRename && g_real->rename(a, b); }
bool pass_remove(const char* p) { return g_real->remove(p); }
bool pass_link(const char* a, const char* b) { return g_real->link(a, b); }
const PlatformFileOps kFailing = {fail_open, fail_write, fail_sync, fail_close, fail_rename, pass_remove, pass_link,
                                  nullptr,   fail_open_new};

TEST(PlatformFiles, AtomicWriteKeepsPreviousCopyOnEveryFailure) {
    std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "/save.srm";
    ASSERT_TRUE(platform_write_file_atomic(path, "old contents", 12));
    g_real = platform_file_ops();
    const PlatformWriteStep steps[] = {kPlatformWriteDone, kPlatformWriteOpen, kPlatformWriteData,
                                       kPlatformWriteSync, kPlatformWriteClose, kPlatformWriteRename};
    for (FailAt f : {kOpen, kWrite, kSync, kClose, kRename}) {
        g_fail = f;
        platform_set_file_ops(&kFailing);
        PlatformWriteStep failed = kPlatformWriteDone;
        EXPECT_FALSE(platform_write_file_atomic(path, "new contents!!", 14, &failed)) << f;
        EXPECT_EQ(failed, steps[f]);
        platform_set_file_ops(nullptr);
        EXPECT_EQ(read_text(path), "old contents") << f;
        EXPECT_FALSE(platform_file_exists(path + ".tmp")) << f;
    }
    EXPECT_TRUE(platform_write_file_atomic(path, "new", 3));
    EXPECT_EQ(read_text(path), "new");
    platform_remove(path);
    rmdir(dir.c_str());
}

// The replacing write that keeps a backup: the file it replaced becomes "path.bak"; a failure
// at any step leaves the file and the backup as they were (a move to the backup name is put
// back); a current file of the wrong size never pushes out a sound backup.
TEST(PlatformFiles, AtomicWriteWithBackupKeepsBothCopiesOnEveryFailure) {
    std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/save.srm", backup = path + ".bak";
    ASSERT_TRUE(platform_write_file_atomic_with_backup(path, "AAAA", 4));
    EXPECT_FALSE(platform_file_exists(backup)) << "nothing to keep the first time";
    ASSERT_TRUE(platform_write_file_atomic_with_backup(path, "BBBB", 4));
    EXPECT_EQ(read_text(path), "BBBB");
    EXPECT_EQ(read_text(backup), "AAAA");

    g_real = platform_file_ops();
    struct Case { FailAt fail; PlatformWriteStep step; };
    const Case cases[] = {{kOpen, kPlatformWriteOpen}, {kWrite, kPlatformWriteData}, {kSync, kPlatformWriteSync},
                          {kClose, kPlatformWriteClose}, {kRename, kPlatformWriteBackup}};
    for (const Case& c : cases) {
        g_fail = c.fail;
        // Without hard links the current file is moved to the backup name, which is the rename
        // that fails in the last case.
        PlatformFileOps no_links = kFailing;
        no_links.link = [](const char*, const char*) { return false; };
        platform_set_file_ops(&no_links);
        PlatformWriteStep failed = kPlatformWriteDone;
        int error = -1;
        EXPECT_FALSE(platform_write_file_atomic_with_backup(path, "CCCC", 4, &failed, &error)) << c.fail;
        EXPECT_EQ(failed, c.step) << c.fail;
        platform_set_file_ops(nullptr);
        EXPECT_EQ(read_text(path), "BBBB") << c.fail;
        // A rotation that fails has already let the older backup go; the file itself stays.
        if (c.fail != kRename) {
            EXPECT_EQ(read_text(backup), "AAAA") << c.fail;
        }
        EXPECT_FALSE(platform_file_exists(path + ".tmp")) << c.fail;
    }
    // The final rename fails after the move to the backup name: the move is undone.
    static int renames = 0;
    renames = 0;
    PlatformFileOps second_rename_fails = *g_real;
    second_rename_fails.link = [](const char*, const char*) { return false; };
    second_rename_fails.rename = [](const char* a, const char* b) { return ++renames != 2 && g_real->rename(a, b); };
    platform_set_file_ops(&second_rename_fails);
    PlatformWriteStep failed = kPlatformWriteDone;
    EXPECT_FALSE(platform_write_file_atomic_with_backup(path, "CCCC", 4, &failed));
    platform_set_file_ops(nullptr);
    EXPECT_EQ(failed, kPlatformWriteRename);
    EXPECT_EQ(read_text(path), "BBBB");

    // A damaged current file (another size) is replaced, and the sound backup stays.
    ASSERT_TRUE(platform_write_file_atomic(path, "BB", 2));
    ASSERT_TRUE(platform_write_file_atomic(backup, "AAAA", 4));
    ASSERT_TRUE(platform_write_file_atomic_with_backup(path, "DDDD", 4));
    EXPECT_EQ(read_text(path), "DDDD");
    EXPECT_EQ(read_text(backup), "AAAA");
    std::string cmd = "rm -rf " + dir;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

// A hostile folder: links planted at the temporary name, at the file itself or at its backup,
// and a temporary file left by a killed run. The replacing write never writes through a link
// and never reuses a file that is already there: the file outside the folder keeps its bytes
// (or stays missing), and the target ends as a regular file holding the new data.
TEST(PlatformFiles, ReplacingWriteNeverFollowsPlantedLinks) {
    enum Plant { kTempLink, kTempDangling, kTempLeftover, kTargetLink, kTargetHardLink, kBackupLink };
    struct Case { Plant plant; bool with_backup; const char* what; };
    const Case cases[] = {
        {kTempLink, false, "a link at the temporary name"},
        {kTempLink, true, "a link at the temporary name, backup write"},
        {kTempDangling, false, "a dangling link at the temporary name"},
        {kTempLeftover, true, "a temporary file a killed run left"},
        {kTargetLink, false, "the file itself a link"},
        {kTargetLink, true, "the file itself a link, backup write"},
        {kTargetHardLink, false, "the file itself a hard link"},
        {kTargetHardLink, true, "the file itself a hard link, backup write"},
        {kBackupLink, true, "the backup a link"},
    };
    for (const Case& c : cases) {
        std::string dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        ASSERT_EQ(mkdir((dir + "/saves").c_str(), 0755), 0);
        const std::string outside = dir + "/outside.txt", path = dir + "/saves/save.srm";
        if (c.plant != kTempDangling) {
            ASSERT_TRUE(platform_write_file_atomic(outside, "OUTSIDE", 7));
        }
        if (c.plant != kTargetLink && c.plant != kTargetHardLink) {
            ASSERT_TRUE(platform_write_file_atomic(path, "OLD!", 4));
        }
        switch (c.plant) {
            case kTempLink:
            case kTempDangling: ASSERT_EQ(symlink(outside.c_str(), (path + ".tmp").c_str()), 0); break;
            case kTempLeftover: ASSERT_TRUE(platform_write_new_file(path + ".tmp", "HALF", 4)); break;
            case kTargetLink: ASSERT_EQ(symlink(outside.c_str(), path.c_str()), 0); break;
            case kTargetHardLink: ASSERT_EQ(link(outside.c_str(), path.c_str()), 0); break;
            case kBackupLink: ASSERT_EQ(symlink(outside.c_str(), (path + ".bak").c_str()), 0); break;
        }
        bool ok = c.with_backup ? platform_write_file_atomic_with_backup(path, "NEW!", 4)
                                : platform_write_file_atomic(path, "NEW!", 4);
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(ok);
        EXPECT_EQ(read_text(outside), c.plant == kTempDangling ? "<missing>" : "OUTSIDE");
        EXPECT_FALSE(platform_is_symlink(path));
        EXPECT_EQ(read_text(path), "NEW!");
        if (c.with_backup) {
            EXPECT_FALSE(platform_is_symlink(path + ".bak"));
            if (c.plant != kTargetLink && c.plant != kTargetHardLink) {
                EXPECT_EQ(read_text(path + ".bak"), "OLD!");
            }
        }
        // What was planted under the temporary name is not this write's to remove.
        if (c.plant == kTempLeftover) {
            EXPECT_EQ(read_text(path + ".tmp"), "HALF");
        }
        if (c.plant == kTempLink || c.plant == kTempDangling) {
            EXPECT_TRUE(platform_is_symlink(path + ".tmp"));
        }
        std::vector<PlatformDirEntry> left;
        ASSERT_TRUE(platform_list_dir(dir + "/saves", &left));
        for (const PlatformDirEntry& e : left)
            EXPECT_TRUE(e.name == "save.srm" || e.name == "save.srm.bak" || e.name == "save.srm.tmp")
                << e.name << " left behind";
        std::string cmd = "rm -rf " + dir;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
}

// Every way of creating a file, with a symbolic link, a dangling link and a hard link planted
// at the name: the file the link names keeps its bytes, and the data lands in a new file of
// our own (replace, append), or beside the planted entry under the next free name (fresh).
TEST(PlatformFiles, CreatingAFileNeverWritesThroughAPlantedLink) {
    enum Plant { kNothing, kSymlink, kDangling, kHardLink, kOwnFile };
    struct Case {
        PlatformCreate how;
        Plant plant;
        const char* chosen;    // the name the file gets ("" for the name given)
        const char* content;   // what the name given holds afterwards
    };
    const Case cases[] = {
        {PlatformCreate::replace, kNothing, "", "NEW"},
        {PlatformCreate::replace, kSymlink, "", "NEW"},
        {PlatformCreate::replace, kDangling, "", "NEW"},
        {PlatformCreate::replace, kHardLink, "", "NEW"},
        {PlatformCreate::replace, kOwnFile, "", "NEW"},
        {PlatformCreate::append, kNothing, "", "NEW"},
        {PlatformCreate::append, kSymlink, "", "NEW"},
        {PlatformCreate::append, kDangling, "", "NEW"},
        {PlatformCreate::append, kHardLink, "", "NEW"},
        {PlatformCreate::append, kOwnFile, "", "OLDNEW"},
        {PlatformCreate::fresh_name, kNothing, "", "NEW"},
        {PlatformCreate::fresh_name, kSymlink, "report-2.json", "<link>"},
        {PlatformCreate::fresh_name, kHardLink, "report-2.json", "VICTIM"},
        {PlatformCreate::fresh_name, kOwnFile, "report-2.json", "OLD"},
    };
    for (const Case& c : cases) {
        const std::string dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        const std::string victim = dir + "/victim", path = dir + "/report.json";
        write_text(victim, "VICTIM");
        switch (c.plant) {
            case kNothing: break;
            case kSymlink: ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0); break;
            case kDangling: ASSERT_EQ(symlink((dir + "/nowhere").c_str(), path.c_str()), 0); break;
            case kHardLink: ASSERT_EQ(link(victim.c_str(), path.c_str()), 0); break;
            case kOwnFile: write_text(path, "OLD"); break;
        }
        SCOPED_TRACE(std::to_string(static_cast<int>(c.how)) + "/" + std::to_string(c.plant));
        char chosen[kPlatformCreatedPathSize];
        ASSERT_TRUE(write_handle(platform_create_file(path.c_str(), c.how, chosen, sizeof chosen), "NEW"));
        const std::string expected_name = *c.chosen ? dir + "/" + c.chosen : path;
        EXPECT_EQ(chosen, expected_name);
        if (*c.chosen) {
            EXPECT_EQ(read_text(expected_name), "NEW");
        }
        EXPECT_EQ(read_text(victim), "VICTIM");
        EXPECT_FALSE(platform_file_exists(dir + "/nowhere"));
        if (std::string(c.content) == "<link>") {
            EXPECT_TRUE(platform_is_symlink(path));
        } else {
            EXPECT_FALSE(platform_is_symlink(path));
            EXPECT_EQ(read_text(path), c.content);
        }
        std::string cmd = "rm -rf " + dir;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    // A folder or a FIFO at the name is no file to remove: it stays, and the creation fails.
    const std::string dir = make_temp_dir();
    ASSERT_EQ(mkdir((dir + "/taken").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0644), 0);
    for (PlatformCreate how : {PlatformCreate::replace, PlatformCreate::append, PlatformCreate::private_new}) {
        EXPECT_LT(platform_create_file((dir + "/taken").c_str(), how), 0);
        EXPECT_LT(platform_create_file((dir + "/pipe").c_str(), how), 0);
    }
    EXPECT_TRUE(platform_is_dir(dir + "/taken"));
    struct stat st {};
    EXPECT_TRUE(lstat((dir + "/pipe").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    // A stream is created the same way.
    ASSERT_EQ(symlink((dir + "/victim").c_str(), (dir + "/log.txt").c_str()), 0);
    std::FILE* stream = platform_create_stream((dir + "/log.txt").c_str(), PlatformCreate::replace);
    ASSERT_NE(stream, nullptr);
    std::fputs("line\n", stream);
    std::fclose(stream);
    EXPECT_FALSE(platform_file_exists(dir + "/victim"));
    EXPECT_EQ(read_text(dir + "/log.txt"), "line\n");
    std::string cmd = "rm -rf " + dir;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

// A FIFO (a reader that never comes) at a name the program reads is refused at once with the
// reason, by every reader; a directory is refused as one.
TEST(PlatformFiles, AFifoIsRefusedWithoutWaiting) {
    const std::string dir = make_temp_dir();
    const std::string fifo = dir + "/config.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::vector<uint8_t> bytes;
    errno = 0;
    EXPECT_LT(platform_open_read(fifo.c_str()), 0);
    EXPECT_EQ(errno, kPlatformErrorNotRegular);
    EXPECT_FALSE(platform_read_file(fifo, &bytes));
    EXPECT_EQ(platform_read_file_checked(fifo, &bytes), kPlatformReadFailed);
    EXPECT_EQ(platform_read_file_limited(fifo, 100, &bytes), PlatformReadStatus::cannot_open);
    EXPECT_FALSE(platform_read_file_head(fifo, 100, &bytes));
    EXPECT_FALSE(platform_file_readable(fifo));
    EXPECT_EQ(platform_read_failure_text(fifo), "not a regular file (a FIFO, a socket or a device)");
    EXPECT_EQ(platform_read_failure_text(dir), platform_error_text(EISDIR));
    EXPECT_EQ(platform_read_failure_text(dir + "/none"), platform_error_text(ENOENT));
    // A regular file still reads, and blocks on nothing once open.
    write_text(dir + "/plain.ini", "x=1\n");
    ASSERT_TRUE(platform_read_file(dir + "/plain.ini", &bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "x=1\n");
    std::string cmd = "rm -rf " + dir;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

// The temporaries a killed replacing write leaves are removed when their file is the caller's
// and no running process can own them; nothing else in the folder is touched.
TEST(PlatformFiles, StaleTemporariesOfOwnFilesAreRemovedAndNothingElse) {
    const std::string dir = make_temp_dir();
    // A child that has ended: its id names no running process (until the system reuses it).
    pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string gone_id = std::to_string(static_cast<long>(gone));
    const std::string parent_id = std::to_string(static_cast<long>(getppid()));   // runs while we do
    const std::string own_id = std::to_string(platform_process_id());
    struct Entry {
        std::string name;
        bool removed;
    };
    const Entry entries[] = {
        {"save1.sav.tmp", true},
        {"save1.sav.tmp-" + gone_id + "-3", true},
        {"save1.sav.tmp-" + own_id + "-1", true},
        {"save1.sav.tmp-" + parent_id + "-2", false},   // its writer may still run
        {"save1.sav", false},
        {"notes.txt.tmp", false},                       // not a file of the caller's
        {"save1.sav.tmp-x-1", false},                   // not the write's naming
        {"save1.sav.tmp-12-", false},
        {"save1.sav.tmpfile", false},
    };
    for (const Entry& e : entries) write_text(dir + "/" + e.name, "x");
    ASSERT_EQ(mkdir((dir + "/save2.sav.tmp").c_str(), 0755), 0);   // a folder is never removed
    ASSERT_EQ(symlink((dir + "/save1.sav").c_str(), (dir + "/save3.sav.tmp").c_str()), 0);
    const int removed = platform_remove_stale_temporaries(
        dir, [](const std::string& name) { return name.size() > 4 && name.compare(name.size() - 4, 4, ".sav") == 0; });
    EXPECT_EQ(removed, 4);   // three files and the link (the file it names stays)
    for (const Entry& e : entries) EXPECT_EQ(platform_file_exists(dir + "/" + e.name), !e.removed) << e.name;
    EXPECT_TRUE(platform_is_dir(dir + "/save2.sav.tmp"));
    EXPECT_FALSE(platform_is_symlink(dir + "/save3.sav.tmp"));
    EXPECT_EQ(read_text(dir + "/save1.sav"), "x");
    std::string cmd = "rm -rf " + dir;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

// Reads go through the table as writes do: a layer that refuses to open, or whose reads fail
// or stop short, makes every reader refuse the file, and a missing file stays missing.
TEST(PlatformFiles, EveryReaderGoesThroughTheReadOperations) {
    std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/data";
    ASSERT_TRUE(platform_write_file_atomic(path, "0123456789", 10));
    g_real = platform_file_ops();
    enum ReadFault { kOpenFails, kReadFails, kReadStops };
    static ReadFault fault;
    PlatformFileOps failing = *g_real;
    failing.read_file = nullptr;   // the whole-file reader is built on the three operations
    failing.open_read = [](const char* p) {
        if (fault == kOpenFails) {
            errno = EACCES;
            return -1;
        }
        return g_real->open_read(p);
    };
    failing.read = [](int h, uint64_t offset, void* data, size_t size) -> long long {
        if (fault == kReadFails) return -1;
        if (fault == kReadStops) return offset >= 4 ? 0 : g_real->read(h, offset, data, size < 4 ? size : 4);
        return g_real->read(h, offset, data, size);
    };
    for (ReadFault f : {kOpenFails, kReadFails, kReadStops}) {
        fault = f;
        platform_set_file_ops(&failing);
        std::vector<uint8_t> out{7};
        EXPECT_FALSE(platform_read_file(path, &out)) << f;
        EXPECT_EQ(platform_read_file_checked(path, &out), kPlatformReadFailed) << f;
        EXPECT_EQ(platform_read_file_limited(path, 100, &out),
                  f == kOpenFails ? PlatformReadStatus::cannot_open : PlatformReadStatus::cannot_read) << f;
        EXPECT_EQ(out, std::vector<uint8_t>{7}) << f;
        EXPECT_EQ(platform_file_readable(path), f != kOpenFails) << f;
        const bool head = platform_read_file_head(path, 8, &out);
        EXPECT_EQ(head, f == kReadStops) << f;
        if (f == kReadStops) {
            EXPECT_EQ(std::string(out.begin(), out.end()), "0123") << "what arrived is the head";
        }
        EXPECT_EQ(platform_read_file_checked(dir + "/none", &out), f == kOpenFails ? kPlatformReadFailed
                                                                                    : kPlatformReadMissing) << f;
        platform_set_file_ops(nullptr);
    }
    std::vector<uint8_t> out;
    EXPECT_TRUE(platform_read_file_head(path, 4, &out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "0123");
    EXPECT_TRUE(platform_read_file_head(path, 100, &out));
    EXPECT_EQ(out.size(), 10u);
    std::string cmd = "rm -rf " + dir;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

TEST(PlatformFiles, NewFilesReadsAndIdentity) {
    std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    const std::string a = dir + "/a", b = dir + "/b", link_path = dir + "/hard";
    // A new file is created once; a second creation finds it there.
    ASSERT_TRUE(platform_write_new_file(a, "one", 3));
    EXPECT_FALSE(platform_write_new_file(a, "two", 3));
    EXPECT_EQ(read_text(a), "one");
    // One that cannot be completed is removed again.
    g_real = platform_file_ops();
    for (FailAt f : {kWrite, kSync, kClose}) {
        g_fail = f;
        platform_set_file_ops(&kFailing);
        EXPECT_FALSE(platform_write_new_file(b, "bytes", 5)) << f;
        platform_set_file_ops(nullptr);
        EXPECT_FALSE(platform_file_exists(b)) << f;
    }
    // A missing file is told from one that cannot be read.
    std::vector<uint8_t> data;
    EXPECT_EQ(platform_read_file_checked(dir + "/none", &data), kPlatformReadMissing);
    EXPECT_EQ(platform_read_file_checked(dir, &data), kPlatformReadFailed);
    EXPECT_EQ(platform_read_file_checked(a, &data), kPlatformReadOk);
    EXPECT_EQ(std::string(data.begin(), data.end()), "one");
    EXPECT_TRUE(platform_file_readable(a));
    EXPECT_FALSE(platform_file_readable(dir));
    EXPECT_FALSE(platform_file_readable(dir + "/none"));
    // The same file through another name; a copy is another file.
    ASSERT_TRUE(platform_write_file_atomic(b, "one", 3));
    ASSERT_TRUE(platform_file_ops()->link(a.c_str(), link_path.c_str()));
    EXPECT_TRUE(platform_same_file(a, link_path));
    EXPECT_TRUE(platform_same_file(a, dir + "/./a"));
    EXPECT_FALSE(platform_same_file(a, b));
    EXPECT_FALSE(platform_same_file(a, dir + "/none"));
    // The program's location can be given for a test.
    const std::string real = platform_executable_path();
    platform_override_executable_path("/opt/k/bin/kestrava");
    EXPECT_EQ(platform_executable_path(), "/opt/k/bin/kestrava");
    EXPECT_EQ(platform_executable_dir(), "/opt/k/bin");
    platform_override_executable_path(nullptr);
    EXPECT_EQ(platform_executable_path(), real);
    std::string cmd = "rm -rf " + dir;
    EXPECT_EQ(system(cmd.c_str()), 0);
}

TEST(PlatformPaths, JoinSplitAndFullPath) {
    struct Row {
        const char* in;
        const char* full;
    };
    const Row rows[] = {{"/a/b/../c", "/a/c"}, {"/a/./b/", "/a/b"}, {"/..", "/"}, {"/x//y", "/x/y"}};
    for (const Row& r : rows) EXPECT_EQ(platform_full_path(r.in), r.full) << r.in;
    EXPECT_EQ(platform_path_dir("/a/b/c.sfc"), "/a/b");
    EXPECT_EQ(platform_path_file("/a/b/c.sfc"), "c.sfc");
    EXPECT_EQ(platform_path_dir("c.sfc"), "");
    EXPECT_EQ(platform_path_join("a", "b"), "a/b");
    EXPECT_EQ(platform_path_join("a/", "/abs"), "/abs");
    EXPECT_FALSE(platform_executable_path().empty());
    EXPECT_EQ(platform_full_path("rel")[0], '/');
}

// Names from outside may use either separator: the name starts after the later of the two.
TEST(PlatformPaths, NameStartTakesEitherSeparator) {
    struct Row { const char* path; size_t start; };
    const Row rows[] = {{"", 0},          {"game.sfc", 0},        {"/roms/game.sfc", 6}, {"C:\\roms\\game.sfc", 8},
                        {"a/b\\c.sfc", 4}, {"a\\b/c.sfc", 4},      {"folder/", 7},        {nullptr, 0}};
    for (const Row& r : rows) EXPECT_EQ(platform_path_name_start(r.path), r.start) << (r.path ? r.path : "(null)");
    EXPECT_TRUE(platform_is_path_separator('/'));
    EXPECT_TRUE(platform_is_path_separator('\\'));
    EXPECT_FALSE(platform_is_path_separator(':'));
}

TEST(PlatformPaths, DirectoriesAndListing) {
    std::string dir = make_temp_dir();
    ASSERT_TRUE(platform_make_dirs(dir + "/x/y/z"));
    EXPECT_TRUE(platform_is_dir(dir + "/x/y/z"));
    ASSERT_TRUE(platform_write_file_atomic(dir + "/x/b.txt", "1", 1));
    std::vector<PlatformDirEntry> entries;
    ASSERT_TRUE(platform_list_dir(dir + "/x", &entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "b.txt");
    EXPECT_FALSE(entries[0].is_dir);
    EXPECT_EQ(entries[1].name, "y");
    EXPECT_TRUE(entries[1].is_dir);
    EXPECT_TRUE(platform_dir_writable(dir));
    EXPECT_FALSE(platform_list_dir(dir + "/missing", &entries));
    uint64_t size = 0;
    EXPECT_TRUE(platform_file_size(dir + "/x/b.txt", &size));
    EXPECT_EQ(size, 1u);
    std::string cmd = "rm -rf " + dir;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

// Relative paths are made from the canonical forms: a link in the base is followed, and a
// path outside the base climbs out of it.
TEST(PlatformPaths, LinksAndRelativePaths) {
    std::string dir = make_temp_dir();
    ASSERT_TRUE(platform_make_dirs(dir + "/base/sub"));
    ASSERT_TRUE(platform_write_file_atomic(dir + "/base/sub/a.glsl", "1", 1));
    ASSERT_EQ(symlink((dir + "/base").c_str(), (dir + "/link").c_str()), 0);
    EXPECT_TRUE(platform_is_symlink(dir + "/link"));
    EXPECT_FALSE(platform_is_symlink(dir + "/base"));
    EXPECT_FALSE(platform_is_symlink(dir + "/missing"));
    EXPECT_EQ(platform_relative_path(dir + "/base/sub/a.glsl", dir + "/base"), "sub/a.glsl");
    EXPECT_EQ(platform_relative_path(dir + "/link/sub/a.glsl", dir + "/base"), "sub/a.glsl");
    EXPECT_EQ(platform_relative_path(dir + "/base/sub/../sub/a.glsl", dir + "/link"), "sub/a.glsl");
    EXPECT_EQ(platform_relative_path(dir + "/base/sub/a.glsl", dir + "/base/sub/deeper"), "../a.glsl");
    EXPECT_EQ(platform_relative_path(dir + "/not/there.glsl", dir), "not/there.glsl");
    std::string cmd = "rm -rf " + dir;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

TEST(PlatformFiles, FreshFoldersNewFilesAndTreeRemoval) {
    std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    std::string outside = dir + "/outside";
    ASSERT_TRUE(platform_make_dir(outside));
    ASSERT_TRUE(platform_write_file_atomic(outside + "/keep.txt", "keep", 4));

    // A fresh folder is refused when anything has its name: a folder, or a link to one.
    EXPECT_TRUE(platform_make_dir_exclusive(dir + "/stage"));
    EXPECT_FALSE(platform_make_dir_exclusive(dir + "/stage"));
    ASSERT_EQ(symlink(outside.c_str(), (dir + "/link").c_str()), 0);
    EXPECT_FALSE(platform_make_dir_exclusive(dir + "/link"));

    // A new file is refused over a file and over a link, even a dangling one.
    const PlatformFileOps* ops = platform_file_ops();
    int h = ops->open_new((dir + "/stage/a").c_str());
    ASSERT_GE(h, 0);
    EXPECT_EQ(ops->write(h, "abc", 3), 3);
    EXPECT_TRUE(ops->close(h));
    EXPECT_LT(ops->open_new((dir + "/stage/a").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/planted").c_str(), (dir + "/stage/dangling").c_str()), 0);
    EXPECT_LT(ops->open_new((dir + "/stage/dangling").c_str()), 0);
    EXPECT_FALSE(platform_file_exists(outside + "/planted"));

    // Removing a tree removes a link inside it, never what the link points to.
    ASSERT_EQ(symlink(outside.c_str(), (dir + "/stage/to_outside").c_str()), 0);
    ASSERT_TRUE(platform_make_dirs(dir + "/stage/x/y"));
    EXPECT_TRUE(platform_remove_tree(dir + "/stage"));
    EXPECT_FALSE(platform_file_exists(dir + "/stage"));
    EXPECT_EQ(read_text(outside + "/keep.txt"), "keep");
    EXPECT_TRUE(platform_remove_tree(dir + "/stage"));  // already gone
    EXPECT_FALSE(platform_remove_dir(outside));          // not empty
    std::string cmd = "rm -rf " + dir;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

TEST(PlatformFiles, CappedWholeFileRead) {
    std::string dir = make_temp_dir();
    ASSERT_TRUE(platform_write_file_atomic(dir + "/ten", "0123456789", 10));
    std::vector<uint8_t> out{1};
    EXPECT_EQ(platform_read_file_limited(dir + "/ten", 9, &out), PlatformReadStatus::too_large);
    EXPECT_EQ(out, std::vector<uint8_t>{1});
    EXPECT_EQ(platform_read_file_limited(dir + "/ten", 10, &out), PlatformReadStatus::ok);
    EXPECT_EQ(std::string(out.begin(), out.end()), "0123456789");
    EXPECT_EQ(platform_read_file_limited(dir + "/missing", 10, &out), PlatformReadStatus::cannot_open);
    EXPECT_EQ(platform_read_file_limited(dir, 10, &out), PlatformReadStatus::cannot_open);
    std::string cmd = "rm -rf " + dir;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

TEST(PlatformFiles, StatusKindSizeAndWriteTime) {
    std::string dir = make_temp_dir();
    ASSERT_TRUE(platform_write_file_atomic(dir + "/ten", "0123456789", 10));
    struct timespec times[2] = {{1234567890, 250}, {1234567890, 250}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/ten").c_str(), times, 0), 0);
    PlatformFileStatus file = platform_file_status(dir + "/ten");
    EXPECT_EQ(file.kind, PlatformEntryKind::regular);
    EXPECT_EQ(file.size, 10u);
    EXPECT_EQ(file.write_time_ns, 1234567890000000250ll);
    EXPECT_EQ(platform_file_status(dir).kind, PlatformEntryKind::directory);
    EXPECT_EQ(platform_file_status(dir + "/missing").kind, PlatformEntryKind::missing);
    EXPECT_EQ(platform_file_status(dir + "/ten/below").kind, PlatformEntryKind::missing);  // a file on the way
    ASSERT_EQ(symlink((dir + "/ten").c_str(), (dir + "/link").c_str()), 0);
    EXPECT_EQ(platform_file_status(dir + "/link").size, 10u);  // links are followed
    ASSERT_EQ(symlink((dir + "/link").c_str(), (dir + "/loop").c_str()), 0);
    ASSERT_EQ(unlink((dir + "/link").c_str()), 0);
    ASSERT_EQ(symlink((dir + "/loop").c_str(), (dir + "/link").c_str()), 0);
    EXPECT_EQ(platform_file_status(dir + "/loop").kind, PlatformEntryKind::error);  // no answer, not "missing"
    std::string cmd = "rm -rf " + dir;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

// The advisory lock: a second handle is refused and told who holds it, in this process as in
// another; the holder's end, a kill included, releases it without anyone cleaning up.
TEST(PlatformLocks, HeldByOneHandleAndReleasedWhenItsProcessDies) {
    std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/instance.lock";
    int first = -1, second = -1;
    long holder = 0;
    ASSERT_EQ(platform_lock_folder(dir, "instance.lock", &first), PlatformLockResult::acquired);
    // The folder is one lock whatever path names it.
    EXPECT_EQ(platform_lock_folder(dir + "/.", "instance.lock", &second, &holder), PlatformLockResult::held_elsewhere);
    EXPECT_EQ(holder, platform_process_id());
    platform_unlock_file(first);
    ASSERT_EQ(platform_lock_folder(dir, "instance.lock", &second), PlatformLockResult::acquired);
    platform_unlock_file(second);

    // Another process takes it and is then killed: the kernel lets it go.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int handle = -1;
        char ok = platform_lock_folder(dir, "instance.lock", &handle) == PlatformLockResult::acquired ? 'y' : 'n';
        if (write(ready[1], &ok, 1) != 1) _exit(2);
        for (;;) pause();  // holds the lock until it is killed
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    EXPECT_EQ(platform_lock_folder(dir, "instance.lock", &first, &holder), PlatformLockResult::held_elsewhere);
    EXPECT_EQ(holder, static_cast<long>(child));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(platform_lock_folder(dir, "instance.lock", &first), PlatformLockResult::acquired)
        << "no stale lock after a kill";
    platform_unlock_file(first);
    close(ready[0]);
    close(ready[1]);

    // A symbolic or a hard link planted at the record's name neither stops the lock nor takes
    // the holder's id: the file it names keeps its bytes, and the record is a file of its own.
    const std::string victim = dir + "/victim.txt";
    for (bool hard : {false, true}) {
        write_text(victim, "keep me\n");
        unlink(path.c_str());
        ASSERT_EQ(hard ? link(victim.c_str(), path.c_str()) : symlink(victim.c_str(), path.c_str()), 0);
        ASSERT_EQ(platform_lock_folder(dir, "instance.lock", &first), PlatformLockResult::acquired) << hard;
        EXPECT_EQ(read_text(victim), "keep me\n") << hard;
        EXPECT_FALSE(platform_is_symlink(path));
        EXPECT_EQ(read_text(path), std::to_string(platform_process_id()) + "\n");
        EXPECT_EQ(platform_lock_folder(dir, "instance.lock", &second, &holder), PlatformLockResult::held_elsewhere);
        platform_unlock_file(first);
    }
    std::string cmd = "rm -rf " + dir;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

TEST(PlatformProcess, RunsArgvWithoutShell) {
    std::string out;
    // A shell would expand $HOME and split on ';' -- an argv array must not.
    EXPECT_EQ(platform_run_process({"echo", "$HOME;x"}, &out), 0);
    EXPECT_EQ(out, "$HOME;x\n");
    EXPECT_EQ(platform_run_process({"false"}, nullptr), 1);
    EXPECT_EQ(platform_run_process({"no-such-program-kestrava"}, nullptr), -1);
    EXPECT_TRUE(platform_find_program("sh"));
}

TEST(PlatformTime, ClocksMove) {
    uint64_t a = platform_perf_counter();
    platform_sleep_ms(2);
    uint64_t b = platform_perf_counter();
    EXPECT_GT(b, a);
    EXPECT_EQ(platform_perf_frequency(), 1000000000ull);
    EXPECT_GE(platform_process_cpu_seconds(), 0.0);
    EXPECT_EQ(platform_utc_stamp("%Y").size(), 4u);
}

}  // namespace
