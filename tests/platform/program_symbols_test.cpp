// The program's own function names from its file's symbol table: the running test program
// named function by function, and files that must be refused without reading past them.
#include "platform/program_symbols.h"

#include "platform/crash_posix.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <link.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A function the linker gives no dynamic symbol in any build (internal linkage).
[[gnu::noinline]] int program_symbols_test_local(int v) {
    // The empty asm with its memory clobber is a side effect the compiler must assume, so with
    // noinline the call stays a real call and the function keeps an address to look up.
    asm volatile("" ::: "memory");
    return v * 3 + 1;
}

// Has an address inside the program as a function does, but in its data, so a lookup that went by
// address alone would wrongly name it.
int g_not_a_function = 7;

// Gives the whole file, gathered in chunks of up to 64 KiB, or an empty vector when it cannot be
// opened.
std::vector<char> read_file(const char* path) {
    std::vector<char> bytes;
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return bytes;
    char chunk[65536];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    close(fd);
    return bytes;
}

// Gives the path of a new file holding the bytes, or an empty string on failure; the caller
// unlinks it. An empty vector is no failure: write returns 0, which equals its size.
std::string write_temp(const std::vector<char>& bytes) {
    // A writable array, since mkstemp puts the chosen name in place of the X's.
    char name[] = "/tmp/kestrava_symbols_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return "";
    const bool ok = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    close(fd);
    return ok ? name : "";
}

// The section header of the program's symbol table in a copy of its file.
ElfW(Shdr)* symbol_table(std::vector<char>& file) {
    // Nothing is checked here, so the bytes must be a whole ELF image. The result points into the
    // vector's own buffer and is lost when that is resized or freed.
    auto* h = reinterpret_cast<ElfW(Ehdr)*>(file.data());
    auto* sections = reinterpret_cast<ElfW(Shdr)*>(file.data() + h->e_shoff);
    for (int i = 0; i < h->e_shnum; ++i)
        if (sections[i].sh_type == SHT_SYMTAB) return &sections[i];
    return nullptr;
}

}  // namespace

TEST(ProgramSymbols, NamesTheProgramsOwnFunctionsAndNothingElse) {
    ProgramSymbols symbols;
    // The table holds link-time addresses; the load bias is what relates them to the running
    // addresses looked up below.
    ASSERT_TRUE(program_symbols_open("/proc/self/exe", program_load_bias(), &symbols));
    EXPECT_EQ(program_symbols_test_local(2), 7);
    const auto local = reinterpret_cast<uint64_t>(&program_symbols_test_local);
    const char* name = program_symbols_find(symbols, local);
    ASSERT_NE(name, nullptr);
    // A substring is enough, as a C++ symbol carries its namespace and parameter types around the
    // identifier.
    EXPECT_NE(strstr(name, "program_symbols_test_local"), nullptr) << name;
    // Inside the function's extent, not only at its start.
    name = program_symbols_find(symbols, local + 1);
    ASSERT_NE(name, nullptr);
    EXPECT_NE(strstr(name, "program_symbols_test_local"), nullptr) << name;
    name = program_symbols_find(symbols, reinterpret_cast<uint64_t>(&program_symbols_open));
    ASSERT_NE(name, nullptr);
    EXPECT_NE(strstr(name, "program_symbols_open"), nullptr) << name;
    // Data, and addresses below the program, are no function.
    EXPECT_EQ(program_symbols_find(symbols, reinterpret_cast<uint64_t>(&g_not_a_function)), nullptr);
    // With a bias of 0 the subtraction would wrap to the highest address, so 0 itself is asked for
    // then.
    EXPECT_EQ(program_symbols_find(symbols, symbols.bias ? symbols.bias - 1 : 0), nullptr);
    program_symbols_close(&symbols);
    // The same address had a name before the close, so only the close can have taken it away.
    EXPECT_EQ(program_symbols_find(symbols, local), nullptr);
}

// The crash report's naming: a frame in the program names its function, also one the dynamic
// linker knows nothing of.
TEST(ProgramSymbols, TheCrashSymbolNamesAnInternalFunction) {
    PlatformSymbol symbol;
    ASSERT_TRUE(platform_crash_symbolize(reinterpret_cast<uint64_t>(&program_symbols_test_local) + 1, &symbol));
    EXPECT_NE(strstr(symbol.name, "program_symbols_test_local"), nullptr) << symbol.name;
    EXPECT_NE(symbol.module[0], '\0');
}

