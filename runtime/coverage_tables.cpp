// Coverage's tables: sites and their outcomes, fallback and interpreter costs, RAM
// routines with their bytes, and writing each table as lines.
#include "runtime/coverage_tables.h"

#include <cstdlib>
#include <cstring>

#include "runtime/bridge_console.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"

namespace {

// Collects what a capture learns about guest code that ran outside the generated bodies, and
// writes it out as JSON. Entering a fallback leaves a pending hit on its site record; a later
// outcome call on the same tuple settles that hit, notes the target if it lies in work RAM, and
// journals the site when the outcome is its first of that sort. Costs and RAM routines fill tables
// of their own. Each table is allocated by the first call that needs it, and samples it cannot
// hold are only counted. Nothing here locks, so recording, writing and freeing must not overlap
// across threads.
constexpr uint32_t kIndexMask = kCoverageSiteIndexSlots - 1;
// Both slot counts are powers of two, so masking wraps a probe round the table: slot 131071 is
// followed by slot 0. A count that is not a power of two would leave slots unreachable.
constexpr uint32_t kCostMask = kCoverageCostSlots - 1;
// Eight doublings of 256 land exactly on the limit of 65536 records.
constexpr uint32_t kFirstSiteCapacity = 256;

// The site registry: records in the order they were made, found through an open-addressed
// index of record number + 1 (0 = empty). The index has twice the slots of the most records,
// so a probe always ends at an empty slot.
struct Sites {
    // This block moves when it grows, so a pointer or reference into it does not outlive the next
    // added site. The index holds record numbers rather than pointers for that reason.
    Tier2Site* records = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint32_t* index = nullptr;
    // Counts refused calls, not distinct sites: a tuple that finds no room adds one at its entry
    // and one more at its outcome.
    uint64_t overflow = 0;
    uint64_t journal_failures = 0;
    // Raised by coverage_count_fallback alone, so it need not equal the sum of the hits in the
    // records.
    int64_t total_hits = 0;
};
Sites g_sites;

struct Costs {
    CoverageCostSlot* slots = nullptr;
    uint64_t dropped = 0;
};
Costs g_costs;

struct RamRoutines {
    RamRoutineSnapshot* records = nullptr;
    uint32_t count = 0;
    uint64_t overflow = 0;
};
RamRoutines g_ram;

// Indexed by CoverageSiteKind; the order here must follow that enum.
const char* const kKindNames[] = {"indirect_dispatch", "indirect_goto", "bank_miss", "call_gap", "goto_gap"};

// A kind past the last name is written under the first one, which keeps the lookup inside the
// array.
const char* kind_name(uint8_t kind) { return kind <= kCoverageGotoGap ? kKindNames[kind] : kKindNames[0]; }

int32_t current_frame() { return bridge_frame_number(); }

// Code bytes of a routine in bank $7E or $7F, from work RAM itself (never the bus), the
// address wrapping within the bank.
bool copy_routine_bytes(uint32_t entry, uint8_t* out) {
    const uint8_t* wram = g_cpu.wram;
    if (!wram) return false;
    const uint32_t base = (entry & 0x010000) ? 0x10000u : 0u;
    for (int i = 0; i < kRamRoutineBytes; ++i) out[i] = wram[base + ((entry + (uint32_t)i) & 0xFFFF)];
    return true;
}

// Doubles the record array up to the limit. False means the array is full or memory ran out; the
// old block and capacity then still stand, because the new pointer is stored only after realloc
// succeeded.
bool grow_sites() {
    if (g_sites.capacity >= kCoverageMaxSites) return false;
    uint32_t capacity = g_sites.capacity ? g_sites.capacity * 2 : kFirstSiteCapacity;
    if (capacity > kCoverageMaxSites) capacity = kCoverageMaxSites;
    void* grown = realloc(g_sites.records, sizeof(Tier2Site) * capacity);
    if (!grown) return false;
    g_sites.records = static_cast<Tier2Site*>(grown);
    // realloc leaves the added tail undefined, so only the part beyond the old capacity is
    // cleared.
    memset(g_sites.records + g_sites.capacity, 0, sizeof(Tier2Site) * (capacity - g_sites.capacity));
    g_sites.capacity = capacity;
    return true;
}

// Bits 3 give M1X1 and bits 2 give M1X0. The emulation bit is ignored here and written by the
// callers as a field of its own.
void write_entry_mx(CoverageWriter* w, uint32_t bits) {
    coverage_writer_text(w, "\"entry_mx\":\"M%uX%u\"", (bits >> 1) & 1, bits & 1);
}

// Array elements on lines of their own: "[", then each element after a newline and the
// indent, separated by commas, and a newline before "]".
template <typename Each>
void write_lines(CoverageWriter* w, uint32_t count, int indent, Each each) {
    coverage_writer_raw(w, "[", 1);
    for (uint32_t i = 0; i < count; ++i) {
        // The %*s with an empty string prints exactly the indent in spaces. With a count of zero
        // neither this nor the closing newline is written, which leaves "[]".
        coverage_writer_text(w, "%s\n%*s", i ? "," : "", indent, "");
        each(i);
    }
    if (count) coverage_writer_raw(w, "\n", 1);
    coverage_writer_raw(w, "]", 1);
}

void write_ram_routine(CoverageWriter* w, const RamRoutineSnapshot& r) {
    // A length of 0 means the end is unknown: the whole 512-byte copy is then written and
    // "terminated" is false.
    const unsigned length = r.likely_length ? r.likely_length : kRamRoutineBytes;
    coverage_writer_text(w, "{\"entry_pc24\":\"0x%06X\",\"likely_len\":%u,\"terminated\":%s,\"hash\":\"0x%08X\",",
                         r.entry, length, r.likely_length ? "true" : "false", r.hash);
    coverage_writer_text(w, "\"hits\":%llu,\"first_frame\":%d,\"first_caller\":\"0x%06X\",", (unsigned long long)r.hits,
                         r.first_frame, r.first_caller);
    write_entry_mx(w, r.entry_bits);
    coverage_writer_text(w, ",\"emulation\":%u,\"nondeterministic\":%s,\"bytes\":\"", (r.entry_bits >> 2) & 1u,
                         r.changed ? "true" : "false");
    static const char kHex[] = "0123456789ABCDEF";
    // Two digits a byte and no terminator, so the text has to go out through the raw writer with
    // an explicit length.
    char hex[2 * kRamRoutineBytes];
    for (unsigned i = 0; i < length && i < (unsigned)kRamRoutineBytes; ++i) {
        hex[2 * i] = kHex[r.bytes[i] >> 4];
        hex[2 * i + 1] = kHex[r.bytes[i] & 15];
    }
    coverage_writer_raw(w, hex, 2 * (length < (unsigned)kRamRoutineBytes ? length : kRamRoutineBytes));
    coverage_writer_raw(w, "\"}", 2);
}

}  // namespace

