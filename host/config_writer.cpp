// Writes the config file back: updates key=value rows in place, appends the keys not
// yet written, and exposes the rewind keys once the feature is turned on.
#include "host/config_writer.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_bindings.h"
#include "host/host_config.h"
#include "host/host_env.h"
#include "host/host_text.h"
#include "host/config_writer_run.h"
#include "host/settings_table.h"
#include "platform/platform.h"
#include "base/log.h"

namespace {

void set_row(KvsRow* row, const char* section, const char* key) {
    row->section = section;
    row->key = key;
    row->value[0] = '\0';
    row->written = 0;
}

const char* skip_blanks(const char* p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    return p;
}

// The line (without its line feed) holds `key` as an assignment, also when commented out.
bool line_assigns(const char* line, const char* end, const char* key) {
    const char* p = skip_blanks(line, end);
    if (p < end && *p == '#') p = skip_blanks(p + 1, end);
    size_t n = strlen(key);
    if (static_cast<size_t>(end - p) < n || strncasecmp(p, key, n) != 0) return false;
    p = skip_blanks(p + n, end);
    return p < end && *p == '=';
}

void append_unwritten_of(ConfigBuf* out, KvsRow* rows, int count, const std::string& section, int from) {
    for (int i = from; i < count; ++i) {
        if (rows[i].written || !text_ieq(rows[i].section, section.c_str())) continue;
        config_buf_append_kv(out, &rows[i]);
        rows[i].written = 1;
    }
}

}  // namespace

void config_expose_rewind_keys() { config_writer_run().rewind_exposed = true; }

void config_buf_append_n(ConfigBuf* b, const char* text, size_t n) {
    if (!b || !text) return;
    size_t needed = b->length + n + 1;
    if (needed > b->capacity) {
        size_t capacity = needed * 2;
        char* grown = static_cast<char*>(realloc(b->data, capacity));
        if (!grown) host_fatal("realloc failure");
        b->data = grown;
        b->capacity = capacity;
    }
    memcpy(b->data + b->length, text, n);
    b->length += n;
    b->data[b->length] = '\0';
}

void config_buf_append(ConfigBuf* b, const char* text) {
    if (text) config_buf_append_n(b, text, strlen(text));
}

void config_buf_append_kv(ConfigBuf* b, const KvsRow* row) {
    if (!row) return;
    config_buf_append(b, row->key);
    config_buf_append(b, " = ");
    config_buf_append(b, row->value);
    config_buf_append(b, "\n");
}

void config_buf_free(ConfigBuf* b) {
    if (!b) return;
    free(b->data);
    *b = ConfigBuf{};
}

KvsRow* config_find_kvs_row(KvsRow* rows, int count, const char* section, const char* key) {
    for (int i = 0; rows && i < count; ++i)
        if (text_ieq(rows[i].section, section) && text_ieq(rows[i].key, key)) return &rows[i];
    return nullptr;
}

void config_set_kvs_value(KvsRow* rows, int count, const char* section, const char* key, const char* format, ...) {
    KvsRow* row = config_find_kvs_row(rows, count, section, key);
    if (!row) host_fatal("WriteConfigFile: no kvs row for the requested key");
    va_list args;
    va_start(args, format);
    vsnprintf(row->value, sizeof row->value, format, args);
    va_end(args);
}

void config_fill_kvs_rows_from(const HostSettings& settings, KvsRow* rows) {
    const SettingRow* table = settings_rows(nullptr);
    for (int i = 0; i < kKvsRows; ++i) {
        set_row(&rows[i], table[i].section_name, table[i].key);
        // Rows the writer does not save now (another title's players, rewind keys not
        // exposed, volume keys not migrated) are left as the file has them.
        if (!settings_row_written_now(table[i])) {
            rows[i].written = 1;
            continue;
        }
        settings_format(table[i], settings, rows[i].value, sizeof rows[i].value);
    }
}

void config_fill_kvs_rows(KvsRow* rows) { config_fill_kvs_rows_from(g_host_settings, rows); }

