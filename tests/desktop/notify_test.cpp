// Desktop notifications on the test's D-Bus session, delivered to a stand-in notification service
// (tests/fixtures/fake_notifications.py) that records what it receives.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <glib.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "platform/notify/notify.hpp"
#include "support/fake_notifications.hpp"
#include "support/process.hpp"
#include "support/temp_folder.hpp"

namespace corvella {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::bus_name_owned;
using test::FakeNotifications;
using test::TempFolder;
using Clock = std::chrono::steady_clock;

constexpr const char* service_name = "org.freedesktop.Notifications";

// A recorded Notify call without what changes from run to run (the caller's bus name, the id).
json steady_part(json call)
{
    // Erasing by key does nothing for an absent key, so a call without these fields passes through
    // unchanged.
    call.erase("sender");
    call.erase("id");
    return call;
}

// Warnings and criticals that GLib and libnotify log: each one is a misuse of theirs, and a test fails
// with them. The writer can be set once per process only.
struct GlibComplaints {
    // Guards messages, because the writer runs on whatever thread logs, including the worker
    // threads of CallsFromManyThreadsAllArrive.
    std::mutex lock;
    std::vector<std::string> messages;
};

GlibComplaints& glib_complaints()
{
    // A function-local static is built on first use, so the writer can reach it without depending
    // on the order in which globals are built.
    static GlibComplaints complaints;
    return complaints;
}

GLogWriterOutput note_complaints(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data)
{
    // Only error, critical and warning levels are noted; every lower level goes straight to the
    // default writer.
    if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0) {
        for (gsize index = 0; index < count; ++index) {
            // A length below zero marks a nul-terminated string value; a MESSAGE field given with
            // an explicit length is not recorded.
            if (std::string_view(fields[index].key) == "MESSAGE" && fields[index].length < 0) {
                const std::lock_guard guard(glib_complaints().lock);
                glib_complaints().messages.emplace_back(static_cast<const char*>(fields[index].value));
            }
        }
    }
    // Every message is still written as GLib would write it, so complaints also show in the test's
    // log.
    return g_log_writer_default(level, fields, count, data);
}

class NotifyTest : public testing::Test {
protected:
    // Installed before the first test of the suite, so complaints from every test's calls are
    // caught.
    static void SetUpTestSuite() { g_log_set_writer_func(note_complaints, nullptr, nullptr); }

    void TearDown() override
    {
        const std::lock_guard guard(glib_complaints().lock);
        // Any complaint logged during the test fails it here; clearing afterwards keeps one test's
        // complaints out of the next.
        EXPECT_EQ(glib_complaints().messages, std::vector<std::string>{});
        glib_complaints().messages.clear();
    }

    void SetUp() override
    {
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "needs a D-Bus session (dbus-run-session)";
        ASSERT_FALSE(bus_name_owned(service_name)) << "a notification service already runs on this bus";
    }

    TempFolder m_folder;
};

TEST_F(NotifyTest, TheServiceGetsTheTitleTheBodyAndTheHints)
{
    struct Case {
        const char* name;
        notify::Notification notification;
        json hints;
        json hint_types;
        int expire_timeout;
    };
    // auto_cancel true is expected as a transient hint with expire timeout -1, and false as no
    // hint with timeout 0; a non-empty group adds x-corvella-group as a string hint.
    const std::vector<Case> cases = {
        {"dismissed_by_itself",
         {.title = "Corvella", .body = "Result is ready", .group = "corvella", .auto_cancel = true},
         {{"transient", true}, {"x-corvella-group", "corvella"}},
         {{"transient", "b"}, {"x-corvella-group", "s"}},
         -1},
        // Text goes as it is: no markup is made or escaped on the way.
        {"kept_without_group",
         {.title = "Grüße <b>&amp; 世界", .body = "line one\nline two 😀", .group = "", .auto_cancel = false},
         json::object(),
         json::object(),
         0},
    };
    FakeNotifications service(m_folder.path());
    ASSERT_TRUE(service.ready()) << service.diagnostics();

    for (const auto& shown : cases) {
        SCOPED_TRACE(shown.name);
        // Counting before each call lets each case check that exactly one more Notify arrived,
        // although the cases share one service.
        const std::size_t before = service.notifications().size();
        const auto result = notify::show(shown.notification);
        ASSERT_TRUE(result) << result.error().message;

        const auto received = service.notifications();
        ASSERT_EQ(received.size(), before + 1);
        json hints = shown.hints;
        // The sender-pid hint must carry this process's id, with the D-Bus type x given below.
        hints["sender-pid"] = ::getpid();
        json hint_types = shown.hint_types;
        hint_types["sender-pid"] = "x";
        const json expected = {
            {"method", "Notify"},
            {"app_name", "Corvella"},
            {"replaces_id", 0},
            {"app_icon", ""},
            {"summary", shown.notification.title},
            {"body", shown.notification.body},
            {"actions", json::array()},
            {"hints", hints},
            {"hint_types", hint_types},
            {"expire_timeout", shown.expire_timeout},
        };
        // The whole call is compared, so any extra or missing field or hint fails the case.
        EXPECT_EQ(steady_part(received.back()), expected);
    }
}

