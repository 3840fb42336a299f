#include "platform/updater/package.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.hpp"
#include "base/logging.hpp"
#include "platform/updater/updater_log.hpp"
#include "platform/updater/manifest.hpp"
#include "platform/updater/work_folder.hpp"

namespace corvella::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view program_file = "corvella";

struct ReaderDeleter {
    void operator()(archive* handle) const { archive_read_free(handle); }
};
struct WriterDeleter {
    void operator()(archive* handle) const { archive_write_free(handle); }
};

Error refused(std::string_view member, std::string_view why)
{
    return Error{fmt::format("The update's package is refused: its member \"{}\" {}", member, why)};
}

std::string archive_failure(archive* handle)
{
    const char* text = archive_error_string(handle);
    return fmt::format("The update's package cannot be read: {}", text != nullptr ? text : "unknown error");
}

// The member's path inside the program's folder, or an error saying why it may not be written. An empty
// result (the archive's "./") names the folder itself.
std::expected<fs::path, Error> member_path(std::string_view name)
{
    if (name.empty()) {
        return std::unexpected(refused(name, "has no name"));
    }
    if (name.starts_with('/')) {
        return std::unexpected(refused(name, "is an absolute path"));
    }
    fs::path relative;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t slash = name.find('/', start);
        const std::string_view part =
            name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part == "..") {
            return std::unexpected(refused(name, "leads out of the program's folder (\"..\")"));
        }
        if (!part.empty() && part != ".") {
            relative /= std::string(part);
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return relative;
}

std::expected<void, Error> check_kind(archive_entry* entry, std::string_view name)
{
    if (archive_entry_hardlink(entry) != nullptr) {
        return std::unexpected(refused(name, "is a hard link"));
    }
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
        return {};
    case AE_IFLNK:
        return std::unexpected(refused(name, "is a symbolic link"));
    default:
        return std::unexpected(refused(name, "is a special file"));
    }
}

Error write_failure(archive* writer, std::string_view name)
{
    const char* text = archive_error_string(writer);
    return Error{fmt::format("Cannot write the update's member \"{}\": {}", name,
                             text != nullptr ? text : "unknown error")};
}

// Copies the member's data; gives the bytes written. libarchive reports a failed write (a full disk, a
// quota) as ARCHIVE_WARN, so anything but ARCHIVE_OK from the writer is a failure.
std::expected<std::uint64_t, Error> copy_data(archive* reader, archive* writer, std::string_view name)
{
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    std::uint64_t written = 0;
    for (;;) {
        const int read = archive_read_data_block(reader, &block, &size, &offset);
        if (read == ARCHIVE_EOF) {
            return written;
        }
        if (read < ARCHIVE_WARN) {
            return std::unexpected(Error{archive_failure(reader)});
        }
        if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
            return std::unexpected(write_failure(writer, name));
        }
        written += size;
    }
}

std::expected<void, Error> extract_members(const fs::path& package, const fs::path& staging)
{
    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
    if (!reader || !writer) {
        return std::unexpected(Error{"Cannot start libarchive"});
    }
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    // Ownership is not restored and neither are set-id bits (libarchive's defaults). Members are written
    // under the staging folder's absolute path, so libarchive's own absolute-path and symlink checks cannot
    // be used; the refusals below do that work (no links are ever extracted, so none can be followed).
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_filename(reader.get(), package.c_str(), 1 << 16) != ARCHIVE_OK) {
        return std::unexpected(Error{archive_failure(reader.get())});
    }
    for (;;) {
        archive_entry* entry = nullptr;
        const int next = archive_read_next_header(reader.get(), &entry);
        if (next == ARCHIVE_EOF) {
            break;
        }
        if (next < ARCHIVE_WARN) {
            return std::unexpected(Error{archive_failure(reader.get())});
        }
        const char* raw_name = archive_entry_pathname(entry);
        const std::string name = raw_name != nullptr ? raw_name : "";
        auto relative = member_path(name);
        if (!relative) {
            return std::unexpected(relative.error());
        }
        if (auto kind = check_kind(entry, name); !kind) {
            return std::unexpected(kind.error());
        }
        if (relative->empty()) {
            continue; // the folder itself: staging stands for it
        }
        const fs::path target = staging / *relative;
        archive_entry_set_pathname(entry, target.c_str());
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
            return std::unexpected(write_failure(writer.get(), name));
        }
        const la_int64_t size = archive_entry_size(entry);
        std::uint64_t written = 0;
        if (size > 0) {
            auto copied = copy_data(reader.get(), writer.get(), name);
            if (!copied) {
                return std::unexpected(copied.error());
            }
            written = *copied;
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
            return std::unexpected(write_failure(writer.get(), name));
        }
        // libarchive fills a file that fell short up to its size with a hole: count what really went in.
        if (archive_entry_filetype(entry) == AE_IFREG) {
            struct stat staged {};
            const auto expected = static_cast<std::uint64_t>(std::max<la_int64_t>(size, 0));
            if (written != expected || ::lstat(target.c_str(), &staged) != 0 ||
                static_cast<std::uint64_t>(staged.st_size) != expected) {
                return std::unexpected(Error{fmt::format(
                    "Cannot write the update's member \"{}\": {} of its {} bytes were written", name, written, expected)});
            }
        }
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        const char* text = archive_error_string(writer.get());
        return std::unexpected(Error{fmt::format("Cannot write the update: {}", text != nullptr ? text : "unknown error")});
    }
    struct stat program {};
    if (::lstat((staging / program_file).c_str(), &program) != 0 || !S_ISREG(program.st_mode) ||
        (program.st_mode & S_IXUSR) == 0) {
        return std::unexpected(Error{"The update's package holds no executable \"corvella\""});
    }
    return {};
}

