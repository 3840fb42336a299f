/*
 * Turns accelerator text such as "Shift + Alt + K" into a Hotkey and back. The text is split at
 * each '+', every part is trimmed of Unicode white space, and each part is upper-cased only far
 * enough to be matched against the modifier and key words. Modifiers come first and exactly one
 * key ends the text. Hotkey::make keeps the four known modifier flags and packs them with the key
 * into the id, and hotkey_to_string writes the canonical lower-case form.
 */
#include "shortcuts/hotkey.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace corvella {
namespace {

// Lies above the last code point 0x10FFFF, so it equals no character it is tested against.
constexpr char32_t k_invalid = 0xFFFFFFFF;

struct Decoded {
    char32_t code_point = k_invalid; // k_invalid for a byte that starts no well-formed sequence
    std::size_t size = 1;
};

// One UTF-8 sequence at `at`. A malformed byte decodes as k_invalid of size 1, so it is never white
// space and never part of a key word.
Decoded decode_at(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t size = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        size = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        size = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        size = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return {};
    }
    // A sequence cut short by the end of the text is malformed, and only its lead byte is
    // consumed.
    if (at + size > text.size()) {
        return {};
    }
    for (std::size_t i = 1; i < size; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            return {};
        }
        value = (value << 6) | (next & 0x3F);
    }
    // Rejects overlong forms, values past 0x10FFFF and surrogates; for example C0 80 builds 0,
    // below the two-byte minimum 0x80, so it is invalid.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return {};
    }
    return {value, size};
}

// The Unicode White_Space property.
bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_white_space(std::string_view text)
{
    // Because begin starts past end, text of white space only, or empty text, yields an empty
    // view.
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Decoded decoded = decode_at(text, at);
        if (!is_white_space(decoded.code_point)) {
            begin = std::min(begin, at);
            // end follows the last non-white character, so for " K " begin is 1, end is 2 and the
            // result is "K".
            end = at + decoded.size;
        }
        at += decoded.size;
    }
    return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

// Upper-cases a word far enough to compare it with the key and modifier words, which are all ASCII:
// ASCII letters, plus the few other characters whose upper case is ASCII. Any other character is kept
// as it is, and a word that still holds one matches nothing, as its full upper case would not either.
std::string upper_for_matching(std::string_view word)
{
    std::string upper;
    upper.reserve(word.size());
    for (std::size_t at = 0; at < word.size();) {
        const Decoded decoded = decode_at(word, at);
        switch (decoded.code_point) {
        case U'\u00DF': // sharp s
            upper += "SS";
            break;
        case U'\u0131': // dotless i
            upper += 'I';
            break;
        case U'\u017F': // long s
            upper += 'S';
            break;
        case U'\uFB00':
            upper += "FF";
            break;
        case U'\uFB01':
            upper += "FI";
            break;
        case U'\uFB02':
            upper += "FL";
            break;
        case U'\uFB03':
            upper += "FFI";
            break;
        case U'\uFB04':
            upper += "FFL";
            break;
        case U'\uFB05':
        case U'\uFB06':
            upper += "ST";
            break;
        default:
            if (decoded.code_point >= 'a' && decoded.code_point <= 'z') {
                upper += static_cast<char>(decoded.code_point - 'a' + 'A');
            } else {
                // Copies the bytes unchanged; a malformed byte is copied as its single byte.
                upper += word.substr(at, decoded.size);
            }
            break;
        }
        at += decoded.size;
    }
    return upper;
}

HotkeyError unsupported_key(std::string_view word)
{
    return {fmt::format("Couldn't recognize \"{}\" as a valid key for hotkey, if you feel like it should be, "
                        "please report this to the Corvella developers",
                        word)};
}

HotkeyError empty_token(std::string_view text)
{
    return {fmt::format("Found empty token while parsing hotkey: {}", text)};
}

HotkeyError invalid_format(std::string_view text)
{
    return {fmt::format("Invalid hotkey format: \"{}\", an hotkey should have the modifiers first and only one "
                        "main key, for example: \"Shift + Alt + K\"",
                        text)};
}

std::expected<Key, HotkeyError> lookup_key(std::string_view word)
{
    if (auto key = key_from_word(upper_for_matching(word))) {
        return *key;
    }
    return std::unexpected(unsupported_key(word));
}

} // namespace

Hotkey Hotkey::make(std::uint32_t modifiers, Key key)
{
    // Other bits of `modifiers` are dropped, so two hotkeys with the same flags and key share one
    // id.
    const std::uint32_t flags = modifiers & (modifier::alt | modifier::control | modifier::shift | modifier::super);
    return Hotkey{.modifiers = flags, .key = key, .id = (flags << 16) | static_cast<std::uint32_t>(key)};
}

std::expected<Hotkey, HotkeyError> parse_hotkey(std::string_view text)
{
    std::vector<std::string_view> tokens;
    // Every '+' ends a part, so "Alt+" gives "Alt" and an empty part, which fails as an empty
    // token, and text with no '+' gives one part.
    for (std::size_t start = 0;;) {
        const std::size_t plus = text.find('+', start);
        tokens.push_back(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
        if (plus == std::string_view::npos) {
            break;
        }
        start = plus + 1;
    }

    // A lone word is taken exactly as written: no trimming, and no modifier on its own.
    if (tokens.size() == 1) {
        // The whole text is looked up, so white space around a lone word stays part of it.
        auto key = lookup_key(text);
        if (!key) {
            return std::unexpected(key.error());
        }
        return Hotkey::make(0, *key);
    }

    std::uint32_t modifiers = 0;
    std::optional<Key> key;
    for (const std::string_view raw : tokens) {
        const std::string_view token = trim_white_space(raw);
        if (token.empty()) {
            return std::unexpected(empty_token(text));
        }
        // A part after the key is an error, whether it is a modifier or a second key.
        if (key) {
            return std::unexpected(invalid_format(text));
        }
        // Modifier words are tried before key words.
        if (auto flag = modifier_from_word(upper_for_matching(token))) {
            modifiers |= *flag;
            continue;
        }
        auto found = lookup_key(token);
        if (!found) {
            return std::unexpected(found.error());
        }
        key = *found;
    }
    // Only modifiers, with no key, is an invalid format.
    if (!key) {
        return std::unexpected(invalid_format(text));
    }
    return Hotkey::make(modifiers, *key);
}

std::string hotkey_to_string(const Hotkey& hotkey)
{
    std::string text;
    // Flags go out in a fixed order (shift, control, alt, super) without spaces, whatever order
    // the text gave; Alt + Shift + K writes "shift+alt+" and then the key's name.
    if ((hotkey.modifiers & modifier::shift) != 0) {
        text += "shift+";
    }
    if ((hotkey.modifiers & modifier::control) != 0) {
        text += "control+";
    }
    if ((hotkey.modifiers & modifier::alt) != 0) {
        text += "alt+";
    }
    if ((hotkey.modifiers & modifier::super) != 0) {
        text += "super+";
    }
    text += key_name(hotkey.key);
    return text;
}

} // namespace corvella
