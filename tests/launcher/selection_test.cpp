// The selection files: one disc or several written to every folder, rom.cfg line paths, the
// executable folder, and file reads, copies and same-name checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/game_id.h"
#include "launcher/selection.h"
#include "launcher/support/launcher_fixture.h"

namespace {

// Tests the selection writer, the folder and file helpers, and the file-name comparison against
// real files in a scratch folder. The selection tests fill in a LauncherState, call
// hdk_write_selection_cfg and read the resulting cfg files back, while the callbacks copy what the
// host is told into an Applied record reached through the user pointer. ScratchWorld has to be
// built before the calls, since it sets the working folder and the program location that decide
// where files land. Failure cases put a FailingFiles layer in an inner scope, so real file access
// is back once that scope ends.
struct Applied {
    int calls = 0;
    std::string game, bios;
    int disc_count = -1;
    std::vector<std::string> discs;
};

// Assigning a null pointer to a std::string is undefined, so both texts must be real strings: a
// selection without a BIOS has to arrive here as "".
void apply_one(void* user, const char* game, const char* bios, int disc_count) {
    Applied* a = static_cast<Applied*>(user);
    ++a->calls;
    a->game = game;
    a->bios = bios;
    a->disc_count = disc_count;
}

// Copies the whole array into strings, so the record stays valid after the caller's pointers are
// gone. A disc without a path must come as "", not null.
void apply_many(void* user, const char* const* paths, int count, const char* bios) {
    Applied* a = static_cast<Applied*>(user);
    ++a->calls;
    a->discs.assign(paths, paths + count);
    a->bios = bios;
}

}  // namespace

TEST(SelectionFiles, OneDiscWritesTheSamePathTwiceInEveryFolder) {
    ScratchWorld world("selection_one");
    std::filesystem::create_directories(world.path("anchor"));
    StateBox s("psx");
    Applied applied;
    s->apply_selection_cb = apply_one;
    s->apply_selection_user = &applied;
    std::strcpy(s->file_path, "/games/Game.cue");
    // The anchor mixes both separators. Its folder ends at the backslash, the last separator of
    // either kind; cutting at the last slash would give the scratch folder itself and leave
    // "anchor" without files.
    std::strcpy(s->selection_anchor_path, (world.dir + "/anchor\\launcher.exe").c_str());
    hdk_write_selection_cfg(s.get());
    // These are the working folder, the program's folder and the anchor's folder.
    for (const std::string& folder : {world.dir, world.bin_dir, world.dir + "/anchor"}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(launcher_read(folder + "/rom.cfg"), "/games/Game.cue\n");
        EXPECT_EQ(launcher_read(folder + "/disc.cfg"), "/games/Game.cue\n");
        EXPECT_FALSE(launcher_exists(folder + "/bios.cfg"));
    }
    EXPECT_EQ(applied.calls, 1);
    EXPECT_EQ(applied.game, "/games/Game.cue");
    EXPECT_EQ(applied.bios, "");

    // With the files turned off only the host hears of the selection.
    s->selection_files_off = 1;
    std::strcpy(s->file_path, "/games/Other.cue");
    hdk_write_selection_cfg(s.get());
    // The file still names the first game although the callback count below has gone up to 2.
    EXPECT_EQ(launcher_read(world.path("rom.cfg")), "/games/Game.cue\n");
    EXPECT_EQ(applied.calls, 2);
    EXPECT_EQ(applied.game, "/games/Other.cue");
}