TEST(ProgramSymbols, RefusesFilesWhoseTablesCannotBeHad) {
    std::vector<char> program = read_file("/proc/self/exe");
    ASSERT_GT(program.size(), sizeof(ElfW(Ehdr)));
    // The spoilers below dereference this result unchecked, so a test program without a symbol
    // table must stop here.
    ASSERT_NE(symbol_table(program), nullptr);
    struct Case {
        const char* what;
        void (*spoil)(std::vector<char>&);
    };
    // Each case breaks one thing. Headers at size - 8 start inside the file, but a section header
    // is larger than the 8 bytes left. A table as long as the file runs past its end because it
    // starts after offset 0. Link 0 is the reserved null section, which exists but is no string
    // table.
    const Case cases[] = {
        {"empty", [](std::vector<char>& f) { f.clear(); }},
        {"not ELF", [](std::vector<char>& f) { f[1] = 'X'; }},
        {"the other word size", [](std::vector<char>& f) { f[EI_CLASS] = sizeof(void*) == 8 ? ELFCLASS32 : ELFCLASS64; }},
        {"cut before its section headers", [](std::vector<char>& f) { f.resize(4096); }},
        {"section headers past the end",
         [](std::vector<char>& f) { reinterpret_cast<ElfW(Ehdr)*>(f.data())->e_shoff = f.size() - 8; }},
        {"stripped", [](std::vector<char>& f) { symbol_table(f)->sh_type = SHT_NULL; }},
        {"symbol table past the end", [](std::vector<char>& f) { symbol_table(f)->sh_size = f.size(); }},
        {"string table index past the headers", [](std::vector<char>& f) { symbol_table(f)->sh_link = 0xFFFF; }},
        {"string table not a string table", [](std::vector<char>& f) { symbol_table(f)->sh_link = 0; }},
        {"entries of another size", [](std::vector<char>& f) { symbol_table(f)->sh_entsize = 1; }},
    };
    for (const Case& c : cases) {
        // A fresh copy each time, so that one case's damage cannot cause the next one's refusal.
        std::vector<char> file = program;
        c.spoil(file);
        const std::string path = write_temp(file);
        ASSERT_FALSE(path.empty());
        ProgramSymbols symbols;
        EXPECT_FALSE(program_symbols_open(path.c_str(), 0, &symbols)) << c.what;
        // A refused open leaves no table behind, which is why the loop has nothing to close.
        EXPECT_EQ(symbols.symbols, nullptr) << c.what;
        unlink(path.c_str());
    }
    ProgramSymbols symbols;
    EXPECT_FALSE(program_symbols_open("/nonexistent/kestrava", 0, &symbols));
    EXPECT_FALSE(program_symbols_open(nullptr, 0, &symbols));
}

// A name that runs off the end of the string table is no name.
TEST(ProgramSymbols, ANameOutsideTheStringTableIsNotRead) {
    std::vector<char> file = read_file("/proc/self/exe");
    ElfW(Shdr)* table = symbol_table(file);
    ASSERT_NE(table, nullptr);
    auto* header = reinterpret_cast<ElfW(Ehdr)*>(file.data());
    auto* sections = reinterpret_cast<ElfW(Shdr)*>(file.data() + header->e_shoff);
    // This and `table` point into `file`, which stays unchanged; the edits below go to a copy with
    // the same layout, so the offsets read here hold for it too.
    const ElfW(Shdr)& strings = sections[table->sh_link];
    auto* entries = reinterpret_cast<ElfW(Sym)*>(file.data() + table->sh_offset);
    const size_t count = table->sh_size / sizeof(ElfW(Sym));
    // Takes the running address back to the link-time value that st_value holds.
    const auto local = reinterpret_cast<uint64_t>(&program_symbols_test_local) - program_load_bias();
    // `count` is no valid index, so it stands for "not found" until the loop sets another.
    size_t found = count;
    for (size_t i = 0; i < count; ++i)
        if (ELF64_ST_TYPE(entries[i].st_info) == STT_FUNC && entries[i].st_value == local) found = i;
    ASSERT_LT(found, count);
    // Past the table, and at its last byte with that byte made not a NUL.
    for (const bool at_end : {false, true}) {
        std::vector<char> copy = file;
        auto* e = reinterpret_cast<ElfW(Sym)*>(copy.data() + table->sh_offset);
        if (at_end) {
            // With a string table of 1000 bytes the name starts at 999, where the changed byte
            // leaves one character and no terminator inside the table. The other case starts at
            // 1100, wholly outside.
            e[found].st_name = uint32_t(strings.sh_size - 1);
            copy[strings.sh_offset + strings.sh_size - 1] = 'x';
        } else {
            e[found].st_name = uint32_t(strings.sh_size + 100);
        }
        const std::string path = write_temp(copy);
        ASSERT_FALSE(path.empty());
        ProgramSymbols symbols;
        // One bad name does not refuse the file: the open succeeds, and it is the lookup that must
        // give null.
        ASSERT_TRUE(program_symbols_open(path.c_str(), program_load_bias(), &symbols));
        EXPECT_EQ(program_symbols_find(symbols, reinterpret_cast<uint64_t>(&program_symbols_test_local)), nullptr)
            << at_end;
        program_symbols_close(&symbols);
        unlink(path.c_str());
    }
}
