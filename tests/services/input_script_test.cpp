// Input scripts: per-frame pad words and timing, button names, malformed and edge lines,
// waits and their bounds, until and quit, WRAM pokes. What reaches the host (turbo, state
// loads, dumps, the renderer) is tested with the host in integration/script_host_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "console/machine.h"
#include "platform/platform.h"
#include "services/input_script.h"
#include "services/support/script_fixture.h"

namespace {

std::vector<uint32_t> padded(std::vector<uint32_t> v, size_t n) {
    v.resize(n, 0);
    return v;
}

}  // namespace

// The per-frame words that the timing rules give: an entry that takes frames waits, acts for
// its frames, then uses one more frame to advance; instant entries act within the step their
// wait ends and the next entry goes on in that same step.
TEST_F(Script, PerFrameWordsFollowTheTimingRules) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<uint32_t> words;   // the first steps; every later step returns 0
    };
    // 254 characters and the line end: the longest line there is.
    std::string longest_comment = "#" + std::string(253, 'x') + "\npress b\n";
    const Case cases[] = {
        {"wait then press", "wait 10\npress a\n", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, A, 0}},
        {"press for zero frames uses one frame", "press a 0\npress b 2\n", {0, B, B, 0}},
        {"press without buttons holds nothing", "press\npress a\n", {0, 0, A, 0}},
        {"two players", "press p2:a+b 2\n", {(A << 12) | B, (A << 12) | B, 0}},
        {"prefix on each part", "press p2:a+p2:b\n", {(A | B) << 12, 0}},
        {"empty part presses nothing", "press a++b 2\n", {0, 0, 0}},
        {"leading separator presses nothing", "press +a\n", {0, 0}},
        {"trailing separator allowed", "press a+\n", {A, 0}},
        {"all separators", "press up,right|select\n", {UP | RIGHT | SELECT, 0}},
        {"waits add up, negative subtracts", "wait 2\nwait -1\npress x 2 # held\n", {0, X, X, 0}},
        {"wait without number does nothing", "wait\npress start\n", {START, 0}},
        {"hash cuts a token", "press a#b 2\n", {A, 0}},
        {"trailing wait dropped", "press a 3\nwait 2\n", {A, A, A, 0, 0, 0}},
        {"instant then framed in one step", "wait 1\nturbo on\npress y\n", {0, Y, 0}},
        {"until met at once, press in same step", "until 10 == 0\nuntil 11 == 0\npress b\n", {B, 0}},
        {"until met, then wait counts that step", "until 10 == 0\nwait 3\npress b\n", {0, 0, 0, B, 0}},
        {"the longest line is one line", longest_comment.c_str(), {B, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script_reset(player);
        load(c.text);
        std::vector<uint32_t> expected = c.words;
        expected = padded(expected, expected.size() + 3);
        EXPECT_EQ(steps(static_cast<int>(expected.size())), expected);
        EXPECT_FALSE(script_ended(player));
    }
}