TEST_F(NotifyTest, CallsFromManyThreadsAllArrive)
{
    FakeNotifications service(m_folder.path());
    ASSERT_TRUE(service.ready()) << service.diagnostics();

    // Eight threads call show at the same time; each stores its error under its own index, so the
    // vector needs no lock.
    constexpr int thread_count = 8;
    std::vector<std::thread> threads;
    std::vector<std::string> errors(thread_count);
    for (int index = 0; index < thread_count; ++index) {
        threads.emplace_back([index, &errors] {
            const auto result = notify::show({.title = "Corvella", .body = fmt::format("result {}", index), .group = "corvella"});
            if (!result) {
                // Each slot starts empty, so an empty string afterwards means that thread's call
                // succeeded.
                errors[static_cast<std::size_t>(index)] = result.error().message;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }

    std::set<std::string> bodies;
    for (const auto& call : service.notifications()) {
        bodies.insert(call.at("body").get<std::string>());
    }
    std::set<std::string> expected;
    for (int index = 0; index < thread_count; ++index) {
        EXPECT_EQ(errors[static_cast<std::size_t>(index)], "") << index;
        expected.insert(fmt::format("result {}", index));
    }
    EXPECT_EQ(bodies, expected);
    // The set of bodies alone would hide a duplicated call, so the count checks that there are
    // exactly eight.
    EXPECT_EQ(service.notifications().size(), static_cast<std::size_t>(thread_count));
}

TEST_F(NotifyTest, WithoutAServiceShowFailsAtOnce)
{
    // The second attempt must also fail within the bound, not only the first.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto called = Clock::now();
        const auto result = notify::show({.title = "Corvella", .body = "Result is ready", .group = "corvella"});
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().message.find(service_name), std::string::npos) << result.error().message;
        // A show that waited for a service to appear would exceed three seconds and fail here.
        EXPECT_LT(Clock::now() - called, 3s) << "waited for a service";
    }
}

TEST_F(NotifyTest, AServiceThatStartedLateOrCameBackGetsTheNextNotification)
{
    // Nobody first, then one service, then another in its place: each call reaches whoever is there.
    ASSERT_FALSE(notify::show({.title = "Corvella", .body = "nobody"}));

    TempFolder first_folder;
    FakeNotifications first(first_folder.path());
    ASSERT_TRUE(first.ready()) << first.diagnostics();
    const auto to_first = notify::show({.title = "Corvella", .body = "first"});
    ASSERT_TRUE(to_first) << to_first.error().message;
    // Once stopped, the name must be free, so the next show cannot reach the first service.
    first.stop();
    ASSERT_FALSE(bus_name_owned(service_name));

    TempFolder second_folder;
    FakeNotifications second(second_folder.path());
    ASSERT_TRUE(second.ready()) << second.diagnostics();
    const auto to_second = notify::show({.title = "Corvella", .body = "second"});
    ASSERT_TRUE(to_second) << to_second.error().message;

    // Each service recorded only the call made while it held the name.
    ASSERT_EQ(first.notifications().size(), 1U);
    EXPECT_EQ(first.notifications()[0].at("body"), "first");
    ASSERT_EQ(second.notifications().size(), 1U);
    EXPECT_EQ(second.notifications()[0].at("body"), "second");
}

TEST_F(NotifyTest, AServiceThatRefusesGivesItsErrorAndIsAskedOnce)
{
    FakeNotifications service(m_folder.path(), {.refuse = true});
    ASSERT_TRUE(service.ready()) << service.diagnostics();

    const auto result = notify::show({.title = "Corvella", .body = "Result is ready", .group = "corvella"});
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find("refused by the test"), std::string::npos) << result.error().message;
    // Exactly one recorded call shows that the refused Notify was not sent again.
    EXPECT_EQ(service.notifications().size(), 1U);
}

TEST_F(NotifyTest, TextThatIsNotUtf8IsRefusedBeforeTheService)
{
    FakeNotifications service(m_folder.path());
    ASSERT_TRUE(service.ready()) << service.diagnostics();

    // Each case puts a bad byte sequence in a different field: title, body or group.
    for (const notify::Notification& bad : {notify::Notification{.title = "Corvella\xff", .body = "ok"},
                                            notify::Notification{.title = "Corvella", .body = "cut \xe2\x82"},
                                            notify::Notification{.title = "Corvella", .body = "ok", .group = "\xc0\x80"}}) {
        const auto result = notify::show(bad);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "the notification's text is not valid UTF-8");
    }
    EXPECT_EQ(service.calls().size(), 0U);
    // And the next good one goes through.
    EXPECT_TRUE(notify::show({.title = "Corvella", .body = "Result is ready"}));
    // A refusal leaves nothing behind that blocks a later valid notification.
    EXPECT_EQ(service.notifications().size(), 1U);
}

// The stand-in itself: it must not outlive the test that started it, even one that crashed.
TEST_F(NotifyTest, TheStandInServiceEndsWithItsParent)
{
    test::Process parent({"/bin/sh", "-c",
                          fmt::format("/usr/bin/python3 '{}' '{}' & wait", FakeNotifications::script().string(),
                                      (m_folder / "calls.jsonl").string())},
                         {}, m_folder.path());
    ASSERT_TRUE(test::eventually([] { return bus_name_owned(service_name); }, 10s));
    ::kill(parent.id(), SIGKILL);
    EXPECT_TRUE(test::eventually([] { return !bus_name_owned(service_name); }, 5s));
}

} // namespace
} // namespace corvella
