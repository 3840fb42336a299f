// The service's reply to an action: a result or an info code, never both; only the known codes reach
// the page; a success with a string result always gives that text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/shortcut_action.hpp"
#include "fuzz_check.hpp"
#include "json/document.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const corvella::api::ActionOutcome outcome = corvella::api::read_shortcut_action_reply(text);
    FUZZ_CHECK(!(outcome.result && outcome.info_code));
    if (outcome.info_code) {
        const std::string& code = *outcome.info_code;
        FUZZ_CHECK(code == "token_limit_exceeded" || code == "general_system_error" || code == "missing_subscription");
    }
    // Any text JSON reads, nested no deeper than the bound.
    const auto read = corvella::json::read_document(text);
    const nlohmann::json value = read ? *read : nlohmann::json(nlohmann::json::value_t::discarded);
    if (!value.is_discarded() && !text.starts_with("\xEF\xBB\xBF") && value.is_object() &&
        value.value("code", nlohmann::json()) == "success" && value.contains("result") && value["result"].is_string()) {
        FUZZ_CHECK(outcome.result == value["result"].get<std::string>());
    }
    return 0;
}
