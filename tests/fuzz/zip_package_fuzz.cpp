// Package archives (".snesmod", mods/zip_reader.h and mods/installer.h): the central
// directory, extraction (stored and DEFLATE members, names, CRCs) and the whole install into a
// mods root. What must hold: an install either publishes packages/<id>/<version> with its
// manifest or leaves no trace (no mods root it made, no staging folder), nothing is ever
// written beside the mods root, and a published version installs again only with replace.
#include "fuzz/fuzz_support.h"

#include <filesystem>
#include <set>

#include "mods/installer.h"
#include "mods/zip_reader.h"
#include "mods/support/zip_builder.h"

namespace {

std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> out;
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator(dir, ignored)) out.insert(e.path().filename().string());
    return out;
}

std::string source_text(const char* relative) {
    const std::vector<uint8_t> b = fuzz_read_file(std::string(KESTRAVA_SOURCE_DIR) + "/" + relative);
    return std::string(b.begin(), b.end());
}

}  // namespace

void fuzz_seeds(FuzzSeeds* seeds) {
    const std::string manifest = source_text("tests/mods/data/demo.pack/manifest.toml");
    const std::string readme = source_text("tests/mods/data/demo.pack/readme.txt");
    std::string music = source_text("tests/mods/data/demo.pack/music/tracks.txt");
    music.resize(std::min<size_t>(music.size(), 1500));
    seeds->add("deflated.snesmod", zip_build({zip_member("manifest.toml", manifest), zip_member("readme.txt", readme),
                                              zip_member("music/", ""), zip_member("music/tracks.txt", music)})
                                       .bytes);
    seeds->add("stored.snesmod",
               zip_build({zip_member("manifest.toml", manifest, 0), zip_member("data/empty.bin", "", 0)}, "a comment")
                   .bytes);
}

void fuzz_one(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> archive(data, data + size);
    // The directory alone, and extraction into a folder of its own.
    std::vector<ZipEntry> entries;
    std::string error;
    const std::string out = fuzz_dir() + "/extract";
    fuzz_clear_dir(out);
    if (mods_zip_read_directory(archive, &entries, &error)) {
        for (const ZipEntry& e : entries)
            FUZZ_CHECK(mods_zip_path_is_safe(e.is_directory ? e.name.substr(0, e.name.size() - 1) : e.name));
        (void)mods_zip_extract(archive, entries, out + "/dest", &error);
    }
    const std::set<std::string> beside = names_in(out);
    FUZZ_CHECK(beside.empty() || beside == std::set<std::string>{"dest"});

    // The whole install.
    const std::string root = fuzz_dir() + "/mods";
    const std::string path = fuzz_dir() + "/p.snesmod";
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    fuzz_write_file(path, data, size);
    std::string id, version;
    const bool installed = mods_install_archive(root, path, &id, &version, &error, false);
    FUZZ_CHECK((names_in(fuzz_dir()) == std::set<std::string>{"extract", "mods", "p.snesmod"}) == installed);
    if (!installed) {
        FUZZ_CHECK(!error.empty());
        return;
    }
    FUZZ_CHECK(names_in(root) == std::set<std::string>{"packages"});
    FUZZ_CHECK(std::filesystem::is_regular_file(root + "/packages/" + id + "/" + version + "/manifest.toml"));
    std::string id2, version2;
    FUZZ_CHECK(!mods_install_archive(root, path, &id2, &version2, &error, false));
    FUZZ_CHECK(mods_install_archive(root, path, &id2, &version2, &error, true));
    FUZZ_CHECK(id2 == id && version2 == version);
    FUZZ_CHECK(names_in(root) == std::set<std::string>{"packages"});
}
