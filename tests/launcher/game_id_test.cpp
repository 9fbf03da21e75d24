// Game identification in the launcher: header skipping, verdicts and messages, archives,
// known-dump rows, the MSU-1 offer, discs and BIOS files, for a game of every family.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/game_id.h"
#include "launcher/options.h"
#include "launcher/support/launcher_fixture.h"
#include "base/hash.h"

namespace {

// The digests of a buffer by the runtime's own hash set (separate code from the launcher's).
struct Digests {
    std::string sha256, sha1, crc32;
    uint8_t sha256_raw[32];
};
// The three digests are taken over the same bytes and written as text in the launcher's forms:
// SHA-256 and SHA-1 in lower case, CRC-32 as eight upper-case digits. The tests compare these
// strings exactly, so a change of letter case here would fail them even when the hashes agree. The
// raw SHA-256 is kept too, because the expected digests in the launcher state are 32-byte rows and
// not text.
Digests digests_of(const uint8_t* data, size_t size) {
    Digests d;
    uint8_t sha1[20];
    sha256_digest(data, size, d.sha256_raw);
    sha1_digest(data, size, sha1);
    // Room for the longest digest: 32 bytes give 64 hex digits, and the last snprintf adds the
    // terminator at index 64.
    char hex[65];
    for (int i = 0; i < 32; ++i) snprintf(hex + 2 * i, 3, "%02x", d.sha256_raw[i]);
    d.sha256 = hex;
    for (int i = 0; i < 20; ++i) snprintf(hex + 2 * i, 3, "%02x", sha1[i]);
    d.sha1 = std::string(hex, 40);
    snprintf(hex, sizeof hex, "%08X", crc32_compute(data, size));
    d.crc32 = hex;
    return d;
}
// The skip must not exceed the size of the vector, since the subtraction is unsigned and would
// wrap to a huge length.
Digests digests_of(const std::vector<uint8_t>& v, size_t skip = 0) { return digests_of(v.data() + skip, v.size() - skip); }

// Fills the buffer from a xorshift generator, so the same size and seed give the same bytes in
// each run. Different seeds give different content, which is how the tests make two dumps that do
// not match.
std::vector<uint8_t> rom_bytes(size_t size, uint8_t seed) {
    std::vector<uint8_t> v(size);
    // The seed is one byte and can change only the low byte of the constant, so the state does not
    // start at zero. A zero state would stay zero through all three shifts and fill the buffer
    // with zeros.
    uint32_t x = 0x9E3779B9u ^ seed;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return v;
}

// Changes ASCII letters only, which is enough for hex digits. It supplies an expected SHA-1 in the
// other letter case, to show that the launcher's comparison ignores case.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return s;
}

}  // namespace

