/*
 * Reads and replaces whole files with POSIX calls and answers failures as IoError; FileDescriptor
 * closes each opened descriptor on every early return. read_bytes opens without blocking and
 * checks kind, link count and size before reading. replace_atomically writes a temporary sibling,
 * flushes it and renames it over the target, and remove_stale_temporaries clears siblings of that
 * name shape left by a crash. The private helpers create with owner-only modes or strip group and
 * other bits.
 */
#include "base/files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <utility>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "util/utf8.hpp"

namespace corvella::fs {

// A descriptor given up by release is -1 here, so nothing is closed twice.
FileDescriptor::~FileDescriptor()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

int FileDescriptor::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

namespace {

std::unexpected<IoError> last_error()
{
    return std::unexpected(IoError::from_errno(errno));
}

// A write may take only part of the bytes, so the rest is written again. An interruption is
// retried; any other failure returns false with errno still set for the caller.
bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Flushing the folder makes the rename itself last across a crash. An empty parent means the
// current folder, and a failure to open or flush is ignored.
void sync_folder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Where the path leads when it is a symbolic link (through a chain of them; the last may lead to nothing
// yet), else the path itself.
std::expected<std::filesystem::path, IoError> link_target(const std::filesystem::path& given)
{
    std::filesystem::path path = given;
    for (int hops = 0;; ++hops) {
        std::error_code error;
        if (!std::filesystem::is_symlink(path, error)) {
            return path;
        }
        // A chain longer than 40 links, or a loop, ends with ELOOP.
        if (hops == 40) {
            return std::unexpected(IoError::from_errno(ELOOP));
        }
        const std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error) {
            return std::unexpected(IoError::from_error_code(error));
        }
        // A relative target is taken from the link's own folder: /a/b/x leading to ../c/x gives
        // /a/c/x.
        path = (target.is_absolute() ? target : path.parent_path() / target).lexically_normal();
    }
}

IoError not_our_file()
{
    return IoError::custom(IoErrorKind::NotFound, "no file of this program's own: a link or a file with another name");
}

IoError too_large(std::size_t max_size)
{
    return IoError::custom(IoErrorKind::InvalidData, fmt::format("file is larger than {} bytes", max_size));
}

} // namespace

bool metadata_readable(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::expected<std::string, IoError> read_bytes(const std::filesystem::path& path, std::size_t max_size, Links links)
{
    // Opening a pipe for reading would wait for a writer: open without waiting, then look at what it is.
    const int no_link = links == Links::OwnFileOnly ? O_NOFOLLOW : 0;
    // With O_NOFOLLOW, a symbolic link at the path makes open fail with ELOOP, which is answered
    // below as no file of the program's own.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | no_link));
    if (file.get() < 0) {
        if (errno == ELOOP && links == Links::OwnFileOnly) {
            return std::unexpected(not_our_file());
        }
        return last_error();
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        return last_error();
    }
    if (S_ISDIR(info.st_mode)) {
        return std::unexpected(IoError::from_errno(EISDIR));
    }
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected(IoError::custom(IoErrorKind::InvalidData, "not a regular file"));
    }
    // A link count above one means the same file has another name as well.
    if (links == Links::OwnFileOnly && info.st_nlink > 1) {
        return std::unexpected(not_our_file());
    }
    if (static_cast<std::uintmax_t>(info.st_size) > max_size) {
        return std::unexpected(too_large(max_size));
    }
    constexpr std::size_t chunk = 65536;
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    for (;;) {
        // The file may grow while it is read: never beyond the bound.
        const std::size_t left = max_size - bytes.size(); // one byte more shows that the file grew past it
        // Example: with max_size 10 and 10 bytes read, left is 0, so room is 1 and one more byte
        // shows the growth. At the largest size_t, adding one would wrap to zero.
        const std::size_t room = left == std::numeric_limits<std::size_t>::max() ? left : left + 1;
        const std::size_t had = bytes.size();
        bytes.resize(had + std::min(chunk, room));
        const ssize_t got = ::read(file.get(), bytes.data() + had, bytes.size() - had);
        // errno is kept here, before any other call can overwrite it.
        const int read_error = errno;
        // After a failed read (-1), the string is cut back to `had`, dropping the unused room.
        bytes.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got < 0) {
            if (read_error == EINTR) {
                continue;
            }
            return std::unexpected(IoError::from_errno(read_error));
        }
        if (got == 0) {
            break;
        }
        if (bytes.size() > max_size) {
            return std::unexpected(too_large(max_size));
        }
    }
    return bytes;
}

std::expected<std::string, IoError> read_utf8(const std::filesystem::path& path, std::size_t max_size)
{
    auto bytes = read_bytes(path, max_size);
    if (bytes && !utf8::is_valid(*bytes)) {
        return std::unexpected(IoError::invalid_utf8());
    }
    return bytes;
}

