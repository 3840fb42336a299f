#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "keys/keys.hpp"

// How hotkeys become X11 grabs: which keycode carries a key and which modifier masks the hotkey's
// modifiers and the lock keys stand for. Plain data in, plain data out: no connection needed.
namespace corvella::hotkeys::x11 {

using Keysym = std::uint32_t;
using Keycode = std::uint8_t;

// What a key of the key list is in X terms: the keysym it produces and the keycode that a standard
// (evdev) keyboard sends for it.
struct KeyBinding {
    Keysym keysym = 0;
    Keycode evdev_keycode = 0;
};

// The binding of every key of the key list; nothing for a number that names no key.
std::optional<KeyBinding> binding_of(Key key);

// The core keyboard mapping: `per_keycode` keysyms for each keycode from `min_keycode` to `max_keycode`.
struct KeyboardMapping {
    Keycode min_keycode = 8;
    Keycode max_keycode = 255;
    std::uint8_t per_keycode = 0;
    std::vector<Keysym> keysyms;

    // The keysym in one column, with the core protocol's rule for a lone letter: (K, NoSymbol) stands
    // for (lowercase K, uppercase K). 0 when there is none.
    [[nodiscard]] Keysym keysym(Keycode keycode, std::uint8_t column) const;
};

// The keycodes of the eight modifiers, in the order Shift, Lock, Control, Mod1 ... Mod5.
struct ModifierMapping {
    std::array<std::vector<Keycode>, 8> keycodes;
};

// The X modifier masks that stand for Alt, Super and Num Lock on the current keyboard.
struct ModifierMasks {
    std::uint16_t alt = 1U << 3;   // Mod1
    std::uint16_t super = 1U << 6; // Mod4
    std::uint16_t num_lock = 0;    // none when no key locks the number pad
};

// Alt is the modifier that holds Alt_L (or Alt_R, Meta_L), Super the one that holds Super_L (or
// Super_R), Num Lock the one that holds Num_Lock. Alt and Super keep Mod1 and Mod4 when absent.
ModifierMasks find_modifier_masks(const KeyboardMapping& keyboard, const ModifierMapping& modifiers);

// The keycode to grab for a key: the standard keycode when it produces the key's keysym, else the
// lowest keycode that produces it unshifted, else the lowest that produces it at all; a keysym that no
// keycode produces (F13 to F24 on most keyboards send other symbols) falls back to the standard keycode.
// Nothing when even that lies outside the keyboard's range.
std::optional<Keycode> find_keycode(const KeyboardMapping& keyboard, Key key);

// The X modifier mask of a hotkey's modifier flags (modifier:: flags), and back. Going back ignores
// every mask but Shift, Control, Alt and Super, so the lock keys' state drops out.
std::uint16_t to_x_modifiers(std::uint32_t flags, const ModifierMasks& masks);
std::uint32_t from_x_modifiers(std::uint16_t state, const ModifierMasks& masks);

// The lock states that each combination is grabbed in: none, Caps Lock, Num Lock, both (fewer when
// there is no Num Lock modifier).
std::vector<std::uint16_t> lock_variants(const ModifierMasks& masks);

} // namespace corvella::hotkeys::x11
