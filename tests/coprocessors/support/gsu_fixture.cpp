// The GSU fixture: program bytes placed in ROM or the cache, registers set through the
// window, starts through R15, runs to a cycle limit or single steps, and hex-text bytes.
#include "coprocessors/support/gsu_fixture.h"

#include <cstdlib>
#include <cstring>

GsuChip::GsuChip() {
    g = superfx_create(rom.data(), uint32_t(rom.size()), ram.data(), uint32_t(ram.size()));
    superfx_write_register(g, 0x3039, 1);   // the fast clock unless a test says otherwise
}

GsuChip::~GsuChip() { superfx_destroy(g); }

void GsuChip::code(std::initializer_list<uint8_t> bytes, uint32_t rom_offset) {
    code(std::vector<uint8_t>(bytes), rom_offset);
}

void GsuChip::code(const std::vector<uint8_t>& bytes, uint32_t rom_offset) {
    std::memcpy(&rom[rom_offset], bytes.data(), bytes.size());
}

void GsuChip::cache_upload(const std::vector<uint8_t>& bytes, uint32_t index) {
    for (size_t i = 0; i < bytes.size(); i++) superfx_write_register(g, uint16_t(0x3100 + index + i), bytes[i]);
}

void GsuChip::set_reg(int n, uint16_t value) {
    superfx_write_register(g, uint16_t(0x3000 + 2 * n), uint8_t(value));
    superfx_write_register(g, uint16_t(0x3001 + 2 * n), uint8_t(value >> 8));
}

void GsuChip::start(uint16_t pc, uint8_t pbr) {
    if (g->pbr != pbr) superfx_write_register(g, 0x3034, pbr);
    set_reg(15, pc);
}

bool GsuChip::run(uint64_t limit) {
    const uint64_t end = clock + limit;
    while (g->sfr & kGsuSfrGo) {
        if (clock >= end) return false;
        clock += 1000;
        superfx_run_to(g, clock);
    }
    return true;
}

int64_t GsuChip::step() {
    const int64_t before = g->budget;
    superfx_step(g);
    return before - g->budget;
}

std::vector<uint8_t> hex_bytes(const char* text) {
    std::vector<uint8_t> out;
    while (*text) {
        char* end = nullptr;
        unsigned long v = std::strtoul(text, &end, 16);
        if (end == text) {
            text++;
            continue;
        }
        out.push_back(uint8_t(v));
        text = end;
    }
    return out;
}
