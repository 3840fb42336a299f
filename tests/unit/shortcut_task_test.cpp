// The path of one shortcut action: the handler that takes a released hotkey, and the task that posts the
// prompt to the stand-in service (a real HTTPS server on the test build's origin) and delivers the reply.
// The application around them is the fake one; the token is kept as the program keeps it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "action/shortcut_task.hpp"
#include "build_settings.hpp"
#include "commands/commands.hpp"
#include "platform/http/http.hpp"
#include "settings/token_file.hpp"
#include "support/fake_app.hpp"
#include "support/stand_in_service.hpp"
#include "support/temp_folder.hpp"
#include "wiring/registration.hpp"

namespace corvella {
namespace {

using namespace std::string_literals;
using test::FakeApp;
using test::ServiceReply;
using test::StandInService;
using test::TempFolder;

constexpr std::string_view token = "tok-3f9a.Zq";

Hotkey hotkey(std::string_view text)
{
    return parse_hotkey(text).value();
}

// A closing notification as the user reads it: its title and its body.
using Note = std::pair<std::string, std::string>;

std::vector<Note> notes_of(const test::FakeApp& app)
{
    std::vector<Note> notes;
    for (const auto& shown : app.notifications) {
        EXPECT_EQ(std::tuple(shown.group, shown.auto_cancel), std::tuple("corvella"s, true));
        notes.emplace_back(shown.title, shown.body);
    }
    return notes;
}

// The same words as the page's toast for each code.
const Note result_ready = {"Corvella", "Result is ready"};
const Note token_limit = {"Token Limit Exceeded", "You need to wait until the next subscription month."};
const Note no_subscription = {"Inactive subscription",
                              "Please active your subscription at "s + corvella::build::site_name};
const Note went_wrong = {"Something is not right", "Error happened, but don't worry we got this."};
const Note signed_out = {"Not signed in", "Sign in to Corvella to use your shortcuts."};
const Note still_waiting = {"Still waiting for the service",
                            "Corvella is still waiting for the service to answer your earlier shortcuts. Try again in a "
                            "moment."};

// Short limits, so that a service that never answers ends an action within a second or two.
constexpr ActionLimits quick_limits{.connect = std::chrono::milliseconds(500), .stall = std::chrono::seconds(1)};

// A server on the service's port that takes connections and never says a word, not even its part of the
// TLS handshake: the kernel completes each TCP connection into the listening queue, nobody accepts it.
class SilentServer {
public:
    SilentServer()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(58443);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_listening = ::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(m_socket, 64) == 0;
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    ~SilentServer() { ::close(m_socket); }
    [[nodiscard]] bool listening() const { return m_listening; }

private:
    int m_socket = -1;
    bool m_listening = false;
};

// The fake application with a state whose files live in a folder of their own, a saved token and two
// shortcuts.
class ActionPath : public testing::Test {
protected:
    void SetUp() override
    {
        m_app.use_state_in(m_folder.path());
        auto locked = m_app.state()->lock();
        (*locked)->shortcut_manager.shortcuts = {
            {.shortcut = hotkey("shift+ctrl+T"), .prompt = "Translate to French:"},
            {.shortcut = hotkey("ctrl+T"), .prompt = "Fix the grammar:"},
        };
        (*locked)->settings_manager.settings.system_prompt = "Be brief.";
    }

    void save_token(std::string_view text) { ASSERT_TRUE(write_token_file(m_folder.path(), text)); }

    void set_settings(bool sound, bool cursor)
    {
        auto locked = m_app.state()->lock();
        (*locked)->settings_manager.settings.sound_enabled = sound;
        (*locked)->settings_manager.settings.cursor_enabled = cursor;
    }

    // The payloads of every info_message so far.
    std::vector<std::string> info_messages() const
    {
        std::vector<std::string> codes;
        for (const auto& emitted : m_app.emitted()) {
            if (emitted.event != "info_message") {
                codes.push_back(emitted.event);
                continue;
            }
            codes.push_back(emitted.payload.is_string() ? emitted.payload.get<std::string>() : emitted.payload.dump());
        }
        return codes;
    }

    // Releases a hotkey and gives what the handler printed.
    std::string release(std::string_view text)
    {
        testing::internal::CaptureStdout();
        handle_shortcut_event(m_app, *m_under_way, hotkey(text), hotkeys::KeyState::Released);
        return testing::internal::GetCapturedStdout();
    }