// A line longer than 255 characters (its line end included) is never read as pieces, which
// would run the rest of a comment as a command: the script is refused whole, once, with the
// line's number, and the run ends as failed before anything of it happens.
TEST_F(Script, ALineOverTheLimitRefusesTheScript) {
    struct Case {
        const char* what;
        std::string text;
        int line;
    };
    const Case cases[] = {
        {"quit hidden after a comment of 255", "#" + std::string(254, 'x') + "quit\npress a\n", 1},
        {"a piece that would be 'uit'", "press a\n#" + std::string(253, 'x') + "quit\n", 2},
        {"a poke hidden in a comment", "wait 1\n\n# " + std::string(300, ' ') + "poke 10 FF\n", 3},
        {"255 characters and the line end", std::string(255, '#') + "\n", 1},
        {"a last line without its end", "press a\n" + std::string(256, '#'), 2},
        {"ten megabytes in one line", std::string(10 << 20, '#'), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script_reset(player);
        const std::string err = load(c.text);
        const std::string said = "script: line " + std::to_string(c.line) + " of '" + dir_ +
                                 "/s.txt' is longer than 255 characters; the script is not run\n";
        EXPECT_EQ(err, said);
        EXPECT_EQ(script_entry_count(player), 0);
        EXPECT_TRUE(script_ended(player));
        EXPECT_TRUE(script_timed_out(player)) << "the run fails";
        EXPECT_EQ(steps(3), (std::vector<uint32_t>{0, 0, 0}));
    }
    // A last line of 255 characters without a line end is whole.
    script_reset(player);
    EXPECT_EQ(load("press a\n" + std::string(255, '#')).find("longer than"), std::string::npos);
    EXPECT_EQ(script_entry_count(player), 1);
    EXPECT_FALSE(script_ended(player));
}

TEST_F(Script, PadsUsedMaskNamesThePlayersThatArePressed) {
    const struct {
        const char* text;
        uint32_t mask;
    } cases[] = {
        {"press a\n", 1}, {"press p2:start\n", 2}, {"press p2:a+b\n", 3}, {"press zz\nwait 5\n", 0}, {"poke 10 01\n", 0},
    };
    for (const auto& c : cases) {
        script_reset(player);
        load(c.text);
        EXPECT_EQ(script_presence_bits(player), c.mask) << c.text;
    }
}

TEST_F(Script, ButtonNames) {
    const struct {
        const char* text;
        uint32_t word;
        bool message;
    } cases[] = {
        {"b", 0x001, false},        {"y", 0x002, false},         {"select", 0x004, false},   {"start", 0x008, false},
        {"up", 0x010, false},       {"down", 0x020, false},      {"left", 0x040, false},     {"right", 0x080, false},
        {"a", 0x100, false},        {"x", 0x200, false},         {"l", 0x400, false},        {"r", 0x800, false},
        {"p1:r", 0x800, false},     {"p2:r", 0x800000, false},   {"A", 0, true},             {"p3:a", 0, true},
        {"p2:a+b", 0x100001, false}, {"l|r,up+down", 0xC30, false}, {"a+" "zz", 0x100, true}, {"a+bcdefghijklmnopqrstuvwxyz0123456", 0, false},
    };
    for (const auto& c : cases) {
        log_capture_begin();
        uint32_t word = script_parse_buttons(c.text);
        std::string err = log_capture_end();
        EXPECT_EQ(word, c.word) << c.text;
        EXPECT_EQ(err.find("script: unknown button '") != std::string::npos, c.message) << c.text << ": " << err;
    }
}

// Malformed lines: until/until16 say so and are skipped; poke-family and dump lines are
// skipped silently; unknown commands are named; none of them fails the run.
TEST_F(Script, MalformedLinesAreSkipped) {
    const struct {
        const char* line;
        const char* message;   // "" for a silent skip
    } cases[] = {
        {"poke 100\n", ""},
        {"poke 100 ABC\n", ""},
        {"poke 100 GG\n", ""},
        {"poke zz 00\n", ""},
        {"poke 1FFFF AABB\n", ""},
        {"poke 20000 AA\n", ""},
        {"poke -1 AA\n", ""},
        {"pokefor 1FFFF 0000 5\n", ""},
        {"forcepoke 20000 01\n", ""},
        {"dump\n", ""},
        {"until16 1FFFF == 0\n", "script: bad until16 line: until16 1FFFF == 0\n"},
        {"until 20000 == 0\n", "script: bad until line: until 20000 == 0\n"},
        {"until 10 = 5\n", "script: bad until line: until 10 = 5\n"},
        {"until 10 ==\n", "script: bad until line: until 10 ==\n"},
        {"until 10 == zz\n", "script: bad until line: until 10 == zz\n"},
        {"Press a\n", "script: unknown command 'Press'\n"},
        {"pre#ss a\n", "script: unknown command 'pre'\n"},
        // Numbers: a frame count past 100000000 (or past 32 bits) and a word that is no number.
        {"wait abc\n", "script: bad wait line: wait abc\n"},
        {"wait 2147483648\n", "script: bad wait line: wait 2147483648\n"},
        {"wait 100000001\n", "script: bad wait line: wait 100000001\n"},
        {"wait -100000001\n", "script: bad wait line: wait -100000001\n"},
        {"press a 4294967297\n", "script: bad press line: press a 4294967297\n"},
        {"press a many\n", "script: bad press line: press a many\n"},
        {"until 10 == 5 99999999999\n", "script: bad until line: until 10 == 5 99999999999\n"},
        {"pokefor 10 01 99999999999\n", ""},
        // Slots: the twenty that exist, nothing masked into them.
        {"loadstate 20\n", "script: bad loadstate line (slots are 0 to 19): loadstate 20\n"},
        {"loadstate 99\n", "script: bad loadstate line (slots are 0 to 19): loadstate 99\n"},
        {"loadstate -1\n", "script: bad loadstate line (slots are 0 to 19): loadstate -1\n"},
        {"loadstate one\n", "script: bad loadstate line (slots are 0 to 19): loadstate one\n"},
        // Dump stems name files inside the dump folder, nowhere else.
        {"dump ../x\n", "script: bad dump name (a plain file name, without folders or \"..\"): dump ../x\n"},
        {"dump sub/x\n", "script: bad dump name (a plain file name, without folders or \"..\"): dump sub/x\n"},
        {"dump a\\b\n", "script: bad dump name (a plain file name, without folders or \"..\"): dump a\\b\n"},
        {"dump ..\n", "script: bad dump name (a plain file name, without folders or \"..\"): dump ..\n"},
    };
    for (const auto& c : cases) {
        script_reset(player);
        std::string err = load(c.line);
        EXPECT_EQ(script_entry_count(player), 0) << c.line;
        EXPECT_EQ(err, c.message) << c.line;
        EXPECT_FALSE(script_ended(player)) << c.line;
        EXPECT_FALSE(script_timed_out(player)) << c.line;
    }
}

// The waits before one entry add up within the bound; a line that would pass it is refused
// and the sum stays where it was. A press with an empty part says so and holds nothing.
TEST_F(Script, WaitSumsAreBoundedAndBadPressesAreReported) {
    std::string err = load("wait 100000000\nwait 1\nwait -5\npress a\nwait -100000000\nwait -1\npress b\n");
    EXPECT_NE(err.find("script: bad wait line: wait 1\n"), std::string::npos) << err;
    EXPECT_NE(err.find("script: bad wait line: wait -1\n"), std::string::npos) << err;
    ASSERT_EQ(script_entry_count(player), 2);
    EXPECT_EQ(script_entry(player, 0)->wait, kScriptFrameLimit - 5);
    EXPECT_EQ(script_entry(player, 1)->wait, -kScriptFrameLimit);

    script_reset(player);
    err = load("press ++\npress a,,b 2\npress a\n");
    EXPECT_NE(err.find("script: bad press line: press ++\n"), std::string::npos) << err;
    EXPECT_NE(err.find("script: bad press line: press a,,b 2\n"), std::string::npos) << err;
    ASSERT_EQ(script_entry_count(player), 3) << "the press keeps its frames, holding nothing";
    EXPECT_EQ(steps(7), (std::vector<uint32_t>{0, 0, 0, 0, 0, A, 0}));
}

TEST_F(Script, AcceptedEdgeLines) {
    const struct {
        const char* line;
        uint32_t kind;
        uint32_t address;
        int32_t frames;
        int32_t length;
    } cases[] = {
        {"until 1FFFF == 0\n", kScriptKindUntil, 0x1FFFF, 0, 0},
        {"until16 1FFFE != 0x10\n", kScriptKindUntil, 0x1FFFE, 0, 0},
        {"poke 1FFFF AA\n", kScriptKindPoke, 0x1FFFF, 1, 1},
        {"poke 0x1FFFE aabb\n", kScriptKindPoke, 0x1FFFE, 1, 2},
        {"pokefor 10 01 0\n", kScriptKindPoke, 0x10, 1, 1},
        {"pokefor 10 0102 7\n", kScriptKindPoke, 0x10, 7, 2},
        {"forcepoke 100 FF\n", kScriptKindForcePoke, 0x100, 1, 1},
        {"loadstate 19\n", kScriptKindLoadState | 19, 0, 1, 0},
        {"loadstate\n", kScriptKindLoadState, 0, 1, 0},
        {"reset\n", kScriptKindReset, 0, 1, 0},
        {"turbo on\n", kScriptKindTurbo | 1, 0, 0, 0},
        {"quit\n", kScriptKindQuit, 0, 0, 0},
    };
    for (const auto& c : cases) {
        script_reset(player);
        load(c.line);
        ASSERT_EQ(script_entry_count(player), 1) << c.line;
        const ScriptEntry* e = script_entry(player, 0);
        EXPECT_EQ(e->kind, c.kind) << c.line;
        EXPECT_EQ(e->address, c.address) << c.line;
        EXPECT_EQ(e->frames, c.frames) << c.line;
        EXPECT_EQ(e->length, c.length) << c.line;
    }
    // The longest poke that fits a 255-character line; a longer one refuses the script.
    script_reset(player);
    load("poke 0 " + std::string(246, 'E') + "\n");
    ASSERT_EQ(script_entry_count(player), 1);
    EXPECT_EQ(script_entry(player, 0)->length, 123);
    script_reset(player);
    EXPECT_NE(load("poke 0 " + std::string(254, 'E') + "\n").find("is longer than 255 characters"), std::string::npos);
    EXPECT_EQ(script_entry_count(player), 0);
}

TEST_F(Script, BadTurboOrRendererLineFailsTheRunAtTheFirstStep) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"press a\nturbo maybe\npress b\n", "script: expected 'turbo on' or 'turbo off': turbo maybe\n"},
        {"turbo\n", "script: expected 'turbo on' or 'turbo off': turbo\n"},
        {"renderer flip\n", "script: expected 'renderer toggle': renderer flip\n"},
    };
    for (const auto& c : cases) {
        script_reset(player);
        std::string err = load(c.text);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_TRUE(script_ended(player));
        EXPECT_TRUE(script_timed_out(player));
    }
}

