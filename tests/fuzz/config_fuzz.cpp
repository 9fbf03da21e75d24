// config.ini with its "!include" files (host/host_config.h) and the writer that merges the
// settings back into a file (host/config_writer.h). The input is config.ini; beside it stand
// a.ini and sub/b.ini, which include each other and config.ini, and fifo.ini, a FIFO that an
// include must refuse at once rather than wait on. What must hold: the start-up
// reading always ends with bounded settings, the writer refuses a file with a NUL byte and
// leaves it as it was, and otherwise a rewrite of its own output gives the same bytes.
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "host/config_writer.h"
#include "host/host_bindings.h"
#include "host/host_config.h"
#include "host/host_run.h"

namespace {

const char kSeed[] =
    "[Graphics]\nWindowSize = 640x480\nShader = presets/crt.glslp # c\n!include a.ini\n[Sound]\n"
    "Volume = 70\r\n[KeyMap]\nLoad = F1,Shift+F2, Ctrl+Alt+x\nPause = Shift+p\n[GamepadMap]\n"
    "Controls = DpadUp, DpadDown, Back+Start\nGamepadDeadzone = 10000\n[Controller]\nSourceP3 = 2\n"
    "[Rewind]\nDepth = 5\n!include \"sub/b.ini\"\n!include fifo.ini\n";

}  // namespace

void fuzz_seeds(FuzzSeeds* seeds) {
    seeds->add_text("includes.ini", kSeed);
    seeds->add_text("default.ini", config_default_text());
    // The writer's file for the default settings.
    const std::string path = fuzz_dir() + "/written.ini";
    host_run_reset();
    fuzz_write_file(path, "");
    if (!WriteConfigFile(path.c_str())) fuzz_fail("the writer failed on the defaults");
    seeds->add("written.ini", fuzz_read_file(path));
}

void fuzz_one(const uint8_t* data, size_t size) {
    const std::string dir = fuzz_dir() + "/config";
    if (!std::filesystem::exists(dir + "/sub/b.ini")) {
        std::filesystem::create_directories(dir + "/sub");
        fuzz_write_file(dir + "/a.ini", "[General]\nRunAhead = 2\n!include sub/b.ini\n!include a.ini\n");
        fuzz_write_file(dir + "/sub/b.ini",
                        "[Diagnostics]\nCoverageCapture = on\r!include ../config.ini\n[Video]\nVsync = adaptive\n");
        if (mkfifo((dir + "/fifo.ini").c_str(), 0600) != 0) fuzz_fail("cannot make the FIFO");
    }
    const std::vector<uint8_t> file(data, data + size);
    fuzz_write_file(dir + "/config.ini", data, size);
    host_run_reset();
    config_load((dir + "/config.ini").c_str());
    FUZZ_CHECK(config_keymap_entry_count() <= 10240);
    if (g_host_settings.shader) FUZZ_CHECK(std::strlen(g_host_settings.shader) < 4096);

    const std::string copy = dir + "/written.ini";
    fuzz_write_file(copy, data, size);
    const bool written = WriteConfigFile(copy.c_str());
    const std::vector<uint8_t> once = fuzz_read_file(copy);
    FUZZ_CHECK(written == (std::find(file.begin(), file.end(), 0) == file.end()));
    if (!written) {
        FUZZ_CHECK(once == file);
        return;
    }
    FUZZ_CHECK(WriteConfigFile(copy.c_str()));
    FUZZ_CHECK(fuzz_read_file(copy) == once);
}
