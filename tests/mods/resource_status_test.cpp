// Resource status: every outcome's text and verdict, the ROM verdict cache (one digest per
// path, size and write time; one explanation per expected digest and catalogue generation),
// and the packages a launcher lists.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "mods/catalog.h"
#include "mods/option_values.h"
#include "mods/support/mod_tree.h"
#include "mods/support/mods_files.h"

namespace {

ModResource make_resource(bool required, const char* format = "file") {
    ModResource r;
    r.id = "r";
    r.required = required;
    r.format = format;
    return r;
}

struct Status {
    bool ok;
    std::string text;
};
Status status_of(const ModResource& r, const std::string& path) {
    Status s{false, "<untouched>"};
    s.ok = mods_resource_status(r, path, &s.text);
    return s;
}

// Sets a file's last-write time, to the second.
void set_write_time(const std::string& path, time_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Counts the digests the cache makes.
int g_digests = 0;
bool counting_digest(const std::string& path, std::string* hex_out, std::string* error) {
    ++g_digests;
    return mods_rom_sha256_hex(path, hex_out, error);
}
// Counts without reading: for files too big to hash in a test.
bool counting_fixed_digest(const std::string&, std::string* hex_out, std::string*) {
    ++g_digests;
    *hex_out = std::string(64, '0');
    return true;
}

class ResourceStatus : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = make_temp_dir("status");
        cache_ = mods_rom_verdict_cache();
        cache_->digest = counting_digest;
        g_digests = 0;
    }
    void TearDown() override {
        cache_->digest = mods_rom_sha256_hex;
        remove_tree(dir_);
    }
    std::string dir_;
    ModRomVerdictCache* cache_ = nullptr;
};

TEST_F(ResourceStatus, EveryOutcome) {
    const std::string file = dir_ + "/file.bin", folder = dir_ + "/folder";
    tree_put_file(file, std::string(1023, 'x'));
    std::filesystem::create_directories(folder);

    ModResource sized = make_resource(true);
    sized.size = 1024;
    ModResource sized_ok = make_resource(true);
    sized_ok.size = 1023;
    ModResource sha1 = make_resource(true);
    sha1.normalized_sha1 = std::string(40, 'a');
    struct Row {
        const char* name;
        ModResource resource;
        std::string path;
        bool ok;
        const char* text;
    };
    const Row rows[] = {
        {"optional, no path", make_resource(false), "", true, "Not selected"},
        {"required file, no path", make_resource(true), "", false, "Required: select a file"},
        {"required folder, no path", make_resource(true, "folder"), "", false, "Required: select a folder"},
        {"required directory, no path", make_resource(true, "directory"), "", false, "Required: select a folder"},
        {"file resource naming a folder", make_resource(true), folder, false, "File not found"},
        {"file resource naming nothing", make_resource(false), dir_ + "/gone", false, "File not found"},
        {"folder resource naming a file", make_resource(true, "folder"), file, false, "Folder not found"},
        {"folder", make_resource(true, "folder"), folder, true, "Selected"},
        {"one byte short", sized, file, false, "File size does not match"},
        {"right size", sized_ok, file, true, "Selected"},
        {"identity checked later", sha1, file, true, "Selected; identity verified at launch"},
    };
    for (const Row& row : rows) {
        Status s = status_of(row.resource, row.path);
        EXPECT_EQ(s.ok, row.ok) << row.name;
        EXPECT_EQ(s.text, row.text) << row.name;
        EXPECT_EQ(mods_resource_status(row.resource, row.path, nullptr), row.ok) << row.name;
    }
}

TEST_F(ResourceStatus, RomIdentity) {
    std::string image(0x10000, '\0');
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i ^ (i >> 8));
    ModResource rom = make_resource(true);
    rom.normalized_sha256 = tree_sha256_hex(image);

    struct Row {
        const char* name;
        std::string bytes;
        const char* text;
    };
    const Row rows[] = {
        {"the image", image, "ROM verified"},
        {"a copier header in front", std::string(0x200, '\xFF') + image, "ROM verified"},
        // 0x400 more than a whole bank count is no copier header: hashed whole, so wrong.
        {"two header sizes in front", std::string(0x400, '\xFF') + image,
         "Wrong ROM: select the original supported version"},
        {"another image", image.substr(0, 0x8000), "Wrong ROM: select the original supported version"},
    };
    int n = 0;
    for (const Row& row : rows) {
        std::string path = dir_ + "/rom" + std::to_string(n++) + ".sfc";
        tree_put_file(path, row.bytes);
        Status s = status_of(rom, path);
        EXPECT_EQ(s.text, row.text) << row.name;
        EXPECT_EQ(s.ok, std::string(row.text) == "ROM verified") << row.name;
    }

    // The size limit: 64 MiB is hashed, one byte more is refused unread (sparse files).
    const std::string big = dir_ + "/big.sfc";
    tree_put_file(big, "");
    ASSERT_EQ(truncate(big.c_str(), 0x4000000), 0);
    g_digests = 0;
    cache_->digest = counting_fixed_digest;
    EXPECT_EQ(status_of(rom, big).text, "Wrong ROM: select the original supported version");
    EXPECT_EQ(g_digests, 1);
    ASSERT_EQ(truncate(big.c_str(), 0x4000001), 0);
    EXPECT_EQ(status_of(rom, big).text, "ROM size is invalid");
    EXPECT_EQ(g_digests, 1);
    cache_->digest = counting_digest;

    // A ROM that cannot be read.
    const std::string locked = dir_ + "/locked.sfc";
    tree_put_file(locked, image);
    chmod(locked.c_str(), 0);
    if (access(locked.c_str(), R_OK) != 0) {
        EXPECT_EQ(status_of(rom, locked).text, "Cannot read ROM");
    }
}

