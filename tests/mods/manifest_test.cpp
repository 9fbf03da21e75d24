// The manifest reader: fields into records, and every refusal with its message.
// Also checks that patch files stay inside their package and the option value checks.
#include "common/log_capture.h"
#include "mods/manifest.h"

#include <gtest/gtest.h>

#include <string>

#include "mods/option_values.h"

namespace {

// Sixty-four lowercase hexadecimal digits, the form a digest field takes here. The row with 64
// capital 'B's below is refused as an invalid target, so case matters.
const std::string kSha(64, 'b');

// A small valid manifest; tests add lines to it.
std::string base_manifest() {
    // The text ends with a newline and with [[feature]] still open. What a test appends therefore
    // starts on its own line, and a key added without a header lands in the feature "music", not
    // at the top level.
    return "format_version = 1\n"
           "id = \"demo.pack\"\n"
           "version = \"1.2.0\"\n"
           "name = \"Demo\"\n"
           "[[target]]\n"
           "game_id = \"kestrava\"\n"
           "rom_sha256 = \"" +
           kSha +
           "\"\n"
           "[[feature]]\n"
           "id = \"music\"\n"
           "name = \"Music\"\n";
}

// Holds the outcome, the message and the records of one parse by value, so a test can look at them
// after the manifest text is gone.
struct Parsed {
    bool ok;
    std::string error;
    ModPackage package;
};

Parsed parse(const std::string& text) {
    Parsed p;
    // Sets ok, which has no value of its own before this. The Parsed is new on each call, so
    // neither a message nor a record from an earlier row can make a later row pass.
    p.ok = mods_manifest_parse_text(text, &p.package, &p.error);
    return p;
}

// One manifest uses each kind of section, and the checks then compare the records with it. Records
// are found by index, so moving a section in the text means renumbering the checks below.
TEST(Manifest, ReadsEveryRecord) {
    // C++ escaping comes on top of the manifest's own: \\\" reaches the reader as an escaped
    // quote, and \\n as a backslash and an n, which the reader turns into a line break. The "+1"
    // and "+05" show that a bare number may carry a plus sign and leading zeros.
    std::string text =
        "# a package of everything\n"
        "format_version = +1\n"
        "id = \"demo.pack\"   # trailing comment\n"
        "version = \"1.2.0\"\n"
        "name = \"Demo \\\"Pack\\\"\"\n"
        "author = \"someone\"\n"
        "description = \"line\\none\"\n"
        "license = \"MIT\"\n"
        "resolver = \"declarative\"\n"
        "save_compatibility = \"anything\"\n"
        "\n"
        "[[target]]\n"
        "game_id = \"kestrava\"\n"
        "rom_sha256 = \"" +
        kSha +
        "\"\n"
        "[[feature]]\n"
        "id = \"music\"\n"
        "name = \"Music\"\n"
        "default_enabled = true\n"
        "[[feature]]\n"
        "id = \"alt\"\n"
        "name = \"Alt\"\n"
        "group = \"Extras\"\n"
        "presentation_only = true\n"
        "[[plugin]]\n"
        "feature = \"music\"\n"
        "id = \"demo.mixer\"\n"
        "[[plugin]]\n"
        "[[option]]\n"
        "feature = \"music\"\n"
        "id = \"volume\"\n"
        "label = \"Volume\"\n"
        "type = \"integer\"\n"
        "min = -10\n"
        "max = 10\n"
        "step = 5\n"
        "default = +05\n"
        "[[option]]\n"
        "feature = \"music\"\n"
        "id = \"mode\"\n"
        "label = \"Mode\"\n"
        "type = \"choice\"\n"
        "default = \"007\"\n"
        "[[feature]]\n"
        "id = \"late\"\n"
        "name = \"Late\"\n"
        "[[option.choice]]\n"
        "value = \"007\"\n"
        "label = \"Bond\"\n"
        "[[ option.choice ]]\n"
        "value = \"8\"\n"
        "label = \"Eight\"\n"
        "[[option]]\n"
        "feature = \"alt\"\n"
        "id = \"flag\"\n"
        "label = \"Flag\"\n"
        "[[external_rom]]\n"
        "feature = \"alt\"\n"
        "id = \"base\"\n"
        "label = \"Base ROM\"\n"
        "sha256 = \"" +
        kSha +
        "\"\n"
        "size = 1048576\n"
        "[[resource]]\n"
        "feature = \"music\"\n"
        "id = \"pack\"\n"
        "label = \"Pack\"\n"
        "format = \"folder\"\n"
        "identity = \"snes.msu1.pack\"\n"
        "shared_key = \"msu\"\n"
        "required = false\n"
        "[[resource]]\n"
        "feature = \"music\"\n"
        "id = \"cart\"\n"
        "label = \"Cart\"\n"
        "format = \"n64\"\n"
        "normalized_sha1 = \"" +
        std::string(40, 'c') +
        "\"\n"
        "[[patch]]\n"
        "feature = \"alt\"\n"
        "id = \"fix\"\n"
        "file = \"ips/fix.ips\"\n"
        "[[variant]]\n"
        "feature = \"alt\"\n"
        "id = \"alt-v\"\n"
        "module = \"main\"\n"
        "selector_group = \"g\"\n"
        "selector_order = -3\n"
        "selector_wram = \"0x1FFFF=0x2A\"\n"
        "source_rom = \"base\"\n"
        "patch = \"fix\"\n"
        "boot_pokes = \"0x7E0000=1, 0x7E0001=2,\"\n"
        "boot_entry = \"0xFFFFFF\"\n";
    // The capture spans the parse alone and is closed before the first ASSERT. A failed ASSERT
    // leaves the test at once and would otherwise leave the log captured.
    log_capture_begin();
    Parsed p = parse(text);
    std::string warning = log_capture_end();
    ASSERT_TRUE(p.ok) << p.error;
    const ModPackage& m = p.package;
    EXPECT_EQ(m.format_version, 1);
    EXPECT_EQ(m.id, "demo.pack");
    EXPECT_EQ(m.name, "Demo \"Pack\"");
    EXPECT_EQ(m.description, "line\none");
    EXPECT_EQ(m.license, "MIT");
    EXPECT_EQ(m.engine_owned, 0);
    // The parser was given text and no path, so there is no directory to record.
    EXPECT_TRUE(m.package_dir.empty());
    ASSERT_EQ(m.targets.size(), 1u);
    EXPECT_EQ(m.targets[0].rom_sha256, kSha);

    ASSERT_EQ(m.features.size(), 3u);
    // "music" names no group and gets the default, while "alt" keeps its own "Extras".
    EXPECT_EQ(m.features[0].group, "General");
    EXPECT_EQ(m.features[0].default_enabled, 1);
    // The text has a second [[plugin]] with no fields at all. It neither fails the parse nor adds
    // an entry, unlike a plugin with a malformed id, which is refused in a later test.
    EXPECT_EQ(m.features[0].trusted_plugins, std::vector<std::string>{"demo.mixer"});
    EXPECT_EQ(m.features[1].group, "Extras");
    EXPECT_EQ(m.features[1].presentation_only, 1);

    ASSERT_EQ(m.options.size(), 3u);
    EXPECT_EQ(m.options[0].type, kModOptionInteger);
    EXPECT_EQ(m.options[0].default_value, "5");  // a bare number becomes its plain decimal text
    EXPECT_EQ(m.options[0].min, -10);
    EXPECT_EQ(m.options[1].default_value, "007");  // a string stays as written
    ASSERT_EQ(m.options[1].choices.size(), 2u);    // attached across the later [[feature]]
    // This choice stands under "[[ option.choice ]]", so blanks inside the brackets must not
    // change the section's name.
    EXPECT_EQ(m.options[1].choices[1].label, "Eight");
    // "flag" gives neither type nor default, and so becomes a boolean that is off. Its group stays
    // empty; the "General" fallback seen on features does not apply to options.
    EXPECT_EQ(m.options[2].type, kModOptionBoolean);
    EXPECT_EQ(m.options[2].default_value, "false");
    EXPECT_TRUE(m.options[2].group.empty());

    // [[external_rom]] and [[resource]] fill one list in the order of the text: "base" is 0,
    // "pack" is 1 and "cart" is 2.
    ASSERT_EQ(m.resources.size(), 3u);
    EXPECT_EQ(m.resources[0].size, 1048576);
    // "base" names no format, so it takes the catch-all pattern and the general description.
    // Patterns depend on the format: "folder" leaves them empty and "n64" brings three extensions.
    EXPECT_EQ(m.resources[0].file_patterns, "*");
    EXPECT_EQ(m.resources[0].file_description, "Owner resource");
    EXPECT_EQ(m.resources[0].required, 1);
    EXPECT_TRUE(mods_resource_is_directory(m.resources[1]));
    EXPECT_TRUE(m.resources[1].file_patterns.empty());
    EXPECT_TRUE(m.resources[1].file_description.empty());
    // Only "pack" says required = false; a resource that says nothing counts as required, as
    // "base" shows.
    EXPECT_EQ(m.resources[1].required, 0);
    EXPECT_EQ(m.resources[2].file_patterns, "*.z64,*.v64,*.n64");
    EXPECT_EQ(m.resources[2].file_description, "Nintendo 64 ROM");

    ASSERT_EQ(m.variants.size(), 1u);
    const ModVariant& v = m.variants[0];
    // The variant gives no display name and no save namespace, so both fall back to its id.
    EXPECT_EQ(v.display_name, "alt-v");
    EXPECT_EQ(v.save_namespace, "alt-v");
    EXPECT_EQ(v.selector_order, -3);
    EXPECT_EQ(v.selector_wram_present, 1);
    // "0x1FFFF=0x2A" is split at the equals sign into address and value. 0x1FFFF is the last byte
    // of the console's 128 KiB of work RAM; the next address, 0x20000, is refused in the test of
    // line errors.
    EXPECT_EQ(v.selector_wram_address, 0x1FFFFu);
    EXPECT_EQ(v.selector_wram_value, 0x2A);
    // The list is written with a blank after the first comma and another comma at its end. Neither
    // may produce a third, empty poke.
    ASSERT_EQ(v.boot_pokes.size(), 2u);
    EXPECT_EQ(v.boot_pokes[1].address, 0x7E0001u);
    // The largest 24-bit address is still accepted; 0x1000000, one more, is refused below.
    EXPECT_EQ(v.boot_entry, 0xFFFFFFu);
    ASSERT_EQ(m.patches.size(), 1u);
    // The parse succeeds and still logs this. The whole captured text is compared, so any other
    // log line written during the parse would fail the test too.
    EXPECT_EQ(warning,
              "velkor: package 'demo.pack': [[patch]] patched-ROM recompilation is deprecated; reimplement ROM-hack "
              "behavior as stock-ROM mods. Legacy manifest accepted for compatibility.\n");
}

// Faults found while the text is being read. A bad field is reported with its line; an unknown
// section or a misplaced record is reported by name alone.
TEST(Manifest, LineErrorsNameTheLine) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string b = base_manifest();  // 10 lines
    const Case cases[] = {
        {"format_version = 2\n", "invalid or unsupported manifest field 'format_version' on line 1"},
        {"format_version = \"1\"\n", "invalid or unsupported manifest field 'format_version' on line 1"},
        {"\n# comment\n\n\n  bogus  = 1\n", "invalid or unsupported manifest field 'bogus' on line 5"},
        {"[package]\n", "invalid manifest line 1"},
        {"[[package]]\n", "unsupported manifest section [[package]]"},
        {"[[option.choice]]\n", "option.choice appears before option"},
        {b + "author = \"x\"\n",
         "invalid or unsupported manifest field 'author' on line 11"},  // top-level keys come first
        {b + "[[target]]\nname = \"x\"\n", "invalid or unsupported manifest field 'name' on line 12"},
        {b + "default_enabled = \"true\"\n", "invalid or unsupported manifest field 'default_enabled' on line 11"},
        {b + "[[resource]]\nsize = 0\n", "invalid or unsupported manifest field 'size' on line 12"},
        {b + "[[resource]]\nsize = -4\n", "invalid or unsupported manifest field 'size' on line 12"},
        {b + "[[variant]]\nboot_entry = 0x1000000\n", "invalid or unsupported manifest field 'boot_entry' on line 12"},
        {b + "[[variant]]\nboot_pokes = \"1=1,2=2,3=3,4=4,5=5,6=6,7=7,8=8,9=9\"\n",
         "invalid or unsupported manifest field 'boot_pokes' on line 12"},
        {b + "[[variant]]\nselector_wram = \"0x20000=0\"\n",
         "invalid or unsupported manifest field 'selector_wram' on line 12"},
        {b + "[[option]]\ntype = \"float\"\n", "invalid or unsupported manifest field 'type' on line 12"},
        {b + "[[option]]\ndefault = 1.5\n", "invalid or unsupported manifest field 'default' on line 12"},
        {"resolver = \"imperative\"\n", "invalid or unsupported manifest field 'resolver' on line 1"},
        {"name = \"bad \\q\"\n", "invalid or unsupported manifest field 'name' on line 1"},
        {b + "[[plugin]]\nfeature = \"later\"\nid = \"p\"\n[[feature]]\nid = \"later\"\nname = \"L\"\n",
         "plugin has an invalid feature or id"},
        {b + "[[plugin]]\nfeature = \"music\"\nid = \"Bad Id\"\n", "plugin has an invalid feature or id"},
        // Quoted input is cut short: a 400 KB key or section name makes a short line.
        {std::string(400000, 'k') + ".x = 1\n",
         "invalid or unsupported manifest field '" + std::string(80, 'k') + "...' on line 1"},
        {"[[" + std::string(400000, 's') + "]]\n", "unsupported manifest section [[" + std::string(80, 's') + "...]]"},
        // Not inside a character: the cut backs up to where the two-byte letter begins.
        {std::string(79, 'k') + "\xC3\xA9 = 1\n", "invalid or unsupported manifest field '" + std::string(79, 'k') +
                                                    "...' on line 1"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.text);
        // Only the first 200 bytes are printed, because two rows carry about 400 KB of text each.
        EXPECT_FALSE(p.ok) << c.text.substr(0, 200);
        EXPECT_EQ(p.error, c.error) << c.text.substr(0, 200);
    }
}