std::expected<void, IoError> replace_atomically(const std::filesystem::path& given, std::string_view bytes,
                                                Links links)
{
    // A link (a dotfile manager's, say) stays a link: its target is what gets replaced. Renaming over a
    // link replaces the link itself, so a file of the program's own simply takes the path.
    std::filesystem::path path = given;
    if (links == Links::Follow) {
        auto resolved = link_target(given);
        if (!resolved) {
            return std::unexpected(resolved.error());
        }
        path = std::move(*resolved);
    }
    const std::filesystem::path folder = path.parent_path();
    // mkstemp creates the file with mode 0600 whatever the umask, which is never touched here: it
    // belongs to the whole process.
    std::string name = ".";
    name += path.filename().string();
    name += ".XXXXXX";
    // For settings.json the template is .settings.json.XXXXXX in the same folder, so the rename
    // stays within one file system.
    std::string temporary = (folder / name).string();
    FileDescriptor file(::mkstemp(temporary.data()));
    if (file.get() < 0) {
        return last_error();
    }
    auto fail = [&](int code) -> std::unexpected<IoError> {
        ::unlink(temporary.c_str());
        return std::unexpected(IoError::from_errno(code));
    };
    // The bytes are flushed before the rename, so the name never leads to a file whose content has
    // not reached the disk.
    if (::fchmod(file.get(), 0600) != 0 || !write_all(file.get(), bytes) || ::fsync(file.get()) != 0) {
        return fail(errno);
    }
    // The descriptor is released before closing so the destructor does not close it again. A
    // failed close also removes the temporary file.
    if (::close(file.release()) != 0) {
        return fail(errno);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        return fail(errno);
    }
    sync_folder(folder);
    return {};
}

void remove_stale_temporaries(const std::filesystem::path& folder, std::initializer_list<std::string_view> names)
{
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        for (const std::string_view target : names) {
            // "." + target + "." + the six characters mkstemp chose.
            const bool ours = name.size() == target.size() + 8 && name.starts_with('.') &&
                name.compare(1, target.size(), target) == 0 && name[target.size() + 1] == '.';
            std::error_code ignored;
            // For target settings.json, .settings.json.a1B2c3 matches (21 characters). Only
            // regular files are removed, so a folder of that shape stays.
            if (ours && entry->is_regular_file(ignored)) {
                std::filesystem::remove(entry->path(), ignored);
            }
        }
    }
}

std::expected<void, IoError> create_private_folder(const std::filesystem::path& folder)
{
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) {
        return {};
    }
    const std::filesystem::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder) {
        if (auto made = create_private_folder(parent); !made) {
            return made;
        }
    }
    if (::mkdir(folder.c_str(), 0700) != 0) {
        // EEXIST means something appeared since the first check; it is accepted only if it is a
        // folder.
        if (errno != EEXIST) {
            return last_error();
        }
        if (!std::filesystem::is_directory(folder, error)) {
            return std::unexpected(IoError::from_errno(ENOTDIR));
        }
    }
    return {};
}

void create_private_file(const std::filesystem::path& file)
{
    // O_NONBLOCK makes opening a pipe without a reader fail at once instead of waiting. A new file
    // gets 0600, and an existing one keeps its content because nothing truncates it.
    FileDescriptor opened(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    if (opened.get() >= 0) {
        struct stat info {};
        // Only a regular file with group or other bits is changed, and only the owner's read and
        // write bits stay: 0755 becomes 0600.
        if (::fstat(opened.get(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0) {
            ::fchmod(opened.get(), info.st_mode & 0600);
        }
    }
}

void make_private(const std::filesystem::path& folder)
{
    struct stat info {};
    // lstat leaves a symbolic link unfollowed, and only a folder owned by the effective user
    // changes: 0755 becomes 0700.
    if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 077) != 0) {
        ::chmod(folder.c_str(), info.st_mode & 0700);
    }
}

std::vector<std::string> names_in(int folder)
{
    std::vector<std::string> names;
    // closedir closes the descriptor that fdopendir took, so a duplicate is handed over and the
    // caller's descriptor stays open.
    const int walk = ::dup(folder);
    if (walk < 0) {
        return names;
    }
    DIR* listing = ::fdopendir(walk);
    if (listing == nullptr) {
        ::close(walk);
        return names;
    }
    // A duplicate shares its offset with the caller's descriptor: start from the top.
    ::rewinddir(listing);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    ::closedir(listing);
    // readdir gives no fixed order; sorting makes the list the same on each call.
    std::ranges::sort(names);
    return names;
}

} // namespace corvella::fs
