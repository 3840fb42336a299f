/*
 * Checks how shortcut lists are read from text, how they are written back to text, and how
 * duplicate hotkeys are dropped. It also checks how ShortcutManager keeps its in-memory list and
 * its file in step. The free-function tests turn each read into one comparable text, either the
 * compact list or an error message with its line and column. The fixture gives every test a fresh
 * temporary folder as config_dir, so load() and save() act on shortcuts.json inside it. Failed
 * loads and saves must leave both the list and the file as they were.
 */
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include "shortcuts/shortcut_manager.hpp"
#include "shortcuts/shortcut_prompt.hpp"
#include "support/temp_folder.hpp"

namespace corvella {
namespace {

using test::read_file;
using test::TempFolder;
using test::write_file;

// Builds an entry from hotkey text. A text that does not parse records a test failure and falls
// back to a default Hotkey, so the test still runs to its end.
ShortcutPrompt entry(std::string_view hotkey_text, std::string prompt)
{
    auto hotkey = parse_hotkey(hotkey_text);
    EXPECT_TRUE(hotkey) << hotkey_text;
    return ShortcutPrompt{.shortcut = hotkey.value_or(Hotkey{}), .prompt = std::move(prompt)};
}

// A read's outcome as one comparable text: the list written compactly, or "error: " and the message.
std::string outcome(const json::Result<std::vector<ShortcutPrompt>>& result)
{
    if (!result) {
        return "error: " + result.error().display();
    }
    return shortcut_list_json(*result).dump();
}

// The message for a word that is no known key. When the word comes from a file read, the tests
// append " at line L column C" to it.
std::string unsupported(std::string_view word)
{
    return fmt::format("Couldn't recognize \"{}\" as a valid key for hotkey, if you feel like it should be, "
                       "please report this to the Corvella developers",
                       word);
}

// One input together with the exact outcome text it must give.
struct ReadCase {
    std::string input;
    std::string expected;
};

// The exact text written for an empty list: two-space indentation and no final newline. Both
// shortcuts_file_text({}) and a first load without a file must produce it.
constexpr std::string_view k_empty_file = "{\n  \"shortcuts\": []\n}";

TEST(ShortcutsText, ReadsTheFileForms)
{
    // Columns count characters on the line. For example, {"shortcuts":[]} is 16 characters long,
    // so a stray x after it is reported at column 17. Empty input reports column 0.
    const std::vector<ReadCase> cases = {
        {R"({"shortcuts":[]})", "[]"},
        // Keys in any order, unknown keys skipped whatever they hold, the text stored canonical.
        {R"({"shortcuts":[{"prompt":"p","extra":[1,{"a":null}],"shortcut":"shift+ctrl+T"}]})",
         R"([{"shortcut":"shift+control+KeyT","prompt":"p"}])"},
        // The array forms: the list in a one-element array, entries as two-element arrays.
        {R"([[["ctrl+1","one"],{"shortcut":"F2","prompt":""}]])",
         R"([{"shortcut":"control+Digit1","prompt":"one"},{"shortcut":"F2","prompt":""}])"},
        {"{\"other\":{\"shortcuts\":5},\"shortcuts\":[]} \n\t\r ", "[]"},
        // The reader keeps duplicates (loading removes them) and never trims a prompt.
        {R"({"shortcuts":[["A","1"],["a","2"]]})", R"([{"shortcut":"KeyA","prompt":"1"},{"shortcut":"KeyA","prompt":"2"}])"},
        {R"({"shortcuts":[[" Ctrl + Shift + t ","  two\nlines  "]]})",
         R"([{"shortcut":"shift+control+KeyT","prompt":"  two\nlines  "}])"},

        // Shape of the file.
        {R"({"shortcuts":[]}x)", "error: trailing characters at line 1 column 17"},
        {"{\"shortcuts\":[]}\n}", "error: trailing characters at line 2 column 1"},
        {"", "error: EOF while parsing a value at line 1 column 0"},
        {R"({"shortcuts":[)", "error: EOF while parsing a list at line 1 column 14"},
        {"{}", "error: missing field `shortcuts` at line 1 column 2"},
        {R"({"shortcuts":[],"shortcuts":[]})", "error: duplicate field `shortcuts` at line 1 column 27"},
        {"[]", "error: invalid length 0, expected struct Shortcuts with 1 element at line 1 column 2"},
        {"[[],[]]", "error: trailing characters at line 1 column 5"},
        {R"("x")", "error: invalid type: string \"x\", expected struct Shortcuts at line 1 column 3"},
        {R"(["x"])", "error: invalid type: string \"x\", expected a sequence at line 1 column 4"},
        // Shape of an entry.
        {R"({"shortcuts":[5]})", "error: invalid type: integer `5`, expected struct ShortcutPrompt at line 1 column 15"},
        {R"({"shortcuts":[{}]})", "error: missing field `shortcut` at line 1 column 16"},
        {R"({"shortcuts":[{"prompt":"x"}]})", "error: missing field `shortcut` at line 1 column 28"},
        {R"({"shortcuts":[{"shortcut":"A"}]})", "error: missing field `prompt` at line 1 column 30"},
        {R"({"shortcuts":[{"shortcut":"A","prompt":"x","shortcut":"B"}]})",
         "error: duplicate field `shortcut` at line 1 column 53"},
        {R"({"shortcuts":[{"prompt":1,"shortcut":"A"}]})",
         "error: invalid type: integer `1`, expected a string at line 1 column 25"},
        {R"({"shortcuts":[[]]})",
         "error: invalid length 0, expected struct ShortcutPrompt with 2 elements at line 1 column 16"},
        {R"({"shortcuts":[["A"]]})",
         "error: invalid length 1, expected struct ShortcutPrompt with 2 elements at line 1 column 19"},
        {R"({"shortcuts":[["A","x",[]]]})", "error: trailing characters at line 1 column 24"},
        // An accelerator text that does not parse fails the whole read with its own message, placed where
        // the reader stands after the text (past a closing brace or bracket, or an array's comma).
        {R"({"shortcuts":[{"shortcut":"ctrl+Foo","prompt":"x"}]})",
         "error: " + unsupported("Foo") + " at line 1 column 36"},
        {R"({"shortcuts":[{"shortcut":"F25" ,"prompt":"x"}]})", "error: " + unsupported("F25") + " at line 1 column 32"},
        {R"({"shortcuts":[["bad", "x"]]})", "error: " + unsupported("bad") + " at line 1 column 22"},
        {"{\n  \"shortcuts\": [\n    {\n      \"prompt\": \"x\",\n      \"shortcut\": \"A+ctrl\"\n    }\n  ]\n}",
         "error: Invalid hotkey format: \"A+ctrl\", an hotkey should have the modifiers first and only one main key, "
         "for example: \"Shift + Alt + K\" at line 6 column 5"},
        // ... and it comes before anything wrong further on.
        {R"({"shortcuts":[["A","ok"],{"shortcut":"F25"} oops)", "error: " + unsupported("F25") + " at line 1 column 43"},
    };
    // Each failure prints its input, so a mismatch shows which form broke.
    for (const ReadCase& c : cases) {
        EXPECT_EQ(outcome(parse_shortcuts_text(c.input)), c.expected) << "input: " << c.input;
    }
}

// Reads a list that is already JSON, as a command passes it. The array itself is the list, so the
// wrapping object form is refused. Errors carry no position because there is no text to point
// into.
TEST(ShortcutsText, ReadsACommandArgument)
{
    const std::vector<ReadCase> cases = {
        {R"([{"shortcut":"shift+ctrl+A","prompt":"x","other":1},["F2",""]])",
         R"([{"shortcut":"shift+control+KeyA","prompt":"x"},{"shortcut":"F2","prompt":""}])"},
        {"[]", "[]"},
        // In memory there is no text after an element: extra elements are counted instead.
        {R"([["A","x","extra"]])", "error: invalid length 3, expected fewer elements in array"},
        {R"([["A"]])", "error: invalid length 1, expected struct ShortcutPrompt with 2 elements"},
        {R"({"shortcuts":[]})", "error: invalid type: map, expected a sequence"},
        {"null", "error: invalid type: null, expected a sequence"},
        {R"(["A"])", "error: invalid type: string \"A\", expected struct ShortcutPrompt"},
        {R"([{"prompt":"x"}])", "error: missing field `shortcut`"},
        {R"([{}])", "error: missing field `shortcut`"},
        {R"([["ctrl+", "x"]])", "error: Found empty token while parsing hotkey: ctrl+"},
    };
    for (const ReadCase& c : cases) {
        // nlohmann::json::parse throws on malformed input, so every input in this table has to be
        // valid JSON.
        EXPECT_EQ(outcome(shortcuts_command_arg(nlohmann::json::parse(c.input))), c.expected) << "input: " << c.input;
    }
}

TEST(ShortcutsText, WritersGiveTheExactForms)
{
    // The prompts cover quotes, a backslash, a newline, a tab, control byte 0x01, DEL, non-ASCII
    // letters, an emoji and markup. This shows which characters the writers escape and which they
    // keep raw.
    const std::vector<ShortcutPrompt> list = {
        entry("shift+ctrl+T", "Fix \"this\"\\ now\n\ttab\x01 end\x7f"),
        entry("ctrl+1", "R\u00E9sum\u00E9 \u2713 \U0001F600 </b>"),
        entry("F2", ""),
    };
    EXPECT_EQ(shortcuts_file_text(list), "{\n"
                                         "  \"shortcuts\": [\n"
                                         "    {\n"
                                         "      \"shortcut\": \"shift+control+KeyT\",\n"
                                         "      \"prompt\": \"Fix \\\"this\\\"\\\\ now\\n\\ttab\\u0001 end\x7f\"\n"
                                         "    },\n"
                                         "    {\n"
                                         "      \"shortcut\": \"control+Digit1\",\n"
                                         "      \"prompt\": \"R\u00E9sum\u00E9 \u2713 \U0001F600 </b>\"\n"
                                         "    },\n"
                                         "    {\n"
                                         "      \"shortcut\": \"F2\",\n"
                                         "      \"prompt\": \"\"\n"
                                         "    }\n"
                                         "  ]\n"
                                         "}");
    EXPECT_EQ(shortcuts_file_text({}), k_empty_file);
    EXPECT_EQ(shortcut_list_pretty_text({}), "[]");
    EXPECT_EQ(shortcut_list_pretty_text(std::vector{entry("A", "x")}),
              "[\n  {\n    \"shortcut\": \"KeyA\",\n    \"prompt\": \"x\"\n  }\n]");
    // The fetch result is compact and ends with "has_error":false. Here it holds the first and
    // third entries.
    EXPECT_EQ(fetch_shortcuts_result_text({.shortcuts = {list[0], list[2]}}),
              R"({"shortcuts":[{"shortcut":"shift+control+KeyT","prompt":"Fix \"this\"\\ now\n\ttab\u0001 end)"
              "\x7f"
              R"("},{"shortcut":"F2","prompt":""}],"has_error":false})");
    EXPECT_EQ(fetch_shortcuts_result_text({}), R"({"shortcuts":[],"has_error":false})");

    // What is written reads back as the same list.
    EXPECT_EQ(parse_shortcuts_text(shortcuts_file_text(list)), list);
}

