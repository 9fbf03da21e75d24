// The host's run state: what one run of the program changes as it goes, in one record reached
// through host_run(). Start-up (and a test) makes it afresh with host_run_reset().
//
// One sub-record per concern, each in its own header beside the file that owns it
// (host/host_commands_run.h for host_commands.cpp, ...), with an accessor to the run record's
// copy (commands_run()). A file includes the headers of the parts it touches, not this one, so
// a change to one part rebuilds that part and its readers. Only the owner changes its
// sub-record; the other files go through the owner's functions, except for the members a
// sub-record's comment names as shared (the pause and turbo flags the commands set and the
// loop reads, for instance).
//
// What stays outside the record is not run state: the settings (`HostSettings`, one for the
// process), constant tables, the hooks installed into the folders below, the platform's
// tables, the cached environment switches and the logs. The audio lock's nesting depth and
// throttle flag belong to each thread and stay beside the record (host_audio.cpp).
//
// The record holds the picture buffers (some 3 MB), so it lives on the heap; a reset makes it
// anew in place, and its address never changes.
#pragma once

#include "host/codegen_driver.h"
#include "host/config_writer_run.h"
#include "host/desktop_main_run.h"
#include "host/gl_output_run.h"
#include "host/host_audio_run.h"
#include "host/host_bindings_run.h"
#include "host/host_commands_run.h"
#include "host/host_config_run.h"
#include "host/host_keybinds_run.h"
#include "host/host_launcher_run.h"
#include "host/host_live_settings_run.h"
#include "host/host_output_run.h"
#include "host/host_overlays_run.h"
#include "host/host_pads_run.h"
#include "host/host_picture_run.h"
#include "host/host_present_run.h"
#include "host/host_relaunch.h"
#include "host/host_selftest_run.h"
#include "host/host_window_run.h"
#include "host/instance_lock_run.h"
#include "host/launcher_ingame_run.h"
#include "host/launcher_pages_run.h"
#include "host/main_loop_run.h"
#include "host/rom_select_run.h"
#include "services/dumps.h"
#include "services/input_script.h"
#include "services/osd.h"
#include "services/rewind.h"
#include "services/save_files.h"
#include "services/runahead.h"
#include "services/state_menu.h"

struct HostRun {
    CommandsRun commands;
    LoopRun loop;
    PadsRun pads;
    PadSelfTestRun pad_selftest;
    BrowserSelfTestRun browser_selftest;
    PictureRun picture;
    PresentRun present;
    WindowRun window;
    OutputRun output;
    GlRun gl;
    AudioRun audio;
    ConfigRun config;
    ConfigWriterRun config_writer;
    BindingsRun bindings;
    KeybindsRun keybinds;
    LauncherRun launcher;
    IngameRun ingame;
    LauncherPagesRun launcher_pages;
    // codegen.cpp and toolchain.cpp: the code-generation driver's request, tree, tools and log
    // (codegen_driver::driver()).
    codegen_driver::Driver codegen;
    // host_relaunch.cpp: the restart the in-game launcher asked for, performed after shutdown
    // (restart_run()).
    HostRestartRequest restart = {};
    RomRun rom;
    StartRun start;
    InstanceLockRun instance_lock;
    LiveSettingsRun live_settings;
    RomSelectRun rom_select;
    // The services' state (host/host_services_run.h), handed to their functions.
    Osd osd;
    Rewind rewind;
    StateMenu state_menu;   // its toasts go to the run's display
    Runahead runahead;
    ScriptPlayer script;
    Dumps dumps;
    SaveFiles saves;   // the slots' and save RAM's folders and stem; rewind, run-ahead, the
                       // browser and the script load and save through it
};

// The one record. It is made on first use and never destroyed: SDL's audio thread may still
// be reading it while exit() runs the destructors of static objects.
HostRun& host_run();

// Everything an earlier run in this process left behind, gone: what the record holds open is
// given back (the present log, the frame blend buffer, the audio device and its mutex, the
// build log, the config folder's lock), the record is made anew, the settings are back to
// their defaults, and the folders below forget the run too (the save-state browser, overlays,
// on-screen display, rewind, run-ahead, the save-file layer (its folders, stem, save RAM watch
// and failures), the input script, the dumps, the write and port logs and the coverage
// capture). Nothing is written.
void host_run_reset();
