#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/app_state.hpp"

namespace corvella {

// What the service reaches of the running application: the desktop shell implements it, tests fake it.
// Called on the main thread unless a method says otherwise.
class App {
public:
    virtual ~App() = default;

    // The user's roaming application data folder; nothing when there is none.
    [[nodiscard]] virtual std::optional<std::filesystem::path> roaming_app_data() const = 0;

    // A message dialog with the error icon and one OK button, without an owner window. Returns when the
    // user has closed it; nothing else is delivered to the service meanwhile.
    virtual void show_error_dialog(std::string_view title, std::string_view text) = 0;

    // Keeps the state for the rest of the run; `state()` gives it to every later user (any thread).
    virtual void manage_state(std::shared_ptr<SharedState> state) = 0;
    [[nodiscard]] virtual std::shared_ptr<SharedState> state() const = 0;
};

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
