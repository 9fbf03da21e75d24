#include "runtime/bridge_diag.h"

#include "runtime/bridge_console.h"
#include "runtime/deadline.h"

namespace {

StepRecord g_steps[kStepRingSize];
uint64_t g_step_count = 0;
EdgeRecord g_edges[kEdgeRingSize];
uint64_t g_edge_count = 0;

const char* const kKindNames[] = {"?", "branch", "jump", "call", "return", "vector", "external", "aot_call", "entry"};

uint64_t kept(uint64_t count, uint64_t size) { return count < size ? count : size; }

}  // namespace

void bridge_record_step(uint32_t pc, uint16_t s, uint8_t opcode) {
    StepRecord& r = g_steps[g_step_count % kStepRingSize];
    r = StepRecord{pc & 0xFFFFFF, bridge_console()->frame_number(), s, opcode, 0};
    g_step_count++;
}

void bridge_record_edge(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s) {
    int32_t frame = bridge_console()->frame_number();
    uint64_t n = kept(g_edge_count, 8);
    for (uint64_t k = 0; k < n; ++k) {
        EdgeRecord& e = g_edges[(g_edge_count - 1 - k) % kEdgeRingSize];
        if (e.from == from && e.to == to && e.kind == kind) {
            e.hits++;
            e.last_frame = frame;
            return;
        }
    }
    g_edges[g_edge_count % kEdgeRingSize] = EdgeRecord{from, to, frame, frame, 1, s, kind, opcode};
    g_edge_count++;
}

uint64_t bridge_step_count() { return g_step_count; }
uint64_t bridge_edge_count() { return g_edge_count; }

const EdgeRecord* bridge_edge_recent(uint64_t k) {
    if (k >= kept(g_edge_count, kEdgeRingSize)) return nullptr;
    return &g_edges[(g_edge_count - 1 - k) % kEdgeRingSize];
}

const char* bridge_edge_kind_name(uint8_t kind) { return (kind >= 1 && kind <= 8) ? kKindNames[kind] : "?"; }

void bridge_dump_edges(int n, FILE* file) {
    if (!file) file = stderr;
    uint64_t have = kept(g_edge_count, kEdgeRingSize);
    uint64_t shown = (n < 1 || (uint64_t)n > have) ? have : (uint64_t)n;
    fprintf(file, "[interp_edges] last %d control transfers (of %llu recorded):\n", (int)shown,
            (unsigned long long)g_edge_count);
    for (uint64_t k = shown; k-- > 0;) {
        const EdgeRecord* e = bridge_edge_recent(k);
        fprintf(file, "  f%-6d..%-6d %-8s $%06X -> $%06X op=%02X sp=%04X x%u\n", e->first_frame, e->last_frame,
                bridge_edge_kind_name(e->kind), e->from, e->to, e->opcode, e->s, e->hits);
    }
}

void bridge_dump_recent(int n, FILE* file) {
    if (!file) file = stderr;
    uint64_t have = kept(g_step_count, kStepRingSize);
    uint64_t shown = (n < 1 || (uint64_t)n > have) ? have : (uint64_t)n;
    fprintf(file, "[interp_recent] last %d interp steps (of %llu total):\n", (int)shown,
            (unsigned long long)g_step_count);
    for (uint64_t k = shown; k-- > 0;) {
        const StepRecord& r = g_steps[(g_step_count - 1 - k) % kStepRingSize];
        fprintf(file, "  f%-6d $%06X op=%02X sp=%04X\n", r.frame, r.pc, r.opcode, r.s);
    }
    int edges = n / 4 < 1 ? n : n / 4;
    bridge_dump_edges(edges, file);
    bridge_dump_resume(64, file);
}
