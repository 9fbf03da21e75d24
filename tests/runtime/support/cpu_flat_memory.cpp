// The flat test memory: byte and word callbacks over 16 MB, recorded writes, loads and
// 16-bit pokes and peeks, and an InterpCpu wired to it.
#include "cpu_flat_memory.h"

namespace {

uint8_t flat_read8(void* ctx, uint32_t a) {
    auto* m = static_cast<CpuFlatMemory*>(ctx);
    m->byte_reads.push_back(a & 0xFFFFFF);
    return m->bytes[a & 0xFFFFFF];
}
void flat_write8(void* ctx, uint32_t a, uint8_t v) {
    auto* m = static_cast<CpuFlatMemory*>(ctx);
    m->bytes[a & 0xFFFFFF] = v;
    m->byte_writes.emplace_back(a & 0xFFFFFF, v);
}
bool flat_read16(void* ctx, uint32_t lo, uint32_t hi, uint16_t* out) {
    auto* m = static_cast<CpuFlatMemory*>(ctx);
    // Logged before the claim test, with unmasked addresses, so refused offers show up too. The
    // value stays 0 even when the read is claimed.
    m->word_reads.push_back({lo, hi, 0, 0});
    if (!m->claim_words) return false;
    *out = static_cast<uint16_t>(m->bytes[lo & 0xFFFFFF] | m->bytes[hi & 0xFFFFFF] << 8);
    return true;
}
bool flat_write16(void* ctx, uint32_t lo, uint32_t hi, uint16_t v, uint8_t rmw) {
    auto* m = static_cast<CpuFlatMemory*>(ctx);
    m->word_writes.push_back({lo, hi, v, rmw});
    // A refused word changes no memory, and a claimed one appears only in `word_writes`, not in
    // `byte_writes`.
    if (!m->claim_words) return false;
    m->bytes[lo & 0xFFFFFF] = static_cast<uint8_t>(v);
    // `hi` is used as given and need not be `lo` + 1, so the caller decides how a word wraps.
    m->bytes[hi & 0xFFFFFF] = static_cast<uint8_t>(v >> 8);
    return true;
}

}  // namespace

// Stores directly, leaving the access records untouched; data running past $FFFFFF continues at
// $000000.
void CpuFlatMemory::load(uint32_t address, std::initializer_list<uint8_t> data) {
    for (uint8_t b : data) bytes[address++ & 0xFFFFFF] = b;
}

void CpuFlatMemory::poke16(uint32_t address, uint16_t value) {
    bytes[address & 0xFFFFFF] = static_cast<uint8_t>(value);
    bytes[(address + 1) & 0xFFFFFF] = static_cast<uint8_t>(value >> 8);
}

uint16_t CpuFlatMemory::peek16(uint32_t address) const {
    return static_cast<uint16_t>(bytes[address & 0xFFFFFF] | bytes[(address + 1) & 0xFFFFFF] << 8);
}

// The core keeps a bare pointer, so `memory` must outlive it and its copies. Even with word
// callbacks, `claim_words` starts false: words are recorded but refused until a test sets it.
InterpCpu cpu_flat_core(CpuFlatMemory* memory, bool with_word_callbacks) {
    InterpCpu cpu{};
    cpu.context = memory;
    cpu.read8 = flat_read8;
    cpu.write8 = flat_write8;
    if (with_word_callbacks) {
        cpu.read16 = flat_read16;
        cpu.write16 = flat_write16;
    }
    cpu.brk_warning = 0;
    return cpu;
}
