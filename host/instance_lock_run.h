// InstanceLockRun: the state instance_lock.cpp keeps for one run, one part of the host's run record
// (host/host_run.h), reached through its accessor below.
#pragma once

// instance_lock.cpp: the locks on the folders of the player's files this run holds (-1 none):
// the config folder, and the working directory when it is another one.
struct InstanceLockRun {
    int handle = -1;
    int work_handle = -1;
};
InstanceLockRun& instance_lock_run();   // the run record's, host_run().instance_lock
