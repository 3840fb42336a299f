#pragma once

#include <string>

#include "app/app.hpp"
#include "shortcuts/shortcut_prompt.hpp"

namespace corvella {

// One shortcut action, run on a worker thread; it owns everything it is given.
void shortcut_task(App& app, ShortcutPrompt entry, std::string clipboard_text, std::string system_prompt);

// Ends an action whose clipboard held no text: the page and, when its switch is on, a notification say
// that something went wrong. Nothing is sent.
void end_action_without_clipboard_text(App& app);

} // namespace corvella
