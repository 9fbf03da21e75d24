// Save-file tools of the save editor: a game's password, kept either as a small record inside
// its save file or as a line of a text file, and importing or clearing a battery save with a
// ".bak" copy of what was there.
//
// Password record, 22 bytes at the state's password offset in the save file:
//   0-7    "ZUKPASS" and a zero byte
//   8      version, 1
//   9-20   the twelve digits, one per byte, each 1 to 8
//   21     check byte: h = digit 1 XOR 0x9A, then for digits 2..12 h = (h * 33 mod 256) XOR digit
// As text the password is "dddd-dddd-dddd"; blanks, tabs, CR, LF and '-' between the digits
// are ignored when one is written.
//
// The player's save is never left damaged: every file is written to "<path>.tmp" and moved
// into place, a save is replaced or removed only after its ".bak" copy is on disk, and a file
// that exists but cannot be read is never rewritten.
#pragma once

#include <cstdint>

struct LauncherState;

// The check byte of twelve digits.
uint8_t hdk_password_check(const uint8_t digits[12]);
// Fills password_text from the save file (or the text file); empty when there is none.
void hdk_read_password(LauncherState* state);
// Stores a password, then reads the file back into password_text. A refused password (not
// twelve digits 1 to 8) leaves the file and password_text alone.
void hdk_write_password(LauncherState* state, const char* text);
// Copies another file over the battery save, keeping the old save as "<save>.bak". Refuses
// the save itself as the source. False, with the save kept and a line on standard error, when
// anything fails.
bool hdk_import_save(LauncherState* state, const char* source);
// Moves the battery save to "<save>.bak". True when no save remains (none was there); false,
// with the save kept and a line on standard error, when the backup or the removal fails.
bool hdk_clear_save(LauncherState* state);
