// Desktop dialogs: the open-file, save-file and folder choosers and a warning box, shown by a
// desktop dialog program (zenity, else kdialog) that runs as a separate process with an
// argument list, never through a shell, so no path or title can change what is run.
//
// Result codes of the choosers:
//    1  a path was chosen (one line of the program's output, line break removed)
//    0  the player cancelled or closed the dialog, or the answer was unusable
//   -1  no dialog can run: no display, no dialog program, or the program failed to start or
//       reported an error of its own; callers then offer a dialog of their own
// The dummy and offscreen video drivers mean nobody is looking, so they count as no display:
// an unattended run never waits on a dialog.
#pragma once

#include <string>
#include <vector>

enum class PlatformDialogKind { open_file, save_file, folder };

struct PlatformFileFilter {
    std::string description;             // may be empty
    std::vector<std::string> patterns;   // "*.srm"
};

struct PlatformDialogRequest {
    PlatformDialogKind kind = PlatformDialogKind::open_file;
    std::string title;                   // empty: the program's own title
    std::string start;                   // folder or file to start at; empty: the program's default
    std::vector<PlatformFileFilter> filters;   // ignored by the folder chooser
};

constexpr int kPlatformDialogChosen = 1;
constexpr int kPlatformDialogCancelled = 0;
constexpr int kPlatformDialogCannotRun = -1;

// What the dialogs need of the system, replaceable so tests can answer for the program.
struct PlatformDialogOps {
    bool (*display_present)();
    bool (*find_program)(const char* name);
    int (*run)(const std::vector<std::string>& argv, std::string* out);   // exit code, -1 not started
};
// Installs another table (nullptr: the real one); returns the previous table.
const PlatformDialogOps* platform_set_dialog_ops(const PlatformDialogOps* ops);
const PlatformDialogOps* platform_dialog_ops();

// The real display test: a display variable is set and SDL's video driver is not a headless one.
bool platform_dialog_display_present();

// Shows a chooser; `path` receives the chosen path (cleared first). `ops` null: the installed
// table.
int platform_dialog_choose(const PlatformDialogRequest& request, std::string* path,
                           const PlatformDialogOps* ops = nullptr);
// Shows a warning box with one "OK" button. 1 when it was shown, -1 when none can run.
int platform_dialog_warning(const std::string& title, const std::string& text, const PlatformDialogOps* ops = nullptr);
