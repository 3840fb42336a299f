#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "keys/keys.hpp"

namespace corvella {

// The parsed form of an accelerator text: a set of modifiers and one key. A plain value.
struct Hotkey {
    std::uint32_t modifiers = 0; // modifier:: flags
    Key key = Key::Backquote;
    // modifiers << 16 | key number: equal exactly when modifier sets and keys are equal, which is what
    // de-duplication and registration compare.
    std::uint32_t id = 0;

    // Builds a consistent hotkey; flags other than the four modifiers are dropped.
    static Hotkey make(std::uint32_t modifiers, Key key);

    bool operator==(const Hotkey&) const = default;
};

// Reads an accelerator text such as "Shift + Alt + K" or "ctrl+1". A text without a plus sign is one
// key word taken exactly as written; otherwise every token is trimmed and matched case-insensitively,
// the modifiers first and then exactly one key.
std::expected<Hotkey, Error> parse_hotkey(std::string_view text);

// The canonical text: "shift+", "control+", "alt+", "super+" (each when present, in this order), then
// the key's canonical name, e.g. "shift+control+KeyT". Parsing it gives the same hotkey again.
std::string hotkey_to_string(const Hotkey& hotkey);

// Whether a registered hotkey would take a key away from every program's typing: no modifier but Shift,
// on a key that types or edits text (letters, digits, punctuation, the numpad's typing keys, Space, Enter,
// Tab, Backspace, Delete, the arrows, Home, End, Page Up/Down, Escape). Function keys and keys that type
// nothing (media, volume, Insert, the locks, Print Screen, Pause) may stand alone.
bool needs_modifier(const Hotkey& hotkey);

// Why an accelerator text is no shortcut the program registers: it does not parse, or it needs a modifier.
enum class ShortcutProblem { not_a_shortcut, needs_modifier };

// Nothing for a text that parses into a hotkey the program registers.
std::optional<ShortcutProblem> shortcut_problem(std::string_view text);

// "not_a_shortcut", "needs_modifier": the words the page reads.
std::string_view shortcut_problem_word(ShortcutProblem problem);

} // namespace corvella
