// A CPU-time sampler for the benchmarks that shows where a frame's time goes without putting a
// clock into the hot path: a profiling timer interrupts the program every millisecond of its
// CPU time, the handler notes the interrupted instruction address, and afterwards each address
// is put down to the function it lies in (from the program's own symbol table) and from there
// to a stage: the interpreter core (wherever its body is instantiated), the interpreter bridge,
// the CPU-side bus, or the console (PPU, DMA, sound, coprocessors, the I/O registers).
// Addresses outside the program (the C library) count as "other".
//
// Header-only, x86-64 Linux (the benchmark machine); elsewhere it takes no samples.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__linux__) && defined(__x86_64__)
#include <elf.h>
#include <link.h>
#include <signal.h>
#include <sys/time.h>
#include <ucontext.h>
#define STAGE_SAMPLER_ON 1
#endif

#include "platform/platform.h"

enum SamplerStage { kStageInterpreter, kStageBridge, kStageBus, kStageConsole, kStageOther, kStageCount };

namespace stage_sampler_detail {

constexpr size_t kMaxSamples = 1 << 20;
inline uintptr_t g_samples[kMaxSamples];
inline volatile size_t g_sample_count = 0;

#ifdef STAGE_SAMPLER_ON
inline void on_prof(int, siginfo_t*, void* context) {
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
    const size_t n = g_sample_count;
    if (n < kMaxSamples) {
        g_samples[n] = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
        g_sample_count = n + 1;
    }
}

inline int bias_callback(dl_phdr_info* info, size_t, void* data) {
    *static_cast<uintptr_t*>(data) = info->dlpi_addr;
    return 1;   // the first object is the program itself
}
#endif

// The plain name of a mangled free function (_Z<len><name>...), or the symbol as it stands.
inline std::string plain_name(const char* symbol) {
    if (std::strncmp(symbol, "_Z", 2) != 0) return symbol;
    const char* p = symbol + 2;
    if (*p == 'L') ++p;   // internal linkage
    size_t length = 0;
    while (*p >= '0' && *p <= '9') length = length * 10 + size_t(*p++ - '0');
    if (length == 0 || std::strlen(p) < length) return symbol;
    return std::string(p, length);
}

inline bool starts(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The stage of a source file (local symbols carry the file they came from).
inline SamplerStage stage_of_file(const std::string& file) {
    if (file == "interp65816.cpp") return kStageInterpreter;
    if (file == "bridge_bus.cpp" || file == "cpu_state.cpp") return kStageBus;
    if (file == "interp_bridge.cpp" || starts(file, "bridge_") || file == "dispatch.cpp" || file == "deadline.cpp" ||
        file == "frame_driver.cpp" || starts(file, "call_stack") || starts(file, "recomp_stack") ||
        starts(file, "coverage"))
        return kStageBridge;
    return kStageConsole;
}

// The stage of a global function, by its component prefix. The cartridge's ROM lookups are the
// bus's: every instruction fetch from ROM goes through them.
inline SamplerStage stage_of_function(const std::string& name) {
    if (starts(name, "interp_") || starts(name, "bridge_core_")) return kStageInterpreter;
    if (starts(name, "bridge_bus_") || starts(name, "bridge_is_sync") || starts(name, "cpu_read") ||
        starts(name, "cpu_write") || starts(name, "cpu_access") || starts(name, "cpu_sram") || starts(name, "cpu_wram") ||
        name == "cart_rom_pointer" || name == "cart_set_last_address" || name == "runtime_offrails_rom_pointer")
        return kStageBus;
    if (starts(name, "bridge_") || starts(name, "dispatch_") || starts(name, "recomp_") ||
        starts(name, "frame_driver_") || starts(name, "coverage_") || name == "cpu_pack_p")
        return kStageBridge;
    return kStageConsole;
}

struct Range {
    uintptr_t start, end;
    SamplerStage stage;
};

// Function ranges of the running program from its ELF symbol table, sorted by address.
inline std::vector<Range> program_ranges() {
    std::vector<Range> ranges;
#ifdef STAGE_SAMPLER_ON
    std::vector<uint8_t> image;
    if (!platform_read_file("/proc/self/exe", &image) || image.size() < sizeof(Elf64_Ehdr)) return ranges;
    Elf64_Ehdr eh;
    std::memcpy(&eh, image.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_shoff + uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr) > image.size())
        return ranges;
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    std::memcpy(sections.data(), image.data() + eh.e_shoff, eh.e_shnum * sizeof(Elf64_Shdr));
    uintptr_t bias = 0;
    dl_iterate_phdr(bias_callback, &bias);
    for (const Elf64_Shdr& sh : sections) {
        if (sh.sh_type != SHT_SYMTAB || sh.sh_link >= sections.size()) continue;
        const Elf64_Shdr& strtab = sections[sh.sh_link];
        if (sh.sh_offset + sh.sh_size > image.size() || strtab.sh_offset + strtab.sh_size > image.size()) continue;
        const char* names = reinterpret_cast<const char*>(image.data() + strtab.sh_offset);
        const size_t count = sh.sh_size / sizeof(Elf64_Sym);
        std::string file;
        for (size_t i = 0; i < count; ++i) {
            Elf64_Sym sym;
            std::memcpy(&sym, image.data() + sh.sh_offset + i * sizeof sym, sizeof sym);
            if (sym.st_name >= strtab.sh_size) continue;
            const char* name = names + sym.st_name;
            const unsigned type = ELF64_ST_TYPE(sym.st_info);
            if (type == STT_FILE) {
                file = name;
                const size_t slash = file.rfind('/');
                if (slash != std::string::npos) file = file.substr(slash + 1);
                continue;
            }
            if (type != STT_FUNC || sym.st_value == 0) continue;
            const bool local = ELF64_ST_BIND(sym.st_info) == STB_LOCAL;
            // The core's body is a template instantiated over each owner's bus, in the owner's
            // file: its members are the interpreter wherever they lie.
            const SamplerStage stage = starts(name, "_ZN11interp_core") ? kStageInterpreter
                                       : local                          ? stage_of_file(file)
                                                                        : stage_of_function(plain_name(name));
            const uintptr_t start = bias + sym.st_value;
            ranges.push_back({start, start + (sym.st_size ? sym.st_size : 1), stage});
        }
    }
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
#endif
    return ranges;
}

}  // namespace stage_sampler_detail

