// Mods roots for the catalog, resolver and resource tests: package trees written as the
// installer leaves them, and a stand-in for the host's services that tests can steer.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/log_capture.h"
#include "mods/mods_services.h"
#include "runtime/program_registry.h"
#include "mods/runtime_record.h"

extern const std::string kTreeSha;   // the target ROM digest of the fixtures
extern const char* const kTreeGame;  // and their game id

// A manifest for the fixtures' target: the package lines, then `body` (features and the rest).
std::string tree_manifest(const std::string& id, const std::string& version, const std::string& body);
// Writes packages/<dir_id>/<dir_version>/manifest.toml below root.
void tree_put_package(const std::string& root, const std::string& dir_id, const std::string& dir_version,
                      const std::string& manifest);
void tree_put_file(const std::string& path, const std::string& text);
// The SHA-256 of bytes, in lower-case hexadecimal.
std::string tree_sha256_hex(const std::string& bytes);

// A runtime for a root: its target set, nothing read yet.
void tree_runtime(ModRuntime* rt, const std::string& root);

// A scratch folder with a mods root "mods" in it (not created) and a runtime for it.
class ModTreeTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Scans the catalog and reads the state file, as initialise does.
    void load();

    std::string dir_, root_;
    ModRuntime rt_;
};

// The same for the process's own runtime, the one the entry points and the provider use: the
// scratch folder, and "VELKOR_MSU1" and the variant registry as they were before the test,
// put back afterwards, with the runtime left empty and not ready.
class ProcessRuntimeTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // snes_mod_runtime_initialize_c on the root with the fixtures' target.
    int initialize();
    // Everything the test printed on standard error while running `body`.
    template <typename Body>
    std::string stderr_of(Body&& body) {
        log_capture_begin();
        body();
        return log_capture_end();
    }

    std::string dir_, root_;

  private:
    std::optional<std::string> msu1_;
    VariantRegistry variants_;
};

// The environment's "VELKOR_MSU1", or "(unset)".
std::string msu1_env();

// The host's services as a test wants them: a capture switch with an outside decision that can
// be forced, and a ROM check that counts its calls and answers with a chosen explanation.
struct FakeHost {
    int forced_capture = -1;  // -1: the mod's request decides; 0 or 1: decided elsewhere
    int exposed = 0;
    int mod_request = 0;
    int requests = 0;
    int verify_calls = 0;
    std::string explanation;  // empty: the check writes no message
    int verify_code = 1;
};
// Installs the fake for the life of the object; the built-in forms come back afterwards.
class FakeHostScope {
  public:
    explicit FakeHostScope(FakeHost* host);
    ~FakeHostScope();

  private:
    const ModsHostServices* previous_;
};
