// The program's own functions by address, from the symbol table of its file. The program
// exports none of its symbols (an exported global costs every access to it a load through
// the GOT), so the dynamic linker cannot name its frames: the crash report names them here.
#pragma once

#include <cstddef>
#include <cstdint>

struct ProgramSymbols {
    const void* symbols;   // the file's symbol table, mapped
    size_t count;
    const char* names;     // its string table, mapped
    size_t names_size;
    uint64_t bias;         // where the file is loaded, less its own addresses
    void* maps[2];         // the two mappings as made, for the close
    size_t map_sizes[2];
};

// Where the program's file is loaded, less its own addresses (the bias its symbols take).
uint64_t program_load_bias();

// Maps the symbol and string tables of the ELF file at path, loaded at bias. False (and out
// empty) when the file cannot be read, is not an ELF file of this machine's word size, has
// no symbol table (a stripped file), or its tables do not lie inside it. Only system calls
// that a signal handler may make are used.
bool program_symbols_open(const char* path, uint64_t bias, ProgramSymbols* out);
void program_symbols_close(ProgramSymbols* symbols);

// The name (as the file holds it) of the function whose extent holds the loaded address, or
// null when none does.
const char* program_symbols_find(const ProgramSymbols& symbols, uint64_t address);