// The skip is checked through the digests: the launcher gets the whole buffer, and its hashes must
// equal those of the bytes after the expected skip. Hashing the header as well, or skipping too
// much, changes all three values.
TEST(RomIdentity, HeadersAreSkippedBySizeAndMagic) {
    struct Case {
        size_t size;
        bool ines;
        size_t skip;
    };
    // The copier rule shows in sizes that leave 512 over a multiple of 1024: 1049088 is 1024 *
    // 1024 + 512, and 2560 is 2 * 1024 + 512. The fourth case, 41472 bytes, also leaves 512, but
    // with the iNES magic present only 16 bytes are skipped.
    const Case cases[] = {
        {1049088, false, 512},       // 1 MiB plus a copier header
        {1048576, false, 0},
        {16 + 512 * 1024, true, 16},  // iNES: 16 past a multiple of 1 KiB
        {1024 * 40 + 512, true, 16},  // iNES wins over the copier rule
        {16, true, 0},                // too small to hold anything past the header
        {2560, false, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<uint8_t> data = rom_bytes(c.size, 1);
        // The magic goes in before the digests are taken. In the 16-byte case nothing is skipped,
        // so these four bytes are part of the expected hash.
        if (c.ines) std::memcpy(data.data(), "NES\x1A", 4);
        StateBox s;
        hdk_identify_rom(s.get(), data.data(), data.size());
        Digests want = digests_of(data, c.skip);
        EXPECT_EQ(s->file_sha256, want.sha256);
        EXPECT_EQ(s->file_sha1, want.sha1);
        EXPECT_EQ(s->file_crc32, want.crc32);
    }
}

// One ROM is judged against different expectations. Each case sets which hashes the state holds
// and which known-dump rows exist, then checks the status, the name found and the full message.
TEST(RomIdentity, VerdictsAndMessages) {
    const std::vector<uint8_t> rom = rom_bytes(4096, 2);
    const Digests mine = digests_of(rom);
    const Digests other = digests_of(rom_bytes(4096, 3));
    // The expected SHA-256 list is an array of 32-byte rows, so even a single digest needs the
    // two-dimensional form.
    uint8_t other_digest[1][32];
    std::memcpy(other_digest[0], other.sha256_raw, 32);
    uint8_t mine_digest[1][32];
    std::memcpy(mine_digest[0], mine.sha256_raw, 32);
    uint32_t mine_crc = std::stoul(mine.crc32, nullptr, 16);
    const std::string mine_sha1_upper = upper(mine.sha1);
    // The empty first entry must be passed over without ending the search, and the upper-case
    // second entry must match the launcher's lower-case digest.
    const char* mine_sha1_list[] = {"", mine_sha1_upper.c_str()};

    // The rows differ in which hash they carry and in the number after the hashes, 1 for a
    // supported dump and 0 for another release. wrong_row and good_mine both match the ROM, by
    // CRC-32 and by SHA-1, while good_row holds the digest of the other buffer. The rows point
    // into the strings of mine and other, which must outlive them.
    const KnownDump wrong_row = {"Game (Europe)", "", "", mine.crc32.c_str(), 0, "This is the PAL release."};
    const KnownDump good_row = {"Game (USA)", other.sha256.c_str(), "", "", 1, nullptr};
    const KnownDump good_mine = {"Game (USA) Rev 1", "", mine.sha1.c_str(), "", 1, nullptr};
    // With no hash at all this row matches no file, yet it is supported, so its name still appears
    // in the list of what the game needs.
    const KnownDump nothing_row = {"Empty row", "", "", "", 1, nullptr};

    struct Case {
        const char* what;
        bool crc;                  // expected CRC-32 is mine
        const uint8_t (*sha256)[32];
        const char* const* sha1;
        uint64_t sha1_count;
        std::vector<KnownDump> rows;
        int status;
        const char* identified;
        std::string message;
    };
    const std::string needs_good = "Kestrava needs Game (USA) (SHA-256 " + other.sha256 + ").";
    // The cases fix the order of the rules. A supported row that matches wins over an earlier
    // unsupported match and over a wrong SHA-256. A wrong SHA-256 outweighs a correct CRC-32. An
    // unsupported match counts as the wrong file only when some supported row exists; alone it
    // gives a name but leaves the file unverified.
    const Case cases[] = {
        {"nothing to check", false, nullptr, nullptr, 0, {}, kFileNotVerified, "", ""},
        {"everything matches", true, mine_digest, mine_sha1_list, 2, {}, kFileVerified, "", ""},
        {"crc matches, sha-256 not", true, other_digest, nullptr, 0, {}, kFileNotRecognized, "",
         "This file matches no known dump: it may be another revision or region, a hack, a translation or a bad "
         "dump. Kestrava needs the ROM it was built from (SHA-256 " + other.sha256 + ")."},
        {"a supported row after an unsupported one", false, nullptr, nullptr, 0, {wrong_row, good_mine},
         kFileVerified, "Game (USA) Rev 1", ""},
        {"a known dump of another release", false, nullptr, nullptr, 0, {wrong_row, good_row}, kFileWrong,
         "Game (Europe)", "This is Game (Europe). " + needs_good + " This is the PAL release. Use a clean dump."},
        {"no row matches", false, nullptr, nullptr, 0, {good_row, nothing_row}, kFileNotRecognized, "",
         "This file matches no known dump: it may be another revision or region, a hack, a translation or a bad "
         "dump. Kestrava needs Game (USA) (SHA-256 " + other.sha256 + ") or Empty row. Use a clean dump."},
        {"an unsupported row and nothing supported", false, nullptr, nullptr, 0, {wrong_row}, kFileNotVerified,
         "Game (Europe)", ""},
        {"a supported match beats a mismatch", true, other_digest, nullptr, 0, {good_mine}, kFileVerified,
         "Game (USA) Rev 1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StateBox s;
        s->game_name = "Kestrava";
        // The hint is set only for cases with two or more rows. That covers messages both with and
        // without the closing sentence: the SHA-256 mismatch has no rows, so its text ends at the
        // digest.
        s->dump_hint = c.rows.size() >= 2 ? "Use a clean dump." : nullptr;
        s->has_expected_crc32 = c.crc;
        // The value is filled in for each case, so a case with the flag off also shows that the
        // flag alone decides whether the CRC-32 is compared.
        s->expected_crc32 = mine_crc;
        s->expected_sha256 = c.sha256;
        s->expected_sha256_count = c.sha256 ? 1 : 0;
        s->expected_sha1 = c.sha1;
        s->expected_sha1_count = c.sha1_count;
        // The state gets a pointer into the case's own vector. The case outlives the StateBox made
        // in this loop, so the rows stay valid through the call.
        s->known_dumps = c.rows.data();
        s->known_dump_count = static_cast<int>(c.rows.size());
        hdk_identify_rom(s.get(), rom.data(), rom.size());
        EXPECT_EQ(s->file_status, c.status);
        EXPECT_STREQ(s->identified_as, c.identified);
        EXPECT_EQ(s->file_message, c.message);
    }
}

// Only the leading bytes decide, and a signature must be complete: five of the six 7-Zip bytes or
// one of the two gzip bytes do not count. ZIP is accepted with three different third and fourth
// bytes, but a buffer that starts with 50 4B 01 02 is not reported as an archive.
TEST(RomIdentity, ArchivesAreRecognisedByTheirFirstBytes) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* kind;   // null: not an archive
    };
    const Case cases[] = {
        {{0x50, 0x4B, 0x03, 0x04}, "ZIP"},
        {{0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0}, "ZIP"},
        {{0x50, 0x4B, 0x07, 0x08, 9}, "ZIP"},
        {{0x50, 0x4B, 0x01, 0x02}, nullptr},
        {{0x1F, 0x8B, 8, 0, 0}, "gzip"},
        {{0x1F, 0x8B}, "gzip"},
        {{0x1F, 0x8B, 8, 0, 0, 0, 0}, "gzip"},
        {{0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C}, "7-Zip"},
        {{0x37, 0x7A, 0xBC, 0xAF, 0x27}, nullptr},
        {{'R', 'a', 'r', '!', 0x1A, 0x07, 0x00}, "RAR"},
        {{0x1F}, nullptr},
    };
    for (const Case& c : cases) {
        StateBox s;
        // A noun other than the default shows that the message takes its wording from the state in
        // both places.
        s->media_noun = "Cartridge";
        hdk_identify_rom(s.get(), c.bytes.data(), c.bytes.size());
        if (c.kind) {
            EXPECT_EQ(s->file_status, kFileArchive) << c.kind;
            EXPECT_EQ(s->file_message, std::string("This is a ") + c.kind +
                                           " archive, not a Cartridge. Extract it first, then select the Cartridge "
                                           "file that was inside.");
        } else {
            // With no expected hashes and no rows set, a file that is not an archive ends as not
            // verified. The size is printed on failure because these cases have no kind to name
            // them.
            EXPECT_EQ(s->file_status, kFileNotVerified) << c.bytes.size();
        }
    }
}

