/*
 * Tests the shortcut action path: compose_prompt builds the text sent for a shortcut from the base
 * instruction, the shortcut's prompt and the clipboard, and shortcut_action_request wraps that
 * text and the hotkey in a compact JSON body. read_shortcut_action_reply turns the service's reply
 * text into an ActionOutcome that holds either a result or an info code. The last test bounds how
 * deeply a reply may nest and how much memory a deep one may take.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include "api/shortcut_action.hpp"
#include "json/document.hpp"

namespace corvella::api {
namespace {

TEST(ComposePrompt, JoinsThenTrimsOnlyTheWholesEnds)
{
    struct Case {
        std::string_view system_prompt;
        std::string_view shortcut_prompt;
        std::string_view clipboard;
        std::string_view prompt;
    };
    // The cases show the base instruction joined to the rest with "\n", prompt and clipboard
    // joined with a space, and only the ends of the whole trimmed. So "Base " + "Fix:" + "
    // text\n\n \t" keeps the inner space and the three spaces, giving "Base \nFix:   text".
    const Case cases[] = {
        {"Be brief.", "Translate to French:", "Good morning", "Be brief.\nTranslate to French: Good morning"},
        {"", "Fix:", "teh cat", "Fix: teh cat"},
        {"", "", "", ""},
        {"Base ", "Fix:", "  text\n\n \t", "Base \nFix:   text"},
        {" \n Base", "p", "c", "Base\np c"},
        // Unicode white space counts as well: no-break space, ideographic space, line separator.
        {"\xC2\xA0" "Base", "p", "clip\xE3\x80\x80\xE2\x80\xA8", "Base\np clip"},
        {"Base", "", "", "Base"},
    };
    for (const auto& [system_prompt, shortcut_prompt, clipboard, prompt] : cases) {
        EXPECT_EQ(compose_prompt(system_prompt, shortcut_prompt, clipboard), prompt)
            << "[" << system_prompt << "][" << shortcut_prompt << "][" << clipboard << "]";
    }
}

TEST(ShortcutActionRequest, CompactPromptFirstAndEscapedAsLittleAsJsonAllows)
{
    const Hotkey shift_control_t = parse_hotkey("shift+ctrl+T").value();
    struct Case {
        std::string prompt;
        std::string body;
    };
    const Case cases[] = {
        {"plain", R"({"prompt":"plain","shortcut":"shift+control+KeyT"})"},
        {"quote \" backslash \\ slash /", R"({"prompt":"quote \" backslash \\ slash /","shortcut":"shift+control+KeyT"})"},
        {std::string("\b\t\n\f\r\x01\x1f\x7f", 8),
         "{\"prompt\":\"\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\",\"shortcut\":\"shift+control+KeyT\"}"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80 \xE6\x97\xA5\xE6\x9C\xAC",
         "{\"prompt\":\"caf\xC3\xA9 \xF0\x9F\x98\x80 \xE6\x97\xA5\xE6\x9C\xAC\",\"shortcut\":\"shift+control+KeyT\"}"},
        {"", R"({"prompt":"","shortcut":"shift+control+KeyT"})"},
    };
    for (const auto& [prompt, body] : cases) {
        EXPECT_EQ(shortcut_action_request(prompt, shift_control_t), body);
    }
    // The hotkey is written normalised: "ctrl" becomes "control", "T" becomes "KeyT", and
    // "cmd+option+1" comes out as "alt+super+Digit1".
    EXPECT_EQ(shortcut_action_request("x", parse_hotkey("cmd+option+1").value()),
              R"({"prompt":"x","shortcut":"alt+super+Digit1"})");
}

TEST(ShortcutActionReply, OutcomeForEachKindOfReply)
{
    struct Case {
        std::string_view name;
        std::string_view text;
        std::optional<std::string> result;
        std::optional<std::string> info_code;
    };
    const std::optional<std::string> none;
    const std::optional<std::string> failure = "general_system_error";
    // Only the exact code "success" with a string result yields a result; a success with a number
    // or no result yields neither field. The three known codes pass through as info_code, even
    // when a result is present. Anything else, including a differently cased or padded code,
    // malformed text, a second value or a byte-order mark, becomes "general_system_error".
    const Case cases[] = {
        {"success with a result", R"({"code":"success","result":"Bonjour"})", "Bonjour", none},
        {"success with an empty result", R"({"code":"success","result":""})", "", none},
        {"other members are ignored", R"( {"id":7,"result":"x","code":"success","extra":[1]} )" "\n", "x", none},
        {"success with a number result", R"({"code":"success","result":42})", none, none},
        {"success without a result", R"({"code":"success"})", none, none},
        {"token limit", R"({"code":"token_limit_exceeded"})", none, "token_limit_exceeded"},
        {"missing subscription", R"({"code":"missing_subscription","result":"ignored"})", none, "missing_subscription"},
        {"service error", R"({"code":"general_system_error"})", none, "general_system_error"},
        {"code in another case", R"({"code":"Success","result":"x"})", none, failure},
        {"code with a trailing space", R"({"code":"success ","result":"x"})", none, failure},
        {"unknown code", R"({"code":"rate_limited"})", none, failure},
        {"code not a string", R"({"code":1})", none, failure},
        {"no code", R"({"result":"x"})", none, failure},
        {"not an object", R"(["success"])", none, failure},
        {"a bare string", R"("success")", none, failure},
        {"an HTML page", "<!doctype html><html><body>Bad gateway</body></html>", none, failure},
        {"an empty body", "", none, failure},
        {"cut off", R"({"code":"succ)", none, failure},
        {"a second value after it", R"({"code":"success","result":"x"} {})", none, failure},
        {"a byte-order mark left in the text", "\xEF\xBB\xBF{\"code\":\"success\",\"result\":\"x\"}", none, failure},
    };
    for (const auto& [name, text, result, info_code] : cases) {
        const ActionOutcome outcome = read_shortcut_action_reply(text);
        EXPECT_EQ(outcome.result, result) << name;
        EXPECT_EQ(outcome.info_code, info_code) << name;
    }
}

TEST(ShortcutActionReply, AReplyNestedPastTheBoundIsAFailureBeforeItTakesTheMemoryOfItsDepth)
{
    const auto with_extra = [](std::size_t depth) {
        // The object adds one level, so with_extra(d) nests d + 1 deep. max_nesting - 1 arrays
        // therefore reach exactly max_nesting levels and are accepted, and one more array is
        // rejected.
        return R"({"code":"success","result":"x","extra":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    EXPECT_EQ(read_shortcut_action_reply(with_extra(json::max_nesting - 1)).result, "x");
    const ActionOutcome deep = read_shortcut_action_reply(with_extra(json::max_nesting));
    EXPECT_EQ(deep.result, std::nullopt);
    EXPECT_EQ(deep.info_code, "general_system_error");
    // Nothing but opening brackets: the reader stops at the bound, not at the end of the text.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is the peak resident size in kilobytes. The 16 MiB input itself fits
    // under the 64 MiB allowance, but memory kept for each of its millions of levels would not.
    const long before = usage.ru_maxrss;
    EXPECT_EQ(read_shortcut_action_reply(std::string(std::size_t{16} * 1024 * 1024, '[')).info_code,
              "general_system_error");
    ::getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss - before, 64 * 1024) << "KiB";
}

} // namespace
} // namespace corvella::api
