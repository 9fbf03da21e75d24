// Prints a crash dump left by the program: the process, the fault, the registers, the
// walked frames (names demangled) and, with --memory, the memory kept around the stack
// pointer and the fault address.
//
//   crash_dump_read [--memory] crash_minidump_<time>.dmp
#include <cxxabi.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "services/crash_dump.h"

namespace {

// Names that do not demangle, such as those of C functions, come back unchanged; an empty name
// becomes "?".
std::string demangle(const std::string& name) {
    if (name.empty()) return "?";
    int status = 0;
    char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    std::string out = status == 0 && text ? text : name;
    // __cxa_demangle allocates its result with malloc, so it is released here, after the copy into
    // `out`. On failure the pointer is null, which free accepts.
    free(text);
    return out;
}

const char* access_text(int32_t access) {
    switch (access) {
    case 0: return "read";
    case 1: return "write";
    case 2: return "execute";
    default: return "unknown";
    }
}

// Prints 16 bytes a row, each row led by the address of its first byte. The last row may be short:
// 20 bytes from 0x1000 give a full row and then four bytes at 0x1010.
void print_memory(const CrashDumpMemory& m) {
    for (size_t row = 0; row < m.bytes.size(); row += 16) {
        printf("    %016" PRIx64 " ", m.address + row);
        for (size_t i = row; i < row + 16 && i < m.bytes.size(); ++i) printf(" %02x", m.bytes[i]);
        printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool memory = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        // --memory may stand before or after the path. A second path clears the first and ends the
        // loop, so the check below prints the usage.
        if (strcmp(argv[i], "--memory") == 0) memory = true;
        else if (!path) path = argv[i];
        else path = nullptr, i = argc;
    }
    if (!path) {
        fprintf(stderr, "usage: crash_dump_read [--memory] <crash_minidump_*.dmp>\n");
        // Status 2 means wrong arguments; a file that cannot be read or parsed gives 1.
        return 2;
    }
    std::vector<uint8_t> bytes;
    if (!platform_read_file(path, &bytes)) {
        fprintf(stderr, "crash_dump_read: cannot read %s: %s\n", path, platform_last_error_text().c_str());
        return 1;
    }
    CrashDump dump;
    std::string error;
    // Nothing goes to standard output until the whole dump has parsed.
    if (!crash_dump_parse(bytes.data(), bytes.size(), &dump, &error)) {
        fprintf(stderr, "crash_dump_read: %s: %s\n", path, error.c_str());
        return 1;
    }
    printf("crash dump version %u\n", dump.version);
    printf("reason: %s\ngame: %s %s\nbuild id: %s\ntime (UTC): %s\n", dump.reason.c_str(), dump.game.c_str(),
           dump.game_version.c_str(), dump.build_id.c_str(), dump.utc_time.c_str());
    if (dump.has_fault) {
        printf("signal %u (code %d) on thread %u, access: %s, fault address 0x%" PRIx64 "\n", dump.signal, dump.code,
               dump.tid, access_text(dump.access), dump.fault_address);
        printf("pc 0x%" PRIx64 "  sp 0x%" PRIx64 "  fp 0x%" PRIx64 "\n", dump.pc, dump.sp, dump.fp);
    }
    printf("registers:\n");
    for (const auto& r : dump.registers) printf("  %-7s 0x%016" PRIx64 "\n", r.first.c_str(), r.second);
    printf("frames:\n");
    for (size_t i = 0; i < dump.frames.size(); ++i) {
        const CrashDumpFrame& f = dump.frames[i];
        printf("  #%-2zu 0x%016" PRIx64 " %s", i, f.pc, demangle(f.name).c_str());
        // The offset into the module does not depend on where it was loaded: pc 0x7f0000001234
        // with base 0x7f0000000000 prints as +0x1234.
        if (!f.module.empty()) printf("  (%s+0x%" PRIx64 ")", f.module.c_str(), f.pc - f.module_base);
        printf("\n");
    }
    printf("memory:\n");
    for (const CrashDumpMemory& m : dump.memory) {
        // The address, size and role of each block are printed even without --memory, which only
        // adds the bytes.
        printf("  0x%016" PRIx64 " %zu bytes (%s)\n", m.address, m.bytes.size(),
               m.role == kDumpMemoryStack ? "stack" : m.role == kDumpMemoryFault ? "fault" : "other");
        if (memory) print_memory(m);
    }
    return 0;
}
