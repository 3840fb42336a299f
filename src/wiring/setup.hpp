#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/app.hpp"

namespace corvella {

// A failed start-up: the code the program ends with, and a message for standard error unless the
// failure has already been reported to the user.
struct SetupFailure {
    int exit_code = 1;
    std::string message;
    bool reported = false;
};

// Prepares everything the running service needs, in its fixed order. Runs once on the main thread,
// after the main window has been shown.
std::expected<void, SetupFailure> setup(App& app);

// The text of the three start-up dialogs.
inline constexpr std::string_view relaunch_text =
    "Trying to relaunch the app. If the problem persists, please contact support.";

} // namespace corvella
