#include "action/shortcut_task.hpp"

#include <fmt/format.h>

#include "api/shortcut_action.hpp"
#include "base/console.hpp"
#include "base/logging.hpp"
#include "build_settings.hpp"
#include "commands/commands.hpp"
#include "commands/events.hpp"
#include "platform/http/charset.hpp"
#include "platform/http/http.hpp"

namespace corvella {
namespace {

// Sends the action and handles the reply; gives the info code for the page, if any.
std::optional<std::string> perform_action(App& app, const ShortcutPrompt& entry, std::string_view clipboard_text,
                                          std::string_view system_prompt)
{
    const std::string general_system_error(info_code::general_system_error);
    auto token = load_token_local(app);
    if (!token) {
        return general_system_error;
    }
    const std::string prompt = api::compose_prompt(system_prompt, entry.prompt, clipboard_text);
    const http::Request request{
        .url = std::string(build::api_origin) + std::string(api::shortcut_action_path),
        .headers = {{"Authorization", "Bearer " + *token}, {"Content-Type", "application/json"}},
        .body = api::shortcut_action_request(prompt, entry.shortcut),
    };
    auto reply = http::post(request);
    if (!reply) {
        logging::service().error("Shortcut action request failed: {}", reply.error().message);
        return general_system_error;
    }
    print_line(fmt::format("Status: {}", reply->status));

    const api::ActionOutcome outcome =
        api::read_shortcut_action_reply(http::decode_body(reply->body, reply->content_type));
    if (outcome.result) {
        print_line(fmt::format("Response: {}", *outcome.result));
        (void)app.clipboard().write_text(*outcome.result);
        const Settings settings = load_settings(app).value_or(Settings::defaults());
        if (settings.sound_enabled) {
            (void)app.play_notification_sound();
        }
    }
    return outcome.info_code;
}

} // namespace

void shortcut_task(App& app, ShortcutPrompt entry, std::string clipboard_text, std::string system_prompt)
{
    auto& log = logging::service();
    log.info("Getting token from local storage");
    if (const auto info = perform_action(app, entry, clipboard_text, system_prompt)) {
        notify_frontend(app, *info);
    }
    log.info("Shortcut handling complete, sending done state");

    const auto shared = app.state();
    auto locked = shared ? shared->lock() : std::nullopt;
    if (locked && (*locked)->settings_manager.settings.cursor_enabled) {
        log.info("Showing notification");
        if (auto shown = app.show_notification({.title = "Corvella",
                                                .body = "Result is ready",
                                                .group = "corvella",
                                                .auto_cancel = true});
            !shown) {
            log.warn("The notification could not be shown: {}", shown.error());
        }
    }
}

} // namespace corvella