    // Runs the task for the entry of shift+control+KeyT; gives what it printed.
    std::string run_task(std::string clipboard_text = "Good morning")
    {
        testing::internal::CaptureStdout();
        shortcut_task(m_app, {.shortcut = hotkey("shift+ctrl+T"), .prompt = "Translate to French:"},
                      std::move(clipboard_text), "Be brief.");
        return testing::internal::GetCapturedStdout();
    }

    TempFolder m_folder;
    FakeApp m_app;
    std::shared_ptr<ActionsUnderWay> m_under_way = ActionsUnderWay::create();
};

const std::string shortcut_list_lines = "  shift+control+KeyT: Translate to French:\n  control+KeyT: Fix the grammar:\n";

// --- The handler -------------------------------------------------------------------------------------

TEST_F(ActionPath, APressDoesNothingAtAll)
{
    m_app.fake_clipboard.text = "text";
    testing::internal::CaptureStdout();
    handle_shortcut_event(m_app, *m_under_way, hotkey("shift+ctrl+T"), hotkeys::KeyState::Pressed);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(m_app.run_spawned_tasks(), 0U);
    EXPECT_TRUE(m_app.emitted().empty());
}

TEST_F(ActionPath, AReleaseStartsOneTaskForTheEntryWithExactlyTheseModifiers)
{
    StandInService service;
    ASSERT_TRUE(service.started());
    ASSERT_NO_FATAL_FAILURE(save_token(token));
    struct Case {
        std::string_view released;
        std::string_view prompt;
        std::string_view shortcut;
    };
    const Case cases[] = {
        {"shift+ctrl+T", "Be brief.\nTranslate to French: Good morning", "shift+control+KeyT"},
        {"ctrl+T", "Be brief.\nFix the grammar: Good morning", "control+KeyT"},
    };
    for (const auto& [released, prompt, shortcut] : cases) {
        SCOPED_TRACE(released);
        service.forget_requests();
        m_app.fake_clipboard.text = "Good morning";
        EXPECT_EQ(release(released), shortcut_list_lines);
        EXPECT_EQ(m_app.run_spawned_tasks(), 1U);
        const auto requests = service.requests();
        ASSERT_EQ(requests.size(), 1U);
        EXPECT_EQ(requests[0].body, nlohmann::ordered_json({{"prompt", prompt}, {"shortcut", shortcut}}).dump());
    }
    EXPECT_TRUE(m_app.emitted().empty());
}

TEST_F(ActionPath, AReleaseWithoutAnEntryPrintsTheListAndStartsNothing)
{
    m_app.fake_clipboard.text = "text";
    // Same key, another modifier set: not the same shortcut.
    for (const std::string_view released : {"alt+T", "ctrl+alt+T", "ctrl+Y"}) {
        SCOPED_TRACE(released);
        EXPECT_EQ(release(released), "No description found for this shortcut\n" + shortcut_list_lines);
    }
    EXPECT_EQ(m_app.run_spawned_tasks(), 0U);
    EXPECT_TRUE(m_app.emitted().empty());
}

// A user in another window learns it too, when the notification switch is on.
TEST_F(ActionPath, AClipboardWithoutTextTellsThePageAndStartsNothing)
{
    for (const bool cursor : {true, false}) {
        SCOPED_TRACE(cursor ? "notification on" : "notification off");
        set_settings(true, cursor);
        const auto before = notes_of(m_app).size();
        m_app.fake_clipboard.text = std::nullopt;
        EXPECT_EQ(release("ctrl+T"), "");
        EXPECT_EQ(m_app.run_spawned_tasks(), 0U);
        const auto notes = notes_of(m_app);
        EXPECT_EQ(std::vector<Note>(notes.begin() + static_cast<std::ptrdiff_t>(before), notes.end()),
                  cursor ? std::vector<Note>{went_wrong} : std::vector<Note>{});
    }
    EXPECT_EQ(info_messages(), (std::vector<std::string>{"general_system_error", "general_system_error"}));
}

TEST_F(ActionPath, AnUnusableStateIgnoresTheRelease)
{
    m_app.fake_clipboard.text = "text";
    m_app.state()->mark_unusable();
    EXPECT_EQ(release("ctrl+T"), "");
    EXPECT_EQ(m_app.run_spawned_tasks(), 0U);
    EXPECT_TRUE(m_app.emitted().empty());
}

// A program that owns the clipboard and answers slowly must not hold up the page: its commands take the
// state's lock, which the handler gives up before it reads the clipboard. The owner here answers only
// when the test lets it go.
TEST_F(ActionPath, PageCommandsAreAnsweredWhileASlowClipboardOwnerIsRead)
{
    std::promise<void> reading;
    std::promise<void> let_go;
    const std::shared_future<void> released = let_go.get_future().share();
    m_app.fake_clipboard.text = "text";
    m_app.fake_clipboard.on_read = [&] {
        reading.set_value();
        released.wait();
    };
    std::thread handler(
        [&] { handle_shortcut_event(m_app, *m_under_way, hotkey("ctrl+T"), hotkeys::KeyState::Released); });
    reading.get_future().wait();

    // The command runs on a thread of its own so that, should it wait for the lock, the test can still
    // let the clipboard go and end; the bound only keeps a regression from hanging the suite.
    std::promise<std::optional<CommandAnswer>> answered;
    auto answer = answered.get_future();
    std::thread command([&] { answered.set_value(dispatch_command(m_app, "load_settings", nlohmann::json::object())); });
    const bool answered_while_reading = answer.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    let_go.set_value();
    command.join();
    handler.join();

    EXPECT_TRUE(answered_while_reading) << "load_settings waited for the clipboard";
    const auto settings = answer.get();
    ASSERT_TRUE(settings.has_value());
    ASSERT_TRUE(settings->has_value()) << settings->error();
    EXPECT_EQ((**settings)["system_prompt"], "Be brief.");
    EXPECT_EQ(m_app.run_spawned_tasks(), 1U);
}

TEST_F(ActionPath, TheTaskUsesTheClipboardAndBaseInstructionOfTheReleaseNotOfItsStart)
{
    StandInService service;
    ASSERT_TRUE(service.started());
    ASSERT_NO_FATAL_FAILURE(save_token(token));
    m_app.fake_clipboard.text = "  first text \n";
    release("ctrl+T");
    // Both change before the task runs.
    m_app.fake_clipboard.text = "second text";
    (*m_app.state()->lock())->settings_manager.settings.system_prompt = "Be verbose.";
    ASSERT_EQ(m_app.run_spawned_tasks(), 1U);

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].body, R"({"prompt":"Be brief.\nFix the grammar:   first text","shortcut":"control+KeyT"})");
    // The echoed prompt is the result.
    EXPECT_EQ(m_app.fake_clipboard.text, "Be brief.\nFix the grammar:   first text");
}

