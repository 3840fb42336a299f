#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/process.hpp"

namespace corvella::test {

struct FakeNotificationsOptions {
    bool refuse = false;  // answer every Notify with an error (the call is still recorded)
};

// The stand-in notification service (tests/fixtures/fake_notifications.py) on the session bus: it
// owns org.freedesktop.Notifications from construction (which waits for that) until stop() or the
// object's end, and records every call it gets. Tests that use it take the "notifications" lock.
class FakeNotifications {
public:
    using Options = FakeNotificationsOptions;

    // Records into `folder`/notifications.jsonl; the service's output goes to `folder` as well.
    explicit FakeNotifications(const std::filesystem::path& folder, Options options = {});
    FakeNotifications(const FakeNotifications&) = delete;
    FakeNotifications& operator=(const FakeNotifications&) = delete;

    // Whether it owns the name; when not, diagnostics() says why.
    [[nodiscard]] bool ready() const { return m_ready; }
    [[nodiscard]] std::string diagnostics() const;

    // Every call so far, oldest first, as recorded (see the script for the fields).
    [[nodiscard]] std::vector<nlohmann::json> calls() const;
    // The Notify calls only.
    [[nodiscard]] std::vector<nlohmann::json> notifications() const;

    // Ends it (SIGTERM) and waits until it is gone, its name released.
    void stop();

    // The script, for starting it in other ways (/usr/bin/python3 SCRIPT [--refuse] RECORD_FILE).
    static std::filesystem::path script();

private:
    std::filesystem::path m_record;
    Process m_process;
    bool m_ready = false;
};

// Whether anyone owns the name on the session bus.
bool bus_name_owned(const std::string& name);

} // namespace corvella::test
