/*
 * Tests the hotkey parser and the key table. They check that text parses to a canonical form, that
 * the form prints and parses back to the same value, that each key and modifier set has its own
 * id, and that shortcut_problem separates typing keys from keys that may be bound alone. The
 * helpers rebuild the parser's exact error messages, and outcome folds a success or a failure into
 * one string, so each case table needs only a text column and an expected-string column.
 */
#include <cctype>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "keys/hotkey.hpp"
#include "keys/keys.hpp"

namespace corvella {

// Readable failures: a hotkey prints as its canonical text.
void PrintTo(const Hotkey& hotkey, std::ostream* out)
{
    *out << hotkey_to_string(hotkey) << " (id " << hotkey.id << ")";
}

namespace {

// Rebuilds the message for a word the parser does not know. The word is inserted as the case gives
// it: the whole input when it is one token, or the trimmed token when there are several.
std::string unsupported(std::string_view word)
{
    return fmt::format("Couldn't recognize \"{}\" as a valid key for hotkey, if you feel like it should be, "
                       "please report this to the Corvella developers",
                       word);
}

// The message carries the whole input text, not the empty token, so "ctrl++A" is quoted in full.
std::string empty_token(std::string_view text)
{
    return fmt::format("Found empty token while parsing hotkey: {}", text);
}

// Used both when a word follows the main key and when there is no main key at all. Like the
// empty-token message, it quotes the whole input.
std::string invalid_format(std::string_view text)
{
    return fmt::format("Invalid hotkey format: \"{}\", an hotkey should have the modifiers first and only one "
                       "main key, for example: \"Shift + Alt + K\"",
                       text);
}

// What parse_hotkey gives, as text: the canonical form, or "error: " and the message.
std::string outcome(std::string_view text)
{
    // A failed parse becomes "error: " plus its message. Success and failure then compare as plain
    // strings against GrammarCase::expected.
    auto hotkey = parse_hotkey(text);
    if (!hotkey) {
        return "error: " + hotkey.error().message;
    }
    return hotkey_to_string(*hotkey);
}

// The hotkey of a text that must parse.
Hotkey parsed(std::string_view text)
{
    auto hotkey = parse_hotkey(text);
    // The streamed message is evaluated only when the expectation fails, so error() is read only
    // on a failed parse.
    EXPECT_TRUE(hotkey) << text << ": " << hotkey.error().message;
    // On failure a default Hotkey is returned so the caller keeps running, and its own comparisons
    // then fail visibly instead of the test stopping here.
    return hotkey.value_or(Hotkey{});
}

// Lowers ASCII letters byte by byte. It is used to check that every key and modifier name also
// parses in lower case.
std::string lower(std::string_view text)
{
    std::string result(text);
    for (char& c : result) {
        // The cast to unsigned char keeps bytes above 0x7F from reaching std::tolower as negative
        // values, which is undefined.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return result;
}

struct GrammarCase {
    std::string text;
    std::string expected; // canonical text, or "error: " and the message
};

std::string error(const std::string& message)
{
    return "error: " + message;
}

// The order of checks is pinned here. Empty tokens are reported before a word after the key
// ("ctrl+A+" is an empty token). White space is trimmed only when there are several tokens, so "
// A" alone is unknown. Unknown words are reported before a missing key ("shift" alone is unknown,
// not invalid).
TEST(ParseHotkey, FollowsTheGrammar)
{
    const std::vector<GrammarCase> cases = {
        // Spellings of one shortcut.
        {"shift+ctrl+T", "shift+control+KeyT"},
        {"Ctrl + Shift + t", "shift+control+KeyT"},
        {"SHIFT+CONTROL+KEYT", "shift+control+KeyT"},
        {"cmdorctrl+shift+KeyT", "shift+control+KeyT"},
        {"shift+control+KeyT", "shift+control+KeyT"},
        // Modifiers: a repeat counts once, the written order is always shift, control, alt, super.
        {"ctrl+ctrl+A", "control+KeyA"},
        {"cmd+option+A", "alt+super+KeyA"},
        {"shift+ctrl+option+cmd+A", "shift+control+alt+super+KeyA"},
        {"super+alt+control+shift+a", "shift+control+alt+super+KeyA"},
        // The page's words on Linux.
        {"shift+ctrl+alt+super+X", "shift+control+alt+super+KeyX"},
        {"ctrl+alt+K", "control+alt+KeyK"},
        {"Shift + Alt + K", "shift+alt+KeyK"},
        {"ctrl+1", "control+Digit1"},
        // One token: taken as written, a key only.
        {"F2", "F2"},
        {"F24", "F24"},
        {"f24", "F24"},
        {"A", "KeyA"},
        {"a", "KeyA"},
        {"=", "Equal"},
        {"num5", "Numpad5"},
        {"pausebreak", "Pause"},
        {"arrowup", "ArrowUp"},
        // Several tokens: trimmed of Unicode white space.
        {"shift+\t\n esc \r", "shift+Escape"},
        {"alt+\u00A0Up\u3000", "alt+ArrowUp"},
        {"\u2003ctrl\u2028+\u0085num0", "control+Numpad0"},
        {"ctrl+numpadplus", "control+NumpadAdd"},
        // Characters whose upper case is ASCII match too (full upper-casing).
        {"\u017Fhift+\u0131", "shift+KeyI"},
        {"media\uFB06op", "MediaStop"},
        {"\u017F", "KeyS"},

        // Anything after the key.
        {"A+ctrl", error(invalid_format("A+ctrl"))},
        {"ctrl+A+B", error(invalid_format("ctrl+A+B"))},
        {"A+foo", error(invalid_format("A+foo"))},
        // No key at all.
        {"ctrl+shift", error(invalid_format("ctrl+shift"))},
        {"shift + ctrl", error(invalid_format("shift + ctrl"))},
        // Empty tokens, also when only white space, and checked before "after the key".
        {"ctrl++A", error(empty_token("ctrl++A"))},
        {"+A", error(empty_token("+A"))},
        {"ctrl+", error(empty_token("ctrl+"))},
        {"+", error(empty_token("+"))},
        {"ctrl+ \t+A", error(empty_token("ctrl+ \t+A"))},
        {"ctrl+A+", error(empty_token("ctrl+A+"))},
        // Unknown words, quoted as written (trimmed when there are several tokens).
        {"", error(unsupported(""))},
        {"shift", error(unsupported("shift"))},
        {"ctrl", error(unsupported("ctrl"))},
        {" A", error(unsupported(" A"))},
        {"A ", error(unsupported("A "))},
        {"meta+A", error(unsupported("meta"))},
        {"win+A", error(unsupported("win"))},
        {"F25", error(unsupported("F25"))},
        {"ctrl+F25", error(unsupported("F25"))},
        {"ctrl + Foo ", error(unsupported("Foo"))},
        {"ctrl+Key A", error(unsupported("Key A"))},
        {"ContextMenu", error(unsupported("ContextMenu"))},
        {"ctrl+ShiftLeft", error(unsupported("ShiftLeft"))},
        {"NumpadComma", error(unsupported("NumpadComma"))},
        {"ctrl+\u00E9", error(unsupported("\u00E9"))},
        {"\u00DF", error(unsupported("\u00DF"))},
        {"ctrl+\xFF", error(unsupported("\xFF"))},
    };
    // The input is printed on failure because the expected strings often repeat it.
    for (const GrammarCase& c : cases) {
        EXPECT_EQ(outcome(c.text), c.expected) << "text: \"" << c.text << "\"";
    }
}

TEST(ParseHotkey, SpellingsOfOneShortcutAreOneIdentity)
{
    // Pins the identity of one shortcut: its modifier flags, its key and its exact numeric id.
    // Every other spelling below must compare equal to it.
    const Hotkey canonical = parsed("shift+control+KeyT");
    EXPECT_EQ(canonical.modifiers, modifier::shift | modifier::control);
    EXPECT_EQ(canonical.key, Key::KeyT);
    EXPECT_EQ(canonical.id, 0x02080026U);
    for (const char* text : {"shift+ctrl+T", "Ctrl + Shift + t", "SHIFT+CONTROL+KEYT", "cmdorctrl+shift+KeyT",
                             "control+shift+shift+t"}) {
        // "control+shift+shift+t" shows that a repeated modifier and a reversed order still give
        // the same Hotkey.
        EXPECT_EQ(parsed(text), canonical) << text;
    }
    EXPECT_EQ(parsed("ctrl+ctrl+A"), parsed("ctrl+A"));
    // The modifiers are part of the id: the same key with no modifier, with Ctrl or with Alt gives
    // three different ids.
    EXPECT_NE(parsed("ctrl+A").id, parsed("A").id);
    EXPECT_NE(parsed("ctrl+A").id, parsed("alt+A").id);
}

TEST(Keys, EveryKeyParsesFromItsNameAndPrintsBack)
{
    // The table size is fixed, so the distinct-id count at the end can be exact.
    ASSERT_EQ(key_names().size(), 117U);
    std::set<std::uint32_t> ids;
    // Each prefix is paired with the flags it must produce. The empty prefix gives 0, and the last
    // prefix sets all four flags in the canonical order.
    const std::vector<std::pair<std::string, std::uint32_t>> prefixes = {
        {"", 0},
        {"shift+", modifier::shift},
        {"control+", modifier::control},
        {"alt+", modifier::alt},
        {"super+", modifier::super},
        {"shift+control+alt+super+", modifier::shift | modifier::control | modifier::alt | modifier::super},
    };
    for (const KeyName& entry : key_names()) {
        const std::string name(entry.name);
        // key_name must give back the table's own name for the key.
        EXPECT_EQ(key_name(entry.key), entry.name);
        // Each name is tried as written and in lower case. Both spellings must print the table's
        // spelling.
        for (const std::string& spelling : {name, lower(name)}) {
            for (const auto& [prefix, flags] : prefixes) {
                const std::string text = prefix + spelling;
                const Hotkey hotkey = parsed(text);
                EXPECT_EQ(hotkey.key, entry.key) << text;
                EXPECT_EQ(hotkey.modifiers, flags) << text;
                EXPECT_EQ(hotkey_to_string(hotkey), prefix + name) << text;
                // Printing and then parsing again must give the same Hotkey, id included.
                EXPECT_EQ(parsed(hotkey_to_string(hotkey)), hotkey) << text;
                // The two spellings give one id, so the set gains one entry per key and prefix:
                // 117 × 6 = 702.
                ids.insert(hotkey.id);
            }
        }
    }
    // Distinct for every key and modifier set: two spellings per pair, one id.
    EXPECT_EQ(ids.size(), 117U * prefixes.size());
}

TEST(Keys, KeyNumbersAreTheFixedOnes)
{
    // Samples of the fixed key numbers, including both ends of the letter, numpad and function-key
    // runs.
    const std::vector<std::pair<Key, int>> samples = {
        {Key::Backquote, 0},      {Key::Equal, 15},      {Key::KeyA, 19},     {Key::KeyZ, 44},
        {Key::Slash, 49},         {Key::Backspace, 52},  {Key::Numpad0, 84},  {Key::Numpad9, 93},
        {Key::NumpadSubtract, 113}, {Key::Pause, 119},   {Key::F1, 160},      {Key::F24, 183},
        {Key::MediaPlay, 207},
    };
    for (const auto& [key, number] : samples) {
        EXPECT_EQ(static_cast<int>(key), number) << key_name(key);
    }
    // Numbers with no key give an empty name rather than failing.
    EXPECT_EQ(key_name(static_cast<Key>(16)), ""); // a gap in the numbering
}

TEST(Keys, SingleCharactersAndExtraWordsNameTheirKeys)
{
    // Single punctuation and digit characters and the extra word forms, each mapped to its
    // canonical key name, in mixed case.
    const std::vector<std::pair<std::string, std::string>> words = {
        {"`", "Backquote"},   {"\\", "Backslash"},  {"[", "BracketLeft"},    {"]", "BracketRight"},
        {",", "Comma"},       {"0", "Digit0"},      {"5", "Digit5"},         {"9", "Digit9"},
        {"=", "Equal"},       {"-", "Minus"},       {".", "Period"},         {"'", "Quote"},
        {";", "Semicolon"},   {"/", "Slash"},       {"UP", "ArrowUp"},       {"down", "ArrowDown"},
        {"Left", "ArrowLeft"}, {"RIGHT", "ArrowRight"}, {"NUM0", "Numpad0"}, {"num9", "Numpad9"},
        {"NUMADD", "NumpadAdd"}, {"NumPlus", "NumpadAdd"}, {"NUMPADPLUS", "NumpadAdd"},
        {"NUMDECIMAL", "NumpadDecimal"}, {"NUMDIVIDE", "NumpadDivide"}, {"NUMENTER", "NumpadEnter"},
        {"NUMEQUAL", "NumpadEqual"}, {"NUMMULTIPLY", "NumpadMultiply"}, {"NUMSUBTRACT", "NumpadSubtract"},
        {"esc", "Escape"},    {"PAUSEBREAK", "Pause"}, {"MediaTrackPrev", "MediaTrackPrevious"},
        {"VOLUMEDOWN", "AudioVolumeDown"}, {"VolumeMute", "AudioVolumeMute"}, {"volumeup", "AudioVolumeUp"},
    };
    for (const auto& [word, name] : words) {
        EXPECT_EQ(outcome(word), name) << word;
        // The same word must also work after a modifier, where it is a trimmed token among
        // several.
        EXPECT_EQ(outcome("alt+" + word), "alt+" + name) << word;
    }
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        // letter - 'a' + 'A' turns the ASCII lower-case letter into its capital, e.g. 'q' gives
        // "KeyQ". Both cases of each letter are checked against that name.
        const std::string expected = std::string("Key") + static_cast<char>(letter - 'a' + 'A');
        EXPECT_EQ(outcome(std::string(1, letter)), expected);
        EXPECT_EQ(outcome(std::string(1, static_cast<char>(letter - 'a' + 'A'))), expected);
    }
}

TEST(Keys, ModifierWordsInAnyCase)
{
    // Every modifier word and the canonical prefix it yields. The CmdOrCtrl family maps to
    // control, while cmd and command map to super.
    const std::vector<std::pair<std::string, std::string>> words = {
        {"SHIFT", "shift+"},           {"CTRL", "control+"},         {"CONTROL", "control+"},
        {"CMDORCTRL", "control+"},     {"CMDORCONTROL", "control+"}, {"COMMANDORCTRL", "control+"},
        {"COMMANDORCONTROL", "control+"}, {"ALT", "alt+"},           {"OPTION", "alt+"},
        {"SUPER", "super+"},           {"CMD", "super+"},            {"COMMAND", "super+"},
    };
    for (const auto& [word, prefix] : words) {
        // F1 is used as the main key because it is valid with any modifier.
        EXPECT_EQ(outcome(word + "+F1"), prefix + "F1") << word;
        EXPECT_EQ(outcome(lower(word) + "+F1"), prefix + "F1") << word;
    }
}

} // namespace
} // namespace corvella