namespace {
// Reports back what the launcher passed in: the size goes out through the user pointer, and the
// first byte becomes part of the text. The test can then tell from the message which part of the
// file was given to the host. The return value 1 says that a text was supplied.
int name_the_dump(void* user, const uint8_t* data, size_t size, char* name, int name_size) {
    *static_cast<size_t*>(user) = size;
    snprintf(name, static_cast<size_t>(name_size), "It looks like a translation patch of %02X.", data[0]);
    return 1;
}
}  // namespace

TEST(RomIdentity, TheHostCanNameAnUnknownDump) {
    std::vector<uint8_t> rom = rom_bytes(1024 + 512, 4);
    // A two-digit hash cannot equal a full SHA-256, so the file stays unknown and the callback
    // gets its turn. The empty name makes the message fall back to "the supported ROM", and with
    // no game name set it speaks of "This game".
    const KnownDump good = {"", "00", "", "", 1, nullptr};
    StateBox s;
    size_t seen = 0;
    s->dump_name_cb = name_the_dump;
    s->dump_name_user = &seen;
    s->known_dumps = &good;
    s->known_dump_count = 1;
    hdk_identify_rom(s.get(), rom.data(), rom.size());
    EXPECT_EQ(seen, 1024u);   // the host sees the ROM past its copier header
    char first[3];
    // 1536 bytes leave 512 over a multiple of 1024, so the ROM starts at index 512 and that byte
    // must appear in the host's text.
    snprintf(first, sizeof first, "%02X", rom[512]);
    EXPECT_EQ(s->file_message, std::string("This file matches no known dump. It looks like a translation patch of ") +
                                   first + ". This game needs the supported ROM (SHA-256 00).");
}

