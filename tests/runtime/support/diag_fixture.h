// The failing file layer of the coverage capture and write-log tests (the environment and
// folder helpers they share are in common/diag_env.h).
#pragma once

#include "common/diag_env.h"

// The step at which the failing file layer fails: opening a file for writing, writing, flushing
// to disk, closing, or renaming. Every other step runs.
enum class DiagFail { none, open, write, sync, close, rename };
// Installs the failing layer (none: the real one back).
void diag_fail_files(DiagFail step);