// --- The task ----------------------------------------------------------------------------------------

TEST_F(ActionPath, TheServiceSeesTheBearerTokenTheJsonTypeAndTheComposedBody)
{
    StandInService service;
    ASSERT_TRUE(service.started());
    ASSERT_NO_FATAL_FAILURE(save_token(token));
    m_app.fake_clipboard.text = "old";
    service.script({{.body = R"({"code":"success","result":"Bonjour"})"}});

    EXPECT_EQ(run_task("Good morning\n\n"), "Status: 200\nResponse: Bonjour\n");

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1U);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/shortcut-action");
    const std::vector<std::pair<std::string, std::string>> sent(request.headers.begin() + 4, request.headers.end());
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"authorization", "Bearer "s + std::string(token)},
        {"content-type", "application/json"},
        {"accept", "*/*"},
        {"content-length", std::to_string(request.body.size())},
    };
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(request.body, R"({"prompt":"Be brief.\nTranslate to French: Good morning","shortcut":"shift+control+KeyT"})");

    EXPECT_EQ(m_app.fake_clipboard.text, "Bonjour");
    EXPECT_EQ(m_app.sounds, 1);
    EXPECT_TRUE(m_app.emitted().empty());
    ASSERT_EQ(m_app.notifications.size(), 1U);
    const auto& shown = m_app.notifications[0];
    EXPECT_EQ(std::tuple(shown.title, shown.body, shown.group, shown.auto_cancel),
              std::tuple("Corvella"s, "Result is ready"s, "corvella"s, true));
}

