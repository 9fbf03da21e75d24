// Input scripts: parsing button, poke and until lines, and playing them frame by frame
// or at once, with WRAM pokes and dumps along the way.
#include "console/machine.h"
#include "services/input_script.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/runtime_frame.h"
#include "console/runtime_init.h"
#include "platform/platform.h"
#include "services/savestate_slots.h"
#include "services/state_dump.h"
#include "base/log.h"

namespace {

// All players share this one table. The pointer is kept rather than a copy, so the host's record
// must stay alive while scripts run. Each use tests both the pointer and the member, since either
// may be null.
const ScriptHostOps* g_host = nullptr;


// A line holds at most 255 characters, its line end included. A longer one is never cut into
// pieces read as lines of their own: the rest of a comment would run as a command.
constexpr size_t kLineLimit = 255;

// Press words use bits 0 to 23 and the other kinds that take frames use bits 28 to 31, so a test
// of bits 24 to 27 is enough to pick out the instant entries.
bool is_instant(uint32_t kind) { return (kind & kScriptInstantMask) != 0; }
uint32_t parse_buttons(const char* text, bool* malformed);

// Hexadecimal as "%x" reads it: an optional sign, an optional 0x prefix, then digits up to the
// first non-digit. False when no digit follows.
bool parse_hex(const char* s, long long* out) {
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    // The prefix is skipped only when a digit follows it: "0x7E" reads as 7E, while "0xg" keeps
    // its 0 and reads as zero.
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && isxdigit(static_cast<unsigned char>(s[2]))) s += 2;
    if (!isxdigit(static_cast<unsigned char>(*s))) return false;
    long long v = 0;
    for (; isxdigit(static_cast<unsigned char>(*s)); ++s) {
        int d = isdigit(static_cast<unsigned char>(*s)) ? *s - '0' : (tolower(static_cast<unsigned char>(*s)) - 'a' + 10);
        if (v < (1ll << 40)) v = v * 16 + d;   // anything this large is out of range anyway
    }
    *out = negative ? -v : v;
    return true;
}

// True when [address, address + length) lies inside work RAM, computed without wrap-around.
bool wram_range_ok(long long address, long long length) {
    // parse_hex stops growing a value at 2^40, so this 64-bit sum cannot overflow. Offset 1FFFF
    // passes with length 1; with length 2 the sum is 20001 and the range is refused.
    return address >= 0 && length >= 0 && address + length <= static_cast<long long>(kScriptWramSize);
}

// Appends a zeroed entry and moves the waits collected so far into it. The array grows 64, 128,
// 256 and may move, so the returned pointer holds only until the next call. On null nothing has
// changed: the old array is still the player's and the pending wait is kept.
ScriptEntry* add_entry(ScriptPlayer& p, int32_t* pending_wait) {
    if (p.count == p.capacity) {
        int capacity = p.capacity ? p.capacity * 2 : 64;
        auto* grown = static_cast<ScriptEntry*>(realloc(p.entries, sizeof(ScriptEntry) * static_cast<size_t>(capacity)));
        if (!grown) return nullptr;
        p.entries = grown;
        p.capacity = capacity;
    }
    ScriptEntry* e = &p.entries[p.count++];
    // Callers rely on the zeros they leave: script_reset can free a null data or dump_name, and
    // host_command 0 keeps a turbo entry from being taken for a renderer entry.
    memset(e, 0, sizeof *e);
    e->wait = *pending_wait;
    *pending_wait = 0;
    return e;
}

// Records the poke without writing it; script_apply_forced_pokes does the writing. Only the data
// pointer is stored, so the bytes must live as long as the entry that owns them.
void add_forced_poke(ScriptPlayer& p, uint32_t address, const uint8_t* data, int32_t length) {
    if (p.forced_count == p.forced_capacity) {
        int capacity = p.forced_capacity ? p.forced_capacity * 2 : 8;
        auto* grown = static_cast<ForcedPoke*>(realloc(p.forced, sizeof(ForcedPoke) * static_cast<size_t>(capacity)));
        if (!grown) return;
        p.forced = grown;
        p.forced_capacity = capacity;
    }
    p.forced[p.forced_count++] = {address, data, length};
}

void write_wram(uint32_t address, const uint8_t* data, int32_t length) {
    uint8_t* wram = runtime_wram();
    if (!wram || !data || length <= 0 || !wram_range_ok(address, length)) return;
    memcpy(wram + address, data, static_cast<size_t>(length));
}

