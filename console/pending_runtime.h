// Functions of the runtime's coverage capture and write logs that the console calls; neither is
// built yet, so their stand-ins keep both off.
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
void wlog_wram_write_hook(uint32_t wram_offset, uint8_t value, const char* tag);
