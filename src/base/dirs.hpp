#pragma once

#include <filesystem>
#include <optional>

// The per-user folders. Any thread; no blocking beyond reading the environment and the user database.
namespace corvella::dirs {

// Roaming application data: $XDG_CONFIG_HOME, else ~/.config. Nothing when no home can be found.
std::optional<std::filesystem::path> roaming_app_data();

// Local application data: $XDG_DATA_HOME, else ~/.local/share. Nothing when no home can be found.
std::optional<std::filesystem::path> local_app_data();

} // namespace corvella::dirs
