// Entry points of the coverage capture that the console and the host call; it is not built
// yet, so its stand-ins keep it off.
#pragma once

#include <cstddef>
#include <cstdint>

void coverage_set_title_request(bool capture);
void coverage_set_reason_classifier(const char* (*classifier)(uint32_t target, uint32_t entry_bits));
void coverage_set_flush_callback(void (*flush)());
void coverage_finish_run();
void coverage_begin_run(const char* rom_sha256, const char* module_id, const char* program_digest,
                        const char* mapper);
void coverage_set_generation_digest(const char* digest);
void coverage_tick();
void coverage_checkpoint_now(const char* title);
void coverage_set_options(int expose, int configured_capture, int launch_capture);
