#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"

// The tray icon with its menu (a StatusNotifierItem with a menu exported over D-Bus, as desktops show
// them). Main thread only.
namespace corvella::tray {

struct MenuItem {
    std::string id;
    std::string caption;
};

// Shows the icon (a square RGBA image, rows from the top) with a menu of the items in this order, for the
// rest of the process. `on_menu_event` gets the id of each chosen item, on the main thread. The menu opens
// on a click of either button; the icon has no title and no tooltip.
std::expected<void, Error> create(const std::string& identifier, std::span<const unsigned char> rgba,
                                  int size, const std::vector<MenuItem>& items,
                                  std::function<void(std::string id)> on_menu_event);

} // namespace corvella::tray