TEST(Dedupe, FirstEntryOfEachHotkeyWinsInOrder)
{
    // "A" and "a" both parse to KeyA, and "ctrl+A" and "Control + KeyA" both parse to
    // control+KeyA, so the third and fourth entries repeat earlier hotkeys. F1 and F2 share a
    // prompt but differ in hotkey, which is the only thing compared.
    const std::vector<ShortcutPrompt> list = {
        entry("A", "first"), entry("ctrl+A", "second"), entry("a", "third"), entry("Control + KeyA", "fourth"),
        entry("F1", "same"), entry("F2", "same"),
    };
    const std::vector<ShortcutPrompt> expected = {
        entry("A", "first"), entry("ctrl+A", "second"), entry("F1", "same"), entry("F2", "same"),
    };
    // Order is kept: each survivor stays where it first appeared.
    const auto kept = dedupe_shortcuts(list);
    EXPECT_EQ(kept, expected);
    EXPECT_TRUE(has_duplicate_shortcuts(list));
    EXPECT_FALSE(has_duplicate_shortcuts(kept));
    // An empty list has no duplicates.
    EXPECT_FALSE(has_duplicate_shortcuts({}));
}

class ShortcutManagerTest : public testing::Test {
protected:
    // The one file the manager reads and writes inside config_dir.
    [[nodiscard]] std::filesystem::path file() const { return m_folder / "shortcuts.json"; }