// ---- Sites ------------------------------------------------------------------------------------

int coverage_site_find_or_add(uint32_t site, uint32_t target, uint32_t entry_bits, int kind, int mode) {
    // With mode -1 this marks a fallback as entered; otherwise it only makes sure the record
    // exists. The result is a record number, valid until the site tables are freed.
    if (!coverage_capture_on()) return -1;
    if (!g_sites.index) {
        g_sites.index = static_cast<uint32_t*>(calloc(kCoverageSiteIndexSlots, sizeof(uint32_t)));
        if (!g_sites.index) {
            g_sites.overflow++;
            return -1;
        }
    }
    // Cut to the widths stored in a record before hashing and comparing. Stray high bits would
    // otherwise make one place look like several.
    site &= 0xFFFFFF;
    target &= 0xFFFFFF;
    entry_bits &= 7;
    // Any spread works as long as equal tuples give equal slots. Target 0, bits 3, kind 0 and site
    // $008123 give $0300 ^ $8123 = $8223.
    uint32_t slot = ((target * (uint32_t)-34383) ^ (entry_bits << 8) ^ (uint32_t)kind ^ site) & kIndexMask;
    int record = -1;
    for (;; slot = (slot + 1) & kIndexMask) {
        const uint32_t v = g_sites.index[slot];
        // An empty slot proves the tuple is absent, since entries are never removed one by one.
        // The slot number is kept, as a new record is entered right there.
        if (v == 0) break;
        const Tier2Site& r = g_sites.records[v - 1];
        if (r.site == site && r.target == target && r.entry_bits == entry_bits && r.kind == (uint8_t)kind) {
            record = (int)(v - 1);
            break;
        }
    }
    if (record < 0) {
        // Checked before anything is changed, so a refused site leaves neither a half-made record
        // nor an index entry.
        if (g_sites.count == g_sites.capacity && !grow_sites()) {
            g_sites.overflow++;
            return -1;
        }
        record = (int)g_sites.count++;
        Tier2Site& r = g_sites.records[record];
        r = Tier2Site{};
        r.site = site;
        r.target = target;
        r.entry_bits = (uint8_t)entry_bits;
        r.kind = (uint8_t)kind;
        // Asked once, when the record is made; later visits keep this first answer.
        r.fallback_reason = coverage_fallback_reason(target, entry_bits);
        r.first_frame = r.last_frame = current_frame();
        // Stored one higher because 0 marks an empty slot: record 0 is entered as 1. Growing the
        // records does not touch the index, so the slot found above is still the right one.
        g_sites.index[slot] = (uint32_t)record + 1;
    }
    if (mode == -1) {
        Tier2Site& r = g_sites.records[record];
        // Stays pending until coverage_site_outcome reports how the visit ended. A pending count
        // left in the checkpoint is a visit with no ending reported.
        r.pending_hits++;
        r.sequence = coverage_next_sequence();
        if (!(r.journal_mask & kCoverageJournalEntry)) {
            r.journal_mask |= kCoverageJournalEntry;
            coverage_journal_site_row(r);
        }
    }
    return record;
}

