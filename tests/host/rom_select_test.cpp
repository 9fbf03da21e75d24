// Choosing and identifying the ROM: the identification table, rom.cfg, the command line and
// the dialog, refused files, known-dump matching, header scores and save-file stems.
#include <gtest/gtest.h>

#include <cerrno>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "host/config_writer.h"
#include "host/host_config.h"
#include "host/host_env.h"
#include "host/host_text.h"
#include "runtime/game_info.h"
#include "host/rom_select.h"
#include "platform/platform.h"
#include "base/hash.h"
#include "support/host_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string hex(const uint8_t* d, int n) {
    std::string s;
    char b[3];
    for (int i = 0; i < n; ++i) {
        snprintf(b, sizeof b, "%02x", d[i]);
        s += b;
    }
    return s;
}
std::string sha256_of(const Bytes& b) {
    uint8_t d[32];
    sha256_digest(b.data(), b.size(), d);
    return hex(d, 32);
}
std::string crc_of(const Bytes& b) {
    char t[9];
    snprintf(t, sizeof t, "%08X", crc32_compute(b.data(), b.size()));
    return t;
}

// A 128 KB LoROM image with a plausible internal header at $7FC0 whose checksum holds.
Bytes make_lorom(const char* title, uint8_t seed) {
    Bytes rom(0x20000);
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>((i * 7 + seed) & 0xFF);
    uint8_t* h = &rom[0x7FC0];
    char padded[22];
    snprintf(padded, sizeof padded, "%-21s", title);
    memcpy(h, padded, 21);
    h[21] = 0x20;   // LoROM, slow
    h[25] = 1;      // North America
    h[27] = 0;      // version 1.0
    h[28] = h[29] = 0xFF;   // complement placeholder
    h[30] = h[31] = 0x00;
    h[60] = 0x00;
    h[61] = 0x80;   // reset vector $8000
    uint32_t sum = 0;
    for (uint8_t b : rom) sum += b;
    uint16_t checksum = static_cast<uint16_t>(sum);
    uint16_t complement = static_cast<uint16_t>(~checksum);
    h[28] = complement & 0xFF;
    h[29] = complement >> 8;
    h[30] = checksum & 0xFF;
    h[31] = checksum >> 8;
    return rom;
}

void write_bytes(const std::string& path, const Bytes& b) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!b.empty()) fwrite(b.data(), 1, b.size(), f);
    fclose(f);
}

const char* kHint = "Headered and headerless copies both work.";

struct RomFixture : testing::Test {
    Bytes right = make_lorom("KESTRAVA TEST ROM", 1);
    Bytes other = make_lorom("OTHER GAME", 2);
    std::string expected = sha256_of(right);
    std::string other_sha = sha256_of(other);
    std::vector<RomKnownDump> rows;
    std::string dir;
    void SetUp() override {
        // One directory per test: ctest runs the tests of this file side by side.
        std::string name = std::string("rom_") + testing::UnitTest::GetInstance()->current_test_info()->name();
        dir = host_test_scratch_dir(name.c_str());
        rows = {
            RomKnownDump{"Kestrava (USA)", expected.c_str(), "", "", ""},
            RomKnownDump{"Other Game (Japan)", other_sha.c_str(), "", "", "It is a different game."},
        };
        rom_cfg_set_dir(dir.c_str());
    }
    void TearDown() override { rom_cfg_set_dir(nullptr); }
};

}  // namespace

