# The accepted dump's identity comes from the top-level cache variables KESTRAVA_ROM_SHA256 and
# KESTRAVA_ROM_CRC32 (placeholders by default); the descriptor and the module carry them in
# lower case.
string(TOLOWER "${KESTRAVA_ROM_SHA256}" kestrava_rom_sha256_lc)
string(TOLOWER "${KESTRAVA_ROM_CRC32}" kestrava_rom_crc32_lc)
target_compile_definitions(${KESTRAVA_TARGET} PRIVATE
    KESTRAVA_ROM_SHA256="${kestrava_rom_sha256_lc}"
    KESTRAVA_ROM_CRC32="${kestrava_rom_crc32_lc}")