// Reports how a visit ended. It looks the tuple up again, so the caller must pass the same site,
// target, bits and kind as at the entry, or the hit lands on another record and the first stays
// pending.
void coverage_site_outcome(uint32_t site, uint32_t target, uint32_t entry_bits, int kind, int outcome) {
    // Also protects the shift below: an outcome of -1 would select bit 0, which belongs to the
    // entry row.
    if (outcome < kCoverageBail || outcome > kCoverageYielded) return;
    const int record = coverage_site_find_or_add(site, target, entry_bits, kind, 0);
    if (record < 0) return;
    Tier2Site& r = g_sites.records[record];
    // An observation is not the end of an entered fallback, so it leaves the pending count alone.
    if (outcome == kCoverageObserved) {
        r.observed_hits++;
    } else {
        // An outcome may arrive without a recorded entry, for instance when capture was switched
        // on in between; the test keeps the unsigned count from wrapping.
        if (r.pending_hits > 0) r.pending_hits--;
        if (outcome == kCoverageYielded) r.yielded_hits++;
        else if (outcome == kCoverageCompleted) r.completed_hits++;
        else r.bail_hits++;
    }
    r.sequence = coverage_next_sequence();
    r.last_frame = current_frame();
    coverage_note_ram_routine(r.target, r.site, r.entry_bits);
    // Bail takes bit 1, completed bit 2, observed bit 3 and yielded bit 4. Each bit lets one row
    // through, so the journal grows with new findings and not with every hit.
    const uint32_t bit = 1u << (outcome + 1);
    if (!(r.journal_mask & bit)) {
        r.journal_mask |= bit;
        coverage_journal_site_row(r);
    }
}

void coverage_count_fallback() {
    if (coverage_capture_on()) g_sites.total_hits++;
}

// ---- Instruction costs -----------------------------------------------------------------------

void coverage_record_interp_cost(uint32_t address, uint32_t width_bits, uint32_t emulation, int cycles) {
    coverage_record_cost(0, address, width_bits, emulation, cycles);
}

// Adds one instruction and its cycles to the slot of its key. Slots are never released singly, so
// the first unused one in the probe run shows the key is new and can be claimed.
void coverage_record_cost(uint32_t processor, uint32_t address, uint32_t width_bits, uint32_t emulation, int cycles) {
    if (!coverage_capture_on()) return;
    if (!g_costs.slots) {
        g_costs.slots = static_cast<CoverageCostSlot*>(calloc(kCoverageCostSlots, sizeof(CoverageCostSlot)));
        if (!g_costs.slots) {
            g_costs.dropped++;
            return;
        }
    }
    address &= 0xFFFFFF;
    width_bits &= 3;
    emulation = emulation ? 1 : 0;
    processor &= 0xFF;
    // Unsigned arithmetic, so the subtraction wraps harmlessly. Main CPU, widths 3, emulation 1
    // and address 0 start at 51 + 1 = 52 and may try slots 52 to 83.
    const uint32_t start = (processor * 97u + width_bits * 17u + emulation - address * 34383u) & kCostMask;
    for (int k = 0; k < kCoverageCostProbes; ++k) {
        CoverageCostSlot& s = g_costs.slots[(start + (uint32_t)k) & kCostMask];
        if (!s.used) {
            s.used = 1;
            s.address = address;
            s.width_bits = (uint8_t)width_bits;
            s.emulation = (uint8_t)emulation;
            s.processor = (uint8_t)processor;
        } else if (s.address != address || s.width_bits != width_bits || s.emulation != emulation ||
                   s.processor != processor) {
            continue;
        }
        s.instructions++;
        // A cycle count of zero or less is booked as 1, so a recorded instruction always has some
        // cost.
        s.cycles += (uint64_t)(cycles > 0 ? cycles : 1);
        return;
    }
    // All 32 probed slots belong to other keys. The sample is lost even if the table has room
    // elsewhere, which bounds the time spent per instruction.
    g_costs.dropped++;
}

