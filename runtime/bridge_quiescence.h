// Quiescence of a scheduler run: a run whose machine state comes back twice within 256 steps,
// with no bus write and no poll read of a watched address in between, is waiting for an
// interrupt to change something, and ends so that the clock can move on. The check runs before
// every instruction of a scheduler run, so it lives here inline for the bridge's step loop
// (bridge_step.cpp), which holds its record in the run's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/interp65816.h"
#include "runtime/runtime_machine.h"

namespace bridge_detail {

// What a match compares: the registers, the flags, the bus writes and the poll reads (the poll
// reads outside the watch list grow with them, the watch list being empty). The registers and
// flags are held as two words taken as they lie in the interpreter record: A X Y S, and PC D PB
// DB moved up two bytes over P and E. The interpreter's flag bytes are 0 or 1, so P and E stand for the
// nine of them exactly. The bus writes are not stored: a snapshot is only ever compared within
// its own epoch (below), and a write opens a new one, so they are always the current count.
struct Snapshot {
    uint64_t regs;
    uint64_t rest;
    uint64_t poll_reads;
    uint32_t step;
    uint32_t quiescent_hits;
};
static_assert(offsetof(InterpCpu, X) == offsetof(InterpCpu, A) + 2 && offsetof(InterpCpu, Y) == offsetof(InterpCpu, A) + 4 &&
                  offsetof(InterpCpu, S) == offsetof(InterpCpu, A) + 6,
              "A X Y S are one word of the snapshot");
static_assert(offsetof(InterpCpu, D) == offsetof(InterpCpu, PC) + 2 && offsetof(InterpCpu, PB) == offsetof(InterpCpu, PC) + 4 &&
                  offsetof(InterpCpu, DB) == offsetof(InterpCpu, PC) + 5,
              "PC D PB DB are the six bytes the snapshot's second word moves up");

// Bucket kNoBucket is never looked up: a ring slot not yet stored sits in it. A bucket holds
// the ring slots stored since the last progress only: progress grows the bus writes or the poll
// reads, which never shrink, so nothing stored before it can match again, and it opens a new
// epoch in which every bucket of an older one counts as empty.
//
// A match needs a stored step of the epoch with the same PB:PC. Until a PB:PC comes round again
// in an epoch no step of it can match, so the steps are only stored in the ring, the PB:PCs
// noted in a filter, and the buckets left alone; the first time the filter says a PB:PC may have
// come before, the epoch's stored slots are filed into their buckets and from then on every
// step is looked up and filed as it comes. Filing them late gives the buckets filing them at
// once would have given, and a step stored unfiled would have found no match.
//
// The filter holds, for each hash of a PB:PC, the low byte of the epoch that noted one there
// last, so that a new epoch clears nothing. A byte left from an epoch 256 before reads as noted:
// like a hash shared by two PB:PCs, that only files the epoch's slots earlier, which finds
// what filing them later would.
constexpr int kNoBucket = 64;
struct Quiescence {
    Snapshot ring[64];
    uint64_t buckets[kNoBucket + 1];
    uint32_t bucket_epoch[kNoBucket + 1];
    uint8_t bucket_of[64];
    uint32_t epoch;
    bool filing;            // the epoch's steps are filed into the buckets as they come
    uint64_t stored;        // the ring slots stored in the epoch
    uint8_t seen_pc[256];   // the filter of the PB:PCs stored in the epoch (cleared at a
                            // run's start only)
};

inline void quiescence_new_epoch(Quiescence& q) {
    q.epoch++;
    q.filing = false;
    q.stored = 0;
}

inline int snapshot_bucket(uint64_t regs, uint64_t rest, uint64_t bus_writes) {
    const uint64_t k = 0x9E3779B97F4A7C15ull;
    return (int)((((regs + bus_writes) * k) ^ rest) * k >> 58);
}

inline void file_slot(Quiescence& q, int slot, int bucket) {
    q.bucket_of[slot] = (uint8_t)bucket;
    if (q.bucket_epoch[bucket] != q.epoch) {
        q.bucket_epoch[bucket] = q.epoch;
        q.buckets[bucket] = 0;
    }
    q.buckets[bucket] |= 1ull << slot;
}

// The first PB:PC that may have come before in the epoch: its stored slots go into the buckets.
[[gnu::noinline]] inline void file_epoch(Quiescence& q, uint64_t bus_writes) {
    q.filing = true;
    for (uint64_t m = q.stored; m; m &= m - 1) {
        const int slot = __builtin_ctzll(m);
        const Snapshot& s = q.ring[slot];
        file_slot(q, slot, snapshot_bucket(s.regs, s.rest, bus_writes));
    }
}

// True when the run is quiescent: the same machine state came back twice within the window.
// The state is compared and stored straight from the interpreter and the counters: this runs
// before every instruction of a scheduler run. The flags come as P, which the register sync of
// the step has just packed from them. The bucket is a hash of the state: equal states always
// share one, and a match compares every field, so the hash only spreads the states.
//
// The first step of a run and every step after progress have j = 0: such a step can neither
// match (a match needs a stored step above 0 at most 256 behind) nor be matched later (a
// stored step 0 never matches), and every older snapshot is dead (the bus writes or the poll
// reads have grown since), so it is left out.
inline bool quiescence_step(Quiescence& q, const InterpCpu& ic, uint32_t pc, uint8_t packed_p, uint32_t j,
                            const BridgeBusCounters& c) {
    if (j == 0) return false;
    uint64_t regs;
    uint64_t rest;
    memcpy(&regs, &ic.A, sizeof regs);
    memcpy(&rest, &ic.PC, sizeof rest);
    rest = rest << 16 | (uint64_t)ic.E << 8 | packed_p;
    const int slot = (int)(j % 64);
    if (!q.filing) {
        const uint32_t f = (pc * 0x9E3779B1u) >> 24;
        const uint8_t stamp = (uint8_t)q.epoch;
        if (q.seen_pc[f] != stamp) {
            q.seen_pc[f] = stamp;
            q.ring[slot] = Snapshot{regs, rest, c.poll_reads, j, 0};
            q.stored |= 1ull << slot;
            return false;
        }
        file_epoch(q, c.bus_writes);
    }
    const int bucket = snapshot_bucket(regs, rest, c.bus_writes);
    uint64_t mask = q.bucket_epoch[bucket] == q.epoch ? q.buckets[bucket] : 0;
    uint32_t hits = 0;
    while (mask) {
        int slot = __builtin_ctzll(mask);
        mask &= mask - 1;
        const Snapshot& old = q.ring[slot];
        if (old.step == 0 || j - old.step > 256 || old.regs != regs || old.rest != rest) continue;
        if (old.poll_reads != c.poll_reads) continue;
        hits = old.quiescent_hits + 1;
        if (hits >= 2) return true;
        break;
    }
    q.buckets[q.bucket_of[slot]] &= ~(1ull << slot);   // harmless in a bucket of an older epoch
    q.ring[slot] = Snapshot{regs, rest, c.poll_reads, j, hits};
    file_slot(q, slot, bucket);
    return false;
}

}  // namespace bridge_detail
