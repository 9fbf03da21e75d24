// Diagnostics of the bridge: the recorded steps and edges, dumping them, instruction
// lengths, PC comparison and the target file of addresses to watch.
#include "runtime/bridge_diag.h"

#include <cstdlib>
#include <vector>

#include "platform/platform.h"
#include "runtime/bridge_console.h"
#include "runtime/deadline.h"
#include "base/switches.h"
#include "base/log.h"
#include "runtime/runtime_machine.h"

namespace {

inline BridgeStepRing& steps() { return runtime_machine()->diag.steps; }
inline BridgeEdgeRing& edges() { return runtime_machine()->diag.edges; }

const char* const kKindNames[] = {"?", "branch", "jump", "call", "return", "vector", "external", "aot_call", "entry"};

uint64_t kept(uint64_t count, uint64_t size) { return count < size ? count : size; }

// Lengths with 8-bit immediates, by the opcode's low five bits; the few opcodes of a column
// that differ are handled in `base_length`.
constexpr uint8_t kColumnLength[32] = {
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,   // low five bits $00-$0F
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,   // low five bits $10-$1F
};

constexpr int base_length(uint8_t op) {
    switch (op) {
    case 0x20: return 3;   // JSR abs
    case 0x40: case 0x60: return 1;   // RTI, RTS
    case 0x22: return 4;   // JSL
    case 0x62: case 0x82: return 3;   // PER, BRL
    case 0x44: case 0x54: return 3;   // MVP, MVN
    case 0xF4: return 3;   // PEA
    case 0x5C: return 4;   // JML long
    default: return kColumnLength[op & 0x1F];
    }
}

constexpr uint8_t opcode_info(uint8_t op) {
    uint8_t info = (uint8_t)base_length(op);
    if ((op & 0x1F) == 0x09) info |= 8;
    if (op == 0xA0 || op == 0xA2 || op == 0xC0 || op == 0xE0) info |= 16;
    return info;
}

constexpr BridgeOpcodeInfo make_opcode_info() {
    BridgeOpcodeInfo table{};
    for (int op = 0; op < 256; ++op) table.info[op] = opcode_info((uint8_t)op);
    return table;
}

struct TargetFile {
    bool loaded = false;
    std::vector<uint32_t> pcs;
};
TargetFile g_targets;
EnvSwitch g_target_file_switch{"VELKOR_LLE_INTERP_TARGET_FILE"};

}  // namespace

const BridgeOpcodeInfo kBridgeOpcodeInfo = make_opcode_info();

void bridge_record_step(uint32_t pc, uint16_t s, uint8_t opcode) {
    bridge_record_step_in_frame(runtime_machine()->diag.steps, pc, s, opcode, bridge_frame_number());
}

void bridge_record_edge(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s) {
    bridge_record_edge_in_frame(from, to, kind, opcode, s, bridge_frame_number());
}

// A transfer is appended only when none of the last 8 records has its from, to and kind, so
// those 8 never hold two records of one transfer: a record among them that matches is the one
// a scan would find. The slot of the transfer's hash names the newest record hashing there:
// when that record is older than the last 8, no record of the transfer is among them; when it
// is the transfer's own, it is the one; only another transfer's record among the last 8 leaves
// the last 8 to be scanned.
namespace {
inline int edge_slot(uint32_t from, uint32_t to, uint8_t kind) {
    const uint64_t k = 0x9E3779B97F4A7C15ull;
    return (int)((((uint64_t)from << 32 | to) * k ^ kind) * k >> 58);
}
inline bool same_transfer(const EdgeRecord& e, uint32_t from, uint32_t to, uint8_t kind) {
    return e.from == from && e.to == to && e.kind == kind;
}
}  // namespace

uint64_t bridge_record_edge_at(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s, int32_t frame) {
    BridgeEdgeRing& ring = edges();
    const int slot = edge_slot(from, to, kind);
    const uint64_t count = ring.count;
    const uint64_t newest = ring.newest[slot];
    if (newest != 0 && count - (newest - 1) <= 8) {
        EdgeRecord& e = ring.records[(newest - 1) % kEdgeRingSize];
        if (same_transfer(e, from, to, kind)) {
            bridge_edge_hit(e, frame);
            return newest - 1;
        }
        for (uint64_t index = count - kept(count, 8); index < count; ++index) {
            EdgeRecord& other = ring.records[index % kEdgeRingSize];
            if (same_transfer(other, from, to, kind)) {
                bridge_edge_hit(other, frame);
                return index;
            }
        }
    }
    ring.records[count % kEdgeRingSize] = EdgeRecord{from, to, frame, frame, 1, s, kind, opcode};
    ring.newest[slot] = count + 1;
    ring.count = count + 1;
    return count;
}

void bridge_record_edge_in_frame(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t s, int32_t frame) {
    bridge_record_edge_at(from, to, kind, opcode, s, frame);
}

void bridge_record_run_edge_slow(BridgeEdgeHints& hints, uint32_t from, uint32_t to, uint8_t opcode, uint16_t s,
                                 int32_t frame) {
    BridgeEdgeHint& h = hints.hint[hints.next];
    hints.next = (hints.next + 1) & 3;
    h = BridgeEdgeHint{from, to, bridge_record_edge_at(from, to, bridge_edge_kind_of(opcode), opcode, s, frame) + 1,
                       opcode};
}

uint64_t bridge_step_count() { return steps().count; }
uint64_t bridge_edge_count() { return edges().count; }

const EdgeRecord* bridge_edge_recent(uint64_t k) {
    if (k >= kept(edges().count, kEdgeRingSize)) return nullptr;
    return &edges().records[(edges().count - 1 - k) % kEdgeRingSize];
}

