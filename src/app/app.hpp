#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "base/error.hpp"
#include "config/app_config.hpp"
#include "platform/clipboard/clipboard.hpp"
#include "platform/hotkeys/hotkeys.hpp"
#include "platform/notify/notify.hpp"
#include "platform/tray/tray.hpp"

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

    // Sends a named event with its payload to every listener of the page. Any thread.
    virtual std::expected<void, std::string> emit(std::string_view event, const nlohmann::json& payload) = 0;

    // Calls `listener` with the payload's JSON text for every event of that name that the page emits,
    // for the rest of the run. Listeners run on worker threads.
    virtual void listen(std::string_view event, std::function<void(std::string payload)> listener) = 0;

    // Installs the global-shortcut facility with its one handler; `hotkeys()` gives it from then on
    // (nothing before). Main thread.
    virtual std::expected<void, Error> install_hotkeys(hotkeys::Handler handler) = 0;
    [[nodiscard]] virtual hotkeys::GlobalHotkeys* hotkeys() = 0;

    // The clipboard. Any thread.
    [[nodiscard]] virtual clipboard::Clipboard& clipboard() = 0;

    // Runs `work` on the main thread and returns when it has run; what `work` throws is thrown here.
    // Called from any other thread, holding no lock that the main thread may take.
    virtual void run_on_main_thread(std::function<void()> work) = 0;

    // Starts `task` on a worker thread; it runs independently of every other task. Any thread.
    virtual void spawn(std::function<void()> task) = 0;

    // Plays resources/notification_sound.ogg from beside the executable; returns once playback has started.
    // Any thread.
    virtual std::expected<void, Error> play_notification_sound() = 0;

    // Hands a desktop notification to the desktop. Any thread; does not wait for the main thread.
    virtual std::expected<void, Error> show_notification(const notify::Notification& notification) = 0;

    // Shows the tray icon (the default window icon) with these menu items for the rest of the run;
    // `on_menu_event` gets the id of each chosen item on the main thread. Main thread.
    virtual std::expected<void, Error> create_tray(std::vector<tray::MenuItem> items,
                                                   std::function<void(std::string id)> on_menu_event) = 0;

    // Ends the event loop and the process with `code`. Main thread.
    virtual void exit(int code) = 0;

    // Whether a window with this label is open. Main thread.
    [[nodiscard]] virtual bool has_window(std::string_view label) const = 0;

    // Opens a window as the configuration entry says. Main thread.
    virtual std::expected<void, std::string> create_window(const config::WindowEntry& entry) = 0;

    // Brings an open window to the user: restored when minimised, raised, focused. Main thread.
    virtual void present_window(std::string_view label) = 0;
};

} // namespace corvella
