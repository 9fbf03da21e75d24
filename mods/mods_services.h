// What the mod system needs of the program around it, behind one seam: the host's ROM check
// and catalogue of known dumps, and the coverage capture switch that decides the engine-owned
// feature. The host installs a table at start-up; mods/ never includes host headers.
//
// Every member of the table may be null, and so may the table: a null member answers as this
// file's built-in form does. Built in, there is no ROM check (a wrong ROM gets the general
// explanation), and the capture switch follows the mod system's own request alone, with the
// source label "mod" when that request is on and "default" otherwise.
#pragma once

#include <cstdint>

struct RomKnownDump;  // runtime/game_info.h: the host's rows; the mod system reads no field

struct ModsHostServices {
    // Checks a file against the rows and an expected SHA-256: 0 when it is that image, else
    // nonzero with a one-line explanation for the player in message (cut to message_size).
    int (*rom_verify_file)(const char* path, const RomKnownDump* rows, int count, const char* expected_sha256,
                           char* message, int message_size);
    int (*coverage_enabled)();
    int (*coverage_mod_exposed)();
    void (*coverage_request_capture_by_mod)(int on);
    const char* (*coverage_enable_source)();
};

// Installs a table (null: the built-in forms) and returns the previous one.
const ModsHostServices* mods_set_host_services(const ModsHostServices* services);

int mods_host_rom_verify_file(const char* path, const char* expected_sha256, char* message, int message_size);
int mods_coverage_enabled();
int mods_coverage_mod_exposed();
void mods_coverage_request_capture_by_mod(int on);
const char* mods_coverage_enable_source();

// The host's catalogue of known dumps, as handed to the runtime: the rows are not copied (the
// host keeps them alive). Every setting raises the generation, so explanations made against
// an older catalogue are made again (option_values.h).
struct ModRomCatalogView {
    const RomKnownDump* rows;
    int count;
    int32_t generation;  // 0 before the first setting; wraps
};
const ModRomCatalogView& mods_rom_catalog_view();
// rows = null when count < 1; count = 0 when count < 1 or rows is null.
void mods_rom_catalog_set(const RomKnownDump* rows, int count);
