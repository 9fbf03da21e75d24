// Installs a mod archive: extracts its entries into a staging folder, checks version
// folder names, and removes the staging folder when a step fails.
#include "mods/installer.h"

#include <cstdio>

#include "mods/inflate.h"
#include "mods/manifest.h"
#include "mods/manifest_syntax.h"
#include "mods/mods_limits.h"
#include "platform/platform.h"
#include "base/hash.h"
#include "base/log.h"
#include "base/text_util.h"

namespace {

// The file-name extension: from the last dot of the last path element, a leading dot not
// counting.
std::string extension_of(const std::string& path) {
    std::string name = platform_path_file(path);
    if (name == "." || name == "..") return "";
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    return name.substr(dot);
}

// Creates a new file and writes all of it; every step, the flush and the close included, must
// succeed, since a package that loses a file at the last moment would still be published.
bool write_new_file(const std::string& path, const uint8_t* data, uint64_t size) {
    const PlatformFileOps* ops = platform_file_ops();
    int h = ops->open_new(path.c_str());
    if (h < 0) return false;
    bool ok = size == 0 || ops->write(h, data, static_cast<size_t>(size)) == static_cast<long long>(size);
    ok = ok && ops->sync(h);
    ok = ops->close(h) && ok;
    return ok;
}

// Removes the staging folder on every way out (an exception included) until it is published.
struct StagingGuard {
    std::string dir;
    ~StagingGuard() {
        if (!dir.empty()) mods_remove_staging(dir);
    }
};

// Removes a mods root that the install made, when it is empty again.
struct RootGuard {
    std::string root;
    ~RootGuard() {
        if (!root.empty()) platform_remove_dir(root);
    }
};

// A work folder an install of ours made in the mods root: a real folder (not a link, not a
// file) named by its prefix and a decimal number, the clock reading it was made at.
bool own_work_folder(const std::string& mods_root, const PlatformDirEntry& entry, const std::string& prefix) {
    if (!entry.is_dir || entry.name.size() <= prefix.size() || entry.name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < entry.name.size(); ++i)
        if (entry.name[i] < '0' || entry.name[i] > '9') return false;
    return !platform_is_symlink(platform_path_join(mods_root, entry.name));
}

// The version folders a replacement set aside, as <aside>/<id>/<version>: each is put back
// where no version took its place (the kill came before the new copy was published), and
// removed where one did (the kill came after). The set-aside folder goes when it is empty.
void settle_set_aside(const std::string& mods_root, const std::string& aside) {
    std::vector<PlatformDirEntry> ids;
    platform_list_dir(aside, &ids);
    bool all_settled = true;
    for (const PlatformDirEntry& id : ids) {
        std::string id_dir = platform_path_join(aside, id.name);
        std::vector<PlatformDirEntry> versions;
        if (!id.is_dir || !platform_list_dir(id_dir, &versions)) continue;
        for (const PlatformDirEntry& version : versions) {
            if (!version.is_dir) continue;
            std::string set_aside = platform_path_join(id_dir, version.name);
            std::string parent = platform_path_join(platform_path_join(mods_root, kModPackagesDirName), id.name);
            std::string installed = platform_path_join(parent, version.name);
            if (platform_file_status(installed).kind != PlatformEntryKind::missing) {
                log_info("installer", "mods: finishing an interrupted replacement of %s %s\n", id.name.c_str(),
                         version.name.c_str());
                all_settled = platform_remove_tree(set_aside) && all_settled;
            } else if (platform_make_dirs(parent) && platform_rename(set_aside, installed)) {
                log_info("installer", "mods: an interrupted replacement of %s %s was undone; the previous copy is back\n",
                         id.name.c_str(), version.name.c_str());
            } else {
                log_error("installer", "mods: cannot put back %s %s from %s: %s\n", id.name.c_str(),
                          version.name.c_str(), set_aside.c_str(), platform_last_error_text().c_str());
                all_settled = false;
            }
        }
    }
    // Never remove a folder that may still hold the only copy of a version.
    if (all_settled) platform_remove_tree(aside);
}

}  // namespace

void mods_remove_staging(const std::string& dir) { platform_remove_tree(dir); }

