// Crash dump files, "crash_minidump_<UTC time>.dmp": what a crash left of the process, to be
// read after the fact (tools/crash_dump_read prints one).
//
// Layout, every number little-endian:
//
//   header   char magic[8] = "KSCRDMP\0", u32 version (1), u32 record count
//   record   u32 type, u32 payload bytes, payload
//
// Records, in the order they are written (a reader skips types it does not know):
//
//   1 process    five texts, each a u16 length and its bytes: reason, game, version,
//                build id (hexadecimal), UTC time ("%Y%m%d_%H%M%S")
//   2 fault      u32 signal, s32 si_code, s32 access (-1 unknown, 0 read, 1 write, 2 execute),
//                u32 thread id, u64 fault address, u64 pc, u64 sp, u64 fp          (48 bytes)
//   3 registers  u32 count, then count x (char name[8], NUL-padded; u64 value)
//   4 frames     u32 count, then count x (u64 pc, u64 module base, u16 name length, name,
//                u16 module length, module path); innermost first; the name is the exported
//                symbol as linked (mangled), empty when none covers the pc
//   5 memory     u64 start address, u32 role (0 around the stack pointer, 1 around the fault
//                address), then the bytes (payload bytes - 12); one record per readable page
//                piece, unreadable pieces are left out
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PlatformCrashContext;

constexpr char kCrashDumpMagic[8] = {'K', 'S', 'C', 'R', 'D', 'M', 'P', '\0'};
constexpr uint32_t kCrashDumpVersion = 1;
enum CrashDumpRecord : uint32_t {
    kDumpProcess = 1,
    kDumpFault = 2,
    kDumpRegisters = 3,
    kDumpFrames = 4,
    kDumpMemory = 5,
};
enum CrashDumpMemoryRole : uint32_t { kDumpMemoryStack = 0, kDumpMemoryFault = 1 };
// The memory kept: from 512 bytes below the stack pointer (the red zone and the frame being
// built) up to 8 KB in all, and 256 bytes on each side of the fault address.
constexpr uint64_t kDumpStackBelow = 512;
constexpr uint64_t kDumpStackBytes = 8192;
constexpr uint64_t kDumpFaultAround = 256;

struct CrashDumpIdentity {
    const char* reason;
    const char* game;
    const char* version;
    const char* build_id;
    const char* utc_time;
};

// Writes a dump of the context (symbols and memory are read here) into a file created new by
// the platform (`how` says what a name already taken gets; *written receives the name used),
// written through the platform's file operations. False when the file could not be written
// completely; the caller removes it.
bool crash_dump_write(const char* path, const PlatformCrashContext* context, const CrashDumpIdentity& identity,
                      PlatformCreate how = PlatformCreate::replace, char* written = nullptr, size_t written_size = 0);

// ---- reading -----------------------------------------------------------------------------
struct CrashDumpFrame {
    uint64_t pc = 0;
    uint64_t module_base = 0;
    std::string name;
    std::string module;
};
struct CrashDumpMemory {
    uint64_t address = 0;
    uint32_t role = 0;
    std::vector<uint8_t> bytes;
};
struct CrashDump {
    uint32_t version = 0;
    std::string reason, game, game_version, build_id, utc_time;
    bool has_fault = false;
    uint32_t signal = 0;
    int32_t code = 0;
    int32_t access = -1;
    uint32_t tid = 0;
    uint64_t fault_address = 0, pc = 0, sp = 0, fp = 0;
    std::vector<std::pair<std::string, uint64_t>> registers;
    std::vector<CrashDumpFrame> frames;
    std::vector<CrashDumpMemory> memory;
};

// Parses a whole dump. False with a message for a file that is not a dump, has another
// version, or whose records run past their lengths or the file.
bool crash_dump_parse(const uint8_t* data, size_t size, CrashDump* out, std::string* error);
