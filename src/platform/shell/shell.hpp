#pragma once

#include <expected>
#include <functional>
#include <string>

#include "lib/app.hpp"

// The desktop shell: GTK main loop, the main window with its web view, and the pages the program
// serves itself under corvella://localhost/. Main thread only.
namespace corvella::shell {

struct WindowEntry {
    std::string label;
    std::string title;
    std::string page; // a path under corvella://localhost/
    int width = 800;
    int height = 600;
};

struct ShellConfig {
    std::string identifier;
    WindowEntry main_window;
};

using SetupHook = std::function<std::expected<void, SetupFailure>(App&)>;

// Initialises the desktop, creates and shows the main window, runs `setup` on the loop's first turn
// and then the loop until the program stops. Gives the process's exit code: 0 when the main window
// was closed, the failure's code when setup failed.
int run(const ShellConfig& config, const SetupHook& setup);

} // namespace corvella::shell
