#pragma once

#include <string>
#include <string_view>

#include "config/app_config.hpp"

// Who the program is, as the built-in configuration says: names the per-user folders and the product's
// log file.
namespace corvella::identity {

inline const std::string& product_name()
{
    return config::build_app_context().identity.product_name;
}

inline const std::string& identifier()
{
    return config::build_app_context().identity.identifier;
}

// The label by which the service finds its main window.
inline constexpr std::string_view main_window_label = "main";

} // namespace corvella::identity
