// Weak stand-ins for the coverage capture, write logs, module registry and hashing until they
// land. The hash stand-in leaves the digest zero.
#include "console/pending_runtime.h"

#include <cstring>

#define WEAK __attribute__((weak))

WEAK void coverage_set_title_request(bool) {}
WEAK void coverage_set_reason_classifier(const char* (*)(int)) {}
WEAK void coverage_set_flush_callback(void (*)()) {}
WEAK void coverage_finish_run() {}
WEAK void coverage_begin_run(const char*, const char*, const char*, const char*) {}
WEAK void coverage_set_generation_digest(const char*) {}
WEAK void coverage_tick() {}
WEAK void coverage_checkpoint_now(const char*) {}
WEAK void wlog_wram_write_hook(uint32_t, uint8_t, const char*) {}
WEAK bool program_module_identity(const char**, const char**, const char**) { return false; }
WEAK void sha256_digest(const void*, size_t, uint8_t out[32]) { std::memset(out, 0, 32); }