    TempFolder m_folder;
    // Relies on m_folder being declared first, since members are initialized in declaration order.
    // Otherwise path() would be read before the folder exists.
    ShortcutManager m_manager{.config_dir = m_folder.path(), .shortcuts = {}};
};

TEST_F(ShortcutManagerTest, FirstLoadWithoutAFileWritesTheEmptyList)
{
    // With no file present, load succeeds and writes one holding the current list, here empty.
    ASSERT_TRUE(m_manager.load());
    EXPECT_EQ(read_file(file()), k_empty_file);
    EXPECT_TRUE(m_manager.shortcuts.empty());
}

TEST_F(ShortcutManagerTest, LoadWithoutAFileSavesTheCurrentList)
{
    m_manager.shortcuts = {entry("alt+F1", "keep")};
    // The list set before load is kept in memory, and load writes it out in the canonical file
    // form.
    ASSERT_TRUE(m_manager.load());
    EXPECT_EQ(read_file(file()), shortcuts_file_text(m_manager.shortcuts));
    EXPECT_EQ(m_manager.shortcuts, std::vector{entry("alt+F1", "keep")});
}

TEST_F(ShortcutManagerTest, LoadDedupesButLeavesTheFileAsItIs)
{
    // The first entry has keys out of order plus an unknown key. The third entry's "ctrl+shift+t"
    // is the same hotkey as the first, so loading drops it.
    const std::string text = R"({"shortcuts":[{"prompt":"x","other":true,"shortcut":"shift+ctrl+T"},)"
                             R"(["A","a"],["ctrl+shift+t","dropped"]]})";
    write_file(file(), text);
    ASSERT_TRUE(m_manager.load());
    EXPECT_EQ(m_manager.shortcuts, (std::vector{entry("shift+control+KeyT", "x"), entry("A", "a")}));
    // Load deduplicates only in memory and writes nothing back, so the file still holds its odd
    // form and its duplicate.
    EXPECT_EQ(read_file(file()), text);

    // Only save rewrites the file, in canonical form and without the dropped entry.
    ASSERT_TRUE(m_manager.save());
    EXPECT_EQ(read_file(file()), "{\n"
                                 "  \"shortcuts\": [\n"
                                 "    {\n"
                                 "      \"shortcut\": \"shift+control+KeyT\",\n"
                                 "      \"prompt\": \"x\"\n"
                                 "    },\n"
                                 "    {\n"
                                 "      \"shortcut\": \"KeyA\",\n"
                                 "      \"prompt\": \"a\"\n"
                                 "    }\n"
                                 "  ]\n"
                                 "}");
}

