// The save RAM file and its backup (services/save_ram.h), read at start-up and written back.
// The input's first byte says which files exist, the next two where the file ends and the
// backup begins. What must hold: a file of the right size is what loads, else such a backup;
// the save that follows writes what was loaded, leaves no temporary file, and keeps a sound
// backup in place of a damaged file.
#include "fuzz/saves_machine.h"

#include "console/runtime_init.h"
#include "platform/platform.h"
#include "services/save_ram.h"

namespace {

uint32_t sram_bytes() {
    fuzz_saves_machine();
    platform_make_dirs("saves");
    return runtime_sram_size();
}

}  // namespace

void fuzz_seeds(FuzzSeeds* seeds) {
    const uint32_t size = sram_bytes();
    // The save writes the file; a second save keeps the first as the backup.
    uint8_t* sram = runtime_sram();
    for (uint32_t i = 0; i < size; i++) sram[i] = uint8_t(i * 29 + 3);
    if (sram_save(saves_files()) != 1) fuzz_fail("cannot save the seed");
    sram[0] ^= 0xFF;
    if (sram_save(saves_files()) != 1) fuzz_fail("cannot save the seed");
    const std::vector<uint8_t> file = saves_file_bytes("saves/save.srm");
    const std::vector<uint8_t> backup = saves_file_bytes("saves/save.srm.bak");
    for (uint8_t flags : {3, 1}) {
        std::vector<uint8_t> input = {flags, uint8_t(file.size()), uint8_t(file.size() >> 8)};
        input.insert(input.end(), file.begin(), file.end());
        if (flags & 2) input.insert(input.end(), backup.begin(), backup.end());
        seeds->add(flags & 2 ? "file_and_backup.bin" : "file.bin", input);
    }
}

void fuzz_one(const uint8_t* data, size_t size) {
    const uint32_t sram_size = sram_bytes();
    if (size < 3) return;
    const size_t split = std::min<size_t>(size - 3, size_t(data[1]) | size_t(data[2]) << 8);
    const std::vector<uint8_t> file(data + 3, data + 3 + split), backup(data + 3 + split, data + size);
    const bool with_file = data[0] & 1, with_backup = data[0] & 2;
    platform_remove("saves/save.srm");
    platform_remove("saves/save.srm.bak");
    if (with_file) saves_write_bytes("saves/save.srm", file);
    if (with_backup) saves_write_bytes("saves/save.srm.bak", backup);
    sram_load(saves_files());
    const std::vector<uint8_t> loaded(runtime_sram(), runtime_sram() + sram_size);
    const bool file_sound = with_file && file.size() == sram_size;
    const bool backup_sound = with_backup && backup.size() == sram_size;
    if (file_sound) {
        FUZZ_CHECK(loaded == file);
    } else if (backup_sound) {
        FUZZ_CHECK(loaded == backup);
    }
    FUZZ_CHECK(sram_save(saves_files()) == 1);
    FUZZ_CHECK(saves_file_bytes("saves/save.srm") == loaded);
    FUZZ_CHECK(!platform_file_exists("saves/save.srm.tmp"));
    if (file_sound) FUZZ_CHECK(saves_file_bytes("saves/save.srm.bak") == file);
    if (!file_sound && backup_sound) FUZZ_CHECK(saves_file_bytes("saves/save.srm.bak") == backup);
}
