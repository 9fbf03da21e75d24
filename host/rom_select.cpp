// Choosing the ROM: the command line, rom.cfg, a search next to the executable and the
// open-file dialog (an external picker program), with each choice checked before it is taken.
#include "host/rom_select.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "host/host_config.h"
#include "host/host_env.h"
#include "host/host_limits.h"
#include "host/host_text.h"
#include "host/rom_select_internal.h"
#include "host/rom_select_run.h"
#include "runtime/game_info.h"
#include "platform/dialog.h"
#include "platform/platform.h"
#include "base/log.h"

namespace {

// --- The dialog's operations ----------------------------------------------------------

// The dialog programs are found and run by the platform's dialog layer.
bool dialog_find_program(const char* name) { return platform_dialog_ops()->find_program(name); }

int dialog_run(const std::vector<std::string>& argv, std::string* out) { return platform_dialog_ops()->run(argv, out); }

void dialog_warn_box(const char* caption, const char* text) {
    // The box is as wide as its longest line: a long message gets line breaks of its own.
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, caption, host_wrap_text(text, kMessageBoxColumns).c_str(), nullptr);
}

const RomDialogOps kPlatformDialogOps = {platform_dialog_display_present, dialog_find_program, dialog_run, dialog_warn_box};
const RomDialogOps* g_dialog_ops = &kPlatformDialogOps;


}  // namespace

int rom_file_exists(const char* path) { return !empty_text(path) && platform_file_readable(path) ? 1 : 0; }

bool host_display_present() { return g_dialog_ops->display_present && g_dialog_ops->display_present(); }

const RomDialogOps* rom_set_dialog_ops(const RomDialogOps* ops) {
    const RomDialogOps* previous = g_dialog_ops;
    g_dialog_ops = ops ? ops : &kPlatformDialogOps;
    return previous;
}

int rom_accept_verified(const char* path, int forced, void* context) {
    static const RomVerifyRequest kEmpty = {};
    const RomVerifyRequest* request = context ? static_cast<const RomVerifyRequest*>(context) : &kEmpty;
    const char* title = empty_text(request->title) ? "This game" : request->title;
    char message[1536];
    static const char* const kLabels[6] = {"",        "Wrong ROM", "ROM not recognized", "Archive, not a ROM",
                                           "ROM unreadable", "Not a ROM image"};
    // A file that cannot be a ROM image at all is refused however it was chosen: running it
    // "anyway" only reaches the console's loader with garbage (and the saves with it).
    int image = rom_image_check(path, request->rows, request->count, title, message, sizeof message);
    if (image != kRomAccepted) {
        log_info("rom_select", "[Launcher] %s: '%s'\n[Launcher] %s\n", kLabels[image], path ? path : "", message);
        if (forced) {
            log_error("rom_select", "[Launcher] This file cannot be a ROM image; it is not run.\n");
        } else if (!(image == kRomUnreadable && !rom_file_exists(path)) && host_display_present()) {
            char text[1700];
            snprintf(text, sizeof text, "%s\n\nPlease select the correct ROM file.", message);
            if (g_dialog_ops->warn) g_dialog_ops->warn(kLabels[image], text);
        }
        return 0;
    }
    // Without an accepted dump there is nothing to verify against: every choice is taken as
    // a command-line ROM is, with the warning.
    if (request->no_accepted_dump) {
        log_warn("rom_select", "[Launcher] Warning: continuing anyway with an unverified ROM\n");
        return 1;
    }
    RomCheckResult result;
    int status = rom_verify_file(path, request->rows, request->count, request->expected_sha256, title, request->hint,
                                 &result, message, sizeof message);
    if (status == kRomAccepted) return 1;
    const char* label = status >= 1 && status <= 4 ? kLabels[status] : "ROM not recognized";
    log_info("rom_select", "[Launcher] %s: '%s'\n[Launcher] %s\n", label, path ? path : "", message);
    if (forced) {
        log_warn("rom_select", "[Launcher] Warning: continuing anyway with an unverified ROM\n");
        return 1;
    }
    bool opens = rom_file_exists(path);
    if (!(status == kRomUnreadable && !opens) && host_display_present()) {
        char text[1700];
        snprintf(text, sizeof text, "%s\n\nPlease select the correct ROM file.", message);
        if (g_dialog_ops->warn) g_dialog_ops->warn(label, text);
    }
    return 0;
}

int rom_select(int argc, char** argv, char* buffer, int size, RomAcceptFn accept, void* context) {
    if (!buffer || size < 2) return 0;
    buffer[0] = '\0';
    for (int i = 1; argv && i < argc; ++i) {
        const char* arg = argv[i];
        if (empty_text(arg) || arg[0] == '-') continue;
        if (strlen(arg) >= static_cast<size_t>(size)) {
            // Cut to fit, the path would name another file.
            char message[320];
            rom_path_problem(arg, true, message, sizeof message);
            log_info("rom_select", "[Launcher] ROM unreadable: '%.80s...'\n[Launcher] %s\n", arg, message);
            return 0;
        }
        if (!host_full_path(arg, buffer, size)) copy_text(buffer, size, arg);
        if (accept && !accept(buffer, 1, context)) return 0;
        log_info("rom_select", "[Launcher] ROM: %s\n", buffer);
        return 1;
    }
    // rom.cfg is written by the caller once the chosen ROM has loaded: a path that fails to
    // load never replaces the one remembered.
    rom_cfg_read(buffer, size);
    while (buffer[0] || rom_open_file_dialog(buffer, size)) {
        if (!accept || accept(buffer, 0, context)) {
            log_info("rom_select", "[Launcher] ROM: %s\n", buffer);
            return 1;
        }
        buffer[0] = '\0';
    }
    log_info("rom_select", "[Launcher] No ROM selected - exiting.\n");
    buffer[0] = '\0';
    return 0;
}

