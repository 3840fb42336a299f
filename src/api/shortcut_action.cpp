#include "api/shortcut_action.hpp"

#include <nlohmann/json.hpp>

#include "json/document.hpp"
#include "util/utf8.hpp"

namespace corvella::api {

std::string compose_prompt(std::string_view system_prompt, std::string_view shortcut_prompt,
                           std::string_view clipboard_text)
{
    std::string whole;
    whole.reserve(system_prompt.size() + shortcut_prompt.size() + clipboard_text.size() + 2);
    whole.append(system_prompt).append("\n").append(shortcut_prompt).append(" ").append(clipboard_text);
    return std::string(utf8::trim_white_space(whole));
}

std::string shortcut_action_request(std::string_view prompt, const Hotkey& shortcut)
{
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["prompt"] = std::string(prompt);
    body["shortcut"] = hotkey_to_string(shortcut);
    // The clipboard text was UTF-8 when read; replace anything that is not rather than fail the action.
    return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

ActionOutcome read_shortcut_action_reply(std::string_view reply_text)
{
    const ActionOutcome failure{.info_code = std::string(info_code::general_system_error)};
    // A byte-order mark has been removed with the decoding; one left over is not JSON white space.
    if (reply_text.starts_with("\xEF\xBB\xBF")) {
        return failure;
    }
    // Nested no deeper than the bound: a reply of nothing but opening brackets would otherwise take
    // some 70 bytes of memory for each of its bytes.
    const auto read = json::read_document(reply_text);
    if (!read || !read->is_object()) {
        return failure;
    }
    const nlohmann::json& reply = *read;
    const auto code = reply.find("code");
    if (code == reply.end() || !code->is_string()) {
        return failure;
    }
    const auto& text = code->get_ref<const std::string&>();
    if (text == "success") {
        const auto result = reply.find("result");
        if (result != reply.end() && result->is_string()) {
            return {.result = result->get<std::string>()};
        }
        return {};
    }
    if (text == info_code::token_limit_exceeded || text == info_code::general_system_error ||
        text == info_code::missing_subscription) {
        return {.info_code = text};
    }
    return failure;
}

} // namespace corvella::api
