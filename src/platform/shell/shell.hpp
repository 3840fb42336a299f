#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/app.hpp"

// The desktop shell: the GTK main loop, the main window with its web view, the pages the program serves
// itself under corvella://localhost/, and the bridge that carries the page's command calls and events
// both ways. Everything here runs on the main thread unless said otherwise.
namespace corvella::shell {

struct WindowEntry {
    std::string label;
    std::string title;
    std::string page; // a path under corvella://localhost/
    int width = 800;
    int height = 600;
};

// Runs scripts in the main window's page, in the page's own world (benchmarks). Main thread.
class PageProbe {
public:
    virtual ~PageProbe() = default;
    using Done = std::function<void(std::expected<std::string, std::string> json)>;
    // Evaluates an expression; `done` gets the JSON of its value, or the error.
    virtual void evaluate(const std::string& expression, Done done) = 0;
    // Runs the body of an async function and waits for its promise; `done` gets the JSON of its value.
    virtual void call_async(const std::string& body, Done done) = 0;
};

struct ShellConfig {
    std::string identifier;
    WindowEntry main_window;
    // Lets WebDriver drive the program (test builds started with --automation).
    bool automation = false;
    // Called once, when the main window's first page has loaded.
    std::function<void(PageProbe& page)> on_page_loaded;
};

using SetupHook = std::function<std::expected<void, SetupFailure>(App&)>;

// Answers one command call of the page with its JSON answer or its error text. Runs on the main thread.
using CommandHandler = std::function<std::expected<nlohmann::ordered_json, std::string>(
    App& app, std::string_view command, const nlohmann::json& arguments)>;

// Initialises the desktop, creates and shows the main window, runs `setup` on the loop's first turn and
// then the loop until the program stops. Command calls that arrive before setup has finished wait for it.
// Gives the process's exit code: 0 when the main window was closed, the failure's code when setup failed.
int run(const ShellConfig& config, const SetupHook& setup, const CommandHandler& commands);

} // namespace corvella::shell
