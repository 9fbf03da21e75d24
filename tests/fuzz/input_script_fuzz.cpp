// Input scripts (services/input_script.h) loaded from a file and stepped: waits, presses,
// pokes into work RAM, forced pokes, conditions on RAM, state loads and dumps. What must hold:
// every entry comes from one line, a line over the limit refuses the script whole, waits stay within the frame limit, slots within the
// slot count, dump names without a folder, and the script's pokes stay in work RAM.
#include "console/machine.h"
#include "fuzz/saves_machine.h"

#include <cstring>

#include "console/runtime_init.h"
#include "host/host_services_run.h"
#include "host/host_picture.h"
#include "host/host_main.h"
#include "host/host_run.h"
#include "platform/platform.h"
#include "services/input_script.h"
#include "services/savestate_slots.h"

void fuzz_seeds(FuzzSeeds* seeds) {
    seeds->add_text("all_commands.txt",
                    "wait 3\npress a+b 2\npress p2:start,up|x 1\nturbo on\nturbo off\nrenderer toggle\nloadstate 4\n"
                    "reset\npoke 100 0102\npokefor 1FFFE AABB 3\nforcepoke 200 FF\nuntil 10 == 0 5\n"
                    "until16 1FFFE != 1 2\ndump snap\nwait -2\n# comment\nquit\n");
    seeds->add_text("short.txt", "press start 1\nwait 10\n");
}

void fuzz_one(const uint8_t* data, size_t size) {
    fuzz_saves_machine();
    const std::string dumps = fuzz_dir() + "/dumps";
    static bool once = [&] {
        platform_make_dirs(dumps);
        platform_setenv("VELKOR_DUMP_DIR", dumps.c_str());
        return true;
    }();
    (void)once;
    const std::string path = fuzz_dir() + "/s.txt";
    fuzz_write_file(path, data, size);
    // Lines, and whether one of them is longer than 255 characters with its line end.
    int lines = 1;
    bool over_limit = false;
    for (size_t i = 0, start = 0; i < size; ++i) {
        if (data[i] == '\n' || i + 1 == size) {
            over_limit |= i + 1 - start > 255;
            start = i + 1;
            lines += data[i] == '\n';
        }
    }
    const int render_flags = host_run().picture.render_flags;
    script_reset(host_script());
    std::memset(runtime_wram(), 0, kScriptWramSize);
    script_load(host_script(), path.c_str());
    FUZZ_CHECK(script_entry_count(host_script()) <= lines);
    // A line over the limit is never read as pieces: the script is refused whole and fails.
    if (over_limit) FUZZ_CHECK(script_entry_count(host_script()) == 0 && script_ended(host_script()) && script_timed_out(host_script()));
    for (int step = 0; step < 80 && !script_ended(host_script()); ++step) script_step(host_script(), *machine());
    script_apply_forced_pokes(host_script());
    FUZZ_CHECK(script_forced_poke_count(host_script()) <= script_entry_count(host_script()));
    for (int e = 0; e < script_entry_count(host_script()); ++e) {
        const ScriptEntry* entry = script_entry(host_script(), e);
        FUZZ_CHECK(entry->wait <= kScriptFrameLimit && entry->wait >= -kScriptFrameLimit);
        if (entry->kind & kScriptKindLoadState) FUZZ_CHECK(int(entry->kind & kScriptSlotMask) < kSlotCount);
        if (entry->dump_name) FUZZ_CHECK(std::strpbrk(entry->dump_name, "/\\") == nullptr);
    }
    FUZZ_CHECK(!platform_file_exists(fuzz_dir() + "/snap.wram.bin"));
    script_reset(host_script());
    host_run().commands.turbo = false;
    host_run().picture.render_flags = render_flags;
}
