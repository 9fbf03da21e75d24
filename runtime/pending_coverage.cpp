// Weak stand-ins for the coverage capture until it lands: it stays off.
#include "runtime/pending_coverage.h"

#define WEAK __attribute__((weak))

WEAK void coverage_set_title_request(bool) {}
WEAK void coverage_set_reason_classifier(const char* (*)(uint32_t, uint32_t)) {}
WEAK void coverage_set_flush_callback(void (*)()) {}
WEAK void coverage_finish_run() {}
WEAK void coverage_begin_run(const char*, const char*, const char*, const char*) {}
WEAK void coverage_set_generation_digest(const char*) {}
WEAK void coverage_tick() {}
WEAK void coverage_checkpoint_now(const char*) {}
WEAK void coverage_set_options(int, int, int) {}
