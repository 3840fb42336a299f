// Desktop notifications through libnotify, which calls the notification service on the session bus
// (org.freedesktop.Notifications) synchronously.
//
// libnotify keeps global state (its name, one proxy for the service) and is not thread-safe, so every
// call goes through one lock. Its proxy delivers the service's signals (a notification closed, the
// service's owner changed) to the main context that was the thread's default when the proxy was made.
// That is a private context here, pushed for the duration of each call and drained at its start: no
// GTK main loop is needed, and nothing of libnotify ever runs on the GTK thread.
//
// What the service receives: app name "Corvella", the title as summary, the body, and the hints
//   "x-corvella-group" (string): the notification's group, when it has one. The notification
//       protocol defines no grouping; "x-" and the vendor's name is how it wants hints of one's own.
//   "transient" (boolean true): with auto_cancel; the service lets the notification go once it has
//       shown it, instead of keeping it in a history. The expiry is the service's default then;
//       without auto_cancel the notification never expires and stays until the user closes it.
#include "platform/notify/notify.hpp"

#include <mutex>

#include <fmt/format.h>
#include <glib.h>
#include <libnotify/notify.h>

namespace corvella::notify {
namespace {

using Outcome = std::expected<void, Error>;

constexpr const char* app_name = "Corvella";
constexpr const char* group_hint = "x-corvella-group";
constexpr const char* transient_hint = "transient";

struct Session {
    std::mutex lock;
    GMainContext* context = g_main_context_new();
};

// Never destroyed: a notification may still be shown while the process ends.
Session& session()
{
    static Session* const instance = new Session;
    return *instance;
}

void dispatch_pending(GMainContext* context)
{
    while (g_main_context_iteration(context, FALSE) != FALSE) {
    }
}

struct ShowFailure {
    std::string message;
    bool nobody_there = false;  // no one owned the service's name at the address used
};

std::expected<void, ShowFailure> show_once(const Notification& notification)
{
    if (notify_is_initted() == FALSE && notify_init(app_name) == FALSE) {
        return std::unexpected(ShowFailure{"libnotify cannot start", false});
    }
    NotifyNotification* shown = notify_notification_new(
        notification.title.c_str(), notification.body.empty() ? nullptr : notification.body.c_str(), nullptr);
    notify_notification_set_timeout(shown, notification.auto_cancel ? NOTIFY_EXPIRES_DEFAULT : NOTIFY_EXPIRES_NEVER);
    if (notification.auto_cancel) {
        notify_notification_set_hint(shown, transient_hint, g_variant_new_boolean(TRUE));
    }
    if (!notification.group.empty()) {
        notify_notification_set_hint(shown, group_hint, g_variant_new_string(notification.group.c_str()));
    }

    GError* error = nullptr;
    const bool done = notify_notification_show(shown, &error) != FALSE;
    // Nothing is done with the notification afterwards (no actions, no closing), so it goes now.
    g_object_unref(shown);
    if (done) {
        return {};
    }
    ShowFailure failure{error != nullptr ? error->message : "no reason given", false};
    if (error != nullptr) {
        failure.nobody_there = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) != FALSE ||
                               g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) != FALSE;
        g_error_free(error);
    }
    return std::unexpected(failure);
}

bool valid_text(const std::string& text)
{
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) != FALSE;
}

} // namespace

Outcome show(const Notification& notification)
{
    // D-Bus carries UTF-8 only; GLib would refuse such a string with a warning and send nothing.
    if (!valid_text(notification.title) || !valid_text(notification.body) || !valid_text(notification.group)) {
        return std::unexpected(Error{"the notification's text is not valid UTF-8"});
    }

    Session& state = session();
    const std::lock_guard guard(state.lock);
    g_main_context_push_thread_default(state.context);
    dispatch_pending(state.context);

    auto shown = show_once(notification);
    if (!shown && shown.error().nobody_there) {
        // The service may have gone and come back since the last call, and libnotify may still be
        // talking to the one that left. Start afresh once; with no service at all this fails again
        // within milliseconds.
        notify_uninit();
        shown = show_once(notification);
    }

    dispatch_pending(state.context);
    g_main_context_pop_thread_default(state.context);
    if (!shown) {
        return std::unexpected(
            Error{fmt::format("the notification service did not take the notification: {}", shown.error().message)});
    }
    return {};
}

} // namespace corvella::notify