TEST_F(ShortcutManagerTest, FailedLoadLeavesListAndFileUntouched)
{
    const std::vector<ReadCase> cases = {
        {"{\"shortcuts\":[[\"A\",\"\xFF\"]]}", "stream did not contain valid UTF-8"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{}", "missing field `shortcuts` at line 1 column 2"},
        {"{\"shortcuts\":[]}\n\n!", "trailing characters at line 3 column 1"},
        // One bad entry spoils the whole file.
        {R"({"shortcuts":[["A","ok"],["meta+A","bad"]]})", unsupported("meta") + " at line 1 column 35"},
    };
    const std::vector<ShortcutPrompt> before = {entry("alt+F1", "keep")};
    for (const ReadCase& c : cases) {
        // The list is reset before each case, so each case checks that its own failed load left
        // the list alone.
        m_manager.shortcuts = before;
        write_file(file(), c.input);
        const auto loaded = m_manager.load();
        ASSERT_FALSE(loaded) << c.input;
        EXPECT_EQ(loaded.error().display(), c.expected) << c.input;
        EXPECT_EQ(m_manager.shortcuts, before) << c.input;
        // A failed load never rewrites or removes the bad file.
        EXPECT_EQ(read_file(file()), c.input);
    }
}

TEST_F(ShortcutManagerTest, LoadOfAFolderFailsWithTheSystemsError)
{
    // A folder stands where the file would be.
    std::filesystem::create_directory(file());
    m_manager.shortcuts = {entry("alt+F1", "keep")};
    const auto loaded = m_manager.load();
    ASSERT_FALSE(loaded);
    // The error keeps the system's kind rather than only a message, and the folder is not
    // replaced.
    EXPECT_EQ(loaded.error().kind, IoErrorKind::IsADirectory);
    EXPECT_EQ(m_manager.shortcuts, std::vector{entry("alt+F1", "keep")});
    EXPECT_TRUE(std::filesystem::is_directory(file()));
}

TEST_F(ShortcutManagerTest, AFileThatIsNoRegularFileFailsAtOnceAndStays)
{
    // A FIFO opened for reading blocks until a writer appears. Reaching the next assertion shows
    // that load refuses it without opening it for reading.
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    m_manager.shortcuts = {entry("alt+F1", "keep")};
    const auto loaded = m_manager.load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().display(), "not a regular file");
    EXPECT_EQ(m_manager.shortcuts, std::vector{entry("alt+F1", "keep")});
    struct stat info {};
    // lstat shows the path is still a FIFO, not replaced by a regular file.
    ASSERT_EQ(::lstat(file().c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// A file past the bound is not read at all: a valid list padded with white space would load.
TEST_F(ShortcutManagerTest, AFileLargerThanTheBoundFailsUnreadAndStays)
{
    std::string text = R"({"shortcuts":[["alt+F2","stored"]]})";
    // Spaces after the JSON are legal white space, so size alone is what fails the read.
    text.resize(shortcuts_file_max_size + 1, ' ');
    write_file(file(), text);
    m_manager.shortcuts = {entry("alt+F1", "keep")};
    const auto loaded = m_manager.load();
    ASSERT_FALSE(loaded);
    // The message names the bound in bytes.
    EXPECT_EQ(loaded.error().display(), "file is larger than 33554432 bytes");
    EXPECT_EQ(m_manager.shortcuts, std::vector{entry("alt+F1", "keep")});
    EXPECT_EQ(std::filesystem::file_size(file()), text.size());

    // Cutting one space brings the text to exactly the bound, and the same list then loads.
    text.resize(shortcuts_file_max_size);
    write_file(file(), text);
    ASSERT_TRUE(m_manager.load()) << "a file at the bound is read";
    EXPECT_EQ(m_manager.shortcuts, std::vector{entry("alt+F2", "stored")});
}

TEST_F(ShortcutManagerTest, SavingThroughALinkKeepsTheLink)
{
    write_file(m_folder / "dotfiles/shortcuts.json", R"({"shortcuts":[["alt+F1","keep"]]})");
    // The relative target resolves from the link's own folder, so the link points at
    // dotfiles/shortcuts.json.
    std::filesystem::create_symlink("dotfiles/shortcuts.json", file());
    ASSERT_TRUE(m_manager.load());
    m_manager.shortcuts.push_back(entry("alt+F2", "added"));
    ASSERT_TRUE(m_manager.save());
    // Save writes through the link to its target instead of replacing the link with a plain file.
    EXPECT_TRUE(std::filesystem::is_symlink(file()));
    EXPECT_EQ(read_file(m_folder / "dotfiles/shortcuts.json"), shortcuts_file_text(m_manager.shortcuts));
}

TEST_F(ShortcutManagerTest, FailedSaveReportsAndKeepsTheList)
{
    // The configuration "directory" is a plain file: nothing can be created in it.
    const std::filesystem::path plain = m_folder / "not-a-folder";
    write_file(plain, "plain");
    // config_dir names a regular file, so shortcuts.json cannot be created under it.
    ShortcutManager manager{.config_dir = plain, .shortcuts = {entry("ctrl+A", "x")}};
    const auto saved = manager.save();
    ASSERT_FALSE(saved);
    // The system reports NotADirectory, and neither the list nor the plain file changes.
    EXPECT_EQ(saved.error().kind, IoErrorKind::NotADirectory);
    EXPECT_EQ(manager.shortcuts, std::vector{entry("ctrl+A", "x")});
    EXPECT_EQ(read_file(plain), "plain");

    // A first start in such a place fails the same way.
    EXPECT_FALSE(manager.load());
    // A failed first-start load also keeps the list given at construction.
    EXPECT_EQ(manager.shortcuts, std::vector{entry("ctrl+A", "x")});
}

TEST_F(ShortcutManagerTest, SetShortcutsDedupesPrintsAndDoesNotSave)
{
    testing::internal::CaptureStdout();
    // The first and third entries are both shift+control+KeyA, so only the first one stays.
    m_manager.set_shortcuts({entry("shift+ctrl+A", "x \"quoted\""), entry("F2", ""), entry("control+shift+a", "y")});
    const std::string printed = testing::internal::GetCapturedStdout();

    // The kept list is printed in pretty form after "Saved shortcuts: ", even though nothing
    // reaches the disk.
    EXPECT_EQ(printed, "Saved shortcuts: [\n"
                       "  {\n"
                       "    \"shortcut\": \"shift+control+KeyA\",\n"
                       "    \"prompt\": \"x \\\"quoted\\\"\"\n"
                       "  },\n"
                       "  {\n"
                       "    \"shortcut\": \"F2\",\n"
                       "    \"prompt\": \"\"\n"
                       "  }\n"
                       "]\n");
    EXPECT_EQ(m_manager.shortcuts, (std::vector{entry("shift+ctrl+A", "x \"quoted\""), entry("F2", "")}));
    // No file exists afterwards, because set_shortcuts does not save.
    EXPECT_EQ(read_file(file()), "<missing>");

    testing::internal::CaptureStdout();
    m_manager.set_shortcuts({});
    // An empty list prints as [] on the same line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Saved shortcuts: []\n");
    EXPECT_TRUE(m_manager.shortcuts.empty());
}

TEST_F(ShortcutManagerTest, FetchAfterUpdateGivesTheCanonicalList)
{
    // A fresh manager's fetch gives the empty list with has_error false.
    EXPECT_EQ(fetch_shortcuts_result_text(m_manager.fetch_shortcuts()), R"({"shortcuts":[],"has_error":false})");

    testing::internal::CaptureStdout();
    m_manager.set_shortcuts({entry("shift+ctrl+A", "x")});
    // The captured print is discarded; only the later fetch matters here.
    testing::internal::GetCapturedStdout();
    // Save has to come before the restart below, since set_shortcuts alone writes nothing.
    ASSERT_TRUE(m_manager.save());

    EXPECT_EQ(fetch_shortcuts_result_text(m_manager.fetch_shortcuts()),
              R"({"shortcuts":[{"shortcut":"shift+control+KeyA","prompt":"x"}],"has_error":false})");

    // A later start reads back what was saved.
    ShortcutManager restarted{.config_dir = m_folder.path(), .shortcuts = {}};
    // A second manager on the same folder loads what the first one saved.
    ASSERT_TRUE(restarted.load());
    EXPECT_EQ(restarted.shortcuts, m_manager.shortcuts);
}

} // namespace
} // namespace corvella