TEST_F(RomFixture, IdentificationTable) {
    Bytes headered(512, 0);
    headered.insert(headered.end(), right.begin(), right.end());
    Bytes patched = right;
    patched[0x1234] ^= 0x55;   // header intact, checksum no longer holds
    Bytes truncated(right.begin(), right.begin() + 32000);   // too short for a header at $7FC0
    Bytes zip = {'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0};
    Bytes zip_end = {'P', 'K', 5, 6, 0, 0, 0, 0};
    Bytes seven = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0, 4};
    Bytes rar = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0};
    Bytes gz = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
    const std::string needed = "Kestrava (USA) (SHA-256 " + expected + ")";
    const std::string other_tail = "This file does not match any known dump (its SHA-256 is ";
    const std::string mid = "). It may be another revision or region, a hack, a translation or a bad dump. Kestrava needs " + needed + ". " + kHint;

    struct Case {
        const char* name;
        Bytes bytes;
        int status;
        const char* archive;
        int row;
        std::string message;
    };
    const Case cases[] = {
        {"right.sfc", right, 0, nullptr, 0, ""},
        {"right.smc", headered, 0, nullptr, 0, ""},
        {"renamed.bin", right, 0, nullptr, 0, ""},
        {"other.sfc", other, 1, nullptr, 1,
         "This is Other Game (Japan). Kestrava needs " + needed + ". It is a different game. " + kHint},
        {"patched.sfc", patched, 2, nullptr, -1,
         "Its header reads \"KESTRAVA TEST ROM\" v1.0 (North America), but its checksum no longer matches, so it has "
         "been patched or is a bad dump. " + other_tail + sha256_of(patched) + mid},
        {"short.sfc", truncated, 2, nullptr, -1, other_tail + sha256_of(truncated) + mid},
        {"game.zip", zip, 3, "ZIP", -1,
         "This is a ZIP archive, not a ROM. Extract it first, then select the .sfc or .smc file that was inside."},
        {"span.zip", zip_end, 3, "ZIP", -1,
         "This is a ZIP archive, not a ROM. Extract it first, then select the .sfc or .smc file that was inside."},
        {"game.7z", seven, 3, "7-Zip", -1,
         "This is a 7-Zip archive, not a ROM. Extract it first, then select the .sfc or .smc file that was inside."},
        {"game.rar", rar, 3, "RAR", -1,
         "This is a RAR archive, not a ROM. Extract it first, then select the .sfc or .smc file that was inside."},
        {"game.gz", gz, 3, "gzip", -1,
         "This is a gzip archive, not a ROM. Extract it first, then select the .sfc or .smc file that was inside."},
        {"empty.sfc", {}, 4, nullptr, -1, "This file is empty."},
    };
    for (const Case& c : cases) {
        std::string path = dir + "/" + c.name;
        write_bytes(path, c.bytes);
        RomCheckResult r;
        char message[1536];
        int status = rom_verify_file(path.c_str(), rows.data(), static_cast<int>(rows.size()), expected.c_str(),
                                     "Kestrava", kHint, &r, message, sizeof message);
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.row, c.row) << c.name;
        if (c.archive) EXPECT_STREQ(r.archive, c.archive) << c.name;
        else EXPECT_EQ(r.archive, nullptr) << c.name;
        EXPECT_EQ(std::string(message), c.message) << c.name;
    }
    // The hashes are those of the image without its copier header.
    RomCheckResult r;
    rom_identify(headered.data(), headered.size(), nullptr, 0, expected.c_str(), "", "", &r, nullptr, 0);
    EXPECT_EQ(std::string(r.sha256), expected);
    EXPECT_EQ(std::string(r.crc32), crc_of(right));
    uint8_t d1[20];
    sha1_digest(right.data(), right.size(), d1);
    EXPECT_EQ(std::string(r.sha1), hex(d1, 20));
    // A missing file cannot be read; the expected digest in upper case still matches.
    char message[256];
    EXPECT_EQ(rom_verify_file((dir + "/gone.sfc").c_str(), nullptr, 0, expected.c_str(), "Kestrava", "", &r, message,
                              sizeof message),
              4);
    EXPECT_STREQ(message, "This file could not be read. It may have been moved or deleted.");
    std::string upper = expected;
    for (char& ch : upper) ch = static_cast<char>(toupper(ch));
    EXPECT_EQ(rom_identify(right.data(), right.size(), nullptr, 0, upper.c_str(), "T", "", &r, message, sizeof message), 0);
    // Without an expected digest there is nothing to check against.
    EXPECT_EQ(rom_verify_file((dir + "/gone.sfc").c_str(), nullptr, 0, nullptr, "Kestrava", "", &r, message, sizeof message), 0);
}