// Scans the whole table, so it suits tests and reports, not the recording path. The arguments are
// compared as given: emulation must be 0 or 1 and the address 24 bits, as the recorder stores
// them.
const CoverageCostSlot* coverage_cost_find(uint32_t processor, uint32_t address, uint32_t width_bits,
                                           uint32_t emulation) {
    if (!g_costs.slots) return nullptr;
    for (uint32_t i = 0; i < kCoverageCostSlots; ++i) {
        const CoverageCostSlot& s = g_costs.slots[i];
        if (s.used && s.processor == processor && s.address == address && s.width_bits == width_bits &&
            s.emulation == emulation)
            return &s;
    }
    return nullptr;
}

// ---- RAM routines -----------------------------------------------------------------------------

void coverage_note_ram_routine(uint32_t address, uint32_t site, uint32_t entry_bits) {
    address &= 0xFFFFFF;
    const uint8_t bank = (uint8_t)(address >> 16);
    if (bank != 0x7E && bank != 0x7F) return;
    if (!coverage_capture_on()) return;
    entry_bits &= 7;
    if (!g_ram.records) {
        g_ram.records = static_cast<RamRoutineSnapshot*>(calloc(kCoverageMaxRamRoutines, sizeof(RamRoutineSnapshot)));
        if (!g_ram.records) {
            g_ram.overflow++;
            return;
        }
    }
    for (uint32_t i = 0; i < g_ram.count; ++i) {
        RamRoutineSnapshot& r = g_ram.records[i];
        if (r.entry != address || r.entry_bits != entry_bits) continue;
        // Re-read on the first 64 visits and every 256th after: often enough to see code that
        // is rewritten between visits, rarely enough for a routine run every frame.
        if (!r.changed && !(r.hits > 63 && r.hits % 256 != 0)) {
            uint8_t now[kRamRoutineBytes];
            if (copy_routine_bytes(address, now) &&
                (dispatch_fnv1a(now, kRamRoutineBytes) != r.hash || r.likely_length != 0))
                r.changed = 1;
        }
        r.hits++;
        return;
    }
    if (g_ram.count == (uint32_t)kCoverageMaxRamRoutines) {
        g_ram.overflow++;
        return;
    }
    RamRoutineSnapshot& r = g_ram.records[g_ram.count];
    r = RamRoutineSnapshot{};
    // The count is raised only at the end, so a failed copy leaves this record unclaimed and the
    // next new routine uses it again.
    if (!copy_routine_bytes(address, r.bytes)) return;
    r.entry = address;
    r.first_caller = site & 0xFFFFFF;
    r.entry_bits = (uint8_t)entry_bits;
    r.first_frame = current_frame();
    r.hash = dispatch_fnv1a(r.bytes, kRamRoutineBytes);
    g_ram.count++;
}

// ---- Writers ---------------------------------------------------------------------------------

