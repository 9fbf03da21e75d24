// POSIX side of the crash reporter: signal handlers, thread captures, symbols, memory probes,
// modules and the machine's description.
#include "platform/crash_posix.h"

#include "platform/program_symbols.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

// The signal handlers run on this stack, so a thread that overflowed its own still reports.
// The report writes files and walks stacks, which the sanitizer build makes stack-hungry.
constexpr size_t kAltStackBytes = 1024 * 1024;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr uint32_t kOtherCrashWaitMs = 30000;   // a second crashing thread waits this long

std::atomic<PlatformCrashCallback> g_on_fault{nullptr};
std::atomic<PlatformCrashCallback> g_on_abort{nullptr};
bool g_installed = false;
bool g_install_ok = false;
int g_capture_signal = 0;

// Re-entry guard: the thread that reports, and the signal it reports.
std::atomic<int> g_reporting_tid{0};
std::atomic<int> g_reporting_signal{0};
PlatformCrashContext g_crash_context;

// One thread capture at a time: the asked thread fills the slot from its signal handler.
// state: 0 free, 1 being written, 2 written.
std::atomic<int> g_capture_target{0};
std::atomic<int> g_capture_state{0};
PlatformCrashContext g_capture_slot;

// A pipe for probing memory where the process may not read itself with process_vm_readv
// (some sandboxes refuse it): write(2) from an unreadable address fails with EFAULT.
int g_probe_pipe[2] = {-1, -1};

int current_tid() { return static_cast<int>(syscall(SYS_gettid)); }

void sleep_one_ms() {
    struct timespec ts = {0, 1000000L};
    nanosleep(&ts, nullptr);
}

[[noreturn]] void end_with_default(int sig) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

void set_register(PlatformCrashContext* ctx, const char* name, uint64_t value) {
    if (ctx->register_count >= kCrashMaxRegisters) return;
    PlatformCrashRegister& r = ctx->registers[ctx->register_count++];
    memset(r.name, 0, sizeof r.name);
    strncpy(r.name, name, sizeof r.name - 1);
    r.value = value;
}

// Registers and pointers from a signal (or getcontext) context.
void read_machine_context(PlatformCrashContext* ctx, const ucontext_t* uc) {
    ctx->register_count = 0;
    if (!uc) return;
#if defined(__x86_64__)
    static const struct {
        const char* name;
        int index;
    } kRegs[] = {{"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI},
                 {"rdi", REG_RDI}, {"rbp", REG_RBP}, {"rsp", REG_RSP}, {"r8", REG_R8},   {"r9", REG_R9},
                 {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14},
                 {"r15", REG_R15}, {"rip", REG_RIP}, {"eflags", REG_EFL}, {"err", REG_ERR}, {"trapno", REG_TRAPNO},
                 {"cr2", REG_CR2}};
    const greg_t* g = uc->uc_mcontext.gregs;
    for (const auto& r : kRegs) set_register(ctx, r.name, static_cast<uint64_t>(g[r.index]));
    ctx->pc = static_cast<uint64_t>(g[REG_RIP]);
    ctx->sp = static_cast<uint64_t>(g[REG_RSP]);
    ctx->fp = static_cast<uint64_t>(g[REG_RBP]);
#elif defined(__aarch64__)
    const mcontext_t& m = uc->uc_mcontext;
    static const char* const kNames[] = {"x0", "x1", "x2",  "x3",  "x4",  "x5",  "x6",  "x7",  "x8",  "x9",
                                         "x10", "x11", "x12", "x13", "x14", "x15", "x16", "x17", "x18", "x19"};
    for (int i = 0; i < 20; ++i) set_register(ctx, kNames[i], m.regs[i]);
    set_register(ctx, "fp", m.regs[29]);
    set_register(ctx, "lr", m.regs[30]);
    set_register(ctx, "sp", m.sp);
    set_register(ctx, "pc", m.pc);
    ctx->pc = m.pc;
    ctx->sp = m.sp;
    ctx->fp = m.regs[29];
#endif
}

int fault_access(int sig, const ucontext_t* uc, uint64_t fault_address, uint64_t pc) {
    if ((sig != SIGSEGV && sig != SIGBUS) || !uc) return kFaultAccessUnknown;
    if (fault_address == pc) return kFaultAccessExecute;
#if defined(__x86_64__)
    // The page-fault error code: bit 1 a write, bit 4 an instruction fetch.
    uint64_t err = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_ERR]);
    if (err & 0x10) return kFaultAccessExecute;
    return (err & 0x2) ? kFaultAccessWrite : kFaultAccessRead;
