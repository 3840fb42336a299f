// The one-copy rule on the test's real session bus. A stand-in for the running copy
// (tests/fixtures/application_holder.py) owns the name where a case needs one; each case claims a name of
// its own, since the cases run side by side on one bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

#include <gio/gio.h>

#include "platform/shell/instance.hpp"
#include "support/process.hpp"
#include "support/temp_folder.hpp"

namespace corvella::shell {
namespace {

using Outcome = InstanceClaim::Outcome;

std::string name_of_this_case()
{
    return std::string("com.corvella.test.") + testing::UnitTest::GetInstance()->current_test_info()->name();
}

// The running copy's stand-in, owning `name` until the case ends.
class Holder {
public:
    Holder(const std::string& name, const std::string& mode)
        : m_process(std::vector<std::string>{"/usr/bin/python3", APPLICATION_HOLDER, name, mode},
                    std::map<std::string, std::string>{}, m_folder.path())
    {
        EXPECT_TRUE(test::eventually([&] { return output().find("ready\n") != std::string::npos; }))
            << m_process.standard_error();
    }
    [[nodiscard]] std::string output() const { return m_process.standard_output(); }

private:
    test::TempFolder m_folder;
    test::Process m_process;
};

// A copy of this very test program standing in for a copy of ours that hangs: started with
// CORVELLA_TEST_HOLD_SILENTLY=<name>, it owns the name and never answers, until it is ended. It runs before
// the tests would, so that it is the same program file as the start that asks it.
const bool held_silently = [] {
    const char* name = std::getenv("CORVELLA_TEST_HOLD_SILENTLY");
    if (name == nullptr) {
        return false;
    }
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* reply = bus == nullptr ? nullptr
                                     : g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                                   "org.freedesktop.DBus", "RequestName",
                                                                   g_variant_new("(su)", name, 4U), G_VARIANT_TYPE("(u)"),
                                                                   G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    // The object a copy of ours serves; its calls wait for a main loop that never runs.
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        R"(<node><interface name="org.freedesktop.Application"><method name="Activate">
             <arg type="a{sv}" name="platform_data" direction="in"/></method></interface></node>)",
        nullptr);
    static const GDBusInterfaceVTable never_answers{
        +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, GDBusMethodInvocation*,
            gpointer) {},
        nullptr, nullptr, {}};
    std::string path = "/" + std::string(name);
    std::ranges::replace(path, '.', '/');
    if (bus != nullptr && node != nullptr) {
        g_dbus_connection_register_object(bus, path.c_str(), node->interfaces[0], &never_answers, nullptr, nullptr,
                                          nullptr);
    }
    std::puts(reply != nullptr ? "ready" : "failed");
    std::fflush(stdout);
    for (;;) {
        ::pause(); // the main loop never runs: calls are read and never answered
    }
}();

// The hung copy of ours, owning `name` until the case ends.
class SilentCopy {
public:
    explicit SilentCopy(const std::string& name)
        : m_process(std::vector<std::string>{"/proc/self/exe"}, {{"CORVELLA_TEST_HOLD_SILENTLY", name}}, m_folder.path())
    {
        EXPECT_TRUE(test::eventually([&] { return m_process.standard_output().find("ready\n") != std::string::npos; }))
            << m_process.standard_error();
    }

private:
    test::TempFolder m_folder;
    test::Process m_process;
};

