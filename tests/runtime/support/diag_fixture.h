// Shared helpers of the coverage capture, write-log and trace tests: the environment switches
// they turn on and off, scratch folders, and a platform file layer that fails at a chosen step.
#pragma once

#include <string>

// Sets (or with null removes) an environment variable and forgets every cached switch, so the
// next reader sees it.
void diag_set_env(const char* name, const char* value);
// Removes every variable of the coverage capture and the write logs and puts both back to their
// state at start-up (nothing written).
void diag_reset_capture_and_logs();

// An empty folder of the build tree for one test; its path.
std::string diag_scratch_dir(const std::string& name);
// The whole file as text ("" when it cannot be read).
std::string diag_read_text(const std::string& path);

// The step at which the failing file layer fails: opening a file for writing, writing, flushing
// to disk, closing, or renaming. Every other step runs.
enum class DiagFail { none, open, write, sync, close, rename };
// Installs the failing layer (none: the real one back).
void diag_fail_files(DiagFail step);