TEST(SelectionFiles, MultiDiscLists) {
    ScratchWorld world("selection_multi");
    const std::string a = world.path("a.cue"), c = world.path("c.cue");
    // The entries point into the strings a and c, which therefore have to outlive every write that
    // uses them. Disc 2 has no path at all.
    const DiscEntry entries[] = {{1, nullptr, a.c_str()}, {2, nullptr, nullptr}, {3, nullptr, c.c_str()}};
    StateBox s("psx");
    s->discs = entries;
    s->disc_count = 3;
    std::strcpy(s->file_path, "/picked/x.cue");
    // None of the discs is on disk: disc.cfg holds the selected path.
    hdk_write_selection_cfg(s.get());
    EXPECT_EQ(launcher_read(world.path("disc.cfg")), "/picked/x.cue\n");
    // One exists: every disc gets a line, the missing one an empty line.
    launcher_write(c, "disc");
    hdk_write_selection_cfg(s.get());
    // a.cue is not on disk either, yet its path is written. The empty line stands for disc 2's
    // null path and keeps c.cue on the third line, so line numbers still match disc positions.
    EXPECT_EQ(launcher_read(world.path("disc.cfg")), a + "\n\n" + c + "\n");
    EXPECT_EQ(launcher_read(world.path("rom.cfg")), "/picked/x.cue\n");

    Applied applied;
    s->apply_selection_multi_cb = apply_many;
    // With both callbacks set, the list form takes precedence: a call to apply_one as well would
    // bring the count to 2.
    s->apply_selection_cb = apply_one;
    s->apply_selection_user = &applied;
    s->bios_required = 1;
    std::strcpy(hdk_setting_text(s.get(), kSlotBiosPath), "/bios/scph.bin");
    hdk_write_selection_cfg(s.get());
    EXPECT_EQ(applied.calls, 1);
    // Asserted rather than expected, because the lines below index into the list.
    ASSERT_EQ(applied.discs.size(), 3u);
    EXPECT_EQ(applied.discs[1], "");
    EXPECT_EQ(applied.discs[2], c);
    EXPECT_EQ(applied.bios, "/bios/scph.bin");
    EXPECT_EQ(launcher_read(world.path("bios.cfg")), "/bios/scph.bin\n");

    // A list too long for disc.cfg's text falls back to the selected path, even with a disc
    // on disk.
    const std::string long_path = world.dir + "/" + std::string(1500, 'd') + ".cue";
    // Three long lines come to over 4500 characters and two to over 3000; the text limit lies
    // between the two. c exists, so a lack of discs on disk cannot be what causes the fallback.
    const DiscEntry long_entries[] = {
        {0, nullptr, c.c_str()}, {0, nullptr, long_path.c_str()}, {0, nullptr, long_path.c_str()},
        {0, nullptr, long_path.c_str()}};
    s->discs = long_entries;
    s->disc_count = 4;
    // Empties the per-disc paths held in the state, so that the lines expected below can come from
    // long_entries alone.
    for (auto& chosen : s->disc_paths) chosen[0] = '\0';
    hdk_write_selection_cfg(s.get());
    EXPECT_EQ(launcher_read(world.path("disc.cfg")), "/picked/x.cue\n");
    s->disc_count = 3;   // c and two long paths fit
    hdk_write_selection_cfg(s.get());
    EXPECT_EQ(launcher_read(world.path("disc.cfg")), c + "\n" + long_path + "\n" + long_path + "\n");
}

TEST(SelectionFiles, CfgLinePaths) {
    ScratchWorld world("selection_lines");
    std::filesystem::create_directories(world.path("f"));
    hdk_write_cfg_line((world.path("f") + "/").c_str(), "rom.cfg", "one");
    EXPECT_EQ(launcher_read(world.path("f/rom.cfg")), "one\n");
    hdk_write_cfg_line(world.path("f").c_str(), "disc.cfg", "two");
    EXPECT_EQ(launcher_read(world.path("f/disc.cfg")), "two\n");
    // A null folder means the working folder, which ScratchWorld has pointed at world.dir.
    hdk_write_cfg_line(nullptr, "bios.cfg", "three");
    EXPECT_EQ(launcher_read(world.path("bios.cfg")), "three\n");
    // An empty value deletes the file instead of writing a blank line: the "one" written above is
    // gone afterwards.
    hdk_write_cfg_line(world.path("f").c_str(), "rom.cfg", "");
    EXPECT_FALSE(launcher_exists(world.path("f/rom.cfg")));
    hdk_write_cfg_line(world.path("f").c_str(), "rom.cfg", nullptr);   // already gone: no error
    // This call and the next have no expectation of their own; an empty file name and a folder of
    // 1100 characters must simply be survived.
    hdk_write_cfg_line(world.path("f").c_str(), "", "x");
    hdk_write_cfg_line(std::string(1100, 'x').c_str(), "rom.cfg", "too long");
    // A folder ending in a backslash is joined as it stands.
    hdk_write_cfg_line((world.path("f") + "\\").c_str(), "rom.cfg", "back");
    // On a POSIX system a backslash is an ordinary character, so this is a file named "f\rom.cfg"
    // beside the folder f, not inside it.
    EXPECT_EQ(launcher_read(world.path("f\\rom.cfg")), "back\n");
    // A failed write keeps the previous file.
    {
        // The match is a substring test, so "disc.cfg" covers the temporary "disc.cfg.tmp" as
        // well.
        FailingFiles failing(FailAt::Rename, "disc.cfg");
        hdk_write_cfg_line(world.path("f").c_str(), "disc.cfg", "lost");
    }
    EXPECT_EQ(launcher_read(world.path("f/disc.cfg")), "two\n");
    EXPECT_FALSE(launcher_exists(world.path("f/disc.cfg.tmp")));
}

