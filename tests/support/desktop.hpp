#pragma once

#include <chrono>
#include <string>
#include <vector>

// Reaching windows on the test's X server the way a user would.
namespace corvella::test {

// Ids of the visible windows whose title matches the regular expression.
std::vector<std::string> find_windows(const std::string& title_pattern);

// Waits until such a window shows; gives its id, or "" after `limit`.
std::string wait_for_window(const std::string& title_pattern, std::chrono::milliseconds limit = std::chrono::seconds(30));

// Focuses the window and presses the key there (an xdotool key name such as "Return").
bool press_key_in(const std::string& window, const std::string& key);

// Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW).
bool request_close(const std::string& window);

// Saves a picture of the window (or of the whole screen for "root").
bool take_screenshot(const std::string& window, const std::string& png_path);

} // namespace corvella::test
