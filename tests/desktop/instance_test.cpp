// The one-copy rule on the test's real session bus. A stand-in for the running copy
// (tests/fixtures/application_holder.py) owns the name where a case needs one; each case claims a name of
// its own, since the cases run side by side on one bus.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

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
    const Holder hung(name, "silent");
    const InstanceClaim claim = claim_instance(name, "");
    EXPECT_EQ(claim.outcome, Outcome::NoAnswer);
    EXPECT_FALSE(claim.detail.empty());
}

// A program that owns the name but is no copy of ours refuses Activate: the start says who holds the name.
TEST(Instance, AnotherProgramHoldingTheNameIsNamedAsSuch)
{
    const std::string name = name_of_this_case();
    const Holder other(name, "foreign");
    const InstanceClaim claim = claim_instance(name, "");
    EXPECT_EQ(claim.outcome, Outcome::HeldByAnother);
    EXPECT_TRUE(claim.detail.starts_with("held by process ")) << claim.detail;
    EXPECT_NE(claim.detail.find("python"), std::string::npos) << claim.detail;
    EXPECT_TRUE(owned(name));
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