TEST_F(ActionPath, EachKindOfReplyEndsInItsDelivery)
{
    StandInService service;
    ASSERT_TRUE(service.started());
    ASSERT_NO_FATAL_FAILURE(save_token(token));
    struct Case {
        std::string_view name;
        ServiceReply reply;
        std::optional<std::string> clipboard; // after the action; it holds "before" at the start
        int sounds;
        std::vector<std::string> info;
        std::vector<Note> notes; // the closing notification: only when there is something to tell
    };
    const std::vector<std::string> none;
    const std::vector<std::string> failure = {"general_system_error"};
    const std::vector<Note> ready = {result_ready};
    const std::vector<Note> wrong = {went_wrong};
    const std::vector<Case> cases = {
        {"a result", {.body = R"({"code":"success","result":"Salut"})"}, "Salut", 1, none, ready},
        {"an empty result", {.body = R"({"code":"success","result":""})"}, "", 1, none, ready},
        {"a number for a result", {.body = R"({"code":"success","result":42})"}, "before", 0, failure, wrong},
        {"no result", {.body = R"({"code":"success"})"}, "before", 0, failure, wrong},
        {"a refusal with status 500", {.status = 500, .body = R"({"code":"token_limit_exceeded"})"}, "before", 0,
         {"token_limit_exceeded"}, {token_limit}},
        {"no subscription", {.body = R"({"code":"missing_subscription","result":"x"})"}, "before", 0,
         {"missing_subscription"}, {no_subscription}},
        {"the service's own error", {.body = R"({"code":"general_system_error"})"}, "before", 0, failure, wrong},
        {"a code in another case", {.body = R"({"code":"Success","result":"x"})"}, "before", 0, failure, wrong},
        {"an HTML page", {.status = 502, .body = "<html><body>Bad gateway</body></html>", .content_type = "text/html"},
         "before", 0, failure, wrong},
        {"UTF-16 with a byte-order mark",
         {.body = "\xFF\xFE{\0\"\0c\0o\0d\0e\0\"\0:\0\"\0s\0u\0c\0c\0e\0s\0s\0\"\0,\0\"\0r\0e\0s\0u\0l\0t\0\"\0:\0\"\0\xE9\0\"\0}\0"s},
         "\xC3\xA9", 1, none, ready},
        {"windows-1252 named by its charset",
         {.body = "{\"code\":\"success\",\"result\":\"caf\xE9 \x80\"}", .content_type = "application/json; charset=windows-1252"},
         "caf\xC3\xA9 \xE2\x82\xAC", 1, none, ready},
        {"a connection dropped before the reply", {.drop = ServiceReply::Drop::BeforeReply}, "before", 0, failure,
         wrong},
        {"a result longer than any reply is let be",
         {.body = R"({"code":"success","result":")" + std::string(http::max_reply_body, 'x') + R"("})"}, "before", 0,
         failure, wrong},
        {"a connection dropped inside the body",
         {.body = R"({"code":"success","result":"never whole"})", .drop = ServiceReply::Drop::MidBody}, "before", 0,
         failure, wrong},
    };
    for (const auto& [name, reply, clipboard, sounds, info, notes] : cases) {
        SCOPED_TRACE(name);
        FakeApp app;
        app.use_state_in(m_folder.path());
        app.fake_clipboard.text = "before";
        service.script({reply});
        testing::internal::CaptureStdout();
        shortcut_task(app, {.shortcut = hotkey("ctrl+T"), .prompt = "p"}, "c", "");
        testing::internal::GetCapturedStdout();

        EXPECT_EQ(app.fake_clipboard.text, clipboard);
        EXPECT_EQ(app.sounds, sounds);
        std::vector<std::string> sent;
        for (const auto& emitted : app.emitted()) {
            sent.push_back(emitted.payload.get<std::string>());
        }
        EXPECT_EQ(sent, info);
        EXPECT_EQ(notes_of(app), notes);
    }
}

