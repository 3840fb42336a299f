#include "platform/updater/work_folder.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.hpp"
#include "base/logging.hpp"
#include "platform/updater/updater_log.hpp"

namespace corvella::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view marker_text =
    "This folder was made by Corvella's updater, which removes it when an install leaves it behind.\n";

// Deeper than any program's folder; a tree deeper than this is left as it is.
constexpr int max_depth = 64;

std::string system_text(int error)
{
    return std::system_category().message(error);
}

// Removes everything in the open folder but `kept`: links and other files are unlinked, never opened or
// followed; folders are opened only once known to be folders on the same device. False when something
// stayed.
bool empty_folder_at(int folder, dev_t device, std::string_view kept, int depth)
{
    if (depth > max_depth) {
        return false;
    }
    bool emptied = true;
    for (const auto& name : corvella::fs::names_in(folder)) {
        if (name == kept) {
            continue;
        }
        struct stat found {};
        if (::fstatat(folder, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) {
            emptied = false;
            continue;
        }
        if (!S_ISDIR(found.st_mode)) {
            emptied = ::unlinkat(folder, name.c_str(), 0) == 0 && emptied;
            continue;
        }
        if (found.st_dev != device) {
            emptied = false; // something mounted here: not ours to empty
            continue;
        }
        const corvella::fs::FileDescriptor child(
            ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (child.get() < 0) {
            emptied = false;
            continue;
        }
        emptied = empty_folder_at(child.get(), device, {}, depth + 1) && emptied;
        emptied = ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 && emptied;
    }
    return emptied;
}

// Removes the open folder `folder`, named `name` in the open folder `parent`: its content first, the
// marker last, so that a removal cut short still leaves a marked folder.
bool remove_folder_at(int parent, const std::string& name, int folder, dev_t device)
{
    return empty_folder_at(folder, device, work_folder_marker, 0) &&
        (::unlinkat(folder, std::string(work_folder_marker).c_str(), 0) == 0 || errno == ENOENT) &&
        ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

// `name` is `prefix` and six letters or digits (what mkdtemp puts in).
bool has_work_folder_name(std::string_view name, std::string_view prefix)
{
    return name.size() == prefix.size() + 6 && name.starts_with(prefix) &&
        std::ranges::all_of(name.substr(prefix.size()), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Removes `name` in the open folder `parent` when it is a work folder that an install left behind.
void remove_if_stale(int parent, const fs::path& parent_path, const std::string& name)
{
    const uid_t user = ::geteuid();
    struct stat seen {};
    if (::fstatat(parent, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(seen.st_mode) ||
        seen.st_uid != user) {
        return;
    }
    const corvella::fs::FileDescriptor folder(
        ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    if (folder.get() < 0 || ::fstat(folder.get(), &opened) != 0 || opened.st_dev != seen.st_dev ||
        opened.st_ino != seen.st_ino || opened.st_uid != user) {
        return;
    }
    struct stat marker {};
    if (::fstatat(folder.get(), std::string(work_folder_marker).c_str(), &marker, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(marker.st_mode) || marker.st_uid != user) {
        return;
    }
    // A running install holds its folder's lock.
    if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
        return;
    }
    const fs::path path = parent_path / name;
    if (remove_folder_at(parent, name, folder.get(), opened.st_dev)) {
        log().info("Removed the stale update folder {}", path.string());
    } else {
        log().warn("Cannot remove the stale update folder {} entirely", path.string());
    }
}

void sweep(const fs::path& parent_path, std::string_view prefix)
{
    const corvella::fs::FileDescriptor parent(::open(parent_path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (parent.get() < 0) {
        return;
    }
    for (const auto& name : corvella::fs::names_in(parent.get())) {
        if (has_work_folder_name(name, prefix)) {
            remove_if_stale(parent.get(), parent_path, name);
        }
    }
}

} // namespace

std::expected<WorkFolder, std::string> WorkFolder::create(const fs::path& parent, std::string_view prefix)
{
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return std::unexpected(system_text(errno));
    }
    const int lock = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lock < 0) {
        const int error = errno;
        ::rmdir(pattern.c_str());
        return std::unexpected(system_text(error));
    }
    // From here on the folder removes itself.
    WorkFolder made(fs::path(pattern), lock);
    ::flock(lock, LOCK_EX | LOCK_NB);
    const corvella::fs::FileDescriptor marker(::openat(lock, std::string(work_folder_marker).c_str(),
                                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (marker.get() < 0 || ::write(marker.get(), marker_text.data(), marker_text.size()) !=
                                static_cast<ssize_t>(marker_text.size())) {
        return std::unexpected(system_text(errno));
    }
    return made;
}

WorkFolder::WorkFolder(WorkFolder&& other) noexcept
    : m_path(std::exchange(other.m_path, {})), m_lock(std::exchange(other.m_lock, -1))
{
}

WorkFolder::~WorkFolder()
{
    if (m_lock < 0) {
        return;
    }
    struct stat folder {};
    const corvella::fs::FileDescriptor parent(
        ::open(m_path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    const bool removed = parent.get() >= 0 && ::fstat(m_lock, &folder) == 0 &&
        remove_folder_at(parent.get(), m_path.filename().string(), m_lock, folder.st_dev);
    if (!removed) {
        log().warn("Cannot remove the update's work folder {} entirely: {}", m_path.string(), system_text(errno));
    }
    ::close(m_lock);
}

void remove_stale_update_files(const fs::path& temporary_folder, const fs::path& program_folder)
{
    sweep(temporary_folder, "corvella-update-");
    const std::string folder_name = program_folder.filename().string();
    if (!folder_name.empty()) {
        sweep(program_folder.parent_path(), "." + folder_name + ".update-");
    }
}

} // namespace corvella::updater
