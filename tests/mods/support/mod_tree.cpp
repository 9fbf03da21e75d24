// The mod-tree fixture: manifests and package folders written under a scratch root,
// SHA-256 of file contents, and the host-services stand-in the fixtures set up and tear down.
#include "mods/support/mod_tree.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "mods/catalog.h"
#include "mods/mod_runtime.h"
#include "mods/mod_state.h"
#include "mods/support/mods_files.h"
#include "base/hash.h"

// Builds mod package trees on disk and the runtimes that read them. The manifests and tree_runtime
// take the game id and ROM digest from the same two constants, so a package written here targets
// the runtime set up here. ModTreeTest keeps its runtime in the fixture, while ProcessRuntimeTest
// works on process-wide state and has to put it back. FakeHostScope steers the host services
// through one global host pointer.
const std::string kTreeSha(64, 'a');
const char* const kTreeGame = "kestrava";

// The body lands after the [[target]] table, so bare keys at its start belong to that target until
// it opens a table of its own. Values go in unescaped: a quote or backslash in id would change the
// TOML.
std::string tree_manifest(const std::string& id, const std::string& version, const std::string& body) {
    return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id +
           "\"\n[[target]]\ngame_id = \"" + kTreeGame + "\"\nrom_sha256 = \"" + kTreeSha + "\"\n" + body;
}

void tree_put_file(const std::string& path, const std::string& text) {
    // Opening a file for writing creates the file but not its folders, so these come first.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    write_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string tree_sha256_hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    uint8_t digest[32];
    sha256_digest(bytes.data(), bytes.size(), digest);
    std::string out;
    // High nibble first: the byte 0xAF becomes "af".
    for (uint8_t b : digest) out += {kDigits[b >> 4], kDigits[b & 15]};
    return out;
}

void tree_put_package(const std::string& root, const std::string& dir_id, const std::string& dir_version,
                      const std::string& manifest) {
    tree_put_file(root + "/packages/" + dir_id + "/" + dir_version + "/manifest.toml", manifest);
}

void tree_runtime(ModRuntime* rt, const std::string& root) {
    *rt = ModRuntime{};
    rt->mods_root = root;
    rt->game_id = kTreeGame;
    rt->rom_sha256 = kTreeSha;
}

void ModTreeTest::SetUp() {
    dir_ = make_temp_dir("modtree");
    root_ = dir_ + "/mods";
    tree_runtime(&rt_, root_);
}

void ModTreeTest::TearDown() { remove_tree(dir_); }

void ModTreeTest::load() {
    // ASSERT_TRUE returns from load() only, so a failed scan skips the state read but the calling
    // test goes on unless it checks for the failure.
    std::string error;
    ASSERT_TRUE(mods_scan_catalog(&rt_, &error)) << error;
    ASSERT_TRUE(mods_state_read(&rt_, &error)) << error;
}

void ProcessRuntimeTest::SetUp() {
    dir_ = make_temp_dir("modrt");
    root_ = dir_ + "/mods";
    // Copied into a string because a later setenv may invalidate the pointer. An empty optional
    // records that the variable was unset, which differs from set but empty.
    if (const char* v = std::getenv("VELKOR_MSU1")) msu1_ = v;
    variants_ = *variant_registry();
}

void ProcessRuntimeTest::TearDown() {
    *mods_runtime_instance() = ModRuntime{};
    *variant_registry() = variants_;
    if (msu1_)
        setenv("VELKOR_MSU1", msu1_->c_str(), 1);
    else
        unsetenv("VELKOR_MSU1");
    remove_tree(dir_);
}

int ProcessRuntimeTest::initialize() {
    return snes_mod_runtime_initialize_c(root_.c_str(), kTreeGame, kTreeSha.c_str());
}

std::string msu1_env() {
    const char* v = std::getenv("VELKOR_MSU1");
    return v ? v : "(unset)";
}

namespace {

// The service table holds plain functions with no context argument, so the fakes reach their host
// through this pointer.
FakeHost* g_host = nullptr;

int fake_verify(const char*, const RomKnownDump*, int, const char*, char* message, int size) {
    ++g_host->verify_calls;
    // strncpy adds no terminator when the text fills the space, hence the explicit zero after it.
    // The size must be at least 1.
    std::strncpy(message, g_host->explanation.c_str(), static_cast<size_t>(size) - 1);
    message[size - 1] = 0;
    return g_host->verify_code;
}
// With forced_capture 0 and mod_request 1 this gives 0, and fake_source says "config".
int fake_enabled() { return g_host->forced_capture >= 0 ? g_host->forced_capture : g_host->mod_request; }
int fake_exposed() { return g_host->exposed; }
void fake_request(int on) {
    ++g_host->requests;
    g_host->mod_request = on != 0;
}
const char* fake_source() { return g_host->forced_capture >= 0 ? "config" : "mod"; }
const ModsHostServices kFakeServices = {fake_verify, fake_enabled, fake_exposed, fake_request, fake_source};

}  // namespace

FakeHostScope::FakeHostScope(FakeHost* host) {
    // Set before the table is installed, and cleared only after the previous one is back, so no
    // fake runs without a host. Scopes must not overlap, since the destructor clears the pointer.
    g_host = host;
    previous_ = mods_set_host_services(&kFakeServices);
}

FakeHostScope::~FakeHostScope() {
    mods_set_host_services(previous_);
    g_host = nullptr;
}
