/*
 * Holds the current Settings in memory and in config_dir/settings.json, and save replaces both
 * together. load writes defaults when the file's metadata cannot be read; otherwise it reads,
 * parses and rewrites the file.
 */
#include "settings/settings_manager.hpp"

#include "base/files.hpp"

namespace corvella {

SettingsManager::SettingsManager(std::filesystem::path directory)
    : config_dir(std::move(directory)), settings_path(config_dir / "settings.json")
{
}

std::expected<void, IoError> SettingsManager::load()
{
    if (!fs::metadata_readable(settings_path)) {
        settings = Settings::defaults();
        return save(settings);
    }
    auto text = fs::read_utf8(settings_path, settings_file_max_size);
    if (!text) {
        return std::unexpected(text.error());
    }
    auto parsed = parse_settings_text(*text);
    if (!parsed) {
        return std::unexpected(parsed.error().to_io_error());
    }
    // Rewriting a file that parsed stores it in settings_to_json's form, so an array-form file
    // becomes the compact object form.
    return save(std::move(*parsed));
}

std::expected<void, IoError> SettingsManager::save(Settings new_settings)
{
    settings = std::move(new_settings);
    return fs::replace_atomically(settings_path, settings_to_json(settings));
}

} // namespace corvella
