// POSIX implementation of the operating-system layer: paths, files (through the swappable
// file table, with the replacing write and its backup form), time, environment, processes.
#include "platform/platform.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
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

bool platform_is_path_separator(char c) { return c == '/' || c == '\\'; }

size_t platform_path_name_start(const char* path) {
    size_t start = 0;
    for (size_t i = 0; path && path[i]; ++i)
        if (platform_is_path_separator(path[i])) start = i + 1;
    return start;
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
    return platform_probe_dir_writable(dir, (".write_probe_" + std::to_string(static_cast<long>(getpid()))).c_str());
}

bool platform_probe_dir_writable(const std::string& dir, const char* probe_name) {
    const std::string probe = platform_path_join(dir.empty() ? "." : dir, probe_name ? probe_name : ".write_probe");
    char chosen[kPlatformCreatedPathSize];
    int fd = platform_create_file(probe.c_str(), PlatformCreate::fresh_name, chosen, sizeof chosen);
    if (fd < 0) return false;
    close(fd);
    unlink(chosen);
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
    // Files go through the table, so a test can stop a removal half-way as a kill would.
    if (!S_ISDIR(st.st_mode)) return platform_remove(path);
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

std::string platform_last_error_text() { return platform_error_text(errno); }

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

// Names a replacing write tries for its temporary file before it gives up.
constexpr int kPlatformTempAttempts = 16;

// ---- Creating files ------------------------------------------------------------------
//
// Every file the program writes is created here, new: O_CREAT|O_EXCL never opens an entry
// that already exists, and so never a link planted under the name (a symbolic link is not
// followed, a hard link's other name never sees the data). What is at the name already is
// either removed first (the entry only: a link goes, what it points to stays), or left alone
// for the next free name, or, for a file that grows, kept only when it is a regular file with
// no other name.

static_assert(kPlatformErrorNotRegular == EMEDIUMTYPE, "the not-a-regular-file error is EMEDIUMTYPE");

// How often a name that something takes again between our removal and our creation is tried.
constexpr int kPlatformCreateAttempts = 8;
// Names "<stem>-<n><extension>" a fresh-name creation tries past the one it was given.
constexpr int kPlatformFreshNames = 99;

static int create_exclusive(const char* path, mode_t mode) {
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

// Removes the entry at path so a new file can take the name: a regular file or a link (the
// link itself, never what it names). Anything else (a folder, a device, a FIFO, a socket) is no
// file of ours to remove: the name stays taken.
static bool clear_name(const char* path) {
    struct stat st;
    if (lstat(path, &st) != 0) return errno == ENOENT;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
        return false;
    }
    return unlink(path) == 0 || errno == ENOENT;
}

static int create_replacing(const char* path, mode_t mode) {
    for (int attempt = 0; attempt < kPlatformCreateAttempts; ++attempt) {
        int fd = create_exclusive(path, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
        if (!clear_name(path)) return -1;
    }
    errno = EEXIST;
    return -1;
}

// "<stem>-<n><extension>" for n >= 2: the extension is the last dot of the file name part.
static bool numbered_name(const char* path, int n, char* out, size_t size) {
    const size_t length = strlen(path);
    const char* slash = strrchr(path, '/');
    const char* dot = strrchr(slash ? slash + 1 : path, '.');
    const size_t stem = dot && dot != (slash ? slash + 1 : path) ? size_t(dot - path) : length;
    const int written = snprintf(out, size, "%.*s-%d%s", static_cast<int>(stem), path, n, path + stem);
    return written > 0 && size_t(written) < size;
}

static int create_fresh(const char* path, mode_t mode, char* chosen, size_t chosen_size) {
    char name[kPlatformCreatedPathSize];
    for (int n = 1; n <= kPlatformFreshNames + 1; ++n) {
        if (n == 1) {
            if (snprintf(name, sizeof name, "%s", path) >= static_cast<int>(sizeof name)) break;
        } else if (!numbered_name(path, n, name, sizeof name)) {
            break;
        }
        int fd = create_exclusive(name, mode);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd >= 0 && chosen && chosen_size) snprintf(chosen, chosen_size, "%s", name);
        return fd;
    }
    errno = errno ? errno : ENAMETOOLONG;
    return -1;
}

// A file that grows across runs (a log) is appended to only while it is a regular file of its
// own; a link, or a file that another name shares, is replaced by a new one.
static int create_appending(const char* path, mode_t mode) {
    for (int attempt = 0; attempt < kPlatformCreateAttempts; ++attempt) {
        int fd = open(path, O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st;
            if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
                fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
                return fd;
            }
            close(fd);
            if (!clear_name(path)) return -1;
            continue;
        }
        if (errno == ELOOP || errno == ENXIO) {
            if (!clear_name(path)) return -1;   // a symbolic link goes; a FIFO without a reader stays
            continue;
        }
        if (errno != ENOENT) return -1;
        fd = create_exclusive(path, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

int platform_create_file(const char* path, PlatformCreate how, char* chosen, size_t chosen_size) {
    if (chosen && chosen_size) chosen[0] = '\0';
    if (!path || !*path) {
        errno = ENOENT;
        return -1;
    }
    int fd = -1;
    switch (how) {
        case PlatformCreate::replace: fd = create_replacing(path, 0644); break;
        case PlatformCreate::fresh_name: return create_fresh(path, 0644, chosen, chosen_size);
        case PlatformCreate::append: fd = create_appending(path, 0644); break;
        case PlatformCreate::private_new: fd = create_exclusive(path, 0600); break;
    }
    if (fd >= 0 && chosen && chosen_size) snprintf(chosen, chosen_size, "%s", path);
    return fd;
}

FILE* platform_create_stream(const char* path, PlatformCreate how, char* chosen, size_t chosen_size) {
    int fd = platform_create_file(path, how, chosen, chosen_size);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, how == PlatformCreate::append ? "a" : "w");
    if (!file) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

static int posix_open_write(const char* path) { return platform_create_file(path, PlatformCreate::replace); }
static int posix_open_new(const char* path) { return platform_create_file(path, PlatformCreate::private_new); }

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

static bool posix_sync(int handle) { return fsync(handle) == 0; }
static bool posix_close(int handle) { return close(handle) == 0; }
static bool posix_rename(const char* from, const char* to) { return rename(from, to) == 0; }
static bool posix_remove(const char* path) { return unlink(path) == 0; }
static bool posix_link(const char* existing, const char* new_path) { return link(existing, new_path) == 0; }

// Opened without blocking, so a FIFO (or a device) planted at the name cannot hold the
// program at the open, and refused unless it is a regular file; the reads then block again as
// a regular file's always may.
static int posix_open_read(const char* path) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool dir = S_ISDIR(st.st_mode);
        close(fd);
        errno = dir ? EISDIR : kPlatformErrorNotRegular;   // something is there, but not a file to read
        return -1;
    }
    fcntl(fd, F_SETFL, 0);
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

std::string platform_read_failure_text(const std::string& path) {
    errno = 0;
    const int h = platform_open_read(path.c_str());
    if (h < 0) return platform_error_text(errno);
    platform_close(h);
    return "it could not be read";
}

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

// The temporary file of a replacing write: a name of its own in the target's folder, created
// new (O_EXCL, O_NOFOLLOW), so it is never a file that already exists nor a link planted under
// its name, through which the data would land elsewhere. "<path>.tmp" is taken when it is free;
// a name that is taken (a planted link, a copy left by a killed run, another writer's file) is
// passed over for one naming this process and a count. *tmp gets the name, the handle is
// returned (< 0 when no name could be had, errno telling why).
static int open_temporary(const PlatformFileOps* ops, const std::string& path, std::string* tmp) {
    static unsigned g_temp_count = 0;
    auto open_new = ops->open_new ? ops->open_new : posix_open_new;
    *tmp = path + ".tmp";
    for (int attempt = 0; attempt < kPlatformTempAttempts; ++attempt) {
        if (attempt > 0)
            *tmp = path + ".tmp-" + std::to_string(static_cast<long>(getpid())) + "-" + std::to_string(++g_temp_count);
        errno = 0;
        int h = open_new(tmp->c_str());
        if (h >= 0 || errno != EEXIST) return h;
    }
    return -1;
}

// The temporary file written in full; the step that failed, or done.
static PlatformWriteStep write_temporary(const PlatformFileOps* ops, const std::string& path, std::string* tmp,
                                         const void* data, size_t size, int* error) {
    int h = open_temporary(ops, path, tmp);
    if (h < 0) {
        *error = errno;
        return kPlatformWriteOpen;
    }
    PlatformWriteStep step = write_sync_close(ops, h, data, size, error);
    if (step != kPlatformWriteDone) ops->remove(tmp->c_str());
    return step;
}

static bool write_outcome(PlatformWriteStep step, int error, PlatformWriteStep* failed, int* error_out) {
    if (failed) *failed = step;
    if (error_out) *error_out = step == kPlatformWriteDone ? 0 : error;
    return step == kPlatformWriteDone;
}

// The rename replaces the entry named `path` itself: when that entry is a symbolic link, the
// link is replaced by the new file and what it pointed to is left alone. Writing through the
// link instead would let a link planted in the player's folder aim the write at any file the
// program may write; refusing would lose the save. So the data always lands in the folder the
// program was told to write.
bool platform_write_file_atomic(const std::string& path, const void* data, size_t size, PlatformWriteStep* failed,
                                int* error_out) {
    const PlatformFileOps* ops = g_file_ops;
    std::string tmp;
    int error = 0;
    PlatformWriteStep step = write_temporary(ops, path, &tmp, data, size, &error);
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
    std::string tmp;
    const std::string backup = path + ".bak";
    int error = 0;
    PlatformWriteStep step = write_temporary(ops, path, &tmp, data, size, &error);
    if (step != kPlatformWriteDone) return write_outcome(step, error, failed, error_out);

    bool moved = false;
    uint64_t current_size = 0, backup_size = 0;
    // Only a regular file of our own becomes the backup: a link there is replaced below, and a
    // backup made of it would point where the link points.
    const bool current = platform_is_regular_file(path) && !platform_is_symlink(path);
    const bool current_damaged = current && platform_file_size(path, &current_size) && current_size != size;
    const bool backup_sound =
        !platform_is_symlink(backup) && platform_file_size(backup, &backup_size) && backup_size == size;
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

int platform_open_append(const std::string& path) { return platform_create_file(path.c_str(), PlatformCreate::append); }

std::string platform_error_text(int error_number) {
    if (error_number == 0) return "unknown error";
    if (error_number == kPlatformErrorNotRegular) return "not a regular file (a FIFO, a socket or a device)";
    return std::strerror(error_number);
}

// ---- Advisory locks -----------------------------------------------------------------

// flock, not fcntl: an fcntl lock belongs to the process, so a second open in the same process
// would get it too and a process could not tell it already runs; a flock lock belongs to the
// open handle. It is taken on the folder itself, not on a file in it: a folder cannot be a
// planted link's target by name once it is open, nor share its entry with another name, so
// nothing put at the record's name can make the lock fail or land on another file.
PlatformLockResult platform_lock_folder(const std::string& folder, const char* record_name, int* handle,
                                        long* holder) {
    if (holder) *holder = 0;
    const std::string dir = folder.empty() ? std::string(".") : folder;
    const std::string record = platform_path_join(dir, record_name ? record_name : "");
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return PlatformLockResult::failed;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK && holder && record_name && *record_name) {
            std::vector<uint8_t> text;
            if (platform_read_file_head(record, 31, &text)) {
                text.push_back(0);
                *holder = std::strtol(reinterpret_cast<const char*>(text.data()), nullptr, 10);
            }
        }
        close(fd);
        errno = error;
        return error == EWOULDBLOCK ? PlatformLockResult::held_elsewhere : PlatformLockResult::failed;
    }
    // The holder's id, for the message of the next one who asks; the lock holds without it.
    if (record_name && *record_name) {
        int out = platform_create_file(record.c_str(), PlatformCreate::replace);
        if (out >= 0) {
            const std::string id = std::to_string(static_cast<long>(getpid())) + "\n";
            const bool recorded = write(out, id.data(), id.size()) == ssize_t(id.size());
            (void)recorded;
            close(out);
        }
    }
    *handle = fd;
    return PlatformLockResult::acquired;
}

bool platform_process_running(long pid) {
    if (pid <= 0 || pid > long(INT_MAX)) return false;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// "<target>.tmp" and "<target>.tmp-<pid>-<count>": the names the replacing write gives its
// temporary file. The target's name goes to *target, the process id to *pid (0 for ".tmp").
static bool temporary_name(const std::string& name, std::string* target, long* pid) {
    const size_t at = name.rfind(".tmp");
    if (at == std::string::npos || at == 0) return false;
    *target = name.substr(0, at);
    *pid = 0;
    if (at + 4 == name.size()) return true;
    const char* rest = name.c_str() + at + 4;
    if (*rest++ != '-' || !isdigit(static_cast<unsigned char>(*rest))) return false;
    char* end = nullptr;
    const long id = std::strtol(rest, &end, 10);
    if (*end++ != '-' || !isdigit(static_cast<unsigned char>(*end))) return false;
    while (isdigit(static_cast<unsigned char>(*end))) ++end;
    if (*end) return false;
    *pid = id;
    return true;
}

int platform_remove_stale_temporaries(const std::string& dir, bool (*is_own_file)(const std::string& name)) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return 0;
    std::vector<std::string> names;
    while (struct dirent* e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
    int removed = 0;
    for (const std::string& name : names) {
        std::string target;
        long pid = 0;
        if (!temporary_name(name, &target, &pid) || !is_own_file || !is_own_file(target)) continue;
        // A copy that still runs may be writing it; this process, just started, writes nothing yet.
        if (pid != 0 && pid != static_cast<long>(getpid()) && platform_process_running(pid)) continue;
        const std::string path = platform_path_join(dir, name);
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        if (g_file_ops->remove(path.c_str())) ++removed;
    }
    return removed;
}

void platform_unlock_file(int handle) {
    if (handle >= 0) close(handle);  // closing the only handle releases the lock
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

static std::string format_time(time_t when, const char* format, bool utc) {
    struct tm parts;
    if (!(utc ? gmtime_r(&when, &parts) : localtime_r(&when, &parts))) return std::string();
    char buf[128];
    size_t n = strftime(buf, sizeof buf, format, &parts);
    return std::string(buf, n);
}

std::string platform_utc_stamp(const char* format) { return format_time(time(nullptr), format, true); }
std::string platform_local_stamp(const char* format) { return format_time(time(nullptr), format, false); }
std::string platform_local_time_text(int64_t unix_seconds, const char* format) {
    return format_time(static_cast<time_t>(unix_seconds), format, false);
}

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
