// Whole-file reading, a growable byte buffer and a path helper for the config and preset
// readers. Blocks and texts returned here are malloc'd: release them with `free_and_null`
// (base/text_util.h). Running out of memory or a short read is fatal (`base_fatal`).
#pragma once

#include <cstdint>

// Starts all zero and owns its data.
struct ByteBuffer {
    uint8_t* data;
    uint64_t length;
    uint64_t capacity;
};

// Appends count bytes. A full buffer grows to the larger of the new length and
// capacity + capacity / 2 + 8.
void byte_buffer_append(ByteBuffer* buffer, const void* bytes, uint64_t count);
// Frees the data and zeroes the record.
void byte_buffer_free(ByteBuffer* buffer);

// Reads a whole file into a new block one byte longer than the file, the last byte zero, so a
// text file can be scanned in place. Stores the file's length in *length when given. Null when
// the file cannot be opened (missing, unreadable, a directory).
char* file_read_all(const char* path, uint64_t* length);

// The path up to and including its last '/' or '\' (nothing without one), followed by name.
// Null for null arguments or when memory cannot be had.
char* path_replace_file_name(const char* path, const char* name);
