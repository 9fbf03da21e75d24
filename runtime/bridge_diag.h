// The bridge's always-on rings of what it did: interpreted steps and control transfers (the
// resume-PC ring lives with the protocol in deadline.h).
#pragma once

#include <cstdint>
#include <cstdio>


enum EdgeKind : uint8_t {
    kEdgeBranch = 1,
    kEdgeJump = 2,
    kEdgeCall = 3,
    kEdgeReturn = 4,
    kEdgeVector = 5,
    kEdgeExternal = 6,
    kEdgeAotCall = 7,
    kEdgeEntry = 8,
};

// ---- State: the runtime machine's `diag` --------------------------------------------------------
struct StepRecord {
    uint32_t pc;
    int32_t frame;
    uint16_t s;
    uint8_t opcode;
    uint8_t zero;
};

struct EdgeRecord {
    uint32_t from;
    uint32_t to;
    int32_t first_frame;
    int32_t last_frame;
    uint32_t hits;
    uint16_t s;
    uint8_t kind;
    uint8_t opcode;
};

constexpr int kStepRingSize = 8192;
constexpr int kEdgeRingSize = 16384;

struct BridgeStepRing {
    StepRecord records[kStepRingSize];
    uint64_t count;
};

struct BridgeEdgeRing {
    // For each of 64 slots of a hash of (from, to, kind): 1 + the index of the newest record
    // whose transfer hashes there, 0 before the first.
    uint64_t newest[64];
    EdgeRecord records[kEdgeRingSize];
    uint64_t count;
};

struct BridgeDiagRings {
    BridgeStepRing steps;
    BridgeEdgeRing edges;
};

// The rings (`StepRecord`, `EdgeRecord`) are the runtime machine's `diag`.
void bridge_record_step(uint32_t pc, uint16_t s, uint8_t opcode);
void bridge_record_edge(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s);
// The same records with the frame number given: a bridge run asks the console for it once and
// again after each body call (only the per-frame runner moves it, between runs), instead of on
// every instruction. The step ring is written inline, as every interpreted instruction adds one.
// `ring` is the runtime machine's `diag.steps`.
inline void bridge_record_step_in_frame(BridgeStepRing& ring, uint32_t pc, uint16_t s, uint8_t opcode, int32_t frame) {
    ring.records[ring.count % kStepRingSize] = StepRecord{pc & 0xFFFFFF, frame, s, opcode, 0};
    ring.count++;
}
// A transfer counted on its record again, in frame `frame`.
inline void bridge_edge_hit(EdgeRecord& e, int32_t frame) {
    e.hits++;
    e.last_frame = frame;
}
void bridge_record_edge_in_frame(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s, int32_t frame);
// The same, returning the index (the ring's count when it was appended) of the record the
// transfer was counted on.
uint64_t bridge_record_edge_at(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s, int32_t frame);

// A run's own shortcut for its transfers: the records its last four transfers of their own were
// counted on (a loop's branches and jumps). A transfer is counted on a record among the last 8 when one has its from, to
// and kind, and those 8 never hold two records of one transfer; so when the run makes the
// transfer of a hint again (the same from, to and opcode, so the same kind) while the hint's
// record is still among the last 8, that record is the one, and it is counted on in place.
struct BridgeEdgeHint {
    uint32_t from;
    uint32_t to;
    uint64_t record;   // the record's index + 1; 0: none
    uint8_t opcode;
};
struct BridgeEdgeHints {
    BridgeEdgeHint hint[4];
    int next;   // the hint the next miss replaces
};
void bridge_record_run_edge_slow(BridgeEdgeHints& hints, uint32_t from, uint32_t to, uint8_t opcode, uint16_t s,
                                 int32_t frame);
// The transfer from `from` to `to` that `opcode` made (bridge_record_edge_in_frame with its kind).
// `ring` is the runtime machine's `diag.edges`.
inline void bridge_record_run_edge(BridgeEdgeRing& ring, BridgeEdgeHints& hints, uint32_t from, uint32_t to,
                                   uint8_t opcode, uint16_t s, int32_t frame) {
    for (const BridgeEdgeHint& h : hints.hint) {
        if (h.from != from || h.to != to || h.opcode != opcode || h.record == 0 || ring.count - (h.record - 1) > 8)
            continue;
        bridge_edge_hit(ring.records[(h.record - 1) % kEdgeRingSize], frame);
        return;
    }
    bridge_record_run_edge_slow(hints, from, to, opcode, s, frame);
}
uint64_t bridge_step_count();
uint64_t bridge_edge_count();
const EdgeRecord* bridge_edge_recent(uint64_t k);   // 0 = newest; null beyond what is kept
const char* bridge_edge_kind_name(uint8_t kind);
void bridge_dump_recent(int n, FILE* file);
void bridge_dump_edges(int n, FILE* file);

// The length in bytes of the instruction `opcode` with the given register widths (m, x = 1
// for 8 bits): the immediate of an accumulator instruction grows with M = 0, that of LDY,
// LDX, CPY and CPX with X = 0.
int bridge_instruction_length(uint8_t opcode, bool m8, bool x8);
// The kind of control transfer an instruction makes when execution does not fall through.
uint8_t bridge_edge_kind_of(uint8_t opcode);

// The length by table, for the bridge's per-step use: per opcode the length with 8-bit
// registers in bits 0-2, bit 3 when it grows with M = 0, bit 4 when it grows with X = 0.
struct BridgeOpcodeInfo {
    uint8_t info[256];
};
extern const BridgeOpcodeInfo kBridgeOpcodeInfo;
inline int bridge_instruction_length_fast(uint8_t opcode, bool m8, bool x8) {
    const uint8_t info = kBridgeOpcodeInfo.info[opcode];
    return (info & 7) + ((info >> 3) & (m8 ? 0 : 1)) + ((info >> 4) & (x8 ? 0 : 1));
}

// One entry of a run's entry path or trace ring: PC in bits 0-23, opcode in bits 24-31.
inline uint32_t bridge_trace_entry(uint32_t pc, uint8_t opcode) { return (pc & 0xFFFFFF) | ((uint32_t)opcode << 24); }
constexpr int kTraceRingSize = 256;
// The bail report of a run: its entry path and the last steps of its trace ring (which holds
// the last kTraceRingSize steps, indexed by step count).
void bridge_dump_bail(uint32_t entry_pc, const uint32_t* entry_path, int path_count, const uint32_t* step_ring,
                      long total_steps);

// The file of call targets the bridge always interprets ("VELKOR_LLE_INTERP_TARGET_FILE"):
// loaded once, sorted, searched by binary search.
void bridge_load_target_file();
int bridge_compare_pc(const void* a, const void* b);
bool bridge_target_file_has(uint32_t pc);
uint32_t bridge_target_file_count();
uint32_t bridge_target_file_entry(uint32_t index);
// Forgets the loaded target file (tests only).
void bridge_forget_target_file();
