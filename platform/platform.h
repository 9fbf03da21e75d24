// The operating-system layer. This folder is the only code that knows the OS: paths, files,
// directories, clocks, the environment and processes all come through here, so a test can
// swap in a file layer that fails on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// ---- Paths and directories -------------------------------------------------------------
std::string platform_executable_path();      // full path of the running program ("" if unknown)
// Makes platform_executable_path answer `path` instead (null restores the real answer), so a
// test can give the program a folder of its own.
void platform_override_executable_path(const char* path);
std::string platform_executable_dir();       // its directory, without a trailing slash
std::string platform_full_path(const std::string& path);   // absolute, "." and ".." folded
std::string platform_working_dir();
bool platform_set_working_dir(const std::string& path);
std::string platform_path_join(const std::string& dir, const std::string& name);
std::string platform_path_dir(const std::string& path);     // "" when there is no slash
std::string platform_path_file(const std::string& path);    // the part after the last slash
// Paths that come from outside (config files, pickers, packages written on another system)
// may separate folders with either slash; these two take both.
bool platform_is_path_separator(char c);
size_t platform_path_name_start(const char* path);   // just past the last separator, 0 without one
// The user's local application-data directory: $XDG_DATA_HOME, else ~/.local/share.
std::string platform_local_data_dir();

bool platform_file_exists(const std::string& path);         // any kind of entry
bool platform_is_dir(const std::string& path);
bool platform_is_regular_file(const std::string& path);
bool platform_is_symlink(const std::string& path);          // the entry itself is a symbolic link
// `path` relative to `base`, both made canonical as far as they exist (links resolved), then
// compared by their components; "" when there is no such path.
std::string platform_relative_path(const std::string& path, const std::string& base);
bool platform_file_size(const std::string& path, uint64_t* size_out);
bool platform_file_readable(const std::string& path);       // a regular file that opens for reading
// True when both paths name one existing file (the same file system entry, through any link).
bool platform_same_file(const std::string& a, const std::string& b);
// What a path names after following links: its kind, size and last-write time. `error` when
// the question itself failed (a permission, an I/O error), as opposed to nothing being there.
enum class PlatformEntryKind { missing, regular, directory, other, error };
struct PlatformFileStatus {
    PlatformEntryKind kind;
    uint64_t size;           // regular files; 0 otherwise
    int64_t write_time_ns;   // last modification, nanoseconds since the epoch
};
PlatformFileStatus platform_file_status(const std::string& path);
bool platform_dir_writable(const std::string& dir);         // a real write probe, then removed
// The same with a probe of the given name: created new beside anything already there (never
// through a link planted at the name, which is left alone), then removed.
bool platform_probe_dir_writable(const std::string& dir, const char* probe_name);
bool platform_make_dir(const std::string& path);            // true when it exists afterwards
bool platform_make_dirs(const std::string& path);           // every missing parent too
// Creates one new directory that only its owner may enter; false when anything already exists
// at the path (or it cannot be made), so the caller knows the directory is its own.
bool platform_make_dir_exclusive(const std::string& path);
// Removes an empty directory.
bool platform_remove_dir(const std::string& path);
// Removes a directory and everything below it without following symbolic links (a link is
// removed, never what it points to). A missing path counts as removed. False when something
// could not be removed; the rest is still removed. Files go through the table's remove.
bool platform_remove_tree(const std::string& path);
// The operating system's description of the error of the last failed call here.
std::string platform_last_error_text();

struct PlatformDirEntry {
    std::string name;
    bool is_dir;
};
// Lists a directory (without "." and ".."), sorted by name. False when it cannot be read.
bool platform_list_dir(const std::string& path, std::vector<PlatformDirEntry>* out);

// ---- Creating files ------------------------------------------------------------------
// The one way a file is created for writing. The file is always a new one, made with
// O_CREAT|O_EXCL|O_NOFOLLOW: a symbolic link or a hard link planted at the name is never
// written through. How a name that is taken is handled:
enum class PlatformCreate {
    replace,       // the entry there (a regular file or a link) is removed first; a folder,
                   // a device, a FIFO or a socket there is left, and the creation fails
    fresh_name,    // left alone: "<stem>-2<extension>", "-3"... up to 100 is taken instead
    append,        // kept and appended to while it is a regular file with no other name;
                   // a link or a shared (hard-linked) file is replaced by a new file
    private_new,   // must be free; owner-only permissions
};
// The size of a buffer that holds any name platform_create_file chooses.
constexpr size_t kPlatformCreatedPathSize = 1024;
// A handle for the table's write/sync/close (a plain descriptor), < 0 with errno on failure.
// *chosen (when given) receives the name the file got. Allocates nothing: the crash paths
// create their reports through it.
int platform_create_file(const char* path, PlatformCreate how, char* chosen = nullptr, size_t chosen_size = 0);
// The same as a stdio stream ("w", or "a" for append); null with errno on failure.
std::FILE* platform_create_stream(const char* path, PlatformCreate how, char* chosen = nullptr,
                                  size_t chosen_size = 0);