void empty_folder(const fs::path& folder)
{
    std::error_code ignored;
    for (const auto& child : fs::directory_iterator(folder, ignored)) {
        fs::remove_all(child.path(), ignored);
    }
}

std::string system_text(int error)
{
    return std::system_category().message(error);
}

// Forces one file or folder to the disk: a write the disk refuses late (delayed allocation, a quota) shows
// here.
std::expected<void, Error> flush(const fs::path& path, bool folder)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (folder ? O_DIRECTORY : 0));
    if (descriptor < 0) {
        return std::unexpected(Error{fmt::format("Cannot write the update to the disk at {}: {}", path.string(),
                                                 system_text(errno))});
    }
    const bool flushed = ::fsync(descriptor) == 0;
    const int error = errno;
    ::close(descriptor);
    if (!flushed) {
        return std::unexpected(Error{fmt::format("Cannot write the update to the disk at {}: {}", path.string(),
                                                 system_text(error))});
    }
    return {};
}

// Every file and folder of the staged tree on the disk, the folders after what they hold, so that the
// swap never puts a tree in place whose data could still be lost.
std::expected<void, Error> flush_tree(const fs::path& root)
{
    std::error_code error;
    std::vector<fs::path> folders{root};
    for (fs::recursive_directory_iterator walk(root, error), end; !error && walk != end; walk.increment(error)) {
        const bool folder = walk->is_directory(error);
        if (error) {
            break;
        }
        if (folder) {
            folders.push_back(walk->path());
        } else if (auto flushed = flush(walk->path(), false); !flushed) {
            return flushed;
        }
    }
    if (error) {
        return std::unexpected(Error{fmt::format("Cannot read the staged update at {}: {}", root.string(),
                                                 error.message())});
    }
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        if (auto flushed = flush(*folder, true); !flushed) {
            return flushed;
        }
    }
    return {};
}

// The name of the install's work folder beside the program's folder: ".<name>.update-XXXXXX".
std::string work_folder_prefix(const fs::path& program_folder)
{
    return fmt::format(".{}.update-", program_folder.filename().string());
}

// Puts `staging` in the program folder's place; the old program ends up in `work` (which goes with it).
// With renameat2's exchange the folder's name never points at nothing; where the file system cannot
// exchange, two renames do it, and the first is undone when the second fails.
std::expected<void, Error> swap_in(const fs::path& staging, const fs::path& program_folder, const fs::path& work)
{
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, program_folder.c_str(), RENAME_EXCHANGE) == 0) {
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return std::unexpected(Error{fmt::format("Cannot replace the program's folder {}: {}",
                                                 program_folder.string(), system_text(errno))});
    }
    const fs::path aside = work / "old";
    if (::rename(program_folder.c_str(), aside.c_str()) != 0) {
        return std::unexpected(Error{fmt::format("Cannot move the program's folder {} aside: {}",
                                                 program_folder.string(), system_text(errno))});
    }
    if (::rename(staging.c_str(), program_folder.c_str()) != 0) {
        const int error = errno;
        if (::rename(aside.c_str(), program_folder.c_str()) != 0) {
            log().error("Cannot move the old program back from {} to {}: {}", aside.string(),
                        program_folder.string(), system_text(errno));
        }
        return std::unexpected(Error{fmt::format("Cannot put the update in place at {}: {}",
                                                 program_folder.string(), system_text(error))});
    }
    return {};
}

} // namespace

