#include "settings/config_dir.hpp"

#include <cerrno>
#include <sys/stat.h>

#include <fmt/format.h>

#include "base/files.hpp"
#include "settings/token_file.hpp"

namespace corvella {

std::string ConfigDirError::display() const
{
    return is_io() ? io.display() : "unknown path";
}

std::string ConfigDirError::diagnostic() const
{
    return is_io() ? fmt::format("Io({})", io.diagnostic()) : "UnknownPath";
}

std::expected<std::filesystem::path, ConfigDirError>
ensure_config_dir(const std::optional<std::filesystem::path>& roaming_app_data, std::string_view identifier)
{
    if (!roaming_app_data) {
        return std::unexpected(ConfigDirError::unknown_path());
    }
    std::filesystem::path directory = *roaming_app_data / identifier;
    if (fs::metadata_readable(directory)) {
        // Prompts and the token lie here: the folder is the user's alone, as it is when made below.
        fs::make_private(directory);
        // What a save cut short by the end of the process left behind.
        fs::remove_stale_temporaries(directory, {"settings.json", "shortcuts.json", token_file_name});
        return directory;
    }
    if (auto created = fs::create_private_folder(directory); !created) {
        return std::unexpected(ConfigDirError::from_io(std::move(created.error())));
    }
    return directory;
}

std::expected<void, ConfigDirError> remove_config_dir(const std::optional<std::filesystem::path>& roaming_app_data,
                                                      std::string_view identifier)
{
    if (!roaming_app_data) {
        return std::unexpected(ConfigDirError::unknown_path());
    }
    const std::filesystem::path directory = *roaming_app_data / identifier;
    // std::filesystem::remove_all counts a missing path as removed; here it is a failure.
    struct stat info {};
    if (::lstat(directory.c_str(), &info) != 0) {
        return std::unexpected(ConfigDirError::from_io(IoError::from_errno(errno)));
    }
    if (!S_ISDIR(info.st_mode)) {
        return std::unexpected(ConfigDirError::from_io(IoError::from_errno(ENOTDIR)));
    }
    std::error_code error;
    std::filesystem::remove_all(directory, error);
    if (error) {
        return std::unexpected(ConfigDirError::from_io(IoError::from_error_code(error)));
    }
    return {};
}

} // namespace corvella
