#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "base/error.hpp"

// Installing a downloaded package over the program's folder (the folder that holds `corvella` and
// `resources/`, as `cmake --install` lays it out).
//
// A package is a gzip-compressed tar whose members are paths relative to the program's folder: folders
// and regular files only, never an absolute path, a "..", a link or a special file; it must hold an
// executable `corvella`. Any thread, one install at a time per folder.
namespace corvella::updater {

// Extracts the package into `staging`, an empty folder that exists. A refused member or a damaged archive
// is an error, and then `staging` is left empty of what was extracted (the caller removes it).
std::expected<void, Error> extract_package(const std::filesystem::path& package,
                                           const std::filesystem::path& staging);

// Whether this user can replace `program_folder` as install_package does: the folder exists and can be
// written, and a folder can be made beside it and the folder renamed. Leaves nothing behind. The error
// says why not.
std::expected<void, Error> check_replaceable(const std::filesystem::path& program_folder);

// Replaces `program_folder` as a whole by the package's content: the package is extracted into a staging
// folder in a work folder beside it, which then takes the folder's place in one step; the old folder is removed. On any
// failure the old folder stays in place, untouched, and no staging or old folder is left beside it. Every
// write is checked and the staged tree is complete and on the disk before it takes the folder's place.
// Only a folder that an install made and that holds nothing else is replaced (check_installed_folder):
// never a build folder, nor a folder that holds a user's own files. The new folder carries the list of the
// files it holds.
std::expected<void, Error> install_package(const std::filesystem::path& package,
                                           const std::filesystem::path& program_folder);

} // namespace corvella::updater