std::expected<void, Error> extract_package(const fs::path& package, const fs::path& staging)
{
    auto extracted = extract_members(package, staging);
    if (!extracted) {
        empty_folder(staging);
    }
    return extracted;
}

std::expected<void, Error> check_replaceable(const fs::path& program_folder)
{
    struct stat folder {};
    if (::stat(program_folder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        return std::unexpected(Error{fmt::format("The program's folder {} cannot be found", program_folder.string())});
    }
    // The old folder is emptied after the swap.
    if (::access(program_folder.c_str(), W_OK | X_OK) != 0) {
        return std::unexpected(Error{fmt::format("Cannot write the program's folder {}: {}",
                                                 program_folder.string(), system_text(errno))});
    }
    // The staging folder is made where the install makes it, and the folder is renamed in its parent:
    // both need the parent writable on a writable file system.
    // Made as the install makes it (marked, so that a start finds it if this one is cut short), and gone at once.
    if (auto probe = WorkFolder::create(program_folder.parent_path(), work_folder_prefix(program_folder)); !probe) {
        return std::unexpected(Error{fmt::format("Cannot write beside the program's folder {}: {}",
                                                 program_folder.string(), probe.error())});
    }
    // In a sticky parent (as /tmp is) only the folder's or the parent's owner may rename it.
    struct stat parent {};
    if (::stat(program_folder.parent_path().c_str(), &parent) == 0 && (parent.st_mode & S_ISVTX) != 0 &&
        ::geteuid() != 0 && folder.st_uid != ::geteuid() && parent.st_uid != ::geteuid()) {
        return std::unexpected(Error{fmt::format(
            "Cannot rename the program's folder {}: its parent folder lets only their owners rename it",
            program_folder.string())});
    }
    return {};
}

std::expected<void, Error> install_package(const fs::path& package, const fs::path& program_folder)
{
    if (auto replaceable = check_replaceable(program_folder); !replaceable) {
        return replaceable;
    }
    // The swap takes everything in the folder with the old program: only what an install put there.
    if (auto installed_only = check_installed_folder(program_folder); !installed_only) {
        return installed_only;
    }
    struct stat folder {};
    if (::stat(program_folder.c_str(), &folder) != 0) {
        return std::unexpected(Error{fmt::format("The program's folder {} cannot be found", program_folder.string())});
    }
    // Marked and locked until the install ends (and removed then), so that another start does not take it
    // for a stale one while it is in use, and does take it for one when the install is cut short.
    auto work = WorkFolder::create(program_folder.parent_path(), work_folder_prefix(program_folder));
    if (!work) {
        return std::unexpected(Error{fmt::format("Cannot write beside the program's folder {}: {}",
                                                 program_folder.string(), work.error())});
    }
    const fs::path staging = work->path() / "corvella";
    if (::mkdir(staging.c_str(), 0700) != 0) {
        return std::unexpected(Error{fmt::format("Cannot write beside the program's folder {}: {}",
                                                 program_folder.string(), system_text(errno))});
    }
    auto installed = extract_package(package, staging);
    if (installed) {
        // The next update needs the list as much as this one did.
        installed = write_manifest(staging);
    }
    if (installed) {
        // The new folder is seen by others as the old one was.
        if (::chmod(staging.c_str(), folder.st_mode & 07777) != 0) {
            installed = std::unexpected(Error{fmt::format("Cannot set the update's permissions: {}",
                                                          system_text(errno))});
        }
    }
    if (installed) {
        installed = flush_tree(staging);
    }
    if (installed) {
        // Once more, as late as can be: a file the user put there during the download stays theirs.
        installed = check_installed_folder(program_folder);
    }
    if (installed) {
        installed = swap_in(staging, program_folder, work->path());
    }
    if (!installed) {
        return installed;
    }
    // The new names themselves.
    if (auto flushed = flush(program_folder.parent_path(), true); !flushed) {
        log().warn("{}", flushed.error().message);
    }
    return installed;
}

} // namespace corvella::updater