void coverage_write_site(CoverageWriter* w, const Tier2Site& r) {
    coverage_writer_text(w, "{\"site_pc24\":\"0x%06X\",\"target_pc24\":\"0x%06X\",", r.site, r.target);
    write_entry_mx(w, r.entry_bits);
    coverage_writer_text(w, ",\"emulation\":%u,\"site_kind\":\"%s\",\"fallback_reason\":", (r.entry_bits >> 2) & 1u,
                         kind_name(r.kind));
    coverage_writer_string(w, r.fallback_reason ? r.fallback_reason : "");
    coverage_writer_text(w,
                         ",\"observed_hits\":%llu,\"completed_hits\":%llu,\"yielded_hits\":%llu,\"pending_hits\":%llu,"
                         "\"bail_hits\":%llu,\"sequence\":%llu,\"first_frame\":%d,\"last_frame\":%d}",
                         (unsigned long long)r.observed_hits, (unsigned long long)r.completed_hits,
                         (unsigned long long)r.yielded_hits, (unsigned long long)r.pending_hits,
                         (unsigned long long)r.bail_hits, (unsigned long long)r.sequence, r.first_frame, r.last_frame);
}

// The lambda is called for indexes below the count only, so an array that was never allocated is
// not touched.
void coverage_write_sites(CoverageWriter* w, int indent) {
    write_lines(w, g_sites.count, indent, [&](uint32_t i) { coverage_write_site(w, g_sites.records[i]); });
}

void coverage_write_ram_routines(CoverageWriter* w, int indent) {
    write_lines(w, g_ram.count, indent, [&](uint32_t i) { write_ram_routine(w, g_ram.records[i]); });
}

// Rows come in slot order, which follows the hash and not the address. The null test in the loop
// condition makes a table that was never allocated come out as "[]".
void coverage_write_costs(CoverageWriter* w) {
    coverage_writer_raw(w, "[", 1);
    // Used slots are scattered, so the loop index cannot tell whether a comma is due.
    bool first = true;
    for (uint32_t i = 0; g_costs.slots && i < kCoverageCostSlots; ++i) {
        const CoverageCostSlot& s = g_costs.slots[i];
        if (!s.used) continue;
        coverage_writer_text(w,
                             "%s{\"record_kind\":\"instruction\",\"site_pc24\":0,\"processor\":\"%s\","
                             "\"target_pc24\":\"0x%06X\",",
                             first ? "" : ",", s.processor == 1 ? "sa1" : "snes_cpu", s.address);
        write_entry_mx(w, s.width_bits);
        coverage_writer_text(w, ",\"emulation\":%u,\"interpreted_instructions\":%llu,\"guest_cycles\":%llu}",
                             s.emulation, (unsigned long long)s.instructions, (unsigned long long)s.cycles);
        first = false;
    }
    coverage_writer_raw(w, "]", 1);
}

// Writes the record as it stands at the call, so callers update counts and sequence first. A
// journal that cannot be opened and a row that fails to write add to the same counter.
void coverage_journal_site_row(const Tier2Site& record) {
    const char* title = coverage_title();
    CoverageWriter* j = coverage_open_journal(title);
    if (!j) {
        g_sites.journal_failures++;
        return;
    }
    coverage_write_header(j, title, true);
    coverage_writer_raw(j, "\"row\":", 6);
    coverage_write_site(j, record);
    // Closes the object that the header opened; the newline keeps one row to a line.
    coverage_writer_raw(j, "}\n", 2);
    if (j->error) g_sites.journal_failures++;
}

// ---- Counters ---------------------------------------------------------------------------------

uint32_t coverage_site_count() { return g_sites.count; }
uint64_t coverage_overflowed_tuples() { return g_sites.overflow; }
uint64_t coverage_journal_failures() { return g_sites.journal_failures; }
int64_t coverage_total_tier_hits() { return g_sites.total_hits; }
uint32_t coverage_ram_routine_count() { return g_ram.count; }
// The array is allocated at full size and never moves, so the pointer holds until the site tables
// are freed.
const RamRoutineSnapshot* coverage_ram_routine_at(uint32_t index) {
    return index < g_ram.count ? &g_ram.records[index] : nullptr;
}
uint64_t coverage_ram_routine_overflow() { return g_ram.overflow; }
uint64_t coverage_dropped_cost_samples() { return g_costs.dropped; }

// Assigning fresh structs also clears the pointers and the capacity, so a later recording
// allocates again instead of using freed memory. Record numbers handed out before this call mean
// nothing afterwards.
void coverage_tables_free_sites() {
    free(g_sites.records);
    free(g_sites.index);
    free(g_ram.records);
    g_sites = Sites{};
    g_ram = RamRoutines{};
}

// Kept apart from the sites because costs have a different lifetime: they can still be read after
// the site tables are gone.
void coverage_tables_free_costs() {
    free(g_costs.slots);
    g_costs = Costs{};
}