// errno after a read refused because the name is not a regular file (a FIFO, a socket, a
// device); platform_error_text says so.
constexpr int kPlatformErrorNotRegular = 124;   // EMEDIUMTYPE: no open of a path gives it

// Removes, in `dir`, the temporary files of the replacing write ("<name>.tmp" and
// "<name>.tmp-<process id>-<count>") that no running copy can own: those whose <name> the
// caller's is_own_file accepts, and whose process (when named) is not running or is this one.
// To be called with the folder's lock held, before this process writes there. Anything else
// (other names, directories, a running process's temporaries) is left. The count removed.
int platform_remove_stale_temporaries(const std::string& dir, bool (*is_own_file)(const std::string& name));

// ---- Files ---------------------------------------------------------------------------
// Every file read and write goes through a table of operations, so tests can make a chosen
// step fail.
struct PlatformFileOps {
    int (*open_write)(const char* path);                       // returns a handle, < 0 on failure
    long long (*write)(int handle, const void* data, size_t size);   // bytes written, < 0 on error
    bool (*sync)(int handle);
    bool (*close)(int handle);
    bool (*rename)(const char* from, const char* to);         // replaces "to" atomically
    bool (*remove)(const char* path);
    bool (*link)(const char* existing, const char* new_path);  // hard link; false if unsupported
    // Members added later; a table that leaves them null gets the real operation.
    // Reads a whole file into *out: a PlatformReadResult.
    int (*read_file)(const char* path, std::vector<uint8_t>* out);
    // Creates a file that must not exist yet, readable and writable by its owner only; a
    // handle for write/sync/close, < 0 on failure.
    int (*open_new)(const char* path);
    // Opens a regular file for reading: a handle for read/size/close, < 0 when it cannot be
    // opened (missing, unreadable, not a regular file), with errno telling which.
    int (*open_read)(const char* path) = nullptr;
    // Reads up to size bytes at offset: the bytes read (0 at the end), < 0 on error.
    long long (*read)(int handle, uint64_t offset, void* data, size_t size) = nullptr;
    // The open file's size in bytes, < 0 when it cannot be told.
    long long (*size)(int handle) = nullptr;
};
enum PlatformReadResult : int {
    kPlatformReadOk = 0,
    kPlatformReadMissing = 1,   // nothing at the path
    kPlatformReadFailed = 2,    // something is there but could not be read (or is not a file)
};
const PlatformFileOps* platform_file_ops();
// Installs another table (nullptr restores the real one). Returns the previous table.
const PlatformFileOps* platform_set_file_ops(const PlatformFileOps* ops);

// The reading operations of the table in use, the real ones where it leaves them null.
int platform_open_read(const char* path);
long long platform_read_at(int handle, uint64_t offset, void* data, size_t size);
long long platform_open_file_size(int handle);
bool platform_close(int handle);
// Why `path` cannot be opened for reading, in words for a message ("No such file or
// directory", "Is a directory", "not a regular file (a FIFO, a socket or a device)"...), asked
// again without blocking; "it could not be read" when it opens now.
std::string platform_read_failure_text(const std::string& path);

// Reads a whole file. False (and out untouched) when it is missing or cannot be read.
bool platform_read_file(const std::string& path, std::vector<uint8_t>* out);
// Reads the first max_size bytes of a regular file (all of a shorter one). False (and out
// untouched) when it is missing, not a regular file or cannot be read.
bool platform_read_file_head(const std::string& path, uint64_t max_size, std::vector<uint8_t>* out);
// Reads a whole regular file of at most max_size bytes. The size is taken from the file's
// status before anything is allocated, so a huge (or sparse) file is refused without reading.
enum class PlatformReadStatus { ok, cannot_open, too_large, cannot_read };
PlatformReadStatus platform_read_file_limited(const std::string& path, uint64_t max_size,
                                              std::vector<uint8_t>* out);
// The same, telling a missing file from one that exists but cannot be read.
PlatformReadResult platform_read_file_checked(const std::string& path, std::vector<uint8_t>* out);
// The step at which a write failed.
enum PlatformWriteStep : int {
    kPlatformWriteDone = 0,
    kPlatformWriteOpen,
    kPlatformWriteData,     // fewer bytes written than given
    kPlatformWriteSync,
    kPlatformWriteClose,
    kPlatformWriteRename,
    kPlatformWriteBackup,   // the current file could not become the backup
};
// Writes a temporary file beside "path", flushes it to disk and renames it over "path". The
// temporary file is created new through the table's open_new (never an existing file, never
// through a link): "path.tmp" when that name is free, else "path.tmp-<process id>-<count>".
// A link at "path" is replaced by the new file, never written through. On any failure the
// temporary file is removed, "path" is left as it was, and false is returned (with the
// failed step in *failed and the system's error number in *error when given; a short write
// without one counts as ENOSPC, the disk full).
bool platform_write_file_atomic(const std::string& path, const void* data, size_t size,
                                PlatformWriteStep* failed = nullptr, int* error = nullptr);
