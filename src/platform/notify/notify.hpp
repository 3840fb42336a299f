#pragma once

#include <expected>
#include <string>

#include "base/error.hpp"

// Desktop notifications (the freedesktop notification service over D-Bus).
namespace corvella::notify {

struct Notification {
    std::string title;
    std::string body;
    std::string group;        // passed on for services that group notifications
    bool auto_cancel = true;  // dismissed by itself
};

// Hands the notification to the desktop's notification service and returns; does not wait for the main
// thread. Any thread.
std::expected<void, Error> show(const Notification& notification);

} // namespace corvella::notify
