// The S-CPU's side of the DSP-1 ports for chip-level tests: a master clock that moves on while
// the program polls RQM, and word and byte transfers that keep the chip's handshake.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Dsp1;

// The project's firmware images, assembled at build time ("<name>.rom" little-endian,
// "<name>.be.rom" byte-reversed).
std::string dsp1_test_firmware_path(const std::string& name, bool big_endian = false);
std::vector<uint8_t> dsp1_test_file(const std::string& path);

// A fresh, empty directory under the build tree.
std::string dsp1_test_scratch_dir(const std::string& name);

// Sets (or with null, removes) an environment variable for the life of the object.
struct ScopedEnv {
    std::string name;
    bool had = false;
    std::string old;
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
};

// Makes a directory the working directory for the life of the object.
struct ScopedWorkingDir {
    std::string old;
    explicit ScopedWorkingDir(const std::string& dir);
    ~ScopedWorkingDir();
};

struct Dsp1Host {
    Dsp1* dsp;
    uint64_t clock = 0;
    uint64_t polls = 0;
    // Master cycles between two polls of the status port.
    static constexpr uint64_t kPollCycles = 48;
    explicit Dsp1Host(Dsp1* chip) : dsp(chip) {}
    void advance(uint64_t master_cycles);
    // Polls SR until RQM is 1; false when it is not within `limit` polls.
    bool wait_request(int limit = 100000);
    bool write8(uint8_t value);
    bool write16(uint16_t value);
    bool read8(uint8_t* value);
    bool read16(uint16_t* value);
};
