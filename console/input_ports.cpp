// Controller ports, serial reads, auto-joypad and the multitap: the pads' latched words,
// the strobe and WRIO lines, and the ports' part of a save state.
#include "console/input_ports.h"

#include <cstdio>
#include <cstring>

#include "console/machine.h"
#include "console/snes.h"
#include "base/savestate_stream.h"
#include "base/log.h"

namespace {
// $4218-$421F hold a word with B in bit 15 down to R in bit 4.
uint16_t bit_reverse_word(uint16_t word) {
    // Bit i moves to bit 15 - i: B alone, 0x001, gives 0x8000, and R alone, 0x800, gives 0x0010. A
    // 12-bit word leaves the low four bits 0.
    uint16_t out = 0;
    for (int i = 0; i < 16; i++)
        if (word >> i & 1) out |= uint16_t(1u << (15 - i));
    return out;
}

void mark_present(InputPorts& P) {
    int count = input_controller_count(P);
    for (int i = 0; i < count; i++) P.present[i] = 1;
}

// Entry of the serial position table for a port at its current I/O bit.
inline int position_slot(const InputPorts& P, int port) {
    // Slots 0 and 1 belong to port 0, 2 and 3 to port 1. The odd one serves the pad pair chosen by
    // a low I/O bit, so switching pairs midway keeps both read positions.
    if (P.multitap[port] && !P.io_bits[port]) return 2 * port + 1;
    return 2 * port;
}

// Without a multitap the console's input words are the source and overwrite pad words 0 and 1;
// with one on either port the pad words stand as set. All eight words are then frozen and all four
// read positions restart at 0.
void latch(InputPorts& P, Snes* s) {
    if (!P.multitap[0] && !P.multitap[1] && s) {
        P.pad_words[0] = s->input1 & 0xFFF;
        P.pad_words[1] = s->input2 & 0xFFF;
    }
    std::memcpy(P.latched_words, P.pad_words, sizeof(P.latched_words));
    std::memset(P.serial_positions, 0, sizeof(P.serial_positions));
    if (s) {
        s->serial_count1 = s->serial_count2 = 0;
        s->serial_word1 = P.latched_words[0];
        s->serial_word2 = P.latched_words[1];
    }
}
}  // namespace

// The multitaps are a setting, so they survive the clear. The I/O bits become 0, which on a
// multitap port selects its second pair until $4201 is written.
void input_reset(InputPorts& P) {
    uint8_t tap0 = P.multitap[0], tap1 = P.multitap[1];
    std::memset(&P, 0, sizeof(P));
    P.multitap[0] = tap0;
    P.multitap[1] = tap1;
    mark_present(P);
}

void input_set_multitap(InputPorts& P, int port, bool on) {
    if (port < 0 || port > 1 || P.multitap[port] == (on ? 1 : 0)) return;
    P.multitap[port] = on ? 1 : 0;
    mark_present(P);
}

bool input_multitap_enabled(const InputPorts& P, int port) { return port >= 0 && port <= 1 && P.multitap[port]; }
int input_controller_count(const InputPorts& P) {
    // Gives 2, 5 or 8: a multitap turns one seat into four.
    return 2 + (P.multitap[0] ? 3 : 0) + (P.multitap[1] ? 3 : 0);
}
// The host asks the process's machine.
int runtime_multitap_seats() { return input_controller_count(machine()->input); }

// Maps a port's data line to a pad, or -1 when nothing is there. With both multitaps, port 1 has
// pads 4-7; with its own alone, pads 1-4, as port 0 keeps just pad 0.
int input_pad_index(const InputPorts& P, int port, int line) {
    if (port < 0 || port > 1 || line < 0 || line > 1) return -1;
    if (P.multitap[port]) {
        int base = port == 0 ? 0 : (P.multitap[0] ? 4 : 1);
        return (base | (P.io_bits[port] ? 0 : 2)) + line;
    }
    if (line == 1) return -1;
    if (port == 0) return 0;
    return P.multitap[0] ? 4 : 1;
}

void input_set_pad_state(InputPorts& P, int pad, uint16_t word) {
    if (pad >= 0 && pad < 8) P.pad_words[pad] = word & 0xFFF;
}

void runtime_set_joypad(int pad, uint16_t word) {
    if ((word & 0x30) == 0x30) word &= uint16_t(~0x30);   // Up + Down
    if ((word & 0xC0) == 0xC0) word &= uint16_t(~0xC0);   // Left + Right
    word &= 0xFFF;
    Machine* m = machine();
    input_set_pad_state(m->input, pad, word);
    // Pads 0 and 1 are mirrored here because latch() takes them from the console when no multitap
    // is on.
    if (Snes* s = m->console) {
        if (pad == 0) s->input1 = word;
        if (pad == 1) s->input2 = word;
    }
}

void input_write_strobe(InputPorts& P, Snes* s, uint8_t value) {
    uint8_t bit = value & 1;
    uint8_t old = s ? s->strobe : 0;
    // Latches on writes while the strobe is high and on the one that lowers it, so writing 1 then
    // 0 keeps the buttons as they are at the 0. A 0 after a 0 leaves the read positions alone.
    if (bit || old) latch(P, s);
    if (s) s->strobe = bit;
}

