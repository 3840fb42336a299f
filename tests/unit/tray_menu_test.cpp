/*
 * Tests the tray menu against a fake app: create_tray must add two items and install a handler,
 * and handle_tray_menu_event is judged by what one event id leaves behind. That means the log
 * file, standard output, and the fake's exit code, window set and presented list. run_event
 * attaches logging to a fresh folder and captures standard output around one call. It then reduces
 * both to text the cases can compare exactly.
 */
#include <gtest/gtest.h>

#include "base/logging.hpp"
#include "support/fake_app.hpp"
#include "support/temp_folder.hpp"
#include "wiring/tray_menu.hpp"

namespace corvella {
namespace {

// What one menu event leaves in the log and on standard output.
struct Trace {
    std::string log;
    std::string output;
};

// Each call logs to a fresh folder, so the records read back hold only this event's. The log file
// is read only after detach_all has let go of it.
Trace run_event(test::FakeApp& app, std::string_view id)
{
    test::TempFolder logs;
    EXPECT_TRUE(logging::attach(logs.path(), "Corvella"));
    testing::internal::CaptureStdout();
    handle_tray_menu_event(app, id);
    std::string output = testing::internal::GetCapturedStdout();
    logging::detach_all();
    std::string log = test::read_file(logs / "logs.log");
    // Standard output carries the log records too; keep only the plain lines.
    std::string plain;
    std::size_t start = 0;
    // Splits the captured text on newlines; a last line with no newline is kept as well.
    while (start < output.size()) {
        const std::size_t end = output.find('\n', start);
        const std::string line = output.substr(start, end - start);
        if (!line.starts_with("[")) {
            plain += line + "\n";
        }
        // Without the npos test, npos + 1 would wrap to zero and the loop would start over from
        // the beginning forever.
        start = end == std::string::npos ? output.size() : end + 1;
    }
    // Drop the time stamps of the records: "[date][time]" is 22 characters.
    std::string records;
    start = 0;
    // Each record keeps the part after its time stamps, "[corvella_app_lib][LEVEL] message", plus
    // a newline: the form the expected logs below are written in.
    while (start < log.size()) {
        const std::size_t end = log.find('\n', start);
        records += log.substr(start + 22, end - start - 22) + "\n";
        start = end + 1;
    }
    return {records, plain};
}

// create_tray must succeed and add exactly two items, "quit" before "show_window", each with its
// caption.
TEST(TrayMenu, CreatesQuitThenShowWindow)
{
    test::FakeApp app;
    ASSERT_TRUE(create_tray(app));
    ASSERT_EQ(app.tray_items.size(), 2U);
    EXPECT_EQ(app.tray_items[0].id, "quit");
    EXPECT_EQ(app.tray_items[0].caption, "Quit");
    EXPECT_EQ(app.tray_items[1].id, "show_window");
    EXPECT_EQ(app.tray_items[1].caption, "Show Window");
    // The handler installed is the menu's: "quit" ends the program.
    app.tray_handler("quit");
    EXPECT_EQ(app.exit_code, 0);
}

TEST(TrayMenu, EachEventLeavesItsRecordsAndLines)
{
    struct Case {
        std::string_view id;
        bool main_window_open;
        std::string log;
        std::string output;
        std::optional<int> exit_code;
        bool window_created;
        // Brought to the front: restored, raised and focused.
        bool presented = false;
    };
    // Quit exits with code 0. show_window with "main" open only brings it forward, while without
    // it a window is made. Any other id, even "Quit" in another case, is a WARN naming the id,
    // with inner quotes escaped as \".
    const Case cases[] = {
        {"quit", true, "[corvella_app_lib][INFO] Quit menu item was clicked\n", "quit menu item was clicked\n", 0,
         false},
        {"show_window", true,
         "[corvella_app_lib][INFO] Show window menu item was clicked\n"
         "[corvella_app_lib][INFO] Attempting to reopen main window\n"
         "[corvella_app_lib][INFO] Window with label 'main' already exists.\n",
         "show window menu item was clicked\nWindow with label 'main' already exists.\n", std::nullopt, false,
         true},
        {"show_window", false,
         "[corvella_app_lib][INFO] Show window menu item was clicked\n"
         "[corvella_app_lib][INFO] Attempting to reopen main window\n"
         "[corvella_app_lib][INFO] Main window created successfully\n",
         "show window menu item was clicked\n", std::nullopt, true},
        {"Quit", true, "[corvella_app_lib][WARN] Menu item MenuId(\"Quit\") not handled\n",
         "menu item MenuId(\"Quit\") not handled\n", std::nullopt, false},
        {"say \"hi\"", true, "[corvella_app_lib][WARN] Menu item MenuId(\"say \\\"hi\\\"\") not handled\n",
         "menu item MenuId(\"say \\\"hi\\\"\") not handled\n", std::nullopt, false},
    };
    // The binding names follow the field order of Case, so presented is the last field; cases that
    // leave it out get false.
    for (const auto& [id, main_window_open, log, output, exit_code, window_created, presented] : cases) {
        // Labels every failed expectation with the event id; the two show_window cases share an id
        // and are told apart by their expected log.
        SCOPED_TRACE(std::string(id));
        test::FakeApp app;
        // An entry "main" in the fake's windows is what the handler sees as an open main window.
        if (main_window_open) {
            app.windows.insert("main");
        }
        const Trace trace = run_event(app, id);
        EXPECT_EQ(trace.log, log);
        EXPECT_EQ(trace.output, output);
        // Only quit sets an exit code; every other case expects it to stay empty.
        EXPECT_EQ(app.exit_code, exit_code);
        // A window counts as created only where none was open before, so an existing "main" never
        // counts.
        EXPECT_EQ(!main_window_open && app.windows.contains("main"), window_created);
        // presented must be exactly {"main"} for the case that brings the window forward, and
        // empty for every other.
        EXPECT_EQ(app.presented, presented ? std::vector<std::string>{"main"} : std::vector<std::string>{});
    }
}

TEST(TrayMenu, AWindowThatCannotBeCreatedLeavesNoRecord)
{
    test::FakeApp app;
    // With window creation failing, the log must stop after the attempt: no success record and no
    // "already exists" record.
    app.window_failure = "no display";
    const Trace trace = run_event(app, "show_window");
    EXPECT_EQ(trace.log,
              "[corvella_app_lib][INFO] Show window menu item was clicked\n"
              "[corvella_app_lib][INFO] Attempting to reopen main window\n");
}

} // namespace
} // namespace corvella
