// The save-file record the save tests run on: one for the test program, as the host owns one
// for its run. The service records the tests make are wired to it.
#pragma once

#include "services/save_files.h"

SaveFiles& saves_files();
