#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/shell/page_request.hpp"

namespace corvella::shell {
namespace {

// The request as one line, or its error.
std::string read(std::string_view message)
{
    auto request = read_page_request(message);
    if (!request) {
        return "error: " + request.error();
    }
    if (request->kind == PageRequest::Kind::Invoke) {
        return "invoke " + request->command_name + " " + request->arguments.dump();
    }
    return "facility " + request->facility + "." + request->command + " " + request->arguments.dump();
}

TEST(PageRequest, EveryFieldIsCheckedForItsType)
{
    struct Case {
        std::string_view message;
        std::string_view expected;
    };
    const Case cases[] = {
        {R"({"kind":"invoke","cmd":"load_settings"})", "invoke load_settings {}"},
        {R"({"kind":"invoke","cmd":"save_token_local","args":{"token":"t"}})", R"(invoke save_token_local {"token":"t"})"},
        // The command's own reader judges its arguments, whatever their shape.
        {R"({"kind":"invoke","cmd":"save_settings","args":[1]})", "invoke save_settings [1]"},
        {R"({"kind":"facility","facility":"clipboard","command":"read_text"})", "facility clipboard.read_text {}"},
        {R"({"kind":"facility","facility":"event","command":"emit","args":"x"})", "facility event.emit {}"},
        {R"({"kind":"facility"})", "facility . {}"},
        {R"({"kind":"facility","facility":null,"command":null})", "facility . {}"},
        // Not a request at all.
        {"", "error: unknown request"},
        {"null", "error: unknown request"},
        {"[]", "error: unknown request"},
        {R"("invoke")", "error: unknown request"},
        {"{}", "error: unknown request"},
        {R"({"kind":"other"})", "error: unknown request"},
        // Fields of the wrong type.
        {R"({"kind":1})", "error: unknown request"},
        {R"({"kind":["invoke"]})", "error: unknown request"},
        {R"({"kind":{"a":1},"cmd":"load_settings"})", "error: unknown request"},
        {R"({"kind":"invoke"})", "error: unknown request"},
        {R"({"kind":"invoke","cmd":5})", "error: unknown request"},
        {R"({"kind":"invoke","cmd":null})", "error: unknown request"},
        {R"({"kind":"facility","facility":1,"command":"read_text"})", "error: unknown request"},
        {R"({"kind":"facility","facility":"clipboard","command":{}})", "error: unknown request"},
        {R"({"kind":"facility","facility":"clipboard","command":true})", "error: unknown request"},
    };
    for (const auto& [message, expected] : cases) {
        EXPECT_EQ(read(message), expected) << message;
    }
}

TEST(PageRequest, StringArgumentsMustBeStrings)
{
    struct Case {
        std::string_view arguments;
        std::string_view expected;
    };
    const Case cases[] = {
        {R"({"text":"hello"})", "ok: hello"},
        {"{}", "ok: "},
        {R"({"text":null})", "ok: "},
        {R"({"text":5})", "error: the argument text must be a string"},
        {R"({"text":["a"]})", "error: the argument text must be a string"},
        {R"({"text":{"a":"b"}})", "error: the argument text must be a string"},
    };
    for (const auto& [arguments, expected] : cases) {
        auto text = string_argument(nlohmann::json::parse(arguments), "text", "");
        EXPECT_EQ(text ? "ok: " + *text : "error: " + text.error(), expected) << arguments;
    }
}

// Remembers the thread that released it.
struct Reply {
    std::thread::id* released_on;
    ~Reply() { *released_on = std::this_thread::get_id(); }
};

TEST(WaitingReplies, AReplyIsReleasedOnTheMainThreadWhenTheWorkerFinishesLast)
{
    std::thread::id released_on;
    WaitingReplies<Reply> waiting;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> main_queue;
    bool main_work_done = false;

    {
        auto reply = std::make_shared<Reply>(Reply{&released_on});
        const auto ticket = waiting.keep(reply);
        reply.reset();
        // The worker hands its outcome to the main thread, then lingers until that has run: its own
        // closure is released last, and must not be the reply's last owner.
        std::thread worker([&, ticket] {
            {
                const std::scoped_lock lock(mutex);
                main_queue.push_back([&, ticket] {
                    auto taken = waiting.take(ticket);
                    ASSERT_TRUE(taken);
                    EXPECT_FALSE(waiting.take(ticket));
                });
            }
            changed.notify_all();
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return main_work_done; });
        });
        std::function<void()> work;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return !main_queue.empty(); });
            work = std::move(main_queue.front());
            main_queue.pop_front();
        }
        work();
        {
            const std::scoped_lock lock(mutex);
            main_work_done = true;
        }
        changed.notify_all();
        worker.join();
    }
    EXPECT_EQ(released_on, std::this_thread::get_id());
}

} // namespace
} // namespace corvella::shell
