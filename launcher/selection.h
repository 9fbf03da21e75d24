// Selection files: the launcher remembers the chosen game file, discs and BIOS in three
// one-line files, "rom.cfg", "disc.cfg" and "bios.cfg", written into the working directory,
// the executable's folder and the anchor path's folder, and hands the same selection to its
// host. Also the small file operations the other launcher parts share.
//
// Every file written here goes through "<path>.tmp" and a move, so a failed write leaves
// the previous file as it was.
#pragma once

#include <cstddef>
#include <cstdint>

struct LauncherState;

// Writes the three selection files (unless the state turns them off) and calls the state's
// apply-selection callback. Without a state the three files are removed.
void hdk_write_selection_cfg(LauncherState* state);
// Writes "value\n" to folder/name, or removes the file for an empty value. Failures are
// ignored: the files are a convenience.
void hdk_write_cfg_line(const char* folder, const char* name, const char* value);
// 1 when out holds the running executable's folder.
int hdk_exe_directory(char* out, size_t size);

// Reads a whole file into a new malloc'd buffer (1 byte for an empty file) that the caller
// frees. False, with the outputs left alone, when it cannot be read or is 2 GiB or larger.
bool hdk_read_file(const char* path, uint8_t** data, size_t* size);
// Copies a file; the destination is replaced only once the whole copy is on disk.
bool hdk_copy_file(const char* source, const char* destination);
// 1 when the two paths name the same file: equal texts, or the same file name (the part after
// the last '/' or '\', compared exactly) in any folder.
int hdk_same_file_name(const char* a, const char* b);

// The part of a path after its last '/' or '\' (the whole path without one).
const char* hdk_path_base_name(const char* path);

// Disc i's path: its chosen path when one was chosen, else the entry's own, else "".
const char* hdk_disc_path(const LauncherState* state, int index);
