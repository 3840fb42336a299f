#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "settings/settings.hpp"

// The commands the page calls. Each answers one JSON value or an error text that the page
// receives as the rejection of its call.
namespace corvella {

// A command's answer: the value (null for a command that returns nothing) or the error text. Ordered,
// so that objects keep the member order the page sees ({sound_enabled, cursor_enabled, system_prompt}).
using CommandAnswer = std::expected<nlohmann::ordered_json, std::string>;

// What a command that needs the application state answers when the state is missing or unusable (a
// holder of its lock failed while holding it).
inline constexpr std::string_view internal_app_error = "Internal app error";

// What `load_token_local` answers when no token is stored: never signed in, or signed out (an empty
// token is no sign-in either).
inline constexpr std::string_view not_signed_in = "Not signed in";

// The names, byte for byte as the page calls them.
std::span<const std::string_view> command_names();

// Runs one call of the page on the calling thread (the shell delivers them on the main thread):
// reads the command's one named argument from `arguments` (other members are ignored; null, or a
// value that is not an object, lacks every key), runs the body and answers. Nothing when `name` is
// none of them: the caller rejects the call with `command_not_found_text(name)`.
std::optional<CommandAnswer> dispatch_command(App& app, std::string_view name, const nlohmann::json& arguments);

// "Command {name} not found"
std::string command_not_found_text(std::string_view name);

// The bodies of `load_settings` and `load_token_local`, also called by the shortcut action task. Any
// thread: each takes and releases the state's lock itself, so the caller must not hold it. The token
// read blocks on the disk and possibly on the Secret Service. `load_token_local` never answers an empty
// token: that is `not_signed_in`.
std::expected<Settings, std::string> load_settings(App& app);
std::expected<std::string, std::string> load_token_local(App& app);

// Why `stored_token` has no token: none is stored (never signed in, signed out, an empty token), or one
// may be stored but cannot be read now (the state failed, the file refused by the system or not
// readable as a token). Only the first is a sign-out.
struct TokenUnavailable {
    bool signed_out = false;
    std::string text; // what `load_token_local` answers
};

// The body of `load_token_local`, telling absence from failure.
std::expected<std::string, TokenUnavailable> stored_token(App& app);

// Forgets the token as Logout does (the file goes), provided the file still holds `token`: a sign-in
// that came meanwhile keeps its own. Gives the failure's text when the file should go and cannot. Any
// thread.
std::expected<void, std::string> forget_token_if_unchanged(App& app, std::string_view token);

} // namespace corvella
