#pragma once

#include <string>

#include "app/app.hpp"
#include "shortcuts/shortcut_prompt.hpp"

namespace corvella {

// One shortcut action, run on a worker thread; it owns everything it is given.
void shortcut_task(App& app, ShortcutPrompt entry, std::string clipboard_text, std::string system_prompt);

} // namespace corvella
