#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/app_config.hpp"
#include "platform/clipboard/clipboard.hpp"

// The desktop shell: the GTK main loop, the windows of the configuration with their web views, the page
// served from the resources built into the program under corvella://localhost/, and the bridge that
// carries the page's calls (the service's commands, gated facility commands, events) both ways. It knows
// nothing of the service: the wiring hands it callbacks and drives it through `Shell`.
// Everything here runs on the main thread unless said otherwise.
namespace corvella::shell {

// The running shell, as the wiring reaches it. Main thread unless a method says otherwise.
class Shell {
public:
    virtual ~Shell() = default;

    // Sends a named event with its payload to every page. Any thread; does not wait for the main thread.
    virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;

    // Runs `work` on the main thread and returns when it has run; what `work` throws is thrown here (and
    // std::future_error when the loop ended before `work` could run). Called from any other thread,
    // holding no lock that the main thread may take.
    virtual void run_on_main_thread(std::function<void()> work) = 0;

    // Ends the event loop; `run` gives `code`.
    virtual void exit(int code) = 0;

    // Whether a window with this label is open.
    [[nodiscard]] virtual bool has_window(std::string_view label) const = 0;

    // Opens a window as the configuration entry says.
    virtual std::expected<void, std::string> create_window(const config::WindowEntry& entry) = 0;

    // Brings an open window to the user: restored when minimised, raised above the others, given the
    // focus. `startup_id` is the desktop's start-up notification id that asked for it, if any.
    virtual void present_window(std::string_view label, const std::string& startup_id) = 0;
};

// Answers one command call of the page with its JSON answer or its error text. Runs on the main thread.
using CommandHandler =
    std::function<std::expected<nlohmann::ordered_json, std::string>(std::string_view command, const nlohmann::json& arguments)>;

struct ShellConfig {
    const config::AppContext* context = nullptr;
    // Lets WebDriver drive the program (test builds started with --automation).
    bool automation = false;
    // Runs once on the loop's first turn, after the start-up windows are shown; an exit code ends the loop
    // and the program with it. Calls of the page that arrive before it has returned wait for it.
    std::function<std::expected<void, int>(Shell& shell)> started;
    CommandHandler commands;
    // An event the page emits, with its payload's JSON text.
    std::function<void(const std::string& event, std::string payload)> page_event;
    // Starts `task` on a worker thread. Any thread.
    std::function<void(std::function<void()> task)> spawn;
    // The clipboard that the page's clipboard calls use. Any thread.
    std::function<clipboard::Clipboard&()> clipboard;
};

// Initialises the desktop, creates and shows the windows marked for start-up, runs `started` on the loop's
// first turn and then the loop until the program stops. Gives the process's exit code: 0 when the last
// window was closed, the code `started` failed with, the code given to Shell::exit.
int run(const ShellConfig& config);

} // namespace corvella::shell
