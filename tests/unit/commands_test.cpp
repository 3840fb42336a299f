/*
 * Drives the commands the page calls through dispatch_command on a FakeApp, and checks their
 * answers, what they print and what they leave on disk. Each call's outcome is flattened to one
 * comparable string: not found, compact JSON, or "error: " plus text. The Commands fixture points
 * a fresh FakeApp's state at its own temporary folder, so files_in can show every file a run
 * wrote. The tests cover settings, shortcut lists, the sign-in token, argument errors raised
 * before a command's body, failing disk writes, an unusable or absent state, the exact command
 * names, and the two events sent to the page.
 */
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/logging.hpp"
#include "commands/commands.hpp"
#include "commands/events.hpp"
#include "support/fake_app.hpp"
#include "support/temp_folder.hpp"

namespace corvella {
namespace {

using test::FakeApp;
using test::read_file;
using test::TempFolder;
using test::write_file;

// The system_prompt that load_settings answers before any save, and after a save that leaves the
// prompt out.
constexpr std::string_view k_default_prompt = "Don't explain anything and be as succint as possible. Don't use any "
                                              "formatting only if you are explicitly asked to.";
// The compact answer fetch_shortcuts gives for an empty list, with has_error false.
constexpr std::string_view k_empty_fetch = R"({"shortcuts":[],"has_error":false})";

// A call's outcome as one comparable text: "not found", the answer written compactly (members in the
// order the page receives them), or "error: " and the text.
std::string outcome(const std::optional<CommandAnswer>& answer)
{
    // An empty optional means dispatch_command knew no command of that name.
    if (!answer) {
        return "not found";
    }
    // An answer that tests false holds error text rather than a value.
    if (!*answer) {
        return "error: " + answer->error();
    }
    // dump() with no indent writes compact JSON, the form every expected text here uses.
    return answer->value().dump();
}

std::string call(App& app, std::string_view name, std::string_view arguments = "null")
{
    // The text is parsed first, so the default sends a JSON null, which the commands treat as
    // holding no keys.
    return outcome(dispatch_command(app, name, nlohmann::json::parse(arguments)));
}

std::string default_settings_answer(bool sound, bool cursor)
{
    // ordered_json keeps members in insertion order, which is the order load_settings answers in;
    // a plain json would sort them by key, and the texts would not match.
    return nlohmann::ordered_json{{"sound_enabled", sound}, {"cursor_enabled", cursor}, {"system_prompt", k_default_prompt}}
        .dump();
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view message)
{
    // For example, ("token", "save_token_local", "x") gives "error: invalid args `token` for
    // command `save_token_local`: x".
    return fmt::format("error: invalid args `{}` for command `{}`: {}", key, command, message);
}

std::string missing_key(std::string_view key, std::string_view command)
{
    // The key and the command appear twice, once in the prefix and once in the message.
    return invalid_args(key, command, fmt::format("command {} missing required key {}", command, key));
}

// Every file of a folder with its bytes: what the calls left on disk, as one value.
std::map<std::string, std::string> files_in(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    // Only the folder's own entries are listed, and the map orders them by name, so two results
    // compare equal whatever order the listing gave.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files[entry.path().filename().string()] = read_file(entry.path());
    }
    return files;
}

struct Step {
    std::string name;
    std::string arguments; // JSON text
    std::string expected;  // as `outcome` writes it
};

// A fresh state whose files live in a folder of their own.
class Commands : public ::testing::Test {
protected:
    // m_config is declared before m_app, so the folder exists before the app is built and is
    // removed only after the app is destroyed.
    Commands() { m_app.use_state_in(m_config.path()); }

    void run(const std::vector<Step>& steps)
    {
        for (const auto& [name, arguments, expected] : steps) {
            // The message names the step, since many steps share one test.
            EXPECT_EQ(call(m_app, name, arguments), expected) << name << " " << arguments;
        }
    }

    // Runs an update_shortcuts call and gives its outcome and what it printed.
    std::pair<std::string, std::string> update_shortcuts(std::string_view arguments)
    {
        // Capture starts before the call and ends after it, so the second text is exactly what
        // this call printed.
        testing::internal::CaptureStdout();
        std::string answer = call(m_app, "update_shortcuts", arguments);
        return {std::move(answer), testing::internal::GetCapturedStdout()};
    }

