#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <vector>

#include "shortcuts/shortcut_prompt.hpp"
#include "util/io_error.hpp"

namespace corvella {

// A shortcuts.json larger than this is not read (thousands of long prompts fit in far less): it fails
// like any unreadable file, before the start waits on it.
inline constexpr std::size_t shortcuts_file_max_size = 32 * 1024 * 1024;

// The holder of the user's shortcut list and of shortcuts.json. No lock of its own: every call runs
// with the AppState lock held by the caller.
struct ShortcutManager {
    std::filesystem::path config_dir; // the per-user configuration directory
    // No two entries share a hotkey id after any load or replacement.
    std::vector<ShortcutPrompt> shortcuts;

    // config_dir / "shortcuts.json"
    [[nodiscard]] std::filesystem::path file_path() const;

    // Reads shortcuts.json into the list, de-duplicated; the file itself is not rewritten. A missing
    // (or unstatable) file is created from the current list instead. On a read or JSON failure the list
    // and the file stay as they were.
    [[nodiscard]] std::expected<void, IoError> load();

    // Replaces shortcuts.json with the current list. The list is unchanged either way.
    [[nodiscard]] std::expected<void, IoError> save() const;

    // De-duplicates the list, prints "Saved shortcuts: [...]" to standard output and makes it the
    // current list. Saving is the caller's next step.
    void set_shortcuts(std::vector<ShortcutPrompt> list);

    // A copy of the current list for `fetch_shortcuts`.
    [[nodiscard]] FetchShortcutsResult fetch_shortcuts() const;
};

} // namespace corvella
