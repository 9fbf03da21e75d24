// The installer: a package made here is published byte for byte, every refusal leaves the
// mods root as it was, and damaged archives never get further than a message.
#include "common/log_capture.h"
#include "mods/installer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

#include "mods/catalog.h"
#include "mods/runtime_record.h"
#include "mods/support/mods_files.h"
#include "mods/support/zip_builder.h"
#include "platform/platform.h"

namespace {

// KESTRAVA_SOURCE_DIR has to be a string literal, since it is joined to the path by literal
// concatenation. The tests read this folder only as a source and compare installed trees with it.
const std::string kDemoTree = KESTRAVA_SOURCE_DIR "/tests/mods/data/demo.pack";

std::string read_text(const std::string& path) {
    std::vector<uint8_t> b;
    platform_read_file(path, &b);
    return std::string(b.begin(), b.end());
}

// The demo tree as archive members in listing order: folders as directory members, small
// files stored, the rest compressed; plus an empty folder that exists only in the archive.
std::vector<ZipMember> demo_members() {
    std::vector<ZipMember> out;
    // tree_listing gives the relative path and content of each entry, with the content "<dir>"
    // marking a folder. The trailing slash added to the name below is what makes a ZIP member a
    // folder.
    for (const auto& [rel, content] : tree_listing(kDemoTree)) {
        ZipMember m;
        m.method = 0;
        if (content == "<dir>") {
            m.name = rel + "/";
        } else {
            m.name = rel;
            m.data.assign(content.begin(), content.end());
            // Method 8 is deflate and 0 is stored, so a file of 64 bytes stays stored and one of
            // 65 is compressed. Later cases depend on the split: the stored size mismatch needs
            // readme.txt stored, and the inflate failures need music/tracks.txt compressed.
            if (m.data.size() > 64) m.method = 8;
        }
        out.push_back(m);
    }
    ZipMember extras;
    extras.name = "extras/";
    extras.method = 0;
    out.push_back(extras);
    return out;
}

// Names are compared exactly, so a folder is found only with its slash, as "extras/". The callers
// use the result without a null check and must ask for a member that exists. The pointer lasts
// until the vector grows or is copied over.
ZipMember* member(std::vector<ZipMember>& members, const std::string& name) {
    for (ZipMember& m : members) {
        if (m.name == name) return &m;
    }
    return nullptr;
}

// Only the data changes here. Checksum and sizes are left unset, so that the archive stays
// consistent and a refusal comes from what the manifest says.
void set_manifest(std::vector<ZipMember>& members, const std::string& text) {
    member(members, "manifest.toml")->data = bytes_of(text);
}

// Swaps the first quoted id and the first quoted version in the demo manifest. The lengths include
// both quotes: demo.pack is 9 characters plus 2, 1.2.0 is 5 plus 2. The new values go in raw, with
// no TOML escaping, and std::string::replace throws if the demo manifest no longer holds these
// exact texts.
std::string demo_manifest_with(const std::string& id, const std::string& version) {
    std::string text = read_text(kDemoTree + "/manifest.toml");
    text.replace(text.find("\"demo.pack\""), 11, "\"" + id + "\"");
    text.replace(text.find("\"1.2.0\""), 7, "\"" + version + "\"");
    return text;
}

// The word "untouched" is a marker: a refused install has to leave both outputs alone, and a write
// of even an empty string would show. The ok member has no default and is set by install().
struct Result {
    bool ok;
    std::string error, id = "untouched", version = "untouched";
};

// Each test gets its own temporary folder, with the archives beside the mods root rather than in
// it, so listings of root_ show only what the installer did. The helpers and paths are public
// because the refusal cases reach them through an Installer reference, which protected access
// would not allow from a derived test class.
class Installer : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = make_temp_dir("install");
        root_ = dir_ + "/mods";
        std::filesystem::create_directories(root_ + "/packages");  // as the catalog scan leaves it
    }
    void TearDown() override { remove_tree(dir_); }

  public:
    // A second call with the same name overwrites the first archive. A test that needs two
    // archives at once must name them apart.
    std::string write_archive(const std::vector<ZipMember>& members, const std::string& name = "demo.snesmod") {
        std::string path = dir_ + "/" + name;
        write_bytes(path, zip_build(members).bytes);
        return path;
    }
    Result install(const std::string& archive, bool replace = false) {
        Result r;
        r.ok = mods_install_archive(root_, archive, &r.id, &r.version, &r.error, replace);
        return r;
    }
    // The published layout is packages, then the id, then the version. The path is fixed to the
    // demo manifest's values, so it does not fit archives built with demo_manifest_with.
    std::string installed() const { return root_ + "/packages/demo.pack/1.2.0"; }

  public:
    std::string dir_, root_;
};

