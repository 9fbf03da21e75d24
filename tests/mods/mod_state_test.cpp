// The state file: the exact text written for every kind of block, the round trip, the tolerant
// reader, publishing that keeps the previous file through every failed step, and damaged
// files that are reported and kept before they are written over.
#include "common/log_capture.h"
#include "mods/mod_state.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "mods/runtime_record.h"
#include "mods/support/mods_files.h"
#include "platform/platform.h"

namespace {

std::string read_text(const std::string& path) {
    std::vector<uint8_t> b;
    if (!platform_read_file(path, &b)) return "<missing>";
    return std::string(b.begin(), b.end());
}

void write_text(const std::string& path, const std::string& text) {
    write_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

FeatureState feature(uint8_t enabled, std::map<std::string, std::string> values = {},
                     std::map<std::string, std::string> paths = {}) {
    FeatureState f;
    f.enabled = enabled;
    f.is_explicit = 1;
    f.option_values = std::move(values);
    f.resource_paths = std::move(paths);
    return f;
}

// Every block kind, and every byte the quoting treats specially: quote, backslash, LF, CR and
// tab escaped; '#', a control byte and bytes above 127 copied as they are.
ModPackageStates golden_states() {
    ModPackageStates s;
    s["alpha.pack"].version = "1.10.0";
    s["alpha.pack"].features["music"] =
        feature(1, {{"volume", "7"}, {"label", "say \"hi\"\nbye\r"}}, {{"pack", "/m/pack"}, {"unused", ""}});
    s["alpha.pack"].features["zeta"] = feature(0);
    s["beta"].version = "";
    s["zz.old"].version = "2.0";
    s["zz.old"].features["f"] = feature(1, {{"ctl", "a\x01z"}}, {{"rom", "/r/\xC3\xA9t\xC3\xA9 #2.sfc"}});
    return s;
}

ModSharedPaths golden_shared() { return {{"bios", "/roms/bios #1.bin"}, {"msu\tpack", "C:\\Games\\msu"}}; }

const char kGolden[] =
    "format_version = 1\n"
    "\n"
    "[[shared_resource]]\n"
    "id = \"bios\"\n"
    "path = \"/roms/bios #1.bin\"\n"
    "\n"
    "[[shared_resource]]\n"
    "id = \"msu\\tpack\"\n"
    "path = \"C:\\\\Games\\\\msu\"\n"
    "\n"
    "[[package]]\n"
    "id = \"alpha.pack\"\n"
    "version = \"1.10.0\"\n"
    "\n"
    "[[package]]\n"
    "id = \"beta\"\n"
    "version = \"\"\n"
    "\n"
    "[[package]]\n"
    "id = \"zz.old\"\n"
    "version = \"2.0\"\n"
    "\n"
    "[[feature]]\n"
    "package_id = \"alpha.pack\"\n"
    "id = \"music\"\n"
    "enabled = true\n"
    "\n"
    "[feature.values]\n"
    "label = \"say \\\"hi\\\"\\nbye\\r\"\n"
    "volume = \"7\"\n"
    "\n"
    "[[resource]]\n"
    "package_id = \"alpha.pack\"\n"
    "feature_id = \"music\"\n"
    "id = \"pack\"\n"
    "path = \"/m/pack\"\n"
    "\n"
    "[[feature]]\n"
    "package_id = \"alpha.pack\"\n"
    "id = \"zeta\"\n"
    "enabled = false\n"
    "\n"
    "[[feature]]\n"
    "package_id = \"zz.old\"\n"
    "id = \"f\"\n"
    "enabled = true\n"
    "\n"
    "[feature.values]\n"
    "ctl = \"a\x01z\"\n"
    "\n"
    "[[resource]]\n"
    "package_id = \"zz.old\"\n"
    "feature_id = \"f\"\n"
    "id = \"rom\"\n"
    "path = \"/r/\xC3\xA9t\xC3\xA9 #2.sfc\"\n";

// The golden states as the reader gives them back: an empty path is never written.
ModPackageStates golden_read_back() {
    ModPackageStates s = golden_states();
    s["alpha.pack"].features["music"].resource_paths.erase("unused");
    return s;
}

// A file layer that fails at one chosen step; every other step is the real one.
enum class FailAt { none, open, write, sync, close, rename, open_new };
FailAt g_fail = FailAt::none;
const PlatformFileOps* g_real = nullptr;

int fake_open(const char* p) { return g_fail == FailAt::open ? -1 : g_real->open_write(p); }
long long fake_write(int h, const void* d, size_t n) {
    if (g_fail != FailAt::write) return g_real->write(h, d, n);
    g_real->write(h, d, n / 2);  // a short write leaves half a file
    return static_cast<long long>(n / 2);
}
bool fake_sync(int h) { return g_fail != FailAt::sync && g_real->sync(h); }
bool fake_close(int h) { return g_real->close(h) && g_fail != FailAt::close; }
bool fake_rename(const char* a, const char* b) { return g_fail != FailAt::rename && g_real->rename(a, b); }
bool fake_remove(const char* p) { return g_real->remove(p); }
bool fake_link(const char* a, const char* b) { return g_real->link(a, b); }
int fake_open_new(const char* p) { return g_fail == FailAt::open_new ? -1 : g_real->open_new(p); }
const PlatformFileOps kFake = {fake_open,   fake_write,  fake_sync, fake_close,
                               fake_rename, fake_remove, fake_link, nullptr,     fake_open_new};

class StateFile : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = make_temp_dir("state");
        rt_.mods_root = dir_ + "/mods";
        state_ = rt_.mods_root + "/state.toml";
        temp_ = rt_.mods_root + "/state.toml.tmp";
        g_real = platform_file_ops();
        g_fail = FailAt::none;
    }
    void TearDown() override {
        platform_set_file_ops(nullptr);
        remove_tree(dir_);
    }
    void fail_at(FailAt step) {
        g_fail = step;
        platform_set_file_ops(&kFake);
    }
    void put_golden() {
        rt_.package_states = golden_states();
        rt_.shared_resource_paths = golden_shared();
    }
    // Reads the file into a fresh runtime of the same root.
    ModRuntime read_back(bool* ok = nullptr, std::string* error = nullptr) {
        ModRuntime other;
        other.mods_root = rt_.mods_root;
        other.catalog = rt_.catalog;
        bool r = mods_state_read(&other, error);
        if (ok) *ok = r;
        return other;
    }

