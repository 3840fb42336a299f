#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/reader.hpp"
#include "keys/hotkey.hpp"

namespace corvella {

// One shortcut of the user's list: a global hotkey and the prompt it runs. Only the parsed hotkey is
// kept; every writer produces its canonical text.
struct ShortcutPrompt {
    Hotkey shortcut;
    std::string prompt; // UTF-8, stored unchanged (never trimmed), possibly empty

    bool operator==(const ShortcutPrompt&) const = default;
};

// The answer of `fetch_shortcuts`; only ever written.
struct FetchShortcutsResult {
    std::vector<ShortcutPrompt> shortcuts;
    bool has_error = false;
};

// A shortcut of the list that the last registration pass left unregistered, and why: another program
// holds the combination (the system refused it), or it needs a modifier (never registered).
struct UnregisteredShortcut {
    enum class Reason { taken, needs_modifier };
    Hotkey shortcut;
    Reason reason = Reason::taken;

    bool operator==(const UnregisteredShortcut&) const = default;
};

// Keeps the first entry of each hotkey id and drops later ones whatever their prompts; the kept
// entries stay in the given order.
std::vector<ShortcutPrompt> dedupe_shortcuts(std::vector<ShortcutPrompt> list);

// True exactly when dedupe_shortcuts would drop an entry.
bool has_duplicate_shortcuts(std::span<const ShortcutPrompt> list);

// Writers. Entries are objects with `shortcut` (canonical text) and then `prompt`.
nlohmann::ordered_json shortcut_prompt_json(const ShortcutPrompt& entry);
nlohmann::ordered_json shortcut_list_json(std::span<const ShortcutPrompt> list);
nlohmann::ordered_json fetch_shortcuts_result_json(const FetchShortcutsResult& result);
// [{"shortcut": canonical text, "reason": "taken" | "needs_modifier"}, ...] in list order.
nlohmann::ordered_json unregistered_shortcuts_json(std::span<const UnregisteredShortcut> list);

// The content of shortcuts.json: {"shortcuts": [...]} indented by two spaces, "[]" for an empty list,
// no line break after the closing brace.
std::string shortcuts_file_text(std::span<const ShortcutPrompt> list);
// The list alone as a pretty array, for the "Saved shortcuts: {}" line.
std::string shortcut_list_pretty_text(std::span<const ShortcutPrompt> list);
// {"shortcuts":[...],"has_error":false} without any white space.
std::string fetch_shortcuts_result_text(const FetchShortcutsResult& result);

// Readers. An entry is an object with `shortcut` and `prompt` (both required, each at most once,
// other keys skipped) or an array of exactly those two strings; its accelerator text is parsed while
// reading and a parse error fails the whole read with the parse error's text.

// The text of shortcuts.json: {"shortcuts": [...]} or [[...]], then nothing but white space.
json::Result<std::vector<ShortcutPrompt>> parse_shortcuts_text(std::string_view text);
// A command argument: an array of entries.
json::Result<std::vector<ShortcutPrompt>> shortcuts_command_arg(const nlohmann::json& value);

} // namespace corvella
