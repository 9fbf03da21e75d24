// Shared helpers of the host tests: a scratch directory and a fake clock.
#pragma once

#include <cstdint>
#include <string>

std::string host_test_scratch_dir(const char* name);   // fresh, empty directory
void host_test_write(const std::string& path, const std::string& text);
std::string host_test_read(const std::string& path);

// A clock that only moves when the code under test sleeps (or the test advances it).
struct FakeClock {
    static uint64_t now_ns;
    static uint32_t sleeps;
    static void install();
    static void uninstall();
    static void advance_ms(double ms) { now_ns += static_cast<uint64_t>(ms * 1e6); }
};
