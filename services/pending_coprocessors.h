// Stand-in declaration of the SuperFX start trace until the coprocessors are on main. The
// weak definition in pending_coprocessors.cpp reports an empty trace.
#pragma once

#include <cstdint>

struct SuperFxTraceEntry {
    uint64_t start_master;   // master clock at the start of a run
    uint64_t stop_master;    // at its stop; 0 while the run has not stopped
    uint32_t pc24;           // 24-bit start address
};

// Copies the newest entries of the start-trace ring, oldest first, at most `capacity`.
uint32_t superfx_copy_trace(SuperFxTraceEntry* out, uint32_t capacity);
