// Fixed capacities and magic numbers of the mod and package system, in one place.
#pragma once

#include <cstdint>

// ---- Identifiers --------------------------------------------------------------------------
// Ids travel to a launcher in 96-byte text fields and versions in 32-byte ones, both with a
// terminating zero; anything longer would arrive cut and no longer name its package, so the
// manifest refuses it.
constexpr uint32_t kModIdMaxBytes = 95;
constexpr uint32_t kModVersionMaxBytes = 31;
constexpr uint32_t kModSha256HexDigits = 64;
constexpr uint32_t kModSha1HexDigits = 40;

// The one package the system builds itself; no archive may bring a package of that id.
constexpr const char* kModEngineOwnedId = "velkor.diagnostics.coverage";
constexpr const char* kModEngineOwnedMessage =
    "Coverage Capture is an engine-owned mod; it cannot be replaced by a package.";

// ---- Manifest values ----------------------------------------------------------------------
// (a variant holds at most kVariantBootPokes boot pokes, runtime/program_registry.h)
constexpr uint32_t kModBootPokeAddressMax = 0xFFFFFF;  // a 24-bit bus address
constexpr uint32_t kModWramSize = 0x20000;             // the console's 128 KiB of work RAM
constexpr uint32_t kModBootEntryLimit = 0x1000000;     // boot entries are below this

// ---- Package archives ---------------------------------------------------------------------
constexpr const char* kModArchiveExtension = ".snesmod";
constexpr const char* kModManifestName = "manifest.toml";
constexpr const char* kModStagingPrefix = ".staging-";
constexpr uint32_t kZipMaxEntries = 4096;
constexpr uint64_t kZipMaxArchiveBytes = 0x10000000;   // 256 MiB for the archive file
constexpr uint64_t kZipMaxExpandedBytes = 0x10000000;  // and for all members expanded
constexpr uint32_t kZipMaxNameBytes = 512;

// Record layouts of the ZIP format (all numbers little-endian).
constexpr uint32_t kZipEndSignature = 0x06054b50;
constexpr uint32_t kZipEndRecordBytes = 22;
constexpr uint32_t kZipMaxCommentBytes = 65535;
constexpr uint32_t kZipCentralSignature = 0x02014b50;
constexpr uint32_t kZipCentralRecordBytes = 46;
constexpr uint32_t kZipLocalSignature = 0x04034b50;
constexpr uint32_t kZipLocalHeaderBytes = 30;
constexpr uint16_t kZipMethodStored = 0;
constexpr uint16_t kZipMethodDeflate = 8;
constexpr uint16_t kZipFlagEncrypted = 0x0001;
