#pragma once

#include <expected>
#include <string>

// Desktop notifications (the freedesktop notification service over D-Bus).
namespace corvella::notify {

struct Notification {
    std::string title;
    std::string body;
    std::string group;        // passed on for services that group notifications
    bool auto_cancel = true;  // dismissed by itself
};

struct NotifyError {
    std::string message;
};

// Hands the notification to the desktop's notification service and returns; does not wait for the main
// thread. Any thread.
std::expected<void, NotifyError> show(const Notification& notification);

} // namespace corvella::notify
