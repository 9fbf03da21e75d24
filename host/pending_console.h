// Stand-in declarations of the console runtime's entry points until console/runtime.h is on
// main. The weak definitions in pending_console.cpp do the least harmful thing: no console.
#pragma once

#include <cstddef>
#include <cstdint>

struct GameInfo;
struct Ppu;

void runtime_set_game_info(const GameInfo* info);
bool SnesInit(const uint8_t* rom, size_t size);
bool runtime_run_frame(uint32_t input);
void runtime_set_joypad(int pad, uint16_t word);
uint64_t runtime_state_load_count();
void runtime_enable_audio_clock();
double runtime_audio_speed_ratio();
void runtime_set_output_rate(int hz);
void runtime_audio_mix(int16_t* block, int frames, int channels);
void runtime_set_host_callback(void (*callback)(int thread_index));
void runtime_run_host_callback();
void runtime_console_reset(int keep_sram);
int runtime_multitap_seats();
uint32_t runtime_frame_counter();

// The picture unit (console/ppu.h).
void ppu_begin_drawing(Ppu* ppu, uint32_t* frame_buffer, int pitch, int render_flags);
void ppu_set_extra_width(Ppu* ppu, uint16_t columns);

// The sound unit's MSU-1 start-up and the audio statistics.
void msu1_set_rom_path(const char* path);
void audio_stats_underrun(uint32_t pending, int frames);