TEST_F(Installer, PublishesTheSourceTreeByteForByte) {
    Result r = install(write_archive(demo_members()));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.id, "demo.pack");
    EXPECT_EQ(r.version, "1.2.0");
    std::map<std::string, std::string> expect = tree_listing(kDemoTree);
    // The empty folder exists only in the archive, so it has to be added to the listing of the
    // source tree before the two can be equal.
    expect["extras"] = "<dir>";
    EXPECT_EQ(tree_listing(installed()), expect);
    // Nothing else in the mods root: no staging folder is left.
    std::vector<PlatformDirEntry> top;
    ASSERT_TRUE(platform_list_dir(root_, &top));
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].name, "packages");
}

TEST_F(Installer, CreatesAMissingModsRootAndRemovesItAfterAFailure) {
    remove_tree(root_);
    std::vector<ZipMember> bad = demo_members();
    // An explicit checksum goes into the archive in place of the computed one, so the install
    // fails on a member's content after the manifest has been accepted as present. The root it had
    // to create must then go too.
    member(bad, "readme.txt")->crc32 = 1;
    Result r = install(write_archive(bad));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(platform_file_exists(root_));
    r = install(write_archive(demo_members()));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(platform_is_regular_file(installed() + "/manifest.toml"));
}

TEST_F(Installer, RefusalsLeaveNothingBehind) {
    // The archive is made by a function because its path is known only once the fixture has its
    // temporary folder. The error is a std::string, not a C string, so that an expected message
    // can contain a NUL.
    struct Case {
        const char* name;
        std::function<std::string(Installer&)> archive;  // makes the archive, returns its path
        std::string error;                               // "@" stands for the archive path
    };
    using M = std::vector<ZipMember>;
    // Turns an edit of the member list into an archive factory. Each call starts from fresh demo
    // members, so the cases cannot affect one another. The edit and file name are captured by
    // value because the returned function outlives this call.
    auto with = [](std::function<void(M&)> edit, std::string file = "demo.snesmod") {
        return [edit, file](Installer& t) {
            M m = demo_members();
            edit(m);
            return t.write_archive(m, file);
        };
    };
    // Several cases sit one step past a limit: a version of 32 nines against 31 bytes, an id of 96
    // letters against 95, which the message then cuts to 80 and an ellipsis. For the NUL version,
    // the explicit lengths 3 and 56 keep the bytes after the NUL, where a plain literal would end.
    // A file named just ".snesmod" counts as having no extension.
    const Case cases[] = {
        {"zip extension", with([](M&) {}, "demo.zip"), "SNES mod archives must use the .snesmod extension"},
        {"upper-case extension", with([](M&) {}, "demo.SNESMOD"), "SNES mod archives must use the .snesmod extension"},
        {"no extension", with([](M&) {}, ".snesmod"), "SNES mod archives must use the .snesmod extension"},
        {"missing archive", [](Installer& t) { return t.dir_ + "/absent.snesmod"; }, "cannot open @"},
        {"archive too large (sparse)",
         [](Installer& t) {
             std::string p = t.dir_ + "/huge.snesmod";
             write_bytes(p, {});
             // One byte more than 0x10000000, which is 256 MiB. Growing an empty file this way
             // fills it with zeros that take little or no disk space where the file system
             // supports sparse files.
             std::filesystem::resize_file(p, 0x10000001);
             return p;
         },
         "archive is too large"},
        {"bad CRC", with([](M& m) { member(m, "readme.txt")->crc32 = zlib_crc32(member(m, "readme.txt")->data) ^ 1; }),
         "ZIP entry checksum failed: readme.txt"},
        {"traversal name", with([](M& m) { m.push_back(zip_member("../evil.txt", "x")); }),
         "unsafe ZIP path: ../evil.txt"},
        {"symbolic link", with([](M& m) {
             ZipMember link = zip_member("music/link", "/etc", 0);
             // The upper 16 bits of the external attributes carry the Unix mode. Octal 0120000 is
             // the file type of a symbolic link and 0777 its permissions; the member's data,
             // "/etc", would be the link target.
             link.external_attributes = 0120777u << 16;
             m.push_back(link);
         }),
         "ZIP entry is a symbolic link: music/link"},
        {"duplicate member", with([](M& m) { m.push_back(zip_member("./readme.txt", "other")); }),
         "duplicate ZIP entry: ./readme.txt"},
        {"manifest only in a folder", with([](M& m) { member(m, "manifest.toml")->name = "pack/manifest.toml"; }),
         "archive has no root manifest.toml"},
        {"manifest as a folder", with([](M& m) {
             ZipMember* man = member(m, "manifest.toml");
             // The slash makes the member a folder, and a folder carries no data, so that is
             // cleared as well. The name alone must not satisfy the search for a root manifest.
             man->name = "manifest.toml/";
             man->data.clear();
         }),
         "archive has no root manifest.toml"},
        {"oversize total (declared)", with([](M& m) { member(m, "extras/")->uncompressed_size = 0x10000000u; }),
         "expanded archive exceeds the size limit"},
        {"encrypted member", with([](M& m) { member(m, "readme.txt")->flags = 1; }),
         "encrypted ZIP entries are not supported"},
        {"invalid manifest", with([](M& m) { set_manifest(m, "format_version = 2\n"); }),
         "invalid or unsupported manifest field 'format_version' on line 1"},
        {"engine-owned id",
         with([](M& m) { set_manifest(m, demo_manifest_with("velkor.diagnostics.coverage", "1.0.0")); }),
         "Coverage Capture is an engine-owned mod; it cannot be replaced by a package."},
        {"version with a slash", with([](M& m) { set_manifest(m, demo_manifest_with("demo.pack", "1/2")); }),
         "package version '1/2' cannot be used as a directory name"},
        {"version ..", with([](M& m) { set_manifest(m, demo_manifest_with("demo.pack", "..")); }),
         "package version '..' cannot be used as a directory name"},
        {"version with a NUL",
         with([](M& m) { set_manifest(m, demo_manifest_with("demo.pack", std::string("1\0x", 3))); }),
         std::string("package version '1\0x' cannot be used as a directory name", 56)},
        {"version too long", with([](M& m) { set_manifest(m, demo_manifest_with("demo.pack", std::string(32, '9'))); }),
         "manifest version is longer than 31 bytes"},
        {"version ...", with([](M& m) { set_manifest(m, demo_manifest_with("demo.pack", "...")); }),
         "package version '...' cannot be used as a directory name"},
        {"id too long", with([](M& m) { set_manifest(m, demo_manifest_with(std::string(96, 'd'), "1.2.0")); }),
         "manifest is missing required package fields: id '" + std::string(80, 'd') +
             "...' may hold only a-z, 0-9, '-', '_' and '.' (1 to 95 bytes, not beginning or ending with '.')"},
        {"id ../evil", with([](M& m) { set_manifest(m, demo_manifest_with("../evil", "1.2.0")); }),
         "manifest is missing required package fields: id '../evil' may hold only a-z, 0-9, '-', '_' and '.' (1 to 95 "
         "bytes, not beginning or ending with '.')"},
        {"stored size mismatch", with([](M& m) { member(m, "readme.txt")->uncompressed_size = 34; }),
         "stored ZIP entry has inconsistent size"},
        {"local header out of the archive",
         with([](M& m) { member(m, "readme.txt")->local_header_offset = 0xFFFFFFF0u; }), "ZIP local entry is invalid"},
        {"local header elsewhere", with([](M& m) { member(m, "readme.txt")->local_header_offset = 1; }),
         "ZIP local entry is invalid"},
        {"payload out of the archive", with([](M& m) { member(m, "readme.txt")->compressed_size = 0xFFFFFFF0u; }),
         "ZIP entry payload is invalid"},
        {"declared size too small for the stream", with([](M& m) {
             ZipMember* t = member(m, "music/tracks.txt");
             // The stream holds one byte more than is declared. The expected error is the one for
             // inflating, so the excess has to be noticed while unpacking, before a checksum is
             // compared.
             t->uncompressed_size = static_cast<uint32_t>(t->data.size() - 1);
         }),
         "cannot inflate ZIP entry: music/tracks.txt"},
    };
    for (const Case& c : cases) {
        // Taken anew for each case, so a case that leaves something behind is reported by itself
        // and does not make the following ones fail too.
        std::map<std::string, std::string> before = tree_listing(root_);
        std::string path = c.archive(*this);
        Result r = install(path);
        std::string error = c.error;
        // The temporary path is not known when the table is written, so the placeholder is filled
        // in here. Only the first "@" is replaced.
        if (error.find('@') != std::string::npos) error.replace(error.find('@'), 1, path);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.error, error) << c.name;
        EXPECT_EQ(r.id, "untouched") << c.name;
        EXPECT_EQ(r.version, "untouched") << c.name;
        EXPECT_EQ(tree_listing(root_), before) << c.name;
    }
}