TEST_F(Script, LoadReportsOpenFailureAndEntryCount) {
    log_capture_begin();
    script_load(player, (dir_ + "/missing.txt").c_str());
    EXPECT_EQ(log_capture_end(), "script: cannot open '" + dir_ + "/missing.txt'\n");
    EXPECT_EQ(steps(3), std::vector<uint32_t>(3, 0));

    std::string path = dir_ + "/s.txt";
    EXPECT_EQ(load("# nothing\n\n   \n"), "");
    EXPECT_EQ(load("press a\nwait 3\nquit\n"), "script: loaded 2 entries from '" + path + "'\n");
}

TEST_F(Script, UntilWaitsAndTimesOut) {
    uint8_t* wram = runtime_wram();
    // Time-out 0: the first failing step ends the run.
    load("until 10 == 5 0\npress a\n");
    std::string err;
    steps(1, &err);
    EXPECT_TRUE(script_ended(player));
    EXPECT_TRUE(script_timed_out(player));
    EXPECT_NE(err.find(" until 00010 timed out after 0 frames\n"), std::string::npos) << err;

    // Time-out 3: three failing steps wait, the fourth times out.
    script_reset(player);
    load("until 10 == 5 3\n");
    EXPECT_EQ(steps(3, &err), std::vector<uint32_t>(3, 0));
    EXPECT_FALSE(script_ended(player));
    steps(1, &err);
    EXPECT_TRUE(script_timed_out(player));
    EXPECT_NE(err.find("timed out after 3 frames"), std::string::npos) << err;

    // Met after two frames of waiting; the press follows in the same step.
    script_reset(player);
    load("until16 20 == 1234\npress a\n");
    EXPECT_EQ(steps(2), std::vector<uint32_t>(2, 0));
    wram[0x20] = 0x34;
    wram[0x21] = 0x12;
    EXPECT_EQ(steps(2, &err), (std::vector<uint32_t>{A, 0}));
    EXPECT_NE(err.find(" until 00020 ok after 2 frames\n"), std::string::npos) << err;

    // A byte never equals a value above $FF; "!=" holds at once.
    script_reset(player);
    wram[0x10] = 0xFF;
    load("until 10 == 1FF 5\n");
    steps(6, &err);
    EXPECT_TRUE(script_timed_out(player));
    script_reset(player);
    load("until 10 != 0\npress b\n");
    EXPECT_EQ(steps(1), std::vector<uint32_t>{B});
}

