// The input script player of unattended runs.
//
// A script is a text file, one command per line ("#" starts a comment): wait, press, turbo,
// renderer, loadstate, reset, poke, pokefor, forcepoke, until, until16, dump, quit. The host
// loads it once at start-up and steps it once per guest frame; the step returns the scripted
// pad word for that frame (player 1 in bits 0-11, player 2 in bits 12-23). The player's end
// and failure flags tell the host when to stop and whether the run failed (exit code 3).
//
// Main thread only; the player's state is a record the host owns and hands to every call.
#pragma once

#include <cstdint>

struct Machine;
struct SaveFiles;

// Kind words of a parsed entry; any word outside these is a press (the button word itself).
constexpr uint32_t kScriptKindLoadState = 0x80000000u;   // plus the slot in bits 0-4
constexpr uint32_t kScriptKindPoke = 0x40000000u;        // poke and pokefor
constexpr uint32_t kScriptKindForcePoke = 0x20000000u;
constexpr uint32_t kScriptKindReset = 0x10000000u;
constexpr uint32_t kScriptKindUntil = 0x08000000u;       // until and until16
constexpr uint32_t kScriptKindDump = 0x04000000u;
constexpr uint32_t kScriptKindQuit = 0x02000000u;
constexpr uint32_t kScriptKindTurbo = 0x01000000u;       // plus 1 for "on"; also the renderer entry
constexpr uint32_t kScriptInstantMask = 0x0F000000u;     // kinds that take no frame of their own
constexpr uint32_t kScriptSlotMask = 0x1Fu;
constexpr int32_t kScriptDefaultTimeout = 36000;
// Every frame count of a line (wait, press, pokefor, until's time-out), and the waits that add
// up before one entry, stay within this many frames (about 19 days at 60 frames a second).
constexpr int32_t kScriptFrameLimit = 100000000;
constexpr uint32_t kScriptWramSize = 0x20000;
constexpr uint32_t kScriptToggleRendererCommand = 73;

struct ScriptEntry {
    uint32_t kind;
    int32_t frames;        // frames the entry acts (0 for the instant kinds)
    int32_t wait;          // frames to wait before it starts
    uint32_t address;      // work-RAM offset of a poke or an until
    uint8_t* data;         // poke bytes (owned)
    int32_t length;
    uint8_t width;         // 1 until, 2 until16
    uint8_t not_equal;     // 1 for "!="
    uint16_t value;        // until comparison value
    int32_t timeout;
    int32_t elapsed;
    char* dump_name;       // dump stem (owned)
    uint32_t host_command; // 73 for a renderer entry
};

struct ForcedPoke {
    uint32_t address;
    const uint8_t* data;   // shared with its entry
    int32_t length;
};

enum ScriptPhase { kScriptPreWait, kScriptActing };

// The player's state for one run: the parsed entries, where it stands, the forced pokes and the
// flags the host reads. A record made afresh holds no script; its entries are the heap's, so
// script_reset gives them back before the record goes.
struct ScriptPlayer {
    ScriptEntry* entries = nullptr;
    int count = 0;
    int capacity = 0;
    int index = 0;
    ScriptPhase phase = kScriptPreWait;
    int32_t countdown = 0;
    bool active = false;
    bool ended = false;
    bool failed = false;
    uint32_t pads_used = 0;
    ForcedPoke* forced = nullptr;   // their bytes are the entries'
    int forced_count = 0;
    int forced_capacity = 0;
    SaveFiles* files = nullptr;   // the run's save-file record: the slots a "loadstate" loads
};

// Reads and parses the whole file; problems are reported on standard error.
void script_load(ScriptPlayer& p, const char* path);
// One step, once per guest frame: the scripted button word for the coming frame.
uint32_t script_step(ScriptPlayer& p, Machine& machine);   // a "loadstate" loads into the machine handed
// Writes every forced poke into work RAM (the host runs it again after each frame).
void script_apply_forced_pokes(const ScriptPlayer& p);
// "a", "p2:start", "up+right", "b|p2:y,select"...: the button word of a press.
uint32_t script_parse_buttons(const char* text);

// Flags the host reads: the run should stop; it failed (time-out, bad turbo/renderer line);
// the pads the script presses (bit 0 player 1, bit 1 player 2).
bool script_ended(const ScriptPlayer& p);
bool script_timed_out(const ScriptPlayer& p);
uint32_t script_presence_bits(const ScriptPlayer& p);

// What the player needs of the host, installed by the host at start-up. Null (or a null
// member): the host's part of an entry does nothing (no command, no turbo, no picture to dump)
// and a reset is the runtime's console reset alone.
struct ScriptHostOps {
    void (*run_command)(int command);            // a host command, as from its key
    int (*render_flags)();                       // bit 0: the new renderer is on
    void (*set_turbo)(bool on);
    void (*after_state_load)();                  // the host's step after a state load
    void (*console_reset)();                     // the host's console reset
    // The picture the host presents: its pixels (null when none), the output size and the
    // widescreen columns on each side.
    void (*picture)(const uint32_t** pixels, int* width, int* height, int* extra);
};
void script_set_host_ops(const ScriptHostOps* ops);

// Inspection and reset of the player (tests).
int script_entry_count(const ScriptPlayer& p);
const ScriptEntry* script_entry(const ScriptPlayer& p, int index);
int script_forced_poke_count(const ScriptPlayer& p);
// The player back to its state at start-up: no script, its entries freed.
void script_reset(ScriptPlayer& p);
