/*
 * Brings the application up in a fixed order: tray, config directory, state built from the stored
 * shortcuts and settings, sign-in check, hotkey handler, page listener and first registration of
 * shortcuts. Only a tray, config directory or hotkey failure, or an unusable state, ends setup
 * with an error. A failed load or registration is logged and the start goes on.
 */
#include "wiring/setup.hpp"

#include <fmt/format.h>

#include "app/identity.hpp"
#include "base/console.hpp"
#include "base/logging.hpp"
#include "commands/events.hpp"
#include "settings/config_dir.hpp"
#include "settings/token_file.hpp"
#include "wiring/registration.hpp"
#include "wiring/tray_menu.hpp"

namespace corvella {
namespace {

SetupFailure report_config_dir_failure(App& app, const ConfigDirError& error)
{
    auto& log = logging::service();
    log.error("Error creating config directory: {}", error.diagnostic());
    // An I/O failure only tries to remove the directory, and a dialog appears only when that
    // removal fails. A non-I/O failure always shows one.
    if (error.is_io()) {
        log.info("Attempting to remove and recreate config directory");
        if (!remove_config_dir(app.roaming_app_data(), identity::identifier())) {
            log.error("Failed to remove config directory");
            app.show_error_dialog("There was an error (#01)", relaunch_text);
        }
    } else {
        log.error("Non-IO error with config directory");
        app.show_error_dialog("There was an error (#02)", relaunch_text);
    }
    print_line(fmt::format("Error: {}", error.diagnostic()));
    // reported is set because the log, the console and possibly a dialog already carry the error,
    // so the caller does not print it again. The exit code is always 1.
    return SetupFailure{.exit_code = 1, .message = error.display(), .reported = true};
}

} // namespace

std::expected<void, SetupFailure> setup(App& app)
{
    auto& log = logging::service();
    log.info("Entering setup function");
    log.info("Starting app");
    log.info("Setting up system tray");
    if (auto tray = create_tray(app); !tray) {
        // Only the message is filled in here; the caller settles the exit code.
        return std::unexpected(SetupFailure{.message = tray.error().message});
    }
    log.info("System tray setup complete");

    log.info("Creating config directory");
    auto config_dir = ensure_config_dir(app.roaming_app_data(), identity::identifier());
    if (!config_dir) {
        return std::unexpected(report_config_dir_failure(app, config_dir.error()));
    }
    log.info("Config directory created successfully");
    log.info("Setting up application state");

    SettingsManager settings_manager(*config_dir);
    ShortcutManager shortcut_manager{.config_dir = *config_dir, .shortcuts = {}};

    // A shortcut file that fails to load shows dialog #03, but setup goes on with the manager's
    // list as the load left it. A failed settings load below gets no dialog.
    if (auto loaded = shortcut_manager.load(); !loaded) {
        log.error("Failed to load shortcuts from file: {}", loaded.error().diagnostic());
        app.show_error_dialog("There was an error (#03)", relaunch_text);
        print_line(fmt::format("Error: {}", loaded.error().diagnostic()));
    }
    if (auto loaded = settings_manager.load(); !loaded) {
        log.error("Failed to load settings from file: {}", loaded.error().diagnostic());
        print_line(fmt::format("Error: {}", loaded.error().diagnostic()));
    }

    app.manage_state(std::make_shared<SharedState>(
        AppState{.settings_manager = std::move(settings_manager),
                 .shortcut_manager = std::move(shortcut_manager),
                 .unregistered = {}}));
    log.info("Application state initialized");

    log.info("Getting initial state");
    // Nothing below holds the state's lock: the token's key may wait on the Secret Service, and the
    // hotkey facility's own lock comes before the state's.
    // An empty token is no sign-in: nothing is ever sent with it.
    if (const auto token = read_token_file(*config_dir); !token || token->empty()) {
        log.info("missing auth token");
        (void)emit_force_logout(app);
    }

    log.info("Setting up global shortcuts plugin");
    // The tracker of actions under way is made once here and lives inside the handler, so every
    // hotkey event shares it.
    if (auto installed = app.install_hotkeys([&app, under_way = ActionsUnderWay::create()](
                                                 const Hotkey& hotkey, hotkeys::KeyState key_state) {
            handle_shortcut_event(app, *under_way, hotkey, key_state);
        });
        !installed) {
        return std::unexpected(SetupFailure{.message = installed.error().message});
    }
    log.info("Global shortcuts plugin setup complete");

    log.info("Setting up shortcuts-updated event listener");
    app.listen("shortcuts-updated", [&app](const std::string& payload) { on_shortcuts_updated(app, payload); });

    log.info("Setting up initial shortcuts");
    std::vector<ShortcutPrompt> initial_shortcuts;
    {
        // app.state() is non-null here, because manage_state set it above.
        auto state = app.state()->lock();
        if (!state) {
            return std::unexpected(SetupFailure{.message = "the application state is unusable"});
        }
        initial_shortcuts = (*state)->shortcut_manager.shortcuts;
    }
    // A registration failure is only logged and setup still succeeds; whatever register_shortcuts
    // left out, when it got that far, is already stored in the state.
    if (auto registered = register_shortcuts(app, initial_shortcuts); !registered) {
        log.error("Failed to register initial shortcuts: {}", registered.error().message);
    } else if (!registered->empty()) {
        log.error("Failed to register initial shortcuts: {}", unregistered_summary(*registered));
    }
    return {};
}

} // namespace corvella