// Starts taking samples (one per millisecond of process CPU time).
inline void stage_sampler_start() {
    stage_sampler_detail::g_sample_count = 0;
#ifdef STAGE_SAMPLER_ON
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = stage_sampler_detail::on_prof;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPROF, &sa, nullptr);
    itimerval t{};
    t.it_interval.tv_usec = 1000;
    t.it_value.tv_usec = 1000;
    setitimer(ITIMER_PROF, &t, nullptr);
#endif
}

// Stops sampling; fills `shares` (each stage's fraction of the samples) and returns the count.
inline size_t stage_sampler_stop(double shares[kStageCount]) {
#ifdef STAGE_SAMPLER_ON
    itimerval off{};
    setitimer(ITIMER_PROF, &off, nullptr);
    signal(SIGPROF, SIG_IGN);
#endif
    using namespace stage_sampler_detail;
    const size_t n = g_sample_count;
    size_t counts[kStageCount] = {};
    const std::vector<Range> ranges = program_ranges();
    for (size_t i = 0; i < n; ++i) {
        const uintptr_t pc = g_samples[i];
        auto it = std::upper_bound(ranges.begin(), ranges.end(), pc, [](uintptr_t v, const Range& r) { return v < r.start; });
        SamplerStage stage = kStageOther;
        if (it != ranges.begin() && pc < (it - 1)->end) stage = (it - 1)->stage;
        counts[stage]++;
    }
    for (int s = 0; s < kStageCount; ++s) shares[s] = n ? double(counts[s]) / double(n) : 0;
    return n;
}
