// Writing the host's settings back into config.ini without losing what the player wrote:
// each saved key's line is replaced in its section (a commented-out one too), missing keys
// go to their section's end, missing sections to the file's end, every other line stays.
#pragma once

#include <cstddef>

struct HostSettings;

struct KvsRow {
    const char* section;
    const char* key;
    char value[600];
    int written;
};

constexpr int kKvsRows = 39;

// Growable text buffer of the writer.
struct ConfigBuf {
    char* data;
    size_t length;
    size_t capacity;
};

// Returns false when nothing was written: an existing file that cannot be read is kept as it
// is (with a message), and a file that cannot be replaced prints the warning and stays.
bool WriteConfigFile(const char* path);

void config_fill_kvs_rows(KvsRow* rows);   // the kKvsRows rows from the current settings
void config_fill_kvs_rows_from(const HostSettings& settings, KvsRow* rows);
KvsRow* config_find_kvs_row(KvsRow* rows, int count, const char* section, const char* key);
void config_set_kvs_value(KvsRow* rows, int count, const char* section, const char* key, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void config_buf_append(ConfigBuf* buffer, const char* text);
void config_buf_append_n(ConfigBuf* buffer, const char* text, size_t length);
void config_buf_append_kv(ConfigBuf* buffer, const KvsRow* row);
void config_buf_free(ConfigBuf* buffer);

// Makes the writer save the [Rewind] rows (the descriptor exposes them).
void config_expose_rewind_keys();

// Builds the new text from an existing one (nullptr: no file) into `out`, with rows of the
// caller's own: each row's line is replaced in its section,
// rows not found are added to their section's end (or a new section), every other line stays.
// A row already marked written is left out.
void config_merge_rows(const char* existing, size_t length, KvsRow* rows, int count, ConfigBuf* out);
// Merges the rows into the file at `path` (empty or null: "config.ini") as WriteConfigFile
// does, with its refusals: false when nothing was written.
bool config_write_rows(const char* path, KvsRow* rows, int count);
// Writes only the rows whose value differs from what `before` gives them (a launcher's
// changes); every other line of the file stays byte for byte, and a file with no changed
// row is not written at all. False when a needed write failed.
bool config_write_changed(const char* path, const HostSettings& before);