#else
    return kFaultAccessUnknown;
#endif
}

// Walks the calling thread's stack. Called from a signal handler the walk passes the
// handler's own frames and the signal trampoline before it reaches the interrupted frame,
// whose address is the context's pc: the frames start there. `skip` drops the walker's own
// frame and those of its callers when there is no interrupted pc to look for.
__attribute__((noinline)) void walk_frames(PlatformCrashContext* ctx, int skip) {
    void* raw[kCrashMaxFrames + 24];
    int n = backtrace(raw, static_cast<int>(sizeof raw / sizeof raw[0]));
    int start = -1;
    if (ctx->pc) {
        for (int i = 0; i < n; ++i)
            if (reinterpret_cast<uintptr_t>(raw[i]) == ctx->pc) {
                start = i;
                break;
            }
    }
    ctx->frame_count = 0;
    if (start < 0 && ctx->pc && ctx->kind != kCrashCaptured) {
        // The walk could not pass the fault (a jump to a bad address): keep at least the pc.
        ctx->frames[ctx->frame_count++] = ctx->pc;
        return;
    }
    if (start < 0) start = skip < n ? skip : n;
    for (int i = start; i < n && ctx->frame_count < kCrashMaxFrames; ++i)
        ctx->frames[ctx->frame_count++] = reinterpret_cast<uintptr_t>(raw[i]);
}

void fill_context(PlatformCrashContext* ctx, int kind, int sig, const siginfo_t* info, const ucontext_t* uc) {
    ctx->kind = kind;
    ctx->signal = sig;
    ctx->code = info ? info->si_code : 0;
    ctx->tid = current_tid();
    ctx->pc = ctx->sp = ctx->fp = 0;
    read_machine_context(ctx, uc);
    // si_addr means the faulting address only for the fault signals.
    ctx->fault_address = (info && kind == kCrashFault) ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    ctx->access = kind == kCrashFault ? fault_access(sig, uc, ctx->fault_address, ctx->pc) : kFaultAccessUnknown;
    ctx->frame_count = 0;
}

void on_crash_signal(int sig, siginfo_t* info, void* ucontext) {
    int me = current_tid();
    int owner = 0;
    if (!g_reporting_tid.compare_exchange_strong(owner, me)) {
        // A crash inside the report ends the process now, with the status of the first crash.
        if (owner == me) end_with_default(g_reporting_signal.load());
        // Another thread is reporting and then ends the process; if it never does, end anyway.
        for (uint32_t i = 0; i < kOtherCrashWaitMs; ++i) sleep_one_ms();
        end_with_default(sig);
    }
    g_reporting_signal.store(sig);
    int kind = sig == SIGABRT ? kCrashAbort : kCrashFault;
    fill_context(&g_crash_context, kind, sig, info, static_cast<const ucontext_t*>(ucontext));
    walk_frames(&g_crash_context, 0);
    PlatformCrashCallback callback = kind == kCrashAbort ? g_on_abort.load() : g_on_fault.load();
    if (callback) callback(&g_crash_context);
    end_with_default(sig);
}

void on_capture_signal(int, siginfo_t*, void* ucontext) {
    int saved_errno = errno;
    if (g_capture_target.load() == current_tid()) {
        int expected = 0;
        if (g_capture_state.compare_exchange_strong(expected, 1)) {
            fill_context(&g_capture_slot, kCrashCaptured, 0, nullptr, static_cast<const ucontext_t*>(ucontext));
            walk_frames(&g_capture_slot, 0);
            g_capture_state.store(2);
        }
    }
    errno = saved_errno;
}

