#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace corvella {

// The keys an accelerator text can name. The value is the key number, which is part of a hotkey's
// identity; the gaps belong to keys that accelerator text cannot name.
enum class Key : std::uint8_t {
    Backquote = 0,
    Backslash = 1,
    BracketLeft = 2,
    BracketRight = 3,
    Comma = 4,
    Digit0 = 5,
    Digit1 = 6,
    Digit2 = 7,
    Digit3 = 8,
    Digit4 = 9,
    Digit5 = 10,
    Digit6 = 11,
    Digit7 = 12,
    Digit8 = 13,
    Digit9 = 14,
    Equal = 15,
    KeyA = 19,
    KeyB = 20,
    KeyC = 21,
    KeyD = 22,
    KeyE = 23,
    KeyF = 24,
    KeyG = 25,
    KeyH = 26,
    KeyI = 27,
    KeyJ = 28,
    KeyK = 29,
    KeyL = 30,
    KeyM = 31,
    KeyN = 32,
    KeyO = 33,
    KeyP = 34,
    KeyQ = 35,
    KeyR = 36,
    KeyS = 37,
    KeyT = 38,
    KeyU = 39,
    KeyV = 40,
    KeyW = 41,
    KeyX = 42,
    KeyY = 43,
    KeyZ = 44,
    Minus = 45,
    Period = 46,
    Quote = 47,
    Semicolon = 48,
    Slash = 49,
    Backspace = 52,
    CapsLock = 53,
    Enter = 57,
    Space = 62,
    Tab = 63,
    Delete = 72,
    End = 73,
    Home = 75,
    Insert = 76,
    PageDown = 77,
    PageUp = 78,
    ArrowDown = 79,
    ArrowLeft = 80,
    ArrowRight = 81,
    ArrowUp = 82,
    NumLock = 83,
    Numpad0 = 84,
    Numpad1 = 85,
    Numpad2 = 86,
    Numpad3 = 87,
    Numpad4 = 88,
    Numpad5 = 89,
    Numpad6 = 90,
    Numpad7 = 91,
    Numpad8 = 92,
    Numpad9 = 93,
    NumpadAdd = 94,
    NumpadDecimal = 99,
    NumpadDivide = 100,
    NumpadEnter = 101,
    NumpadEqual = 102,
    NumpadMultiply = 109,
    NumpadSubtract = 113,
    Escape = 114,
    PrintScreen = 117,
    ScrollLock = 118,
    Pause = 119,
    MediaPlayPause = 131,
    MediaStop = 133,
    MediaTrackNext = 134,
    MediaTrackPrevious = 135,
    AudioVolumeDown = 138,
    AudioVolumeMute = 139,
    AudioVolumeUp = 140,
    F1 = 160,
    F2 = 161,
    F3 = 162,
    F4 = 163,
    F5 = 164,
    F6 = 165,
    F7 = 166,
    F8 = 167,
    F9 = 168,
    F10 = 169,
    F11 = 170,
    F12 = 171,
    F13 = 172,
    F14 = 173,
    F15 = 174,
    F16 = 175,
    F17 = 176,
    F18 = 177,
    F19 = 178,
    F20 = 179,
    F21 = 180,
    F22 = 181,
    F23 = 182,
    F24 = 183,
    MediaPause = 206,
    MediaPlay = 207,};

// Modifier flags as a hotkey holds them.
namespace modifier {
inline constexpr std::uint32_t alt = 0x1;
inline constexpr std::uint32_t control = 0x8;
inline constexpr std::uint32_t shift = 0x200;
inline constexpr std::uint32_t super = 0x2000;
} // namespace modifier

struct KeyName {
    Key key;
    std::string_view name; // canonical spelling, as hotkey texts are written
};

// Every nameable key (117 of them) in key-number order.
std::span<const KeyName> key_names();

// The canonical name ("KeyA", "NumpadAdd"); empty for a number that names no key.
std::string_view key_name(Key key);

// The key a word names: a canonical name, a typing key's single character or one of the extra words
// ("ESC", "NUM5", "PAUSEBREAK", ...). The word must already be upper-cased.
std::optional<Key> key_from_word(std::string_view upper_word);

// The modifier flag a word names ("SHIFT", "CTRL", "OPTION", "CMD", ...); the word must already be
// upper-cased. "META" and "WIN" name nothing.
std::optional<std::uint32_t> modifier_from_word(std::string_view upper_word);

} // namespace corvella
