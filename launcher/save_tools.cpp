// Save tools of the launcher: reading, checking and writing a game's password, and
// importing or clearing a save file.
#include "launcher/save_tools.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_state.h"
#include "platform/platform.h"
#include "base/log.h"

namespace {

// Reads and writes a game's password and replaces or removes its battery save. A password lives in
// a checked record inside a save file or, only when no such save path is set, in a text file;
// writing one ends by reading it back, so the state shows what is on disk. Import and clear share
// one order: read the current save, put its copy beside it, and only then touch the save. Any
// failure before that last step leaves the save as it was.
constexpr char kPasswordMagic[8] = {'Z', 'U', 'K', 'P', 'A', 'S', 'S', '\0'};
constexpr uint8_t kPasswordVersion = 1;

size_t password_offset(const LauncherState* state) {
    // A negative offset counts as 0, which keeps the cast to an unsigned size from producing a
    // huge position.
    return state->password_offset > 0 ? static_cast<size_t>(state->password_offset) : 0;
}

void format_password(const uint8_t digits[12], char* out, size_t size) {
    snprintf(out, size, "%u%u%u%u-%u%u%u%u-%u%u%u%u", digits[0], digits[1], digits[2], digits[3], digits[4], digits[5],
             digits[6], digits[7], digits[8], digits[9], digits[10], digits[11]);
}

// Twelve digits 1..8 from a text; blanks, tabs, CR, LF and '-' are skipped.
bool parse_password(const char* text, uint8_t digits[12]) {
    int count = 0;
    for (const char* c = text; *c; ++c) {
        if (*c == ' ' || *c == '\t' || *c == '\r' || *c == '\n' || *c == '-') continue;
        // The count test runs before the store, so a thirteenth digit is refused instead of
        // written past the array. On failure digits may be partly filled and must not be used.
        if (*c < '1' || *c > '8' || count == kPasswordDigits) return false;
        digits[count++] = static_cast<uint8_t>(*c - '0');
    }
    return count == kPasswordDigits;
}

// "<path><suffix>", or "" when it would not fit the side-file limit (a cut name would be some
// other file).
std::string side_file(const char* path, const char* suffix) {
    std::string name = std::string(path) + suffix;
    // The strict comparison leaves room for the terminating NUL within the limit. Callers treat
    // the empty name as a failed backup.
    return name.size() < kLauncherSideFileSize ? name : std::string();
}

}  // namespace

uint8_t hdk_password_check(const uint8_t digits[12]) {
    uint8_t h = static_cast<uint8_t>(digits[0] ^ 0x9A);
    // The cast keeps only the low 8 bits at each step. With first digits 1 and 1, h starts at 155;
    // 155 * 33 = 5115, which is 251 modulo 256, and XOR 1 gives 250.
    for (int i = 1; i < kPasswordDigits; ++i) h = static_cast<uint8_t>((h * 33) ^ digits[i]);
    return h;
}

void hdk_read_password(LauncherState* state) {
    if (!state) return;
    // Cleared before anything can fail, so each early return below leaves an empty password and
    // not the previous one.
    state->password_text[0] = '\0';
    std::vector<uint8_t> bytes;
    // A set save path settles the source: when its record is absent or invalid, the text file is
    // not tried.
    if (!hdk_text_empty(state->password_save_path)) {
        if (!platform_read_file(state->password_save_path, &bytes)) return;
        size_t at = password_offset(state);
        // Testing the size against the offset first keeps the unsigned subtraction from wrapping
        // when the file ends before the record.
        if (bytes.size() < at || bytes.size() - at < kPasswordRecordSize) return;
        const uint8_t* record = bytes.data() + at;
        if (std::memcmp(record, kPasswordMagic, sizeof kPasswordMagic) != 0 || record[8] != kPasswordVersion) return;
        const uint8_t* digits = record + 9;
        for (int i = 0; i < kPasswordDigits; ++i)
            if (digits[i] < 1 || digits[i] > 8) return;
        // The check byte catches a changed digit that still lies in the range 1 to 8.
        if (record[21] != hdk_password_check(digits)) return;
        format_password(digits, state->password_text, sizeof state->password_text);
        return;
    }
    if (hdk_text_empty(state->password_text_path)) return;
    if (!platform_read_file(state->password_text_path, &bytes)) return;
    // One line of at most 127 characters, its line feed included, as a line reader takes it;
    // a NUL byte ends the text there, so the line ends are dropped from what is kept.
    size_t length = 0;
    while (length < bytes.size() && length < sizeof state->password_text - 1 && bytes[length] != 0)
        if (bytes[length++] == '\n') break;
    while (length && (bytes[length - 1] == '\n' || bytes[length - 1] == '\r')) --length;
    if (length) std::memcpy(state->password_text, bytes.data(), length);   // an empty file has no data pointer
    state->password_text[length] = '\0';
}

