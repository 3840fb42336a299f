#pragma once

#include <string>

namespace corvella {

// A failure told in one text, shown or logged as it is: the facilities (clipboard, hotkeys, http, sound,
// notifications, tray, updater) and the accelerator reader answer with it, and a caller that passes a
// failure on passes the value itself. Failures that carry more than a text (a kind, a position, an
// errno) have types of their own.
struct Error {
    std::string message;
};

} // namespace corvella
