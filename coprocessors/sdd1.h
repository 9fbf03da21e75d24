// The S-DD1: a memory mapper that shows up to 16 MB of ROM in banks $C0-$FF as four 1 MB
// windows ($4804-$4807 choose the page of $C0-$CF, $D0-$DF, $E0-$EF, $F0-$FF), and a graphics
// decompressor that answers the S-CPU's DMA.
//
// The chip has no clock here. A decompression job decodes its whole output block (sized by the
// DMA byte count) at its first byte and then streams it:
//   - DMA path: a general DMA from a bank >= $C0 on a channel enabled in both $4800 and $4801
//     arms the channel's job, and every byte of that transfer comes from `sdd1_dma_next_byte`;
//   - read path: a console-bus read of $C0-$FF:$8000-$FFFF that hits the source address of an
//     enabled channel (as mirrored from the console's writes of $43x2-$43x6) returns the next
//     byte of that channel's block; the address itself does not advance.
// A channel's $4801 bit clears when its block has been delivered.
//
// The record does not own the ROM; the cartridge that created it does.
#pragma once

#include <cstdint>

struct StateStream;

constexpr uint32_t kSdd1Channels = 8;
constexpr uint32_t kSdd1MaxBlock = 65536;         // a DMA size of 0 means this many bytes
constexpr uint32_t kSdd1StateBytes = 118;
constexpr uint8_t kSdd1BankWriteMask = 0x8F;      // $4804-$4807 keep bits 7 and 0-3

struct Sdd1DmaJob {
    uint8_t armed;
    uint32_t source;              // 24-bit
    uint32_t decoder_position;    // where the decoder stopped reading
    uint32_t remaining;           // bytes still to deliver
    uint8_t ready;                // the block is decoded
    uint8_t* block;
    uint32_t block_size;
    uint32_t read_position;
};

struct Sdd1ReadChannel {
    uint32_t source;              // $43x2-$43x4 as written on the console bus
    uint16_t size;                // $43x5-$43x6
    uint8_t active;
    uint8_t* block;
    uint32_t block_size;
    uint32_t read_position;
};

struct Sdd1 {
    uint8_t r4800;                // channels allowed to decompress
    uint8_t r4801;                // channels enabled; a bit clears when its block is delivered
    uint8_t bank[4];              // $4804-$4807
    const uint8_t* rom;
    uint32_t rom_size;
    Sdd1DmaJob jobs[kSdd1Channels];
    Sdd1ReadChannel channels[kSdd1Channels];
};

// One row of the probability state machine of the decoder's contexts.
struct Sdd1Evolution {
    uint8_t code_number;          // which bits generator (run code length 0-7)
    uint8_t next_if_mps;
    uint8_t next_if_lps;
};
constexpr uint32_t kSdd1States = 33;
extern const Sdd1Evolution kSdd1EvolutionTable[kSdd1States];
// The MPS run length a code word "1x..x" of code length c stands for: index 2^c + x.
uint8_t sdd1_run_length(uint8_t index);

Sdd1* sdd1_create(const uint8_t* rom, uint32_t rom_size);
void sdd1_destroy(Sdd1* sdd1);
// $4800/$4801 = 0, $4804-$4807 = pages 0-3; every job and read channel cleared.
void sdd1_reset(Sdd1* sdd1);

uint8_t sdd1_read_register(const Sdd1* sdd1, uint16_t address);
void sdd1_write_register(Sdd1* sdd1, uint16_t address, uint8_t value);
// The bank registers $4804-$4807 (all 255 without a chip); for diagnostics.
void sdd1_bank_registers(const Sdd1* sdd1, uint8_t out[4]);
void sdd1_snoop_dma_register(Sdd1* sdd1, uint16_t address, uint8_t value);

void sdd1_dma_arm_channel(Sdd1* sdd1, int channel, uint32_t source, uint32_t size);
bool sdd1_dma_channel_armed(const Sdd1* sdd1, int channel);
uint8_t sdd1_dma_next_byte(Sdd1* sdd1, int channel);
bool sdd1_cpu_read(Sdd1* sdd1, uint32_t address, uint8_t* out);

// ROM offset of a $C0-$FF address through the bank registers (unchecked), or -1 outside the
// ROM; the byte there (0 outside).
uint32_t sdd1_mmc_offset(const Sdd1* sdd1, uint32_t address);
int64_t sdd1_map_offset(const Sdd1* sdd1, uint32_t address);
uint8_t sdd1_mmc_read(const Sdd1* sdd1, uint32_t address);
uint8_t sdd1_rom_read(const Sdd1* sdd1, uint32_t address);
// The LoROM area ($8000-$FFFF of banks with bit 6 clear) with the chip's remap of $20-$3F and
// $A0-$BF; -1 when the chip does not map the address.
int64_t sdd1_map_lorom_offset(const Sdd1* sdd1, uint8_t bank, uint16_t offset);

// Decodes `length` bytes (1-65536) of the compressed stream at the 24-bit `source` into `out`;
// `end_out` (may be null) receives the byte pointer where the decoder stopped.
void sdd1_decompress(const Sdd1* sdd1, uint32_t source, uint32_t length, uint8_t* out, uint32_t* end_out);

bool sdd1_debug_enabled();
// The 118-byte state block: registers and the DMA jobs (decoded blocks are not carried).
void sdd1_serialize(Sdd1* sdd1, StateStream* stream);