    TempFolder m_config;
    FakeApp m_app;
};

TEST_F(Commands, SettingsAreStoredAndLoadedWholeUnderEitherName)
{
    struct Case {
        std::string arguments;
        std::string stored; // load_settings' answer, and the bytes of settings.json
    };
    const std::vector<Case> cases = {
        // Only the booleans: the default base instruction is filled in.
        {R"({"settings":{"sound_enabled":false,"cursor_enabled":true}})", default_settings_answer(false, true)},
        // Members in any order, unknown ones skipped; other members of the call are ignored.
        {R"({"token":5,"settings":{"system_prompt":"Be brief.\n","x":[1,{}],"cursor_enabled":false,"sound_enabled":true}})",
         R"({"sound_enabled":true,"cursor_enabled":false,"system_prompt":"Be brief.\n"})"},
        // The array form, with and without the base instruction.
        {R"({"settings":[false,true,"Só isto."]})",
         R"({"sound_enabled":false,"cursor_enabled":true,"system_prompt":"Só isto."})"},
        {R"({"settings":[true,false]})", default_settings_answer(true, false)},
    };
    // Both command names are run, each case in a fresh folder and app, so the first load_settings
    // finds no file and gives the defaults.
    for (const std::string_view command : {"save_settings", "update_settings"}) {
        for (const auto& [arguments, stored] : cases) {
            SCOPED_TRACE(fmt::format("{} {}", command, arguments));
            TempFolder config;
            FakeApp app;
            app.use_state_in(config.path());
            EXPECT_EQ(call(app, "load_settings"), default_settings_answer(true, true));

            EXPECT_EQ(call(app, command, arguments), "null");
            EXPECT_EQ(call(app, "load_settings"), stored);
            // Afterwards the folder holds exactly settings.json, and its bytes are the compact
            // text that load_settings answers.
            EXPECT_EQ(files_in(config.path()), (std::map<std::string, std::string>{{"settings.json", stored}}));
            // The worker threads' way in gives the same record.
            const auto direct = load_settings(app);
            // ASSERT stops the case before *direct would be read from an error.
            ASSERT_TRUE(direct);
            EXPECT_EQ(settings_to_json(*direct), stored);
        }
    }
}

TEST_F(Commands, AnArgumentThatIsMissingOrDoesNotReadRejectsTheCallBeforeItsBody)
{
    // Each row fails in the argument check: a key that is absent or in another case, arguments
    // with no keys at all, a wrong type, a missing field or too few array elements.
    const std::vector<Step> cases = {
        {"save_settings", "{}", missing_key("settings", "save_settings")},
        {"save_settings", "null", missing_key("settings", "save_settings")},
        // Arguments that are not an object hold no key at all.
        {"save_settings", R"([{"settings":[true,true]}])", missing_key("settings", "save_settings")},
        {"save_settings", R"("settings")", missing_key("settings", "save_settings")},
        // Keys match case-sensitively; the error names the command as called.
        {"update_settings", R"({"Settings":[true,true]})", missing_key("settings", "update_settings")},
        {"save_settings", R"({"settings":5})",
         invalid_args("settings", "save_settings", "invalid type: integer `5`, expected struct Settings")},
        {"update_settings", R"({"settings":null})",
         invalid_args("settings", "update_settings", "invalid type: null, expected struct Settings")},
        {"save_settings", R"({"settings":{"sound_enabled":true}})",
         invalid_args("settings", "save_settings", "missing field `cursor_enabled`")},
        {"save_settings", R"({"settings":[true]})",
         invalid_args("settings", "save_settings", "invalid length 1, expected struct Settings with 3 elements")},
        {"update_shortcuts", "{}", missing_key("shortcuts", "update_shortcuts")},
        {"update_shortcuts", R"({"shortcuts":{"shortcut":"F2","prompt":""}})",
         invalid_args("shortcuts", "update_shortcuts", "invalid type: map, expected a sequence")},
        {"update_shortcuts", R"({"shortcuts":[{"shortcut":"F2"}]})",
         invalid_args("shortcuts", "update_shortcuts", "missing field `prompt`")},
        {"has_duplicates", R"({"shortcut":[]})", missing_key("shortcuts", "has_duplicates")},
        {"save_token_local", "{}", missing_key("token", "save_token_local")},
        {"save_token_local", R"({"token":5})",
         invalid_args("token", "save_token_local", "invalid type: integer `5`, expected a string")},
        {"save_token_local", R"({"token":null})",
         invalid_args("token", "save_token_local", "invalid type: null, expected a string")},
        {"is_shortcut_valid", R"({"shortcuts":"F2"})", missing_key("shortcut", "is_shortcut_valid")},
        {"is_shortcut_valid", R"({"shortcut":["ctrl+a"]})",
         invalid_args("shortcut", "is_shortcut_valid", "invalid type: sequence, expected a string")},
    };
    // update_shortcuts prints the list it saves, so empty stdout shows that none of its calls got
    // past the arguments.
    testing::internal::CaptureStdout();
    run(cases);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no list was set";

    // Nothing was stored, in memory or on disk.
    run({{"load_settings", "null", default_settings_answer(true, true)},
         {"fetch_shortcuts", "null", std::string(k_empty_fetch)}});
    // No call created a file.
    EXPECT_TRUE(files_in(m_config.path()).empty());
}

// `depth` lists, one inside the other, built without a copy of any of them (a copy would recurse).
nlohmann::json nested_lists(std::size_t depth)
{
    nlohmann::json root = nlohmann::json::array();
    nlohmann::json* innermost = &root;
    // For depth 3 the loop runs twice and gives [[[]]]; depth 1 is a bare empty list. Each push
    // goes into the newest list, never into its parent, so innermost is never moved by a
    // reallocation.
    for (std::size_t level = 1; level < depth; ++level) {
        innermost->push_back(nlohmann::json::array());
        innermost = &innermost->back();
    }
    return root;
}

TEST_F(Commands, AnArgumentNestedTooDeeplyIsRefusedWithoutWalkingItToTheBottom)
{
    // At 200,000 levels the settings reader answers "recursion limit exceeded", while the other
    // commands refuse on a type check near the top.
    constexpr std::size_t deep = 200'000;
    // The value is moved into the object, so no deep list is ever copied.
    const auto call_with = [&](std::string_view name, std::string_view key, nlohmann::json value) {
        nlohmann::json arguments = nlohmann::json::object();
        arguments[std::string(key)] = std::move(value);
        return outcome(dispatch_command(m_app, name, arguments));
    };
    // A member nobody asked for is skipped, as far as the bound.
    nlohmann::json settings = {{"sound_enabled", false}, {"cursor_enabled", false}, {"system_prompt", "x"}};
    // The deep list sits under a member the reader does not know, so the limit is reached only
    // while skipping it.
    settings["other"] = nested_lists(deep);
    EXPECT_EQ(call_with("save_settings", "settings", std::move(settings)),
              invalid_args("settings", "save_settings", "recursion limit exceeded"));
    // has_duplicates takes the outer list and reads its first element as an entry in array form.
    // It then refuses that entry's first member, a list where the hotkey string goes.
    EXPECT_EQ(call_with("has_duplicates", "shortcuts", nested_lists(deep)),
              invalid_args("shortcuts", "has_duplicates", "invalid type: sequence, expected a string"));
    EXPECT_EQ(call_with("save_token_local", "token", nested_lists(deep)),
              invalid_args("token", "save_token_local", "invalid type: sequence, expected a string"));
    EXPECT_EQ(call_with("is_shortcut_valid", "shortcut", nested_lists(deep)),
              invalid_args("shortcut", "is_shortcut_valid", "invalid type: sequence, expected a string"));
    // The refused calls left the settings at their defaults and wrote no file.
    run({{"load_settings", "null", default_settings_answer(true, true)}});
    EXPECT_TRUE(files_in(m_config.path()).empty());
}

TEST_F(Commands, UpdateShortcutsKeepsTheFirstEntryOfEachHotkey)
{
    // Two texts of one hotkey, and an entry in the array form.
    const auto [answer, printed] = update_shortcuts(
        R"({"shortcuts":[{"shortcut":"shift+ctrl+T","prompt":"first"},["alt + 1"," two\n"],)"
        R"({"prompt":"dropped","shortcut":"ctrl+shift+t"}]})");
    // The call is accepted although the third entry is dropped: it is the first hotkey again, with
    // its modifiers swapped and its key in lower case, and the first entry of a hotkey is the one
    // kept.
    EXPECT_EQ(answer, "null");

    // Hotkeys are stored in one form: "ctrl" becomes "control", "T" becomes "KeyT", "1" becomes
    // "Digit1", and blanks around '+' are removed. Prompts keep their leading blank and line feed.
    const std::string list = "[\n"
                             "  {\n"
                             "    \"shortcut\": \"shift+control+KeyT\",\n"
                             "    \"prompt\": \"first\"\n"
                             "  },\n"
                             "  {\n"
                             "    \"shortcut\": \"alt+Digit1\",\n"
                             "    \"prompt\": \" two\\n\"\n"
                             "  }\n"
                             "]";
    // The saved list is printed with a two-space indent and a final newline.
    EXPECT_EQ(printed, "Saved shortcuts: " + list + "\n");
    // The file wraps the list in a "shortcuts" member, indented the same way, without a final
    // newline.
    EXPECT_EQ(read_file(m_config / "shortcuts.json"), "{\n"
                                                      "  \"shortcuts\": [\n"
                                                      "    {\n"
                                                      "      \"shortcut\": \"shift+control+KeyT\",\n"
                                                      "      \"prompt\": \"first\"\n"
                                                      "    },\n"
                                                      "    {\n"
                                                      "      \"shortcut\": \"alt+Digit1\",\n"
                                                      "      \"prompt\": \" two\\n\"\n"
                                                      "    }\n"
                                                      "  ]\n"
                                                      "}");
    EXPECT_EQ(call(m_app, "fetch_shortcuts"),
              R"({"shortcuts":[{"shortcut":"shift+control+KeyT","prompt":"first"},)"
              R"({"shortcut":"alt+Digit1","prompt":" two\n"}],"has_error":false})");

    // The whole list is replaced each time, down to an empty one.
    const auto [emptied, printed_empty] = update_shortcuts(R"({"shortcuts":[]})");
    EXPECT_EQ(emptied, "null");
    EXPECT_EQ(printed_empty, "Saved shortcuts: []\n");
    EXPECT_EQ(read_file(m_config / "shortcuts.json"), "{\n  \"shortcuts\": []\n}");
    EXPECT_EQ(call(m_app, "fetch_shortcuts"), k_empty_fetch);
}

TEST_F(Commands, AShortcutListWithOneUnparsableTextIsRejectedWhole)
{
    // A known list is stored first, so a rejected update can be seen to leave file and memory as
    // they were.
    ASSERT_EQ(update_shortcuts(R"({"shortcuts":[{"shortcut":"F2","prompt":"keep"}]})").first, "null");
    const std::string stored_file = read_file(m_config / "shortcuts.json");
    const std::string stored = R"({"shortcuts":[{"shortcut":"F2","prompt":"keep"}],"has_error":false})";
    ASSERT_EQ(call(m_app, "fetch_shortcuts"), stored);

    struct Case {
        std::string bad_text;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"ctrl+shift", R"(Invalid hotkey format: "ctrl+shift", an hotkey should have the modifiers first and only one )"
                       R"(main key, for example: "Shift + Alt + K")"},
        {"ctrl+Hyper", R"(Couldn't recognize "Hyper" as a valid key for hotkey, if you feel like it should be, )"
                       R"(please report this to the Corvella developers)"},
    };
    for (const auto& [bad_text, message] : cases) {
        SCOPED_TRACE(bad_text);
        // The good entry comes first: nothing of the list may be kept.
        const auto [answer, printed] = update_shortcuts(
            fmt::format(R"({{"shortcuts":[{{"shortcut":"ctrl+shift+T","prompt":"a"}},["{}","b"]]}})", bad_text));
        // The hotkey parser's message comes back as the argument error of "shortcuts".
        EXPECT_EQ(answer, invalid_args("shortcuts", "update_shortcuts", message));
        // Nothing is printed: the whole list is checked before the step that prints it.
        EXPECT_EQ(printed, "");
        EXPECT_EQ(read_file(m_config / "shortcuts.json"), stored_file);
        EXPECT_EQ(call(m_app, "fetch_shortcuts"), stored);
    }
}

