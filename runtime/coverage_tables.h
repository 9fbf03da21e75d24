// The tables behind the coverage checkpoint (coverage.h), filled only while capture is on.
//
// Fallback sites: one record per distinct (site, target, entry bits, kind): a place where
// generated or interpreted code reached guest code without a generated body, and how each
// visit ended. Kinds, as numbered in the checkpoint:
//     0 indirect_dispatch   a body handed the bridge a target (dispatch, width gap, odd return,
//                           NMI hand-over, bodiless call)
//     1 indirect_goto       an indirect jump inside a body; target = where the run went
//     2 bank_miss           (nothing records it)
//     3 call_gap            interpreted JSR/JSL to a target without a body for its widths
//     4 goto_gap            interpreted indirect jump to such a target
// Entry bits: bit 0 X, bit 1 M, bit 2 E at the transfer. Each new site and the first of each
// outcome on it is also appended to the journal.
//
// Instruction costs: every interpreted instruction counted by (address, widths, emulation,
// processor) in an open-addressed table of 131072 slots (at most 32 probes; misses counted).
//
// RAM routines: up to 64 routines entered in banks $7E/$7F, with a copy of their first 512
// bytes and its FNV-1a hash, re-hashed on the first 64 visits and every 256th after, so the
// generator can tell whether the code changes under it.
#pragma once

#include <cstdint>

#include "runtime/coverage.h"

enum CoverageSiteKind : int {
    kCoverageIndirectDispatch = 0,
    kCoverageIndirectGoto = 1,
    kCoverageBankMiss = 2,
    kCoverageCallGap = 3,
    kCoverageGotoGap = 4,
};

enum CoverageOutcome : int {
    kCoverageBail = 0,
    kCoverageCompleted = 1,
    kCoverageObserved = 2,
    kCoverageYielded = 3,
};

// Journal mask bits: entry, then one per outcome (outcome + 1).
constexpr uint32_t kCoverageJournalEntry = 1;

struct Tier2Site {
    uint32_t site;
    uint32_t target;
    uint8_t entry_bits;
    uint8_t kind;
    uint64_t completed_hits;
    uint64_t observed_hits;
    uint64_t yielded_hits;
    uint64_t pending_hits;
    uint64_t sequence;
    uint32_t journal_mask;
    const char* fallback_reason;   // a static text of the classifier
    uint64_t bail_hits;
    int32_t first_frame;
    int32_t last_frame;
};

struct CoverageCostSlot {
    uint32_t address;
    uint8_t width_bits;   // bit 1 M, bit 0 X
    uint8_t emulation;
    uint8_t used;
    uint8_t processor;    // 0 the main CPU, 1 the SA-1
    uint64_t instructions;
    uint64_t cycles;
};

constexpr int kRamRoutineBytes = 512;
struct RamRoutineSnapshot {
    uint32_t entry;
    uint32_t first_caller;
    uint8_t entry_bits;
    uint8_t changed;
    uint16_t likely_length;   // 0 unknown
    uint32_t hash;
    uint64_t hits;
    int32_t first_frame;
    uint8_t bytes[kRamRoutineBytes];
};

constexpr uint32_t kCoverageMaxSites = 65536;
constexpr uint32_t kCoverageSiteIndexSlots = 131072;
constexpr uint32_t kCoverageCostSlots = 131072;
constexpr int kCoverageCostProbes = 32;
constexpr int kCoverageMaxRamRoutines = 64;
// The interpreter bridge ticks the capture every this many steps of a run (a power of two).
constexpr uint64_t kCoverageTickSteps = 16384;

// Mode -1: a fallback is entered (pending hit, journal entry row); 0 or 1: only find or add.
// The record number, or -1 when capture is off or the site could not be recorded.
int coverage_site_find_or_add(uint32_t site, uint32_t target, uint32_t entry_bits, int kind, int mode);
void coverage_site_outcome(uint32_t site, uint32_t target, uint32_t entry_bits, int kind, int outcome);
// One fallback from a generated body into the bridge ("total_tier_hits").
void coverage_count_fallback();

void coverage_record_interp_cost(uint32_t address, uint32_t width_bits, uint32_t emulation, int cycles);
void coverage_record_cost(uint32_t processor, uint32_t address, uint32_t width_bits, uint32_t emulation, int cycles);
void coverage_note_ram_routine(uint32_t address, uint32_t site, uint32_t entry_bits);
const char* coverage_fallback_reason(uint32_t target, uint32_t entry_bits);

// The checkpoint's arrays and the journal rows.
void coverage_write_sites(CoverageWriter* w, int indent);
void coverage_write_site(CoverageWriter* w, const Tier2Site& record);
void coverage_write_ram_routines(CoverageWriter* w, int indent);
void coverage_write_costs(CoverageWriter* w);
void coverage_journal_site_row(const Tier2Site& record);

// Counters and records, read by the checkpoint and by tests.
uint32_t coverage_site_count();
uint64_t coverage_overflowed_tuples();
uint64_t coverage_journal_failures();
int64_t coverage_total_tier_hits();
uint32_t coverage_ram_routine_count();
const RamRoutineSnapshot* coverage_ram_routine_at(uint32_t index);
uint64_t coverage_ram_routine_overflow();
uint64_t coverage_dropped_cost_samples();
// The slot of a recorded instruction key, or null.
const CoverageCostSlot* coverage_cost_find(uint32_t processor, uint32_t address, uint32_t width_bits,
                                           uint32_t emulation);

// Frees the site and RAM-routine tables and zeroes their counters (run end); frees the cost
// table and zeroes its dropped count (run start).
void coverage_tables_free_sites();
void coverage_tables_free_costs();