TEST_F(Installer, AlreadyInstalledKeepsTheFirstCopy) {
    ASSERT_TRUE(install(write_archive(demo_members())).ok);
    std::map<std::string, std::string> first = tree_listing(root_);
    std::vector<ZipMember> changed = demo_members();
    // Id and version stay the same while the content differs. The refusal therefore rests on the
    // pair of id and version, and the listing would show if any new content had slipped in.
    member(changed, "readme.txt")->data = bytes_of("second copy\n");
    std::string path = write_archive(changed);
    Result again = install(path);
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.error, "demo.pack 1.2.0 is already installed");
    EXPECT_EQ(tree_listing(root_), first);

    // The same archive is accepted once replacing is allowed. The count of entries in the root
    // below then shows that neither a staging nor a set-aside folder remains.
    Result replaced = install(path, true);
    ASSERT_TRUE(replaced.ok) << replaced.error;
    EXPECT_EQ(read_text(installed() + "/readme.txt"), "second copy\n");
    std::vector<PlatformDirEntry> top;
    platform_list_dir(root_, &top);
    EXPECT_EQ(top.size(), 1u);
}

TEST_F(Installer, DamagedCompressedDataIsCaught) {
    std::vector<ZipMember> members = demo_members();
    ZipImage img = zip_build(members);
    // Finds the member's position because payload_offsets runs parallel to the member list. The
    // search has no end check and relies on music/tracks.txt being in the demo tree.
    size_t index = 0;
    while (members[index].name != "music/tracks.txt") ++index;
    // Flips a single bit 200 bytes into the compressed payload, which must be longer than that for
    // the change to land in it. The headers and the recorded checksum stay as they were.
    img.bytes[img.payload_offsets[index] + 200] ^= 0x10;
    write_bytes(dir_ + "/flip.snesmod", img.bytes);
    std::map<std::string, std::string> before = tree_listing(root_);
    Result r = install(dir_ + "/flip.snesmod");
    EXPECT_FALSE(r.ok);
    // Both messages are right: the flipped bit may break the deflate stream, or leave one that
    // still unpacks but yields other bytes, which only the checksum reveals.
    EXPECT_TRUE(r.error == "cannot inflate ZIP entry: music/tracks.txt" ||
                r.error == "ZIP entry checksum failed: music/tracks.txt")
        << r.error;
    EXPECT_EQ(tree_listing(root_), before);
}

