#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/app.hpp"

namespace corvella {

// Creates the tray icon with its menu, "Quit" (`quit`) then "Show Window" (`show_window`), whose events go
// to `handle_tray_menu_event`. Main thread.
std::expected<void, Error> create_tray(App& app);

// What a chosen menu item does. Main thread.
void handle_tray_menu_event(App& app, std::string_view id);

// Brings the main window back when it is gone; a window that exists is left as it is. Main thread.
void reopen_main_window(App& app);

} // namespace corvella