TEST_F(ResourceStatus, OneDigestPerFileVersionAndOneExplanationPerGeneration) {
    FakeHost host;
    host.explanation = "That is the European release.";
    FakeHostScope scope(&host);
    std::string image(0x8000, 'i');
    ModResource rom = make_resource(true);
    rom.normalized_sha256 = tree_sha256_hex(image);
    const std::string path = dir_ + "/game.sfc";
    tree_put_file(path, image + "!");  // wrong by one byte
    set_write_time(path, 1000000);

    // Asked again and again (the launcher redraws), the file is hashed and explained once.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(status_of(rom, path).text, "That is the European release.");
    EXPECT_EQ(g_digests, 1);
    EXPECT_EQ(host.verify_calls, 1);

    // Without a status-out there is nothing to explain.
    EXPECT_FALSE(mods_resource_status(rom, path, nullptr));
    EXPECT_EQ(host.verify_calls, 1);

    // A new ROM catalogue renews the explanation, not the digest.
    mods_rom_catalog_set(nullptr, 0);
    host.explanation = "";  // no message: the general one
    EXPECT_EQ(status_of(rom, path).text, "Wrong ROM: select the original supported version");
    EXPECT_EQ(status_of(rom, path).text, "Wrong ROM: select the original supported version");
    EXPECT_EQ(g_digests, 1);
    EXPECT_EQ(host.verify_calls, 2);

    // Another expected digest for the same file: explained again, still not hashed again.
    ModResource other = rom;
    other.normalized_sha256 = std::string(64, 'e');
    host.explanation = "Not this one either.";
    EXPECT_EQ(status_of(other, path).text, "Not this one either.");
    EXPECT_EQ(g_digests, 1);
    EXPECT_EQ(host.verify_calls, 3);

    // Replaced by the right image, same size, but a new write time: hashed again.
    tree_put_file(path, image + "i");
    ModResource right = rom;
    right.normalized_sha256 = tree_sha256_hex(image + "i");
    set_write_time(path, 1000000);
    EXPECT_EQ(status_of(right, path).text, "Not this one either.");  // (path, size, time) unchanged
    set_write_time(path, 1000001);
    EXPECT_EQ(status_of(right, path).text, "ROM verified");
    EXPECT_EQ(g_digests, 2);

    // A check that says "wrong" without a message, or "right", gives the general text.
    host.verify_code = 0;
    host.explanation = "ignored";
    EXPECT_EQ(status_of(rom, path).text, "Wrong ROM: select the original supported version");
}

TEST(VisiblePackages, EngineOwnedPackageOnlyWhileCaptureOrExposed) {
    std::string dir = make_temp_dir("visible");
    ModRuntime rt;
    tree_runtime(&rt, dir + "/mods");
    tree_put_package(rt.mods_root, "z.last", "1",
                     tree_manifest("z.last", "1", "[[feature]]\nid = \"f\"\nname = \"F\"\n"));
    ASSERT_TRUE(mods_scan_catalog(&rt, nullptr));
    FakeHost host;
    FakeHostScope scope(&host);
    auto ids = [&rt]() {
        std::vector<std::string> out;
        for (const ModPackage* p : mods_list_visible_packages(&rt)) out.push_back(p->id);
        return out;
    };
    EXPECT_EQ(mods_list_active_packages(&rt).size(), 2u);
    EXPECT_EQ(ids(), std::vector<std::string>{"z.last"});
    host.forced_capture = 1;  // capture on from any source
    EXPECT_EQ(ids(), (std::vector<std::string>{"velkor.diagnostics.coverage", "z.last"}));
    host.forced_capture = 0;
    host.exposed = 1;
    EXPECT_EQ(ids(), (std::vector<std::string>{"velkor.diagnostics.coverage", "z.last"}));
    remove_tree(dir);
}

}  // namespace
