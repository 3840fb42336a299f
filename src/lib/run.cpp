/*
 * Sets up logging, describes the main window, and hands both the window description and setup to
 * the desktop shell, returning the shell's result as the exit code.
 */
#include "lib/run.hpp"

#include <cstdio>

#include "lib/app.hpp"
#include "lib/identity.hpp"
#include "lib/logging.hpp"
#include "platform/dirs/dirs.hpp"
#include "platform/shell/shell.hpp"

namespace corvella {

int run()
{
    // Log files go under the local application data folder, in a "logs" folder named by the
    // identifier.
    if (auto local = dirs::local_app_data()) {
        if (auto attached = logging::attach(*local / identity::identifier / "logs", identity::product_name);
            !attached) {
            // When the log files cannot be opened, logging falls back to standard output, and the
            // failure is logged there as a warning.
            logging::attach_standard_output();
            logging::service().warn("Cannot open the log files: {}", attached.error());
        }
    } else {
        logging::attach_standard_output();
    }

    const shell::ShellConfig config{
        .identifier = std::string(identity::identifier),
        .main_window = {.label = std::string(identity::main_window_label),
                        .title = "Corvella",
                        .page = "index.html",
                        .width = 800,
                        .height = 600},
    };
    // The shell calls setup with its App implementation.
    return shell::run(config, [](App& app) { return setup(app); });
}

} // namespace corvella
