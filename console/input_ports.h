// The two controller ports: button words of up to eight pads, an optional multitap on either
// port, the $4201 I/O bits a multitap uses to switch pad pairs, the latched words, the serial
// read positions and the auto-joypad results of $4218-$421F.
//
// Pad words are 12 bits: bit 0 B, 1 Y, 2 Select, 3 Start, 4 Up, 5 Down, 6 Left, 7 Right,
// 8 A, 9 X, 10 L, 11 R. Serially they come B first; $4218-$421F hold them bit-reversed.
#pragma once

#include <cstdint>

struct Snes;
struct StateStream;

// The machine's (console/machine.h).
struct InputPorts {
    uint16_t pad_words[8];
    uint8_t present[8];
    uint8_t multitap[2];
    uint8_t io_bits[2];            // $4201 bit 6 (port 1), bit 7 (port 2)
    uint16_t latched_words[8];
    uint8_t serial_positions[4];
    uint16_t auto_results[4];      // $4218/9, $421A/B, $421C/D, $421E/F
    uint8_t results_valid;
    uint8_t spare;
};
constexpr uint32_t kInputPortsStateSize = 58;

// Each acts on the ports it is handed; the host's entry points (the seat count, a pad's
// buttons) act on the process's machine.
void input_reset(InputPorts& ports);
void input_set_multitap(InputPorts& ports, int port, bool on);
bool input_multitap_enabled(const InputPorts& ports, int port);
int input_controller_count(const InputPorts& ports);
int runtime_multitap_seats();
int input_pad_index(const InputPorts& ports, int port, int line);
void input_set_pad_state(InputPorts& ports, int pad, uint16_t word);
void runtime_set_joypad(int pad, uint16_t word);
void input_write_strobe(InputPorts& ports, Snes* snes, uint8_t value);
uint8_t input_read_serial(InputPorts& ports, Snes* snes, int port);
int input_serial_bit(const InputPorts& ports, Snes* snes, int port, int line, int position);
void input_write_wrio(InputPorts& ports, Snes* snes, uint8_t value);
uint8_t input_read_rdio(const InputPorts& ports);
void input_latch_auto_joypad(InputPorts& ports, Snes* snes);
uint8_t input_read_joy_reg(const InputPorts& ports, Snes* snes, uint16_t address);
void input_serialize(InputPorts& ports, StateStream* stream);
// Applies a "SNES_MULTITAP" value; false (with the message) when it is not understood.
bool input_apply_multitap_setting(InputPorts& ports, const char* value);
