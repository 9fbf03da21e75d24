// The command line: parsing the options into the host's settings, printing the usage,
// and refusing options it does not know.
#include "host/host_cli.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/log.h"
#include "host/host_config.h"
#include "runtime/coverage.h"

namespace {

// Turns the argument list into a CliOptions record and words the usage text. cli_parse takes out
// of argv what it understands and closes the gaps, so a caller can look at what is left and hand
// the rest to cli_reject_unknown_options. The usage is built in one place and goes either to a
// stream, when help was asked for, or to the log after an error.
const char kUsageBody[] =
    "  <rom>                 ROM to run. Optional: the launcher or a\n"
    "                        cached rom.cfg supplies one otherwise.\n"
    "  --rom <path>          the same thing under a flag, for callers\n"
    "                        that build a command line programmatically.\n"
    "  --no-launcher         boot straight into the game.\n"
    "  --launcher            force the launcher even with a ROM given.\n"
    "  --config <path>       use this config.ini instead of anchoring to\n"
    "                        the executable's directory.\n"
    "  --expose-coverage-mod show the optional Coverage Capture mod.\n"
    "  --coverage-capture=on|off override capture for this run.\n"
    "  --paused              start paused.\n"
    "  --script <path>       run an input script.\n"
    "  --framedump <dir>     write frames to this directory.\n"
    "  --resume-state <path> load this save state before the first frame,\n"
    "                        then delete it (the in-game launcher's restart).\n"
    "  --help, -h            this message.\n";

const char* program_name(const char* name) { return name && *name ? name : "<game>"; }

// Swaps the argument text for its full path, so that a later change of working directory does not
// move it. When host_full_path fails, the pointer keeps the text as typed. On success it points
// into the options record's own 1024-byte buffer, so a copy of the record would still point into
// the first one.
void make_absolute(const char** value, char* buffer) {
    if (*value && host_full_path(*value, buffer, 1024)) *value = buffer;
}

// `extra` may be null. cli_parse passes null, so the errors it reports show the common options
// alone.
std::string usage_text(const char* program, const char* extra) {
    std::string text = "usage: ";
    text += program_name(program);
    text += " [options] [<rom>]\n\n";
    text += kUsageBody;
    if (extra) text += extra;
    return text;
}

}  // namespace

// Asked for with --help: the usage is the program's answer, on the stream given (standard
// output), not a diagnostic.
void cli_write_usage(FILE* stream, const char* program, const char* extra) {
    fputs(usage_text(program, extra).c_str(), stream);
}

// After a refused command line the usage goes with the error, through the log (standard error
// by default).
void cli_print_usage(const char* program, const char* extra) {
    // The text is an argument to %s because a percent sign in the program name must not be read as
    // a format.
    log_error("host_cli", "%s", usage_text(program, extra).c_str());
}

int cli_parse(int* argc, char** argv, CliOptions* o) {
    memset(o, 0, sizeof *o);
    o->coverage_capture = -1;
    int count = argc ? *argc : 0;
    const char* program = program_name(count > 0 && argv ? argv[0] : nullptr);
    const char* rom_flag = nullptr;
    const char* positional = nullptr;
    // Arguments not understood are written back from slot 1 on. `kept` never passes `i`, so no
    // unread argument is overwritten. With `game --foo --paused a.sfc b`, --foo stays in slot 1,
    // a.sfc becomes the ROM, b moves to slot 2 and argc ends as 3.
    int kept = count > 0 ? 1 : 0;

    for (int i = 1; i < count; ++i) {
        const char* a = argv[i];
        if (!a) continue;
        if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            o->help = 1;
        } else if (strcmp(a, "--no-launcher") == 0) {
            o->no_launcher = 1;
        } else if (strcmp(a, "--launcher") == 0) {
            o->launcher = 1;
        } else if (strcmp(a, "--paused") == 0) {
            o->paused = 1;
        } else if (strcmp(a, "--expose-coverage-mod") == 0) {
            o->expose_coverage_mod = 1;
        } else if (strncmp(a, "--coverage-capture=", 19) == 0) {
            const char* v = a + 19;
            if (strcmp(v, "on") == 0) {
                o->coverage_capture = 1;
            } else if (strcmp(v, "off") == 0) {
                o->coverage_capture = 0;
            } else {
                log_error("host_cli", "--coverage-capture requires on or off\n");
                return 0;
            }
        } else if (!strcmp(a, "--rom") || !strcmp(a, "--config") || !strcmp(a, "--script") ||
                   !strcmp(a, "--framedump") || !strcmp(a, "--resume-state")) {
            // The next argument is taken as the path even if it begins with a dash.
            if (i + 1 >= count || !argv[i + 1]) {
                log_error("host_cli", "%s requires a path\n\n", a);
                cli_print_usage(program, nullptr);
                return 0;
            }
            const char* v = argv[++i];
            if (!strcmp(a, "--rom")) rom_flag = v;
            else if (!strcmp(a, "--config")) o->config = v;
            else if (!strcmp(a, "--script")) o->script = v;
            else if (!strcmp(a, "--framedump")) o->framedump = v;
            else o->resume_state = v;
        } else if (!positional && a[0] && a[0] != '-') {
            // Takes the first bare word only; a second one, a lone dash or an empty string stays
            // among the kept arguments.
            positional = a;
        } else {
            argv[kept++] = argv[i];
        }
    }
    if (argv && count > 0) argv[kept] = nullptr;
    if (argc) *argc = kept;
    // Help returns before the conflict check and the path work, so `rom` stays null and the other
    // paths stay as typed.
    if (o->help) return 1;
    if (o->launcher && o->no_launcher) {
        log_error("host_cli", "--launcher and --no-launcher are mutually exclusive\n\n");
        cli_print_usage(program, nullptr);
        return 0;
    }
    if (rom_flag && positional && strcmp(rom_flag, positional) != 0)
        log_warn("host_cli", "note: --rom %s overrides the positional ROM %s\n", rom_flag, positional);
    o->rom = rom_flag ? rom_flag : positional;
    make_absolute(&o->rom, o->rom_path);
    make_absolute(&o->config, o->config_path);
    make_absolute(&o->script, o->script_path);
    make_absolute(&o->framedump, o->framedump_path);
    make_absolute(&o->resume_state, o->resume_state_path);
    coverage_set_options(o->expose_coverage_mod, -1, o->coverage_capture);
    return 1;
}

int cli_reject_unknown_options(int argc, char** argv, const char* program, const char* extra) {
    // A dash with something after it is refused; leftover bare words and a lone dash pass.
    for (int i = 1; i < argc && argv && argv[i]; ++i) {
        if (argv[i][0] == '-' && argv[i][1]) {
            log_error("host_cli", "unknown option: %s\n\n", argv[i]);
            cli_print_usage(program, extra);
            return 0;
        }
    }
    return 1;
}