// Faults that show only once the records are looked at as a whole, so these messages carry no line
// number. Several rows hold more than one fault, which fixes the order of the checks: missing
// package fields are reported before the empty [[target]] and [[feature]] in the same text.
TEST(Manifest, ValidationMessagesInOrder) {
    // Begins with the closing quote, since each row supplies the opening quote and the id in front
    // of it.
    const std::string kIdRule =
        "' may hold only a-z, 0-9, '-', '_' and '.' (1 to 95 bytes, not beginning or ending with '.')";
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string b = base_manifest();
    // Complete except for a feature. Alone it gives the missing [[feature]] message; with a bad
    // second target and an empty feature added, it shows that targets are checked first.
    const std::string head =
        "format_version = 1\nid = \"demo.pack\"\nversion = \"1.2.0\"\nname = \"Demo\"\n"
        "[[target]]\ngame_id = \"kestrava\"\nrom_sha256 = \"" +
        kSha + "\"\n";
    // Limits are tested one step beyond: an id of 96 bytes against 95, a version of 32 against 31.
    // A resource and an external_rom of one feature share their ids, so a second "r" is refused.
    // Variant ids must differ across the whole package: "v" under "music" and "v" under "two"
    // collide. One choice without a label fails the option, even though its other choice is
    // complete.
    const Case cases[] = {
        {"", "manifest is missing required package fields: format_version"},
        {"id = \"demo.pack\"\nversion = \"1\"\nname = \"n\"\n[[target]]\n[[feature]]\n",
         "manifest is missing required package fields: format_version"},
        {"format_version = 1\nversion = \"1\"\nname = \"n\"\n[[target]]\n[[feature]]\n",
         "manifest is missing required package fields: id"},
        {"format_version = 1\nid = \"a\"\nname = \"n\"\n[[target]]\n[[feature]]\n",
         "manifest is missing required package fields: version"},
        {"format_version = 1\nid = \"a\"\nversion = \"1\"\n[[target]]\n[[feature]]\n",
         "manifest is missing required package fields: name"},
        {"format_version = 1\nid = \"a\"\nversion = \"1\"\nname = \"n\"\n[[feature]]\n",
         "manifest is missing required package fields: a [[target]]"},
        {head, "manifest is missing required package fields: a [[feature]]"},
        // An id that is there but breaks the rule says what it may hold, quoting it cut short.
        {"format_version = 1\nid = \"" + std::string(96, 'a') +
             "\"\nversion = \"1\"\nname = \"n\"\n[[target]]\n[[feature]]\n",
         "manifest is missing required package fields: id '" + std::string(80, 'a') + "..." + kIdRule},
        {"format_version = 1\nid = \"../evil\"\nversion = \"1\"\nname = \"n\"\n[[target]]\n[[feature]]\n",
         "manifest is missing required package fields: id '../evil" + kIdRule},
        {"format_version = 1\nid = \"/etc/evil\"\nversion = \"1\"\nname = \"n\"\n[[target]]\n[[feature]]\n",
         "manifest is missing required package fields: id '/etc/evil" + kIdRule},
        {"format_version = 1\nid = \"..\"\nversion = \"1\"\nname = \"n\"\n[[target]]\n[[feature]]\n",
         "manifest is missing required package fields: id '.." + kIdRule},
        {"format_version = 1\nid = \"a\"\nversion = \"" + std::string(32, '1') +
             "\"\nname = \"n\"\n[[target]]\n[[feature]]\n",
         "manifest version is longer than 31 bytes"},
        // The first failing step wins: a bad target before a bad feature.
        {head + "[[target]]\ngame_id = \"k\"\nrom_sha256 = \"" + std::string(64, 'B') + "\"\n[[feature]]\n",
         "manifest has an invalid target"},
        {b + "[[feature]]\nid = \"music\"\nname = \"Again\"\n", "manifest has an invalid or duplicate feature"},
        {b + "[[feature]]\nid = \"other\"\n", "manifest has an invalid or duplicate feature"},
        {b + "[[option]]\nfeature = \"nope\"\nid = \"o\"\nlabel = \"O\"\n", "manifest has an invalid option"},
        {b + "[[option]]\nfeature = \"music\"\nid = \"o\"\nlabel = \"O\"\n[[option]]\nfeature = \"music\"\nid = "
             "\"o\"\nlabel = \"P\"\n",
         "manifest has an invalid option"},
        {b + "[[option]]\nfeature = \"music\"\nid = \"o\"\nlabel = \"Speed\"\ntype = \"integer\"\n",
         "Speed is outside its allowed range"},  // default "false" is no number
        {b + "[[option]]\nfeature = \"music\"\nid = \"o\"\nlabel = \"Flag\"\ndefault = 1\n",
         "Flag must be true or false"},
        {b + "[[option]]\nfeature = \"music\"\nid = \"o\"\nlabel = \"Level\"\ntype = \"choice\"\ndefault = \"hard\"\n"
             "[[option.choice]]\nvalue = \"Hard\"\nlabel = \"Hard\"\n",
         "Level has an unknown choice"},
        {b + "[[option]]\nfeature = \"music\"\nid = \"o\"\nlabel = \"Level\"\ntype = \"choice\"\ndefault = \"a\"\n"
             "[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n[[option.choice]]\nvalue = \"b\"\n",
         "choice option has no valid choices"},
        {b + "[[resource]]\nfeature = \"music\"\nid = \"r\"\nlabel = \"R\"\nshared_key = \"Bad\"\n",
         "manifest has an invalid shared resource key or sha256"},
        {b + "[[resource]]\nfeature = \"music\"\nid = \"r\"\nlabel = \"R\"\nnormalized_sha256 = \"abc\"\n",
         "manifest has an invalid shared resource key or sha256"},
        {b + "[[resource]]\nfeature = \"music\"\nid = \"r\"\n", "manifest has an invalid resource"},
        {b + "[[resource]]\nfeature = \"music\"\nid = \"r\"\nlabel = \"R\"\n[[external_rom]]\nfeature = \"music\"\nid "
             "= \"r\"\nlabel = \"S\"\n",
         "manifest has an invalid resource"},
        {b + "[[resource]]\nfeature = \"music\"\nid = \"r\"\nlabel = \"R\"\nnormalized_sha1 = \"" +
             std::string(40, 'C') + "\"\n",
         "manifest has an invalid resource sha1"},
        {b + "[[resource]]\nfeature = \"music\"\nid = \"r\"\nlabel = \"R\"\nsha256 = \"" + std::string(64, 'z') +
             "\"\n",
         "manifest has an invalid resource sha256"},
        {b + "[[patch]]\nfeature = \"music\"\nid = \"p\"\nfile = \"x.ips\"\ntarget_sha256 = \"1\"\n",
         "manifest has an invalid patch target_sha256"},
        {b + "[[variant]]\nfeature = \"music\"\nid = \"v\"\n", "manifest has an invalid or duplicate variant"},
        {b + "[[feature]]\nid = \"two\"\nname = \"Two\"\n[[variant]]\nfeature = \"music\"\nid = \"v\"\nmodule = \"m\"\n"
             "[[variant]]\nfeature = \"two\"\nid = \"v\"\nmodule = \"m\"\n",
         "manifest has an invalid or duplicate variant"},
        {b + "[[feature]]\nid = \"two\"\nname = \"Two\"\n[[resource]]\nfeature = \"two\"\nid = \"rom\"\nlabel = \"R\"\n"
             "[[variant]]\nfeature = \"music\"\nid = \"v\"\nmodule = \"m\"\nsource_rom = \"rom\"\n",
         "variant 'v' names a source_rom that is not an external_rom of its feature"},
        {b + "[[variant]]\nfeature = \"music\"\nid = \"v\"\nmodule = \"m\"\npatch = \"none\"\n",
         "variant 'v' names a patch that is not declared by its feature"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.text);
        EXPECT_FALSE(p.ok) << c.text;
        EXPECT_EQ(p.error, c.error) << c.text;
    }
}