// A file layer that fails one step for the member "readme.txt" (or the publishing rename).
enum class FailStep { none, open, write, sync, close, rename };
// State for the replacement functions below is global because PlatformFileOps holds plain function
// pointers, which cannot carry captured data.
FailStep g_fail = FailStep::none;
int g_readme_handle = -1;
bool g_fast_sync = false;
const PlatformFileOps* g_real = nullptr;

// Later steps see only a handle, so the one given for readme.txt is remembered here for them to
// recognise. A failing open returns before anything is created.
int failing_open_new(const char* path) {
    bool readme = std::string(path).ends_with("/readme.txt");
    if (readme && g_fail == FailStep::open) return -1;
    int h = g_real->open_new(path);
    if (readme) g_readme_handle = h;
    return h;
}
long long failing_write(int h, const void* d, size_t n) {
    // Really writes half of the data and returns that smaller count, as a full disk might: of 20
    // bytes, 10 arrive. The installer has to compare the count with what it asked for, not just
    // look for a negative result.
    if (h == g_readme_handle && g_fail == FailStep::write) return g_real->write(h, d, n / 2);
    return g_real->write(h, d, n);
}
bool failing_sync(int h) {
    if (h == g_readme_handle && g_fail == FailStep::sync) return false;
    // With g_fast_sync set, success is reported without flushing. The mutation test needs this for
    // speed and does not check durability.
    return g_fast_sync || g_real->sync(h);
}
bool failing_close(int h) {
    // The real close runs even when a failure is to be reported, so no handle leaks. The
    // remembered handle is then cleared because the system reuses handle numbers, and a stale one
    // would make a different file fail.
    bool ok = g_real->close(h);
    if (h == g_readme_handle) {
        g_readme_handle = -1;
        if (g_fail == FailStep::close) return false;
    }
    return ok;
}
// Unlike the other failures, this one is not tied to readme.txt: while it is set, each rename is
// refused without moving anything.
bool failing_rename(const char* a, const char* b) { return g_fail != FailStep::rename && g_real->rename(a, b); }
int pass_open(const char* p) { return g_real->open_write(p); }
bool pass_remove(const char* p) { return g_real->remove(p); }
bool pass_link(const char* a, const char* b) { return g_real->link(a, b); }
// The functions are matched to the structure's members by position, so their order has to follow
// its declaration.
const PlatformFileOps kFailingOps = {pass_open,      failing_write, failing_sync, failing_close,
                                     failing_rename, pass_remove,   pass_link,    nullptr, failing_open_new};

