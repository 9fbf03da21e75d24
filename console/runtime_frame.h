// The per-frame runner: one guest frame on the packed input, the frame counter, fast
// forward, the post-frame hook and the per-frame trace files.
#pragma once

#include <cstdint>

struct Machine;

// One guest frame of machine `m` on the packed input: bits 0-11 pad 1, bits 12-23 pad 2.
// Always false.
bool runtime_run_frame(Machine* m, uint32_t packed_input);
// Fast forward on `m` (its sound muted while on) around frames that are thrown away.
void runtime_set_fast_forward(Machine* m, bool on);
bool runtime_fast_forward();
uint32_t runtime_frame_counter();
// Puts the counter back after frames that are thrown away (run-ahead's hidden frames).
void runtime_set_frame_counter(uint32_t frame_counter);
using RuntimePostFrameHook = void (*)(uint32_t frame_counter, uint8_t* wram);
void runtime_set_post_frame_hook(RuntimePostFrameHook hook);
// Closes the per-frame trace files (WRAM, audio RAM, S-DSP registers, S-DSP output) and
// forgets their switches, so the next frame after a machine reset reads them again and the
// traces start over.
void runtime_trace_files_reset();
