/*
 * Checks that the program's folder holds only what an install listed, and writes that list for a
 * staged update. check_installed_folder refuses a build folder, opens the folder, and has
 * read_manifest turn the list into a set of listed files plus the set of every folder on their
 * paths. check_entries then walks the tree through open descriptors, each step relative to the
 * folder already opened, and refuses the first entry the sets do not cover. write_manifest walks a
 * staged tree and writes the sorted relative paths of its regular files under a fixed header, in
 * the form read_manifest parses back.
 */
#include "platform/updater/manifest.hpp"

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.hpp"

namespace corvella::updater {
namespace {

namespace fs = std::filesystem;

// Far more than the lines of any install.
constexpr std::size_t max_manifest_size = std::size_t{1} << 20;
// Bounds the recursion of check_entries: a folder this deep is reported as not listed, even when
// the list names files inside it.
constexpr int max_depth = 64;

// Written at the top of every list; read_manifest skips these lines because they start with '#'.
constexpr std::string_view manifest_header =
    "# The files that installing Corvella put in this folder. Its updater replaces this folder only while it\n"
    "# holds these files and nothing else.\n";

// The text of an errno value, for the error messages.
std::string system_text(int error)
{
    return std::system_category().message(error);
}

// A listed path: relative, no empty, "." or ".." part.
bool is_plain_relative(std::string_view path)
{
    // An empty path, an absolute one or one with a trailing slash is refused before the parts are
    // split; "a/" fails here, "a//b" fails below on its empty part.
    if (path.empty() || path.starts_with('/') || path.ends_with('/')) {
        return false;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        // The part runs from start to the next slash, or to the end for the last part: for
        // "lib/x.so" the parts are "lib", then "x.so".
        const std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        start = slash + 1;
    }
}

// What read_manifest hands to check_entries; std::less<> lets both sets be searched without
// building a new key.
struct Listed {
    std::set<std::string, std::less<>> files;
    std::set<std::string, std::less<>> folders; // every folder that holds a listed file
};

std::expected<Listed, Error> read_manifest(int folder, const fs::path& folder_path)
{
    // O_NOFOLLOW makes a list that is a link fail with ELOOP, which is reported like a missing
    // list; O_NONBLOCK keeps a FIFO of that name from blocking the open, and fstat below refuses
    // it.
    const corvella::fs::FileDescriptor list(
        ::openat(folder, std::string(manifest_name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (list.get() < 0) {
        if (errno == ENOENT || errno == ELOOP) {
            return std::unexpected(Error{fmt::format(
                "{} holds no list of the files an install put there ({}), so it may hold files of yours",
                folder_path.string(), manifest_name)});
        }
        return std::unexpected(Error{fmt::format("Cannot read the list of installed files in {}: {}",
                                                 folder_path.string(), system_text(errno))});
    }
    // Only a regular file of at most max_manifest_size bytes is read, and the size fstat gives
    // fixes how much is read.
    struct stat found {};
    if (::fstat(list.get(), &found) != 0 || !S_ISREG(found.st_mode) ||
        static_cast<std::size_t>(found.st_size) > max_manifest_size) {
        return std::unexpected(Error{fmt::format("The list of installed files in {} is not a file of at most {} bytes",
                                                 folder_path.string(), max_manifest_size)});
    }
    std::string text(static_cast<std::size_t>(found.st_size), '\0');
    std::size_t read_so_far = 0;
    // read may give fewer bytes than asked, so the loop goes on until the buffer is full, retries
    // on EINTR, and treats an early end of file or any other error as a failure.
    while (read_so_far < text.size()) {
        const ssize_t got = ::read(list.get(), text.data() + read_so_far, text.size() - read_so_far);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return std::unexpected(Error{fmt::format("Cannot read the list of installed files in {}", folder_path.string())});
        }
        read_so_far += static_cast<std::size_t>(got);
    }
    Listed listed;
    std::string_view rest = text;
    // One path a line, and a last line without a line break still counts; blank lines and lines
    // starting with '#' are skipped, and a single bad path refuses the whole list.
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        if (!is_plain_relative(line)) {
            return std::unexpected(Error{fmt::format("The list of installed files in {} names \"{}\", which is not a "
                                                     "path inside the folder", folder_path.string(), line)});
        }
        listed.files.emplace(line);
        // Each slash marks a folder on the path: "lib/a/b.so" adds "lib" and "lib/a" to folders,
        // which lets check_entries descend into them.
        for (std::size_t slash = line.find('/'); slash != std::string_view::npos; slash = line.find('/', slash + 1)) {
            listed.folders.emplace(line.substr(0, slash));
        }
    }
    return listed;
}

Error not_listed(const fs::path& folder_path, std::string_view relative)
{
    return Error{fmt::format("{} holds {}, which its install did not put there", folder_path.string(), relative)};
}

// Every entry under the open folder `folder` (at `relative` inside the program's folder) is named.
std::expected<void, Error> check_entries(int folder, const std::string& relative, const Listed& listed,
                                         const fs::path& folder_path, int depth)
{
    // Each entry of the open folder is looked at by name relative to that descriptor, and the
    // first one not covered by the list ends the walk with an error.
    for (const auto& name : corvella::fs::names_in(folder)) {
        const std::string path = relative.empty() ? name : relative + "/" + name;
        // Only the list at the top is skipped; a file of the same name in a subfolder has a longer
        // path and must be listed.
        if (path == manifest_name) {
            continue;
        }
        struct stat found {};
        // AT_SYMLINK_NOFOLLOW makes a link report itself, so it matches neither branch below and
        // is refused.
        if (::fstatat(folder, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) {
            return std::unexpected(Error{fmt::format("Cannot look at {} in {}: {}", path, folder_path.string(),
                                                     system_text(errno))});
        }
        // A listed regular file is accepted; listed files that are missing are not looked for
        // here.
        if (S_ISREG(found.st_mode) && listed.files.contains(path)) {
            continue;
        }
        // Anything else must be a folder that holds a listed file; a listed name that is a folder
        // on disk, or any link, FIFO or device, is refused.
        if (!S_ISDIR(found.st_mode) || !listed.folders.contains(path) || depth >= max_depth) {
            return std::unexpected(not_listed(folder_path, path));
        }
        // Opened from the parent's descriptor with O_DIRECTORY and O_NOFOLLOW, so a link put in
        // place after fstatat fails to open instead of being followed; the descriptor closes after
        // the recursion returns.
        const corvella::fs::FileDescriptor child(
            ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (child.get() < 0) {
            return std::unexpected(Error{fmt::format("Cannot look into {} in {}: {}", path, folder_path.string(),
                                                     system_text(errno))});
        }
        if (auto named = check_entries(child.get(), path, listed, folder_path, depth + 1); !named) {
            return named;
        }
    }
    return {};
}

} // namespace

std::expected<void, Error> check_installed_folder(const fs::path& program_folder)
{
    // A CMakeCache.txt in the folder marks a build folder, which is refused before any list is
    // read.
    if (corvella::fs::metadata_readable(program_folder / "CMakeCache.txt")) {
        return std::unexpected(Error{fmt::format(
            "{} is a build folder: updates are installed only over an installed copy", program_folder.string())});
    }
    const corvella::fs::FileDescriptor folder(::open(program_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        return std::unexpected(Error{fmt::format("The program's folder {} cannot be found", program_folder.string())});
    }
    auto listed = read_manifest(folder.get(), program_folder);
    if (!listed) {
        return std::unexpected(listed.error());
    }
    // Starts with an empty relative path and depth 0, so top-level names are compared as they
    // stand.
    return check_entries(folder.get(), {}, *listed, program_folder, 0);
}

std::expected<void, Error> write_manifest(const fs::path& folder)
{
    std::vector<std::string> files;
    std::error_code error;
    // increment(error) stops on the first error instead of throwing; symlink_status keeps a link
    // from counting as the file it points at, so only real regular files are listed.
    for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end; walk.increment(error)) {
        const auto status = walk->symlink_status(error);
        if (error) {
            break;
        }
        const std::string relative = walk->path().lexically_relative(folder).string();
        if (fs::is_regular_file(status) && relative != manifest_name) {
            // A name with a line break could not be read back as one line, so no list is written.
            if (relative.find_first_of("\r\n") != std::string::npos) {
                return std::unexpected(Error{fmt::format("The update's file \"{}\" has a line break in its name", relative)});
            }
            files.push_back(relative);
        }
    }
    if (error) {
        return std::unexpected(Error{fmt::format("Cannot read the staged update at {}: {}", folder.string(), error.message())});
    }
    // Sorted, so the same tree always gives the same list, whatever order the walk took.
    std::ranges::sort(files);
    std::string text(manifest_header);
    for (const auto& file : files) {
        text += file;
        text += '\n';
    }
    const fs::path path = folder / manifest_name;
    // O_NOFOLLOW refuses a link in the list's place, and O_TRUNC overwrites a list of that name
    // the package brought.
    const corvella::fs::FileDescriptor list(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    std::string_view rest = text;
    // Writes until all the text is out, retrying on EINTR; a failed open skips the loop and is
    // reported below with its errno.
    while (list.get() >= 0 && !rest.empty()) {
        const ssize_t written = ::write(list.get(), rest.data(), rest.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    if (list.get() < 0 || !rest.empty()) {
        return std::unexpected(Error{fmt::format("Cannot write the list of installed files at {}: {}", path.string(),
                                                 system_text(errno))});
    }
    // The permission the package gave a file of that name does not matter: the list is read by everyone.
    ::fchmod(list.get(), 0644);
    return {};
}

} // namespace corvella::updater