TEST_F(Commands, FetchOnAnEmptyListAnswersAnEmptyArrayAndWritesNothing)
{
    EXPECT_EQ(call(m_app, "fetch_shortcuts"), k_empty_fetch);
    // An arguments object with members is ignored by a command without arguments.
    EXPECT_EQ(call(m_app, "fetch_shortcuts", R"({"shortcuts":5})"), k_empty_fetch);
    EXPECT_TRUE(files_in(m_config.path()).empty());
}

TEST_F(Commands, HasDuplicatesComparesHotkeysAndStoresNothing)
{
    // Entries are compared by parsed hotkey, so modifier order, key case and entry form make no
    // difference, and prompts play no part. A different set of modifiers gives another hotkey.
    const std::vector<Step> cases = {
        {"has_duplicates",
         R"({"shortcuts":[{"shortcut":"shift+ctrl+T","prompt":"a"},{"shortcut":"ctrl+shift+t","prompt":"b"}]})", "true"},
        {"has_duplicates", R"({"shortcuts":[["F2","a"],{"shortcut":"F2","prompt":"a"}]})", "true"},
        // Same key, different modifiers: two hotkeys.
        {"has_duplicates",
         R"({"shortcuts":[{"shortcut":"shift+ctrl+T","prompt":"a"},{"shortcut":"ctrl+T","prompt":"a"}]})", "false"},
        {"has_duplicates", R"({"shortcuts":[["F2","a"]]})", "false"},
        {"has_duplicates", R"({"shortcuts":[]})", "false"},
        {"has_duplicates", R"({"shortcuts":[["ctrl+shift","a"]]})",
         invalid_args("shortcuts", "has_duplicates",
                      R"(Invalid hotkey format: "ctrl+shift", an hotkey should have the modifiers first and only )"
                      R"(one main key, for example: "Shift + Alt + K")")},
    };
    // Empty stdout and the later fetch show that has_duplicates neither printed nor stored a list.
    testing::internal::CaptureStdout();
    run(cases);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(call(m_app, "fetch_shortcuts"), k_empty_fetch);
    EXPECT_TRUE(files_in(m_config.path()).empty());
}

