// The host's run record and its one reset.
#include "host/host_run.h"

#include <new>

#include "console/machine.h"
#include "host/codegen.h"
#include "host/host_audio.h"
#include "host/host_config.h"
#include "host/host_present.h"
#include "host/host_services_run.h"
#include "host/instance_lock.h"
#include "mods/mod_runtime.h"
#include "runtime/coverage.h"
#include "runtime/write_log.h"
#include "services/dumps.h"
#include "services/input_script.h"
#include "services/osd.h"
#include "services/rewind.h"
#include "services/runahead.h"
#include "services/savestate_file.h"
#include "services/state_menu.h"
#include "sound/apu_log.h"

namespace {
// The records that point at each other: the browser's toasts go to the run's display, and
// the services that save and load do it through the run's save-file record.
HostRun* wire(HostRun* run) {
    run->state_menu.display = &run->osd;
    run->state_menu.files = &run->saves;
    run->rewind.files = &run->saves;
    run->runahead.files = &run->saves;
    run->script.files = &run->saves;
    return run;
}
}  // namespace

HostRun& host_run() {
    // Never freed (see the header); a pointer kept here keeps it reachable for the leak check.
    static HostRun* const run = wire(new HostRun());
    return *run;
}

// Each part's accessor: the run record's copy.
CommandsRun& commands_run() { return host_run().commands; }
LoopRun& loop_run() { return host_run().loop; }
PadsRun& pads_run() { return host_run().pads; }
PadSelfTestRun& pad_selftest_run() { return host_run().pad_selftest; }
BrowserSelfTestRun& browser_selftest_run() { return host_run().browser_selftest; }
PictureRun& picture_run() { return host_run().picture; }
PresentRun& present_run() { return host_run().present; }
WindowRun& window_run() { return host_run().window; }
OutputRun& output_run() { return host_run().output; }
GlRun& gl_run() { return host_run().gl; }
AudioRun& audio_run() { return host_run().audio; }
ConfigRun& config_run() { return host_run().config; }
ConfigWriterRun& config_writer_run() { return host_run().config_writer; }
BindingsRun& bindings_run() { return host_run().bindings; }
KeybindsRun& keybinds_run() { return host_run().keybinds; }
LauncherRun& host_launcher_run() { return host_run().launcher; }
IngameRun& ingame_run() { return host_run().ingame; }
LauncherPagesRun& launcher_pages_run() { return host_run().launcher_pages; }
RomRun& rom_run() { return host_run().rom; }
StartRun& start_run() { return host_run().start; }
InstanceLockRun& instance_lock_run() { return host_run().instance_lock; }
LiveSettingsRun& live_settings_run() { return host_run().live_settings; }
RomSelectRun& rom_select_run() { return host_run().rom_select; }
HostRestartRequest& restart_run() { return host_run().restart; }
Osd& host_osd() { return host_run().osd; }
Rewind& host_rewind() { return host_run().rewind; }
StateMenu& host_state_menu() { return host_run().state_menu; }
Runahead& host_runahead() { return host_run().runahead; }
ScriptPlayer& host_script() { return host_run().script; }
Dumps& host_dumps() { return host_run().dumps; }
SaveFiles& host_saves() { return host_run().saves; }
codegen_driver::Driver& codegen_driver::driver() { return host_run().codegen; }

void host_run_reset() {
    HostRun& run = host_run();
    // What the record holds open goes back first: it would be lost with the record.
    host_present_release();
    host_audio_release();
    codegen_release();
    host_release_config_folder();
    // The rewind ring's, run-ahead's and the input script's buffers are the heap's.
    rewind_free(run.rewind);
    runahead_free(run.runahead);
    script_reset(run.script);
    // The mod system keeps the rows of the known dumps, which go with the record.
    snes_mod_runtime_set_rom_catalog_c(nullptr, 0);
    // Made anew in place: the record's address stays, and with it the picture the PPU of an
    // earlier console still points at.
    run.~HostRun();
    wire(new (&run) HostRun());
    // The settings back to their defaults, and the folders below forget the run too.
    config_set_defaults();
    machine_reset(machine());
    wlog_reset();
    apulog_reset();
    coverage_reset();
}
