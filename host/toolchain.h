// The toolchain runner of the code-generation driver: the portable toolchain pack (cmake, a
// C compiler, Python) found in its caches, or fetched and checked against the release built
// into the program, or unpacked from an archive the player picked; its environment exported;
// and the build tools looked up in it or on PATH.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/codegen.h"

// The toolchain release the program accepts: the asset is fetched from
// "<base_url>/releases/download/<version>/<asset>" and must have the digest below; the
// update check reads "<api_url>/releases/latest".
struct ToolchainRelease {
    const char* base_url;
    const char* api_url;
    const char* version;
    const char* asset;
    const char* sha256;   // lower-case hex of the asset
};
// Replaces the release (tests serve their own from a local folder); nullptr restores it.
void toolchain_set_release(const ToolchainRelease* release);

// Installed "1.2" against offered "v1.10": 1 when the offered one is newer.
int toolchain_version_newer(const char* current, const char* latest);

// ---- Toolchain ---------------------------------------------------------------------------
std::vector<std::string> toolchain_cache_dirs();
bool toolchain_cache_dir(char* out, size_t size);
bool toolchain_dir_has_cmake(const char* folder);
bool toolchain_find_pack_in(const char* folder, char* out, size_t size);
bool toolchain_find_pack(char* out, size_t size);
void toolchain_export_env();
bool toolchain_path_prepend(const char* folder);
int toolchain_find_build_tools(char* error, size_t error_size);
// The tools the last search found ("" none).
const char* toolchain_cmake_path();
const char* toolchain_pack_dir();
int toolchain_download(const char* url, const char* destination, const char* sha256, char* error, size_t error_size);
int toolchain_extract(const char* archive, const char* folder, char* error, size_t error_size);

// ---- Jobs (1 success, 0 failure with a message) -------------------------------------------
int toolchain_available();
int toolchain_ensure(int mode, const char* archive_path, char* error, int error_size, CodegenProgressFn progress,
                     void* user);
int toolchain_update_available(char* current, int current_size, char* latest, int latest_size);