// Each hash that a row fills in must agree with the file, so a right SHA-256 with a wrong SHA-1 is
// no match. Empty and null hashes are left out of the comparison, and a row with none left matches
// nothing.
TEST(RomIdentity, KnownDumpRowMatching) {
    struct Case {
        KnownDump row;
        bool match;
    };
    const Case cases[] = {
        {{"a", "ABCD", "", "", 1, nullptr}, true},      // hex compared without regard to case
        {{"a", "abcd", "1234", "", 1, nullptr}, true},
        {{"a", "abcd", "1235", "", 1, nullptr}, false},
        {{"a", "", "", "DEADBEEF", 1, nullptr}, true},
        {{"a", "abc", "", "", 1, nullptr}, false},      // the whole text must match
        {{"a", nullptr, nullptr, nullptr, 1, nullptr}, false},
        {{"a", "", "", "", 1, nullptr}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hdk_known_dump_matches(&c.row, "abcd", "1234", "deadbeef"), c.match) << c.row.sha256;
    EXPECT_FALSE(hdk_known_dump_matches(nullptr, "abcd", "1234", "deadbeef"));
}

TEST(RomIdentity, RequiredTextAndDetails) {
    // The rows cover the rules for one entry each: SHA-256 is shown in preference to SHA-1, and
    // SHA-1 in preference to CRC-32. The unsupported Japan row is left out, and a null name
    // becomes "the supported ROM".
    const KnownDump rows[] = {
        {"Game (USA)", "aa", "bb", "CC", 1, nullptr},
        {"Game (Japan)", "", "", "", 0, nullptr},
        {nullptr, "", "bb", "CC", 1, nullptr},
        {"Game (Rev 2)", "", "", "11223344", 1, nullptr},
    };
    StateBox s;
    char text[640];
    // With nothing expected the text is empty. The state is then filled step by step, and each
    // addition takes over from the one before: the CRC-32 is shown first, then the SHA-1, and at
    // last the known-dump rows replace both.
    hdk_required_rom_text(s.get(), text, sizeof text);
    EXPECT_STREQ(text, "");
    s->has_expected_crc32 = 1;
    // A short value shows the zero padding: 0xABC must print as 00000ABC.
    s->expected_crc32 = 0xABC;
    hdk_required_rom_text(s.get(), text, sizeof text);
    EXPECT_STREQ(text, "the ROM it was built from (CRC32 00000ABC)");
    const char* sha1s[] = {"0123456789012345678901234567890123456789"};
    s->expected_sha1 = sha1s;
    s->expected_sha1_count = 1;
    hdk_required_rom_text(s.get(), text, sizeof text);
    EXPECT_STREQ(text, "the ROM it was built from (SHA-1 0123456789012345678901234567890123456789)");
    s->known_dumps = rows;
    s->known_dump_count = 4;
    hdk_required_rom_text(s.get(), text, sizeof text);
    EXPECT_STREQ(text,
                 "Game (USA) (SHA-256 aa) or the supported ROM (SHA-1 bb) or Game (Rev 2) (CRC32 11223344)");
    // Twelve bytes hold eleven characters and the terminator, and "Game (USA) " with its trailing
    // space is exactly eleven.
    char small[12];
    hdk_required_rom_text(s.get(), small, sizeof small);
    EXPECT_STREQ(small, "Game (USA) ");   // cut, still terminated

    // 2048 is a multiple of 1024, so no header is skipped and the digests cover the whole buffer.
    // None of the rows or expected values match it, which gives the unrecognized status that the
    // details need.
    std::vector<uint8_t> rom = rom_bytes(2048, 5);
    Digests d = digests_of(rom);
    s->game_name = "Kestrava";
    s->has_file = 1;
    // Identification works on the bytes in memory and is given no path, so the path that the
    // details print is set by hand.
    std::strcpy(s->file_path, "/roms/game.sfc");
    hdk_identify_rom(s.get(), rom.data(), rom.size());
    ASSERT_EQ(s->file_status, kFileNotRecognized);
    char details[2048];
    int length = hdk_rom_details(s.get(), details, sizeof details);
    // The required part reuses the full list still held in text; the cut version went to a
    // separate buffer. The returned length counts the characters without the terminator, and a
    // buffer of size zero gives 0.
    const std::string want = "Kestrava: ROM not recognized\nFile: /roms/game.sfc\nSHA-256: " + d.sha256 +
                             "\nSHA-1: " + d.sha1 + "\nCRC32: " + d.crc32 + "\nRequired: " + text + "\n" +
                             s->file_message + "\n";
    EXPECT_EQ(details, want);
    EXPECT_EQ(length, static_cast<int>(want.size()));
    EXPECT_EQ(hdk_rom_details(s.get(), details, 0), 0);
}

TEST(RomIdentity, StatusLabels) {
    struct Case {
        int status;
        bool file;
        const char* noun;
        const char* label;
    };
    // The state without a verdict has two labels, chosen by whether a file is selected. A null
    // noun and an empty one both read as "ROM", and the noun also goes into the middle of a label,
    // as in "Wrong Disc".
    const Case cases[] = {
        {kFileNone, false, nullptr, "No ROM loaded"},     {kFileNone, true, "Disc", "Disc not recognized"},
        {kFileVerified, true, "", "ROM verified"},        {kFileNotVerified, true, nullptr, "ROM not verified"},
        {kFileWrong, true, "Disc", "Wrong Disc"},         {kFileNotRecognized, true, nullptr, "ROM not recognized"},
        {kFileArchive, true, nullptr, "Archive, not a ROM"}, {kFileUnreadable, true, nullptr, "ROM unreadable"},
    };
    for (const Case& c : cases) {
        StateBox s;
        s->file_status = c.status;
        s->has_file = c.file;
        s->media_noun = c.noun;
        char label[64];
        hdk_rom_status_label(s.get(), label, sizeof label);
        EXPECT_STREQ(label, c.label);
        EXPECT_EQ(hdk_rom_verified(s.get()), c.status == kFileVerified);
    }
}

TEST(GameFileSelection, FilesThatCannotBeIdentified) {
    ScratchWorld world("select_game_file");
    launcher_write(world.path("empty.sfc"), "");
    launcher_write(world.path("locked.sfc"), std::string(2048, 'x'));
    // A directory exists on disk but cannot be read as a game file, so it must give the same
    // message as a missing path.
    std::filesystem::create_directories(world.path("folder.sfc"));
    struct Case {
        std::string path;
        FailAt fail;
        const char* message;
        const char* size_text;
    };
    // Only the last case depends on an injected failure; the other three fail by the state of the
    // disk. Its size text is filled in although the read fails, so the size has to be known before
    // reading starts. 2048 bytes round to 0.00 MB.
    const Case cases[] = {
        {world.path("missing.sfc"), FailAt::Nothing, "This file could not be opened. It may have been moved or deleted.",
         "--"},
        {world.path("empty.sfc"), FailAt::Nothing, "This file is empty.", "--"},
        {world.path("folder.sfc"), FailAt::Nothing,
         "This file could not be opened. It may have been moved or deleted.", "--"},
        {world.path("locked.sfc"), FailAt::Read, "This file could not be read.", "0.00 MB (0 Mbit)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        StateBox s;
        FailingFiles failing(c.fail, "locked.sfc");
        hdk_select_game_file(s.get(), c.path.c_str());
        // A failed file still counts as selected and keeps its path, so the launcher can show
        // which file the message is about.
        EXPECT_EQ(s->has_file, 1);
        EXPECT_EQ(s->file_status, kFileUnreadable);
        EXPECT_STREQ(s->file_message, c.message);
        EXPECT_STREQ(s->file_size_text, c.size_text);
        EXPECT_STREQ(s->file_path, c.path.c_str());
    }
    StateBox s;
    // A null path clears the selection, and the name becomes a placeholder text instead of an
    // empty string.
    hdk_select_game_file(s.get(), nullptr);
    EXPECT_EQ(s->has_file, 0);
    EXPECT_STREQ(s->file_name, "(none)");
    EXPECT_EQ(s->file_status, kFileNone);
}

TEST(GameFileSelection, AVerifiedRomAndTheMsu1Offer) {
    ScratchWorld world("select_verified");
    std::vector<uint8_t> rom = rom_bytes(1049088, 6);
    launcher_write(world.path("Game.sfc"), rom);
    // The file on disk carries a 512-byte copier header. The expected CRC-32 is that of the ROM
    // behind it, so the file can only be verified if the header is skipped.
    Digests d = digests_of(rom, 512);
    StateBox s;
    s->has_expected_crc32 = 1;
    s->expected_crc32 = std::stoul(d.crc32, nullptr, 16);
    s->msu1_available = 1;
    s->msu1_patch_path = "patch.ips";
    std::string path = world.path("Game.sfc");
    hdk_select_game_file(s.get(), path.c_str());
    EXPECT_EQ(s->file_status, kFileVerified);
    EXPECT_STREQ(s->file_name, "Game.sfc");
    EXPECT_STREQ(s->file_size_text, "1.00 MB (8 Mbit)");
    EXPECT_EQ(s->crc32_match, 1);
    EXPECT_EQ(s->patch_offer_pending, 1);
    // Once the patch step is done, selecting the same verified ROM again must not bring the offer
    // back.
    s->patch_step_done = 1;
    hdk_select_game_file(s.get(), path.c_str());
    EXPECT_EQ(s->patch_offer_pending, 0);

    // While the game runs only the selected file may be selected again, and it is judged anew.
    s->selection_locked = 1;
    launcher_write(world.path("Other.sfc"), "other");
    hdk_select_game_file(s.get(), world.path("Other.sfc").c_str());
    EXPECT_STREQ(s->file_path, path.c_str());
    // The file is emptied on disk behind the launcher's back. If the second selection returned
    // early because the path is unchanged, the old verdict would remain instead of the new
    // message.
    launcher_write(path, "");
    // The argument is the state's own path buffer, so the selection has to work when its source
    // and destination are the same memory.
    hdk_select_game_file(s.get(), s->file_path);
    EXPECT_STREQ(s->file_message, "This file is empty.");
    // The lock also covers clearing: a null path leaves the selection as it was.
    hdk_select_game_file(s.get(), nullptr);
    EXPECT_STREQ(s->file_path, path.c_str());
}

TEST(GameFileSelection, ADiscIsNeitherReadNorHashed) {
    ScratchWorld world("select_disc_file");
    launcher_write(world.path("game.cue"), std::string(3 * 1048576, 'c'));
    StateBox s("psx");
    s->media_noun = "Disc";
    FailingFiles failing(FailAt::Read, "game.cue");   // a read would show as "unreadable"
    hdk_select_game_file(s.get(), world.path("game.cue").c_str());
    // The status stays at none while a file is selected, and it is this pair that yields the "Disc
    // not recognized" label below. The size still appears, since it needs no read of the content:
    // 3 MiB is 24 Mbit.
    EXPECT_EQ(s->file_status, kFileNone);
    EXPECT_STREQ(s->file_size_text, "3.00 MB (24 Mbit)");
    EXPECT_STREQ(s->file_sha256, "");
    char label[64];
    hdk_rom_status_label(s.get(), label, sizeof label);
    EXPECT_STREQ(label, "Disc not recognized");
}

namespace {
int g_disc_calls = 0;
// Recognizes a disc by its path alone: "known" anywhere in it gives a full identity, and "blocks"
// also turns the mods off. The search covers the whole path, so a scratch folder with "known" in
// its name would make the mystery disc recognizable too. Returning 0 means that the host has no
// answer.
int name_disc(const char* path, DiscInfo* info) {
    ++g_disc_calls;
    if (!std::strstr(path, "known")) return 0;
    std::strcpy(info->serial, "ABCD-12345");
    std::strcpy(info->region, "PAL");
    // A true value other than 1, so that the test can check that the launcher stores it as exactly
    // 1.
    info->header_ok = 7;
    info->verdict = kDiscVerifiedWithWarnings;
    info->track_count = 3;
    info->tracks_ok = 1;
    std::strcpy(info->title, "Known Game");
    info->blocks_mods = std::strstr(path, "blocks") != nullptr;
    return 1;
}
}  // namespace

TEST(Discs, ListLabelsAndSelection) {
    ScratchWorld world("discs");
    launcher_write(world.path("disc1.cue"), "1");
    launcher_write(world.path("disc3.cue"), "3");
    const std::string d1 = world.path("disc1.cue"), d3 = world.path("disc3.cue");
    // A number of 0 means that the position counts, so the first and third entries become discs 1
    // and 3, while the bonus disc keeps its 5. A null or empty label falls back to "Disc" and that
    // number. The bonus disc has no path, which leaves two discs present out of three.
    const DiscEntry entries[] = {{0, nullptr, d1.c_str()}, {5, "Bonus disc", nullptr}, {0, "", d3.c_str()}};
    StateBox s("psx");
    s->discs = entries;
    s->disc_count = 3;
    EXPECT_EQ(hdk_disc_count(s.get()), 3);
    EXPECT_STREQ(hdk_disc_label(s.get(), 0), "Disc 1");
    EXPECT_STREQ(hdk_disc_label(s.get(), 1), "Bonus disc");
    EXPECT_STREQ(hdk_disc_label(s.get(), 2), "Disc 3");
    // An index outside the list is harmless to ask about: the label is empty and the number is 0.
    EXPECT_STREQ(hdk_disc_label(s.get(), 3), "");
    EXPECT_EQ(hdk_disc_number(s.get(), 1), 5);
    EXPECT_EQ(hdk_disc_number(s.get(), -1), 0);
    EXPECT_EQ(hdk_discs_present(s.get()), 2);
    // The count is 3, so a stored index of 9 is read as the last valid one, 2.
    s->selected_disc = 9;
    EXPECT_EQ(hdk_selected_disc(s.get()), 2);

    hdk_select_disc(s.get(), 2);
    EXPECT_EQ(s->selected_disc, 2);
    EXPECT_STREQ(s->file_path, d3.c_str());
    // The setting stores the disc number and not the index: index 2 is saved as 3, and later index
    // 0 as 1.
    EXPECT_EQ(s->settings.slot[kSlotCurrentDisc], 3);
    // A file that names none of the discs becomes the selected disc's chosen path.
    launcher_write(world.path("elsewhere.bin"), "x");
    hdk_select_game_file(s.get(), world.path("elsewhere.bin").c_str());
    EXPECT_EQ(s->selected_disc, 2);
    EXPECT_STREQ(s->disc_paths[2], world.path("elsewhere.bin").c_str());
    // Selecting disc 1 finds it by its file name.
    hdk_select_disc(s.get(), 0);
    EXPECT_EQ(s->selected_disc, 0);
    EXPECT_EQ(s->settings.slot[kSlotCurrentDisc], 1);

    StateBox none("psx");
    // Without a disc list the selection settles on -1, so that code using it as an index must
    // check for that first.
    hdk_sync_disc_selection(none.get());
    EXPECT_EQ(none->selected_disc, -1);
    EXPECT_EQ(hdk_selected_disc(none.get()), -1);
}

TEST(Discs, IdentityFromTheHostOrUnchecked) {
    ScratchWorld world("disc_identity");
    for (const char* name : {"known.cue", "known_blocks.cue", "mystery.cue"}) launcher_write(world.path(name), "d");
    StateBox s("psx");
    s->disc_info_cb = name_disc;
    hdk_select_game_file(s.get(), world.path("known.cue").c_str());
    EXPECT_STREQ(s->disc_serial, "ABCD-12345");
    EXPECT_STREQ(s->disc_region, "PAL");
    EXPECT_EQ(s->disc_header_ok, 1);
    EXPECT_EQ(s->disc_verdict, kDiscVerifiedWithWarnings);
    EXPECT_STREQ(s->disc_title, "Known Game");
    EXPECT_EQ(s->mods_blocked, 0);
    EXPECT_STREQ(hdk_disc_verdict_label(s.get()), "Disc verified (warnings)");
    hdk_select_game_file(s.get(), world.path("known_blocks.cue").c_str());
    // The disc is verified just like the one before, yet the mod operations are refused, so a good
    // verdict alone is not enough to allow them.
    EXPECT_EQ(s->mods_blocked, 1);
    EXPECT_EQ(s->disc_notice, 2);
    EXPECT_FALSE(hdk_mod_ops_allowed(s.get()));

    // Nobody can name this disc: it keeps the fallback identity but is never "verified", so
    // the mod operations that need a verified disc stay off.
    StateBox u("psx");
    u->disc_info_cb = name_disc;
    // The host's region text becomes the fallback region. The state without it, further down, gets
    // NTSC-U instead.
    u->region_text = "NTSC-J";
    hdk_select_game_file(u.get(), world.path("mystery.cue").c_str());
    EXPECT_EQ(u->disc_verdict, kDiscNotChecked);
    EXPECT_STREQ(hdk_disc_verdict_label(u.get()), "Disc not checked");
    EXPECT_STREQ(u->disc_region, "NTSC-J");
    // Only the shape of the made-up serial is checked: four characters, a dash and five more, ten
    // in total, as in ABCD-12345.
    EXPECT_EQ(std::strlen(u->disc_serial), 10u);
    EXPECT_EQ(u->disc_serial[4], '-');
    EXPECT_FALSE(hdk_mod_ops_allowed(u.get()));
    StateBox v("psx");
    // With no callback at all the disc ends up unchecked, just as when the callback returns 0.
    hdk_select_game_file(v.get(), world.path("mystery.cue").c_str());
    EXPECT_EQ(v->disc_verdict, kDiscNotChecked);
    EXPECT_STREQ(v->disc_region, "NTSC-U");
    // Clearing the selection must also drop the identity of the last disc. The verdict goes back
    // to not recognized, which reads as "No disc selected" once no file is there.
    hdk_select_game_file(v.get(), nullptr);
    EXPECT_EQ(v->disc_verdict, kDiscNotRecognized);
    EXPECT_STREQ(v->disc_serial, "");
    EXPECT_STREQ(hdk_disc_verdict_label(v.get()), "No disc selected");
}

namespace {
// This count is shared by all tests in the program, so a test that reads it must first set it to
// zero.
int g_verify_calls = 0;
std::string g_verified_path;
// Gives its answer according to words in the path, so each test picks an outcome by naming a file,
// and no such file has to exist. The checks are independent, and a name with none of the words
// leaves all flags clear, which the launcher treats as unusable. Returning 0 means that no verdict
// was reached, which differs from a file that was judged bad.
int verify_bios(void* user, const char* bios, const char* game, BiosVerifyResult* r) {
    ++g_verify_calls;
    g_verified_path = bios;
    const std::string name = bios;
    if (name.find("good") != std::string::npos) r->usable = 1;
    if (name.find("retail") != std::string::npos) r->needs_rebuild = 1;
    if (name.find("builtin") != std::string::npos || name.empty()) r->builtin = 1;
    if (name.find("junk") != std::string::npos) std::strcpy(r->message, "Not a BIOS image.");
    if (name.find("broken") != std::string::npos) return 0;
    return 1;
}
}  // namespace

TEST(Bios, StatusFromTheVerifierOrTheFile) {
    ScratchWorld world("bios_status");
    launcher_write(world.path("scph.bin"), "bios");
    struct Case {
        const char* bios;
        bool verifier;
        int ok, builtin, rebuild;
        const char* message;
    };
    // Both strings must live as long as the cases, which keep only pointers to their characters.
    const std::string present = world.path("scph.bin"), missing = world.path("gone.bin");
    // Without a verifier the only question is whether the file exists, and an empty path counts as
    // the built-in BIOS. With a verifier its flags decide. The empty path is then accepted because
    // of the builtin flag, although usable is not set.
    const Case cases[] = {
        {"", false, 1, 0, 0, "Using built-in BIOS."},
        {present.c_str(), false, 1, 0, 0, ""},
        {missing.c_str(), false, 0, 0, 0, "BIOS file not found."},
        {"/b/good.bin", true, 1, 0, 0, ""},
        {"/b/retail.bin", true, 0, 0, 1, ""},
        {"/b/broken.bin", true, 0, 0, 0, "BIOS verification failed."},
        {"/b/junk.bin", true, 0, 0, 0, "Not a BIOS image."},
        {"", true, 1, 1, 0, "Using built-in BIOS."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bios);
        StateBox s("psx");
        s->bios_required = 1;
        if (c.verifier) s->bios_verify_cb = verify_bios;
        // Writes straight into the setting's buffer, so that the refresh is tested apart from the
        // rules for choosing a BIOS.
        std::strcpy(hdk_setting_text(s.get(), kSlotBiosPath), c.bios);
        hdk_refresh_bios_status(s.get());
        EXPECT_EQ(s->bios_ok, c.ok);
        EXPECT_EQ(s->bios_builtin, c.builtin);
        EXPECT_EQ(s->bios_needs_rebuild, c.rebuild);
        EXPECT_STREQ(s->bios_message, c.message);
    }
    StateBox s;
    hdk_refresh_bios_status(s.get());
    EXPECT_EQ(s->bios_ok, 1);   // nothing required
}

TEST(Bios, ChoosingABiosFile) {
    ScratchWorld world("bios_select");
    StateBox s("psx");
    s->bios_required = 1;
    // Without a verifier the path is taken at once and the selection files are written.
    hdk_select_bios(s.get(), "bios/scph.bin");
    // The relative path is made absolute before it is stored. No file was created there, so
    // without a verifier the choice does not depend on the file being present.
    EXPECT_EQ(hdk_setting_text(s.get(), kSlotBiosPath), world.dir + "/bios/scph.bin");
    EXPECT_EQ(launcher_read(world.path("bios.cfg")), world.dir + "/bios/scph.bin\n");
    EXPECT_EQ(launcher_read(world.bin_dir + "/bios.cfg"), world.dir + "/bios/scph.bin\n");

    s->bios_verify_cb = verify_bios;
    g_verify_calls = 0;
    hdk_select_bios(s.get(), (world.dir + "/bios/scph.bin").c_str());
    EXPECT_EQ(g_verify_calls, 0);   // the same path: no change
    // File names are case-sensitive: another letter case is another file.
    hdk_select_bios(s.get(), (world.dir + "/bios/SCPH.bin").c_str());
    EXPECT_EQ(g_verify_calls, 1);
    // The verifier gives this name no flag and no message, so the launcher supplies its own text.
    // The rejected choice must leave the accepted path in the settings.
    EXPECT_EQ(s->bios_rejected, 1);
    EXPECT_STREQ(s->bios_message, "That file is not a usable BIOS.");
    EXPECT_EQ(hdk_setting_text(s.get(), kSlotBiosPath), world.dir + "/bios/scph.bin");

    hdk_select_bios(s.get(), "/b/junk.bin");
    EXPECT_STREQ(s->bios_message, "Not a BIOS image.");
    hdk_select_bios(s.get(), "/b/good.bin");
    EXPECT_STREQ(hdk_setting_text(s.get(), kSlotBiosPath), "/b/good.bin");
    EXPECT_EQ(s->bios_ok, 1);

    // A retail BIOS the build lacks waits for a rebuild, or is taken when the host accepts it.
    hdk_select_bios(s.get(), "/b/retail.bin");
    // A pending choice is kept apart from the setting, which still names the good BIOS until the
    // new one is accepted.
    EXPECT_STREQ(s->bios_pending_path, "/b/retail.bin");
    EXPECT_EQ(s->bios_rebuild_flagged, 1);
    EXPECT_STREQ(hdk_setting_text(s.get(), kSlotBiosPath), "/b/good.bin");
    s->accept_pending_bios = 1;
    hdk_select_bios(s.get(), "/b/retail.bin");
    EXPECT_STREQ(hdk_setting_text(s.get(), kSlotBiosPath), "/b/retail.bin");
    // The path that was replaced is saved. The next selection replaces retail.bin, yet good.bin
    // stays saved, so repeated choices do not lose the BIOS that was in use before the first one.
    EXPECT_STREQ(s->bios_previous_path, "/b/good.bin");
    EXPECT_EQ(s->bios_previous_saved, 1);
    EXPECT_STREQ(s->bios_message,
                 "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use "
                 "built-in BIOS).");
    hdk_select_bios(s.get(), "/b/retail2.bin");
    EXPECT_STREQ(s->bios_previous_path, "/b/good.bin");   // the first previous path is kept

    // A verifier that cannot answer about a file counts it as one awaiting a rebuild.
    s->accept_pending_bios = 0;
    hdk_select_bios(s.get(), "/b/broken.bin");
    EXPECT_STREQ(s->bios_pending_path, "/b/broken.bin");
    EXPECT_STREQ(s->bios_message, "BIOS verification failed.");

    // Clearing forgets the BIOS and removes bios.cfg everywhere.
    hdk_select_bios(s.get(), "");
    EXPECT_STREQ(hdk_setting_text(s.get(), kSlotBiosPath), "");
    EXPECT_FALSE(launcher_exists(world.path("bios.cfg")));
    EXPECT_FALSE(launcher_exists(world.bin_dir + "/bios.cfg"));
}

TEST(GameFileSelection, AGameFileOfEveryFamily) {
    ScratchWorld world("every_family");
    int count = 0;
    // The loop runs over the launcher's own platform table, so a newly added family is tested here
    // without a change to this list of steps.
    const PlatformDesc* const* all = hdk_platform_descs(&count);
    for (int i = 0; i < count; ++i) {
        const PlatformDesc* desc = all[i];
        SCOPED_TRACE(desc->id);
        // The family's own extension; a project-made image with the header its files carry.
        std::string ext = desc->file_pattern_count ? std::string(desc->file_patterns[0]).substr(1) : ".sms";
        // 64 KiB is a multiple of 1024, so a body without a header is not taken for one with a
        // copier header. The loop index as seed gives each family different content.
        std::vector<uint8_t> body = rom_bytes(64 * 1024, static_cast<uint8_t>(i));
        std::vector<uint8_t> file = body;
        if (std::string(desc->id) == "nes") {
            std::vector<uint8_t> header = {'N', 'E', 'S', 0x1A, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            file.insert(file.begin(), header.begin(), header.end());
        } else if (std::string(desc->id) == "snes") {
            file.insert(file.begin(), 512, 0);   // a copier header
        }
        const std::string path = world.path(std::string("game_") + desc->id + ext);
        launcher_write(path, file);
        StateBox s(desc->id);
        s->media_noun = desc->media_noun;
        s->has_expected_crc32 = 1;
        // The expected value covers the body alone. For the two families with a header the file
        // can therefore be verified only if exactly that header is skipped.
        s->expected_crc32 = std::stoul(digests_of(body).crc32, nullptr, 16);
        hdk_select_game_file(s.get(), path.c_str());
        char label[64];
        hdk_rom_status_label(s.get(), label, sizeof label);
        // For a disc family the expected CRC-32 is set as well, but the file is not hashed, so it
        // has no effect on the status.
        if (desc->media_kind == kMediaDisc) {
            EXPECT_EQ(s->file_status, kFileNone);
            EXPECT_STREQ(label, "Disc not recognized");
            EXPECT_EQ(s->disc_verdict, kDiscNotChecked);
            EXPECT_STREQ(s->disc_region, "NTSC-U");
        } else {
            EXPECT_EQ(s->file_status, kFileVerified);
            EXPECT_STREQ(label, "ROM verified");
            EXPECT_EQ(s->file_sha256, digests_of(body).sha256);
            EXPECT_EQ(s->disc_verdict, kDiscNotRecognized);   // a ROM family has no disc identity
        }
        // 64 KiB is 0.0625 MB and half a Mbit, shown as 0.06 and 0. The 16 or 512 extra header
        // bytes are too few to change either number.
        EXPECT_STREQ(s->file_size_text, "0.06 MB (0 Mbit)");
    }
}