TEST_F(RomFixture, CompactMessagesCatalogueOrderAndArchivesInTheCatalogue) {
    char message[1024];
    RomCheckResult r;
    const std::string needed = "Kestrava (USA) (SHA-256 " + expected + ")";
    rom_identify(other.data(), other.size(), rows.data(), 2, expected.c_str(), nullptr, "ignored", &r, message, sizeof message);
    EXPECT_EQ(std::string(message), "Wrong ROM: this is Other Game (Japan). Select " + needed + ".");
    Bytes patched = right;
    patched[0x100] ^= 1;
    rom_identify(patched.data(), patched.size(), rows.data(), 2, expected.c_str(), nullptr, nullptr, &r, message, sizeof message);
    EXPECT_EQ(std::string(message), "Not a known dump (header \"KESTRAVA TEST ROM\" v1.0, North America, checksum mismatch). Select " + needed + ".");
    Bytes zip = {'P', 'K', 3, 4, 1, 2, 3};
    rom_identify(zip.data(), zip.size(), nullptr, 0, expected.c_str(), nullptr, nullptr, &r, message, sizeof message);
    EXPECT_STREQ(message, "This is a ZIP archive: extract the ROM from it first.");
    EXPECT_EQ(rom_identify(nullptr, 0, nullptr, 0, expected.c_str(), nullptr, nullptr, &r, message, sizeof message), 4);
    EXPECT_STREQ(message, "Cannot read this file (it is empty).");

    // A ZIP that is a catalogue row is reported as that row, not as an archive.
    std::string zip_sha = sha256_of(zip);
    RomKnownDump zip_row[] = {{"Packed Set", zip_sha.c_str(), "", "", ""}};
    EXPECT_EQ(rom_identify(zip.data(), zip.size(), zip_row, 1, expected.c_str(), nullptr, nullptr, &r, message, sizeof message), 1);
    EXPECT_EQ(r.archive, nullptr);
    EXPECT_EQ(std::string(message), "Wrong ROM: this is Packed Set. Select the original ROM (SHA-256 " + expected + ").");

    // Two rows match the file: the one carrying the expected digest is reported.
    std::string crc = crc_of(right);
    RomKnownDump two[] = {{"Any dump with this CRC", "", "", crc.c_str(), ""}, {"Kestrava (USA)", expected.c_str(), "", "", ""}};
    rom_identify(right.data(), right.size(), two, 2, expected.c_str(), nullptr, nullptr, &r, nullptr, 0);
    EXPECT_EQ(r.row, 1);
    // Without a message buffer the status still tells wrong from unknown.
    EXPECT_EQ(rom_identify(other.data(), other.size(), rows.data(), 2, expected.c_str(), "K", "", &r, nullptr, 0), 1);
    EXPECT_EQ(rom_identify(patched.data(), patched.size(), rows.data(), 2, expected.c_str(), "K", "", &r, nullptr, 0), 2);
}

TEST(RomKnownDump, RowMatchingRules) {
    struct Case {
        RomKnownDump row;
        const char *sha256, *sha1, *crc;
        bool match;
    };
    const Case cases[] = {
        {{"n", "AB", "", "", ""}, "ab", "x", "y", true},
        {{"n", "ab", "cd", "", ""}, "ab", "CD", "", true},
        {{"n", "ab", "cd", "", ""}, "ab", "ce", "", false},
        {{"n", "", "", "0000ABCD", ""}, "zz", "zz", "0000abcd", true},
        {{"n", "", "", "", ""}, "ab", "cd", "ef", false},            // no field: matches nothing
        {{"n", "ab", nullptr, nullptr, ""}, nullptr, "cd", "ef", false},   // a SHA-256 row needs one given
    };
    for (const Case& c : cases) EXPECT_EQ(rom_known_dump_matches(&c.row, c.sha256, c.sha1, c.crc), c.match) << c.row.sha256;
    RomKnownDump rows[] = {{"a", "", "", "11", ""}, {"b", "FF", "", "", ""}, {"c", "ff", "", "", ""}};
    EXPECT_EQ(rom_known_dump_find(rows, 3, "ff"), 1);
    EXPECT_EQ(rom_known_dump_find(rows, 3, "ee"), -1);
    EXPECT_EQ(rom_known_dump_find(nullptr, 0, "ff"), -1);
}

