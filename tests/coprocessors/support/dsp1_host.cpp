// The DSP-1 port host: firmware paths and files, scratch folders, scoped environment and
// working folder, and the RQM-polling byte and word transfers on a moving master clock.
#include "coprocessors/support/dsp1_host.h"

#include "coprocessors/dsp1.h"
#include "platform/platform.h"

// Each transfer polls the status port, running the chip between polls, then accesses the data port
// and advances the clock again. Clock and poll count carry over between transfers. The scoped
// types save state when constructed and restore it when destroyed, so nested ones must end in
// reverse order.
std::string dsp1_test_firmware_path(const std::string& name, bool big_endian) {
    return std::string(KESTRAVA_ROM_DIR) + "/" + name + (big_endian ? ".be.rom" : ".rom");
}

std::vector<uint8_t> dsp1_test_file(const std::string& path) {
    std::vector<uint8_t> out;
    // A failed read and an empty file both give an empty vector.
    if (!platform_read_file(path, &out)) out.clear();
    return out;
}

std::string dsp1_test_scratch_dir(const std::string& name) {
    const std::string dir = std::string(KESTRAVA_BINARY_DIR) + "/coprocessor_tests/" + name;
    platform_remove_tree(dir);
    platform_make_dirs(dir);
    return dir;
}

ScopedEnv::ScopedEnv(const char* n, const char* value) : name(n) {
    const char* v = platform_getenv(n);
    // Tells a variable set to an empty string from an absent one, so the destructor restores the
    // right case.
    had = v != nullptr;
    if (v) old = v;
    if (value) platform_setenv(n, value);
    else platform_unsetenv(n);
}

ScopedEnv::~ScopedEnv() {
    if (had) platform_setenv(name.c_str(), old.c_str());
    else platform_unsetenv(name.c_str());
}

ScopedWorkingDir::ScopedWorkingDir(const std::string& dir) : old(platform_working_dir()) {
    platform_set_working_dir(dir);
}

ScopedWorkingDir::~ScopedWorkingDir() { platform_set_working_dir(old); }

void Dsp1Host::advance(uint64_t master_cycles) {
    clock += master_cycles;
    dsp1_run_to(dsp, clock);
}

bool Dsp1Host::wait_request(int limit) {
    for (int i = 0; i < limit; i++) {
        polls++;
        if (dsp1_read(dsp, 1) & 0x80) return true;
        // At the default limit the chip gets 100000 * 48 = 4800000 master cycles before the wait
        // fails.
        advance(kPollCycles);
    }
    return false;
}

bool Dsp1Host::write8(uint8_t value) {
    if (!wait_request()) return false;
    dsp1_write(dsp, 0, value);
    advance(kPollCycles);
    return true;
}

bool Dsp1Host::write16(uint16_t value) {
    if (!wait_request()) return false;
    dsp1_write(dsp, 0, uint8_t(value));
    // One wait covers both bytes: 0x1234 goes out as 0x34, then 0x12.
    dsp1_write(dsp, 0, uint8_t(value >> 8));
    advance(kPollCycles);
    return true;
}

bool Dsp1Host::read8(uint8_t* value) {
    if (!wait_request()) return false;
    *value = dsp1_read(dsp, 0);
    advance(kPollCycles);
    return true;
}

bool Dsp1Host::read16(uint16_t* value) {
    if (!wait_request()) return false;
    // Separate statements fix the read order, which a single expression would leave unspecified.
    const uint8_t lo = dsp1_read(dsp, 0);
    const uint8_t hi = dsp1_read(dsp, 0);
    *value = uint16_t(lo | hi << 8);
    advance(kPollCycles);
    return true;
}