int rom_select_verified(int argc, char** argv, char* buffer, int size, const RomVerifyRequest* request) {
    static RomVerifyRequest empty = {};
    return rom_select(argc, argv, buffer, size, rom_accept_verified,
                      const_cast<RomVerifyRequest*>(request ? request : &empty));
}

void rom_cfg_set_dir(const char* dir) {
    RomSelectRun& r = rom_select_run();
    r.cfg_dir_set = dir && *dir;
    r.cfg_dir = r.cfg_dir_set ? dir : "";
}

std::string rom_cfg_path() {
    const RomSelectRun& r = rom_select_run();
    if (!r.cfg_dir_set) return "rom.cfg";
    return platform_path_join(r.cfg_dir, "rom.cfg");
}

int rom_cfg_read(char* buffer, int size) {
    if (!buffer || size < 1) return 0;
    buffer[0] = '\0';
    // The first line, cut to the buffer. A line ends at LF, CR LF or a lone CR: the writer never
    // remembers a path holding either, so nothing past one can be part of the path.
    std::vector<uint8_t> head;
    if (!platform_read_file_head(rom_cfg_path(), uint64_t(size - 1), &head)) return 0;
    size_t n = 0;
    while (n < head.size() && head[n] != '\n' && head[n] != '\r' && head[n] != '\0') {
        buffer[n] = static_cast<char>(head[n]);
        ++n;
    }
    buffer[n] = '\0';
    return n > 0 ? 1 : 0;
}

int rom_cfg_write(const char* path) {
    if (empty_text(path)) return 0;
    // rom.cfg holds one line: a path with a line end in it would come back as another path.
    if (strpbrk(path, "\r\n")) {
        log_info("rom_select", "[Launcher] Not remembering the ROM in rom.cfg: its path contains a line break.\n");
        return 0;
    }
    // Replaced whole, never rewritten in place: a kill mid-write keeps the previous path.
    std::string line = std::string(path) + "\n";
    int error = 0;
    if (platform_write_file_atomic(rom_cfg_path(), line.data(), line.size(), nullptr, &error)) return 1;
    // The game plays on; the next start offers the ROM rom.cfg named before (or none).
    log_warn("rom_select", "[Launcher] Could not remember the ROM in %s: %s. The next start will not offer it.\n",
             rom_cfg_path().c_str(), error ? platform_error_text(error).c_str() : "the write failed");
    return 0;
}

int rom_open_file_dialog(char* buffer, int size) {
    if (!buffer || size < 2) return 0;
    buffer[0] = '\0';
    if (!host_display_present()) {
        log_info("rom_select", "[Launcher] No ROM dialog available (no display)\n");
        return 0;
    }
    PlatformDialogRequest request;
    request.title = "Select SNES ROM";
    request.filters = {{"SNES ROMs (*.sfc;*.smc)", {"*.sfc", "*.smc"}}, {"All Files (*.*)", {"*"}}};
    const PlatformDialogOps ops = {g_dialog_ops->display_present, g_dialog_ops->find_program, g_dialog_ops->run};
    std::string out;
    int outcome = platform_dialog_choose(request, &out, &ops);
    if (outcome == kPlatformDialogCannotRun && !ops.find_program("zenity") && !ops.find_program("kdialog"))
        log_info("rom_select", "[Launcher] No ROM dialog available (neither zenity nor kdialog is installed)\n");
    if (outcome != kPlatformDialogChosen) return 0;   // cancelled, or the chooser could not run
    // The chooser was asked for an existing file; take nothing else.
    if (static_cast<int>(out.size()) >= size || !platform_is_regular_file(out)) return 0;
    copy_text(buffer, size, out.c_str());
    return 1;
}

int host_find_rom(char* buffer, int size) {
    if (!buffer || size < 1) return 0;
    buffer[0] = '\0';
    const GameDescriptor* d = host_descriptor();
    const char* hint = d ? d->rom_file_hint : nullptr;
    if (empty_text(hint)) return 0;

    std::vector<std::string> candidates;
    candidates.emplace_back(std::string(hint).substr(0, 511));
    const char* dot = strrchr(hint, '.');
    if (dot) {
        std::string stem(hint, dot);
        for (const char* ext : {".smc", ".sfc", ".SMC"}) candidates.push_back((stem + ext).substr(0, 511));
    }
    static const char* const kPrefixes[] = {"",
                                            "../",
                                            "../../",
                                            "roms para recompilar/",
                                            "../roms para recompilar/",
                                            "../../roms para recompilar/"};
    auto take_full = [&](const std::string& path) {
        if (!host_full_path(path.c_str(), buffer, size)) copy_text(buffer, size, path.c_str());
        return 1;
    };
    for (const std::string& candidate : candidates) {
        char beside[1024];
        if (host_exe_relative_path(candidate.c_str(), beside, sizeof beside) && rom_file_exists(beside)) {
            copy_text(buffer, size, beside);
            return 1;
        }
        for (const char* prefix : kPrefixes) {
            std::string path = std::string(prefix) + candidate;
            if (rom_file_exists(path.c_str())) return take_full(path);
        }
    }
    for (const char* name : {"rom.sfc", "rom.smc", "../rom.sfc", "../rom.smc"})
        if (rom_file_exists(name)) return take_full(name);
    return 0;
}
