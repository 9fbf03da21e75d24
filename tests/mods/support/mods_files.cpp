// The package test file helpers: fresh scratch folders, whole-file writes, a path-to-content
// listing of a tree and its removal.
#include "mods/support/mods_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

// Gives package tests a scratch folder, fills it, reads it back as a map that can be compared
// whole, and deletes it. mkdtemp replaces the six X characters in the string's own buffer, so the
// returned pattern is the real path. Creating a folder and writing a file throw on failure.
std::string make_temp_dir(const char* tag) {
    std::string pattern = (fs::temp_directory_path() / (std::string("kestrava_") + tag + "_XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    return pattern;
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state, so this check covers it too.
    if (!f) throw std::runtime_error("write " + path);
}

std::map<std::string, std::string> tree_listing(const std::string& root) {
    std::map<std::string, std::string> out;
    if (!fs::exists(root)) return out;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(e.path(), root).generic_string();
        // Links are tested first because is_directory and is_regular_file follow them to their
        // target.
        if (e.is_symlink())
            out[rel] = "<other>";
        else if (e.is_directory())
            out[rel] = "<dir>";
        else if (e.is_regular_file()) {
            std::ifstream f(e.path(), std::ios::binary);
            out[rel] = std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        } else
            out[rel] = "<other>";
    }
    return out;
}

void remove_tree(const std::string& root) {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of a test's teardown.
    fs::remove_all(root, ec);
}