// Installs the failing functions for the length of a scope, so that an ASSERT leaving the test
// early still puts the real ones back. The real table is fetched before the swap, as the
// replacements forward to it. Layers share the globals above and are not meant to be nested.
struct FileLayer {
    explicit FileLayer(FailStep step, bool fast_sync = false) {
        g_real = platform_file_ops();
        g_fail = step;
        g_fast_sync = fast_sync;
        platform_set_file_ops(&kFailingOps);
    }
    ~FileLayer() { platform_set_file_ops(nullptr); }
};

TEST_F(Installer, EveryWriteStepIsChecked) {
    std::string path = write_archive(demo_members());
    std::map<std::string, std::string> before = tree_listing(root_);
    for (FailStep step : {FailStep::open, FailStep::write, FailStep::sync, FailStep::close}) {
        // The layer ends with each round, so the listing is compared while it is still active, and
        // the installer's own cleanup has run through it.
        FileLayer layer(step);
        Result r = install(path);
        EXPECT_FALSE(r.ok) << static_cast<int>(step);
        EXPECT_EQ(r.error, "cannot extract archive entry: readme.txt") << static_cast<int>(step);
        EXPECT_EQ(tree_listing(root_), before) << static_cast<int>(step);
    }
    {
        FileLayer layer(FailStep::rename);
        Result r = install(path);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.starts_with("cannot publish installed package: ")) << r.error;
        EXPECT_EQ(tree_listing(root_), before);  // no staging folder, no packages/demo.pack
    }
    // With the real functions back, the same archive installs, so the failed attempts left nothing
    // that blocks a later one.
    EXPECT_TRUE(install(path).ok);
}

