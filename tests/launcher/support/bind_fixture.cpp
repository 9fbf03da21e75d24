// The binding-file test helpers: scratch folders, file writes and reads, unloading the
// binding stores, and a file layer that logs every open, write and rename and can fail them.
#include "bind_fixture.h"

#include "launcher/bind_gb.h"
#include "launcher/bind_genesis.h"
#include "launcher/bind_n64.h"
#include "launcher/bind_nes.h"
#include "launcher/bind_psx.h"
#include "platform/platform.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

// Gives the binding tests a scratch folder, plain file access and a recording layer over the
// platform's file operations. Installing the layer clears the shared log, keeps the real table in
// g_real and swaps four of its entries for functions that record or fail a call and otherwise pass
// it on. Tests set the fail flags after installing, because installing resets them.
std::string bind_scratch_dir(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("kestrava_bind_" + std::to_string(getpid()) + "_" + name);
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    return dir.string();
}

void bind_write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A file that cannot be opened reads as "", just like an empty one; bind_exists tells them apart.
std::string bind_read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool bind_exists(const std::string& path) { return fs::exists(path); }

void bind_make_unreadable(const std::string& path) { fs::create_directories(path); }

void bind_unload_all() {
    hdk_nes_keybinds_unload();
    hdk_psx_keybinds_unload();
    hdk_n64_input_unload();
    hdk_genesis_input_unload();
    hdk_gb_keys_unload();
}

namespace {

BindFileLog g_log;
const PlatformFileOps* g_real = nullptr;

int log_open(const char* path) {
    g_log.opened.push_back(path);
    return g_real->open_write(path);
}
// The replacing write makes its temporary file new; it is logged as an open all the same.
int log_open_new(const char* path) {
    g_log.opened.push_back(path);
    return g_real->open_new(path);
}
long long log_write(int handle, const void* data, size_t size) {
    // Fails before any byte reaches the file.
    if (g_log.fail_write) return -1;
    return g_real->write(handle, data, size);
}
bool log_rename(const char* from, const char* to) {
    // Recorded before the failure check, so a rename made to fail still appears in the log.
    g_log.renamed.push_back(std::string(from) + " -> " + to);
    if (g_log.fail_rename) return false;
    return g_real->rename(from, to);
}

PlatformFileOps g_ops;

}  // namespace

BindFileLog& bind_file_log() { return g_log; }

void bind_install_file_log() {
    g_log = BindFileLog{};
    g_real = platform_file_ops();
    // Starting from a full copy leaves the operations not replaced below working as before. g_real
    // must be the table beneath this layer: if it were g_ops, log_open would call itself.
    g_ops = *g_real;
    g_ops.open_write = log_open;
    g_ops.open_new = log_open_new;
    g_ops.write = log_write;
    g_ops.rename = log_rename;
    platform_set_file_ops(&g_ops);
}

// The log is left as it was, so it can still be read after removal.
void bind_remove_file_log() { platform_set_file_ops(nullptr); }

// Pads on the right: "Up" at width 5 gains three spaces, and a key already at or over the width is
// unchanged.
std::string bind_pad(const std::string& key, int width) {
    std::string s = key;
    if (static_cast<int>(s.size()) < width) s.append(width - s.size(), ' ');
    return s;
}