TEST_F(Commands, IsShortcutValidAnswersWhetherTheTextIsAShortcutToRegister)
{
    // F2 alone passes. shortcut_problem answers null for a usable text, "needs_modifier" for a
    // typing key without one, and "not_a_shortcut" for text that does not parse, the empty text
    // included.
    run({
        {"is_shortcut_valid", R"({"shortcut":"shift+ctrl+T"})", "true"},
        {"is_shortcut_valid", R"({"shortcut":"Shift + Alt + K"})", "true"},
        {"is_shortcut_valid", R"({"shortcut":"F2"})", "true"},
        {"is_shortcut_valid", R"({"shortcut":""})", "false"},
        {"is_shortcut_valid", R"({"shortcut":"ctrl+shift"})", "false"},
        {"is_shortcut_valid", R"({"shortcut":"ctrl++T"})", "false"},
        {"is_shortcut_valid", R"({"shortcut":"ctrl+Hyper"})", "false"},
        // A typing key alone or with Shift would be taken from every program.
        {"is_shortcut_valid", R"({"shortcut":"Q"})", "false"},
        {"is_shortcut_valid", R"({"shortcut":"shift+Q"})", "false"},
        {"is_shortcut_valid", R"({"shortcut":"Space"})", "false"},
        {"is_shortcut_valid", R"({"shortcut":"ctrl+Q"})", "true"},
        {"shortcut_problem", R"({"shortcut":"shift+ctrl+T"})", "null"},
        {"shortcut_problem", R"({"shortcut":"F2"})", "null"},
        {"shortcut_problem", R"({"shortcut":"shift+Q"})", R"("needs_modifier")"},
        {"shortcut_problem", R"({"shortcut":"ctrl+shift"})", R"("not_a_shortcut")"},
        {"shortcut_problem", R"({"shortcut":""})", R"("not_a_shortcut")"},
        {"shortcut_problem", "null", missing_key("shortcut", "shortcut_problem")},
    });
}

