// The program's function symbols from its file: the section headers read, the symbol table
// and its string table mapped, a lookup by extent.
#include "platform/program_symbols.h"

#include <cstring>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Header = ElfW(Ehdr);
using Section = ElfW(Shdr);
using Symbol = ElfW(Sym);

// Loops because pread may return fewer bytes than asked. An error or the end of the file before
// size bytes are in counts as failure, and out may then be partly filled.
bool read_at(int fd, void* out, size_t size, uint64_t offset) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, static_cast<char*>(out) + done, size - done, static_cast<off_t>(offset + done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A section's bytes lie inside the file.
bool inside(const Section& s, uint64_t file_size) {
    // Written as a subtraction because sh_offset + sh_size could wrap round to a small number and
    // pass. The first test keeps the subtraction from going below zero.
    return s.sh_offset <= file_size && s.sh_size <= file_size - s.sh_offset;
}

// Maps [offset, offset + size) of the file; the mapping starts at the page that holds offset.
const char* map_range(int fd, uint64_t offset, size_t size, void** map, size_t* map_size) {
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    // mmap takes only page-aligned file offsets. With 4096-byte pages, offset 0x3A10 and size
    // 0x100 give start 0x3000 and length 0xB10, and the pointer returned lies 0xA10 into the
    // mapping.
    const uint64_t start = offset - offset % page;
    const size_t length = static_cast<size_t>(offset - start) + size;
    void* m = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(start));
    if (m == MAP_FAILED) return nullptr;
    *map = m;
    *map_size = length;
    return static_cast<const char*>(m) + (offset - start);
}

// Each mapping is recorded in out as soon as it is made, so when a later step fails the caller can
// still unmap it through program_symbols_close. The table fields are set only once both mappings
// exist.
bool open_tables(int fd, uint64_t bias, ProgramSymbols* out) {
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size <= 0) return false;
    const uint64_t file_size = static_cast<uint64_t>(st.st_size);
    Header h;
    if (!read_at(fd, &h, sizeof h, 0)) return false;
    if (memcmp(h.e_ident, ELFMAG, SELFMAG) != 0 || h.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32))
        return false;
    // The headers are read below at multiples of sizeof(Section), so the file's entry size must
    // match it and the whole header table must end within the file.
    if (h.e_shentsize != sizeof(Section) || h.e_shnum == 0 || h.e_shoff > file_size ||
        uint64_t(h.e_shnum) * sizeof(Section) > file_size - h.e_shoff)
        return false;
    Section table{};
    unsigned i = 0;
    for (; i < h.e_shnum; ++i) {
        if (!read_at(fd, &table, sizeof table, h.e_shoff + uint64_t(i) * sizeof(Section))) return false;
        if (table.sh_type == SHT_SYMTAB) break;
    }
    // The symbols are read in place, so their file offset must be aligned for Symbol; the
    // page-aligned mapping carries that alignment over to the pointer. sh_link is the section
    // index of the symbol names' string table.
    if (i == h.e_shnum || table.sh_entsize != sizeof(Symbol) || table.sh_size < sizeof(Symbol) ||
        table.sh_offset % alignof(Symbol) != 0 || table.sh_link >= h.e_shnum || !inside(table, file_size))
        return false;
    Section strings;
    if (!read_at(fd, &strings, sizeof strings, h.e_shoff + uint64_t(table.sh_link) * sizeof(Section))) return false;
    if (strings.sh_type != SHT_STRTAB || strings.sh_size == 0 || !inside(strings, file_size)) return false;
    const char* symbols = map_range(fd, table.sh_offset, table.sh_size, &out->maps[0], &out->map_sizes[0]);
    if (!symbols) return false;
    const char* names = map_range(fd, strings.sh_offset, strings.sh_size, &out->maps[1], &out->map_sizes[1]);
    if (!names) return false;
    out->symbols = symbols;
    // Rounds down, so a partial entry at the end is never read.
    out->count = table.sh_size / sizeof(Symbol);
    out->names = names;
    out->names_size = strings.sh_size;
    out->bias = bias;
    return true;
}

}  // namespace

uint64_t program_load_bias() {
    uint64_t bias = 0;
    dl_iterate_phdr([](struct dl_phdr_info* info, size_t, void* data) {
        *static_cast<uint64_t*>(data) = info->dlpi_addr;   // the first module listed is the program
        // A nonzero return ends the walk after this first module.
        return 1;
    }, &bias);
    return bias;
}

bool program_symbols_open(const char* path, uint64_t bias, ProgramSymbols* out) {
    if (!out) return false;
    *out = ProgramSymbols{};
    if (!path) return false;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = open_tables(fd, bias, out);
    close(fd);   // the mappings outlive the descriptor
    if (!ok) program_symbols_close(out);
    return ok;
}

void program_symbols_close(ProgramSymbols* symbols) {
    if (!symbols) return;
    // A map still null was never made, as after a half-finished open. Clearing the struct
    // afterwards makes a second close harmless.
    for (int i = 0; i < 2; ++i)
        if (symbols->maps[i]) munmap(symbols->maps[i], symbols->map_sizes[i]);
    *symbols = ProgramSymbols{};
}

const char* program_symbols_find(const ProgramSymbols& symbols, uint64_t address) {
    // An address below the bias would wrap round in the subtraction that follows.
    if (!symbols.symbols || address < symbols.bias) return nullptr;
    const uint64_t at = address - symbols.bias;
    const Symbol* table = static_cast<const Symbol*>(symbols.symbols);
    for (size_t i = 0; i < symbols.count; ++i) {
        const Symbol& s = table[i];
        // The type's bits are the same in either word size's symbol.
        if (ELF64_ST_TYPE(s.st_info) != STT_FUNC || s.st_shndx == SHN_UNDEF || s.st_size == 0) continue;
        // The extent is half-open: value 0x1000 with size 0x20 holds 0x1000 to 0x101F.
        if (at < s.st_value || at - s.st_value >= s.st_size) continue;
        // The first function that holds the address decides: if its name is unusable the search
        // ends with null. A returned name points into the mapping and is valid only until the
        // close.
        if (s.st_name >= symbols.names_size) return nullptr;
        // A name runs to its NUL inside the table.
        const char* name = symbols.names + s.st_name;
        if (!memchr(name, 0, symbols.names_size - s.st_name) || !*name) return nullptr;
        return name;
    }
    return nullptr;
}
