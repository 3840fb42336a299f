#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "action/actions_under_way.hpp"
#include "app/app.hpp"
#include "shortcuts/shortcut_prompt.hpp"

namespace corvella {

// Makes the registered hotkeys equal to `shortcuts` as far as the system lets it: unregisters all, then
// registers each entry in order. An entry the system refuses (another program holds it) is logged at
// ERROR and the pass goes on with the next; an entry that needs a modifier is never registered. What the
// pass left unregistered is kept in the state (for `unregistered_shortcuts`), sent to the page
// (`shortcuts_registered`) and answered. An error only when nothing could be registered: the facility
// is missing or unregistering failed. Main thread; the caller holds no AppState lock.
std::expected<std::vector<UnregisteredShortcut>, Error> register_shortcuts(App& app,
                                                                           const std::vector<ShortcutPrompt>& shortcuts);

// "shift+control+KeyU (held by another program), KeyQ (needs Ctrl, Alt or Super) not registered"
std::string unregistered_summary(const std::vector<UnregisteredShortcut>& unregistered);

// The one handler of the hotkey facility, called under its registry lock. A release copies its entry, the
// base instruction and the list it prints under the state's lock, then, with that lock released, takes a
// place among the actions `under_way` (or sends nothing: its own action is still under way, or too many
// are, which the user is told once until a place comes free), reads the clipboard and starts the shortcut
// action, which holds its place until it ends; a press does nothing.
void handle_shortcut_event(App& app, ActionsUnderWay& under_way, const Hotkey& hotkey, hotkeys::KeyState state);

// The listener of the page's `shortcuts-updated`: registers the stored list again (the payload is not
// read). Runs on a worker thread and waits for the pass on the main thread without holding a lock.
void on_shortcuts_updated(App& app, std::string_view payload);

} // namespace corvella
