#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/app_config.hpp"
#include "lib/app.hpp"

// The desktop shell: the GTK main loop, the windows of the configuration with their web views, the page
// served from the resources built into the program under corvella://localhost/, and the bridge that
// carries the page's calls (the service's commands, gated facility commands, events) both ways.
// Everything here runs on the main thread unless said otherwise.
namespace corvella::shell {

// Runs scripts in the main window's page, in the page's own world (benchmarks). Main thread.
class PageProbe {
public:
    virtual ~PageProbe() = default;
    using Done = std::function<void(std::expected<std::string, std::string> json)>;
    // Evaluates an expression; `done` gets the JSON of its value, or the error.
    virtual void evaluate(const std::string& expression, Done done) = 0;
    // Runs the body of an async function and waits for its promise; `done` gets the JSON of its value.
    virtual void call_async(const std::string& body, Done done) = 0;
    // The same in the bridge's own script world, where the service's message handler is reached
    // directly (the floor that the page's round trip is measured against).
    virtual void call_async_in_bridge_world(const std::string& body, Done done) = 0;
};

struct ShellConfig {
    const config::AppContext* context = nullptr;
    // Lets WebDriver drive the program (test builds started with --automation).
    bool automation = false;
    // Called once, when the main window's first page has loaded.
    std::function<void(PageProbe& page)> on_page_loaded;
};

using SetupHook = std::function<std::expected<void, SetupFailure>(App&)>;

// Answers one command call of the page with its JSON answer or its error text. Runs on the main thread.
using CommandHandler = std::function<std::expected<nlohmann::ordered_json, std::string>(
    App& app, std::string_view command, const nlohmann::json& arguments)>;

// Initialises the desktop, creates and shows the windows marked for start-up, runs `setup` on the loop's
// first turn and then the loop until the program stops. Calls of the page that arrive before setup has
// finished wait for it. Gives the process's exit code: 0 when the last window was closed, the failure's
// code when setup failed, the code given to App::exit.
int run(const ShellConfig& config, const SetupHook& setup, const CommandHandler& commands);

} // namespace corvella::shell