    std::string dir_, state_, temp_;
    ModRuntime rt_;
};

TEST_F(StateFile, GoldenTextByteForByteAndBack) {
    put_golden();
    std::string error;
    ASSERT_TRUE(mods_state_write(&rt_, &error)) << error;
    EXPECT_EQ(read_text(state_), std::string(kGolden));
    EXPECT_FALSE(platform_file_exists(temp_));

    ModRuntime back = read_back();
    EXPECT_EQ(back.package_states, golden_read_back());
    EXPECT_EQ(back.shared_resource_paths, golden_shared());
    EXPECT_EQ(back.state_damage, "");
    // Written again, it is the same text.
    EXPECT_EQ(mods_state_text(back.package_states, back.shared_resource_paths), std::string(kGolden));
}

TEST_F(StateFile, EmptyStateAndMissingFile) {
    EXPECT_EQ(mods_state_text({}, {}), "format_version = 1\n");
    bool ok = false;
    ModRuntime back = read_back(&ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(back.package_states.empty());
    EXPECT_TRUE(back.shared_resource_paths.empty());
    EXPECT_EQ(back.state_damage, "");
}

TEST_F(StateFile, QuotingOfEveryByte) {
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    std::string expected = "\"";
    for (int b = 1; b < 256; ++b) {
        if (b == '\\' || b == '"') expected += '\\';
        if (b == '\n')
            expected += "\\n";
        else if (b == '\r')
            expected += "\\r";
        else if (b == '\t')
            expected += "\\t";
        else
            expected.push_back(static_cast<char>(b));
    }
    expected += "\"";
    EXPECT_EQ(mods_toml_quote(all), expected);

    // Such a value, and one with a comment mark, survive a round trip.
    rt_.package_states["p"].features["f"] = feature(1, {{"all", all}, {"hash", "a # b"}});
    ASSERT_TRUE(mods_state_write(&rt_, nullptr));
    EXPECT_EQ(read_back().package_states, rt_.package_states);
}

TEST_F(StateFile, TolerantReader) {
    ModPackage pack;
    pack.id = "p";
    pack.version = "1.0";
    pack.features.resize(2);
    pack.features[0].id = "first";
    pack.features[1].id = "second";
    ModResource rom;
    rom.feature = "second";
    rom.id = "rom";
    pack.resources.push_back(rom);
    rt_.catalog["p"]["1.0"] = pack;

    struct Row {
        const char* name;
        std::string text;
        ModPackageStates states;
        const char* damage;  // a part of the report; "" for a clean read
    };
    ModPackageStates attached;
    attached["p"].version = "1.0";
    attached["p"].features["second"].resource_paths["rom"] = "/x.sfc";
    ModPackageStates unknown_pkg;
    unknown_pkg["q"].version = "1.0";
    ModPackageStates implicit;
    implicit["p"].features["first"];  // created, not explicit, not enabled
    ModPackageStates under_feature;
    under_feature["p"].features["first"] = feature(1);
    ModPackageStates crlf;
    crlf["p"].version = "1.0";
    crlf["p"].features["first"] = feature(1, {{"o", "v"}});
    // An empty id names nothing: no state is made for it, which the writer would put out as a
    // block whose keys the next reading could not place (a damaged file at every start).
    ModPackageStates no_feature;
    no_feature["p"];

    const Row rows[] = {
        {"older resource block attaches to the first feature declaring it",
         "format_version = 1\n[[package]]\nid = \"p\"\nversion = \"1.0\"\n[[resource]]\npackage_id = \"p\"\nid = "
         "\"rom\"\npath = \"/x.sfc\"\n",
         attached, ""},
        {"older resource block of a package that is not installed",
         "format_version = 1\n[[package]]\nid = \"q\"\nversion = \"1.0\"\n[[resource]]\npackage_id = \"q\"\nid = "
         "\"rom\"\npath = \"/x.sfc\"\n",
         unknown_pkg, "names no feature"},
        {"enabled = yes is ignored",
         "format_version = 1\n[[feature]]\npackage_id = \"p\"\nid = \"first\"\nenabled = yes\n", implicit,
         "not true or false"},
        {"an unknown header leaves the keys to the block before it",
         "format_version = 1\n[[feature]]\npackage_id = \"p\"\n[[extra]]\nid = \"first\"\nenabled = true\n",
         under_feature, "unknown header [[extra]]"},
        {"line ends of CR LF, comments and blank space",
         "format_version = 1\r\n# kept by hand\r\n[[package]]\r\n  id = \"p\"   # the package\r\nversion = "
         "\"1.0\"\r\n\r\n[[feature]]\r\npackage_id = \"p\"\r\nid = \"first\"\r\nenabled = true\r\n[feature.values]\r\n"
         "o = \"v\"\r\n",
         crlf, ""},
        {"an empty package id names no package", "format_version = 1\n[[package]]\nid = \"\"\nversion = \"1.0\"\n",
         {}, "'version' outside a block"},
        {"an empty feature id names no feature",
         "format_version = 1\n[[feature]]\npackage_id = \"p\"\nid = \"\"\nenabled = true\n[feature.values]\n"
         "o = \"v\"\n",
         no_feature, "'enabled' outside a block"},
    };
    for (const Row& row : rows) {
        platform_make_dirs(rt_.mods_root);
        write_text(state_, row.text);
        log_capture_begin();
        bool ok = false;
        ModRuntime back = read_back(&ok);
        std::string printed = log_capture_end();
        EXPECT_TRUE(ok) << row.name;
        EXPECT_EQ(back.package_states, row.states) << row.name;
        if (*row.damage) {
            EXPECT_NE(back.state_damage.find(row.damage), std::string::npos) << row.name << ": " << back.state_damage;
            EXPECT_NE(printed.find(row.damage), std::string::npos) << row.name << ": " << printed;
        } else {
            EXPECT_EQ(back.state_damage, "") << row.name;
            EXPECT_EQ(printed, "") << row.name;
        }
    }
}

TEST_F(StateFile, UnreadableStateFails) {
    ASSERT_TRUE(platform_make_dirs(state_));  // a folder where the file should be
    rt_.package_states["left"].version = "over";
    std::string error;
    EXPECT_FALSE(mods_state_read(&rt_, &error));
    EXPECT_EQ(error, "cannot read mod state");
    EXPECT_TRUE(rt_.package_states.empty());
}

TEST_F(StateFile, PreviousFileSurvivesEveryFailedStep) {
    put_golden();
    ASSERT_TRUE(mods_state_write(&rt_, nullptr));
    const std::string before = read_text(state_);
    rt_.package_states["new.pack"].version = "9";
    const ModPackageStates states = rt_.package_states;

    struct Row {
        FailAt step;
        const char* message;
        bool temp_kept;  // a complete temporary file stays only after a failed rename
    };
    const Row rows[] = {
        {FailAt::open_new, "cannot write mod state", false},  // the temporary file is always made new
        {FailAt::write, "cannot finish writing mod state", false},
        {FailAt::sync, "cannot finish writing mod state", false},
        {FailAt::close, "cannot finish writing mod state", false},
        {FailAt::rename, "cannot publish mod state: ", true},
    };
    for (const Row& row : rows) {
        platform_remove(temp_);
        fail_at(row.step);
        std::string error;
        EXPECT_FALSE(mods_state_write(&rt_, &error));
        platform_set_file_ops(nullptr);
        EXPECT_EQ(error.rfind(row.message, 0), 0u) << error;
        EXPECT_EQ(read_text(state_), before) << row.message;
        EXPECT_EQ(platform_file_exists(temp_), row.temp_kept) << row.message;
        if (row.temp_kept) {
            EXPECT_EQ(read_text(temp_), mods_state_text(states, rt_.shared_resource_paths));
        }
        EXPECT_EQ(rt_.package_states, states);
        EXPECT_EQ(read_back().package_states, golden_read_back()) << row.message;
    }
    ASSERT_TRUE(mods_state_write(&rt_, nullptr));
    ModPackageStates expected = golden_read_back();
    expected["new.pack"].version = "9";
    EXPECT_EQ(read_back().package_states, expected);
}

TEST_F(StateFile, UnfinishedFirstWriteIsReadFromTheTemporaryFile) {
    // The first write ever: no state file yet, and the rename fails.
    put_golden();
    fail_at(FailAt::rename);
    EXPECT_FALSE(mods_state_write(&rt_, nullptr));
    platform_set_file_ops(nullptr);
    ASSERT_FALSE(platform_file_exists(state_));

    log_capture_begin();
    ModRuntime back = read_back();
    EXPECT_NE(log_capture_end().find("state.toml.tmp"), std::string::npos);
    EXPECT_EQ(back.package_states, golden_read_back());
    EXPECT_EQ(back.shared_resource_paths, golden_shared());

    // A later write that fails half way does not lose it: the temporary file is put in place
    // before it is written anew.
    back.package_states["other"].version = "1";
    fail_at(FailAt::write);
    EXPECT_FALSE(mods_state_write(&back, nullptr));
    platform_set_file_ops(nullptr);
    EXPECT_EQ(read_text(state_), std::string(kGolden));

    // A temporary file that was cut short is never taken for the choices.
    platform_remove(state_);
    std::string cut(kGolden);
    write_text(temp_, cut.substr(0, cut.size() / 2));
    back = read_back();
    EXPECT_TRUE(back.package_states.empty());
    write_text(temp_, std::string(kGolden) + "[[feature]]\nmystery = 1\n");
    EXPECT_TRUE(read_back().package_states.empty());
}

// What the program writes, it reads back whole: a choice the file cannot carry (a NUL byte,
// an empty id, an option id the bare key syntax cannot hold) is left out with a message, and
// the rest of the file reads without a finding. Otherwise a NUL in one value made every
// session read the program's own file as damaged and keep one more copy of it.
TEST_F(StateFile, TheWriterNeverWritesWhatItsReaderRefuses) {
    using namespace std::string_literals;
    struct Row {
        const char* name;
        void (*plant)(ModRuntime* rt);
    };
    const Row rows[] = {
        {"NUL in an option value", [](ModRuntime* rt) { rt->package_states["p"].features["f"].option_values["o"] = "a\0b"s; }},
        {"NUL in a resource path", [](ModRuntime* rt) { rt->package_states["p"].features["f"].resource_paths["r"] = "/x\0y"s; }},
        {"NUL in a shared key", [](ModRuntime* rt) { rt->shared_resource_paths["k\0"s] = "/shared"; }},
        {"NUL in a shared path", [](ModRuntime* rt) { rt->shared_resource_paths["k"] = "\0"s; }},
        {"NUL in a version", [](ModRuntime* rt) { rt->package_states["p"].version = "1\0"s; }},
        {"NUL in a package id", [](ModRuntime* rt) { rt->package_states["p\0q"s].features["f"].enabled = 1; }},
        {"NUL in a feature id", [](ModRuntime* rt) { rt->package_states["p"].features["\0"s].enabled = 1; }},
        {"an empty package id", [](ModRuntime* rt) { rt->package_states[""].version = "1.0"; }},
        {"an empty feature id", [](ModRuntime* rt) { rt->package_states["p"].features[""].enabled = 1; }},
        {"an empty resource id", [](ModRuntime* rt) { rt->package_states["p"].features["f"].resource_paths[""] = "/r"; }},
        {"an empty shared key", [](ModRuntime* rt) { rt->shared_resource_paths[""] = "/r"; }},
        {"an option id with '='", [](ModRuntime* rt) { rt->package_states["p"].features["f"].option_values["a=b"] = "1"; }},
        {"an option id with '#'", [](ModRuntime* rt) { rt->package_states["p"].features["f"].option_values["a#b"] = "1"; }},
        {"an option id with a line feed", [](ModRuntime* rt) { rt->package_states["p"].features["f"].option_values["a\nb"] = "1"; }},
        {"an option id with a quote", [](ModRuntime* rt) { rt->package_states["p"].features["f"].option_values["a\"b"] = "1"; }},
        {"an option id with outer blanks", [](ModRuntime* rt) { rt->package_states["p"].features["f"].option_values[" a"] = "1"; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        remove_tree(rt_.mods_root);
        rt_.package_states.clear();
        rt_.shared_resource_paths.clear();
        // A sound neighbour in every block kind, which must survive the one left out.
        FeatureState& kept = rt_.package_states["p"].features["f"];
        kept.enabled = 1;
        kept.option_values["volume"] = "7\x01";  // other control bytes are carried as they are
        kept.resource_paths["rom"] = "/roms/a.sfc";
        rt_.shared_resource_paths["bios"] = "/bios";
        row.plant(&rt_);
        log_capture_begin();
        ASSERT_TRUE(mods_state_write(&rt_, nullptr));
        std::string err = log_capture_end();
        EXPECT_NE(err.find("1 choices cannot be stored"), std::string::npos) << err;
        EXPECT_EQ(read_text(state_).find('\0'), std::string::npos);
        log_capture_begin();
        ModRuntime back = read_back();
        err = log_capture_end();
        EXPECT_EQ(back.state_damage, "");
        EXPECT_EQ(err, "");
        FeatureState& read = back.package_states["p"].features["f"];
        EXPECT_EQ(read.option_values["volume"], "7\x01");
        EXPECT_EQ(read.resource_paths["rom"], "/roms/a.sfc");
        EXPECT_EQ(back.shared_resource_paths["bios"], "/bios");
    }
}

// A state file found damaged at every start (here: a NUL byte the player's tools put in it)
// leaves only the newest few copies, however many sessions there are, and older copies of an
// earlier program (numbered up to 99) are thinned out the first time, with one message.
// A link planted at the temporary name is removed, never written through: the file it
// points to keeps its bytes, and state.toml is a file of its own.
TEST_F(StateFile, ALinkAtTheTemporaryNameIsNotFollowed) {
    platform_make_dirs(rt_.mods_root);
    const std::string outside = dir_ + "/outside.txt";
    write_text(outside, "keep me\n");
    std::filesystem::create_symlink(outside, temp_);
    put_golden();
    ASSERT_TRUE(mods_state_write(&rt_, nullptr));
    EXPECT_EQ(read_text(outside), "keep me\n");
    EXPECT_FALSE(platform_is_symlink(state_));
    EXPECT_EQ(read_text(state_), std::string(kGolden));
}

TEST_F(StateFile, DamagedCopiesDoNotGrowWithoutBound) {
    using namespace std::string_literals;
    platform_make_dirs(rt_.mods_root);
    for (int n = 1; n <= 99; ++n)
        write_text(rt_.mods_root + (n == 1 ? "/state.toml.damaged" : "/state.toml.damaged." + std::to_string(n)),
                   "old copy " + std::to_string(n) + "\n");
    std::string last;
    for (int session = 1; session <= 120; ++session) {
        SCOPED_TRACE("session " + std::to_string(session));
        last = "format_version = 1\n\n[[package]]\nid = \"p\"\nversion = \"" + std::to_string(session) + "\0\"\n"s;
        write_text(state_, last);
        log_capture_begin();
        ModRuntime rt = read_back();
        EXPECT_NE(rt.state_damage, "");
        std::string error;
        ASSERT_TRUE(mods_state_write(&rt, &error)) << error;
        std::string err = log_capture_end();
        if (session == 1) {
            EXPECT_NE(err.find("mods: removed 95 older copies of the damaged mod state; the newest 5 are kept"),
                      std::string::npos)
                << err;
        }
        ModRuntime again = read_back();
        EXPECT_EQ(again.state_damage, "") << "the program's own file reads back whole";
    }
    std::vector<PlatformDirEntry> entries;
    ASSERT_TRUE(platform_list_dir(rt_.mods_root, &entries));
    std::vector<std::string> copies;
    for (const PlatformDirEntry& e : entries)
        if (e.name.starts_with("state.toml.damaged")) copies.push_back(e.name);
    // The newest five: sessions 116 to 120, numbered after the old 99.
    EXPECT_EQ(copies, (std::vector<std::string>{"state.toml.damaged.215", "state.toml.damaged.216",
                                                "state.toml.damaged.217", "state.toml.damaged.218",
                                                "state.toml.damaged.219"}));
    EXPECT_EQ(read_text(rt_.mods_root + "/state.toml.damaged.219"), last);
}

TEST_F(StateFile, DamagedFileIsReportedAndKeptBeforeItIsWrittenOver) {
    std::string golden(kGolden);
    std::string binary = "format_version = 1\n";
    for (int i = 0; i < 64; ++i) binary.push_back(static_cast<char>((i * 37) & 0xFF));
    binary += "\n";
    std::string with_unknown = golden;
    with_unknown.insert(with_unknown.find("enabled = false"), "colour = \"red\"\n");
    struct Row {
        const char* name;
        std::string text;
        const char* report;
    };
    const Row rows[] = {
        {"truncated", golden.substr(0, golden.find("id = \"zeta\"") + 6), "ends in the middle of a line"},
        {"binary", binary, "binary data"},
        {"unknown key", with_unknown, "unknown key 'colour'"},
        {"no format line", golden.substr(golden.find("[[package]]")), "format_version = 1"},
    };
    for (const Row& row : rows) {
        remove_tree(rt_.mods_root);
        platform_make_dirs(rt_.mods_root);
        write_text(state_, row.text);

        log_capture_begin();
        ModRuntime rt = read_back();
        std::string printed = log_capture_end();
        EXPECT_NE(rt.state_damage.find(row.report), std::string::npos) << row.name << ": " << rt.state_damage;
        EXPECT_NE(printed.find(row.report), std::string::npos) << row.name;

        // If the copy cannot be made, the damaged file is not written over.
        fail_at(FailAt::open_new);
        std::string error;
        EXPECT_FALSE(mods_state_write(&rt, &error)) << row.name;
        platform_set_file_ops(nullptr);
        EXPECT_EQ(error.rfind("cannot keep a copy of the damaged mod state", 0), 0u) << error;
        EXPECT_EQ(read_text(state_), row.text) << row.name;

        // Otherwise the file is kept whole beside the new one, which holds what was read.
        log_capture_begin();
        ASSERT_TRUE(mods_state_write(&rt, &error)) << row.name << ": " << error;
        log_capture_end();
        EXPECT_EQ(read_text(rt.mods_root + "/state.toml.damaged"), row.text) << row.name;
        ModRuntime again = read_back();
        EXPECT_EQ(again.package_states, rt.package_states) << row.name;
        EXPECT_EQ(again.state_damage, "") << row.name;
        EXPECT_EQ(rt.state_damage, "") << row.name;

        // A second damaged file does not replace the first copy.
        write_text(state_, row.text);
        log_capture_begin();
        rt = read_back();
        ASSERT_TRUE(mods_state_write(&rt, nullptr));
        log_capture_end();
        EXPECT_EQ(read_text(rt.mods_root + "/state.toml.damaged"), row.text);
        EXPECT_EQ(read_text(rt.mods_root + "/state.toml.damaged.2"), row.text);
    }
}

}  // namespace
