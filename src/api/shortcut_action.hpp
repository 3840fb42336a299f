#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "keys/hotkey.hpp"

// What the maker's shortcut action service is sent and what it answers.
namespace corvella::api {

// The path of the action on the service's origin.
inline constexpr std::string_view shortcut_action_path = "/api/shortcut-action";

// The base instruction, a line feed, the shortcut's prompt, a space and the clipboard text, with the white
// space (Unicode White_Space) at the beginning and the end of the whole removed.
std::string compose_prompt(std::string_view system_prompt, std::string_view shortcut_prompt,
                           std::string_view clipboard_text);

// {"prompt":"...","shortcut":"shift+control+KeyT"}: compact, `prompt` first, strings escaped as little as
// JSON allows.
std::string shortcut_action_request(std::string_view prompt, const Hotkey& shortcut);

// What an action ends with, read from the reply's text.
struct ActionOutcome {
    // The text to put on the clipboard (`code` "success" with a string `result`).
    std::optional<std::string> result;
    // The info code for the page: a refusal of the service, or general_system_error for anything else
    // that is not a success. Nothing for a success, with or without a usable result.
    std::optional<std::string> info_code;
};

// Decides on the reply: one JSON value (white space around it allowed, nothing else), of which only the
// object members `code` and `result` count; codes compare whole, byte for byte.
ActionOutcome read_shortcut_action_reply(std::string_view reply_text);

} // namespace corvella::api

// The info codes an action may end with; `notify_frontend` sends them and the page shows the matching toast.
namespace corvella::info_code {
inline constexpr std::string_view token_limit_exceeded = "token_limit_exceeded";
inline constexpr std::string_view general_system_error = "general_system_error";
inline constexpr std::string_view missing_subscription = "missing_subscription";
// The service's own, never a reply's: a release that found too many actions still waiting for the
// service, and (in the closing notification only; the page hears `force_logout`) an action that found
// no sign-in.
inline constexpr std::string_view still_waiting = "still_waiting";
inline constexpr std::string_view not_signed_in = "not_signed_in";
} // namespace corvella::info_code
