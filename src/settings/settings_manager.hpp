#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>

#include "settings/settings.hpp"
#include "util/io_error.hpp"

namespace corvella {

// A settings.json larger than this is not read (three members fit in far less): it fails like any
// unreadable file, before the start waits on it.
inline constexpr std::size_t settings_file_max_size = 1024 * 1024;

// Keeps settings.json in step with the settings in memory. Callers hold the AppState lock.
struct SettingsManager {
    std::filesystem::path config_dir;
    std::filesystem::path settings_path; // config_dir / "settings.json"
    Settings settings;                   // the defaults until a load or a save replaces them

    // Touches no file.
    explicit SettingsManager(std::filesystem::path directory);

    // Adopts the stored settings and writes them back in their written form. A missing file is
    // created with the current settings. A file that cannot be read or parsed is left as it is, and
    // the settings stay what they were; so is one larger than `settings_file_max_size`.
    std::expected<void, IoError> load();

    // Makes `new_settings` current (even when the write then fails) and writes settings.json.
    std::expected<void, IoError> save(Settings new_settings);
};

} // namespace corvella