// Whether someone owns `name` on the session bus, as another program would ask.
bool owned(const std::string& name)
{
    const auto asked = test::run_command({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                          "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name});
    return asked.exit_code == 0 && asked.output.find("true") != std::string::npos;
}

TEST(Instance, WithNobodyHoldingTheNameThisStartRunsAndAnswersLaterStarts)
{
    const std::string name = name_of_this_case();
    std::string asked_with = "not asked";
    on_instance_activated([&](const std::string& startup_id) { asked_with = startup_id; });

    const InstanceClaim claim = claim_instance(name, "");
    EXPECT_EQ(claim.outcome, Outcome::First);
    EXPECT_EQ(claim.detail, "");
    EXPECT_TRUE(owned(name));

    // A later start's call reaches the handler on this thread's loop, with its start-up id.
    test::TempFolder folder;
    test::Process later({"gdbus", "call", "--session", "--dest", name, "--object-path",
                         "/com/corvella/test/" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()),
                         "--method", "org.freedesktop.Application.Activate", "{'desktop-startup-id': <'corvella-7_TIME42'>}"},
                        {}, folder.path());
    EXPECT_TRUE(test::eventually([&] {
        g_main_context_iteration(nullptr, FALSE);
        return !later.running();
    }));
    EXPECT_EQ(later.wait_for_exit(std::chrono::seconds(5)), 0) << later.standard_error();
    EXPECT_EQ(asked_with, "corvella-7_TIME42");
    on_instance_activated({});
}

TEST(Instance, ARunningCopyIsAskedToShowItsWindowWithThisStartsId)
{
    const std::string name = name_of_this_case();
    const Holder running(name, "answer");
    const InstanceClaim claim = claim_instance(name, "corvella-9_TIME1234");
    EXPECT_EQ(claim.outcome, Outcome::Shown);
    EXPECT_NE(running.output().find("activated {\"desktop-startup-id\": \"corvella-9_TIME1234\"}\n"), std::string::npos)
        << running.output();
}

TEST(Instance, AStartWithoutAnIdSendsNone)
{
    const std::string name = name_of_this_case();
    const Holder running(name, "answer");
    EXPECT_EQ(claim_instance(name, "").outcome, Outcome::Shown);
    EXPECT_NE(running.output().find("activated {}\n"), std::string::npos) << running.output();
}

// A copy that is ending (or this very process before a restart replaced its image) still holds the name
// for a moment: the start tries again and runs.
TEST(Instance, ACopyThatEndsInsteadOfAnsweringLeavesTheNameToThisStart)
{
    const std::string name = name_of_this_case();
    const Holder ending(name, "leave");
    const InstanceClaim claim = claim_instance(name, "");
    EXPECT_EQ(claim.outcome, Outcome::First);
    EXPECT_NE(ending.output().find("activated"), std::string::npos);
    EXPECT_TRUE(owned(name));
}

TEST(Instance, ACopyThatNeverAnswersEndsThisStartWithTheReason)
{
    const std::string name = name_of_this_case();
    const SilentCopy hung(name);
    const InstanceClaim claim = claim_instance(name, "");
    EXPECT_EQ(claim.outcome, Outcome::NoAnswer);
    EXPECT_FALSE(claim.detail.empty());
    EXPECT_EQ(claim.detail.find("held by"), std::string::npos) << claim.detail;
}

// A program that owns the name but is no copy of ours (it refuses Activate, or it is silent and runs
// another program file): the start says who holds the name.
TEST(Instance, AnotherProgramHoldingTheNameIsNamedAsSuch)
{
    const struct {
        const char* mode;
        const char* said;
    } cases[] = {
        {"foreign", "org.freedesktop.DBus.Error.UnknownMethod"},
        {"silent", ", which does not answer: "},
    };
    for (const auto& [mode, said] : cases) {
        const std::string name = name_of_this_case() + "." + mode;
        const Holder other(name, mode);
        const InstanceClaim claim = claim_instance(name, "");
        EXPECT_EQ(claim.outcome, Outcome::HeldByAnother) << mode;
        EXPECT_TRUE(claim.detail.starts_with("held by process ")) << claim.detail;
        EXPECT_NE(claim.detail.find("/usr/bin/python3"), std::string::npos) << claim.detail;
        EXPECT_NE(claim.detail.find(said), std::string::npos) << claim.detail;
        EXPECT_TRUE(owned(name)) << mode;
    }
}

// The session bus connection is the process's own, made once and kept (the tray and the notifications
// share it), so the cases above have made it already: a start without a bus runs in a process of its own.
TEST(Instance, WithoutASessionBusEveryStartRuns)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvella-bus", 1);
            const InstanceClaim claim = claim_instance("com.corvella.test.WithoutASessionBus", "");
            std::fprintf(stderr, "outcome %d: %s\n", static_cast<int>(claim.outcome), claim.detail.c_str());
            std::_Exit(claim.outcome == Outcome::First ? 0 : 1);
        },
        testing::ExitedWithCode(0), "outcome 0: no session bus: ");
}

} // namespace
} // namespace corvella::shell