TEST(RomHeader, ScoresAndChecksum) {
    Bytes rom(0x10000, 0);
    auto set_header = [&](size_t p, uint16_t complement, uint16_t checksum, uint8_t map, const char* title, uint16_t reset) {
        memset(&rom[p], 0, 64);
        memcpy(&rom[p], title, strlen(title));
        rom[p + 21] = map;
        rom[p + 28] = complement & 0xFF;
        rom[p + 29] = complement >> 8;
        rom[p + 30] = checksum & 0xFF;
        rom[p + 31] = checksum >> 8;
        rom[p + 60] = reset & 0xFF;
        rom[p + 61] = reset >> 8;
    };
    const char* full = "ABCDEFGHIJKLMNOPQRSTU";
    struct Case {
        size_t p;
        uint16_t complement, checksum;
        uint8_t map;
        const char* title;
        uint16_t reset;
        int score;
    };
    const Case cases[] = {
        {0xFFC0, 0x0F0F, 0xF0F0, 0x21, full, 0x8000, 9},   // HiROM byte at $FFC0, all marks
        {0xFFC0, 0x0F0F, 0xF0F0, 0x20, full, 0x8000, 7},   // LoROM byte does not qualify at $FFC0
        {0x7FC0, 0x1234, 0x1234, 0x20, full, 0x7FFF, 4},   // no valid pair: qualifying byte gives 2
        {0x7FC0, 0x0F0F, 0xF0F0, 0x25, "SHORT", 0x8000, 5},   // pair, unqualified byte, short title
        {0x7FC0, 0x0F0F, 0xF0F0, 0x40, full, 0, 6},        // upper bits not 001
    };
    for (const Case& c : cases) {
        set_header(c.p, c.complement, c.checksum, c.map, c.title, c.reset);
        EXPECT_EQ(rom_header_score(rom.data(), rom.size(), c.p), c.score) << std::hex << c.p << " " << int(c.map);
        memset(&rom[c.p], 0, 64);
    }
    EXPECT_EQ(rom_header_score(rom.data(), rom.size(), rom.size() - 63), -1);
    // Scores of 5 or less describe nothing.
    set_header(0x7FC0, 0x0F0F, 0xF0F0, 0x25, "SHORT", 0x8000);
    char text[320];
    EXPECT_EQ(rom_header_describe(rom.data(), rom.size(), 0, text, sizeof text), 0);

    // The checksum: a 1.5 MB image sums its first 1 MB, then its last 0.5 MB twice.
    Bytes big(0x180000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>((i * 31) ^ (i >> 9));
    uint64_t sum = 0;
    for (size_t i = 0; i < 0x100000; ++i) sum += big[i];
    for (size_t i = 0x100000; i < big.size(); ++i) sum += 2u * big[i];
    EXPECT_EQ(rom_checksum(big.data(), big.size()), static_cast<uint16_t>(sum));
    Bytes three = {10, 20, 30};
    EXPECT_EQ(rom_checksum(three.data(), 3), 10 + 20 + 30 + 30);
    EXPECT_EQ(rom_checksum(three.data(), 1), 10);
}

// The header check lets through every image the build makes from the test sources (LoROM,
// HiROM, SA-1, the coprocessor games, the demo), bare and behind a 512-byte copier header.
TEST(RomHeader, EveryBuiltImageIsPlausible) {
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KESTRAVA_ROM_DIR)) {
        if (entry.path().extension() != ".sfc") continue;
        SCOPED_TRACE(entry.path().string());
        const std::string image = host_test_read(entry.path().string());
        ASSERT_FALSE(image.empty());
        const std::string copied = std::string(512, '\0') + image;
        EXPECT_TRUE(rom_header_plausible(reinterpret_cast<const uint8_t*>(image.data()), image.size()));
        EXPECT_TRUE(rom_header_plausible(reinterpret_cast<const uint8_t*>(copied.data()), copied.size()));
        ++seen;
    }
    EXPECT_GE(seen, 30) << "the test images were not built";
}

// A full disk that stops the rom.cfg write says so, and the previous rom.cfg stays.
TEST_F(RomFixture, AFullDiskKeepsRomCfgAndSaysSo) {
    ASSERT_EQ(rom_cfg_write("/games/old.sfc"), 1);
    static PlatformFileOps full;
    full = *platform_file_ops();
    full.write = [](int, const void*, size_t) -> long long {
        errno = ENOSPC;
        return -1;
    };
    platform_set_file_ops(&full);
    log_capture_begin();
    int written = rom_cfg_write("/games/new.sfc");
    std::string err = log_capture_end();
    platform_set_file_ops(nullptr);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(host_test_read(rom_cfg_path()), "/games/old.sfc\n");
    EXPECT_NE(err.find("[Launcher] Could not remember the ROM in " + rom_cfg_path() + ": No space left on device"),
              std::string::npos)
        << err;
}