void config_merge_rows(const char* text, size_t length, KvsRow* rows, int count, ConfigBuf* out) {
    bool have_section = false;
    std::string section;
    // Lines are taken whole, whatever their length, and split as the reader splits them (a
    // lone carriage return ends a line too); every line comes back ended by a line feed, so a
    // second rewrite of an unchanged file gives the same bytes.
    size_t at = 0, begin = 0, stop = 0;
    while (text && text_next_line(text, length, &at, &begin, &stop)) {
        const char* p = text + begin;
        const char* line_end = text + stop;
        const char* first = skip_blanks(p, line_end);
        if (first < line_end && *first == '[') {
            if (have_section) append_unwritten_of(out, rows, count, section, 0);
            const char* close = static_cast<const char*>(memchr(first + 1, ']', static_cast<size_t>(line_end - first - 1)));
            section.assign(first + 1, close ? close : line_end);
            have_section = true;
        } else if (have_section) {
            bool replaced = false;
            for (int i = 0; i < count && !replaced; ++i) {
                if (rows[i].written || !text_ieq(rows[i].section, section.c_str())) continue;
                if (!line_assigns(p, line_end, rows[i].key)) continue;
                config_buf_append_kv(out, &rows[i]);
                rows[i].written = 1;
                replaced = true;
            }
            if (replaced) continue;
            // The MSU-1 choice moved to the mod packages; its old keys leave [Sound].
            if (text_ieq(section.c_str(), "Sound") &&
                (line_assigns(p, line_end, "Msu1Enabled") || line_assigns(p, line_end, "Msu1Dir")))
                continue;
        }
        config_buf_append_n(out, p, static_cast<size_t>(line_end - p));
        config_buf_append(out, "\n");
    }
    if (have_section) append_unwritten_of(out, rows, count, section, 0);
    for (int i = 0; i < count; ++i) {
        if (rows[i].written) continue;
        config_buf_append(out, "\n[");
        config_buf_append(out, rows[i].section);
        config_buf_append(out, "]\n");
        append_unwritten_of(out, rows, count, rows[i].section, i);
    }
    if (!out->data) config_buf_append(out, "");
}

bool config_write_rows(const char* path, KvsRow* rows, int count) {
    const char* file = path && *path ? path : "config.ini";
    std::vector<uint8_t> existing;
    bool exists = platform_file_exists(file);
    if (exists && !platform_read_file(file, &existing)) {
        // Rebuilding from the rows alone would throw away everything the player wrote.
        log_warn("config_writer", "Warning: config file %s exists but cannot be read; it is left unchanged\n", file);
        return false;
    }
    // A NUL byte stops no line of the reader, but a line holding one was skipped, so the
    // settings on it were never read: merging the current values in would replace them.
    if (exists && !existing.empty() && std::memchr(existing.data(), 0, existing.size())) {
        log_warn("config_writer", "Warning: config file %s holds a NUL byte and was not read whole; it is left unchanged\n", file);
        return false;
    }
    ConfigBuf out{};
    config_merge_rows(exists ? reinterpret_cast<const char*>(existing.data()) : nullptr, existing.size(), rows, count,
                      &out);
    bool ok = platform_write_file_atomic(file, out.data, out.length);
    if (!ok) log_warn("config_writer", "Warning: unable to write config file %s\n", file);
    config_buf_free(&out);
    return ok;
}

bool WriteConfigFile(const char* path) {
    KvsRow rows[kKvsRows];
    config_fill_kvs_rows(rows);
    return config_write_rows(path ? path : "config.ini", rows, kKvsRows);
}

bool config_write_changed(const char* path, const HostSettings& before) {
    KvsRow rows[kKvsRows];
    KvsRow was[kKvsRows];
    config_fill_kvs_rows(rows);
    config_fill_kvs_rows_from(before, was);
    bool any = false;
    for (int i = 0; i < kKvsRows; ++i) {
        if (!rows[i].written && std::strcmp(rows[i].value, was[i].value) == 0) rows[i].written = 1;
        any = any || !rows[i].written;
    }
    // Nothing changed: the file is not touched at all, not even rewritten with the same lines.
    if (!any) return true;
    return config_write_rows(path ? path : "config.ini", rows, kKvsRows);
}