// The same, keeping the file it replaces as "path.bak": the current file gets that second
// name (a hard link, so it stays under its own name until the rename replaces it in one step;
// where links are not available it is moved there, and moved back when the rename fails). A
// current file of another size than the new data never replaces a backup of the new data's
// size: a damaged file does not push out the sound copy.
bool platform_write_file_atomic_with_backup(const std::string& path, const void* data, size_t size,
                                            PlatformWriteStep* failed = nullptr, int* error = nullptr);
// Creates "path", which must not exist, with owner-only permissions, writes the data and
// flushes it to disk. A file it created but could not complete is removed again.
bool platform_write_new_file(const std::string& path, const void* data, size_t size);
bool platform_rename(const std::string& from, const std::string& to);
bool platform_remove(const std::string& path);
// Opens `path` for appending (created when missing): a handle for the table's write and close,
// < 0 on failure.
int platform_open_append(const std::string& path);
// The system's text for an error number (errno after a failed call above): "unknown error"
// for 0, so a message never claims "Success" for a failure the layer did not explain.
std::string platform_error_text(int error_number);

// ---- Advisory locks -----------------------------------------------------------------
// A lock on a folder, held by an open handle: the kernel releases it when the handle is
// closed or the process ends in any way, a crash or a kill included, so no stale lock outlives
// its holder. A second handle on the same folder, in this process or another, does not get it,
// whatever path names the folder. The holder's process id is written into the record file
// `record_name` in the folder (created new, never through a link; the lock holds without it),
// so a refused caller can say who holds it.
enum class PlatformLockResult { acquired, held_elsewhere, failed };
// *handle receives the lock's handle when acquired; *holder (when given) the holder's process
// id as the record gives it (0 when unknown) when the lock is held elsewhere.
PlatformLockResult platform_lock_folder(const std::string& folder, const char* record_name, int* handle,
                                        long* holder = nullptr);
// True when a process of that id exists (ours included).
bool platform_process_running(long pid);
void platform_unlock_file(int handle);

// ---- Time ----------------------------------------------------------------------------
uint64_t platform_perf_counter();            // monotonic
uint64_t platform_perf_frequency();          // counts per second
uint64_t platform_monotonic_ns();            // the monotonic clock in nanoseconds
uint32_t platform_ticks_ms();                // milliseconds since the first call, monotonic
double platform_process_cpu_seconds();       // processor time used by this process
void platform_sleep_ms(uint32_t ms);
// Wall-clock time in whole seconds since 1970.
int64_t platform_unix_seconds();
// Wall-clock time as a UTC stamp formatted with strftime's format.
std::string platform_utc_stamp(const char* format);
std::string platform_local_stamp(const char* format);
// A given wall-clock time (seconds since 1970) in local time; empty when it cannot be converted
// or does not fit.
std::string platform_local_time_text(int64_t unix_seconds, const char* format);

// ---- Environment ---------------------------------------------------------------------
// nullptr when unset. The pointer stays valid until the variable is next changed.
const char* platform_getenv(const char* name);
bool platform_setenv(const char* name, const char* value);
bool platform_unsetenv(const char* name);

// ---- Processes -----------------------------------------------------------------------
long platform_process_id();
// Runs argv[0] (searched on PATH) with the given arguments, no shell involved, and waits.
// Standard output is captured into *out when out is given. Returns the exit code, or -1 when
// the program could not be started.
int platform_run_process(const std::vector<std::string>& argv, std::string* out);
// True when a program of that name is found on PATH.
bool platform_find_program(const std::string& name);
// The path of the first regular, executable file of that name on PATH ("" when none); a name
// with a slash is taken as it is.
std::string platform_find_program_path(const std::string& name);
// Runs argv[0] (searched on PATH) in `dir` (empty: the current directory), no shell involved,
// with its standard output on a pipe read line by line: each line (line feed removed, carriage
// returns dropped, at most kPlatformLineLimit characters kept) goes to on_line, a last line
// without a line feed too. Standard error and input are shared. Returns the exit code
// (128 + the signal when a signal ended it), or -1 when the program could not be started.
constexpr size_t kPlatformLineLimit = 1023;
int platform_run_process_lines(const std::vector<std::string>& argv, const std::string& dir,
                               void (*on_line)(const std::string& line, void* user), void* user);
// Starts argv[0] in `dir` detached from this process (its own session; it outlives us and is
// never waited for). True when the program was started.
bool platform_spawn_detached(const std::vector<std::string>& argv, const std::string& dir);