bool install_alt_stack() {
    size_t page = kCrashPageSize;
    void* base = mmap(nullptr, kAltStackBytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return false;
    // The lowest page stays inaccessible: a handler that overflows the alternate stack faults
    // instead of writing over whatever lies below it.
    mprotect(base, page, PROT_NONE);
    stack_t ss;
    memset(&ss, 0, sizeof ss);
    ss.ss_sp = static_cast<uint8_t*>(base) + page;
    ss.ss_size = kAltStackBytes;
    ss.ss_flags = 0;
    return sigaltstack(&ss, nullptr) == 0;
}

bool read_chunk(uint64_t address, void* out, size_t size) {
    struct iovec local = {out, size};
    struct iovec remote = {reinterpret_cast<void*>(static_cast<uintptr_t>(address)), size};
    ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (n == static_cast<ssize_t>(size)) return true;
    if (n >= 0 || errno == EFAULT || errno == ESRCH) return false;
    // process_vm_readv refused (a sandbox): let the kernel copy through the probe pipe.
    if (g_probe_pipe[1] < 0) return false;
    ssize_t w = write(g_probe_pipe[1], remote.iov_base, size);
    if (w != static_cast<ssize_t>(size)) {
        if (w > 0) {
            uint8_t sink[256];
            for (ssize_t left = w; left > 0;) {
                ssize_t r = read(g_probe_pipe[0], sink, left < 256 ? left : 256);
                if (r <= 0) break;
                left -= r;
            }
        }
        return false;
    }
    size_t got = 0;
    while (got < size) {
        ssize_t r = read(g_probe_pipe[0], static_cast<uint8_t*>(out) + got, size - got);
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

void executable_path(char* out, size_t size) {
    ssize_t n = readlink("/proc/self/exe", out, size - 1);
    out[n > 0 ? n : 0] = '\0';
}

// The program's own symbols, mapped once (at the install, or at the first name asked for):
// where its file was loaded, as the dynamic linker reports it, and the file's tables.
struct ProgramModule {
    std::atomic<int> state{0};   // 0 not looked at, 1 being opened, 2 opened (or not to be had)
    const void* base = nullptr;  // the module base the dynamic linker gives the program
    ProgramSymbols symbols{};
};
ProgramModule g_program;

const ProgramModule* program_module() {
    int expected = 0;
    if (g_program.state.compare_exchange_strong(expected, 1)) {
        Dl_info own;
        if (dladdr(reinterpret_cast<void*>(&platform_crash_symbolize), &own) != 0) {
            g_program.base = own.dli_fbase;
            program_symbols_open("/proc/self/exe", program_load_bias(), &g_program.symbols);
        }
        g_program.state.store(2);
        return &g_program;
    }
    // Another thread is opening them: a crash does not wait for it.
    return expected == 2 ? &g_program : nullptr;
}

}  // namespace

bool platform_crash_install(PlatformCrashCallback on_fault, PlatformCrashCallback on_abort) {
    g_on_fault.store(on_fault);
    g_on_abort.store(on_abort);
    if (g_installed) return g_install_ok;
    g_installed = true;
    // The first walk loads the unwinder's library, and the first name maps the program's
    // symbols: both now, not inside a crash.
    void* warm[4];
    backtrace(warm, 4);
    program_module();
    if (pipe2(g_probe_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_probe_pipe[0] = g_probe_pipe[1] = -1;
    bool ok = install_alt_stack();

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_crash_signal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kFatalSignals) ok = sigaction(sig, &sa, nullptr) == 0 && ok;

    g_capture_signal = SIGRTMIN + 5;
    struct sigaction capture;
    memset(&capture, 0, sizeof capture);
    capture.sa_sigaction = on_capture_signal;
    capture.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&capture.sa_mask);
    if (sigaction(g_capture_signal, &capture, nullptr) != 0) {
        g_capture_signal = 0;
        ok = false;
    }
    g_install_ok = ok;
    return ok;
}

__attribute__((noinline)) void platform_crash_capture_self(PlatformCrashContext* out) {
    if (!out) return;
    ucontext_t uc;
    bool have = getcontext(&uc) == 0;
    fill_context(out, kCrashCaptured, 0, nullptr, have ? &uc : nullptr);
    // The context's pc lies in this function: the frames start at the return into its
    // caller, wherever the walk finds it (an intercepted walker adds frames of its own).
    out->pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    walk_frames(out, 2);
}

bool platform_crash_capture_thread(int tid, PlatformCrashContext* out, uint32_t timeout_ms) {
    if (!out || tid <= 0) return false;
    if (tid == current_tid()) {
        platform_crash_capture_self(out);
        return true;
    }
    if (!g_capture_signal) return false;
    g_capture_state.store(0);
    g_capture_target.store(tid);
    bool ok = false;
    if (syscall(SYS_tgkill, getpid(), tid, g_capture_signal) == 0) {
        for (uint32_t waited = 0;; ++waited) {
            if (g_capture_state.load() == 2) {
                ok = g_capture_slot.tid == tid;
                if (ok) *out = g_capture_slot;
                break;
            }
            if (waited >= timeout_ms) break;
            sleep_one_ms();
        }
    }
    g_capture_target.store(0);
    // A late answer may still be writing the slot: let it finish before the slot is reused.
    for (int i = 0; i < 1000 && g_capture_state.load() == 1; ++i) sleep_one_ms();
    g_capture_state.store(0);
    return ok;
}

int platform_current_tid() { return current_tid(); }

int platform_crash_list_threads(int* tids, int capacity) {
    if (!tids || capacity <= 0) return 0;
    int fd = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    int count = 0;
    alignas(8) char buf[4096];
    for (;;) {
        long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
        if (n <= 0) break;
        for (long off = 0; off < n;) {
            // struct linux_dirent64: u64 inode, s64 offset, u16 record length, u8 type, name.
            uint16_t reclen;
            memcpy(&reclen, buf + off + 16, sizeof reclen);
            const char* name = buf + off + 19;
            if (name[0] >= '0' && name[0] <= '9' && count < capacity) tids[count++] = atoi(name);
            if (reclen == 0) break;
            off += reclen;
        }
    }
    close(fd);
    return count;
}

void platform_thread_name(int tid, char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = '\0';
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%d/comm", tid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ssize_t n = read(fd, out, size - 1);
    close(fd);
    if (n < 0) n = 0;
    out[n] = '\0';
    while (n > 0 && (out[n - 1] == '\n' || out[n - 1] == '\r')) out[--n] = '\0';
}

bool platform_crash_symbolize(uint64_t pc, PlatformSymbol* out) {
    if (!out) return false;
    out->name[0] = '\0';
    out->module[0] = '\0';
    out->module_base = 0;
    Dl_info info;
    if (!pc || dladdr(reinterpret_cast<void*>(static_cast<uintptr_t>(pc)), &info) == 0) return false;
    if (info.dli_sname) {
        snprintf(out->name, sizeof out->name, "%s", info.dli_sname);
    } else if (const ProgramModule* program = program_module(); program && info.dli_fbase == program->base) {
        if (const char* name = program_symbols_find(program->symbols, pc))
            snprintf(out->name, sizeof out->name, "%s", name);
    }
    out->module_base = reinterpret_cast<uintptr_t>(info.dli_fbase);
    // The program itself is named as it was started; its full path is what a reader needs.
    if (info.dli_fname && info.dli_fname[0] == '/') snprintf(out->module, sizeof out->module, "%s", info.dli_fname);
    else executable_path(out->module, sizeof out->module);
    return true;
}

size_t platform_crash_read_memory(uint64_t address, void* out, size_t size) {
    if (!out) return 0;
    size_t done = 0;
    while (done < size) {
        uint64_t at = address + done;
        if (at < address) break;   // wrapped past the top of the address space
        uint64_t page_left = kCrashPageSize - (at % kCrashPageSize);
        size_t chunk = size - done < page_left ? size - done : static_cast<size_t>(page_left);
        if (!read_chunk(at, static_cast<uint8_t*>(out) + done, chunk)) break;
        done += chunk;
    }
    return done;
}

namespace {

struct ModuleWalk {
    PlatformModule* out;
    int capacity;
    int count;
};

int collect_module(struct dl_phdr_info* info, size_t, void* data) {
    ModuleWalk* walk = static_cast<ModuleWalk*>(data);
    if (walk->count >= walk->capacity) return 1;
    uint64_t low = UINT64_MAX, high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        if (ph.p_vaddr < low) low = ph.p_vaddr;
        if (ph.p_vaddr + ph.p_memsz > high) high = ph.p_vaddr + ph.p_memsz;
    }
    if (low > high) return 0;   // nothing loaded: not a module of its own
    PlatformModule& m = walk->out[walk->count++];
    m.base = info->dlpi_addr + low;
    m.size = high - low;
    if (info->dlpi_name && info->dlpi_name[0]) snprintf(m.path, sizeof m.path, "%s", info->dlpi_name);
    else if (walk->count == 1) executable_path(m.path, sizeof m.path);
    else m.path[0] = '\0';
    return 0;
}

struct BuildIdWalk {
    char* hex;
    size_t size;
};

int find_build_id(struct dl_phdr_info* info, size_t, void* data) {
    BuildIdWalk* walk = static_cast<BuildIdWalk*>(data);
    // The first object listed is the program itself.
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE) continue;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(info->dlpi_addr + ph.p_vaddr);
        const uint8_t* end = p + ph.p_memsz;
        while (p + 12 <= end) {
            uint32_t namesz, descsz, type;
            memcpy(&namesz, p, 4);
            memcpy(&descsz, p + 4, 4);
            memcpy(&type, p + 8, 4);
            const uint8_t* name = p + 12;
            const uint8_t* desc = name + ((namesz + 3) & ~3u);
            const uint8_t* next = desc + ((descsz + 3) & ~3u);
            if (next > end) break;
            if (type == NT_GNU_BUILD_ID && namesz == 4 && memcmp(name, "GNU", 4) == 0) {
                size_t used = 0;
                for (uint32_t k = 0; k < descsz && used + 3 <= walk->size; ++k)
                    used += static_cast<size_t>(snprintf(walk->hex + used, walk->size - used, "%02x", desc[k]));
                return 1;
            }
            p = next;
        }
    }
    return 1;
}

}  // namespace

