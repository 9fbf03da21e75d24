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

void bridge_record_step(uint32_t pc, uint16_t s, uint8_t opcode);
void bridge_record_edge(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s);
uint64_t bridge_step_count();
uint64_t bridge_edge_count();
const EdgeRecord* bridge_edge_recent(uint64_t k);   // 0 = newest; null beyond what is kept
const char* bridge_edge_kind_name(uint8_t kind);
void bridge_dump_recent(int n, FILE* file);
void bridge_dump_edges(int n, FILE* file);
