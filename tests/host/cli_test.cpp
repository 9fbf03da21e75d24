// The command line: parse results and their messages (through the log, which prints on
// standard error), the ROM choice, arguments kept for the game and relative paths made absolute.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/log_capture.h"
#include "host/host_cli.h"

namespace {

// Builds a writable, null-terminated argument vector of the kind main receives. The pointers refer
// into the strings of text, so they are taken only once that vector has its final size, and they
// stay good only while this object lives. The count leaves the closing null out.
struct Args {
    std::vector<std::string> text;
    std::vector<char*> ptrs;
    explicit Args(std::vector<std::string> t) : text(std::move(t)) {
        for (auto& s : text) ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
    }
    int count() const { return static_cast<int>(text.size()); }
};

}  // namespace

TEST(CommandLine, ParseResultsAndMessages) {
    struct Case {
        std::vector<std::string> args;
        int result;
        const char* stderr_has;   // "" when nothing particular
        bool usage;
    };
    // Each row starts with the program name, and result is what cli_parse returns: 1 to go on, 0
    // for a refusal. The value of --coverage-capture is case-sensitive, so ON is refused, but with
    // its own message and no usage text.
    const Case cases[] = {
        {{"kestrava", "--help"}, 1, "", false},
        {{"kestrava", "--launcher", "--no-launcher", "-h"}, 1, "", false},   // help wins
        {{"kestrava", "--launcher", "--no-launcher"}, 0, "--launcher and --no-launcher are mutually exclusive\n\n", true},
        {{"kestrava", "--rom"}, 0, "--rom requires a path\n\n", true},
        {{"kestrava", "--coverage-capture=ON"}, 0, "--coverage-capture requires on or off\n", false},
        {{"kestrava", "--coverage-capture=off", "game.sfc"}, 1, "", false},
    };
    for (const Case& c : cases) {
        Args a(c.args);
        int argc = a.count();
        CliOptions o;
        log_capture_begin();
        int r = cli_parse(&argc, a.ptrs.data(), &o);
        std::string err = log_capture_end();
        EXPECT_EQ(r, c.result) << c.args.back();
        if (*c.stderr_has) {
            // A search that starts at position 0 and must match there is a prefix test, so the
            // message has to come first on standard error.
            EXPECT_EQ(err.rfind(c.stderr_has, 0), 0u) << err;
        }
        EXPECT_EQ(err.find("usage: kestrava [options] [<rom>]\n\n") != std::string::npos, c.usage) << err;
    }
}

TEST(CommandLine, RomChoiceAndKeptArguments) {
    // The positional ROM comes before --rom, which shows that the option wins whatever the order.
    // Of the eight entries four are consumed: first.sfc, --rom with its path, and --paused.
    Args a({"kestrava", "first.sfc", "--rom", "/abs/flag.sfc", "second.sfc", "--bogus", "-", "--paused"});
    int argc = a.count();
    CliOptions o;
    log_capture_begin();
    ASSERT_EQ(cli_parse(&argc, a.ptrs.data(), &o), 1);
    std::string err = log_capture_end();
    EXPECT_NE(err.find("note: --rom /abs/flag.sfc overrides the positional ROM first.sfc\n"), std::string::npos);
    EXPECT_STREQ(o.rom, "/abs/flag.sfc");
    EXPECT_EQ(o.paused, 1);
    // No --coverage-capture was given, so the field still holds its "not set" value, distinct from
    // on and off.
    EXPECT_EQ(o.coverage_capture, -1);
    // Kept: program name, the second positional, the unknown option and the lone dash.
    ASSERT_EQ(argc, 4);
    EXPECT_STREQ(a.ptrs[1], "second.sfc");
    EXPECT_STREQ(a.ptrs[2], "--bogus");
    EXPECT_STREQ(a.ptrs[3], "-");
    // The shortened list is closed with a null again, so it can be passed on as an ordinary
    // argument vector.
    EXPECT_EQ(a.ptrs[4], nullptr);

    log_capture_begin();
    EXPECT_EQ(cli_reject_unknown_options(argc, a.ptrs.data(), "kestrava", nullptr), 0);
    err = log_capture_end();
    EXPECT_EQ(err.rfind("unknown option: --bogus\n\nusage: kestrava [options] [<rom>]\n\n", 0), 0u) << err;

    // A lone dash and extra positionals are not options.
    Args b({"kestrava", "x.sfc", "-"});
    EXPECT_EQ(cli_reject_unknown_options(b.count(), b.ptrs.data(), "kestrava", nullptr), 1);
}

TEST(CommandLine, RelativePathsBecomeAbsolute) {
    Args a({"kestrava", "--config", "dir/config.ini", "roms/game.sfc"});
    int argc = a.count();
    CliOptions o;
    ASSERT_EQ(cli_parse(&argc, a.ptrs.data(), &o), 1);
    ASSERT_NE(o.config, nullptr);
    EXPECT_EQ(o.config[0], '/');
    // Only the tail is compared, because the front depends on the folder the test runs in.
    EXPECT_NE(std::string(o.config).find("/dir/config.ini"), std::string::npos);
    EXPECT_EQ(o.rom[0], '/');
}
