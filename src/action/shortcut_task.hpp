#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "shortcuts/shortcut_prompt.hpp"

namespace corvella {

// How long an action waits for the service before it ends as a failure: a service that takes the
// connection and never answers must not keep the action, its thread and its descriptors for ever.
struct ActionLimits {
    std::chrono::milliseconds connect{std::chrono::seconds(15)}; // name, TCP and TLS
    std::chrono::milliseconds stall{std::chrono::seconds(60)};   // no byte either way
};

// One shortcut action, run on a worker thread; it owns everything it is given.
void shortcut_task(App& app, ShortcutPrompt entry, std::string clipboard_text, std::string system_prompt,
                   ActionLimits limits = {});

// Ends an action before anything is sent (the clipboard held no text: `general_system_error`; too many
// actions wait for the service: `still_waiting`): the page's toast for the code and, when its switch is
// on, a notification in the same words.
void end_action_unsent(App& app, std::string_view code);

} // namespace corvella
