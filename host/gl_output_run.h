// GlRun: the state gl_output.cpp keeps for one run, one part of the host's run record
// (host/host_run.h), reached through its accessor below.
#pragma once

#include "host/gl_output.h"

// gl_output.cpp: the OpenGL output's objects and the reason the last start of it failed.
struct GlRun {
    GlOutput out;
    char failure[256] = "";
};
GlRun& gl_run();   // the run record's, host_run().gl
