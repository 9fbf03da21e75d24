// Save states (services/savestate_file.h) loaded from memory: the header, the console payload,
// the title's block, with and without the guard container. What must hold: a state is refused
// whole (the machine, its state version and the load count unchanged, with a message) or it
// loads into a machine that runs, saves and loads again.
#include "console/machine.h"
#include "fuzz/saves_machine.h"

#include "console/runtime_init.h"
#include "console/snes.h"
#include "game/savestate_run_state.h"
#include "services/savestate_file.h"

namespace {

std::vector<uint8_t> state_in_memory() {
    std::vector<uint8_t> out(savestate_write_buffer(*machine(), nullptr, 0));
    if (savestate_write_buffer(*machine(), out.data(), out.size()) != out.size()) fuzz_fail("cannot write a state");
    return out;
}

std::vector<uint8_t>& base_state() {
    static std::vector<uint8_t> state;
    return state;
}

void set_up() {
    static bool done = false;
    if (done) return;
    done = true;
    fuzz_saves_machine();
    static uint8_t rom[32];
    for (int i = 0; i < 32; i++) rom[i] = uint8_t(0x40 + i);
    savestate_set_rom_identity(rom);
    saves_disturb(3);
    base_state() = state_in_memory();
}

}  // namespace

void fuzz_seeds(FuzzSeeds* seeds) {
    set_up();
    seeds->add("plain.state", base_state());
    saves_disturb(5);
    seeds->add("moved.state", state_in_memory());
    if (!savestate_load_buffer(saves_files(), *machine(), base_state().data(), base_state().size())) fuzz_fail("the seed does not load");
}

void fuzz_one(const uint8_t* data, size_t size) {
    set_up();
    const std::vector<uint8_t> before = saves_fingerprint();
    const uint64_t loads = runtime_state_load_count();
    snes_set_state_version(machine(), 7);
    if (!savestate_load_buffer(saves_files(), *machine(), data, size)) {
        FUZZ_CHECK(savestate_last_error(saves_files())[0] != 0);
        FUZZ_CHECK(snes_state_version(machine()) == 7u);
        FUZZ_CHECK(runtime_state_load_count() == loads);
        FUZZ_CHECK(saves_fingerprint() == before);
        return;
    }
    snes_run_cycles(snes_console(), 5000, true);
    const std::vector<uint8_t> again = state_in_memory();
    FUZZ_CHECK(savestate_load_buffer(saves_files(), *machine(), again.data(), again.size()));
    FUZZ_CHECK(savestate_load_buffer(saves_files(), *machine(), base_state().data(), base_state().size()));
}
