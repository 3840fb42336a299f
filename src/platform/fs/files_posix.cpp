/*
 * Implements the whole-file helpers with POSIX calls. FileDescriptor closes its descriptor when it
 * goes out of scope unless release() hands it over. Reads and writes retry on EINTR and on short
 * transfers. replace_atomically writes to a hidden mkstemp file beside the target, sets its mode,
 * fsyncs and closes it, renames it over the target, and then fsyncs the folder so that the rename
 * reaches the disk.
 */
#include "platform/fs/files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/utf8.hpp"

namespace corvella::fs {
namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    [[nodiscard]] int get() const { return m_fd; }
    // Gives up ownership so that the destructor skips the close; the caller then closes the
    // descriptor itself and can see close's error.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

std::unexpected<IoError> last_error()
{
    return std::unexpected(IoError::from_errno(errno));
}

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
        // A short write leaves the rest in the view for the next pass; e.g. 10 bytes written out
        // of 25 leaves 15.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void sync_folder(const std::filesystem::path& folder)
{
    // An empty parent path means the target was named relative to the current folder, hence "."; a
    // failure to open or sync is ignored because the rename has already succeeded.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool metadata_readable(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::expected<std::string, IoError> read_bytes(const std::filesystem::path& path)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        return last_error();
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return last_error();
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

std::expected<std::string, IoError> read_utf8(const std::filesystem::path& path)
{
    auto bytes = read_bytes(path);
    if (bytes && !is_valid_utf8(*bytes)) {
        return std::unexpected(IoError::invalid_utf8());
    }
    return bytes;
}

std::expected<void, IoError> replace_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                Visibility visibility)
{
    const std::filesystem::path folder = path.parent_path();
    std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    FileDescriptor file(::mkstemp(temporary.data()));
    if (file.get() < 0) {
        return last_error();
    }
    // The error code is taken as an argument before unlink runs, so a failing unlink cannot change
    // the reported error.
    auto fail = [&](int code) -> std::unexpected<IoError> {
        ::unlink(temporary.c_str());
        return std::unexpected(IoError::from_errno(code));
    };

    mode_t mode = 0600;
    if (visibility == Visibility::Default) {
        // umask can only be read by setting it, so it is set to 0 and restored at once; e.g. a
        // mask of 022 gives 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(file.get(), mode) != 0 || !write_all(file.get(), bytes) || ::fsync(file.get()) != 0) {
        return fail(errno);
    }
    if (::close(file.release()) != 0) {
        return fail(errno);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        return fail(errno);
    }
    sync_folder(folder);
    return {};
}

} // namespace corvella::fs
