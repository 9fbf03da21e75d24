// The services' records of one run, part of the host's run record (host/host_run.h): the host
// owns each service's state and hands it to that service's functions. Each record is declared
// in its service's own header; a host file includes that header with this one.
#pragma once

struct Osd;
struct Rewind;
struct StateMenu;
struct Runahead;
struct ScriptPlayer;
struct Dumps;
struct SaveFiles;

Osd& host_osd();                 // host_run().osd
Rewind& host_rewind();           // the run record's, host_run().rewind
StateMenu& host_state_menu();    // host_run().state_menu
Runahead& host_runahead();       // host_run().runahead
ScriptPlayer& host_script();     // host_run().script
Dumps& host_dumps();             // host_run().dumps
SaveFiles& host_saves();         // host_run().saves: the save-file layer's folders, stem and flags
