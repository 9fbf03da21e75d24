// Weak stand-ins for the PPU area until it lands: a PPU with no registers that still carries
// a block of the right shape through save states.
#include "console/pending_ppu.h"

#include <cstdlib>
#include <cstring>

#include "services/savestate_stream.h"

#define WEAK __attribute__((weak))

namespace {
struct StandInPpu {
    uint8_t body[kPpuStateBodySize];
};
}

WEAK Ppu* ppu_new() { return reinterpret_cast<Ppu*>(std::calloc(1, sizeof(StandInPpu))); }
WEAK void ppu_reset(Ppu*) {}
WEAK void ppu_write_reg(Ppu*, uint8_t, uint8_t) {}
WEAK uint8_t ppu_read_reg(Ppu*, uint8_t) { return 0; }
WEAK void ppu_serialize(Ppu* ppu, StateStream* stream) {
    uint8_t magic[4] = {'P', 'P', 'U', '0'};
    uint32_t size = kPpuStateBodySize;
    state_transfer(stream, magic, 4);
    state_field(stream, size);
    if (!stream->is_write && (std::memcmp(magic, "PPU0", 4) != 0 || size != kPpuStateBodySize)) {
        stream->error = 1;
        return;
    }
    if (ppu) state_transfer(stream, reinterpret_cast<StandInPpu*>(ppu)->body, kPpuStateBodySize);
}
WEAK void ppu_set_pal(Ppu*, uint8_t) {}
WEAK uint16_t ppu_vram_address(const Ppu*) { return 0; }
WEAK void ppu_journal_reset() {}
WEAK void ppu_journal_swap() {}
WEAK void ppu_journal_record(uint16_t, int, uint8_t) {}
WEAK void ppu_write_log_record(uint16_t, uint8_t) {}