namespace corvella {
namespace {

// A shortcut takes its combination from every program: one that would take a typing or editing key
// (alone or with Shift only) is no valid shortcut.
TEST(ShortcutProblem, ATypingKeyNeedsCtrlAltOrSuper)
{
    // needs and unparsed are the two problem kinds. valid is the empty optional, meaning no
    // problem.
    const auto needs = std::optional<ShortcutProblem>(ShortcutProblem::needs_modifier);
    const auto unparsed = std::optional<ShortcutProblem>(ShortcutProblem::not_a_shortcut);
    const std::optional<ShortcutProblem> valid;
    const std::vector<std::pair<std::string_view, std::optional<ShortcutProblem>>> cases = {
        // Letters, digits and punctuation, alone or with Shift.
        {"Q", needs}, {"q", needs}, {"KeyQ", needs}, {"shift+Q", needs}, {"shift+shift+Q", needs},
        {"7", needs}, {"shift+Digit7", needs}, {"=", needs}, {"/", needs}, {"`", needs}, {"shift+Backslash", needs},
        {"num5", needs}, {"NumpadAdd", needs}, {"NumpadEnter", needs},
        // Keys that edit text or move in it.
        {"Space", needs}, {"shift+Space", needs}, {"Enter", needs}, {"Tab", needs}, {"shift+Tab", needs},
        {"Backspace", needs}, {"Delete", needs}, {"Up", needs}, {"shift+ArrowLeft", needs}, {"Home", needs},
        {"End", needs}, {"PageUp", needs}, {"PageDown", needs}, {"Esc", needs},
        // With Ctrl, Alt or Super any key may be taken.
        {"ctrl+Q", valid}, {"alt+Q", valid}, {"super+Q", valid}, {"shift+ctrl+Q", valid}, {"cmd+option+A", valid},
        {"ctrl+Space", valid}, {"alt+Enter", valid}, {"ctrl+shift+ArrowLeft", valid}, {"ctrl+num5", valid},
        // Keys that type nothing may stand alone.
        {"F1", valid}, {"F2", valid}, {"F24", valid}, {"shift+F2", valid}, {"MediaPlay", valid},
        {"AudioVolumeUp", valid}, {"PrintScreen", valid}, {"Pause", valid}, {"Insert", valid},
        {"ScrollLock", valid}, {"CapsLock", valid}, {"NumLock", valid},
        // Not a shortcut at all.
        {"", unparsed}, {"ctrl+shift", unparsed}, {"F25", unparsed}, {"ctrl++A", unparsed},
    };
    // shortcut_problem takes the raw text, so unparsable text reports not_a_shortcut.
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(shortcut_problem(text), expected) << text;
        // Only texts that parse reach needs_modifier. In this table every parsed text with an
        // expected problem expects needs_modifier, so the flag must equal expected.has_value().
        if (auto parsed = parse_hotkey(text)) {
            EXPECT_EQ(needs_modifier(*parsed), expected.has_value()) << text;
        }
    }
}

// Every key can be bound with Ctrl, Alt or Super, and with Shift only the keys that type nothing.
TEST(ShortcutProblem, EveryKeyWorksWithAModifierThatTypesNothing)
{
    // key_names entries unpack into key and name, so every key in the table is covered.
    for (const auto& [key, name] : key_names()) {
        // Ctrl, Alt, Super and Shift+Alt each contain a modifier other than Shift, so none of them
        // may need another modifier.
        for (const std::uint32_t flags : {modifier::control, modifier::alt, modifier::super,
                                          modifier::shift | modifier::alt}) {
            EXPECT_FALSE(needs_modifier(Hotkey::make(flags, key))) << name << " " << flags;
        }
        // Shift alone never changes the verdict: a key needs a modifier with Shift exactly when it
        // needs one bare.
        EXPECT_EQ(needs_modifier(Hotkey::make(0, key)), needs_modifier(Hotkey::make(modifier::shift, key))) << name;
    }
    // The problem kinds have fixed words that match their enumerator names.
    EXPECT_EQ(shortcut_problem_word(ShortcutProblem::needs_modifier), "needs_modifier");
    EXPECT_EQ(shortcut_problem_word(ShortcutProblem::not_a_shortcut), "not_a_shortcut");
}

} // namespace
} // namespace corvella