TEST_F(RomFixture, RomCfgOneLocationAndLineEndings) {
    std::string path = rom_cfg_path();
    EXPECT_EQ(path, dir + "/rom.cfg");
    EXPECT_EQ(rom_cfg_write(""), 0);
    ASSERT_EQ(rom_cfg_write("/games/Kestrava (USA).sfc"), 1);
    EXPECT_EQ(host_test_read(path), "/games/Kestrava (USA).sfc\n");
    char buffer[1024];
    // Read back from the same place even after the working directory moved.
    std::string saved = platform_working_dir();
    ASSERT_TRUE(platform_set_working_dir(host_test_scratch_dir("rom_cfg_elsewhere")));
    EXPECT_EQ(rom_cfg_read(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "/games/Kestrava (USA).sfc");
    platform_set_working_dir(saved);
    host_test_write(path, "C:\\roms\\k.sfc\r\nsecond line\r\n");
    EXPECT_EQ(rom_cfg_read(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "C:\\roms\\k.sfc");
    host_test_write(path, "\r\n");
    EXPECT_EQ(rom_cfg_read(buffer, sizeof buffer), 0);
    // A lone CR ends the line too: what follows it was never part of a remembered path,
    // and the path read back can be written again.
    host_test_write(path, "/roms/old.sfc\rsecond\n");
    EXPECT_EQ(rom_cfg_read(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "/roms/old.sfc");
    EXPECT_EQ(rom_cfg_write(buffer), 1);
}

// A path with a line break would be read back as its first line: it is refused with a
// message and the remembered ROM stays.
TEST_F(RomFixture, RomCfgRefusesPathsWithLineBreaks) {
    const std::string path = rom_cfg_path();
    for (const char* bad : {"/games/two\nlines.sfc", "/games/k.sfc\n", "/games/cr\rhere.sfc"}) {
        SCOPED_TRACE(bad);
        host_test_write(path, "/games/kept.sfc\n");
        log_capture_begin();
        EXPECT_EQ(rom_cfg_write(bad), 0);
        std::string err = log_capture_end();
        EXPECT_NE(err.find("contains a line break"), std::string::npos) << err;
        EXPECT_EQ(host_test_read(path), "/games/kept.sfc\n");
    }
}

namespace {

struct FakeDialog {
    static bool display;
    static bool zenity, kdialog;
    static int code;
    static std::string answer;
    static std::vector<std::vector<std::string>> runs;
    static std::vector<std::string> boxes;
    static bool present() { return display; }
    static bool find(const char* name) { return (zenity && strcmp(name, "zenity") == 0) || (kdialog && strcmp(name, "kdialog") == 0); }
    static int run(const std::vector<std::string>& argv, std::string* out) {
        runs.push_back(argv);
        if (out) *out = answer;
        // One answer per run: a chooser that is shown again gets cancelled.
        int result = code;
        code = 1;
        return result;
    }
    static void warn(const char* caption, const char*) { boxes.push_back(caption); }
    static void reset() {
        display = true;
        zenity = true;
        kdialog = false;
        code = 0;
        answer.clear();
        runs.clear();
        boxes.clear();
    }
};
bool FakeDialog::display, FakeDialog::zenity, FakeDialog::kdialog;
int FakeDialog::code;
std::string FakeDialog::answer;
std::vector<std::vector<std::string>> FakeDialog::runs;
std::vector<std::string> FakeDialog::boxes;
const RomDialogOps kFakeOps = {FakeDialog::present, FakeDialog::find, FakeDialog::run, FakeDialog::warn};

struct SelectRun {
    int result;
    std::string path, err;   // err: everything logged
};

SelectRun select(std::vector<std::string> args, const RomVerifyRequest& request) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    SelectRun r;
    char buffer[1024];
    log_capture_begin();
    r.result = rom_select_verified(static_cast<int>(args.size()), argv.data(), buffer, sizeof buffer, &request);
    r.err = log_capture_end();
    r.path = buffer;
    return r;
}

}  // namespace

TEST_F(RomFixture, SelectionFromCommandLineRomCfgAndDialog) {
    std::string right_path = dir + "/kestrava.sfc", other_path = dir + "/other.sfc";
    write_bytes(right_path, right);
    write_bytes(other_path, other);
    RomVerifyRequest request{expected.c_str(), rows.data(), 2, "Kestrava", kHint, false};
    FakeDialog::reset();
    rom_set_dialog_ops(&kFakeOps);

    // A ROM on the command line that does not verify goes ahead with the warning.
    SelectRun r = select({"kestrava", "--no-launcher", other_path}, request);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.path, other_path);
    EXPECT_NE(r.err.find("[Launcher] Wrong ROM: '" + other_path + "'\n[Launcher] This is Other Game (Japan)."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[Launcher] Warning: continuing anyway with an unverified ROM\n"), std::string::npos);
    EXPECT_NE(r.err.find("\n[Launcher] ROM: " + other_path + "\n"), std::string::npos) << r.err;
    // rom.cfg is the caller's to write, once the ROM has loaded.
    EXPECT_FALSE(platform_file_exists(rom_cfg_path()));
    EXPECT_TRUE(FakeDialog::runs.empty());
    EXPECT_TRUE(FakeDialog::boxes.empty());

    // Without one, rom.cfg's wrong ROM is refused (with a box), then the dialog's answer taken.
    rom_cfg_write(other_path.c_str());
    FakeDialog::answer = right_path + "\n";
    r = select({"kestrava"}, request);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.path, right_path);
    ASSERT_EQ(FakeDialog::runs.size(), 1u);
    const std::vector<std::string> zenity = {"zenity", "--file-selection", "--title=Select SNES ROM",
                                             "--file-filter=SNES ROMs (*.sfc;*.smc) | *.sfc *.smc",
                                             "--file-filter=All Files (*.*) | *"};
    EXPECT_EQ(FakeDialog::runs[0], zenity);
    EXPECT_EQ(FakeDialog::boxes, std::vector<std::string>{"Wrong ROM"});
    EXPECT_EQ(host_test_read(rom_cfg_path()), other_path + "\n") << "the choice alone does not replace rom.cfg";

    // A rejected dialog answer opens the dialog again; cancelling ends the choice.
    FakeDialog::reset();
    FakeDialog::zenity = false;
    FakeDialog::kdialog = true;
    FakeDialog::answer = other_path;
    rom_cfg_write(other_path.c_str());
    r = select({"kestrava"}, request);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.path, "");
    ASSERT_EQ(FakeDialog::runs.size(), 2u);
    EXPECT_EQ(FakeDialog::runs[0][0], "kdialog");
    EXPECT_EQ(FakeDialog::boxes.size(), 2u);   // rom.cfg's ROM, then the dialog's
    EXPECT_NE(r.err.find("[Launcher] No ROM selected - exiting.\n"), std::string::npos);

    // Unattended: no display means no dialog and no box; the run ends instead of waiting.
    FakeDialog::reset();
    FakeDialog::display = false;
    r = select({"kestrava"}, request);
    EXPECT_EQ(r.result, 0);
    EXPECT_TRUE(FakeDialog::runs.empty());
    EXPECT_TRUE(FakeDialog::boxes.empty());
    EXPECT_NE(r.err.find("No ROM dialog available"), std::string::npos);

    // A missing file from rom.cfg is refused without a box (it cannot even be opened).
    FakeDialog::reset();
    FakeDialog::code = 1;
    rom_cfg_write((dir + "/moved-away.sfc").c_str());
    r = select({"kestrava"}, request);
    EXPECT_EQ(r.result, 0);
    EXPECT_NE(r.err.find("[Launcher] ROM unreadable: '" + dir + "/moved-away.sfc'"), std::string::npos);
    EXPECT_TRUE(FakeDialog::boxes.empty());
    rom_set_dialog_ops(nullptr);
}

// Files that cannot be a ROM image are refused however they were chosen (the command line
// included), with their message; none of them reaches the console's loader.
TEST_F(RomFixture, FilesThatCannotBeAnImageAreRefusedEvenFromTheCommandLine) {
    FakeDialog::reset();
    rom_set_dialog_ops(&kFakeOps);
    RomVerifyRequest request{expected.c_str(), rows.data(), 2, "Kestrava", kHint, false};
    RomVerifyRequest placeholder{nullptr, rows.data(), 2, "Kestrava", kHint, true};
    Bytes zip = {'P', 'K', 3, 4};
    zip.resize(40000, 0x11);
    std::filesystem::create_directories(dir + "/folder.sfc");
    // A picture renamed .sfc: of a size a ROM can have, with no header anywhere.
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (uint32_t x = 1; png.size() < 541000;) {
        x = x * 1103515245u + 12345u;
        png.push_back(static_cast<uint8_t>(x >> 16));
    }
    const std::string long_name = std::string(300, 'n') + ".sfc";
    struct Case {
        const char* name;
        Bytes bytes;   // not written for the folder and the missing file
        const char* label;
        std::string message;
    };
    const Case cases[] = {
        {"empty.sfc", {}, "ROM unreadable", "This file is empty."},
        {"packed.zip", zip, "Archive, not a ROM", "This is a ZIP archive, not a ROM."},
        {"tiny.sfc", Bytes(1, 0), "Not a ROM image",
         "This file is 1 bytes, smaller than the smallest SNES ROM image (32768 bytes)."},
        {"short.sfc", Bytes(32767, 0xEA), "Not a ROM image",
         "This file is 32767 bytes, smaller than the smallest SNES ROM image (32768 bytes)."},
        {"huge.sfc", Bytes(8u * 1024 * 1024 + 513, 0), "Not a ROM image",
         "This file is 8389121 bytes, larger than the largest SNES ROM image (8389120 bytes)."},
        {"folder.sfc", {}, "ROM unreadable", "This is a folder, not a ROM file."},
        {"picture.sfc", png, "Not a ROM image", "This file has no SNES ROM header"},
        {long_name.c_str(), {}, "ROM unreadable", "This path is too long to open"},
        {"missing.sfc", {}, "ROM unreadable", "This file could not be read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/" + c.name;
        if (!c.bytes.empty() || strcmp(c.name, "empty.sfc") == 0) write_bytes(path, c.bytes);
        for (const RomVerifyRequest* req : {&request, &placeholder}) {
            SelectRun r = select({"kestrava", path}, *req);
            EXPECT_EQ(r.result, 0);
            EXPECT_NE(r.err.find(std::string("[Launcher] ") + c.label + ": '" + path + "'\n[Launcher] " + c.message),
                      std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find("[Launcher] This file cannot be a ROM image; it is not run.\n"), std::string::npos);
            EXPECT_EQ(r.err.find("continuing anyway"), std::string::npos);
            EXPECT_EQ(r.err.find("[Launcher] ROM: "), std::string::npos) << r.err;
        }
    }
    // The smallest image is taken (with the warning, as it is no known dump).
    std::string homebrew = host_test_homebrew_image(32768, '\xEA');
    write_bytes(dir + "/small.sfc", Bytes(homebrew.begin(), homebrew.end()));
    SelectRun r = select({"kestrava", dir + "/small.sfc"}, request);
    EXPECT_EQ(r.result, 1) << r.err;
    EXPECT_TRUE(FakeDialog::boxes.empty());
    rom_set_dialog_ops(nullptr);
}

// A build without an accepted dump takes the ROM from rom.cfg and the dialog as it takes a
// command-line ROM: with the warning, at once (no box, no dialog shown again and again).
TEST_F(RomFixture, WithoutAnAcceptedDumpEveryChoiceIsTakenWithTheWarning) {
    EXPECT_TRUE(rom_expected_is_placeholder(std::string(64, '0').c_str()));
    EXPECT_FALSE(rom_expected_is_placeholder(expected.c_str()));
    EXPECT_FALSE(rom_expected_is_placeholder(std::string(63, '0').c_str()));
    EXPECT_FALSE(rom_expected_is_placeholder(nullptr));
    std::string other_path = dir + "/other.sfc";
    write_bytes(other_path, other);
    RomVerifyRequest placeholder{nullptr, rows.data(), 2, "Kestrava", kHint, true};
    FakeDialog::reset();
    rom_set_dialog_ops(&kFakeOps);
    rom_cfg_write(other_path.c_str());
    SelectRun r = select({"kestrava"}, placeholder);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.path, other_path);
    EXPECT_EQ(r.err, "[Launcher] Warning: continuing anyway with an unverified ROM\n[Launcher] ROM: " + other_path + "\n");
    EXPECT_TRUE(FakeDialog::boxes.empty());
    EXPECT_TRUE(FakeDialog::runs.empty());
    platform_remove(rom_cfg_path());
    FakeDialog::answer = other_path;
    r = select({"kestrava"}, placeholder);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(FakeDialog::runs.size(), 1u) << "the dialog's answer is taken the first time";
    rom_set_dialog_ops(nullptr);
}

// Saves of a ROM that is not the title's own: "rom-" and a plain name made of the file name.
TEST(RomSaveStem, PlainNamesFromTheRomFile) {
    struct Case {
        const char* path;
        const char* stem;
    };
    const Case cases[] = {
        {"/games/demo.sfc", "rom-demo"},
        {"C:\\roms\\Kestrava (ESP).smc", "rom-Kestrava _ESP_"},
        {"save.sfc", "rom-save"},                     // never the title's "save" names
        {"/x/../../etc/passwd", "rom-passwd"},
        {"/x/a..b.c.sfc", "rom-a__b_c"},              // no dots: no ".." can form
        {"/x/.hidden", "rom-_hidden"},
        {"/x/", "rom-unnamed"},
        {"", "rom-unnamed"},
        {"/x/\xc3\xb1" "and\xc3\xba.sfc", "rom-\xc3\xb1" "and\xc3\xba"},   // UTF-8 stays
    };
    for (const Case& c : cases) {
        char stem[64];
        ASSERT_EQ(rom_save_stem(c.path, stem, sizeof stem), 1) << c.path;
        EXPECT_STREQ(stem, c.stem) << c.path;
    }
    char stem[64];
    rom_save_stem(("/x/" + std::string(100, 'k') + ".sfc").c_str(), stem, sizeof stem);
    EXPECT_EQ(std::string(stem), "rom-" + std::string(kRomSaveStemLength - 4, 'k'));
}

TEST(HostText, MessageBoxTextsAreWrapped) {
    struct Case {
        const char* text;
        int columns;
        const char* wrapped;
    };
    const Case cases[] = {
        {"one two three four", 9, "one two\nthree\nfour"},
        {"one two\n\nthree", 20, "one two\n\nthree"},
        {"averyveryverylongword and more", 8, "averyveryverylongword\nand more"},
        {"  leading   blanks  ", 40, "leading blanks"},
        {"", 10, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(host_wrap_text(c.text, c.columns), c.wrapped) << c.text;
    // The long ROM message keeps every word and no line passes the width unless a word does.
    std::string message(1500, 'x');
    for (size_t i = 7; i < message.size(); i += 8) message[i] = ' ';
    std::string wrapped = host_wrap_text(message.c_str(), 72);
    size_t start = 0;
    while (start < wrapped.size()) {
        size_t end = wrapped.find('\n', start);
        if (end == std::string::npos) end = wrapped.size();
        EXPECT_LE(end - start, 72u);
        start = end + 1;
    }
}

TEST_F(RomFixture, SearchNextToTheExecutableAndUpwards) {
    GameDescriptor d{};
    d.display_name = "Kestrava";
    d.rom_file_hint = "kestrava.sfc";
    host_set_descriptor(&d);
    std::string saved = platform_working_dir();
    std::string root = host_test_scratch_dir("rom_search");
    std::filesystem::create_directories(root + "/bin");
    std::filesystem::create_directories(root + "/work/deep");
    std::filesystem::create_directories(root + "/work/roms para recompilar");
    platform_override_executable_path((root + "/bin/kestrava").c_str());
    ASSERT_TRUE(platform_set_working_dir(root + "/work/deep"));
    char buffer[1024];

    EXPECT_EQ(host_find_rom(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    host_test_write(root + "/rom.smc", "x");   // "../rom.smc" is not within reach of work/deep
    host_test_write(root + "/work/rom.smc", "x");
    EXPECT_EQ(host_find_rom(buffer, sizeof buffer), 1);
    EXPECT_EQ(std::string(buffer), root + "/work/rom.smc");
    host_test_write(root + "/work/roms para recompilar/kestrava.SMC", "x");
    EXPECT_EQ(host_find_rom(buffer, sizeof buffer), 1);
    EXPECT_EQ(std::string(buffer), root + "/work/roms para recompilar/kestrava.SMC");
    host_test_write(root + "/work/kestrava.smc", "x");   // the .smc form is tried before .SMC
    EXPECT_EQ(host_find_rom(buffer, sizeof buffer), 1);
    EXPECT_EQ(std::string(buffer), root + "/work/kestrava.smc");
    host_test_write(root + "/bin/kestrava.sfc", "x");    // beside the executable wins
    EXPECT_EQ(host_find_rom(buffer, sizeof buffer), 1);
    EXPECT_EQ(std::string(buffer), root + "/bin/kestrava.sfc");

    platform_set_working_dir(saved);
    platform_override_executable_path(nullptr);
    host_set_descriptor(nullptr);
}

TEST(RomIdentity, DescriptorTextsAndAppend) {
    GameDescriptor d{};
    host_set_descriptor(&d);
    struct Case {
        const char *sha, *crc;
        int ok;
    };
    std::string good(64, '0');
    for (int i = 0; i < 32; ++i) {
        char b[3];
        snprintf(b, sizeof b, "%02X", i * 8);
        good[2 * i] = b[0];
        good[2 * i + 1] = b[1];
    }
    std::string short_sha = good.substr(1), bad_sha = good;
    bad_sha[10] = 'g';
    const Case cases[] = {{good.c_str(), "DeadBeef", 1}, {short_sha.c_str(), "DEADBEEF", 0}, {bad_sha.c_str(), "DEADBEEF", 0},
                          {good.c_str(), "DEADBEE", 0},  {nullptr, "DEADBEEF", 0}};
    for (const Case& c : cases) {
        d.rom_sha256 = c.sha;
        d.rom_crc32 = c.crc;
        uint8_t sha[32] = {};
        uint32_t crc = 0;
        EXPECT_EQ(host_parse_rom_identity(sha, &crc), c.ok);
        if (c.ok) {
            for (int i = 0; i < 32; ++i) EXPECT_EQ(sha[i], i * 8);
            EXPECT_EQ(crc, 0xDEADBEEFu);
        }
    }
    d.rom_sha256 = good.c_str();
    std::string lower = good;
    for (char& ch : lower) ch = static_cast<char>(tolower(ch));
    RomKnownDump same{"k", lower.c_str(), "", "", ""}, different{"k", short_sha.c_str(), "", "", ""};
    EXPECT_EQ(rom_identity_matches(&same), 1);
    EXPECT_EQ(rom_identity_matches(&different), 0);
    host_set_descriptor(nullptr);

    char buffer[12] = "abc";
    EXPECT_EQ(str_appendf(buffer, sizeof buffer, "%d-%s", 12, "xy"), 8);
    EXPECT_STREQ(buffer, "abc12-xy");
    EXPECT_EQ(str_appendf(buffer, sizeof buffer, "%s", "123456"), 11);   // truncated at the end
    EXPECT_STREQ(buffer, "abc12-xy123");
    EXPECT_EQ(str_appendf(buffer, sizeof buffer, "%s", "more"), 11);     // full: nothing written
    EXPECT_STREQ(buffer, "abc12-xy123");
}