// A decimal frame count as "%d" reads it (an optional sign, digits up to the first other
// character), within kScriptFrameLimit either way. False when no digit starts it or it is
// larger.
bool parse_frames(const char* text, int32_t* out) {
    const char* p = text;
    if (*p == '+' || *p == '-') ++p;
    // strtoll gives 0 both for "0" and for text without a number, so the digit test has to come
    // first. "12x" yields 12, "-5" yields -5 and "x" is refused.
    if (!isdigit(static_cast<unsigned char>(*p))) return false;
    errno = 0;
    long long v = strtoll(text, nullptr, 10);
    if (errno == ERANGE || v > kScriptFrameLimit || v < -static_cast<long long>(kScriptFrameLimit)) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// The line text for messages, always ended by a line end.
std::string message_line(const char* line) {
    std::string s = line;
    if (s.empty() || s.back() != '\n') s += '\n';
    return s;
}

// poke, pokefor, forcepoke: ADDR HEXBYTES [N]. Malformed lines are dropped silently.
void parse_poke(ScriptPlayer& p, const char* command, const char* line, int32_t* pending_wait) {
    char addr_text[64] = {}, hex[256] = {}, count_text[64] = {};
    int32_t n = 1;
    // The command word is skipped by %*s and not counted, so two fields mean an address and its
    // bytes.
    int fields = sscanf(line, "%*s %63s %255s %63s", addr_text, hex, count_text);
    if (fields < 2) return;
    if (fields >= 3 && !parse_frames(count_text, &n)) {
        if (strcmp(command, "pokefor") == 0) return;
        fields = 2;   // poke and forcepoke take no count: what follows is ignored
    }
    long long address = 0;
    if (!parse_hex(addr_text, &address)) return;
    size_t digits = strlen(hex);
    if (digits == 0 || digits % 2 != 0 || digits > 254) return;
    for (size_t i = 0; i < digits; ++i)
        if (!isxdigit(static_cast<unsigned char>(hex[i]))) return;
    long long length = static_cast<long long>(digits / 2);
    if (!wram_range_ok(address, length)) return;
    // The bytes are made before the entry, so a failed allocation leaves no entry without data.
    // Once stored they belong to the entry, and script_reset frees them.
    auto* data = static_cast<uint8_t*>(malloc(static_cast<size_t>(length)));
    if (!data) return;
    for (long long i = 0; i < length; ++i) {
        char pair[3] = {hex[2 * i], hex[2 * i + 1], 0};
        data[i] = static_cast<uint8_t>(strtoul(pair, nullptr, 16));
    }
    ScriptEntry* e = add_entry(p, pending_wait);
    if (!e) {
        free(data);
        return;
    }
    bool force = strcmp(command, "forcepoke") == 0;
    e->kind = force ? kScriptKindForcePoke : kScriptKindPoke;
    // Only pokefor uses its count, raised to at least 1: "pokefor 100 FF 3" writes on three steps
    // in a row, and without a count it writes once.
    e->frames = strcmp(command, "pokefor") == 0 && fields >= 3 ? (n < 1 ? 1 : n) : 1;
    e->address = static_cast<uint32_t>(address);
    e->data = data;
    e->length = static_cast<int32_t>(length);
}

// Reads ADDR OP VALUE [TIMEOUT], in hexadecimal except for the decimal time-out. The chain of
// tests runs left to right, so the address is checked for range only after it has been parsed, and
// with the width of the comparison. A refused line is logged and adds no entry.
void parse_until(ScriptPlayer& p, const char* command, const char* line, int32_t* pending_wait) {
    char addr_text[64] = {}, op[8] = {}, value_text[64] = {}, timeout_text[64] = {};
    int32_t timeout = kScriptDefaultTimeout;
    int fields = sscanf(line, "%*s %63s %7s %63s %63s", addr_text, op, value_text, timeout_text);
    uint8_t width = strcmp(command, "until16") == 0 ? 2 : 1;
    long long address = 0, value = 0;
    bool ok = fields >= 3 && (strcmp(op, "==") == 0 || strcmp(op, "!=") == 0) && parse_hex(addr_text, &address) &&
              parse_hex(value_text, &value) && wram_range_ok(address, width) &&
              (fields < 4 || parse_frames(timeout_text, &timeout));
    if (!ok) {
        log_warn("input_script", "script: bad %s line: %s", command, message_line(line).c_str());
        return;
    }
    ScriptEntry* e = add_entry(p, pending_wait);
    if (!e) return;
    e->kind = kScriptKindUntil;
    e->frames = 0;
    e->address = static_cast<uint32_t>(address);
    e->width = width;
    e->not_equal = op[0] == '!' ? 1 : 0;
    e->value = static_cast<uint16_t>(value);
    e->timeout = fields >= 4 ? timeout : kScriptDefaultTimeout;
}

// Both flags are set while loading, so script_ended and script_timed_out answer true before the
// first step.
void fail_at_load(ScriptPlayer& p) {
    p.ended = true;
    p.failed = true;
}

void bad_line(const char* command, const char* line) {
    log_warn("input_script", "script: bad %s line: %s", command, message_line(line).c_str());
}

// Turns one line into at most one entry. The line is cut at '#' in place, so parse_poke,
// parse_until and the messages see it without its comment. A refused line leaves pending_wait
// alone, so the wait before it passes to the next entry that is added.
void parse_line(ScriptPlayer& p, char* line, int32_t* pending_wait) {
    if (char* hash = strchr(line, '#')) *hash = '\0';
    char command[64] = {}, argument[64] = {}, number_text[64] = {};
    int fields = sscanf(line, "%63s %63s %63s", command, argument, number_text);
    if (fields < 1) return;

    if (strcmp(command, "wait") == 0) {
        // A wait makes no entry of its own: "wait 10" and "wait 5" give the next entry 15. A
        // negative number takes frames off again, and a wait with no entry after it has no effect.
        int32_t n = 0;
        if (fields < 2) return;   // a wait without a number does nothing
        // The waits before one entry add up in 32 bits: each value and their sum are bounded.
        if (!parse_frames(argument, &n) || int64_t(*pending_wait) + n > kScriptFrameLimit ||
            int64_t(*pending_wait) + n < -int64_t(kScriptFrameLimit)) {
            bad_line(command, line);
            return;
        }
        *pending_wait += n;
    } else if (strcmp(command, "press") == 0) {
        int32_t frames = 1;
        if (fields >= 3 && !parse_frames(number_text, &frames)) {
            bad_line(command, line);
            return;
        }
        bool malformed = false;
        uint32_t word = fields >= 2 ? parse_buttons(argument, &malformed) : 0;
        // An empty or overlong part presses nothing for the entry's frames, and says so.
        if (malformed) bad_line(command, line);
        // The entry is added even when the word is 0, so a misspelt button still uses up its
        // frames and the entries after it keep their timing.
        ScriptEntry* e = add_entry(p, pending_wait);
        if (!e) return;
        e->kind = word;
        e->frames = frames;
        // Gathered while loading, so script_presence_bits can answer before the first step.
        // "a|p2:b" sets both bits.
        if (word & 0x000FFFu) p.pads_used |= 1;
        if (word & 0xFFF000u) p.pads_used |= 2;
    } else if (strcmp(command, "turbo") == 0) {
        bool on = fields >= 2 && strcmp(argument, "on") == 0;
        bool off = fields >= 2 && strcmp(argument, "off") == 0;
        if (!on && !off) {
            log_warn("input_script", "script: expected 'turbo on' or 'turbo off': %s", message_line(line).c_str());
            fail_at_load(p);
            return;
        }
        ScriptEntry* e = add_entry(p, pending_wait);
        if (e) e->kind = kScriptKindTurbo | (on ? 1u : 0u);
    } else if (strcmp(command, "renderer") == 0) {
        if (fields < 2 || strcmp(argument, "toggle") != 0) {
            log_warn("input_script", "script: expected 'renderer toggle': %s", message_line(line).c_str());
            fail_at_load(p);
            return;
        }
        ScriptEntry* e = add_entry(p, pending_wait);
        if (!e) return;
        // Sharing the turbo kind makes this entry instant. Only the nonzero host_command tells the
        // two apart, which is why run_instant tests that field before the turbo kind.
        e->kind = kScriptKindTurbo;
        e->host_command = kScriptToggleRendererCommand;
    } else if (strcmp(command, "loadstate") == 0) {
        int32_t slot = 0;
        // Without an argument the slot stays 0. The range is tested before the slot is packed into
        // five bits, where the mask would turn 33 into slot 1.
        if (fields >= 2 && (!parse_frames(argument, &slot) || slot < 0 || slot >= kSlotCount)) {
            log_warn("input_script", "script: bad loadstate line (slots are 0 to %d): %s", kSlotCount - 1,
                     message_line(line).c_str());
            return;
        }
        ScriptEntry* e = add_entry(p, pending_wait);
        if (!e) return;
        e->kind = kScriptKindLoadState | (static_cast<uint32_t>(slot) & kScriptSlotMask);
        e->frames = 1;
    } else if (strcmp(command, "reset") == 0) {
        ScriptEntry* e = add_entry(p, pending_wait);
        if (!e) return;
        e->kind = kScriptKindReset;
        e->frames = 1;
    } else if (strcmp(command, "poke") == 0 || strcmp(command, "pokefor") == 0 || strcmp(command, "forcepoke") == 0) {
        parse_poke(p, command, line, pending_wait);
    } else if (strcmp(command, "until") == 0 || strcmp(command, "until16") == 0) {
        parse_until(p, command, line, pending_wait);
    } else if (strcmp(command, "dump") == 0) {
        if (fields < 2) return;
        // The stem names files inside the dump folder: a path could write anywhere.
        if (strpbrk(argument, "/\\") || strstr(argument, "..")) {
            log_warn("input_script", "script: bad dump name (a plain file name, without folders or \"..\"): %s",
                     message_line(line).c_str());
            return;
        }
        char* name = strdup(argument);
        if (!name) return;
        ScriptEntry* e = add_entry(p, pending_wait);
        if (!e) {
            free(name);
            return;
        }
        e->kind = kScriptKindDump;
        e->dump_name = name;
    } else if (strcmp(command, "quit") == 0) {
        ScriptEntry* e = add_entry(p, pending_wait);
        if (e) e->kind = kScriptKindQuit;
    } else {
        log_warn("input_script", "script: unknown command '%s'\n", command);
    }
}

// The place in the table is the bit number, from 0 for b to 11 for r, so the order must not
// change. Names match in lower case only.
int button_bit(const char* name) {
    static const char* const kNames[12] = {"b", "y", "select", "start", "up", "down", "left", "right", "a", "x", "l", "r"};
    for (int i = 0; i < 12; ++i)
        if (strcmp(name, kNames[i]) == 0) return i;
    return -1;
}

// A name without a prefix belongs to player 1. "p2:start" is bit 3 moved up by 12, which is
// 0x8000. Masking to 12 bits before the shift keeps the result inside the 24 bits of a press word,
// clear of the kind bits above.
uint32_t parse_one_button(const char* name) {
    if (strncmp(name, "p1:", 3) == 0) return parse_one_button(name + 3) & 0xFFFu;
    if (strncmp(name, "p2:", 3) == 0) return (parse_one_button(name + 3) & 0xFFFu) << 12;
    int bit = button_bit(name);
    if (bit < 0) {
        log_warn("input_script", "script: unknown button '%s'\n", name);
        return 0;
    }
    return 1u << bit;
}

// The button word of a press; *malformed is set for an empty or overlong part (the whole
// word is then 0, so "a++b" presses nothing).
uint32_t parse_buttons(const char* text, bool* malformed) {
    *malformed = false;
    if (!text) return 0;
    if (!strpbrk(text, "+,|")) return parse_one_button(text);
    uint32_t word = 0;
    const char* part = text;
    while (true) {
        size_t length = strcspn(part, "+,|");
        bool last = part[length] == '\0';
        // Only a separator at the end is let through: "a+" is a alone, while "+a" has an empty
        // first part and is malformed.
        if (length == 0 && last && part != text) break;   // a trailing separator
        if (length == 0 || length > 31) {
            *malformed = true;
            return 0;
        }
        char name[32];
        memcpy(name, part, length);
        name[length] = '\0';
        // An unknown name adds no bits and the other parts still count, so "up+foo+right" gives
        // 0x10 | 0x80 = 0x90.
        word |= parse_one_button(name);
        if (last) break;
        part += length + 1;
    }
    return word;
}

// Moves to the next entry and arms its wait. After the last one index equals count, so script_step
// must test the index before it touches an entry.
void advance(ScriptPlayer& p) {
    ++p.index;
    if (p.index < p.count) {
        p.phase = kScriptPreWait;
        p.countdown = p.entries[p.index].wait;
    }
}

// The console's picture as the host keeps it: rows of the output width on a widescreen
// title, else rows of 256 pixels.
void run_dump(const Machine& machine, const ScriptEntry& e, uint32_t frame) {
    const char* dir = platform_getenv("VELKOR_DUMP_DIR");
    const uint32_t* picture = nullptr;
    int width = 256, height = 0, extra = 0;
    if (g_host && g_host->picture) g_host->picture(&picture, &width, &height, &extra);
    if (extra < 0) extra = 0;
    // Bytes per row, at four to a pixel: 1024 for 256 pixels, or 1600 for a width of 400 with
    // extra columns.
    int pitch = (extra > 0 ? width : 256) * 4;
    int result = state_dump(machine, dir ? dir : "", e.dump_name, picture, pitch, extra, picture ? height : 0, frame);
    log_info("input_script", "script f=%u dump %s %s\n", frame, e.dump_name, result == 0 ? "ok" : "partial");
}

// Performs an instant entry. False when the step must end here (an until still waiting, or
// timed out).
bool run_instant(ScriptPlayer& p, const Machine& machine, ScriptEntry& e, uint32_t frame) {
    if (e.kind == kScriptKindUntil) {
        const uint8_t* wram = runtime_wram();
        uint32_t current = 0;
        // The low byte comes first, so bytes 34 12 compare as 1234. Reading address + 1 stays
        // inside work RAM because parse_until checked the range with width 2.
        if (wram) current = e.width == 2 ? (wram[e.address] | (wram[e.address + 1] << 8)) : wram[e.address];
        bool equal = current == e.value;
        bool holds = e.not_equal ? !equal : equal;
        if (!holds) {
            ++e.elapsed;
            // The failed check is counted before this test, so a time-out of 2 survives two failed
            // checks and ends the run on the third.
            if (e.elapsed > e.timeout) {
                log_warn("input_script", "script f=%u until %05X timed out after %d frames\n", frame, e.address, e.timeout);
                p.ended = true;
                p.failed = true;
            }
            // The entry stays current in its acting phase, so the next step checks it again
            // without repeating its wait.
            return false;
        }
        log_info("input_script", "script f=%u until %05X ok after %d frames\n", frame, e.address, e.elapsed);
    } else if (e.kind == kScriptKindDump) {
        run_dump(machine, e, frame);
    } else if (e.host_command != 0) {
        if (g_host && g_host->run_command) g_host->run_command(static_cast<int>(e.host_command));
        const int flags = g_host && g_host->render_flags ? g_host->render_flags() : 0;
        log_info("input_script", "script f=%u renderer=%s\n", frame, (flags & 1) ? "new" : "reference");
    } else if ((e.kind & ~1u) == kScriptKindTurbo) {
        const bool on = (e.kind & 1u) != 0;
        if (g_host && g_host->set_turbo) g_host->set_turbo(on);
        log_info("input_script", "script f=%u turbo %s\n", frame, on ? "on" : "off");
    } else if (e.kind == kScriptKindQuit) {
        log_info("input_script", "script f=%u quit\n", frame);
        p.ended = true;
    }
    return true;
}

// An entry that takes frames, in its acting phase.
uint32_t run_framed(ScriptPlayer& p, Machine& machine, ScriptEntry& e) {
    // The step that finds the count used up only moves on and presses nothing. "press a 2"
    // therefore returns a, a, 0, and two presses of the same button in a row have a released frame
    // between them.
    if (p.countdown < 1) {
        advance(p);
        return 0;
    }
    --p.countdown;
    if (e.kind & kScriptKindLoadState) {
        if (p.files) savestate_slot_op(*p.files, machine, kSlotOpLoad, static_cast<int>(e.kind & kScriptSlotMask));
        if (g_host && g_host->after_state_load) g_host->after_state_load();
        return 0;
    }
    if (e.kind == kScriptKindReset) {
        // The host's reset takes the place of the runtime's; this entry does not run both.
        if (g_host && g_host->console_reset) g_host->console_reset();
        else runtime_console_reset(&machine, kRuntimeResetKeepSram);
        return 0;
    }
    if (e.kind == kScriptKindPoke) {
        write_wram(e.address, e.data, e.length);
        return 0;
    }
    if (e.kind == kScriptKindForcePoke) {
        // A forcepoke has one frame, so it joins the list once. Its bytes reach work RAM at the
        // next script_apply_forced_pokes call, not here.
        add_forced_poke(p, e.address, e.data, e.length);
        return 0;
    }
    return e.kind;
}

}  // namespace