void mods_settle_interrupted_installs(const std::string& mods_root) {
    std::vector<PlatformDirEntry> entries;
    if (!platform_list_dir(mods_root, &entries)) return;
    for (const PlatformDirEntry& entry : entries) {
        if (own_work_folder(mods_root, entry, kModSetAsidePrefix)) {
            settle_set_aside(mods_root, platform_path_join(mods_root, entry.name));
        } else if (own_work_folder(mods_root, entry, kModRemovedPrefix)) {
            std::string removed = platform_path_join(mods_root, entry.name);
            log_info("installer", "mods: finishing an interrupted removal: %s\n", removed.c_str());
            platform_remove_tree(removed);
        } else if (own_work_folder(mods_root, entry, kModStagingPrefix)) {
            std::string staging = platform_path_join(mods_root, entry.name);
            log_info("installer", "mods: removing the staging folder of an interrupted install: %s\n",
                     staging.c_str());
            mods_remove_staging(staging);
        }
    }
}

bool mods_version_is_dir_name(const std::string& version) {
    // Only dots ("...", as "." and "..") is no name of its own to give a folder.
    if (version.find_first_not_of('.') == std::string::npos) return false;
    for (char c : version) {
        unsigned char b = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || b < 0x20 || b == 0x7F) return false;
    }
    return true;
}

bool mods_remove_installed_version(const std::string& mods_root, const std::string& id, const std::string& version) {
    const std::string dir =
        platform_path_join(platform_path_join(platform_path_join(mods_root, kModPackagesDirName), id), version);
    const std::string removed =
        platform_path_join(mods_root, kModRemovedPrefix + std::to_string(platform_monotonic_ns()));
    // One rename takes the version out of the scan's sight whole; what a kill leaves of the
    // removal after it is finished by the next scan or install.
    if (!platform_rename(dir, removed)) return false;
    platform_remove_tree(removed);
    return true;
}

bool mods_zip_extract(const std::vector<uint8_t>& archive, const std::vector<ZipEntry>& entries,
                      const std::string& dest, std::string* error) {
    if (!platform_make_dirs(dest))
        return mods_fail(error, "cannot create staging directory: " + platform_last_error_text());
    const uint64_t size = archive.size();
    for (const ZipEntry& entry : entries) {
        std::string target = platform_path_join(dest, entry.name);
        if (entry.is_directory) {
            target.pop_back();
            if (!platform_make_dirs(target))
                return mods_fail(error, "cannot create archive directory: " + platform_last_error_text());
            continue;
        }
        uint64_t header = entry.local_header_offset;
        if (header + kZipLocalHeaderBytes > size || zip_le32(archive.data() + header) != kZipLocalSignature)
            return mods_fail(error, "ZIP local entry is invalid");
        uint64_t payload = header + kZipLocalHeaderBytes + zip_le16(archive.data() + header + 26) +
                           zip_le16(archive.data() + header + 28);
        if (payload + entry.compressed_size > size) return mods_fail(error, "ZIP entry payload is invalid");

        const uint8_t* data = archive.data() + payload;
        std::vector<uint8_t> expanded;  // freed before the next member
        if (entry.method == kZipMethodDeflate) {
            if (!mods_inflate(data, entry.compressed_size, entry.uncompressed_size, &expanded))
                return mods_fail(error, "cannot inflate ZIP entry: " + entry.name);
            data = expanded.data();
        } else if (entry.compressed_size != entry.uncompressed_size) {
            return mods_fail(error, "stored ZIP entry has inconsistent size");
        }
        if (crc32_compute(data, entry.uncompressed_size) != entry.crc32)
            return mods_fail(error, "ZIP entry checksum failed: " + entry.name);

        if (!platform_make_dirs(platform_path_dir(target)))
            return mods_fail(error, "cannot create archive parent directory: " + platform_last_error_text());
        if (!write_new_file(target, data, entry.uncompressed_size))
            return mods_fail(error, "cannot extract archive entry: " + entry.name);
    }
    return true;
}

