// POSIX implementation of the operating-system layer: paths, files (through the swappable
// file table, with the replacing write and its backup form), time, environment, processes.
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// ---- Paths ---------------------------------------------------------------------------

static std::string g_executable_override;
static bool g_executable_overridden = false;

void platform_override_executable_path(const char* path) {
    g_executable_overridden = path != nullptr;
    g_executable_override = path ? path : "";
}

std::string platform_executable_path() {
    if (g_executable_overridden) return g_executable_override;
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    buf[n] = 0;
    return buf;
}

std::string platform_executable_dir() { return platform_path_dir(platform_executable_path()); }

std::string platform_working_dir() {
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) return ".";
    return buf;
}

bool platform_set_working_dir(const std::string& path) { return chdir(path.c_str()) == 0; }

std::string platform_path_join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (!name.empty() && name[0] == '/') return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::string platform_path_dir(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string platform_path_file(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string platform_full_path(const std::string& path) {
    std::string joined = (!path.empty() && path[0] == '/') ? path : platform_path_join(platform_working_dir(), path);
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= joined.size()) {
        size_t j = joined.find('/', i);
        if (j == std::string::npos) j = joined.size();
        std::string part = joined.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

std::string platform_local_data_dir() {
    const char* xdg = getenv("XDG_DATA_HOME");
    if (xdg && *xdg) return xdg;
    const char* home = getenv("HOME");
    if (home && *home) return std::string(home) + "/.local/share";
    return ".";
}

bool platform_file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool platform_is_dir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool platform_is_regular_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool platform_is_symlink(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string platform_relative_path(const std::string& path, const std::string& base) {
    std::error_code error;
    std::filesystem::path full = std::filesystem::weakly_canonical(path, error);
    if (error) return "";
    std::filesystem::path root = std::filesystem::weakly_canonical(base, error);
    if (error) return "";
    return full.lexically_relative(root).string();
}

bool platform_file_size(const std::string& path, uint64_t* size_out) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (size_out) *size_out = static_cast<uint64_t>(st.st_size);
    return true;
}

bool platform_file_readable(const std::string& path) {
    int handle = platform_open_read(path.c_str());
    if (handle < 0) return false;
    platform_close(handle);
    return true;
}

bool platform_same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

PlatformFileStatus platform_file_status(const std::string& path) {
    PlatformFileStatus status{PlatformEntryKind::missing, 0, 0};
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        // A missing element anywhere on the path, or a file where a folder should be, means
        // there is nothing at the path; anything else means the answer is unknown.
        if (errno != ENOENT && errno != ENOTDIR) status.kind = PlatformEntryKind::error;
        return status;
    }
    if (S_ISREG(st.st_mode)) {
        status.kind = PlatformEntryKind::regular;
        status.size = static_cast<uint64_t>(st.st_size);
    } else {
        status.kind = S_ISDIR(st.st_mode) ? PlatformEntryKind::directory : PlatformEntryKind::other;
    }
    status.write_time_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return status;
}

bool platform_dir_writable(const std::string& dir) {
    std::string probe = platform_path_join(dir.empty() ? "." : dir,
                                           ".write_probe_" + std::to_string(static_cast<long>(getpid())));
    int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}

bool platform_make_dir(const std::string& path) {
    if (mkdir(path.c_str(), 0755) == 0) return true;
    return errno == EEXIST && platform_is_dir(path);
}

bool platform_make_dirs(const std::string& path) {
    if (path.empty()) return false;
    if (platform_is_dir(path)) return true;
    std::string parent = platform_path_dir(path);
    if (!parent.empty() && parent != path && !platform_is_dir(parent)) {
        if (!platform_make_dirs(parent)) return false;
    }
    return platform_make_dir(path);
}

bool platform_make_dir_exclusive(const std::string& path) { return mkdir(path.c_str(), 0700) == 0; }

bool platform_remove_dir(const std::string& path) { return rmdir(path.c_str()) == 0; }

bool platform_remove_tree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return unlink(path.c_str()) == 0;
    bool ok = true;
    if (DIR* d = opendir(path.c_str())) {
        std::vector<std::string> names;
        while (struct dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        }
        closedir(d);
        for (const auto& name : names) ok = platform_remove_tree(platform_path_join(path, name)) && ok;
    } else {
        ok = false;
    }
    return rmdir(path.c_str()) == 0 && ok;
}

std::string platform_last_error_text() { return std::strerror(errno); }

bool platform_list_dir(const std::string& path, std::vector<PlatformDirEntry>* out) {
    DIR* d = opendir(path.c_str());
    if (!d) return false;
    std::vector<PlatformDirEntry> entries;
    while (struct dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        PlatformDirEntry entry{e->d_name, platform_is_dir(platform_path_join(path, e->d_name))};
        entries.push_back(std::move(entry));
    }
    closedir(d);
    std::sort(entries.begin(), entries.end(),
              [](const PlatformDirEntry& a, const PlatformDirEntry& b) { return a.name < b.name; });
    if (out) *out = std::move(entries);
    return true;
}

// ---- Files ---------------------------------------------------------------------------

static int posix_open_write(const char* path) { return open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644); }
static int posix_open_new(const char* path) {
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

static long long posix_write(int handle, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(handle, p + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<long long>(done);
}

static int posix_open_append(const char* path) {
    return open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}
static bool posix_sync(int handle) { return fsync(handle) == 0; }
static bool posix_close(int handle) { return close(handle) == 0; }
static bool posix_rename(const char* from, const char* to) { return rename(from, to) == 0; }
static bool posix_remove(const char* path) { return unlink(path) == 0; }
static bool posix_link(const char* existing, const char* new_path) { return link(existing, new_path) == 0; }

static int posix_open_read(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EISDIR;   // something is there, but not a file to read
        return -1;
    }
    return fd;
}

static long long posix_read(int handle, uint64_t offset, void* data, size_t size) {
    if (offset > uint64_t(INT64_MAX)) return -1;
    for (;;) {
        ssize_t n = pread(handle, data, size, static_cast<off_t>(offset));
        if (n >= 0) return n;
        if (errno != EINTR) return -1;
    }
}

static long long posix_size(int handle) {
    struct stat st;
    if (fstat(handle, &st) != 0 || st.st_size < 0) return -1;
    return static_cast<long long>(st.st_size);
}

// The whole file through the table's reading operations: a missing file is told from one that
// is there and cannot be opened, and the size is taken before the block is allocated, so a
// huge (or sparse) file is refused without reading it.
enum class WholeRead { ok, missing, cannot_open, too_large, cannot_read };
static WholeRead table_read_file(const char* path, uint64_t max_size, std::vector<uint8_t>* out) {
    errno = 0;
    int h = platform_open_read(path);
    if (h < 0) return (errno == ENOENT || errno == ENOTDIR) ? WholeRead::missing : WholeRead::cannot_open;
    long long size = platform_open_file_size(h);
    WholeRead result = WholeRead::ok;
    std::vector<uint8_t> data;
    if (size < 0) result = WholeRead::cannot_read;
    else if (uint64_t(size) > max_size) result = WholeRead::too_large;
    else data.resize(static_cast<size_t>(size));
    uint64_t done = 0;
    while (result == WholeRead::ok && done < data.size()) {
        long long n = platform_read_at(h, done, data.data() + done, data.size() - done);
        if (n <= 0) result = WholeRead::cannot_read;   // an error, or the file shrank under us
        else done += static_cast<uint64_t>(n);
    }
    platform_close(h);
    if (result == WholeRead::ok && out) *out = std::move(data);
    return result;
}

static int posix_read_file(const char* path, std::vector<uint8_t>* out) {
    switch (table_read_file(path, UINT64_MAX, out)) {
        case WholeRead::ok: return kPlatformReadOk;
        case WholeRead::missing: return kPlatformReadMissing;
        default: return kPlatformReadFailed;
    }
}

static const PlatformFileOps kPosixFileOps = {
    posix_open_write, posix_write, posix_sync,      posix_close,    posix_rename,
    posix_remove,     posix_link,  posix_read_file, posix_open_new, posix_open_read,
    posix_read,       posix_size,
};
static const PlatformFileOps* g_file_ops = &kPosixFileOps;

const PlatformFileOps* platform_file_ops() { return g_file_ops; }

const PlatformFileOps* platform_set_file_ops(const PlatformFileOps* ops) {
    const PlatformFileOps* previous = g_file_ops;
    g_file_ops = ops ? ops : &kPosixFileOps;
    return previous;
}

int platform_open_read(const char* path) {
    return (g_file_ops->open_read ? g_file_ops->open_read : posix_open_read)(path);
}
long long platform_read_at(int handle, uint64_t offset, void* data, size_t size) {
    return (g_file_ops->read ? g_file_ops->read : posix_read)(handle, offset, data, size);
}
long long platform_open_file_size(int handle) { return (g_file_ops->size ? g_file_ops->size : posix_size)(handle); }
bool platform_close(int handle) { return g_file_ops->close(handle); }

// A table's own whole-file reader answers for it; without one the reading operations do.
PlatformReadResult platform_read_file_checked(const std::string& path, std::vector<uint8_t>* out) {
    auto reader = g_file_ops->read_file ? g_file_ops->read_file : posix_read_file;
    return static_cast<PlatformReadResult>(reader(path.c_str(), out));
}

PlatformReadStatus platform_read_file_limited(const std::string& path, uint64_t max_size,
                                              std::vector<uint8_t>* out) {
    switch (table_read_file(path.c_str(), max_size, out)) {
        case WholeRead::ok: return PlatformReadStatus::ok;
        case WholeRead::missing:
        case WholeRead::cannot_open: return PlatformReadStatus::cannot_open;
        case WholeRead::too_large: return PlatformReadStatus::too_large;
        default: return PlatformReadStatus::cannot_read;
    }
}

bool platform_read_file(const std::string& path, std::vector<uint8_t>* out) {
    return platform_read_file_checked(path, out) == kPlatformReadOk;
}

bool platform_read_file_head(const std::string& path, uint64_t max_size, std::vector<uint8_t>* out) {
    int h = platform_open_read(path.c_str());
    if (h < 0) return false;
    long long size = platform_open_file_size(h);
    if (size < 0) {
        platform_close(h);
        return false;
    }
    std::vector<uint8_t> data(static_cast<size_t>(uint64_t(size) < max_size ? uint64_t(size) : max_size));
    uint64_t done = 0;
    while (done < data.size()) {
        long long n = platform_read_at(h, done, data.data() + done, data.size() - done);
        if (n < 0) {
            platform_close(h);
            return false;
        }
        if (n == 0) break;   // the file shrank: what arrived is the head
        done += static_cast<uint64_t>(n);
    }
    platform_close(h);
    data.resize(static_cast<size_t>(done));
    if (out) *out = std::move(data);
    return true;
}

// Writes, flushes and closes an open handle; the step that failed, or done, with the system's
// error number of the failure (a short write without one: the disk is full).
static PlatformWriteStep write_sync_close(const PlatformFileOps* ops, int h, const void* data, size_t size,
                                          int* error) {
    PlatformWriteStep step = kPlatformWriteDone;
    errno = 0;
    if (size && ops->write(h, data, size) != static_cast<long long>(size)) {
        step = kPlatformWriteData;
        *error = errno ? errno : ENOSPC;
    } else if (errno = 0, !ops->sync(h)) {
        step = kPlatformWriteSync;
        *error = errno;
    }
    errno = 0;
    if (!ops->close(h) && step == kPlatformWriteDone) {
        step = kPlatformWriteClose;
        *error = errno;
    }
    return step;
}

// The temporary file written in full; the step that failed, or done.
static PlatformWriteStep write_temporary(const PlatformFileOps* ops, const std::string& tmp, const void* data,
                                         size_t size, int* error) {
    errno = 0;
    int h = ops->open_write(tmp.c_str());
    if (h < 0) {
        *error = errno;
        return kPlatformWriteOpen;
    }
    PlatformWriteStep step = write_sync_close(ops, h, data, size, error);
    if (step != kPlatformWriteDone) ops->remove(tmp.c_str());
    return step;
}

static bool write_outcome(PlatformWriteStep step, int error, PlatformWriteStep* failed, int* error_out) {
    if (failed) *failed = step;
    if (error_out) *error_out = step == kPlatformWriteDone ? 0 : error;
    return step == kPlatformWriteDone;
}

bool platform_write_file_atomic(const std::string& path, const void* data, size_t size, PlatformWriteStep* failed,
                                int* error_out) {
    const PlatformFileOps* ops = g_file_ops;
    const std::string tmp = path + ".tmp";
    int error = 0;
    PlatformWriteStep step = write_temporary(ops, tmp, data, size, &error);
    if (step == kPlatformWriteDone) {
        errno = 0;
        if (!ops->rename(tmp.c_str(), path.c_str())) {
            step = kPlatformWriteRename;
            error = errno;
            ops->remove(tmp.c_str());
        }
    }
    return write_outcome(step, error, failed, error_out);
}

bool platform_write_file_atomic_with_backup(const std::string& path, const void* data, size_t size,
                                            PlatformWriteStep* failed, int* error_out) {
    const PlatformFileOps* ops = g_file_ops;
    const std::string tmp = path + ".tmp";
    const std::string backup = path + ".bak";
    int error = 0;
    PlatformWriteStep step = write_temporary(ops, tmp, data, size, &error);
    if (step != kPlatformWriteDone) return write_outcome(step, error, failed, error_out);

    bool moved = false;
    uint64_t current_size = 0, backup_size = 0;
    const bool current = platform_is_regular_file(path);
    const bool current_damaged = current && platform_file_size(path, &current_size) && current_size != size;
    const bool backup_sound = platform_file_size(backup, &backup_size) && backup_size == size;
    if (current && !(current_damaged && backup_sound)) {
        ops->remove(backup.c_str());
        if (!ops->link(path.c_str(), backup.c_str())) {
            errno = 0;
            if (!ops->rename(path.c_str(), backup.c_str())) {
                error = errno;
                ops->remove(tmp.c_str());
                return write_outcome(kPlatformWriteBackup, error, failed, error_out);
            }
            moved = true;
        }
    }
    errno = 0;
    if (!ops->rename(tmp.c_str(), path.c_str())) {
        error = errno;
        if (moved) ops->rename(backup.c_str(), path.c_str());
        ops->remove(tmp.c_str());
        return write_outcome(kPlatformWriteRename, error, failed, error_out);
    }
    return write_outcome(kPlatformWriteDone, 0, failed, error_out);
}

bool platform_write_new_file(const std::string& path, const void* data, size_t size) {
    const PlatformFileOps* ops = g_file_ops;
    int h = (ops->open_new ? ops->open_new : posix_open_new)(path.c_str());
    if (h < 0) return false;
    int error = 0;
    if (write_sync_close(ops, h, data, size, &error) == kPlatformWriteDone) return true;
    ops->remove(path.c_str());
    return false;
}

bool platform_rename(const std::string& from, const std::string& to) {
    return g_file_ops->rename(from.c_str(), to.c_str());
}

bool platform_remove(const std::string& path) { return g_file_ops->remove(path.c_str()); }

int platform_open_append(const std::string& path) { return posix_open_append(path.c_str()); }

std::string platform_error_text(int error_number) {
    if (error_number == 0) return "unknown error";
    return std::strerror(error_number);
}

// ---- Time ----------------------------------------------------------------------------

uint64_t platform_perf_counter() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t platform_perf_frequency() { return 1000000000ull; }
uint64_t platform_monotonic_ns() { return platform_perf_counter(); }

uint32_t platform_ticks_ms() {
    static const uint64_t start = platform_perf_counter();
    return static_cast<uint32_t>((platform_perf_counter() - start) / 1000000ull);
}

double platform_process_cpu_seconds() {
    struct timespec ts;
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return static_cast<double>(clock()) / CLOCKS_PER_SEC;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void platform_sleep_ms(uint32_t ms) {
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

int64_t platform_unix_seconds() { return static_cast<int64_t>(time(nullptr)); }

static std::string format_time(const char* format, bool utc) {
    time_t now = time(nullptr);
    struct tm parts;
    if (utc) gmtime_r(&now, &parts);
    else localtime_r(&now, &parts);
    char buf[128];
    size_t n = strftime(buf, sizeof buf, format, &parts);
    return std::string(buf, n);
}

std::string platform_utc_stamp(const char* format) { return format_time(format, true); }
std::string platform_local_stamp(const char* format) { return format_time(format, false); }

// ---- Environment ---------------------------------------------------------------------

const char* platform_getenv(const char* name) { return name ? getenv(name) : nullptr; }
bool platform_setenv(const char* name, const char* value) { return setenv(name, value ? value : "", 1) == 0; }
bool platform_unsetenv(const char* name) { return unsetenv(name) == 0; }

// ---- Processes -----------------------------------------------------------------------

long platform_process_id() { return static_cast<long>(getpid()); }

// An executable regular file of that name on PATH (a name with a slash: that file).
bool platform_find_program(const std::string& name) { return !platform_find_program_path(name).empty(); }

int platform_run_process(const std::vector<std::string>& argv, std::string* out) {
    if (argv.empty()) return -1;
    int pipefd[2] = {-1, -1};
    if (out && pipe(pipefd) != 0) return -1;
    pid_t pid = fork();
    if (pid < 0) {
        if (out) {
            close(pipefd[0]);
            close(pipefd[1]);
        }
        return -1;
    }
    if (pid == 0) {
        if (out) {
            dup2(pipefd[1], STDOUT_FILENO);
            close(pipefd[0]);
            close(pipefd[1]);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (out) {
        close(pipefd[1]);
        char buf[4096];
        ssize_t n;
        while ((n = read(pipefd[0], buf, sizeof buf)) != 0) {
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            out->append(buf, static_cast<size_t>(n));
        }
        close(pipefd[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (!WIFEXITED(status)) return -1;
    int code = WEXITSTATUS(status);
    return code == 127 ? -1 : code;
}

namespace {

// Starts argv[0] (searched on PATH) in `dir` (empty: the current one) with standard output on
// `out_fd` (-1: inherited). The child reports a failed exec through a close-on-exec pipe, so
// the caller knows the program did not start. Returns the child's pid, or -1.
pid_t spawn_child(const std::vector<std::string>& argv, const std::string& dir, int out_fd, bool detach) {
    if (argv.empty()) return -1;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        return -1;
    }
    if (pid == 0) {
        close(report[0]);
        if (detach) {
            // A new session, and a second fork so the program is nobody's child here.
            setsid();
            pid_t grandchild = fork();
            if (grandchild < 0) {
                int error = errno;
                ssize_t ignored = write(report[1], &error, sizeof error);
                (void)ignored;
                _exit(127);
            }
            if (grandchild > 0) _exit(0);
        }
        if (out_fd >= 0) dup2(out_fd, STDOUT_FILENO);
        if (!dir.empty() && chdir(dir.c_str()) != 0) {
            int error = errno;
            ssize_t ignored = write(report[1], &error, sizeof error);
            (void)ignored;
            _exit(127);
        }
        execvp(args[0], args.data());
        int error = errno;
        ssize_t ignored = write(report[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    int error = 0;
    ssize_t n;
    while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (n > 0) {
        // The program never ran: collect the child that reported it.
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        errno = error;
        return -1;
    }
    return pid;
}

int wait_exit_code(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

int platform_run_process_lines(const std::vector<std::string>& argv, const std::string& dir,
                               void (*on_line)(const std::string& line, void* user), void* user) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return -1;
    pid_t pid = spawn_child(argv, dir, out[1], false);
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return -1;
    }
    std::string line;
    bool kept_whole = true;
    char piece[512];
    ssize_t n;
    auto finish_line = [&] {
        if (on_line) on_line(line, user);
        line.clear();
        kept_whole = true;
    };
    while ((n = read(out[0], piece, sizeof piece)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (ssize_t i = 0; i < n; ++i) {
            char ch = piece[i];
            if (ch == '\n') {
                finish_line();
            } else if (ch != '\r') {
                if (line.size() < kPlatformLineLimit) line.push_back(ch);
                else kept_whole = false;
            }
        }
    }
    (void)kept_whole;
    if (!line.empty()) finish_line();
    close(out[0]);
    return wait_exit_code(pid);
}

bool platform_spawn_detached(const std::vector<std::string>& argv, const std::string& dir) {
    pid_t pid = spawn_child(argv, dir, -1, true);
    if (pid < 0) return false;
    // The intermediate child ends at once; the program itself belongs to nobody here.
    wait_exit_code(pid);
    return true;
}

std::string platform_find_program_path(const std::string& name) {
    if (name.empty()) return "";
    auto runnable = [](const std::string& file) {
        struct stat st;
        return access(file.c_str(), X_OK) == 0 && stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    };
    if (name.find('/') != std::string::npos) return runnable(name) ? name : "";
    const char* path = getenv("PATH");
    if (!path) return "";
    std::string all = path;
    size_t i = 0;
    while (i <= all.size()) {
        size_t j = all.find(':', i);
        if (j == std::string::npos) j = all.size();
        std::string dir = all.substr(i, j - i);
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + name;
        if (runnable(candidate)) return candidate;
        i = j + 1;
    }
    return "";
}
