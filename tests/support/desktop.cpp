/*
 * Drives windows on the test's X server the way a user would: window lookups, key presses and
 * screenshots run the xdotool and import command-line tools through run_command, and the close
 * request goes straight through Xlib. Window ids travel as the decimal text xdotool prints, so the
 * id from find_windows or wait_for_window can be passed to the other helpers, and request_close
 * parses it back into an X Window. wait_for_window reruns find_windows under eventually until a
 * match appears or the limit passes.
 */
#include "support/desktop.hpp"

#include <sstream>

#include <X11/Xlib.h>

#include "support/process.hpp"

namespace corvella::test {

std::vector<std::string> find_windows(const std::string& title_pattern)
{
    const auto result = run_command({"xdotool", "search", "--onlyvisible", "--name", title_pattern});
    std::vector<std::string> windows;
    std::istringstream lines(result.output);
    // xdotool prints one id per line; blank lines are dropped. Its exit code is not checked, so a
    // search that fails gives whatever ids it printed, usually none.
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            windows.push_back(line);
        }
    }
    return windows;
}

std::string wait_for_window(const std::string& title_pattern, std::chrono::milliseconds limit)
{
    std::string found;
    // eventually reruns the lambda until it returns true or `limit` passes; `found` holds the
    // first matching id, and stays "" if none ever showed.
    eventually(
        [&] {
            const auto windows = find_windows(title_pattern);
            if (!windows.empty()) {
                found = windows.front();
            }
            return !found.empty();
        },
        limit);
    return found;
}

bool press_key_in(const std::string& window, const std::string& key)
{
    // Without a window manager focus follows the pointer; give the window the focus explicitly.
    if (run_command({"xdotool", "windowfocus", "--sync", window}).exit_code != 0) {
        return false;
    }
    return run_command({"xdotool", "key", "--window", window, "--clearmodifiers", key}).exit_code == 0;
}

bool request_close(const std::string& window)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    // std::stoul throws on text that is not a number, such as the "" that wait_for_window gives on
    // a timeout, so callers must check the id first.
    const Window target = std::stoul(window);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    // WM_PROTOCOLS with WM_DELETE_WINDOW in the first data slot and a 32-bit format is the
    // standard close request that a window's toolkit answers by closing.
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask, X delivers the event to the client that created the window, which
    // is the program under test.
    const Status sent = XSendEvent(display, target, False, NoEventMask, &event);
    // Flushes the request to the server before the connection closes, so the event is not lost
    // with it.
    XSync(display, False);
    XCloseDisplay(display);
    // A nonzero status only means the event was sent, not that the window closed.
    return sent != 0;
}

bool take_screenshot(const std::string& window, const std::string& png_path)
{
    // "root" names the whole screen; any other value is a window id.
    return run_command({"import", "-window", window, png_path}).exit_code == 0;
}

} // namespace corvella::test