int platform_crash_modules(PlatformModule* out, int capacity) {
    if (!out || capacity <= 0) return 0;
    ModuleWalk walk{out, capacity, 0};
    dl_iterate_phdr(collect_module, &walk);
    return walk.count;
}

void platform_build_id(char* hex_out, size_t size) {
    if (!hex_out || size == 0) return;
    hex_out[0] = '\0';
    BuildIdWalk walk{hex_out, size};
    dl_iterate_phdr(find_build_id, &walk);
}

void platform_os_info(PlatformOsInfo* out) {
    if (!out) return;
    memset(out, 0, sizeof *out);
    struct utsname u;
    if (uname(&u) == 0) {
        // Both fields are NUL-terminated within the structure's own arrays.
        memcpy(out->release, u.release, std::min(sizeof out->release - 1, strnlen(u.release, sizeof u.release)));
        memcpy(out->machine, u.machine, std::min(sizeof out->machine - 1, strnlen(u.machine, sizeof u.machine)));
        sscanf(u.release, "%u.%u.%u", &out->major, &out->minor, &out->patch);
    }
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    out->cpus = cpus > 0 ? cpus : 0;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a, b, c, d;
    if (__get_cpuid(0x80000000u, &a, &b, &c, &d) && a >= 0x80000004u) {
        unsigned words[12];
        for (unsigned leaf = 0; leaf < 3; ++leaf)
            __get_cpuid(0x80000002u + leaf, &words[leaf * 4], &words[leaf * 4 + 1], &words[leaf * 4 + 2],
                        &words[leaf * 4 + 3]);
        memcpy(out->cpu_brand, words, 48);
        out->cpu_brand[48] = '\0';
    }
#endif
    struct sysinfo si;
    if (sysinfo(&si) == 0) {
        out->ram_total_mb = (static_cast<uint64_t>(si.totalram) * si.mem_unit) >> 20;
        out->ram_avail_mb = (static_cast<uint64_t>(si.freeram + si.bufferram) * si.mem_unit) >> 20;
    }
    // The kernel's own estimate of what a program could still get, page cache included.
    int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char text[2048];
        ssize_t n = read(fd, text, sizeof text - 1);
        close(fd);
        if (n > 0) {
            text[n] = '\0';
            if (const char* line = strstr(text, "MemAvailable:")) {
                unsigned long long kb = strtoull(line + 13, nullptr, 10);
                out->ram_avail_mb = kb >> 10;
            }
        }
    }
}

