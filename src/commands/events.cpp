#include "commands/events.hpp"

#include <nlohmann/json.hpp>

#include "base/logging.hpp"

namespace corvella {

void notify_frontend(App& app, std::string_view message)
{
    logging::service().info("Notifying frontend: {}", message);
    // Dropped: the page is the only place such a failure could be shown.
    (void)app.emit(event::info_message, nlohmann::json(std::string(message)));
}

void emit_shortcuts_registered(App& app, std::span<const UnregisteredShortcut> unregistered)
{
    (void)app.emit(event::shortcuts_registered, nlohmann::json(unregistered_shortcuts_json(unregistered)));
}

std::expected<void, std::string> emit_force_logout(App& app)
{
    return app.emit(event::force_logout, nullptr);
}

} // namespace corvella