// Kill points: before every step of the file layer (a file created, written, flushed, closed,
// renamed, linked or removed, the removals of a folder tree included) the mods root is copied
// as a process killed at that instant would leave it on disk.
int g_kill_at = 0, g_steps = 0;
std::string g_kill_root, g_kill_copy;
// Steps are counted from 1, and the copy is made only when the count equals g_kill_at, so once a
// round. The operation then carries on to its end in the real root. The copy uses std::filesystem
// directly and so adds no steps, and keeps links as links instead of following them.
void kill_point() {
    if (++g_steps != g_kill_at) return;
    std::filesystem::copy(g_kill_root, g_kill_copy,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
}
// The comma operator runs kill_point first and returns the value of the real call, so each copy
// shows the disk just before that step. As in kFailingOps, the order of entries must match the
// structure.
const PlatformFileOps kKillingOps = {
    [](const char* p) { return kill_point(), g_real->open_write(p); },
    [](int h, const void* d, size_t n) { return kill_point(), g_real->write(h, d, n); },
    [](int) { return kill_point(), true; },  // the copy is the disk; no flush is needed
    [](int h) { return kill_point(), g_real->close(h); },
    [](const char* a, const char* b) { return kill_point(), g_real->rename(a, b); },
    [](const char* p) { return kill_point(), g_real->remove(p); },
    [](const char* a, const char* b) { return kill_point(), g_real->link(a, b); },
    nullptr,
    [](const char* p) { return kill_point(), g_real->open_new(p); },
};

// Runs `operation` (which must succeed) once per kill point, killed there in the copy
// g_kill_copy of the mods root `root`; `check_copy` settles and examines that copy (its
// messages unshown), `restore` puts the mods root back for the next round. Every round also
// finds nothing but "packages" left in the copy's root. Returns the number of kills tried.
int kill_at_every_step(const std::string& root, const std::string& scratch, const std::function<bool()>& operation,
                       const std::function<void()>& check_copy, const std::function<void()>& restore) {
    g_real = platform_file_ops();
    g_kill_root = root;
    g_kill_copy = scratch + "/killed/mods";
    int kills = 0;
    // The loop variable is the global that kill_point compares with, and check_copy may read it as
    // well. A failed ASSERT inside a callback returns only from that callback, hence the test for
    // fatal failures here.
    for (g_kill_at = 1; !testing::Test::HasFatalFailure(); ++g_kill_at) {
        SCOPED_TRACE("killed before step " + std::to_string(g_kill_at));
        remove_tree(scratch + "/killed");
        std::filesystem::create_directories(scratch + "/killed");
        g_steps = 0;
        platform_set_file_ops(&kKillingOps);
        const bool ok = operation();
        // The real functions come back before the checks and the restoring, whose own file steps
        // must not be counted or trigger a copy.
        platform_set_file_ops(nullptr);
        EXPECT_TRUE(ok);
        // With an operation of 25 steps, round 25 copies before the last one; round 26 ends with
        // g_steps at 25, below 26, so no copy was made and the loop stops with 25 kills. This
        // final round does not call restore, so the operation's result stays in the root.
        if (!ok || g_steps < g_kill_at) break;  // the operation ended before this step: every kill was tried
        ++kills;
        log_capture_begin();
        check_copy();
        log_capture_end();
        std::vector<PlatformDirEntry> top;
        EXPECT_TRUE(platform_list_dir(g_kill_copy, &top));
        for (const PlatformDirEntry& e : top) EXPECT_EQ(e.name, "packages") << "left behind";
        restore();
    }
    return kills;
}

// Replacing an installed version, killed at every step in turn: what the kill left is put right
// by the next scan (or install), which finds the version whole, old or new, and no staging
// or set-aside folder left.
TEST_F(Installer, AKillAtAnyStepOfAReplacementLeavesOneWholeVersion) {
    // The two archives get different names because both are needed in each round: the new one for
    // the replacement, the old one to restore.
    const std::string old_archive = write_archive(demo_members(), "old.snesmod");
    ASSERT_TRUE(install(old_archive).ok);
    const std::map<std::string, std::string> old_tree = tree_listing(installed());
    std::vector<ZipMember> changed = demo_members();
    member(changed, "readme.txt")->data = bytes_of("second copy\n");
    const std::string new_archive = write_archive(changed, "new.snesmod");
    std::map<std::string, std::string> new_tree = old_tree;
    new_tree["readme.txt"] = "second copy\n";
    // A package with another id lets the next install do the settling without writing demo.pack
    // itself, so what is found there afterwards comes from the recovery.
    std::vector<ZipMember> other = demo_members();
    set_manifest(other, demo_manifest_with("other.pack", "1.0.0"));
    const std::string other_archive = write_archive(other, "other.snesmod");

    int kills = kill_at_every_step(
        root_, dir_, [&] { return install(new_archive, true).ok; },
        [&] {
            // Every other kill is met by a scan, the rest by the next install (of another package).
            if (g_kill_at % 2) {
                ModRuntime rt;
                rt.mods_root = g_kill_copy;
                std::string error;
                ASSERT_TRUE(mods_scan_catalog(&rt, &error)) << error;
                // The id is tested first because operator[] would otherwise insert an empty entry
                // for a missing package.
                ASSERT_TRUE(rt.catalog.count("demo.pack") && rt.catalog["demo.pack"].count("1.2.0"))
                    << "the package vanished";
            } else {
                std::string error;
                ASSERT_TRUE(mods_install_archive(g_kill_copy, other_archive, nullptr, nullptr, &error, false)) << error;
            }
            std::map<std::string, std::string> after = tree_listing(g_kill_copy + "/packages/demo.pack/1.2.0");
            EXPECT_TRUE(after == old_tree || after == new_tree) << "a half-replaced version is installed";
            std::vector<PlatformDirEntry> versions;
            ASSERT_TRUE(platform_list_dir(g_kill_copy + "/packages/demo.pack", &versions));
            EXPECT_EQ(versions.size(), 1u);
        },
        [&] { ASSERT_TRUE(install(old_archive, true).ok); });  // the next round replaces the old copy again
    // A lower bound on the rounds, so that the test cannot pass by ending after a few steps or by
    // an installer that bypasses the replaced file functions.
    EXPECT_GT(kills, 20);
}

// Removing an installed version, killed at every step in turn: the next scan finds it whole
// or not at all.
TEST_F(Installer, AKillAtAnyStepOfARemovalLeavesTheVersionWholeOrGone) {
    const std::string archive = write_archive(demo_members());
    ASSERT_TRUE(install(archive).ok);
    const std::map<std::string, std::string> whole = tree_listing(installed());
    int kills = kill_at_every_step(
        root_, dir_, [&] { return mods_remove_installed_version(root_, "demo.pack", "1.2.0"); },
        [&] {
            ModRuntime rt;
            rt.mods_root = g_kill_copy;
            std::string error;
            ASSERT_TRUE(mods_scan_catalog(&rt, &error)) << error;
            const std::string left = g_kill_copy + "/packages/demo.pack/1.2.0";
            // An absent version is a valid outcome. If the folder is there, it must match the full
            // tree and the scan must have catalogued it, so a half-deleted folder fails either
            // way.
            if (platform_file_exists(left)) {
                EXPECT_EQ(tree_listing(left), whole) << "a half-removed version is installed";
                EXPECT_TRUE(rt.catalog.count("demo.pack"));
            }
        },
        [&] {
            // Confirms that the removal really took effect in the mods root. The install after it
            // is made without replace and would be refused if the version were still there.
            EXPECT_FALSE(platform_file_exists(installed()));
            ASSERT_TRUE(install(archive).ok);
        });
    EXPECT_GT(kills, 5);
}

// What a killed install leaves and the next one removes is only what looks like its own: a
// staging or set-aside folder by name and kind. A file or a link of that name, or a folder
// whose name only starts alike, stays.
TEST_F(Installer, OnlyItsOwnLeftoversAreRemoved) {
    // The first two folders have a known prefix followed by digits and must go, even with files
    // inside. The next three entries each miss one condition: ".staging-notes" has no number,
    // ".staging-7" is a file, and ".staging-99" is a link to a folder.
    std::filesystem::create_directories(root_ + "/.staging-123/music");
    write_bytes(root_ + "/.staging-123/music/tracks.txt", bytes_of("half"));
    std::filesystem::create_directories(root_ + "/.replaced-456");
    std::filesystem::create_directories(root_ + "/.staging-notes");
    write_bytes(root_ + "/.staging-7", bytes_of("a file, not a folder"));
    std::filesystem::create_directories(dir_ + "/elsewhere");
    write_bytes(dir_ + "/elsewhere/keep.txt", bytes_of("keep"));
    std::filesystem::create_directory_symlink(dir_ + "/elsewhere", root_ + "/.staging-99");
    log_capture_begin();
    ASSERT_TRUE(install(write_archive(demo_members())).ok);
    std::string err = log_capture_end();
    EXPECT_NE(err.find(".staging-123"), std::string::npos) << err;
    EXPECT_FALSE(platform_file_exists(root_ + "/.staging-123"));
    EXPECT_FALSE(platform_file_exists(root_ + "/.replaced-456"));
    EXPECT_TRUE(platform_is_dir(root_ + "/.staging-notes"));
    EXPECT_TRUE(platform_is_regular_file(root_ + "/.staging-7"));
    EXPECT_TRUE(platform_is_symlink(root_ + "/.staging-99"));
    // The link's target is checked too, since a cleanup that followed the link would have deleted
    // files outside the mods root.
    EXPECT_EQ(read_text(dir_ + "/elsewhere/keep.txt"), "keep");
}

TEST_F(Installer, MutatedArchivesNeverGetPastAMessage) {
    // Single-byte changes and truncations of a valid package: each install either succeeds
    // (the byte did not matter) or fails with a reason, and never leaves a staging folder.
    std::vector<ZipMember> members = demo_members();
    member(members, "music/tracks.txt")->data.resize(4000);  // keeps each install small
    const std::vector<uint8_t> valid = zip_build(members).bytes;
    // A fixed seed gives the same mutants on each run, as the standard defines the output of
    // mt19937, so the number in a failure message can be looked up again.
    std::mt19937 rng(20240532);
    std::vector<std::vector<uint8_t>> mutants;
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> m = valid;
        size_t at = rng() % m.size();
        // Adds between 1 and 255 modulo 256, so the byte is certain to change: 0xFF plus 1 wraps
        // to 0, and no addend brings back the old value.
        m[at] = static_cast<uint8_t>(m[at] + 1 + rng() % 255);
        mutants.push_back(std::move(m));
    }
    // Truncations start with an empty file and move on by 1 to 13 bytes. The full length is never
    // used, so each of them lacks at least one byte.
    for (size_t cut = 0; cut < valid.size(); cut += 1 + rng() % 13) {
        mutants.emplace_back(valid.begin(), valid.begin() + static_cast<long>(cut));
    }
    FileLayer layer(FailStep::none, true);  // no flush to disk: thousands of installs
    std::string path = dir_ + "/mutant.snesmod";
    int accepted = 0;
    for (size_t i = 0; i < mutants.size(); ++i) {
        remove_tree(path);  // a fresh file each time: truncating one in place makes ext4 flush it
        write_bytes(path, mutants[i]);
        Result r = install(path);
        if (r.ok) {
            ++accepted;
            EXPECT_TRUE(r.error.empty());
            // Without this the next accepted mutant would be refused as already installed, and the
            // accepted count would stop at the first one. The installer has to recreate the
            // packages folder itself.
            remove_tree(root_ + "/packages");
        } else {
            EXPECT_FALSE(r.error.empty()) << "mutant " << i;
        }
        std::vector<PlatformDirEntry> top;
        platform_list_dir(root_, &top);
        for (const PlatformDirEntry& e : top) ASSERT_FALSE(e.name.starts_with(".staging-")) << "mutant " << i;
        // EXPECT failures do not end a loop, so this stops at the first bad mutant instead of
        // repeating the report for thousands.
        if (testing::Test::HasFailure()) break;
    }
    EXPECT_GT(accepted, 0);                                     // some bytes (times, versions) do not matter
    EXPECT_LT(accepted, static_cast<int>(mutants.size()) / 2);  // most do
}

TEST(InstallerRules, VersionDirectoryNames) {
    // Dots are refused only when the whole name is "." or "..", which mean the folder itself and
    // its parent; inside or before other characters they are harmless.
    for (const char* ok : {"1.2.0", "v2-beta", "a..b", ".hidden"}) EXPECT_TRUE(mods_version_is_dir_name(ok)) << ok;
    // Backslash and colon are refused along with the slash, as Windows reads them as a separator
    // and a drive or stream mark. The tab stands for control characters, and the empty name would
    // point at the id's own folder.
    for (const char* bad : {"", ".", "..", "1/2", "1\\2", "c:1", "tab\t"})
        EXPECT_FALSE(mods_version_is_dir_name(bad)) << bad;
}

}  // namespace
