// Desktop dialogs through zenity or kdialog: the file chooser and the warning box, run as
// separate programs with argument lists, never shown without a display.
#include "platform/dialog.h"

#include <strings.h>

#include "platform/platform.h"

namespace {

bool find_program_on_path(const char* name) { return name && platform_find_program(name); }
int run_program(const std::vector<std::string>& argv, std::string* out) { return platform_run_process(argv, out); }

const PlatformDialogOps kPlatformDialogOps = {platform_dialog_display_present, find_program_on_path, run_program};
const PlatformDialogOps* g_ops = &kPlatformDialogOps;

std::string join(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

// zenity: "--file-filter=NAME | PATTERNS", or the patterns alone without a name.
std::vector<std::string> zenity_argv(const PlatformDialogRequest& request) {
    std::vector<std::string> argv = {"zenity", "--file-selection"};
    if (request.kind == PlatformDialogKind::save_file) {
        argv.push_back("--save");
        argv.push_back("--confirm-overwrite");
    } else if (request.kind == PlatformDialogKind::folder) {
        argv.push_back("--directory");
    }
    if (!request.title.empty()) argv.push_back("--title=" + request.title);
    if (!request.start.empty()) argv.push_back("--filename=" + request.start);
    if (request.kind != PlatformDialogKind::folder) {
        for (const PlatformFileFilter& filter : request.filters) {
            std::string patterns = join(filter.patterns, " ");
            if (patterns.empty()) continue;
            argv.push_back("--file-filter=" + (filter.description.empty() ? patterns : filter.description + " | " + patterns));
        }
    }
    return argv;
}

// kdialog: the start folder is positional and the filters are one text, "PATTERNS|NAME" per line.
std::vector<std::string> kdialog_argv(const PlatformDialogRequest& request) {
    std::vector<std::string> argv = {"kdialog"};
    if (!request.title.empty()) {
        argv.push_back("--title");
        argv.push_back(request.title);
    }
    const char* mode = request.kind == PlatformDialogKind::save_file ? "--getsavefilename"
                       : request.kind == PlatformDialogKind::folder  ? "--getexistingdirectory"
                                                                     : "--getopenfilename";
    argv.push_back(mode);
    argv.push_back(request.start.empty() ? "." : request.start);
    if (request.kind != PlatformDialogKind::folder) {
        std::string filters;
        for (const PlatformFileFilter& filter : request.filters) {
            std::string patterns = join(filter.patterns, " ");
            if (patterns.empty()) continue;
            if (!filters.empty()) filters += "\n";
            filters += filter.description.empty() ? patterns : patterns + "|" + filter.description;
        }
        if (!filters.empty()) argv.push_back(filters);
    }
    return argv;
}

// Both programs answer 0 for a choice and 1 for a cancel; anything else is their own failure
// (no display they could open, bad arguments), as is a program that did not start.
int dialog_outcome(int code) {
    if (code == 0) return kPlatformDialogChosen;
    if (code == 1) return kPlatformDialogCancelled;
    return kPlatformDialogCannotRun;
}

}  // namespace

const PlatformDialogOps* platform_set_dialog_ops(const PlatformDialogOps* ops) {
    const PlatformDialogOps* previous = g_ops;
    g_ops = ops ? ops : &kPlatformDialogOps;
    return previous;
}

const PlatformDialogOps* platform_dialog_ops() { return g_ops; }

bool platform_dialog_display_present() {
    const char* video = platform_getenv("SDL_VIDEODRIVER");
    if (video && (strcasecmp(video, "dummy") == 0 || strcasecmp(video, "offscreen") == 0)) return false;
    const char* x11 = platform_getenv("DISPLAY");
    const char* wayland = platform_getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

int platform_dialog_choose(const PlatformDialogRequest& request, std::string* path, const PlatformDialogOps* ops) {
    if (path) path->clear();
    if (!ops) ops = g_ops;
    if (!ops->display_present || !ops->display_present() || !ops->find_program || !ops->run)
        return kPlatformDialogCannotRun;
    std::vector<std::string> argv;
    if (ops->find_program("zenity"))
        argv = zenity_argv(request);
    else if (ops->find_program("kdialog"))
        argv = kdialog_argv(request);
    else
        return kPlatformDialogCannotRun;
    std::string out;
    int outcome = dialog_outcome(ops->run(argv, &out));
    if (outcome != kPlatformDialogChosen) return outcome;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    // One path was asked for: an empty answer or a second line is nothing usable.
    if (out.empty() || out.find('\n') != std::string::npos) return kPlatformDialogCancelled;
    if (path) *path = out;
    return kPlatformDialogChosen;
}

int platform_dialog_warning(const std::string& title, const std::string& text, const PlatformDialogOps* ops) {
    if (!ops) ops = g_ops;
    if (!ops->display_present || !ops->display_present() || !ops->find_program || !ops->run)
        return kPlatformDialogCannotRun;
    std::vector<std::string> argv;
    // zenity reads its text as markup unless told not to; the text is shown as it stands.
    if (ops->find_program("zenity"))
        argv = {"zenity", "--warning", "--no-markup", "--title=" + title, "--text=" + text};
    else if (ops->find_program("kdialog"))
        argv = {"kdialog", "--title", title, "--sorry", text};
    else
        return kPlatformDialogCannotRun;
    int code = ops->run(argv, nullptr);
    return code == 0 || code == 1 ? 1 : kPlatformDialogCannotRun;
}
