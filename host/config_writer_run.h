// ConfigWriterRun: the state config_writer.cpp keeps for one run, one part of the host's run record
// (host/host_run.h), reached through its accessor below.
#pragma once

// config_writer.cpp: whether the title shows the [Rewind] keys, so the writer writes them.
struct ConfigWriterRun {
    bool rewind_exposed = false;
};
ConfigWriterRun& config_writer_run();   // the run record's, host_run().config_writer