// `position` counts bits already read and matters only with the strobe low; then the latched word
// is used, so later button changes don't disturb a read in progress.
int input_serial_bit(const InputPorts& P, Snes* s, int port, int line, int position) {
    int pad = input_pad_index(P, port, line);
    if (pad < 0) return 0;
    if (s && s->strobe) {
        if (P.multitap[port]) return line == 1 ? 1 : 0;
        // With the strobe high a plain pad shows its current B button, bit 0, not the latched one.
        if (!P.multitap[0] && !P.multitap[1]) return (port == 0 ? s->input1 : s->input2) & 1;
        return P.pad_words[pad] & 1;
    }
    // Pad words have 12 bits, so positions 12-15 read 0. After them a plain pad gives 1s, and a
    // multitap first gives the pad's presence bit at 16.
    if (position < 16) return P.latched_words[pad] >> position & 1;
    if (position == 16 && P.multitap[port]) return P.present[pad] ? 1 : 0;
    return 1;
}

uint8_t input_read_serial(InputPorts& P, Snes* s, int port) {
    if (port < 0 || port > 1) return 1;
    int slot = position_slot(P, port);
    int position = P.serial_positions[slot];
    uint8_t value = uint8_t(input_serial_bit(P, s, port, 0, position) | input_serial_bit(P, s, port, 1, position) << 1);
    if (!(s && s->strobe)) {
        // Stops at 255 rather than wrapping to 0, which would give the buttons again.
        if (P.serial_positions[slot] < 255) P.serial_positions[slot]++;
        if (!P.multitap[port] && s) {
            uint8_t& count = port == 0 ? s->serial_count1 : s->serial_count2;
            if (count < 16) count++;
        }
    }
    return value;
}

void input_write_wrio(InputPorts& P, Snes*, uint8_t value) {
    // Only the selection changes; the latched words and read positions stay. 0x80 selects port 0's
    // second pair and port 1's first.
    P.io_bits[0] = (value >> 6) & 1;
    P.io_bits[1] = (value >> 7) & 1;
}

uint8_t input_read_rdio(const InputPorts& P) {
    return uint8_t(P.io_bits[0] << 6 | P.io_bits[1] << 7);
}

void input_latch_auto_joypad(InputPorts& P, Snes* s) {
    latch(P, s);
    for (int port = 0; port < 2; port++) {
        int pad = input_pad_index(P, port, 0);
        P.auto_results[port] = pad >= 0 ? bit_reverse_word(P.latched_words[pad]) : 0;
        int second = P.multitap[port] ? input_pad_index(P, port, 1) : -1;
        P.auto_results[port + 2] = second >= 0 ? bit_reverse_word(P.latched_words[second]) : 0;
        // Counts the 16 bits as read, so a following serial read starts at position 16. The pair
        // not selected stays at 0, where the latch put it.
        P.serial_positions[position_slot(P, port)] = 16;
    }
    if (s) s->serial_count1 = s->serial_count2 = 16;
    P.results_valid = 1;
}

uint8_t input_read_joy_reg(const InputPorts& P, Snes* s, uint16_t address) {
    if (address < 0x4218 || address > 0x421F) return 0;
    int r = address - 0x4218;
    uint16_t word = 0;
    // Without a multitap the word comes from the console's current input, not from the last
    // auto-joypad read. With one, the stored results are used, and read 0 until the first latch.
    if (!P.multitap[0] && !P.multitap[1]) {
        if (r < 2) word = bit_reverse_word(s ? s->input1 & 0xFFF : 0);
        else if (r < 4) word = bit_reverse_word(s ? s->input2 & 0xFFF : 0);
    } else if (P.results_valid) {
        // Two addresses share a word, low byte first: $421B gives r = 3, so the high byte of
        // result 1.
        word = P.auto_results[r >> 1];
    }
    return (r & 1) ? uint8_t(word >> 8) : uint8_t(word);
}

// The order and widths are the saved layout: 16+8+2+2+16+4+8+1+1 bytes make the 58 of
// kInputPortsStateSize.
void input_serialize(InputPorts& P, StateStream* st) {
    if (!st) return;
    for (uint16_t& w : P.pad_words) state_field(st, w);
    state_transfer(st, P.present, 8);
    state_transfer(st, P.multitap, 2);
    state_transfer(st, P.io_bits, 2);
    for (uint16_t& w : P.latched_words) state_field(st, w);
    state_transfer(st, P.serial_positions, 4);
    for (uint16_t& w : P.auto_results) state_field(st, w);
    state_field(st, P.results_valid);
    // A local keeps the layout's last byte: 0 is saved, and a loaded value is dropped.
    uint8_t spare = 0;
    state_field(st, spare);
    P.spare = 0;
}

bool input_apply_multitap_setting(InputPorts& P, const char* value) {
    // An empty setting counts as understood and leaves the multitaps as they are.
    if (!value || !value[0]) return true;
    auto is = [&](const char* a) { return std::strcmp(value, a) == 0; };
    int p1, p2;
    if (is("off") || is("none") || is("0")) p1 = 0, p2 = 0;
    else if (is("port1") || is("1")) p1 = 1, p2 = 0;
    else if (is("port2") || is("2")) p1 = 0, p2 = 1;
    else if (is("both") || is("8")) p1 = 1, p2 = 1;
    else {
        log_warn("input_ports", "SNES_MULTITAP=%s not understood (expected port1, port2, both, or off) \xE2\x80\x94 ignoring\n",
                 value);
        return false;
    }
    input_set_multitap(P, 0, p1);
    input_set_multitap(P, 1, p2);
    log_info("input_ports", "velkor: multitap port1=%d port2=%d (%d seats)\n", p1, p2, input_controller_count(P));
    return true;
}
