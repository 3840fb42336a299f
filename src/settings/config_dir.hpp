#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/io_error.hpp"

namespace corvella {

// Why the configuration directory is not ready: the disk failed us, or there is no per-user folder
// to put it in ("unknown path").
struct ConfigDirError {
    enum class Kind { Io, UnknownPath };

    Kind kind = Kind::UnknownPath;
    IoError io; // for Kind::Io

    static ConfigDirError unknown_path() { return {}; }
    static ConfigDirError from_io(IoError error) { return {Kind::Io, std::move(error)}; }

    [[nodiscard]] bool is_io() const { return kind == Kind::Io; }
    [[nodiscard]] std::string display() const;
    [[nodiscard]] std::string diagnostic() const;
};

// `roaming_app_data` joined with `identifier`, created with its parents when nothing stands there,
// readable by the user alone. Whatever already stands at the path (even a plain file) is taken as it
// is; a folder of the user's own is made private, and temporary files that interrupted saves left in
// it are removed.
std::expected<std::filesystem::path, ConfigDirError>
ensure_config_dir(const std::optional<std::filesystem::path>& roaming_app_data, std::string_view identifier);

// Removes the directory with everything in it. A directory that is not there is a failure too.
std::expected<void, ConfigDirError> remove_config_dir(const std::optional<std::filesystem::path>& roaming_app_data,
                                                      std::string_view identifier);

} // namespace corvella