void script_set_host_ops(const ScriptHostOps* ops) { g_host = ops; }

void script_load(ScriptPlayer& p, const char* path) {
    std::vector<uint8_t> text;
    if (!path || !platform_is_regular_file(path) || !platform_read_file(path, &text)) {
        log_error("input_script", "script: cannot open '%s'\n", path ? path : "");
        return;
    }
    // Every line is measured before any is parsed: a script with a line over the limit is
    // refused whole, with that line's number, and nothing of it runs.
    int line_number = 0;
    for (size_t at = 0; at < text.size();) {
        ++line_number;
        const uint8_t* end = static_cast<const uint8_t*>(memchr(text.data() + at, '\n', text.size() - at));
        const size_t next = end ? size_t(end - text.data()) + 1 : text.size();
        if (next - at > kLineLimit) {
            log_error("input_script", "script: line %d of '%s' is longer than %zu characters; the script is not run\n",
                      line_number, path, kLineLimit);
            fail_at_load(p);
            return;
        }
        at = next;
    }
    int32_t pending_wait = 0;
    char line[kLineLimit + 1];
    // This splits the text exactly as the pass above did, and that makes the copy fit: n is at
    // most 255, which leaves the last byte of line for the terminator.
    for (size_t at = 0; at < text.size();) {
        const uint8_t* end = static_cast<const uint8_t*>(memchr(text.data() + at, '\n', text.size() - at));
        const size_t n = (end ? size_t(end - text.data()) + 1 : text.size()) - at;
        memcpy(line, text.data() + at, n);
        line[n] = '\0';
        at += n;
        parse_line(p, line, &pending_wait);
    }
    if (p.count > 0) {
        p.active = true;
        p.index = 0;
        p.phase = kScriptPreWait;
        p.countdown = p.entries[0].wait;
        log_info("input_script", "script: loaded %d entries from '%s'\n", p.count, path);
    }
}

