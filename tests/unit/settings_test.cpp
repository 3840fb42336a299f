/*
 * Tests the settings layer: the fixed written form of the settings record, SettingsManager loading
 * and saving settings.json inside a given folder, the reader for settings passed as a command
 * argument, and creating and removing the config folder. Each test works in its own TempFolder, so
 * no files carry over between cases. A load either accepts the file and rewrites it in the written
 * form, or rejects it, keeps the defaults in memory and leaves the file's bytes untouched. Errors
 * are compared by their display text, which includes positions for file input and OS error numbers
 * for I/O failures.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "settings/config_dir.hpp"
#include "settings/settings_manager.hpp"
#include "support/temp_folder.hpp"

namespace corvella {
namespace {

using test::read_file;
using test::TempFolder;
using test::write_file;

// The expected default base instruction, compared byte for byte; the first test also checks its
// length of 115.
const std::string default_prompt =
    "Don't explain anything and be as succint as possible. Don't use any formatting only if you are explicitly "
    "asked to.";
// The written form of the defaults: members in the order sound, cursor, prompt, with no spaces.
// The trailing-value and byte-order-mark cases are built from it as well.
const std::string defaults_text =
    R"({"sound_enabled":true,"cursor_enabled":true,"system_prompt":")" + default_prompt + R"("})";

TEST(Settings, DefaultBaseInstructionIsSpelledExactly)
{
    EXPECT_EQ(default_system_prompt(), default_prompt);
    EXPECT_EQ(default_system_prompt().size(), 115U);
}

TEST(Settings, WrittenFormIsCompactInFixedOrderWithEscapes)
{
    EXPECT_EQ(settings_to_json(Settings::defaults()), defaults_text);
    const Settings odd{.sound_enabled = false, .cursor_enabled = true,
                       .system_prompt = "quote \" backslash \\ tab \t nl \n bell \x07 caf\xC3\xA9 /"};
    EXPECT_EQ(settings_to_json(odd),
              R"({"sound_enabled":false,"cursor_enabled":true,"system_prompt":"quote \" backslash \\ tab \t nl \n bell \u0007 café /"})");
}

TEST(SettingsManager, FirstStartWritesTheDefaults)
{
    TempFolder home;
    SettingsManager manager(home.path());
    ASSERT_TRUE(manager.load());
    EXPECT_EQ(manager.settings, Settings::defaults());
    // With no file present, load succeeds and writes the defaults out.
    EXPECT_EQ(read_file(home / "settings.json"), defaults_text);
}

// Every reading rule, through the file as the program meets it at start-up: accepted files are
// rewritten in the written form; rejected ones are left byte for byte as they were.
struct ReadCase {
    std::string name;
    std::string file;
    std::string rewritten_or_error; // the file after a load that succeeds, or the error's text
    // Chooses how the previous field is read: as the file after a successful load, or as the error
    // text.
    bool accepted;
};

TEST(SettingsManager, ReadingRules)
{
    // Column numbers mark where the reader stopped. In {"cursor_enabled":true} column 23 is the
    // closing brace, so a missing field is reported at the end of the object. In the duplicate
    // case column 37 is the closing quote of the second "sound_enabled". In the trailing-value
    // case, defaults_text is 178 bytes, so after its space the '{' of "{}" sits at column 180.
    // Objects may omit system_prompt, which is then filled with the default, but a null prompt is
    // rejected. Arrays are positional and need two or three elements.
    const ReadCase cases[] = {
        {"two booleans only", R"({"sound_enabled":false,"cursor_enabled":true})",
         R"({"sound_enabled":false,"cursor_enabled":true,"system_prompt":")" + default_prompt + R"("})", true},
        {"other order, white space, unknown members",
         "{\n  \"system_prompt\" : \"Be brief.\",\r\n\t\"extra\": {\"deep\": [1, 2, {\"x\": null}]},\n"
         "  \"cursor_enabled\": false, \"sound_enabled\": true, \"more\": 1.5 }\n\n",
         R"({"sound_enabled":true,"cursor_enabled":false,"system_prompt":"Be brief."})", true},
        {"empty base instruction stays empty", R"({"sound_enabled":true,"cursor_enabled":true,"system_prompt":""})",
         R"({"sound_enabled":true,"cursor_enabled":true,"system_prompt":""})", true},
        {"array of three", R"([false, true, "Short."])",
         R"({"sound_enabled":false,"cursor_enabled":true,"system_prompt":"Short."})", true},
        {"array of two", "[true,false]",
         R"({"sound_enabled":true,"cursor_enabled":false,"system_prompt":")" + default_prompt + R"("})", true},
        {"array of one", "[true]", "invalid length 1, expected struct Settings with 3 elements at line 1 column 6",
         false},
        {"empty array", "[]", "invalid length 0, expected struct Settings with 3 elements at line 1 column 2", false},
        {"array of four", R"([true,true,"x",true])", "trailing characters at line 1 column 19", false},
        {"member given twice", R"({"sound_enabled":true,"sound_enabled":false,"cursor_enabled":true})",
         "duplicate field `sound_enabled` at line 1 column 37", false},
        {"missing sound_enabled", R"({"cursor_enabled":true})", "missing field `sound_enabled` at line 1 column 23",
         false},
        {"both booleans missing names sound_enabled first", R"({"system_prompt":"x"})",
         "missing field `sound_enabled` at line 1 column 21", false},
        {"missing cursor_enabled", R"({"sound_enabled":true})", "missing field `cursor_enabled` at line 1 column 22",
         false},
        {"null base instruction", R"({"sound_enabled":true,"cursor_enabled":true,"system_prompt":null})",
         "invalid type: null, expected a string at line 1 column 64", false},
        {"number for a boolean", R"({"sound_enabled":1,"cursor_enabled":true})",
         "invalid type: integer `1`, expected a boolean at line 1 column 18", false},
        {"second value after the object", defaults_text + " {}", "trailing characters at line 1 column 180", false},
        {"not a record", R"("settings")", "invalid type: string \"settings\", expected struct Settings at line 1 column 10",
         false},
        {"not JSON", "sound=on", "syntax error while parsing value - invalid literal; last read: 's' at line 1 column 1",
         false},
        {"ends too early", R"({"sound_enabled":true,)", "EOF while parsing an object at line 1 column 22", false},
        {"byte-order mark", "\xEF\xBB\xBF" + defaults_text, "expected value at line 1 column 1", false},
        {"not UTF-8", "{\"sound_enabled\":true,\"cursor_enabled\":true,\"system_prompt\":\"\xFF\"}",
         "stream did not contain valid UTF-8", false},
    };
    // Every case starts from a fresh folder holding only the case's file.
    for (const auto& [name, file, rewritten_or_error, accepted] : cases) {
        SCOPED_TRACE(name);
        TempFolder home;
        write_file(home / "settings.json", file);
        SettingsManager manager(home.path());
        auto loaded = manager.load();
        if (accepted) {
            ASSERT_TRUE(loaded) << loaded.error().display();
            EXPECT_EQ(read_file(home / "settings.json"), rewritten_or_error);
        } else {
            ASSERT_FALSE(loaded);
            EXPECT_EQ(loaded.error().display(), rewritten_or_error);
            // A rejected file must leave the in-memory settings at the defaults and the file as it
            // was.
            EXPECT_EQ(manager.settings, Settings::defaults());
            EXPECT_EQ(read_file(home / "settings.json"), file);
        }
    }
}

TEST(SettingsManager, ASettingsFileThatIsAFolderFailsAndNothingIsWritten)
{
    TempFolder home;
    std::filesystem::create_directory(home / "settings.json");
    SettingsManager manager(home.path());
    auto loaded = manager.load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, IoErrorKind::IsADirectory);
    // Error 21 is the platform's "is a directory" errno. The folder must stay empty, so load
    // writes nothing into it after failing.
    EXPECT_EQ(loaded.error().display(), "Is a directory (os error 21)");
    EXPECT_TRUE(std::filesystem::is_directory(home / "settings.json"));
    EXPECT_TRUE(std::filesystem::is_empty(home / "settings.json"));
}

TEST(SettingsManager, SaveThatCannotWriteKeepsTheNewSettingsCurrent)
{
    TempFolder home;
    write_file(home / "blocker", "a plain file where the folder should be");
    // The folder given to the manager is a regular file, so any write beneath it fails with "not a
    // directory".
    SettingsManager manager(home / "blocker");
    const Settings wanted{.sound_enabled = false, .cursor_enabled = false, .system_prompt = "new"};
    auto saved = manager.save(wanted);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, IoErrorKind::NotADirectory);
    // save puts the new settings in memory even though writing them failed.
    EXPECT_EQ(manager.settings, wanted);
}

TEST(SettingsManager, SaveReplacesTheFileWhole)
{
    TempFolder home;
    SettingsManager manager(home.path());
    ASSERT_TRUE(manager.load());
    // An empty prompt is saved as empty and is not replaced by the default.
    ASSERT_TRUE(manager.save({.sound_enabled = false, .cursor_enabled = true, .system_prompt = ""}));
    EXPECT_EQ(read_file(home / "settings.json"), R"({"sound_enabled":false,"cursor_enabled":true,"system_prompt":""})");
    // Nothing of the temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path()), std::filesystem::directory_iterator()), 1);
}

TEST(SettingsCommandArgument, ReadsTheSameRecordWithoutPositions)
{
    struct Case {
        nlohmann::json value;
        std::string expected; // the record written back, or the error
    };
    // These are the same rules as for the file, but the errors carry no line and column because
    // there is no text. Too many array elements read as "expected fewer elements" here, not as
    // "trailing characters".
    const Case cases[] = {
        {{{"sound_enabled", true}, {"cursor_enabled", false}},
         R"({"sound_enabled":true,"cursor_enabled":false,"system_prompt":")" + default_prompt + R"("})"},
        {nlohmann::json::array({false, true, "text"}),
         R"({"sound_enabled":false,"cursor_enabled":true,"system_prompt":"text"})"},
        {nlohmann::json::array({false, true, "text", 1, 2}), "invalid length 5, expected fewer elements in array"},
        {nlohmann::json::array({false}), "invalid length 1, expected struct Settings with 3 elements"},
        {{{"cursor_enabled", false}}, "missing field `sound_enabled`"},
        {{{"sound_enabled", "yes"}, {"cursor_enabled", false}},
         "invalid type: string \"yes\", expected a boolean"},
        {42, "invalid type: integer `42`, expected struct Settings"},
    };
    for (const auto& [value, expected] : cases) {
        auto read = settings_command_arg(value);
        // Folds success and failure into one string, so each case has a single expected value.
        EXPECT_EQ(read ? settings_to_json(*read) : read.error().display(), expected) << value.dump();
    }
}

TEST(ConfigDir, CreatedWithItsParentsOrTakenAsItStands)
{
    TempFolder home;
    // ensure_config_dir returns base/name and creates the missing parents "deep/er" on the way.
    auto made = ensure_config_dir(home / "deep/er", "com.corvella.app");
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, home / "deep/er/com.corvella.app");
    EXPECT_TRUE(std::filesystem::is_directory(*made));

    // An existing regular file at base/name is returned unchanged. The failure only appears later,
    // when load treats it as a folder and gets NotADirectory.
    write_file(home / "plain/com.corvella.app", "not a folder");
    auto plain = ensure_config_dir(home / "plain", "com.corvella.app");
    ASSERT_TRUE(plain);
    EXPECT_TRUE(std::filesystem::is_regular_file(*plain));
    SettingsManager manager(*plain);
    auto loaded = manager.load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, IoErrorKind::NotADirectory);
}

TEST(ConfigDir, PrivateToTheUserAndFreeOfWhatInterruptedSavesLeft)
{
    TempFolder home;
    ::umask(022);
    auto made = ensure_config_dir(home / "config", "com.corvella.app");
    ASSERT_TRUE(made);
    EXPECT_EQ(test::mode_of(home / "config"), 0700U);
    EXPECT_EQ(test::mode_of(*made), 0700U);

    // An earlier start made it open to all, and a save was killed midway.
    ::chmod(made->c_str(), 0755);
    write_file(*made / ".settings.json.Ab12Cd", "{\"sound_en");
    write_file(*made / ".corvella_token.Ab12Cd", "half");
    write_file(*made / "settings.json", R"({"sound_enabled":false,"cursor_enabled":true})");
    // Running it again must tighten the widened mode back to 0700 and delete the dot-prefixed
    // leftovers, while keeping settings.json.
    auto again = ensure_config_dir(home / "config", "com.corvella.app");
    ASSERT_TRUE(again);
    EXPECT_EQ(test::mode_of(*again), 0700U);
    EXPECT_FALSE(std::filesystem::exists(*made / ".settings.json.Ab12Cd"));
    EXPECT_FALSE(std::filesystem::exists(*made / ".corvella_token.Ab12Cd"));

    SettingsManager manager(*again);
    ASSERT_TRUE(manager.load());
    EXPECT_FALSE(manager.settings.sound_enabled);
    // The accepted file is rewritten on load, and the rewrite leaves it readable and writable by
    // the owner only.
    EXPECT_EQ(test::mode_of(*made / "settings.json"), 0600U);
}

TEST(SettingsManager, AFileThatIsNoRegularFileFailsAtOnceAndDefaultsStay)
{
    TempFolder folder;
    // Opening a FIFO for reading with no writer blocks, so reaching the assertions shows that load
    // checks the file type before opening it.
    ASSERT_EQ(::mkfifo((folder / "settings.json").c_str(), 0600), 0);
    SettingsManager manager(folder.path());
    auto loaded = manager.load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().display(), "not a regular file");
    EXPECT_EQ(settings_to_json(manager.settings), settings_to_json(Settings::defaults()));
    struct stat info {};
    // lstat shows the FIFO is still there, so load did not replace it with a written file.
    ASSERT_EQ(::lstat((folder / "settings.json").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// A file past the bound is not read at all: valid settings padded with white space would load.
TEST(SettingsManager, AFileLargerThanTheBoundFailsUnreadAndStays)
{
    TempFolder folder;
    const std::string valid = R"({"sound_enabled":false,"cursor_enabled":false})";
    // Trailing spaces are valid JSON, so only the size decides. A file exactly
    // settings_file_max_size long loads; one byte more is refused. The error text gives the bound
    // as 1048576, which is 1 MiB.
    for (const std::size_t size : {settings_file_max_size, settings_file_max_size + 1}) {
        std::string text = valid;
        text.resize(size, ' ');
        // The same folder is reused, and the second pass overwrites the file from the first.
        write_file(folder / "settings.json", text);
        SettingsManager manager(folder.path());
        auto loaded = manager.load();
        if (size == settings_file_max_size) {
            ASSERT_TRUE(loaded) << "a file at the bound is read";
            EXPECT_FALSE(manager.settings.sound_enabled);
            continue;
        }
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().display(), "file is larger than 1048576 bytes");
        EXPECT_EQ(settings_to_json(manager.settings), settings_to_json(Settings::defaults()));
        EXPECT_EQ(read_file(folder / "settings.json"), text);
    }
}

TEST(ConfigDir, FailuresAreInputOutputOrUnknownPath)
{
    TempFolder home;
    write_file(home / "file", "x");
    auto blocked = ensure_config_dir(home / "file/sub", "com.corvella.app");
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().is_io());
    // Error 20 is the platform's "not a directory" errno, hit because "file" is a regular file
    // standing where a folder would have to be created.
    EXPECT_EQ(blocked.error().display(), "Not a directory (os error 20)");
    EXPECT_EQ(blocked.error().diagnostic(), R"(Io(Os { code: 20, kind: NotADirectory, message: "Not a directory" }))");

    // Without a base path there is nothing to create or remove, and the error is not an I/O error.
    auto nowhere = ensure_config_dir(std::nullopt, "com.corvella.app");
    ASSERT_FALSE(nowhere);
    EXPECT_FALSE(nowhere.error().is_io());
    EXPECT_EQ(nowhere.error().display(), "unknown path");
    EXPECT_FALSE(remove_config_dir(std::nullopt, "com.corvella.app"));
}

TEST(ConfigDir, RemovalTakesEverythingAndFailsWhenNothingIsThere)
{
    TempFolder home;
    for (const char* name : {"settings.json", "shortcuts.json", "corvella_token"}) {
        write_file(home / "com.corvella.app" / name, "content");
    }
    ASSERT_TRUE(remove_config_dir(home.path(), "com.corvella.app"));
    EXPECT_FALSE(std::filesystem::exists(home / "com.corvella.app"));

    // Removing a folder that is already gone fails with NotFound, which is read through the
    // error's io member.
    auto again = remove_config_dir(home.path(), "com.corvella.app");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().io.kind, IoErrorKind::NotFound);
}

} // namespace
} // namespace corvella