// A stored list may hold such an entry (an import, an older file): it is kept, never registered.
TEST_F(Commands, ABareKeyIsStoredButAnsweredAsUnregisteredAfterAPass)
{
    // update_shortcuts prints the saved list; the capture keeps it off the test output, and its
    // text is then dropped.
    testing::internal::CaptureStdout();
    // The bare "Q" is stored as "KeyQ" beside "control+KeyQ", and unregistered_shortcuts then
    // answers an empty list.
    run({
        {"update_shortcuts", R"({"shortcuts":[["Q","quiet"],["ctrl+Q","loud"]]})", "null"},
        {"fetch_shortcuts", "null",
         R"({"shortcuts":[{"shortcut":"KeyQ","prompt":"quiet"},{"shortcut":"control+KeyQ","prompt":"loud"}],"has_error":false})"},
        {"unregistered_shortcuts", "null", "[]"},
    });
    (void)testing::internal::GetCapturedStdout();
}

TEST_F(Commands, LoadTokenBeforeAnySignInAnswersTheReadError)
{
    // With no token file yet, the answer is the OS error text with its number.
    EXPECT_EQ(call(m_app, "load_token_local"), "error: No such file or directory (os error 2)");
    // The direct reader gives the same text without the "error: " prefix that outcome adds.
    EXPECT_EQ(load_token_local(m_app), std::unexpected(std::string("No such file or directory (os error 2)")));
}

