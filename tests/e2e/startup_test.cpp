// The real program on the test's X server, started the way a user starts it, in a home of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/desktop.hpp"
#include "support/process.hpp"
#include "support/temp_folder.hpp"

namespace corvella {
namespace {

using namespace std::chrono_literals;
using test::read_file;
using test::write_file;

// The exact bytes written on a first start; whole texts are compared, so key order, spacing or
// prompt wording must match exactly.
const std::string default_settings =
    R"({"sound_enabled":true,"cursor_enabled":true,"system_prompt":"Don't explain anything and be as succint as )"
    R"(possible. Don't use any formatting only if you are explicitly asked to."})";
// Two-space indent and no trailing newline, compared byte for byte.
const std::string empty_shortcuts = "{\n  \"shortcuts\": []\n}";
// Anchored at both ends, so only a window titled exactly Corvella matches and the error dialogs do
// not.
const std::string main_window_title = "^Corvella$";

class Startup : public testing::Test {
protected:
    test::TempFolder home;
    // Not const: a test may point it elsewhere before calling start(), which reads it at call
    // time. config_dir below is computed once and does not follow such a change.
    std::filesystem::path config_home = home / ".config";
    std::filesystem::path config_dir = home / ".config/com.corvella.app";
    std::filesystem::path log_dir = home / ".local/share/com.corvella.app/logs";

    // Every XDG directory and HOME point inside the temporary home, and the program starts there,
    // so all its files land in this test's folder. Files the test prepares must be written before
    // this call.
    std::unique_ptr<test::Process> start()
    {
        return std::make_unique<test::Process>(
            std::vector<std::string>{CORVELLA_EXE},
            std::map<std::string, std::string>{{"HOME", home.path().string()},
                                               {"XDG_CONFIG_HOME", config_home.string()},
                                               {"XDG_DATA_HOME", (home / ".local/share").string()},
                                               {"XDG_CACHE_HOME", (home / ".cache").string()}},
            home.path());
    }

    // Reread on each call, since the program keeps appending while it runs.
    std::string product_log() const { return read_file(log_dir / "Corvella.log"); }

    // Closes the main window and expects the program to end with 0.
    static void close_main_window(test::Process& program)
    {
        // An ASSERT failure in this helper returns from the helper only; the calling test goes on.
        const std::string window = test::wait_for_window(main_window_title);
        ASSERT_FALSE(window.empty()) << "the main window never showed";
        ASSERT_TRUE(test::request_close(window));
        // wait_for_exit gives an optional code; this fails both on a timeout and on a nonzero
        // code.
        EXPECT_EQ(program.wait_for_exit(20s), 0);
    }

    bool log_has(const std::string& text) const
    {
        // eventually retries until the text shows or its default limit passes.
        return test::eventually([&] { return product_log().find(text) != std::string::npos; });
    }
};

TEST_F(Startup, FirstStartOnAnEmptyHomeWritesTheFilesAndRunsUntilTheWindowCloses)
{
    auto program = start();
    ASSERT_FALSE(test::wait_for_window(main_window_title).empty());
    // This is the last record in `steps`, so once it is in the log the earlier records and both
    // files should already be in place.
    ASSERT_TRUE(log_has("Setting up initial shortcuts"));

    EXPECT_EQ(read_file(config_dir / "settings.json"), default_settings);
    EXPECT_EQ(read_file(config_dir / "shortcuts.json"), empty_shortcuts);
    // Any error dialog, whatever its number, fails the test.
    EXPECT_TRUE(test::find_windows("There was an error").empty());

    const std::string steps[] = {
        "[INFO] Entering setup function",       "[INFO] Starting app",
        "[INFO] Setting up system tray",        "[INFO] System tray setup complete",
        "[INFO] Creating config directory",     "[INFO] Config directory created successfully",
        "[INFO] Setting up application state",  "[INFO] Application state initialized",
        "[INFO] Getting initial state",         "[INFO] missing auth token",
        "[INFO] Setting up global shortcuts plugin", "[INFO] Global shortcuts plugin setup complete",
        "[INFO] Setting up shortcuts-updated event listener", "[INFO] Setting up initial shortcuts",
    };
    const std::string log = product_log();
    std::size_t from = 0;
    for (const auto& step : steps) {
        // Each record is searched from where the previous one matched, so a record logged earlier
        // than the one before it is reported as missing.
        const auto at = log.find("[corvella_app_lib]" + step, from);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << step << "\n" << log;
        from = at;
    }
    // Both log files hold the same text.
    EXPECT_EQ(read_file(log_dir / "logs.log"), log);
    EXPECT_NE(program->standard_output().find("[corvella_app_lib][INFO] Entering setup function"), std::string::npos);

    // The screenshot's result is not checked; the picture only helps when a run has to be looked
    // at.
    test::take_screenshot("root", (home / "first-start.png").string());
    close_main_window(*program);
}