// ---- drills ---------------------------------------------------------------------------

__attribute__((noinline)) void platform_crash_drill_access_fault() {
    // A page that is mapped but never accessible: the write faults at a known address.
    void* page = mmap(nullptr, kCrashPageSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    uintptr_t address = page == MAP_FAILED ? uintptr_t{16} : reinterpret_cast<uintptr_t>(page);
    *reinterpret_cast<volatile uint8_t*>(address) = 1;
    abort();
}

namespace {
volatile uint64_t g_drill_depth_limit = 0;   // never set: the recursion only ends by overflowing
}

// Exported (not static) so the walked frames name it.
__attribute__((noinline)) uint64_t platform_crash_drill_recurse(volatile uint8_t* caller, uint64_t depth) {
    volatile uint8_t frame[2048];
    frame[0] = static_cast<uint8_t>(depth);
    frame[sizeof frame - 1] = caller ? caller[0] : 0;
    if (g_drill_depth_limit && depth >= g_drill_depth_limit) return frame[0];
    // The addition after the call keeps it from becoming a loop.
    return platform_crash_drill_recurse(frame, depth + 1) + frame[depth % sizeof frame];
}

void platform_crash_drill_stack_overflow() {
    volatile uint64_t sink = platform_crash_drill_recurse(nullptr, 0);
    (void)sink;
    abort();
}
