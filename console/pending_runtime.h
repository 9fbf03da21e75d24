// Functions of the runtime's coverage capture, write logs, program-module registry and hash
// utilities that the console calls, until that code lands.
#pragma once

#include <cstddef>
#include <cstdint>

void coverage_set_title_request(bool capture);
void coverage_set_reason_classifier(const char* (*classifier)(int reason));
void coverage_set_flush_callback(void (*flush)());
void coverage_finish_run();
void coverage_begin_run(const char* rom_sha256, const char* module_id, const char* program_digest,
                        const char* mapper);
void coverage_set_generation_digest(const char* digest);
void coverage_tick();
void coverage_checkpoint_now(const char* title);
void wlog_wram_write_hook(uint32_t wram_offset, uint8_t value, const char* tag);
// The active program module, else the one registered as "main": its id, program digest and
// generation digest. False when there is none.
bool program_module_identity(const char** id, const char** program_digest, const char** generation_digest);
void sha256_digest(const void* data, size_t size, uint8_t out[32]);