TEST_F(ActionPath, WithoutATokenNothingIsSentAndThePageShowsTheSignIn)
{
    StandInService service;
    ASSERT_TRUE(service.started());
    struct Case {
        std::string_view name;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"never signed in", [] {}},
        {"signed out", [this] {
             ASSERT_NO_FATAL_FAILURE(save_token(token));
             ASSERT_EQ(dispatch_command(m_app, "save_token_local", {{"token", ""}}), nlohmann::ordered_json());
         }},
        // As an earlier version could leave it: an empty token is no sign-in either.
        {"an empty token file", [this] { test::write_file(m_folder / "corvella_token", ""); }},
    };
    for (const auto& [name, prepare] : cases) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(prepare());
        FakeApp app;
        app.use_state_in(m_folder.path());
        app.fake_clipboard.text = "before";
        testing::internal::CaptureStdout();
        shortcut_task(app, {.shortcut = hotkey("ctrl+T"), .prompt = "p"}, "c", "");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(app.fake_clipboard.text, "before");
        ASSERT_EQ(app.emitted().size(), 1U);
        EXPECT_EQ(app.emitted()[0].event, "force_logout");
        EXPECT_EQ(app.emitted()[0].payload, nullptr);
        EXPECT_EQ(notes_of(app), std::vector<Note>{signed_out});
    }
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(ActionPath, ATokenThatCannotBeSentSendsNothingAndSaysSo)
{
    StandInService service;
    ASSERT_TRUE(service.started());
    // Its line break would end the header.
    ASSERT_NO_FATAL_FAILURE(save_token("tok\n"));
    m_app.fake_clipboard.text = "before";
    EXPECT_EQ(run_task(), "");
    EXPECT_EQ(m_app.fake_clipboard.text, "before");
    EXPECT_EQ(info_messages(), std::vector<std::string>{"general_system_error"});
    EXPECT_EQ(notes_of(m_app), std::vector<Note>{went_wrong});
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(ActionPath, AStateThatFailedIsTheServicesOwnFailureNotASignOut)
{
    ASSERT_NO_FATAL_FAILURE(save_token(token));
    m_app.state()->mark_unusable();
    run_task();
    EXPECT_EQ(info_messages(), std::vector<std::string>{"general_system_error"});
    EXPECT_TRUE(m_app.notifications.empty()) << "the switch cannot be read";
}

TEST_F(ActionPath, TheClosingNotificationFollowsItsSwitchWhateverTheEnding)
{
    StandInService service;
    ASSERT_TRUE(service.started());
    set_settings(true, false);
    ASSERT_NO_FATAL_FAILURE(save_token(token));
    service.script({{.body = R"({"code":"missing_subscription"})"}});
    run_task();
    std::filesystem::remove(m_folder / "corvella_token");
    run_task();
    EXPECT_EQ(info_messages().size(), 2U);
    EXPECT_TRUE(m_app.notifications.empty());
}

TEST_F(ActionPath, TheSwitchesDecideOnTheSoundAndTheClosingNotification)
{
    StandInService service;
    ASSERT_TRUE(service.started());
    ASSERT_NO_FATAL_FAILURE(save_token(token));
    m_app.sound_failure = "no audio device"; // ignored
    struct Case {
        bool sound;
        bool cursor;
    };
    for (const auto& [sound, cursor] : {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
        SCOPED_TRACE(fmt::format("sound {}, cursor {}", sound, cursor));
        const int sounds = m_app.sounds;
        const auto notifications = m_app.notifications.size();
        set_settings(sound, cursor);
        run_task(fmt::format("{}{}", sound, cursor));
        EXPECT_EQ(m_app.fake_clipboard.text, fmt::format("Be brief.\nTranslate to French: {}{}", sound, cursor));
        EXPECT_EQ(m_app.sounds - sounds, sound ? 1 : 0);
        EXPECT_EQ(m_app.notifications.size() - notifications, cursor ? 1U : 0U);
    }
    EXPECT_TRUE(m_app.emitted().empty());
}

// --- How an action ends when the result cannot be had ------------------------------------------------

// Each ending as the user meets it: what the page hears, the closing notification, the clipboard, and
// whether the token is still kept (a sign-out forgets it; a failure never does).
TEST_F(ActionPath, EveryEndingTellsTheUserWhetherTheResultIsOnTheClipboard)
{
    struct Case {
        std::string_view name;
        std::function<void(FakeApp& app)> prepare; // the token is saved and the stand-in runs before it
        std::vector<std::string> events;            // "force_logout" or an info_message's payload
        std::vector<Note> notes;
        bool request_sent;
        bool token_kept;
    };
    const std::vector<std::string> failure = {"general_system_error"};
    const std::vector<std::string> sign_in = {"force_logout"};
    StandInService service;
    ASSERT_TRUE(service.started());
    const auto scripted = [&service](ServiceReply answer) {
        return [&service, answer](FakeApp&) { service.script({answer}); };
    };
    const std::vector<Case> cases = {
        {"success without a result", scripted({.body = R"({"code":"success"})"}), failure, {went_wrong}, true, true},
        {"a result the clipboard does not take",
         [](FakeApp& app) { app.fake_clipboard.write_failure = "the clipboard's owner is gone"; }, failure,
         {went_wrong}, true, true},
        {"401: the service no longer takes the token",
         scripted({.status = 401, .body = R"({"code":"success","result":"x"})"}), sign_in, {signed_out}, true,
         false},
        {"401 with an HTML page", scripted({.status = 401, .body = "<h1>Unauthorized</h1>", .content_type = "text/html"}),
         sign_in, {signed_out}, true, false},
        {"no token file", [this](FakeApp&) { std::filesystem::remove(m_folder / "corvella_token"); }, sign_in,
         {signed_out}, false, false},
        {"a token file that is a folder",
         [this](FakeApp&) {
             std::filesystem::remove(m_folder / "corvella_token");
             std::filesystem::create_directory(m_folder / "corvella_token");
         },
         failure, {went_wrong}, false, true},
        {"a token file that is not UTF-8", [this](FakeApp&) { test::write_file(m_folder / "corvella_token", "\xFF\xFE"); },
         failure, {went_wrong}, false, true},
        {"a service that never answers", scripted({.never = true}), failure, {went_wrong}, true, true},
    };
    for (const auto& [name, prepare, events, notes, request_sent, token_kept] : cases) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(m_folder / "corvella_token");
        ASSERT_NO_FATAL_FAILURE(save_token(token));
        service.forget_replies();
        service.forget_requests();
        FakeApp app;
        app.use_state_in(m_folder.path());
        app.fake_clipboard.text = "before";
        prepare(app);

        const auto started = std::chrono::steady_clock::now();
        testing::internal::CaptureStdout();
        shortcut_task(app, {.shortcut = hotkey("ctrl+T"), .prompt = "p"}, "c", "", quick_limits);
        testing::internal::GetCapturedStdout();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

        std::vector<std::string> heard;
        for (const auto& emitted : app.emitted()) {
            heard.push_back(emitted.event == "info_message" ? emitted.payload.get<std::string>() : emitted.event);
        }
        EXPECT_EQ(heard, events);
        EXPECT_EQ(notes_of(app), notes);
        EXPECT_EQ(app.fake_clipboard.text, "before");
        EXPECT_EQ(app.sounds, 0);
        EXPECT_EQ(service.requests().size(), request_sent ? 1U : 0U);
        EXPECT_EQ(std::filesystem::exists(m_folder / "corvella_token"), token_kept);
    }
}

// The limits hold whichever way the service keeps silent: a server that takes the connection and never
// answers the TLS handshake ends the action at the connection limit.
TEST_F(ActionPath, AServiceThatNeverFinishesTheHandshakeEndsTheActionAtTheConnectionLimit)
{
    SilentServer silent;
    ASSERT_TRUE(silent.listening());
    ASSERT_NO_FATAL_FAILURE(save_token(token));
    m_app.fake_clipboard.text = "before";
    const auto started = std::chrono::steady_clock::now();
    testing::internal::CaptureStdout();
    shortcut_task(m_app, {.shortcut = hotkey("ctrl+T"), .prompt = "p"}, "c", "",
                  {.connect = std::chrono::milliseconds(500), .stall = std::chrono::seconds(30)});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, std::chrono::milliseconds(500));
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(info_messages(), std::vector<std::string>{"general_system_error"});
    EXPECT_EQ(notes_of(m_app), std::vector<Note>{went_wrong});
    EXPECT_TRUE(std::filesystem::exists(m_folder / "corvella_token"));
}

