// The launcher's password of a game (launcher/save_tools.h), kept either as a record inside
// the save file or as a text file of one line. What must hold: what is read is a well-formed
// password (record) or one line that fits its buffer (text), and writing what was read and
// reading it again gives the same password, with the rest of the save file kept.
#include "fuzz/fuzz_support.h"

#include <cstring>

#include "launcher/launcher_state.h"
#include "launcher/save_tools.h"

namespace {

LauncherState g_state;

bool well_formed(const char* text) {
    if (std::strlen(text) != 14 || text[4] != '-' || text[9] != '-') return false;
    for (int i = 0; i < 14; ++i)
        if (i != 4 && i != 9 && (text[i] < '1' || text[i] > '8')) return false;
    return true;
}

}  // namespace

void fuzz_seeds(FuzzSeeds* seeds) {
    const std::string save = fuzz_dir() + "/seed.sav";
    const std::string text = fuzz_dir() + "/seed.txt";
    std::memset(&g_state, 0, sizeof g_state);
    g_state.password_save_path = save.c_str();
    g_state.password_offset = 16;
    fuzz_write_file(save, std::string(64, 'S'));
    hdk_write_password(&g_state, "1234-5678-8765");
    seeds->add("record.sav", fuzz_read_file(save));
    std::memset(&g_state, 0, sizeof g_state);
    g_state.password_text_path = text.c_str();
    hdk_write_password(&g_state, "anything the game takes\r");
    seeds->add("text.txt", fuzz_read_file(text));
}

void fuzz_one(const uint8_t* data, size_t size) {
    // The record inside a save (at the offset the first byte picks), then the text file.
    const std::string save = fuzz_dir() + "/game.sav";
    fuzz_write_file(save, data, size);
    std::memset(&g_state, 0, sizeof g_state);
    g_state.password_save_path = save.c_str();
    g_state.password_offset = size ? data[0] % 32 : 0;
    hdk_read_password(&g_state);
    const std::string first = g_state.password_text;
    if (!first.empty()) {
        FUZZ_CHECK(well_formed(first.c_str()));
        hdk_write_password(&g_state, first.c_str());
        FUZZ_CHECK(first == g_state.password_text);
        // The same record in the same file; a save shorter than the game's size grows with zeros.
        const std::vector<uint8_t> after = fuzz_read_file(save);
        FUZZ_CHECK(after.size() >= size && std::memcmp(after.data(), data, size) == 0);
        for (size_t i = size; i < after.size(); ++i) FUZZ_CHECK(after[i] == 0);
    }

    const std::string text = fuzz_dir() + "/password.txt";
    fuzz_write_file(text, data, size);
    std::memset(&g_state, 0, sizeof g_state);
    g_state.password_text_path = text.c_str();
    hdk_read_password(&g_state);
    const size_t length = std::strlen(g_state.password_text);
    FUZZ_CHECK(length < sizeof g_state.password_text);
    const std::string line = g_state.password_text;
    FUZZ_CHECK(line.find('\n') == std::string::npos);
    if (!line.empty()) FUZZ_CHECK(line.back() != '\r');
    hdk_write_password(&g_state, line.c_str());
    FUZZ_CHECK(line == g_state.password_text);
}
