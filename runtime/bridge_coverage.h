// Where the bridge and its fallbacks report to the coverage capture of interpreted code.
//
// The capture (the record of guest code that ran without a body, for the code generator's
// next build) is not part of this build. The bridge still makes every report at the place it
// belongs; each call here does nothing until the capture is wired in behind this interface.
#pragma once

#include <cstdint>

enum BridgeCoverageKind : int {
    kCoverageIndirectDispatch = 0,
    kCoverageIndirectGoto = 1,
    kCoverageCallGap = 2,
    kCoverageGotoGap = 3,
};

enum BridgeCoverageOutcome : int {
    kCoverageBail = 0,
    kCoverageCompleted = 1,
    kCoverageObserved = 2,
    kCoverageYielded = 3,
};

// True while the capture records (never, in this build).
inline bool bridge_coverage_on() { return false; }
// A fallback was entered.
inline void bridge_coverage_count_fallback() {}
// A fallback site seen before (or, for a goto, after) its run.
inline void bridge_coverage_site(uint32_t /*site*/, uint32_t /*target*/, uint32_t /*entry_bits*/, int /*kind*/) {}
// How a fallback run ended.
inline void bridge_coverage_outcome(uint32_t /*site*/, uint32_t /*target*/, uint32_t /*entry_bits*/, int /*kind*/,
                                    int /*outcome*/) {}
// A call or indirect jump of interpreted code to a target without a usable body.
inline void bridge_coverage_gap(uint32_t /*site*/, uint32_t /*target*/, uint32_t /*entry_bits*/, int /*kind*/) {}
// One interpreted instruction and its cycles, and the periodic journal flush and checkpoint.
inline void bridge_coverage_interp_cost(uint32_t /*pc*/, uint32_t /*width_bits*/, uint32_t /*emulation*/,
                                        int /*cycles*/) {}
inline void bridge_coverage_step_tick(uint64_t /*steps*/) {}
// One interpreted instruction of any processor (0 the main CPU, 1 the SA-1) and its cycles.
inline void coverage_record_cost(uint32_t /*processor*/, uint32_t /*address*/, uint32_t /*width_bits*/,
                                 uint32_t /*emulation*/, int /*cycles*/) {}