// A sign-in that came while the refused request waited keeps its token: only the refused one is forgotten.
TEST_F(ActionPath, A401ForgetsOnlyTheTokenItRefused)
{
    StandInService service;
    ASSERT_TRUE(service.started());
    ASSERT_NO_FATAL_FAILURE(save_token(token));
    service.script({{.status = 401, .body = "{}", .delay = std::chrono::milliseconds(1500)}});
    std::thread action([this] {
        testing::internal::CaptureStdout();
        shortcut_task(m_app, {.shortcut = hotkey("ctrl+T"), .prompt = "p"}, "c", "");
        testing::internal::GetCapturedStdout();
    });
    ASSERT_TRUE(service.wait_for_requests(1));
    ASSERT_NO_FATAL_FAILURE(save_token("tok-new"));
    action.join();
    EXPECT_EQ(read_token_file(m_folder.path()), "tok-new");
    ASSERT_EQ(m_app.emitted().size(), 1U);
    EXPECT_EQ(m_app.emitted()[0].event, "force_logout");
}

// --- Actions under way -----------------------------------------------------------------------------

// A second release of a shortcut whose action still waits is a key bounce: nothing more is sent and
// nobody is told. Beyond four actions under way a release sends nothing and the user is told that
// Corvella still waits for the service. Each place is free again once its action has ended.
TEST_F(ActionPath, ReleasesBeyondTheActionsUnderWaySendNothing)
{
    StandInService service;
    ASSERT_TRUE(service.started());
    ASSERT_NO_FATAL_FAILURE(save_token(token));
    const std::vector<std::string_view> keys = {"ctrl+F1", "ctrl+F2", "ctrl+F3", "ctrl+F4", "ctrl+F5"};
    {
        auto locked = m_app.state()->lock();
        for (const auto key : keys) {
            (*locked)->shortcut_manager.shortcuts.push_back({.shortcut = hotkey(key), .prompt = std::string(key)});
        }
    }
    m_app.fake_clipboard.text = "text";

    release("ctrl+F1");
    release("ctrl+F1");
    release("ctrl+F1");
    EXPECT_EQ(m_under_way->count(), 1U);
    EXPECT_TRUE(m_app.emitted().empty());

    for (const auto key : {"ctrl+F2", "ctrl+F3", "ctrl+F4"}) {
        release(key);
    }
    EXPECT_EQ(m_under_way->count(), ActionsUnderWay::limit);
    release("ctrl+F5");
    release("ctrl+F5"); // told once until a place comes free
    release("ctrl+F1"); // still its own action's bounce
    EXPECT_EQ(m_under_way->count(), ActionsUnderWay::limit);
    EXPECT_EQ(info_messages(), std::vector<std::string>{"still_waiting"});
    EXPECT_EQ(notes_of(m_app), std::vector<Note>{still_waiting});

    // The four run: four requests, and every place is free.
    EXPECT_EQ(m_app.run_spawned_tasks(), 4U);
    EXPECT_EQ(service.requests().size(), 4U);
    EXPECT_EQ(m_under_way->count(), 0U);
    release("ctrl+F5");
    release("ctrl+F1");
    EXPECT_EQ(m_app.run_spawned_tasks(), 2U);
    EXPECT_EQ(service.requests().size(), 6U);

    // Full again after a place came free: the user is told again.
    for (const auto key : {"ctrl+F1", "ctrl+F2", "ctrl+F3", "ctrl+F4", "ctrl+F5"}) {
        release(key);
    }
    EXPECT_EQ(info_messages(), (std::vector<std::string>{"still_waiting", "still_waiting"}));
}

// A place is given back however its action ends, also when the task is dropped unrun.
TEST_F(ActionPath, APlaceIsGivenBackWhenItsTaskIsDroppedUnrun)
{
    {
        FakeApp app;
        app.use_state_in(m_folder.path());
        {
            auto locked = app.state()->lock();
            (*locked)->shortcut_manager.shortcuts = {{.shortcut = hotkey("ctrl+T"), .prompt = "p"}};
        }
        app.fake_clipboard.text = "text";
        testing::internal::CaptureStdout();
        handle_shortcut_event(app, *m_under_way, hotkey("ctrl+T"), hotkeys::KeyState::Released);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(m_under_way->count(), 1U);
    }
    EXPECT_EQ(m_under_way->count(), 0U);
}

// The clipboard read fails: the place goes back at once.
TEST_F(ActionPath, AClipboardWithoutTextLeavesNoPlaceTaken)
{
    m_app.fake_clipboard.text = std::nullopt;
    release("ctrl+T");
    EXPECT_EQ(m_under_way->count(), 0U);
}

} // namespace
} // namespace corvella
