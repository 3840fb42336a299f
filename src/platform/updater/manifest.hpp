#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "base/error.hpp"

// The list of installed files: every install (cmake --install, a release's package, the updater itself)
// writes into the program's folder the list of the files it put there, one path relative to the folder a
// line. An update replaces the folder as a whole, so it is offered only to a folder that such an install
// made and that holds nothing the list does not name: never to a copy unpacked into ~/Downloads or ~/bin
// beside a user's own files, nor to a build folder. Any thread.
namespace corvella::updater {

inline constexpr std::string_view manifest_name = "installed-files.txt";

// Whether `program_folder` holds a list of installed files and nothing it does not name (files the list
// names may be missing: the update puts them back). A link or a special file anywhere is not named. The
// error says why not, for the log.
std::expected<void, Error> check_installed_folder(const std::filesystem::path& program_folder);

// Writes the list of every regular file under `folder` (the list itself aside) into it.
std::expected<void, Error> write_manifest(const std::filesystem::path& folder);

} // namespace corvella::updater
