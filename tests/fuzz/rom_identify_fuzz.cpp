// ROM images as the start-up sees them (host/rom_select.h): identification against the known
// dumps, the header description and the first look at a file (archive signatures, copier
// headers, sizes). What must hold: every status is one of the five, every message fits its
// buffer and ends, and a file too small for the loader is never accepted.
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstring>

#include "base/hash.h"
#include "host/rom_select.h"
#include "runtime/game_info.h"

namespace {

std::vector<uint8_t> seed_image() {
    std::vector<uint8_t> rom(0x8000, 0xEA);
    const char title[] = "FUZZ SEED IMAGE      ";
    std::memcpy(&rom[0x7FC0], title, 21);
    rom[0x7FD5] = 0x20, rom[0x7FD6] = 0x02, rom[0x7FD7] = 0x05, rom[0x7FD8] = 0x03, rom[0x7FD9] = 0x01;
    rom[0x7FFC] = 0x00, rom[0x7FFD] = 0x80;
    const uint16_t sum = rom_checksum(rom.data(), rom.size());
    rom[0x7FDC] = uint8_t(~sum), rom[0x7FDD] = uint8_t(~sum >> 8), rom[0x7FDE] = uint8_t(sum),
    rom[0x7FDF] = uint8_t(sum >> 8);
    return rom;
}

// The seed's own digest is a known dump, so a mutation can still match it.
const std::string& seed_sha256() {
    static std::string hex;
    if (hex.empty()) {
        const std::vector<uint8_t> rom = seed_image();
        uint8_t digest[32];
        sha256_digest(rom.data(), rom.size(), digest);
        char text[65];
        for (int i = 0; i < 32; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
        hex = text;
    }
    return hex;
}

}  // namespace

void fuzz_seeds(FuzzSeeds* seeds) {
    const std::vector<uint8_t> rom = seed_image();
    seeds->add("lorom.sfc", rom);
    std::vector<uint8_t> copier(512, 0);
    copier.insert(copier.end(), rom.begin(), rom.end());
    seeds->add("copier.smc", copier);
    seeds->add("zip.bin", {'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0});
}

void fuzz_one(const uint8_t* data, size_t size) {
    const RomKnownDump rows[] = {{"Seed", seed_sha256().c_str(), "", "", ""}, {"Any", "", "", "12345678", "a note"}};
    char message[1536];
    RomCheckResult result;
    for (const char* title : {"Kestrava", static_cast<const char*>(nullptr)}) {
        const int status =
            rom_identify(data, size, rows, 2, seed_sha256().c_str(), title, "hint", &result, message, sizeof message);
        FUZZ_CHECK(status >= 0 && status <= 4);
        FUZZ_CHECK(std::memchr(message, 0, sizeof message) != nullptr);
        FUZZ_CHECK(std::strlen(result.sha256) == (size ? 64u : 0u));
    }
    char description[320];
    for (int hint = 0; hint < 2; ++hint) {
        rom_header_describe(data, size, hint, description, sizeof description);
        FUZZ_CHECK(std::memchr(description, 0, sizeof description) != nullptr);
    }
    const std::string path = fuzz_dir() + "/r.sfc";
    fuzz_write_file(path, data, size);
    const int check = rom_image_check(path.c_str(), rows, 2, "Kestrava", message, sizeof message);
    if (size < kRomSmallestImage) FUZZ_CHECK(check != kRomAccepted);
    FUZZ_CHECK((check == kRomAccepted) == (message[0] == '\0'));
}