TEST_F(Commands, ASavedTokenLoadsBackByteForByte)
{
    // Blanks at both ends, CR LF, blank lines and multi-byte UTF-8: the token must come back
    // neither trimmed nor altered.
    const std::vector<std::string> tokens = {
        "sk-live-4711",
        "  \tsk-live-4711 \n",
        "line one\r\nline two\n\n",
        "jetón-Ünïcødé-トークン-😀",
    };
    for (const std::string& token : tokens) {
        // The trace shows the token as JSON, so its control characters appear escaped.
        SCOPED_TRACE(nlohmann::json(token).dump());
        const std::string arguments = nlohmann::json{{"token", token}}.dump();
        ASSERT_EQ(call(m_app, "save_token_local", arguments), "null");
        EXPECT_EQ(call(m_app, "load_token_local"), nlohmann::json(token).dump());
        const auto direct = load_token_local(m_app);
        ASSERT_TRUE(direct) << direct.error();
        // The message reports byte counts instead of printing both tokens.
        EXPECT_TRUE(*direct == token) << "read back " << direct->size() << " bytes instead of " << token.size();
    }
}

// Logout hands over the empty token: the service forgets the one it kept, and nothing acts for the account
// until the next sign-in.
TEST_F(Commands, AnEmptyTokenRemovesTheTokenFile)
{
    const std::filesystem::path file = m_config / "corvella_token";
    ASSERT_EQ(call(m_app, "save_token_local", R"({"token":"sk-live-4711"})"), "null");
    ASSERT_TRUE(std::filesystem::exists(file));

    EXPECT_EQ(call(m_app, "save_token_local", R"({"token":""})"), "null");
    // The empty token deletes the file instead of writing an empty one, so a load gets the same
    // error as before any sign-in.
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(call(m_app, "load_token_local"), "error: No such file or directory (os error 2)");
    // Signing out twice is no failure.
    EXPECT_EQ(call(m_app, "save_token_local", R"({"token":""})"), "null");

    // A save after the logout writes the file again.
    ASSERT_EQ(call(m_app, "save_token_local", R"({"token":"sk-after-a-logout"})"), "null");
    EXPECT_EQ(call(m_app, "load_token_local"), R"("sk-after-a-logout")");
}

TEST_F(Commands, AnEmptyTokenFileIsNoSignIn)
{
    // As an earlier version could leave it.
    write_file(m_config / "corvella_token", "");
    // An empty file is answered as not signed in, rather than as an empty token.
    EXPECT_EQ(call(m_app, "load_token_local"), "error: Not signed in");
    EXPECT_EQ(load_token_local(m_app), std::unexpected(std::string("Not signed in")));
}

