/*
 * Turns accelerator texts into Hotkey values, writes hotkeys back as canonical text, and judges
 * whether a text can be registered as a shortcut. parse_hotkey splits the text at each plus sign,
 * folds each token with upper_for_matching, and asks modifier_from_word and key_from_word what it
 * names. shortcut_problem runs parse_hotkey, then needs_modifier on the result. Error messages
 * quote the whole input text, or the one word that named no key.
 */
#include "keys/hotkey.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "util/utf8.hpp"

namespace corvella {
namespace {

using utf8::decode_at;
using utf8::Decoded;
using utf8::trim_white_space;

// Upper-cases a word far enough to compare it with the key and modifier words, which are all ASCII:
// ASCII letters, plus the few other characters whose upper case is ASCII. Any other character is kept
// as it is, and a word that still holds one matches nothing, as its full upper case would not either.
std::string upper_for_matching(std::string_view word)
{
    std::string upper;
    upper.reserve(word.size());
    for (std::size_t at = 0; at < word.size();) {
        // decode_at gives the code point starting at `at` and its length in bytes, and the loop
        // advances by that length.
        const Decoded decoded = decode_at(word, at);
        switch (decoded.code_point) {
        // Characters whose upper case is several ASCII letters expand: "ß" becomes "SS", and
        // U+FB03 becomes "FFI".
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
                // The original bytes are copied, so "é" stays as written, and a word holding it
                // matches none of the ASCII key or modifier words.
                upper += word.substr(at, decoded.size);
            }
            break;
        }
        at += decoded.size;
    }
    return upper;
}

Error unsupported_key(std::string_view word)
{
    return {fmt::format("Couldn't recognize \"{}\" as a valid key for hotkey, if you feel like it should be, "
                        "please report this to the Corvella developers",
                        word)};
}

Error empty_token(std::string_view text)
{
    return {fmt::format("Found empty token while parsing hotkey: {}", text)};
}

Error invalid_format(std::string_view text)
{
    return {fmt::format("Invalid hotkey format: \"{}\", an hotkey should have the modifiers first and only one "
                        "main key, for example: \"Shift + Alt + K\"",
                        text)};
}

std::expected<Key, Error> lookup_key(std::string_view word)
{
    if (auto key = key_from_word(upper_for_matching(word))) {
        return *key;
    }
    return std::unexpected(unsupported_key(word));
}

} // namespace

Hotkey Hotkey::make(std::uint32_t modifiers, Key key)
{
    // Masking first keeps `id` consistent with `modifiers`, since both are built from the same
    // flags.
    const std::uint32_t flags = modifiers & (modifier::alt | modifier::control | modifier::shift | modifier::super);
    // Example: Control+KeyK gives 0x8 << 16 = 0x80000, then or 29 (0x1D) = 0x8001D.
    return Hotkey{.modifiers = flags, .key = key, .id = (flags << 16) | static_cast<std::uint32_t>(key)};
}

std::expected<Hotkey, Error> parse_hotkey(std::string_view text)
{
    std::vector<std::string_view> tokens;
    // Every '+' ends a token, so "ctrl+" gives "ctrl" and an empty token, and "a++b" gives three
    // tokens.
    for (std::size_t start = 0;;) {
        const std::size_t plus = text.find('+', start);
        // When no plus sign remains, npos as the length takes the rest of the text.
        tokens.push_back(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
        if (plus == std::string_view::npos) {
            break;
        }
        start = plus + 1;
    }

    // A lone word is taken exactly as written: no trimming, and no modifier on its own.
    if (tokens.size() == 1) {
        // The untrimmed text is looked up, so " K" with a leading space is reported as an
        // unsupported key.
        auto key = lookup_key(text);
        if (!key) {
            return std::unexpected(key.error());
        }
        return Hotkey::make(0, *key);
    }

    std::uint32_t modifiers = 0;
    std::optional<Key> key;
    for (const std::string_view raw : tokens) {
        // Trimming applies to each token, so "Shift + Alt + K" yields SHIFT, ALT and K.
        const std::string_view token = trim_white_space(raw);
        if (token.empty()) {
            return std::unexpected(empty_token(text));
        }
        // Any token after the key, modifier or not, is an invalid format: "K+Shift" fails here.
        if (key) {
            return std::unexpected(invalid_format(text));
        }
        // Modifiers are tried before keys and or-ed together, so a repeated modifier is accepted
        // and counted once.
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
    // Modifiers without a key, such as "Shift+Alt", are an invalid format.
    if (!key) {
        return std::unexpected(invalid_format(text));
    }
    return Hotkey::make(modifiers, *key);
}

std::string hotkey_to_string(const Hotkey& hotkey)
{
    std::string text;
    // The order is fixed whatever order the text used, and "control" plus the canonical key name
    // both parse again.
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

namespace {

// Keys that type or edit text: taken alone (or with Shift) they would be gone from every program.
bool types_or_edits_text(Key key)
{
    // These named keys lie outside the number ranges checked below.
    switch (key) {
    case Key::Space:
    case Key::Enter:
    case Key::Tab:
    case Key::Backspace:
    case Key::Delete:
    case Key::ArrowDown:
    case Key::ArrowLeft:
    case Key::ArrowRight:
    case Key::ArrowUp:
    case Key::Home:
    case Key::End:
    case Key::PageUp:
    case Key::PageDown:
    case Key::Escape:
    case Key::NumpadAdd:
    case Key::NumpadDecimal:
    case Key::NumpadDivide:
    case Key::NumpadEnter:
    case Key::NumpadEqual:
    case Key::NumpadMultiply:
    case Key::NumpadSubtract:
        return true;
    default:
        break;
    }
    // The ranges are 0 to 15, 19 to 49 and 84 to 93; the numbers skipped between them name no key
    // in the enum.
    const auto number = static_cast<std::uint8_t>(key);
    // Backquote to Equal (punctuation and the digits), KeyA to Slash (letters and punctuation), the numpad's
    // digits.
    return number <= static_cast<std::uint8_t>(Key::Equal) ||
           (number >= static_cast<std::uint8_t>(Key::KeyA) && number <= static_cast<std::uint8_t>(Key::Slash)) ||
           (number >= static_cast<std::uint8_t>(Key::Numpad0) && number <= static_cast<std::uint8_t>(Key::Numpad9));
}

} // namespace

bool needs_modifier(const Hotkey& hotkey)
{
    // Shift alone counts as no modifier, so Shift+K needs one while Shift+F5 does not.
    const bool shift_at_most = (hotkey.modifiers & ~modifier::shift) == 0;
    return shift_at_most && types_or_edits_text(hotkey.key);
}

std::optional<ShortcutProblem> shortcut_problem(std::string_view text)
{
    // Every parse failure maps to not_a_shortcut, whatever its message.
    const auto hotkey = parse_hotkey(text);
    if (!hotkey) {
        return ShortcutProblem::not_a_shortcut;
    }
    if (needs_modifier(*hotkey)) {
        return ShortcutProblem::needs_modifier;
    }
    return std::nullopt;
}

std::string_view shortcut_problem_word(ShortcutProblem problem)
{
    switch (problem) {
    case ShortcutProblem::not_a_shortcut:
        return "not_a_shortcut";
    case ShortcutProblem::needs_modifier:
        return "needs_modifier";
    }
    // Reached only for a value outside the two enumerators, which falls back to not_a_shortcut.
    return "not_a_shortcut";
}

} // namespace corvella
