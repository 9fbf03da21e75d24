// Choosing and identifying the player's ROM: the command line, rom.cfg, a search next to the
// executable and the open-file dialog; identification by SHA-256 against the title's dump and
// a catalogue of known dumps, with a 512-byte copier header tolerated and archives recognised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/text_util.h"   // str_appendf

struct RomKnownDump;   // name, SHA-256, SHA-1, CRC-32 (hex texts) and a note; empty = not given

enum RomCheckStatus : int32_t {
    kRomAccepted = 0,
    kRomWrong = 1,
    kRomNotRecognized = 2,
    kRomArchive = 3,
    kRomUnreadable = 4,
    kRomNotAnImage = 5,   // rom_image_check only: too small or too large to be a ROM image
};

constexpr size_t kRomSmallestImage = 32768;   // the console's loader takes nothing smaller
constexpr size_t kRomSaveStemLength = 48;
constexpr size_t kRomFileNameLimit = 255;     // the longest name one folder entry may have

struct RomCheckResult {
    int32_t status;
    const char* archive;   // "ZIP", "7-Zip", "RAR", "gzip" or null
    int32_t row;           // matching catalogue row, -1 none
    char sha256[65];       // of the file without its copier header, lower case
    char sha1[41];
    char crc32[9];         // "%08X"
};

struct RomVerifyRequest {
    const char* expected_sha256;   // null when the identity is unknown
    const RomKnownDump* rows;
    int count;
    const char* title;
    const char* hint;
    bool no_accepted_dump;   // the build names no accepted dump: every ROM is taken unverified
};

using RomAcceptFn = int (*)(const char* path, int forced, void* context);

int rom_select(int argc, char** argv, char* buffer, int size, RomAcceptFn accept, void* context);
int rom_select_verified(int argc, char** argv, char* buffer, int size, const RomVerifyRequest* request);
int rom_accept_verified(const char* path, int forced, void* request);

int rom_verify_file(const char* path, const RomKnownDump* rows, int count, const char* expected_sha256,
                    const char* title, const char* hint, RomCheckResult* result, char* message, int message_size);
int rom_identify(const uint8_t* bytes, size_t size, const RomKnownDump* rows, int count, const char* expected_sha256,
                 const char* title, const char* hint, RomCheckResult* result, char* message, int message_size);

// Whether the file can be a ROM image at all: kRomAccepted, or kRomUnreadable (missing, not a
// file, empty), kRomArchive (an archive that is no known dump) or kRomNotAnImage (smaller or
// larger than any image), with the message. Such a file is refused even when it was named on
// the command line.
int rom_image_check(const char* path, const RomKnownDump* rows, int count, const char* title, char* message,
                    int message_size);
// Whether a header position of the image holds a plausible SNES header: a reset vector into
// the ROM and two of a known map byte, a ROM size byte and a matching checksum pair.
bool rom_header_plausible(const uint8_t* bytes, size_t size);
// A path that cannot name a ROM file: empty, too long, a folder, or no file. kRomAccepted when
// none of these holds, else kRomUnreadable with the reason.
int rom_path_problem(const char* path, bool long_form, char* message, int message_size);
// SHA-256 of an image without its copier header (the hash the identity is compared by).
void rom_image_sha256(const uint8_t* bytes, size_t size, uint8_t digest[32]);
// The placeholder identity of a build without an accepted dump: 64 zero digits.
bool rom_expected_is_placeholder(const char* sha256);
// The stem under which a ROM that is not the title's own keeps its saves: "rom-" and the ROM's
// file name without its extension, made a plain name. 1 when written.
int rom_save_stem(const char* rom_path, char* buffer, int size);

bool rom_known_dump_matches(const RomKnownDump* row, const char* sha256, const char* sha1, const char* crc32);
int rom_known_dump_find(const RomKnownDump* rows, int count, const char* sha256);

int rom_header_describe(const uint8_t* bytes, size_t size, int compact, char* buffer, int buffer_size);
int rom_header_describe_plain(const uint8_t* bytes, size_t size, char* buffer, int buffer_size);
int rom_header_score(const uint8_t* bytes, size_t size, size_t position);
uint16_t rom_checksum(const uint8_t* bytes, size_t size);

// rom.cfg lives in the config directory the start-up anchored to (set once after anchoring;
// until then the working directory), so what is written is what is read back.
void rom_cfg_set_dir(const char* dir);
std::string rom_cfg_path();
int rom_cfg_read(char* buffer, int size);
int rom_cfg_write(const char* path);

int rom_open_file_dialog(char* buffer, int size);
int rom_file_exists(const char* path);

int host_find_rom(char* buffer, int size);
int host_parse_rom_identity(uint8_t sha256[32], uint32_t* crc32);
int rom_identity_matches(const RomKnownDump* row);

// The open-file dialog runs a desktop file chooser (zenity, else kdialog) as a separate
// program with an argument list, never through a shell. Without a display there is no dialog,
// so an unattended run cannot block on one. Tests replace these operations.
struct RomDialogOps {
    bool (*display_present)();
    bool (*find_program)(const char* name);
    int (*run)(const std::vector<std::string>& argv, std::string* out);
    void (*warn)(const char* caption, const char* text);   // the warning box of a rejected ROM
};
const RomDialogOps* rom_set_dialog_ops(const RomDialogOps* ops);   // nullptr: the real ones
bool host_display_present();