bool mods_install_archive(const std::string& mods_root, const std::string& archive_path, std::string* id_out,
                          std::string* version_out, std::string* error, bool replace) {
    if (extension_of(archive_path) != kModArchiveExtension)
        return mods_fail(error, "SNES mod archives must use the .snesmod extension");

    std::vector<uint8_t> archive;
    std::vector<ZipEntry> entries;
    if (!mods_read_file(archive_path, &archive, error)) return false;
    if (!mods_zip_read_directory(archive, &entries, error)) return false;
    bool has_manifest = false;
    for (const ZipEntry& e : entries) has_manifest = has_manifest || (e.name == kModManifestName && !e.is_directory);
    if (!has_manifest) return mods_fail(error, "archive has no root manifest.toml");

    // A fresh folder of our own: creation fails when anything has the name already. The mods
    // root goes again when this install made it and fails (the guards run in reverse order:
    // the staging folder first).
    bool root_existed = platform_is_dir(mods_root);
    if (!root_existed && !platform_make_dirs(mods_root))
        return mods_fail(error, "cannot create staging directory: " + platform_last_error_text());
    RootGuard root_guard{root_existed ? std::string() : mods_root};
    if (root_existed) mods_settle_interrupted_installs(mods_root);
    StagingGuard staging;
    std::string staging_dir =
        platform_path_join(mods_root, kModStagingPrefix + std::to_string(platform_monotonic_ns()));
    if (!platform_make_dir_exclusive(staging_dir))
        return mods_fail(error, "cannot create staging directory: " + platform_last_error_text());
    staging.dir = staging_dir;

    if (!mods_zip_extract(archive, entries, staging_dir, error)) return false;
    archive = std::vector<uint8_t>();

    ModPackage package;
    if (!mods_manifest_parse(platform_path_join(staging_dir, kModManifestName), &package, error)) return false;
    if (!mods_version_is_dir_name(package.version))
        return mods_fail(error, "package version '" + text_quote(package.version) + "' cannot be used as a directory name");
    if (package.id == kModEngineOwnedId) return mods_fail(error, kModEngineOwnedMessage);

    std::string packages = platform_path_join(mods_root, kModPackagesDirName);
    std::string parent = platform_path_join(packages, package.id);
    std::string destination = platform_path_join(parent, package.version);
    // A replaced version is first moved aside, out of the scan's sight, as
    // <mods root>/.replaced-<n>/<id>/<version>: the installed name then holds the old copy
    // whole or, after the one rename that publishes, the new copy whole. A kill in between is
    // settled by the next scan or install (mods_settle_interrupted_installs).
    std::string aside_root, aside;
    if (platform_file_exists(destination)) {
        if (!replace) return mods_fail(error, package.id + " " + package.version + " is already installed");
        aside_root = platform_path_join(mods_root, kModSetAsidePrefix + std::to_string(platform_monotonic_ns()));
        aside = platform_path_join(platform_path_join(aside_root, package.id), package.version);
        if (!platform_make_dir_exclusive(aside_root))
            return mods_fail(error, "cannot replace the installed package: " + platform_last_error_text());
        if (!platform_make_dirs(platform_path_dir(aside)) || !platform_rename(destination, aside)) {
            std::string reason = platform_last_error_text();
            platform_remove_tree(aside_root);  // ours, and nothing was moved into it
            return mods_fail(error, "cannot replace the installed package: " + reason);
        }
    }
    bool packages_existed = platform_is_dir(packages);
    bool parent_existed = platform_is_dir(parent);
    if (!platform_make_dirs(parent) || !platform_rename(staging_dir, destination)) {
        std::string reason = platform_last_error_text();
        if (!aside.empty()) {
            // The old copy goes back; if even that fails, the next scan tries again.
            if (platform_rename(aside, destination)) platform_remove_tree(aside_root);
        } else {
            if (!parent_existed) platform_remove_dir(parent);
            if (!packages_existed) platform_remove_dir(packages);
        }
        return mods_fail(error, "cannot publish installed package: " + reason);
    }
    staging.dir.clear();
    root_guard.root.clear();
    if (!aside_root.empty()) platform_remove_tree(aside_root);  // what is left, the next scan removes
    if (id_out) *id_out = package.id;
    if (version_out) *version_out = package.version;
    return true;
}
