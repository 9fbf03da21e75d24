// Save-state files: the whole console behind an 8-byte header, then the title's own block,
// optionally wrapped in the RSGUARD container when the title gives an identity.
//
//   0  u32 magic  "SLTR" ("SLP1" when the cartridge has a DSP-1)
//   4  u32 version  10 when written; 6 to 10 load
//   8  the console payload at the header's version
//   .. the title's extra block (only when the title has an extra writer)
//
// A state written to a file (not one wrapped for a title, whose container has a checksum of
// its own) ends with a 12-byte check of everything before it:
//
//   u32 "SCHK"   u32 the length of what it covers   u32 CRC-32 of those bytes
//
// The file loaders verify it and strip it before the state is loaded; a file without it (one
// written before it existed) loads as it always did. A loader that does not know it sees bytes
// after the console payload, which a title without an extra reader ignores. The states of
// rewind and run-ahead never leave memory and carry no check.
//
// Loads are all or nothing: a state is walked in full by a dry pass that changes nothing (the
// console payload and the title's block alike) before a byte of the live machine changes, so
// a short, long, foreign or damaged state is refused with the machine as it was.
#pragma once

#include <cstdint>

#include "services/save_files.h"

struct Machine;
struct Osd;
struct StateStream;

constexpr uint32_t kStateMagicPlain = 0x52544C53;   // "SLTR"
constexpr uint32_t kStateMagicDsp1 = 0x31504C53;    // "SLP1"
constexpr uint32_t kStateVersionWritten = 10;
constexpr uint32_t kStateVersionOldest = 6;
constexpr uint64_t kStateMaxBytes = 16777216;       // wrapped or not
constexpr uint32_t kStateCheckTag = 0x4B484353;     // "SCHK"
constexpr uint64_t kStateCheckBytes = 12;

// Every save and load below serves the machine it is handed: its console is written or loaded.
// The save-file record is the run's: a failed write is counted there and a load's refusal kept.
bool savestate_write_file(SaveFiles& files, Machine& machine, const char* path);

// Every failed write of the player's saves (a state slot, the autosave, the save RAM) is noted
// here: the first of a run is shown on the picture when it happens (the terminal has the
// details), and the count lets the program's exit status say that saves were lost.
void saves_note_failure(SaveFiles& files, const char* what);
// The display that first failure is shown on: the host's, installed at start-up (null: none,
// the terminal alone says it).
void saves_set_display(SaveFiles& files, Osd* display);
int saves_failure_count(const SaveFiles& files);
void saves_failures_reset(SaveFiles& files);
// With a buffer: bytes written (0 on failure). Without: the bytes a write needs.
uint64_t savestate_write_buffer(Machine& machine, uint8_t* buffer, uint64_t capacity);
bool savestate_load_buffer(SaveFiles& files, Machine& machine, const uint8_t* bytes, uint64_t length);
// Loads a state file: its check (when it has one) is verified first, and a file whose bytes
// do not match it is refused as "the state file is damaged".
bool savestate_load_file(SaveFiles& files, Machine& machine, const char* path);
// The same, but a file that does not exist is refused without a message (an empty slot).
bool savestate_load_file_if_present(SaveFiles& files, Machine& machine, const char* path);

// Why the last load was refused ("" after a success or a refusal by the title's gate).
const char* savestate_last_error(const SaveFiles& files);

// Run-ahead's keep-audio flag: while set, a load keeps the sound output ring and the sample
// voices (a rollback replays frames whose sound was already heard).
void savestate_set_keep_audio(SaveFiles& files, bool keep);
bool savestate_keep_audio(const SaveFiles& files);