TEST(CommandsOnDisk, AFailedWriteAnswersItsErrorTextAndTheNewValuesStayInMemory)
{
    TempFolder scratch;
    // The configuration folder is a plain file: every file operation in it fails.
    write_file(scratch / "config", "not a folder");
    FakeApp app;
    app.use_state_in(scratch / "config");
    // The OS error text and number, as every failing command answers them here.
    const std::string not_a_directory = "error: Not a directory (os error 20)";

    // The write fails, but the new values are already held in memory, and load_settings answers
    // them.
    EXPECT_EQ(call(app, "save_settings", R"({"settings":[false,false,"new"]})"), not_a_directory);
    EXPECT_EQ(call(app, "load_settings"), R"({"sound_enabled":false,"cursor_enabled":false,"system_prompt":"new"})");

    testing::internal::CaptureStdout();
    // The list is printed before the write fails, so stdout shows it even though the answer is the
    // error; fetch then answers the new list from memory.
    EXPECT_EQ(call(app, "update_shortcuts", R"({"shortcuts":[["F2","p"]]})"), not_a_directory);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Saved shortcuts: [\n  {\n    \"shortcut\": \"F2\",\n    \"prompt\": \"p\"\n  }\n]\n");
    EXPECT_EQ(call(app, "fetch_shortcuts"), R"({"shortcuts":[{"shortcut":"F2","prompt":"p"}],"has_error":false})");

    EXPECT_EQ(call(app, "save_token_local", R"({"token":"sk-live-4711"})"), not_a_directory);
    // The token has no copy in memory: its load reads the file and fails the same way.
    EXPECT_EQ(call(app, "load_token_local"), not_a_directory);
    // A logout that cannot remove the file says so: the page then keeps the user signed in.
    EXPECT_EQ(call(app, "save_token_local", R"({"token":""})"), not_a_directory);

    // The plain file is unchanged, and nothing else appeared beside it.
    EXPECT_EQ(files_in(scratch.path()), (std::map<std::string, std::string>{{"config", "not a folder"}}));
}

// The names called with null arguments: the eight that take the lock refuse, the three that need no
// state still answer, and an argument error comes before the lock is tried.
const std::vector<Step>& calls_on_an_unusable_state()
{
    // Built once, on the first call, and shared by the two tests below.
    static const std::vector<Step> calls = {
        {"load_settings", "null", "error: Internal app error"},
        {"save_settings", R"({"settings":[true,true]})", "error: Internal app error"},
        {"update_settings", R"({"settings":[true,true]})", "error: Internal app error"},
        {"update_shortcuts", R"({"shortcuts":[["F2","p"]]})", "error: Internal app error"},
        {"save_token_local", R"({"token":"sk-live-4711"})", "error: Internal app error"},
        {"load_token_local", "null", "error: Internal app error"},
        {"fetch_shortcuts", "null", "error: Internal app error"},
        {"has_duplicates", R"({"shortcuts":[["F2","p"],["F2","q"]]})", "true"},
        {"is_shortcut_valid", R"({"shortcut":"F2"})", "true"},
        {"shortcut_problem", R"({"shortcut":"Q"})", R"("needs_modifier")"},
        {"unregistered_shortcuts", "null", "error: Internal app error"},
        {"save_settings", "null", missing_key("settings", "save_settings")},
        {"update_shortcuts", R"({"shortcuts":5})",
         invalid_args("shortcuts", "update_shortcuts", "invalid type: integer `5`, expected a sequence")},
    };
    return calls;
}

TEST_F(Commands, EveryCommandThatTakesTheLockRefusesAnUnusableState)
{
    // The state exists but is marked unusable; empty stdout shows that update_shortcuts is refused
    // before it prints.
    m_app.state()->mark_unusable();
    testing::internal::CaptureStdout();
    run(calls_on_an_unusable_state());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The direct readers answer the same text without the "error: " prefix.
    EXPECT_EQ(load_settings(m_app), std::unexpected(std::string("Internal app error")));
    EXPECT_EQ(load_token_local(m_app), std::unexpected(std::string("Internal app error")));
    EXPECT_TRUE(files_in(m_config.path()).empty());
}

TEST(CommandsWithoutState, EveryCommandThatTakesTheLockRefuses)
{
    FakeApp app; // no state put in place
    for (const auto& [name, arguments, expected] : calls_on_an_unusable_state()) {
        EXPECT_EQ(call(app, name, arguments), expected) << name << " " << arguments;
    }
    EXPECT_EQ(load_settings(app), std::unexpected(std::string("Internal app error")));
    EXPECT_EQ(load_token_local(app), std::unexpected(std::string("Internal app error")));
}

TEST(CommandNames, OnlyTheExactNamesAreHandled)
{
    const std::vector<std::string_view> all = {"load_settings",    "save_settings",    "update_settings",
                                               "update_shortcuts", "save_token_local", "load_token_local",
                                               "fetch_shortcuts",  "has_duplicates",   "is_shortcut_valid",
                                               "shortcut_problem", "unregistered_shortcuts"};
    // command_names must list exactly these names, in this order.
    EXPECT_EQ(std::vector<std::string_view>(command_names().begin(), command_names().end()), all);

    FakeApp app;
    for (const std::string_view name : all) {
        // With null arguments, each real command answers a value or an error, but never "not
        // found".
        EXPECT_NE(call(app, name), "not found") << name;
    }
    // Near misses in case, blanks, spelling and separator, a trailing NUL, the empty name and
    // event names are all unknown. The explicit length 14 keeps the NUL after the 13 letters,
    // which the plain literal would drop.
    const std::vector<std::string_view> others = {
        "Load_Settings", "LOAD_SETTINGS", "load_settings ", " load_settings", "loadSettings", "load-settings",
        std::string_view("load_settings\0", 14), "", "notify_frontend", "emit_force_logout", "shortcuts-updated",
    };
    for (const std::string_view name : others) {
        EXPECT_EQ(call(app, name, R"({"settings":[true,true]})"), "not found") << name;
    }
    // The name goes into the text as given, blanks included.
    EXPECT_EQ(command_not_found_text("Load_Settings"), "Command Load_Settings not found");
    EXPECT_EQ(command_not_found_text("x y"), "Command x y not found");
}

// The emitted events as one text: one line per event, its name and its payload.
std::string emitted_text(const FakeApp& app)
{
    std::string text;
    // Events are listed in the order emitted, one line each, with the payload compact.
    for (const auto& [event, payload] : app.emitted()) {
        text += fmt::format("{} {}\n", event, payload.dump());
    }
    return text;
}

TEST(NotifyFrontend, LogsOneRecordThenEmitsTheCodeAsAJsonStringAndSwallowsAFailedEmit)
{
    TempFolder scratch;
    // Logging is attached before the calls, so their records go to logs.log in the scratch folder.
    ASSERT_TRUE(logging::attach(scratch / "logs", "Corvella"));
    FakeApp app;
    // From a worker thread, as the shortcut handler and the action task call it.
    std::thread([&] { notify_frontend(app, info_code::general_system_error); }).join();
    // This is set only after join() returned, so the worker's emit went through and the next one
    // fails.
    app.emit_failure = "the window is gone";
    notify_frontend(app, info_code::token_limit_exceeded);
    logging::detach_all();

    // Only the first event reached the app, and the failed emit surfaced nowhere.
    EXPECT_EQ(emitted_text(app), "info_message \"general_system_error\"\n");
    // One record per call and nothing about the failed emit.
    const std::string log = read_file(scratch / "logs" / "logs.log");
    // Each line is a bracketed date, time, target and level, followed by the message. Both codes
    // are logged although the second emit failed, and regex_match needs the whole file to match.
    const std::regex expected(R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[corvella_app_lib\]\[INFO\] Notifying frontend: general_system_error
\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[corvella_app_lib\]\[INFO\] Notifying frontend: token_limit_exceeded
)");
    EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

TEST(EmitForceLogout, EmitsNullWithoutARecordAndReturnsTheEmitsOutcome)
{
    TempFolder scratch;
    ASSERT_TRUE(logging::attach(scratch / "logs", "Corvella"));
    FakeApp app;
    const auto sent = emit_force_logout(app);
    EXPECT_TRUE(sent.has_value());
    app.emit_failure = "the window is gone";
    // Once emits fail, the call returns the failure text as an unexpected value.
    EXPECT_EQ(emit_force_logout(app), std::unexpected(std::string("the window is gone")));
    logging::detach_all();

    // Only the successful emit is recorded, with a JSON null payload.
    EXPECT_EQ(emitted_text(app), "force_logout null\n");
    // emit_force_logout writes no log record, so the file is empty.
    EXPECT_EQ(read_file(scratch / "logs" / "logs.log"), "");
}

} // namespace
} // namespace corvella
