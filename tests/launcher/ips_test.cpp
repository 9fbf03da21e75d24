// IPS patches: records, runs and the end marker, bad patches refused without a change, size
// limits per family, and the MSU-1 patched copy beside the ROM with its skip choice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "launcher/game_id.h"
#include "launcher/ips.h"
#include "launcher/support/launcher_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes patches by the format's own rules.
struct Patch {
    // The width of an offset is the only difference between the two formats besides their markers:
    // three bytes for PATCH and four for IPS32. Each method returns the builder itself, so a patch
    // can be written as one chain ending in bytes.
    explicit Patch(bool ips32 = false) : width(ips32 ? 4 : 3) {
        const char* header = ips32 ? "IPS32" : "PATCH";
        bytes.assign(header, header + 5);
    }
    // Offsets are stored with the highest byte first, so 0x200000 becomes 20 00 00. At width 3 any
    // bits above the lowest 24 are dropped.
    Patch& offset(uint32_t at) {
        for (int i = width - 1; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(at >> (8 * i)));
        return *this;
    }
    Patch& u16(uint32_t v) {
        bytes.push_back(static_cast<uint8_t>(v >> 8));
        bytes.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    // The data must hold 1 to 65535 bytes: the size field has 16 bits, and a size of zero would
    // turn the record into a run.
    Patch& data(uint32_t at, const Bytes& d) {
        offset(at).u16(static_cast<uint32_t>(d.size()));
        bytes.insert(bytes.end(), d.begin(), d.end());
        return *this;
    }
    // A size of zero marks the record as a run, and a 16-bit count and the fill byte follow in
    // place of data.
    Patch& run(uint32_t at, uint32_t count, uint8_t fill) {
        offset(at).u16(0).u16(count);
        bytes.push_back(fill);
        return *this;
    }
    // The end marker is as wide as an offset and stands where the next offset would be, so IPS32
    // needs the four-letter form.
    Patch& end() {
        const char* marker = width == 4 ? "EEOF" : "EOF";
        bytes.insert(bytes.end(), marker, marker + width);
        return *this;
    }
    Patch& raw(const Bytes& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    // Drops bytes from the end to make truncated patches. n must not exceed the current length, or
    // the unsigned size wraps.
    Patch& cut(size_t n) {
        bytes.resize(bytes.size() - n);
        return *this;
    }
    int width;
    Bytes bytes;
};

// The values run 1, 8, 15 and so on, and repeat only after 256 bytes because 7 is odd. A byte that
// is moved or left unpatched therefore shows up in a comparison.
Bytes counting(size_t size) {
    Bytes v(size);
    for (size_t i = 0; i < size; ++i) v[i] = static_cast<uint8_t>(i * 7 + 1);
    return v;
}

// The expected output: the input with bytes put at an offset, zero-filled up to there.
Bytes put(Bytes base, size_t at, const Bytes& d) {
    // The buffer only grows, and it does so even for empty data: 64 bytes with nothing put at 100
    // become 100 bytes, the last 36 zero. The empty run past the end must behave the same way.
    if (base.size() < at + d.size()) base.resize(at + d.size(), 0);
    if (!d.empty()) std::memcpy(base.data() + at, d.data(), d.size());
    return base;
}

}  // namespace

TEST(IpsPatch, RecordsRunsAndEnds) {
    const Bytes small = counting(64);
    const Bytes mib = counting(1 << 20);
    struct Case {
        const char* what;
        Bytes input;
        Bytes patch;
        Bytes expected;
    };
    // A patch that stops after a whole record is accepted, with no marker or with two letters of
    // one. Once the marker is seen, nothing more is applied: the six bytes after it in one case
    // form a valid record that would write 0x55 at offset 9.
    const Case cases[] = {
        {"only the end marker", small, Patch().end().bytes, small},
        {"a record in place", small, Patch().data(3, {0xAA, 0xBB}).end().bytes, put(small, 3, {0xAA, 0xBB})},
        {"growing past 2 MiB, the gap zeroed", mib, Patch().data(0x200000, {1, 2, 3, 4}).end().bytes,
         put(mib, 0x200000, {1, 2, 3, 4})},
        {"a run", small, Patch().run(10, 5, 0xEE).end().bytes, put(small, 10, Bytes(5, 0xEE))},
        {"an empty run past the end extends with zeros", small, Patch().run(100, 0, 0xEE).end().bytes,
         put(small, 100, {})},
        {"later records win", small, Patch().data(4, {9, 9, 9}).run(5, 1, 7).end().bytes, put(small, 4, {9, 7, 9})},
        {"no end marker after a whole record", small, Patch().data(0, {5}).bytes, put(small, 0, {5})},
        {"a stub of a marker after a record", small, Patch().data(0, {5}).raw({'E', 'O'}).bytes, put(small, 0, {5})},
        {"bytes after the marker are ignored", small, Patch().data(1, {6}).end().raw({0, 0, 9, 0, 1, 0x55}).bytes,
         put(small, 1, {6})},
        {"an empty input", {}, Patch().data(10, {0xCA, 0xFE}).end().bytes, put({}, 10, {0xCA, 0xFE})},
        {"an empty input grows past the first capacity", {}, Patch().run(5000, 3, 1).end().bytes,
         put({}, 5000, {1, 1, 1})},
        {"IPS32 beyond 16 MiB", small, Patch(true).data(0x01000000, {0x42}).end().bytes,
         put(small, 0x01000000, {0x42})},
        {"IPS32 with its own marker", small, Patch(true).run(2, 2, 3).end().bytes, put(small, 2, {3, 3})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The input is compared with this copy after the call, since patching must build a new
        // buffer and not write into the caller's.
        const Bytes input_copy = c.input;
        uint8_t* out = nullptr;
        size_t out_size = 0;
        ASSERT_TRUE(hdk_ips_apply(c.input.data(), c.input.size(), c.patch.data(), c.patch.size(), &out, &out_size));
        // The size has to be settled before the comparison, which would otherwise read past the
        // shorter buffer.
        ASSERT_EQ(out_size, c.expected.size());
        EXPECT_TRUE(std::memcmp(out, c.expected.data(), out_size) == 0);
        EXPECT_EQ(c.input, input_copy);
        // The output belongs to the caller and is released with free, not delete.
        std::free(out);
    }
}

TEST(IpsPatch, BadPatchesAreRefusedAndTouchNothing) {
    const Bytes input = counting(256);
    struct Case {
        const char* what;
        Bytes patch;
        IpsResult result;
    };
    // The split between the two results depends on length first. Five header bytes with "EO", or
    // an IPS32 header with only "EOF", are too short to hold a marker and count as a bad header.
    // Three arbitrary bytes after PATCH are long enough, but form an offset with no size behind it
    // and count as truncated.
    const Case cases[] = {
        {"wrong header", Patch().end().bytes, kIpsOk},   // replaced below
        {"too short for a header", Bytes{'P', 'A', 'T'}, kIpsBadHeader},
        {"header and half a marker", Patch().raw({'E', 'O'}).bytes, kIpsBadHeader},
        {"IPS32 with a short marker", Patch(true).raw({'E', 'O', 'F'}).bytes, kIpsBadHeader},
        {"cut in a record's data", Patch().data(0, {1, 2, 3, 4}).end().cut(5).bytes, kIpsTruncated},
        {"cut in a record's size", Patch().offset(9).raw({0}).raw({0, 0, 0}).cut(3).bytes, kIpsTruncated},
        {"cut in a run", Patch().offset(9).u16(0).u16(4).raw({}).bytes, kIpsTruncated},
        {"three bytes that are not a marker", Patch().raw({1, 2, 3}).bytes, kIpsTruncated},
    };
    // Each case is taken by value so that the first one can be edited here.
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        if (c.result == kIpsOk) {
            c.patch[4] = 'X';
            c.result = kIpsBadHeader;
        }
        // On refusal the outputs must keep their old values. The pointer refers to a local
        // variable, so it must not be freed in this loop.
        uint8_t sentinel = 0;
        uint8_t* out = &sentinel;
        size_t out_size = 12345;
        EXPECT_EQ(hdk_ips_patch(input.data(), input.size(), c.patch.data(), c.patch.size(), 1 << 20, &out, &out_size),
                  c.result);
        EXPECT_EQ(out, &sentinel);
        EXPECT_EQ(out_size, 12345u);
    }
    const Bytes ok = Patch().end().bytes;
    uint8_t* out = nullptr;
    size_t out_size = 0;
    // A null input is refused when its size is not zero, but accepted as an empty input when it
    // is.
    EXPECT_FALSE(hdk_ips_apply(nullptr, 5, ok.data(), ok.size(), &out, &out_size));
    EXPECT_FALSE(hdk_ips_apply(input.data(), input.size(), nullptr, 0, &out, &out_size));
    EXPECT_FALSE(hdk_ips_apply(input.data(), input.size(), ok.data(), ok.size(), nullptr, &out_size));
    EXPECT_TRUE(hdk_ips_apply(nullptr, 0, ok.data(), ok.size(), &out, &out_size));
    EXPECT_EQ(out_size, 0u);
    std::free(out);
}

TEST(IpsPatch, OutputsBeyondTheFamilysLargestImageAreRefused) {
    const size_t snes = hdk_platform_max_image_size(hdk_platform_desc("snes"));
    const Bytes input = counting(1024);
    struct Case {
        const char* what;
        Bytes patch;
        size_t limit;
        IpsResult result;
    };
    // The end of a record counts, not its offset: 0xFFFFFF plus a run of 0xFFFF ends at 16842750,
    // past the SNES limit of 16777728. In the first case offset plus count goes beyond 32 bits, so
    // a sum kept in 32 bits would wrap to a small number and pass.
    const Case cases[] = {
        // An IPS32 record near 4 GiB would ask for that much memory.
        {"IPS32 near 4 GiB", Patch(true).run(0xFFFFFF00u, 0xFFFF, 1).end().bytes, hdk_platform_max_image_size(nullptr),
         kIpsTooLarge},
        {"IPS32 past the console's bus and a copier header", Patch(true).data(0x01000200, {1}).end().bytes, snes,
         kIpsTooLarge},
        {"a 3-byte offset with a long run", Patch().run(0xFFFFFF, 0xFFFF, 1).end().bytes, snes, kIpsTooLarge},
        {"exactly the limit", Patch(true).run(static_cast<uint32_t>(snes - 4), 4, 1).end().bytes, snes, kIpsOk},
        {"one byte over", Patch(true).run(static_cast<uint32_t>(snes - 4), 5, 1).end().bytes, snes, kIpsTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t* out = nullptr;
        size_t out_size = 0;
        EXPECT_EQ(hdk_ips_patch(input.data(), input.size(), c.patch.data(), c.patch.size(), c.limit, &out, &out_size),
                  c.result);
        if (c.result == kIpsOk) {
            EXPECT_EQ(out_size, c.limit);
        }
        // The pointer starts as null, and free accepts null, so this also holds for the refused
        // cases.
        std::free(out);
    }
    // An input already past the limit cannot be patched within it.
    const Bytes eof = Patch().end().bytes;
    uint8_t* out = nullptr;
    size_t out_size = 0;
    // The patch has no records, so the 1024-byte input alone breaks the limit of 512.
    EXPECT_EQ(hdk_ips_patch(input.data(), input.size(), eof.data(), eof.size(), 512, &out, &out_size), kIpsTooLarge);
}

namespace {

// Sets up the launcher state as it is when the offer is open: a selected ROM on disk and a pending
// patch step. The patch file itself is not written, so each test decides what it holds or leaves
// it missing. The state points into patch_path, so that string must not change while the state is
// in use.
struct Msu1World {
    explicit Msu1World(const char* name, const char* rom_name = "game.sfc") : world(name) {
        rom = counting(2048);
        rom_path = world.path(rom_name);
        patch_path = world.path("msu1.ips");
        launcher_write(rom_path, rom);
        s->has_file = 1;
        std::strcpy(s->file_path, rom_path.c_str());
        s->msu1_available = 1;
        s->patch_offer_pending = 1;
        s->msu1_patch_path = patch_path.c_str();
    }
    ScratchWorld world;
    StateBox s;
    Bytes rom;
    std::string rom_path, patch_path;
};

// Returns what was logged during the step, so the tests can compare the whole output and also
// notice extra lines.
std::string run_patch_step(LauncherState* state) {
    log_capture_begin();
    hdk_apply_msu1_patch(state);
    return log_capture_end();
}

}  // namespace

TEST(Msu1Patch, APatchedCopyBesideTheRomBecomesTheSelection) {
    struct Case {
        const char* rom_name;
        const char* patched_name;
    };
    // The mark goes before the last dot only, so "my.game.smc" keeps its first part whole, and a
    // name without an extension gets it at the end.
    const Case cases[] = {{"game.sfc", "game.msu1.sfc"}, {"game", "game.msu1"}, {"my.game.smc", "my.game.msu1.smc"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rom_name);
        Msu1World m("msu1_patch", c.rom_name);
        launcher_write(m.patch_path, Patch().data(0x10, {0x4D, 0x53, 0x55}).end().bytes);
        std::string err = run_patch_step(m.s.get());
        const std::string out_path = m.world.path(c.patched_name);
        EXPECT_EQ(err, "launcher: wrote MSU-1 patched ROM: " + out_path + "\n");
        const std::string patched = launcher_read(out_path);
        EXPECT_EQ(Bytes(patched.begin(), patched.end()), put(m.rom, 0x10, {0x4D, 0x53, 0x55}));
        EXPECT_EQ(launcher_read(m.rom_path), std::string(m.rom.begin(), m.rom.end()));   // the original stays
        EXPECT_STREQ(m.s->file_path, out_path.c_str());
        EXPECT_EQ(m.s->patch_step_done, 1);
        EXPECT_EQ(m.s->patch_offer_pending, 0);
    }
}

TEST(Msu1Patch, FailuresKeepTheSelection) {
    struct Case {
        const char* what;
        Bytes patch;
        FailAt fail;
        const char* message;   // %s: the patch or the output path
        bool uses_patch_path;
    };
    const Bytes good = Patch().data(0, {1}).end().bytes;
    // The junk patch is eight bytes long, enough for a header and a marker, so it fails on its
    // header text. The 32 MiB offset is past the SNES limit. The last three use a good patch and
    // fail while writing; a failed rename is reported with the same text as a short write.
    const Case cases[] = {
        {"a bad patch", Bytes{'J', 'U', 'N', 'K', '!', 'E', 'O', 'F'}, FailAt::Nothing,
         "launcher: IPS patch failed (%s)\n", true},
        {"too large for the console", Patch(true).data(0x02000000, {1}).end().bytes, FailAt::Nothing,
         "launcher: IPS patch refused (%s): the patched ROM would be larger than 16777728 bytes\n", true},
        {"no way to write", good, FailAt::Open, "launcher: cannot write %s\n", false},
        {"a short write", good, FailAt::Write, "launcher: short write to %s\n", false},
        {"a failed move", good, FailAt::Rename, "launcher: short write to %s\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Msu1World m("msu1_patch_fails");
        m.s->platform = hdk_platform_desc("snes");
        launcher_write(m.patch_path, c.patch);
        std::string err;
        {
            // The name fits the output but neither the ROM nor msu1.ips, so both inputs can still
            // be read. The inner scope ends the injected failures before the disk is checked.
            FailingFiles failing(c.fail, "msu1.sfc");
            err = run_patch_step(m.s.get());
        }
        const std::string out_path = m.world.path("game.msu1.sfc");
        char want[1024];
        snprintf(want, sizeof want, c.message, c.uses_patch_path ? m.patch_path.c_str() : out_path.c_str());
        EXPECT_EQ(err, want);
        EXPECT_FALSE(launcher_exists(out_path));
        // The copy is written under a temporary name and then moved, so a failure must leave
        // neither of the two files behind.
        EXPECT_FALSE(launcher_exists(out_path + ".tmp"));
        EXPECT_STREQ(m.s->file_path, m.rom_path.c_str());
        EXPECT_EQ(m.s->patch_step_done, 0);
        // The offer stays open after a failure, so the step can be tried again.
        EXPECT_EQ(m.s->patch_offer_pending, 1);
    }
    // A patch that cannot be read: nothing happens.
    Msu1World m("msu1_patch_missing");
    EXPECT_EQ(run_patch_step(m.s.get()), "");
    EXPECT_STREQ(m.s->file_path, m.rom_path.c_str());
}

TEST(Msu1Patch, SkippingHidesTheOfferForGood) {
    Msu1World m("msu1_skip");
    hdk_skip_msu1_patch(m.s.get());
    EXPECT_EQ(m.s->patch_offer_pending, 0);
    EXPECT_EQ(m.s->patch_step_done, 1);
    EXPECT_STREQ(m.s->file_path, m.rom_path.c_str());
    // A valid patch is put in place first, so that only the withdrawn offer can be the reason why
    // nothing is written.
    launcher_write(m.patch_path, Patch().end().bytes);
    EXPECT_EQ(run_patch_step(m.s.get()), "");   // no offer, no patch
    EXPECT_FALSE(launcher_exists(m.world.path("game.msu1.sfc")));
}