// Forced pokes are written first, even when no script is active. Instant entries then run one
// after another within the same step, until a wait, a failed until or an entry that takes frames
// ends it. With "wait 3" and "press a 2" the steps return 0, 0, 0, a, a, 0.
uint32_t script_step(ScriptPlayer& p, Machine& machine) {
    script_apply_forced_pokes(p);
    if (!p.active) return 0;
    uint32_t frame = runtime_frame_counter();
    while (p.index < p.count) {
        ScriptEntry& e = p.entries[p.index];
        if (p.phase == kScriptPreWait) {
            if (p.countdown > 0) {
                --p.countdown;
                return 0;
            }
            p.countdown = e.frames;
            p.phase = kScriptActing;
        }
        if (!is_instant(e.kind)) return run_framed(p, machine, e);
        if (!run_instant(p, machine, e, frame)) return 0;
        advance(p);
        // Without this test the loop would run on into the entries after a quit in the same step.
        if (p.ended) return 0;
    }
    return 0;
}

// Writes in list order, so where two forced pokes overlap the later one wins.
void script_apply_forced_pokes(const ScriptPlayer& p) {
    for (int i = 0; i < p.forced_count; ++i) write_wram(p.forced[i].address, p.forced[i].data, p.forced[i].length);
}

// The malformed flag is not passed on: a caller gets 0 for "a++b" just as for an unknown button.
uint32_t script_parse_buttons(const char* text) {
    bool malformed = false;
    return parse_buttons(text, &malformed);
}

bool script_ended(const ScriptPlayer& p) { return p.ended; }
bool script_timed_out(const ScriptPlayer& p) { return p.failed; }
uint32_t script_presence_bits(const ScriptPlayer& p) { return p.pads_used; }

int script_entry_count(const ScriptPlayer& p) { return p.count; }
const ScriptEntry* script_entry(const ScriptPlayer& p, int index) {
    return index >= 0 && index < p.count ? &p.entries[index] : nullptr;
}
int script_forced_poke_count(const ScriptPlayer& p) { return p.forced_count; }

void script_reset(ScriptPlayer& p) {
    // Bytes and names are freed before the array that holds their pointers. The forced list is
    // freed without its data, which belonged to the entries.
    for (int i = 0; i < p.count; ++i) {
        free(p.entries[i].data);
        free(p.entries[i].dump_name);
    }
    free(p.entries);
    free(p.forced);
    SaveFiles* files = p.files;   // the host's wiring outlives the script
    p = ScriptPlayer{};
    p.files = files;
}
