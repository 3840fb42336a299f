#pragma once

#include <string_view>

// Who the program is: names the per-user folders and the product log file.
namespace corvella::identity {
inline constexpr std::string_view product_name = "Corvella";
inline constexpr std::string_view identifier = "com.corvella.app";
inline constexpr std::string_view main_window_label = "main";
} // namespace corvella::identity
