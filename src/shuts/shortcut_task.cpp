#include "shuts/shortcut_task.hpp"

#include "lib/logging.hpp"

namespace corvella {

// Stand-in until the request to the service is built: the action is logged and dropped.
void shortcut_task(App& /*app*/, ShortcutPrompt entry, std::string clipboard_text, std::string /*system_prompt*/)
{
    logging::service().info("Shortcut action for {} dropped: sending it to the service is not available yet ({} "
                            "bytes of clipboard text)",
                            hotkey_to_string(entry.shortcut), clipboard_text.size());
}

} // namespace corvella