TEST(Manifest, PatchFilesStayInsideThePackage) {
    const std::string b = base_manifest();
    // After both rounds of unescaping, "\\\\x.ips" is the path \x.ips and "a\\\\..\\\\b" is
    // a\..\b. Backslashes count as separators and a drive prefix is refused, so the rule is the
    // same on each platform. The empty name is refused with the same message.
    for (const char* file : {"../x.ips", "/x.ips", "\\\\x.ips", "C:x.ips", "a\\\\..\\\\b", ""}) {
        Parsed p = parse(b + "[[patch]]\nfeature = \"music\"\nid = \"p\"\nfile = \"" + file + "\"\n");
        EXPECT_FALSE(p.ok) << file;
        EXPECT_EQ(p.error, "manifest has an invalid patch") << file;
    }
    // Starts after the loop, so nothing logged for the refused manifests can be counted below.
    log_capture_begin();
    Parsed ok = parse(b +
                      "[[patch]]\nfeature = \"music\"\nid = \"p\"\nfile = \"ips/fix.ips\"\n"
                      "[[patch]]\nfeature = \"music\"\nid = \"q\"\nfile = \"ips/more.ips\"\n");
    std::string warning = log_capture_end();
    EXPECT_TRUE(ok.ok) << ok.error;
    // One warning per parse, not per patch.
    EXPECT_EQ(warning.find("deprecated"), warning.rfind("deprecated"));
    // Needed beside the check above: if the word were missing, find and rfind would both return
    // npos and compare equal. This line proves that a warning was logged.
    EXPECT_NE(warning.find("package 'demo.pack'"), std::string::npos);
}

