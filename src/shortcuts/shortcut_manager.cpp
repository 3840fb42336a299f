#include "shortcuts/shortcut_manager.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/files.hpp"

namespace corvella {

std::filesystem::path ShortcutManager::file_path() const
{
    return config_dir / "shortcuts.json";
}

std::expected<void, IoError> ShortcutManager::load()
{
    const std::filesystem::path path = file_path();
    if (!fs::metadata_readable(path)) {
        return save();
    }
    auto text = fs::read_utf8(path, shortcuts_file_max_size);
    if (!text) {
        return std::unexpected(text.error());
    }
    auto list = parse_shortcuts_text(*text);
    if (!list) {
        return std::unexpected(list.error().to_io_error());
    }
    // Duplicates and non-canonical texts stay on disk until the next save.
    shortcuts = dedupe_shortcuts(std::move(*list));
    return {};
}

std::expected<void, IoError> ShortcutManager::save() const
{
    return fs::replace_atomically(file_path(), shortcuts_file_text(shortcuts));
}

void ShortcutManager::set_shortcuts(std::vector<ShortcutPrompt> list)
{
    std::vector<ShortcutPrompt> kept = dedupe_shortcuts(std::move(list));
    // One write and a flush, so the line is not split by other output of the process.
    const std::string line = fmt::format("Saved shortcuts: {}\n", shortcut_list_pretty_text(kept));
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    shortcuts = std::move(kept);
}

FetchShortcutsResult ShortcutManager::fetch_shortcuts() const
{
    return FetchShortcutsResult{.shortcuts = shortcuts, .has_error = false};
}

} // namespace corvella