TEST(SelectionFiles, ExecutableFolder) {
    ScratchWorld world("selection_exe");
    char out[1024];
    EXPECT_EQ(hdk_exe_directory(out, sizeof out), 1);
    EXPECT_EQ(std::string(out), world.bin_dir);
    char small[8];
    // The scratch path does not fit in 8 bytes, and the call reports failure rather than success
    // with a shortened folder.
    EXPECT_EQ(hdk_exe_directory(small, sizeof small), 0);
    EXPECT_EQ(hdk_exe_directory(out, 1), 0);
    platform_override_executable_path("C:\\Games\\kestrava.exe");
    EXPECT_EQ(hdk_exe_directory(out, sizeof out), 1);
    EXPECT_STREQ(out, "C:\\Games");
    // A bare program name has no separator and so no folder to report.
    platform_override_executable_path("kestrava");
    EXPECT_EQ(hdk_exe_directory(out, sizeof out), 0);
    platform_override_executable_path(("/" + std::string(300, 'p')).c_str());
    EXPECT_EQ(hdk_exe_directory(out, sizeof out), 0);
}

TEST(LauncherFiles, ReadCopyAndSameName) {
    ScratchWorld world("launcher_files");
    launcher_write(world.path("empty"), "");
    uint8_t* data = nullptr;
    // Starts at a wrong value, so the 0 expected below must have been written by the call.
    size_t size = 99;
    ASSERT_TRUE(hdk_read_file(world.path("empty").c_str(), &data, &size));
    EXPECT_EQ(size, 0u);
    // An empty file still yields a buffer, which the caller frees; that sets it apart from the
    // failed read below, where the pointer is null.
    EXPECT_NE(data, nullptr);
    std::free(data);
    data = nullptr;
    EXPECT_FALSE(hdk_read_file(world.path("missing").c_str(), &data, &size));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    launcher_write(world.path("src"), std::string(20000, 's'));
    {
        FailingFiles failing(FailAt::Read, "src");
        EXPECT_FALSE(hdk_read_file(world.path("src").c_str(), &data, &size));
    }

    ASSERT_TRUE(hdk_copy_file(world.path("src").c_str(), world.path("dst").c_str()));
    EXPECT_EQ(launcher_read(world.path("dst")), std::string(20000, 's'));
    // The source now differs from the copy, so a replacement that got through despite a failed
    // step would show in dst.
    launcher_write(world.path("src"), "new");
    // Breaks the copy at one step per round. In the write round the layer passes on half the data,
    // 3 / 2 = 1 byte of "new", and that short count has to be treated as a failure.
    for (FailAt step : {FailAt::Open, FailAt::Write, FailAt::Sync, FailAt::Close, FailAt::Rename}) {
        SCOPED_TRACE(fail_at_name(step));
        FailingFiles failing(step, "dst");
        EXPECT_FALSE(hdk_copy_file(world.path("src").c_str(), world.path("dst").c_str()));
        EXPECT_EQ(launcher_read(world.path("dst")), std::string(20000, 's'));
    }
    EXPECT_FALSE(hdk_copy_file(world.path("missing").c_str(), world.path("dst").c_str()));

    struct Case {
        const char* a;
        const char* b;
        int same;
    };
    // Both separators end a folder part, whichever path they occur in. Two empty names, as in
    // "/x/" and "/y/", do not count as the same.
    const Case cases[] = {
        {"/x/Game.cue", "/x/Game.cue", 1},
        {"C:\\discs\\Game.cue", "/home/me/Game.cue", 1},   // the same name in another folder
        {"C:\\discs\\Game.CUE", "/home/me/game.cue", 0},   // names are case-sensitive
        {"/x/", "/y/", 0},
        {"", "", 0},
        {nullptr, "/x", 0},
    };
    // Streaming a null char pointer is undefined, hence the substitute text.
    for (const Case& c : cases) EXPECT_EQ(hdk_same_file_name(c.a, c.b), c.same) << (c.a ? c.a : "(null)");
}
