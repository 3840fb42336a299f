#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/io_error.hpp"

// Whole-file reads and writes for the per-user files. Any thread; each call blocks on the disk.
namespace corvella::fs {

// Whether the path's metadata can be read (something exists there, whatever its kind).
bool metadata_readable(const std::filesystem::path& path);

// The file's bytes; a directory, a missing file or a denied read is the system's error.
std::expected<std::string, IoError> read_bytes(const std::filesystem::path& path);

// The file's text; bytes that are not UTF-8 give "stream did not contain valid UTF-8".
std::expected<std::string, IoError> read_utf8(const std::filesystem::path& path);

enum class Visibility {
    Default,   // as the user's umask allows
    OwnerOnly, // readable and writable by the owner alone (0600)
};

// Replaces the file's content so that a reader finds either the old bytes or the new ones, never a
// mix or a shortened file: the bytes go to a temporary file in the same folder, are flushed to the
// disk, and the temporary file is renamed over the old one. A failure leaves the old file as it was.
std::expected<void, IoError> replace_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                Visibility visibility = Visibility::Default);

} // namespace corvella::fs
