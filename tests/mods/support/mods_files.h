// Files for the package tests: scratch folders and a listing of a whole tree.
// Declares the scratch folder, file write, tree listing and tree removal helpers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A new empty folder under the system's temporary folder.
std::string make_temp_dir(const char* tag);
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);
// Every entry below root, by its path relative to root: a directory maps to "<dir>", a file to
// its bytes, anything else to "<other>".
std::map<std::string, std::string> tree_listing(const std::string& root);
void remove_tree(const std::string& root);
