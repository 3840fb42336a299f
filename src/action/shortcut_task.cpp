#include "action/shortcut_task.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "api/info_messages.hpp"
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

// How an action ended, as far as the user is told.
struct Ending {
    enum class Kind {
        Delivered, // a result is on the clipboard
        Refused,   // a refusal of the service or a failure: `info_code` says which
        SignedOut, // no token stored (nothing was sent), or the service no longer takes it
    };
    Kind kind;
    std::string info_code;
};

Ending refused(std::string_view code)
{
    return {.kind = Ending::Kind::Refused, .info_code = std::string(code)};
}

// The answer of a service that no longer takes the token: the sign-in has ended.
constexpr long status_unauthorized = 401;

// Sends the action and delivers its result.
Ending perform_action(App& app, const ShortcutPrompt& entry, std::string_view clipboard_text,
                      std::string_view system_prompt, const ActionLimits& limits)
{
    auto& log = logging::service();
    auto token = stored_token(app);
    if (!token) {
        // Only a token that is not there asks for a sign-in; one that cannot be read now (a state that
        // failed, a file the system refuses) is the service's own failure, and the user stays signed in.
        if (token.error().signed_out) {
            log.info("No token stored: nothing sent, the page shows the sign-in");
            return {.kind = Ending::Kind::SignedOut};
        }
        log.error("The token cannot be read: {}", token.error().text);
        return refused(info_code::general_system_error);
    }
    const std::string prompt = api::compose_prompt(system_prompt, entry.prompt, clipboard_text);
    const http::Request request{
        .url = std::string(build::api_origin) + std::string(api::shortcut_action_path),
        .headers = {{"Authorization", "Bearer " + *token}, {"Content-Type", "application/json"}},
        .body = api::shortcut_action_request(prompt, entry.shortcut),
        .stall_limit = limits.stall,
        .connect_limit = limits.connect,
    };
    auto reply = http::post(request);
    if (!reply) {
        log.error("Shortcut action request failed: {}", reply.error().message);
        return refused(info_code::general_system_error);
    }
    print_line(fmt::format("Status: {}", reply->status));
    if (reply->status == status_unauthorized) {
        // As Logout does; a token saved by a sign-in meanwhile is kept.
        log.info("The service no longer takes the token: it is forgotten, the page shows the sign-in");
        if (auto forgotten = forget_token_if_unchanged(app, *token); !forgotten) {
            log.error("The refused token could not be forgotten: {}", forgotten.error());
        }
        return {.kind = Ending::Kind::SignedOut};
    }

    const api::ActionOutcome outcome =
        api::read_shortcut_action_reply(http::decode_body(reply->body, reply->content_type));
    if (outcome.result) {
        print_line(fmt::format("Response: {}", *outcome.result));
        if (auto written = app.clipboard().write_text(*outcome.result); !written) {
            log.error("The result could not be put on the clipboard: {}", written.error().message);
            return refused(info_code::general_system_error);
        }
        const Settings settings = load_settings(app).value_or(Settings::defaults());
        if (settings.sound_enabled) {
            (void)app.play_notification_sound();
        }
        return {.kind = Ending::Kind::Delivered};
    }
    if (outcome.info_code) {
        return refused(*outcome.info_code);
    }
    // "success" without a text to deliver: the user pressed for a result and got none.
    log.error("The service answered success without a result");
    return refused(info_code::general_system_error);
}

// What the closing notification says, so that a user in another window learns how the action ended: that
// the result is ready, what the page's toast says about a refusal or failure, or that a sign-in is needed.
// Nothing when there is nothing to tell.
std::optional<notify::Notification> closing_notification(const Ending& ending)
{
    auto notification = [](std::string_view title, std::string_view body) {
        return notify::Notification{
            .title = std::string(title), .body = std::string(body), .group = "corvella", .auto_cancel = true};
    };
    switch (ending.kind) {
    case Ending::Kind::Delivered:
        return notification("Corvella", "Result is ready");
    case Ending::Kind::Refused:
    case Ending::Kind::SignedOut: {
        const auto code = ending.kind == Ending::Kind::SignedOut ? info_code::not_signed_in
                                                                 : std::string_view(ending.info_code);
        if (const auto text = api::info_message_text(code)) {
            return notification(text->title, text->description);
        }
        break;
    }
    }
    return std::nullopt;
}

// Tells a user in another window how the action ended, when the notification switch is on.
void show_closing_notification(App& app, const Ending& ending)
{
    auto& log = logging::service();
    const std::optional<notify::Notification> closing = closing_notification(ending);
    if (!closing) {
        return;
    }
    // The switch is read under the state's lock; the notification, a call on the session bus, is shown
    // after it is released.
    const auto settings = load_settings(app);
    if (settings && settings->cursor_enabled) {
        log.info("Showing notification");
        if (auto shown = app.show_notification(*closing); !shown) {
            log.warn("The notification could not be shown: {}", shown.error().message);
        }
    }
}

} // namespace

void shortcut_task(App& app, ShortcutPrompt entry, std::string clipboard_text, std::string system_prompt,
                   ActionLimits limits)
{
    auto& log = logging::service();
    log.info("Getting token from local storage");
    const Ending ending = perform_action(app, entry, clipboard_text, system_prompt, limits);
    if (ending.kind == Ending::Kind::Refused) {
        notify_frontend(app, ending.info_code);
    } else if (ending.kind == Ending::Kind::SignedOut) {
        (void)emit_force_logout(app);
    }
    log.info("Shortcut handling complete, sending done state");

    show_closing_notification(app, ending);
}

void end_action_unsent(App& app, std::string_view code)
{
    const Ending ending = refused(code);
    notify_frontend(app, ending.info_code);
    show_closing_notification(app, ending);
}

} // namespace corvella
