/*
 * Connects the shortcut list to the system's global hotkeys and reacts to their key events.
 * register_shortcuts rebuilds the registrations from a list and publishes what was left out.
 * handle_shortcut_event turns a key release into a clipboard-based shortcut action started on a
 * worker. on_shortcuts_updated copies the stored list and runs register_shortcuts on the main
 * thread. Each copies what it needs from the shared state and releases its lock before any slow or
 * cross-thread step.
 */
#include "wiring/registration.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "action/shortcut_task.hpp"
#include "api/shortcut_action.hpp"
#include "base/console.hpp"
#include "base/logging.hpp"
#include "commands/events.hpp"

namespace corvella {

std::expected<std::vector<UnregisteredShortcut>, Error> register_shortcuts(App& app,
                                                                           const std::vector<ShortcutPrompt>& shortcuts)
{
    auto& log = logging::service();
    hotkeys::GlobalHotkeys* facility = app.hotkeys();
    if (facility == nullptr) {
        return std::unexpected(Error{"the global shortcuts are not available"});
    }
    // Everything held is released first, so entries dropped from the list stop being registered.
    // If releasing fails, nothing new is registered.
    if (auto released = facility->unregister_all(); !released) {
        return std::unexpected(released.error());
    }
    std::vector<UnregisteredShortcut> unregistered;
    for (const auto& entry : shortcuts) {
        // Kept in the list (a stored file or an import may hold one) but never taken from other programs.
        if (needs_modifier(entry.shortcut)) {
            log.warn("Not registering shortcut {}: it needs Ctrl, Alt or Super", hotkey_to_string(entry.shortcut));
            unregistered.push_back({entry.shortcut, UnregisteredShortcut::Reason::needs_modifier});
            continue;
        }
        print_line(fmt::format("Registering shortcut: {}", hotkey_to_string(entry.shortcut)));
        // One refusal must not cost the entries after it.
        if (auto registered = facility->register_hotkey(entry.shortcut); !registered) {
            log.error("{}", registered.error().message);
            unregistered.push_back({entry.shortcut, UnregisteredShortcut::Reason::taken});
        }
    }
    // An absent or unusable state only skips the store; the event and the answer go out
    // regardless. The list is stored before the event is sent, so the state already holds it when
    // the page hears of it.
    if (const auto shared = app.state()) {
        if (auto locked = shared->lock()) {
            (*locked)->unregistered = unregistered;
        }
    }
    emit_shortcuts_registered(app, unregistered);
    return unregistered;
}

std::string unregistered_summary(const std::vector<UnregisteredShortcut>& unregistered)
{
    std::string text;
    // Callers use this only when the list is non-empty; an empty list would give just " not
    // registered".
    for (const auto& entry : unregistered) {
        if (!text.empty()) {
            text += ", ";
        }
        text += hotkey_to_string(entry.shortcut);
        text += entry.reason == UnregisteredShortcut::Reason::taken ? " (held by another program)"
                                                                     : " (needs Ctrl, Alt or Super)";
    }
    return text + " not registered";
}

void handle_shortcut_event(App& app, ActionsUnderWay& under_way, const Hotkey& hotkey, hotkeys::KeyState state)
{
    // Only the release goes on, so one press and release of a key acts once.
    if (state == hotkeys::KeyState::Pressed) {
        return;
    }
    auto& log = logging::service();
    log.info("Shortcut pressed: {}", hotkey_to_string(hotkey));

    // What the action needs, copied under the state's lock; the clipboard is read after it is released,
    // since a slow owner of the clipboard would otherwise hold up every page command behind the lock.
    std::optional<ShortcutPrompt> action_entry;
    std::string system_prompt;
    std::vector<std::string> list_lines;
    {
        const auto shared = app.state();
        if (!shared) {
            // Without a state there is nothing to act on, and nothing is logged.
            return;
        }
        auto locked = shared->lock();
        if (!locked) {
            log.error("Shortcut {} ignored: the application state is unusable", hotkey_to_string(hotkey));
            return;
        }
        const AppState& state_now = **locked;
        const auto& shortcuts = state_now.shortcut_manager.shortcuts;
        // The first entry with an equal hotkey wins. The list printed below holds every entry,
        // whether a match was found or not.
        const auto entry = std::find_if(shortcuts.begin(), shortcuts.end(),
                                        [&](const ShortcutPrompt& candidate) { return candidate.shortcut == hotkey; });
        if (entry != shortcuts.end()) {
            action_entry = *entry;
            system_prompt = state_now.settings_manager.settings.system_prompt;
        }
        list_lines.reserve(shortcuts.size());
        for (const auto& listed : shortcuts) {
            list_lines.push_back(fmt::format("  {}: {}", hotkey_to_string(listed.shortcut), listed.prompt));
        }
    }

    if (!action_entry) {
        log.warn("No description found for this shortcut");
        print_line("No description found for this shortcut");
    } else {
        log.info("Found shortcut: {}", action_entry->prompt);
        auto claim = under_way.claim(action_entry->shortcut.id);
        if (!claim) {
            // A further press on a shortcut whose action is still running is ignored without
            // telling the user.
            if (claim.error() == ActionsUnderWay::Refusal::SameShortcut) {
                log.info("The action of {} is still under way: nothing more is sent", hotkey_to_string(hotkey));
                return;
            }
            log.warn("{} actions are still waiting for the service: nothing is sent for {}",
                     ActionsUnderWay::limit, hotkey_to_string(hotkey));
            // Told once until a place comes free: a user pressing on against a silent service gets one
            // notice, not one per press, and no thread waits to hand over the next.
            if (claim.error() == ActionsUnderWay::Refusal::TooMany) {
                end_action_unsent(app, info_code::still_waiting);
            }
            // Any refusal other than TooMany returns here without a notice.
            return;
        }
        log.info("Reading clipboard content");
        // Read only now, with the state's lock released and a place already held.
        auto text = app.clipboard().read_text();
        if (!text) {
            log.error("Clipboard is empty or does not contain text");
            // On this return, as on the earlier ones after a match, the list lines are not
            // printed.
            end_action_unsent(app, info_code::general_system_error);
            return;
        }
        log.info("Sending loading state to notification window");
        log.info("Spawning async task to handle shortcut");
        // app is captured by reference and must outlive the task. The held place moves into the
        // task, and the entry, clipboard text and base instruction are moved so the worker owns
        // them.
        app.spawn([&app, action_entry = std::move(*action_entry), clipboard_text = std::move(*text),
                   system_prompt = std::move(system_prompt), place = std::move(*claim)]() mutable {
            shortcut_task(app, std::move(action_entry), std::move(clipboard_text), std::move(system_prompt));
            place.reset(); // free once the user has been told how the action ended
        });
    }
    for (const auto& line : list_lines) {
        print_line(line);
    }
}

void on_shortcuts_updated(App& app, std::string_view /*payload*/)
{
    auto& log = logging::service();
    log.info("Shortcuts updated event received");
    std::vector<ShortcutPrompt> shortcuts;
    {
        const auto shared = app.state();
        // A missing state and a state whose lock fails are treated the same.
        auto locked = shared ? shared->lock() : std::nullopt;
        if (!locked) {
            log.error("Shortcuts not updated: the application state is unusable");
            return;
        }
        shortcuts = (*locked)->shortcut_manager.shortcuts;
    }
    log.info("Setting up new shortcuts");
    std::expected<std::vector<UnregisteredShortcut>, Error> outcome;
    // outcome is a local captured by reference and read right after this call, which relies on
    // run_on_main_thread returning only once the work has run. The list was copied earlier, so no
    // state lock is held during the wait.
    app.run_on_main_thread([&] { outcome = register_shortcuts(app, shortcuts); });
    if (!outcome) {
        log.error("Failed to update shortcuts: {}", outcome.error().message);
    } else if (!outcome->empty()) {
        log.error("Failed to update shortcuts: {}", unregistered_summary(*outcome));
    } else {
        log.info("Shortcuts updated successfully");
    }
}

} // namespace corvella
