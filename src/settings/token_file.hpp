#pragma once

#include <cstddef>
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

// A token file larger than this is not read (a token is far smaller), and a token whose stored form
// would be larger is not written.
inline constexpr std::size_t token_file_max_size = 64 * 1024;

// The file is the program's own: it is never read or written through a symbolic link (or another name
// of the same file). Such a link reads as no token (kind NotFound), and a save or a removal replaces or
// removes the link itself, never what it leads to.

// Protects the token for the current user (or, with no Secret Service, keeps it as plain text) and
// replaces the file atomically, readable and writable by its owner alone.
std::expected<void, IoError> write_token_file(const std::filesystem::path& config_dir, std::string_view token);

// Forgets the token: removes the file. No file there is no failure.
std::expected<void, IoError> remove_token_file(const std::filesystem::path& config_dir);

// The token: the file's content unprotected when it opens with this user's key, else the content itself
// (a token kept as plain text). Bytes that are not UTF-8 give "stream did not contain valid UTF-8".
// No file (or a link in its place) is kind NotFound; any other failure is another kind.
std::expected<std::string, IoError> read_token_file(const std::filesystem::path& config_dir);

} // namespace corvella
