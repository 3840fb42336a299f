#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "util/io_error.hpp"

// Whole-file reads and writes for the per-user files. Any thread; each call blocks on the disk.
namespace corvella::fs {

// Owns an open file descriptor (or -1, none) and closes it when it goes.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();
    [[nodiscard]] int get() const { return m_fd; }
    // Gives the descriptor up without closing it.
    int release();

private:
    int m_fd;
};

// The names in the open folder, sorted, without "." and ".."; read through a descriptor of its own, so
// the caller's stays where it is. Empty when the folder cannot be read.
std::vector<std::string> names_in(int folder);

// Whether the path's metadata can be read (something exists there, whatever its kind).
bool metadata_readable(const std::filesystem::path& path);

// What a symbolic link (or a second name) at a file's path means.
enum class Links {
    // The user's own arrangement (a dotfile manager's link): the file it leads to is read and replaced.
    Follow,
    // The file is the program's own: a symbolic link, or a file that has another name too, is read as no
    // file at all (kind NotFound), and a write replaces it with the program's own file, leaving whatever
    // it led to as it was.
    OwnFileOnly,
};

// The file's bytes. Only a regular file is read; a pipe, a device or a socket is refused with "not a
// regular file" before anything waits on it, and a file larger than `max_size` bytes with "file is
// larger than ..." before any of it is read. A directory, a missing file or a denied read is the
// system's error.
std::expected<std::string, IoError> read_bytes(const std::filesystem::path& path, std::size_t max_size,
                                               Links links = Links::Follow);

// The file's text; bytes that are not UTF-8 give "stream did not contain valid UTF-8".
std::expected<std::string, IoError> read_utf8(const std::filesystem::path& path, std::size_t max_size);

// Replaces the file's content so that a reader finds either the old bytes or the new ones, never a
// mix or a shortened file: the bytes go to a temporary file in the same folder, are flushed to the
// disk, and the temporary file is renamed over the old one. A failure leaves the old file as it was.
// The file is readable and writable by its owner alone (0600). Where the path is a symbolic link, the
// file it leads to is replaced and the link stays (Links::Follow), or the link itself is replaced by the
// file (Links::OwnFileOnly).
std::expected<void, IoError> replace_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                Links links = Links::Follow);

// The temporary files that `replace_atomically` leaves behind when the process dies midway through
// writing one of `names` in `folder`: those are removed.
void remove_stale_temporaries(const std::filesystem::path& folder, std::initializer_list<std::string_view> names);

// Creates the folder and its missing parents, each readable by the owner alone (0700). A folder that
// exists stays as it is.
std::expected<void, IoError> create_private_folder(const std::filesystem::path& folder);

// Creates an empty file readable by the owner alone, or takes group and other access away from the
// file there; its content stays.
void create_private_file(const std::filesystem::path& file);

// Takes group and other access away from a folder of the user's own (one an earlier version made).
void make_private(const std::filesystem::path& folder);

} // namespace corvella::fs