const char* bridge_edge_kind_name(uint8_t kind) { return (kind >= 1 && kind <= 8) ? kKindNames[kind] : "?"; }

void bridge_dump_edges(int n, FILE* file) {
    if (!file) file = stderr;
    uint64_t have = kept(edges().count, kEdgeRingSize);
    uint64_t shown = (n < 1 || (uint64_t)n > have) ? have : (uint64_t)n;
    fprintf(file, "[interp_edges] last %d control transfers (of %llu recorded):\n", (int)shown,
            (unsigned long long)edges().count);
    for (uint64_t k = shown; k-- > 0;) {
        const EdgeRecord* e = bridge_edge_recent(k);
        fprintf(file, "  f%-6d..%-6d %-8s $%06X -> $%06X op=%02X sp=%04X x%u\n", e->first_frame, e->last_frame,
                bridge_edge_kind_name(e->kind), e->from, e->to, e->opcode, e->s, e->hits);
    }
}

void bridge_dump_recent(int n, FILE* file) {
    if (!file) file = stderr;
    const uint64_t total = steps().count;
    uint64_t have = kept(total, kStepRingSize);
    uint64_t shown = (n < 1 || (uint64_t)n > have) ? have : (uint64_t)n;
    fprintf(file, "[interp_recent] last %d interp steps (of %llu total):\n", (int)shown, (unsigned long long)total);
    for (uint64_t k = shown; k-- > 0;) {
        const StepRecord& r = steps().records[(total - 1 - k) % kStepRingSize];
        fprintf(file, "  f%-6d $%06X op=%02X sp=%04X\n", r.frame, r.pc, r.opcode, r.s);
    }
    int edges = n / 4 < 1 ? n : n / 4;
    bridge_dump_edges(edges, file);
    bridge_dump_resume(64, file);
}

int bridge_instruction_length(uint8_t opcode, bool m8, bool x8) { return bridge_instruction_length_fast(opcode, m8, x8); }

uint8_t bridge_edge_kind_of(uint8_t opcode) {
    switch (opcode) {
    case 0x00: case 0x02: return kEdgeVector;
    case 0x10: case 0x30: case 0x50: case 0x70: case 0x80: case 0x82: case 0x90: case 0xB0: case 0xD0: case 0xF0:
        return kEdgeBranch;
    case 0x20: case 0x22: case 0xFC: return kEdgeCall;
    case 0x40: case 0x60: case 0x6B: return kEdgeReturn;
    case 0x4C: case 0x5C: case 0x6C: case 0x7C: case 0xDC: return kEdgeJump;
    default: return kEdgeExternal;
    }
}

void bridge_dump_bail(uint32_t entry_pc, const uint32_t* entry_path, int path_count, const uint32_t* step_ring,
                      long total_steps) {
    log_debug("bridge", "[interp_trace] BAIL entry=$%06X total_steps=%ld\n", entry_pc & 0xFFFFFF, total_steps);
    log_debug("bridge", "[interp_trace] entry path:\n");
    for (int i = 0; entry_path && i < path_count; ++i)
        log_debug("bridge", "    [%d] $%06X op=$%02X\n", i, entry_path[i] & 0xFFFFFF, entry_path[i] >> 24);
    long shown = total_steps < 48 ? total_steps : 48;
    if (shown < 0) shown = 0;
    log_debug("bridge", "[interp_trace] last %ld steps (the spin):\n", shown);
    for (long i = total_steps - shown; step_ring && i < total_steps; ++i) {
        uint32_t e = step_ring[(unsigned long)i % kTraceRingSize];
        log_debug("bridge", "    $%06X op=$%02X\n", e & 0xFFFFFF, e >> 24);
    }
}

int bridge_compare_pc(const void* a, const void* b) {
    uint32_t x = *(const uint32_t*)a;
    uint32_t y = *(const uint32_t*)b;
    return x < y ? -1 : (x > y ? 1 : 0);
}

void bridge_load_target_file() {
    if (g_targets.loaded) return;
    g_targets.loaded = true;
    const char* path = env_switch_value(&g_target_file_switch);
    std::vector<uint8_t> text;
    if (!path || !*path || !platform_read_file(path, &text)) return;
    std::vector<uint32_t> pcs;
    pcs.reserve(256);
    // Lines are read in pieces of at most 63 characters, as a 64-byte line buffer reads them.
    size_t pos = 0;
    while (pos < text.size()) {
        char line[64];
        size_t n = 0;
        while (pos < text.size() && n < 63) {
            char c = (char)text[pos++];
            line[n++] = c;
            if (c == '\n') break;
        }
        line[n] = 0;
        const char* start = line;
        while (*start == ' ' || *start == '\t') ++start;
        char* end = nullptr;
        unsigned long value = strtoul(start, &end, 16);
        if (end == start) continue;
        pcs.push_back((uint32_t)value & 0xFFFFFF);
    }
    if (pcs.empty()) return;
    qsort(pcs.data(), pcs.size(), sizeof pcs[0], bridge_compare_pc);
    g_targets.pcs = std::move(pcs);
}

bool bridge_target_file_has(uint32_t pc) {
    bridge_load_target_file();
    if (g_targets.pcs.empty()) return false;
    uint32_t key = pc & 0xFFFFFF;
    return bsearch(&key, g_targets.pcs.data(), g_targets.pcs.size(), sizeof key, bridge_compare_pc) != nullptr;
}

uint32_t bridge_target_file_count() {
    bridge_load_target_file();
    return (uint32_t)g_targets.pcs.size();
}

uint32_t bridge_target_file_entry(uint32_t index) {
    return index < g_targets.pcs.size() ? g_targets.pcs[index] : 0;
}

void bridge_forget_target_file() { g_targets = TargetFile{}; }
