/*
 * Finds the per-user configuration and data folders. An absolute path in the named environment
 * variable is used when set; otherwise a fixed subfolder of the home folder is used. The home is
 * HOME when that is absolute, else the user database's entry for the real user id. When neither
 * gives an absolute path, the caller gets nothing.
 */
#include "base/dirs.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace corvella::dirs {
namespace {

std::optional<std::filesystem::path> absolute_from_environment(const char* name)
{
    const char* value = std::getenv(name);
    // The base-directory rules ignore relative values.
    if (value != nullptr && value[0] == '/') {
        return std::filesystem::path(value);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> home()
{
    if (auto from_environment = absolute_from_environment("HOME")) {
        return from_environment;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // The system may give no bound (-1); 16384 bytes is then taken.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return std::filesystem::path(found->pw_dir);
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> base_directory(const char* variable, const char* under_home)
{
    if (auto explicit_folder = absolute_from_environment(variable)) {
        return explicit_folder;
    }
    if (auto home_folder = home()) {
        // With XDG_CONFIG_HOME unset and HOME=/home/u, this gives /home/u/.config.
        return *home_folder / under_home;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::filesystem::path> roaming_app_data()
{
    return base_directory("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> local_app_data()
{
    return base_directory("XDG_DATA_HOME", ".local/share");
}

} // namespace corvella::dirs