TEST_F(Script, QuitEndsWithoutFailure) {
    load("press a\nquit\npress b\n");
    std::string err;
    EXPECT_EQ(steps(2, &err), (std::vector<uint32_t>{A, 0}));
    EXPECT_FALSE(script_ended(player));   // the press's advance frame
    EXPECT_EQ(steps(1, &err), std::vector<uint32_t>{0});
    EXPECT_TRUE(script_ended(player));
    EXPECT_FALSE(script_timed_out(player));
    EXPECT_NE(err.find(" quit\n"), std::string::npos) << err;
}

TEST_F(Script, PokesWriteOnlyInsideWorkRam) {
    uint8_t* wram = runtime_wram();
    load("poke 1FFFE AABB\npokefor 10 77 3\npoke 1FFFF 01\n");
    steps(1);
    EXPECT_EQ(wram[0x1FFFE], 0xAA);
    EXPECT_EQ(wram[0x1FFFF], 0xBB);
    steps(1);   // the poke's advance frame, then the pokefor acts
    for (int i = 0; i < 3; ++i) {
        wram[0x10] = 0;
        steps(1);
        EXPECT_EQ(wram[0x10], 0x77) << "frame " << i;
    }
    wram[0x10] = 0;
    steps(1);   // advance: no write
    EXPECT_EQ(wram[0x10], 0);
    steps(1);
    EXPECT_EQ(wram[0x1FFFF], 0x01);
}

TEST_F(Script, ForcedPokesHoldEveryFrameAfterTheScriptEnds) {
    uint8_t* wram = runtime_wram();
    load("forcepoke 100 FF\nforcepoke 1FFFF 5A\n");
    steps(4);
    EXPECT_EQ(script_forced_poke_count(player), 2);
    for (int frame = 0; frame < 3; ++frame) {
        wram[0x100] = 0;
        wram[0x1FFFF] = 0;
        script_apply_forced_pokes(player);   // after a frame
        EXPECT_EQ(wram[0x100], 0xFF);
        EXPECT_EQ(wram[0x1FFFF], 0x5A);
        wram[0x100] = 0;
        EXPECT_EQ(script_step(player, *machine()), 0u);   // before the next one, script over
        EXPECT_EQ(wram[0x100], 0xFF);
    }
}


