#pragma once

#include <optional>
#include <string_view>

// What the user is told when an action ends in a refusal or a failure: the words of the page's toast for
// the info code, taken from the one table the page is built from.
namespace corvella::api {

struct InfoMessageText {
    std::string_view title;
    std::string_view description;
};

// The toast's title and description for an info code; nothing for "success" and any other text.
std::optional<InfoMessageText> info_message_text(std::string_view code);

} // namespace corvella::api
