/*
 * Maps between Key values and the words that name them, using three static tables: canonical names
 * in key-number order, extra spellings, and modifier words. key_name indexes a 256-slot array
 * built from the name table on first use. key_from_word tries a single letter, then the extra
 * words, then the canonical names compared case-insensitively. modifier_from_word scans the
 * modifier words. Both lookups expect words that the caller has already upper-cased.
 */
#include "keys/keys.hpp"

#include <array>
#include <cstddef>
#include <utility>

namespace corvella {
namespace {

// The declared size must equal the number of entries: with fewer entries, the rest would be
// value-initialized to Backquote with an empty name. The entries stay in key-number order, as
// key_names promises.
constexpr std::array<KeyName, 117> k_key_names{{
    {Key::Backquote, "Backquote"},
    {Key::Backslash, "Backslash"},
    {Key::BracketLeft, "BracketLeft"},
    {Key::BracketRight, "BracketRight"},
    {Key::Comma, "Comma"},
    {Key::Digit0, "Digit0"},
    {Key::Digit1, "Digit1"},
    {Key::Digit2, "Digit2"},
    {Key::Digit3, "Digit3"},
    {Key::Digit4, "Digit4"},
    {Key::Digit5, "Digit5"},
    {Key::Digit6, "Digit6"},
    {Key::Digit7, "Digit7"},
    {Key::Digit8, "Digit8"},
    {Key::Digit9, "Digit9"},
    {Key::Equal, "Equal"},
    {Key::KeyA, "KeyA"},
    {Key::KeyB, "KeyB"},
    {Key::KeyC, "KeyC"},
    {Key::KeyD, "KeyD"},
    {Key::KeyE, "KeyE"},
    {Key::KeyF, "KeyF"},
    {Key::KeyG, "KeyG"},
    {Key::KeyH, "KeyH"},
    {Key::KeyI, "KeyI"},
    {Key::KeyJ, "KeyJ"},
    {Key::KeyK, "KeyK"},
    {Key::KeyL, "KeyL"},
    {Key::KeyM, "KeyM"},
    {Key::KeyN, "KeyN"},
    {Key::KeyO, "KeyO"},
    {Key::KeyP, "KeyP"},
    {Key::KeyQ, "KeyQ"},
    {Key::KeyR, "KeyR"},
    {Key::KeyS, "KeyS"},
    {Key::KeyT, "KeyT"},
    {Key::KeyU, "KeyU"},
    {Key::KeyV, "KeyV"},
    {Key::KeyW, "KeyW"},
    {Key::KeyX, "KeyX"},
    {Key::KeyY, "KeyY"},
    {Key::KeyZ, "KeyZ"},
    {Key::Minus, "Minus"},
    {Key::Period, "Period"},
    {Key::Quote, "Quote"},
    {Key::Semicolon, "Semicolon"},
    {Key::Slash, "Slash"},
    {Key::Backspace, "Backspace"},
    {Key::CapsLock, "CapsLock"},
    {Key::Enter, "Enter"},
    {Key::Space, "Space"},
    {Key::Tab, "Tab"},
    {Key::Delete, "Delete"},
    {Key::End, "End"},
    {Key::Home, "Home"},
    {Key::Insert, "Insert"},
    {Key::PageDown, "PageDown"},
    {Key::PageUp, "PageUp"},
    {Key::ArrowDown, "ArrowDown"},
    {Key::ArrowLeft, "ArrowLeft"},
    {Key::ArrowRight, "ArrowRight"},
    {Key::ArrowUp, "ArrowUp"},
    {Key::NumLock, "NumLock"},
    {Key::Numpad0, "Numpad0"},
    {Key::Numpad1, "Numpad1"},
    {Key::Numpad2, "Numpad2"},
    {Key::Numpad3, "Numpad3"},
    {Key::Numpad4, "Numpad4"},
    {Key::Numpad5, "Numpad5"},
    {Key::Numpad6, "Numpad6"},
    {Key::Numpad7, "Numpad7"},
    {Key::Numpad8, "Numpad8"},
    {Key::Numpad9, "Numpad9"},
    {Key::NumpadAdd, "NumpadAdd"},
    {Key::NumpadDecimal, "NumpadDecimal"},
    {Key::NumpadDivide, "NumpadDivide"},
    {Key::NumpadEnter, "NumpadEnter"},
    {Key::NumpadEqual, "NumpadEqual"},
    {Key::NumpadMultiply, "NumpadMultiply"},
    {Key::NumpadSubtract, "NumpadSubtract"},
    {Key::Escape, "Escape"},
    {Key::PrintScreen, "PrintScreen"},
    {Key::ScrollLock, "ScrollLock"},
    {Key::Pause, "Pause"},
    {Key::MediaPlayPause, "MediaPlayPause"},
    {Key::MediaStop, "MediaStop"},
    {Key::MediaTrackNext, "MediaTrackNext"},
    {Key::MediaTrackPrevious, "MediaTrackPrevious"},
    {Key::AudioVolumeDown, "AudioVolumeDown"},
    {Key::AudioVolumeMute, "AudioVolumeMute"},
    {Key::AudioVolumeUp, "AudioVolumeUp"},
    {Key::F1, "F1"},
    {Key::F2, "F2"},
    {Key::F3, "F3"},
    {Key::F4, "F4"},
    {Key::F5, "F5"},
    {Key::F6, "F6"},
    {Key::F7, "F7"},
    {Key::F8, "F8"},
    {Key::F9, "F9"},
    {Key::F10, "F10"},
    {Key::F11, "F11"},
    {Key::F12, "F12"},
    {Key::F13, "F13"},
    {Key::F14, "F14"},
    {Key::F15, "F15"},
    {Key::F16, "F16"},
    {Key::F17, "F17"},
    {Key::F18, "F18"},
    {Key::F19, "F19"},
    {Key::F20, "F20"},
    {Key::F21, "F21"},
    {Key::F22, "F22"},
    {Key::F23, "F23"},
    {Key::F24, "F24"},
    {Key::MediaPause, "MediaPause"},
    {Key::MediaPlay, "MediaPlay"},}};

// Words that name a key besides its canonical name, already upper-cased.
constexpr auto k_extra_words = std::to_array<std::pair<std::string_view, Key>>({
    // The typing keys by their character (the plus sign separates tokens and is never a key).
    {"`", Key::Backquote},
    {"\\", Key::Backslash},
    {"[", Key::BracketLeft},
    {"]", Key::BracketRight},
    {",", Key::Comma},
    {"0", Key::Digit0},
    {"1", Key::Digit1},
    {"2", Key::Digit2},
    {"3", Key::Digit3},
    {"4", Key::Digit4},
    {"5", Key::Digit5},
    {"6", Key::Digit6},
    {"7", Key::Digit7},
    {"8", Key::Digit8},
    {"9", Key::Digit9},
    {"=", Key::Equal},
    {"-", Key::Minus},
    {".", Key::Period},
    {"'", Key::Quote},
    {";", Key::Semicolon},
    {"/", Key::Slash},
    // Short forms.
    {"UP", Key::ArrowUp},
    {"DOWN", Key::ArrowDown},
    {"LEFT", Key::ArrowLeft},
    {"RIGHT", Key::ArrowRight},
    {"NUM0", Key::Numpad0},
    {"NUM1", Key::Numpad1},
    {"NUM2", Key::Numpad2},
    {"NUM3", Key::Numpad3},
    {"NUM4", Key::Numpad4},
    {"NUM5", Key::Numpad5},
    {"NUM6", Key::Numpad6},
    {"NUM7", Key::Numpad7},
    {"NUM8", Key::Numpad8},
    {"NUM9", Key::Numpad9},
    {"NUMADD", Key::NumpadAdd},
    {"NUMPLUS", Key::NumpadAdd},
    {"NUMPADPLUS", Key::NumpadAdd},
    {"NUMDECIMAL", Key::NumpadDecimal},
    {"NUMDIVIDE", Key::NumpadDivide},
    {"NUMENTER", Key::NumpadEnter},
    {"NUMEQUAL", Key::NumpadEqual},
    {"NUMMULTIPLY", Key::NumpadMultiply},
    {"NUMSUBTRACT", Key::NumpadSubtract},
    {"ESC", Key::Escape},
    {"PAUSEBREAK", Key::Pause},
    {"MEDIATRACKPREV", Key::MediaTrackPrevious},
    {"VOLUMEDOWN", Key::AudioVolumeDown},
    {"VOLUMEMUTE", Key::AudioVolumeMute},
    {"VOLUMEUP", Key::AudioVolumeUp},
});

// Several spellings share one flag: CMDORCTRL and its variants give control, while CMD and COMMAND
// alone give super.
constexpr auto k_modifier_words = std::to_array<std::pair<std::string_view, std::uint32_t>>({
    {"SHIFT", modifier::shift},
    {"CTRL", modifier::control},
    {"CONTROL", modifier::control},
    {"CMDORCTRL", modifier::control},
    {"CMDORCONTROL", modifier::control},
    {"COMMANDORCTRL", modifier::control},
    {"COMMANDORCONTROL", modifier::control},
    {"ALT", modifier::alt},
    {"OPTION", modifier::alt},
    {"SUPER", modifier::super},
    {"CMD", modifier::super},
    {"COMMAND", modifier::super},
});

// Upper-cases only the name's ASCII letters before comparing; the word itself is not folded, so
// "KeyA" matches "KEYA" but not "keya". Different lengths fail at once.
bool equals_ascii_upper(std::string_view name, std::string_view upper_word)
{
    if (name.size() != upper_word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        if (upper != upper_word[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

// The span refers to the static table itself, so it stays valid for the whole run.
std::span<const KeyName> key_names()
{
    return k_key_names;
}

std::string_view key_name(Key key)
{
    // Indexed by key number; unnamed numbers stay empty.
    static const auto by_number = [] {
        // 256 slots cover every std::uint8_t value, so any Key, named or not, indexes inside the
        // array; the function-local static is built once, on the first call.
        std::array<std::string_view, 256> names{};
        for (const KeyName& entry : k_key_names) {
            names[static_cast<std::size_t>(entry.key)] = entry.name;
        }
        return names;
    }();
    // Example: Key::NumpadAdd (94) gives "NumpadAdd", while a cast number such as 16 gives an
    // empty view.
    return by_number[static_cast<std::size_t>(key)];
}

std::optional<Key> key_from_word(std::string_view upper_word)
{
    // A single letter maps by its offset from KeyA, because KeyA to KeyZ are the consecutive
    // numbers 19 to 44: "K" gives 19 + 10 = 29, which is KeyK.
    if (upper_word.size() == 1 && upper_word[0] >= 'A' && upper_word[0] <= 'Z') {
        return static_cast<Key>(static_cast<int>(Key::KeyA) + (upper_word[0] - 'A'));
    }
    // Extra words are searched before canonical names, so single characters such as "1" resolve
    // here, while "DIGIT1" falls through to the name table.
    for (const auto& [word, key] : k_extra_words) {
        if (word == upper_word) {
            return key;
        }
    }
    // Canonical names match in any ASCII case of the name, so "NUMPADADD" finds NumpadAdd; the
    // first match in key-number order is returned.
    for (const KeyName& entry : k_key_names) {
        if (equals_ascii_upper(entry.name, upper_word)) {
            return entry.key;
        }
    }
    // Anything else names no key, including an empty word, because no table holds an empty entry.
    return std::nullopt;
}

std::optional<std::uint32_t> modifier_from_word(std::string_view upper_word)
{
    // Matching is exact, so a lower-case word or "META" gives nothing.
    for (const auto& [word, flag] : k_modifier_words) {
        if (word == upper_word) {
            return flag;
        }
    }
    return std::nullopt;
}

} // namespace corvella
