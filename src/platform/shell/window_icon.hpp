#pragma once

#include <cstddef>
#include <span>

namespace corvella::shell {

// Side of the default window icon, in pixels.
inline constexpr std::size_t window_icon_size = 32;

// The default window icon: the first image of icons/icon.ico, decoded when the program is built. 32 × 32
// pixels, 4 bytes each (red, green, blue, alpha; alpha not premultiplied), rows from the top. The main window
// and the tray show it.
[[nodiscard]] std::span<const unsigned char, window_icon_size * window_icon_size * 4> default_window_icon();

} // namespace corvella::shell
