#pragma once

#include <cstdint>
#include <expected>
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

} // namespace corvella
