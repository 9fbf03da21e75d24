// Installing a ".snesmod" archive into the mods root as packages/<id>/<version>/.
//
// Nothing is written into the package tree until the whole archive has been extracted,
// checked and its manifest accepted. The members go into a private staging folder,
// ".staging-<n>" in the mods root (<n>: the monotonic clock in nanoseconds), made fresh and
// owner-only so no one else's file or link can be in it; every file is created new, written,
// flushed and closed with each step checked. The finished folder is then published with one
// rename. An installed version therefore holds a complete, checksum-verified package or does
// not exist, and a failed install leaves neither a staging folder nor a package folder. A
// replacement moves the installed copy aside first and removes it after the publish, so at
// every instant the version is installed whole, old or new.
//
// Before publishing, the installer also refuses what the catalog's scan would refuse at every
// later start: the engine-owned id, and a version that cannot be one folder name.
#pragma once

#include <string>
#include <vector>

#include "mods/zip_reader.h"

// On success the installed id and version go to the two outs; on failure the error-out holds
// the message and the outs are untouched. With replace, an installed copy of the same id and
// version is removed first; without it, such a copy fails the install.
bool mods_install_archive(const std::string& mods_root, const std::string& archive_path, std::string* id_out,
                          std::string* version_out, std::string* error, bool replace);

// Writes every entry below dest (made with its missing parents). The first failure stops it;
// files already written stay for the caller to remove.
bool mods_zip_extract(const std::vector<uint8_t>& archive, const std::vector<ZipEntry>& entries,
                      const std::string& dest, std::string* error);

// Settles what a killed install left in the mods root: a version that a replacement had set
// aside (".replaced-<n>/<id>/<version>") is put back when no new copy took its place and
// removed when one did, and staging folders (".staging-<n>") and versions a removal took out
// (".removed-<n>") are removed. Only real folders
// with exactly those names are touched; each step is said on standard error. The catalog scan
// and every install call it first; two instances never share a mods root, so no install of
// another process is under way.
void mods_settle_interrupted_installs(const std::string& mods_root);

// Removes the installed version packages/<id>/<version> so that it is whole or gone at every
// instant: it is first moved out of "packages" in one rename (to ".removed-<n>" in the mods
// root), then deleted. False when it could not be moved; nothing has changed then.
bool mods_remove_installed_version(const std::string& mods_root, const std::string& id, const std::string& version);

// Removes a folder tree, ignoring every error.
void mods_remove_staging(const std::string& dir);

// Whether a version can be used as one folder name: not empty, not "." or "..", without '/',
// '\', ':' or a control byte (a NUL would cut the name the catalog later compares).
bool mods_version_is_dir_name(const std::string& version);