TEST(Manifest, MissingFile) {
    ModPackage p;
    std::string error;
    // The message repeats the path as the caller gave it.
    EXPECT_FALSE(mods_manifest_parse("/nonexistent/manifest.toml", &p, &error));
    EXPECT_EQ(error, "cannot open manifest: /nonexistent/manifest.toml");
    EXPECT_FALSE(mods_manifest_parse("/nonexistent/manifest.toml", &p, nullptr));  // no error-out: still false
}

// The options are built by hand, so the value rules are tested without the manifest reader. The
// reader reports a bad default with the same messages.
TEST(OptionValues, Checks) {
    ModOption integer;
    integer.label = "Speed";
    integer.type = kModOptionInteger;
    integer.min = 0;
    integer.max = 10;
    integer.step = 5;
    // A number passes when it lies from min to max and its distance from min is a multiple of
    // step, both ends included. Blanks around it and a plus sign are allowed.
    for (const char* v : {"0", "5", "10", " 5 ", "+10"}) EXPECT_TRUE(mods_option_check_value(integer, v, nullptr)) << v;
    // "3" is in range but off the step; "15" and "-5" are on the step but out of range; the last
    // two are not whole numbers. All share one message.
    for (const char* v : {"3", "15", "-5", "", "5x"}) {
        std::string error;
        EXPECT_FALSE(mods_option_check_value(integer, v, &error)) << v;
        EXPECT_EQ(error, "Speed is outside its allowed range");
    }
    integer.step = 0;
    // "0" equals min and would fit any step, so the refusal comes from the step of zero alone.
    EXPECT_FALSE(mods_option_check_value(integer, "0", nullptr));
    // The widest range: the distance from min does not overflow.
    integer.min = INT64_MIN;
    integer.max = INT64_MAX;
    integer.step = 2;
    // From INT64_MIN to this value is 18446744073709551614, which fits only an unsigned 64-bit
    // number. It is even, so step 2 accepts it; the next value is an odd distance away and is
    // refused although it equals max.
    EXPECT_TRUE(mods_option_check_value(integer, "9223372036854775806", nullptr));
    EXPECT_FALSE(mods_option_check_value(integer, "9223372036854775807", nullptr));

    // No type is set, so this also relies on a new option being a boolean.
    ModOption flag;
    flag.label = "Flag";
    std::string error = "kept";
    EXPECT_TRUE(mods_option_check_value(flag, "true", &error));
    EXPECT_EQ(error, "kept");  // untouched on success
    // A leading blank is refused here, although the integer check accepts " 5 ".
    EXPECT_FALSE(mods_option_check_value(flag, " true", &error));
    EXPECT_EQ(error, "Flag must be true or false");

    ModOption choice;
    choice.label = "Level";
    choice.type = kModOptionChoice;
    choice.choices = {{"Hard", "Hard"}};
    EXPECT_TRUE(mods_option_check_value(choice, "Hard", nullptr));
    // Choices are compared with case. error still holds the flag's message at this point, so the
    // next line also shows that a refusal replaces old text.
    EXPECT_FALSE(mods_option_check_value(choice, "hard", &error));
    EXPECT_EQ(error, "Level has an unknown choice");
}

}  // namespace
