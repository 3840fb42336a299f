/*
 * Turns the bridge's JSON message into a `PageRequest`, checking the type of each field. Malformed
 * JSON and anything that is not an object read as "unknown request". Only the reader's too-deep
 * error is passed on with its own text. `string_member` is shared with `string_argument`: absent
 * or null gives the fallback, and any other type gives the caller's failure text.
 */
#include "platform/shell/page_request.hpp"

#include "json/document.hpp"

namespace corvella::shell {
namespace {

constexpr std::string_view unknown_request = "unknown request";

// A member that must be a string: absent gives `fallback`, any other type fails.
std::expected<std::string, std::string> string_member(const nlohmann::json& object, std::string_view name,
                                                      std::string_view fallback, std::string_view failure)
{
    const auto found = object.find(name);
    // Null counts as absent: {"kind": null} reads as kind "", which matches neither kind and is
    // refused.
    if (found == object.end() || found->is_null()) {
        return std::string(fallback);
    }
    if (!found->is_string()) {
        return std::unexpected(std::string(failure));
    }
    return found->get<std::string>();
}

} // namespace

std::expected<PageRequest, std::string> read_page_request(std::string_view message_json)
{
    // A lone surrogate is text the page's JSON allows. The nesting is bounded: every copy of the
    // request's values below walks them level by level.
    const std::optional<std::string> mended = json::mend_lone_surrogates(message_json);
    // When nothing needed mending, the message is read as it came.
    auto read = json::read_document(mended ? std::string_view(*mended) : message_json);
    // Any other read error falls through to a null document, which is refused below as not an
    // object.
    if (!read && read.error().message == json::too_deep) {
        return std::unexpected(read.error().display());
    }
    const nlohmann::json message = read ? std::move(*read) : nlohmann::json();
    if (!message.is_object()) {
        return std::unexpected(std::string(unknown_request));
    }
    auto kind = string_member(message, "kind", "", unknown_request);
    if (!kind) {
        return std::unexpected(kind.error());
    }
    PageRequest request;
    // The id is kept as the page sent it, of any type; when absent it stays null.
    if (const auto id = message.find("id"); id != message.end()) {
        request.id = *id;
    }
    if (*kind == "invoke") {
        const auto name = message.find("command");
        // Unlike a facility call, an invoke must name its command as a string.
        if (name == message.end() || !name->is_string()) {
            return std::unexpected(std::string(unknown_request));
        }
        request.kind = PageRequest::Kind::Invoke;
        request.command = name->get<std::string>();
        const auto arguments = message.find("args");
        // Invoke arguments keep any type, an array or a number included; only absent ones become
        // {}.
        request.arguments = arguments != message.end() ? *arguments : nlohmann::json::object();
        return request;
    }
    if (*kind == "facility") {
        auto facility = string_member(message, "facility", "", unknown_request);
        auto command = string_member(message, "command", "", unknown_request);
        // A wrong type in either field gives the generic text, not the member's own.
        if (!facility || !command) {
            return std::unexpected(std::string(unknown_request));
        }
        request.kind = PageRequest::Kind::Facility;
        request.facility = std::move(*facility);
        request.command = std::move(*command);
        // Arguments that are not an object become {}, so facility calls can look up their members
        // without checking the type.
        const auto arguments = message.find("args");
        request.arguments =
            arguments != message.end() && arguments->is_object() ? *arguments : nlohmann::json::object();
        return request;
    }
    return std::unexpected(std::string(unknown_request));
}

std::expected<std::string, std::string> string_argument(const nlohmann::json& arguments, std::string_view name,
                                                        std::string_view fallback)
{
    // With no object to look in, every name reads as absent.
    if (!arguments.is_object()) {
        return std::string(fallback);
    }
    // For example, "text" holding 5 fails with "the argument text must be a string".
    return string_member(arguments, name, fallback, "the argument " + std::string(name) + " must be a string");
}

} // namespace corvella::shell
