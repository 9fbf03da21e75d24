// Fixed capacities and magic numbers of the mod and package system, in one place: the
// sizes of the texts that travel to a launcher or the variant registry, and reserved ids.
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

// A package variant travels to the variant registry in 64-byte text fields and its patch path
// in a 1024-byte one (runtime/program_registry.h); a text that does not fit would arrive cut,
// and two variants sharing a cut prefix would land on one record.
constexpr uint32_t kModVariantTextMaxBytes = 63;
constexpr uint32_t kModVariantPatchPathMaxBytes = 1023;

// ---- The mods root ------------------------------------------------------------------------
constexpr const char* kModPackagesDirName = "packages";
constexpr const char* kModStateFileName = "state.toml";
// The state file is written here first and renamed over the real one.
constexpr const char* kModStateTempName = "state.toml.tmp";
// A state file that held what the reader could not take is kept under this name (then ".2",
// ".3" ..., each copy numbered above the ones before) before it is first written over; the
// newest few copies are kept.
constexpr const char* kModStateDamagedName = "state.toml.damaged";
constexpr uint32_t kModStateDamagedCopies = 5;
constexpr uint32_t kModStateDamagedNumberLimit = 999999999;  // the numbers have at most nine digits

// ---- Resources ----------------------------------------------------------------------------
// (a ROM's copier header is the host's rule, base/hash.h)
constexpr uint64_t kModRomMaxBytes = 0x4000000;  // 64 MiB: a ROM identity check hashes no more
constexpr int kModRomVerifyMessageBytes = 256;   // the host's explanation of a wrong ROM

// ---- Manifest values ----------------------------------------------------------------------
// (a variant holds at most kVariantBootPokes boot pokes, runtime/program_registry.h)
constexpr uint32_t kModBootPokeAddressMax = 0xFFFFFF;  // a 24-bit bus address
constexpr uint32_t kModWramSize = 0x20000;             // the console's 128 KiB of work RAM
constexpr uint32_t kModBootEntryLimit = 0x1000000;     // boot entries are below this

// ---- Package archives ---------------------------------------------------------------------
constexpr const char* kModArchiveExtension = ".snesmod";
constexpr const char* kModManifestName = "manifest.toml";
constexpr const char* kModStagingPrefix = ".staging-";
// A replaced version waits here, outside "packages", until its successor is published.
constexpr const char* kModSetAsidePrefix = ".replaced-";
// A version being removed waits here, outside "packages", while its files are deleted.
constexpr const char* kModRemovedPrefix = ".removed-";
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
