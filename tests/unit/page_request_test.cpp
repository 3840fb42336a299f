#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "json/document.hpp"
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
        return "invoke " + request->command + " " + request->arguments.dump();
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
        {R"({"kind":"invoke","command":"load_settings"})", "invoke load_settings {}"},
        {R"({"kind":"invoke","command":"save_token_local","args":{"token":"t"}})", R"(invoke save_token_local {"token":"t"})"},
        // The command's own reader judges its arguments, whatever their shape.
        {R"({"kind":"invoke","command":"save_settings","args":[1]})", "invoke save_settings [1]"},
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
        {R"({"kind":{"a":1},"command":"load_settings"})", "error: unknown request"},
        {R"({"kind":"invoke"})", "error: unknown request"},
        {R"({"kind":"invoke","command":5})", "error: unknown request"},
        {R"({"kind":"invoke","command":null})", "error: unknown request"},
        // The command has one name in either kind of request.
        {R"({"kind":"invoke","cmd":"load_settings"})", "error: unknown request"},
        {R"({"kind":"facility","facility":1,"command":"read_text"})", "error: unknown request"},
        {R"({"kind":"facility","facility":"clipboard","command":{}})", "error: unknown request"},
        {R"({"kind":"facility","facility":"clipboard","command":true})", "error: unknown request"},
    };
    for (const auto& [message, expected] : cases) {
        EXPECT_EQ(read(message), expected) << message;
    }
}

// `depth` lists, one inside the other, as the argument of `has_duplicates`: the message around it opens
// two more.
std::string nested_request(std::size_t depth)
{
    return R"({"kind":"invoke","command":"has_duplicates","args":{"shortcuts":)" + std::string(depth, '[') +
        std::string(depth, ']') + "}}";
}

TEST(PageRequest, AMessageNestedPastTheBoundIsRefusedWithTheReadersErrorWhereItGoesTooDeep)
{
    const std::size_t around = 2;
    const std::size_t before = std::string_view(R"({"kind":"invoke","command":"has_duplicates","args":{"shortcuts":)").size();
    EXPECT_EQ(read(nested_request(json::max_nesting - around)).substr(0, 30), "invoke has_duplicates {\"shortc");
    EXPECT_EQ(read(nested_request(json::max_nesting - around + 1)),
              fmt::format("error: recursion limit exceeded at line 1 column {}", before + json::max_nesting - around + 1));
    // Deep enough to overflow the stack of any thread wherever a copy of it is made.
    EXPECT_EQ(read(nested_request(200'000)),
              fmt::format("error: recursion limit exceeded at line 1 column {}", before + json::max_nesting - around + 1));
    // The same depth of objects, in the request's id, which goes back to the page with every progress report.
    std::string deep_id = R"({"kind":"facility","facility":"updater","command":"check","id":)";
    for (int level = 0; level < 100'000; ++level) {
        deep_id += R"({"a":)";
    }
    deep_id += "1" + std::string(100'000, '}') + "}";
    EXPECT_TRUE(read(deep_id).starts_with("error: recursion limit exceeded at line 1 column "));
}

TEST(PageRequest, ALoneSurrogateReadsAsTheReplacementCharacter)
{
    struct Case {
        std::string_view token; // as the page's script writes it into the message
        std::string_view expected;
    };
    const Case cases[] = {
        {R"(a\ud800b)", "a\xEF\xBF\xBD" "b"},
        {R"(\udc00)", "\xEF\xBF\xBD"},
        {R"(\ud800\ud800\udc00)", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
        {R"(\ud83d)", "\xEF\xBF\xBD"},
        // A whole pair, and a backslash followed by the letters of an escape, stay as they are.
        {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
        {R"(\\ud800)", "\\ud800"},
        {R"(\u00e9\ud800\"\ud800)", "\xC3\xA9\xEF\xBF\xBD\"\xEF\xBF\xBD"},
    };
    for (const auto& [token, expected] : cases) {
        const std::string message =
            R"({"kind":"invoke","command":"save_token_local","args":{"token":")" + std::string(token) + R"("}})";
        auto request = read_page_request(message);
        ASSERT_TRUE(request) << message << ": " << request.error();
        EXPECT_EQ(request->arguments.at("token").get<std::string>(), expected) << message;
    }
    // Outside a string there is nothing to mend: the message is still no request.
    EXPECT_EQ(read(R"({"kind":"invoke","command":"load_settings"} \ud800)"), "error: unknown request");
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
