/*
 * Builds the tray icon and acts on its menu: `create_tray` registers a callback that hands each
 * chosen item's id to `handle_tray_menu_event`, which either brings the main window back through
 * `reopen_main_window` or ends the program. Each branch logs through the logging service and also
 * prints a line to the console.
 */
#include "wiring/tray_menu.hpp"

#include <fmt/format.h>

#include "app/identity.hpp"
#include "base/console.hpp"
#include "base/logging.hpp"
#include "config/app_config.hpp"

namespace corvella {

std::expected<void, Error> create_tray(App& app)
{
    // The callback captures `app` by reference, so `app` must outlive the tray whose events call
    // it.
    return app.create_tray({{.id = "quit", .caption = "Quit"}, {.id = "show_window", .caption = "Show Window"}},
                           [&app](const std::string& id) { handle_tray_menu_event(app, id); });
}

void handle_tray_menu_event(App& app, std::string_view id)
{
    auto& log = logging::service();
    if (id == "show_window") {
        log.info("Show window menu item was clicked");
        print_line("show window menu item was clicked");
        reopen_main_window(app);
    } else if (id == "quit") {
        log.info("Quit menu item was clicked");
        print_line("quit menu item was clicked");
        // Ends the program with exit code 0.
        app.exit(0);
    } else {
        // The id in its diagnostic form: the menu-id type with the text quoted.
        const std::string shown = fmt::format("MenuId({:?})", std::string(id));
        // An unknown id is only reported; nothing else changes.
        log.warn("Menu item {} not handled", shown);
        print_line(fmt::format("menu item {} not handled", shown));
    }
}

void reopen_main_window(App& app)
{
    auto& log = logging::service();
    log.info("Attempting to reopen main window");
    const std::string_view label = identity::main_window_label;
    // A window that already exists is raised, never created a second time.
    if (app.has_window(label)) {
        const std::string line = fmt::format("Window with label '{}' already exists.", label);
        log.info("{}", line);
        print_line(line);
        // Minimised or behind other windows, it comes back to the front.
        app.present_window(label);
        return;
    }
    // The window's settings are looked up by label in a freshly built app context; the first entry
    // with the main window's label decides, and the search stops there.
    for (const auto& entry : config::build_app_context().windows) {
        if (entry.label == label) {
            // When creation fails, nothing is logged here, and the "no configuration" error below
            // is not reached either.
            if (app.create_window(entry)) {
                log.info("Main window created successfully");
            }
            return;
        }
    }
    // Reached only when no configured window carries the label.
    const std::string line = fmt::format("No window configuration found for label '{}'", label);
    log.error("{}", line);
    print_line(line);
}

} // namespace corvella
