// MSU-1: the cartridge streaming chip. A data file the S-CPU reads byte by byte after a
// 32-bit seek, and numbered stereo 44100 Hz PCM tracks with volume, repeat and a loop point.
//
// One process-wide record. The console's I/O dispatch sends S-CPU $2000-$2007 here while
// `msu1_is_active`; the audio output mix calls `msu1_mix_audio` on the audio thread with the
// audio lock held. The register operations take the audio lock themselves.
//
// Pack files, all named after `base_path` (path and file-name stem):
//   "<base>.msu"      raw data bytes
//   "<base>-<n>.pcm"  optional header "MSU1" + u32 LE loop point (in frames), then frames of
//                     s16 LE left, s16 LE right. Without the signature the file is raw frames
//                     from byte 0 and the loop point is 0.
// The base comes from VELKOR_MSU1: a path, or "1"/"on"/"auto"/"true" (any case) to take the
// ROM path without its extension; a folder is replaced by its most common track stem.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr uint32_t kMsu1PathCapacity = 1024;   // base_path, including the terminator
constexpr uint32_t kMsu1MaxCarry = 8;          // source frames carried between mix calls
constexpr uint32_t kMsu1MaxStems = 16;         // distinct track stems counted by autodetect
constexpr uint32_t kMsu1SourceRate = 44100;    // track sample rate
constexpr uint8_t kMsu1Revision = 1;           // status bits 0-2

struct Msu1 {
    uint8_t enabled;                        // VELKOR_MSU1 was set and not empty
    uint8_t auto_base;                      // base is to come from the ROM path
    uint8_t base_ready;                     // base_path holds the pack base
    char base_path[kMsu1PathCapacity];
    int track_file;                         // open track (a platform file handle), or -1
    uint64_t track_position;                // file offset of the next frame to read
    uint32_t loop_sample;                   // loop point in stereo frames
    uint32_t header_size;                   // 8 with the "MSU1" header, else 0
    uint8_t playing;                        // status bit 4
    uint8_t repeat;                         // status bit 5
    uint8_t missing;                        // status bit 3: last selected track did not open
    uint8_t volume;                         // $2006
    uint16_t track_low;                     // $2004
    int data_file;                          // opened on first use; -1 when not open
    uint64_t data_position;                 // file offset of the next data-port byte
    uint8_t data_tried;                     // the data file open was attempted
    uint8_t seek_bytes[4];                  // $2000-$2003, little-endian offset
};

// Reads VELKOR_MSU1 and resets the chip (files closed, volume 255). Run when the title's
// GameInfo table is installed, before the audio device opens.
void msu1_init();
// In auto mode, derives the base from the ROM path (the path minus its extension).
void msu1_set_rom_path(const char* rom_path);
// Enabled with a known base: only then does the console route $2000-$2007 here.
bool msu1_is_active();
// S-CPU register access, index = address & 7. Take the audio lock.
uint8_t msu1_read(uint16_t address);
void msu1_write(uint16_t address, uint8_t value);
// Adds the playing track, resampled from 44100 Hz to the output rate, into an interleaved
// stereo block. Audio thread, audio lock held by the caller.
void msu1_mix_audio(int16_t* block, int frames);
// The output rate the mix resamples to (the audio output mix passes its own on).
void msu1_set_output_rate(double hz);
// When base_path names a folder, replaces it by "<folder>/<stem>" of the most common track stem.
void msu1_autodetect_pack();

// The process-wide record, for inspection (diagnostics and tests).
const Msu1* msu1_state();