void hdk_write_password(LauncherState* state, const char* text_in) {
    if (!state) return;
    const char* text = text_in ? text_in : "";
    if (!hdk_text_empty(state->password_save_path)) {
        uint8_t digits[kPasswordDigits];
        // Parsing comes before any file access, so a refused password leaves the file and the
        // shown text as they are.
        if (!*text || !parse_password(text, digits)) return;
        std::vector<uint8_t> bytes;
        // Only a missing save starts empty; one that is there but unreadable is left alone.
        if (platform_read_file_checked(state->password_save_path, &bytes) == kPlatformReadFailed) return;
        size_t at = password_offset(state);
        size_t min_size = state->password_min_size < 1 ? kPasswordDefaultMinSize : static_cast<size_t>(state->password_min_size);
        // The file must hold the whole record and reach the minimum size: offset 100 needs 122
        // bytes when the minimum is 64, but 512 when the minimum is 512.
        size_t need = at + kPasswordRecordSize > min_size ? at + kPasswordRecordSize : min_size;
        // Only grows the data, with zeros; a longer save keeps its length and the bytes outside
        // the record.
        if (bytes.size() < need) bytes.resize(need, 0);
        uint8_t* record = bytes.data() + at;
        std::memcpy(record, kPasswordMagic, sizeof kPasswordMagic);
        record[8] = kPasswordVersion;
        std::memcpy(record + 9, digits, kPasswordDigits);
        record[21] = hdk_password_check(digits);
        platform_write_file_atomic(state->password_save_path, bytes.data(), bytes.size());
    } else if (!hdk_text_empty(state->password_text_path)) {
        // The added line feed is dropped again by hdk_read_password, so an empty text reads back
        // as empty.
        std::string line = std::string(text) + "\n";
        platform_write_file_atomic(state->password_text_path, line.data(), line.size());
    } else {
        return;
    }
    // Runs whether or not the write succeeded, so after a failed write password_text returns to
    // what the file still holds.
    hdk_read_password(state);
}

bool hdk_import_save(LauncherState* state, const char* source) {
    if (!state || hdk_text_empty(state->save_path) || hdk_text_empty(source)) return false;
    const char* save = state->save_path;
    // Importing the save onto itself would change nothing in it, yet would overwrite the older
    // backup with the current content.
    if (platform_same_file(source, save)) {
        log_info("save_tools", "launcher: %s is the save itself; nothing imported\n", source);
        return false;
    }
    std::vector<uint8_t> incoming;
    // The source is in memory before the backup is written. This order lets the player import the
    // ".bak" file itself, which the backup step below replaces.
    if (!platform_read_file(source, &incoming)) {
        log_error("save_tools", "launcher: cannot read %s; the save was kept\n", source);
        return false;
    }
    std::string backup = side_file(save, ".bak");
    std::vector<uint8_t> current;
    PlatformReadResult read = platform_read_file_checked(save, &current);
    // A missing save needs no backup and the import goes on. One that exists must be both readable
    // and copied; a backup name that is too long counts as a failed copy.
    if (read == kPlatformReadFailed || (read == kPlatformReadOk && (backup.empty() ||
        !platform_write_file_atomic(backup, current.data(), current.size())))) {
        log_error("save_tools", "launcher: cannot back up %s; the save was kept\n", save);
        return false;
    }
    if (!platform_write_file_atomic(save, incoming.data(), incoming.size())) {
        log_error("save_tools", "launcher: cannot write %s; the save was kept\n", save);
        return false;
    }
    return true;
}

bool hdk_clear_save(LauncherState* state) {
    if (!state || hdk_text_empty(state->save_path)) return false;
    const char* save = state->save_path;
    std::vector<uint8_t> current;
    PlatformReadResult read = platform_read_file_checked(save, &current);
    // Nothing to clear counts as success, and an existing backup stays untouched.
    if (read == kPlatformReadMissing) return true;
    std::string backup = side_file(save, ".bak");
    if (read != kPlatformReadOk || backup.empty() ||
        !platform_write_file_atomic(backup, current.data(), current.size())) {
        log_error("save_tools", "launcher: cannot back up %s; the save was kept\n", save);
        return false;
    }
    // The backup is already written here, so a failed removal leaves both the save and its copy.
    if (!platform_remove(save)) {
        log_error("save_tools", "launcher: cannot remove %s\n", save);
        return false;
    }
    return true;
}
