// The input script player of unattended runs.
#pragma once

#include <cstdint>

void script_load(const char* path);
uint32_t script_step();
bool script_ended();
bool script_timed_out();
uint32_t script_presence_bits();
void script_apply_forced_pokes();