TEST_F(Startup, AStoredTokenMeansNoMissingTokenRecord)
{
    write_file(config_dir / "corvella_token", "any text counts");
    auto program = start();
    // Waiting for the last startup record first keeps the absence check from passing just because
    // the log was not yet written.
    ASSERT_TRUE(log_has("Setting up initial shortcuts"));
    EXPECT_EQ(product_log().find("missing auth token"), std::string::npos);
    close_main_window(*program);
}

// An empty token is no sign-in: nothing is ever sent with it, and the page is told to sign in.
TEST_F(Startup, AnEmptyTokenFileCountsAsMissing)
{
    write_file(config_dir / "corvella_token", "");
    auto program = start();
    ASSERT_TRUE(log_has("Setting up initial shortcuts"));
    EXPECT_NE(product_log().find("missing auth token"), std::string::npos);
    close_main_window(*program);
}

TEST_F(Startup, AnUnreadableShortcutFileShowsDialog03ThenTheProgramRunsOn)
{
    // Cut off inside an object, so the parser meets end of input.
    const std::string broken = "{\"shortcuts\": [ {\"shortcut\": \"ctrl+A\", ";
    write_file(config_dir / "shortcuts.json", broken);
    auto program = start();

    const std::string dialog = test::wait_for_window("^There was an error \\(#03\\)$");
    ASSERT_FALSE(dialog.empty()) << "no dialog #03";
    EXPECT_TRUE(log_has("[corvella_app_lib][ERROR] Failed to load shortcuts from file: "));
    // The program waits on the dialog; Return dismisses it and startup goes on.
    ASSERT_TRUE(test::press_key_in(dialog, "Return"));

    ASSERT_TRUE(log_has("Setting up initial shortcuts"));
    EXPECT_TRUE(test::eventually([&] { return test::find_windows("^There was an error").empty(); }));
    EXPECT_NE(program->standard_output().find("\nError: Custom { kind: UnexpectedEof, error: \"EOF while parsing"),
              std::string::npos)
        << program->standard_output();
    // A broken file is left as it was, not replaced with defaults.
    EXPECT_EQ(read_file(config_dir / "shortcuts.json"), broken);
    EXPECT_TRUE(program->running());
    close_main_window(*program);
}

TEST_F(Startup, UnreadableSettingsAreReportedWithoutADialog)
{
    // An integer where a boolean is expected.
    write_file(config_dir / "settings.json", "{\"sound_enabled\": 1}");
    auto program = start();
    ASSERT_TRUE(log_has("Setting up initial shortcuts"));
    EXPECT_NE(product_log().find("[ERROR] Failed to load settings from file: Custom { kind: InvalidData, error: "
                                 "\"invalid type: integer `1`, expected a boolean at line 1 column 19\" }"),
              std::string::npos)
        << product_log();
    EXPECT_TRUE(test::find_windows("^There was an error").empty());
    EXPECT_EQ(read_file(config_dir / "settings.json"), "{\"sound_enabled\": 1}");
    close_main_window(*program);
}

TEST_F(Startup, AConfigDirectoryThatCannotBeCreatedShowsDialog01AndEndsWithAnError)
{
    // A plain file where a parent folder should be: creating fails, and so does removing.
    write_file(home / "blocked", "a file, not a folder");
    // Set before start(), which reads it. A regular file cannot hold a folder, so creating the
    // config directory fails.
    config_home = home / "blocked/config";
    auto program = start();

    const std::string dialog = test::wait_for_window("^There was an error \\(#01\\)$");
    ASSERT_FALSE(dialog.empty()) << "no dialog #01";
    // The program waits for the user before it ends.
    EXPECT_FALSE(program->wait_for_exit(300ms));
    ASSERT_TRUE(test::press_key_in(dialog, "Return"));
    const auto code = program->wait_for_exit(20s);
    // An empty optional means no exit within the limit.
    ASSERT_TRUE(code);
    EXPECT_NE(*code, 0);

    const std::string log = product_log();
    // Expected in this order: the error, the attempt to recover, then the failed removal.
    const std::string records[] = {
        "[ERROR] Error creating config directory: Io(Os { code: 20, kind: NotADirectory, message: \"Not a directory\" })",
        "[INFO] Attempting to remove and recreate config directory",
        "[ERROR] Failed to remove config directory",
    };
    std::size_t from = 0;
    for (const auto& record : records) {
        const auto at = log.find(record, from);
        ASSERT_NE(at, std::string::npos) << record << "\n" << log;
        from = at;
    }
    // The same error also ends up on standard output.
    EXPECT_NE(program->standard_output().find(
                  "\nError: Io(Os { code: 20, kind: NotADirectory, message: \"Not a directory\" })\n"),
              std::string::npos)
        << program->standard_output();
}

} // namespace
} // namespace corvella
