#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/io_error.hpp"

// The access token on disk, in the file `corvella_token` of the configuration directory. The token is kept
// byte for byte as given: never trimmed, checked or changed.
//
// Any thread; callers serialise the two operations (they hold the application state's lock). Each call
// blocks on the disk and, while the protection key is not yet cached in the process, on the Secret
// Service for at most a few seconds.
namespace corvella {

inline constexpr std::string_view token_file_name = "corvella_token";

// Protects the token for the current user (or, with no Secret Service, keeps it as plain text) and
// replaces the file atomically, readable and writable by its owner alone.
std::expected<void, IoError> write_token_file(const std::filesystem::path& config_dir, std::string_view token);

// Forgets the token: removes the file. No file there is no failure.
std::expected<void, IoError> remove_token_file(const std::filesystem::path& config_dir);

// The token: the file's content unprotected when it opens with this user's key, else the content itself
// (a token kept as plain text). Bytes that are not UTF-8 give "stream did not contain valid UTF-8".
std::expected<std::string, IoError> read_token_file(const std::filesystem::path& config_dir);

} // namespace corvella
