#include "commands/commands.hpp"

#include <array>
#include <filesystem>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "json/events.hpp"
#include "json/reader.hpp"
#include "keys/hotkey.hpp"
#include "settings/token_file.hpp"
#include "shortcuts/shortcut_prompt.hpp"

namespace corvella {
namespace {

using Arguments = nlohmann::json;
using Answer = nlohmann::ordered_json;

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view message)
{
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, message);
}

// A text argument: a JSON string taken unchanged.
json::Result<std::string> string_arg(const Arguments& value)
{
    json::EventStream stream = json::events_from_value(value);
    json::Reader reader(stream);
    return reader.read_string();
}

// The argument `key` of a call of `command`, read with `read` (one of the strict readers).
template <typename Read>
auto read_argument(std::string_view command, std::string_view key, const Arguments& arguments, Read read)
    -> std::expected<typename std::invoke_result_t<Read, const Arguments&>::value_type, std::string>
{
    const auto found = arguments.is_object() ? arguments.find(key) : arguments.end();
    if (found == arguments.end()) {
        return std::unexpected(
            invalid_args_text(key, command, fmt::format("command {} missing required key {}", command, key)));
    }
    auto value = read(*found);
    if (!value) {
        return std::unexpected(invalid_args_text(key, command, value.error().display()));
    }
    return std::move(*value);
}

// Runs `body` on the application state under its lock, which is released when the body ends, however
// it ends (a body that throws leaves the state marked unusable). A missing or unusable state refuses.
template <typename Body>
auto with_state(App& app, Body&& body) -> std::invoke_result_t<Body, AppState&>
{
    const std::shared_ptr<SharedState> shared = app.state();
    if (!shared) {
        return std::unexpected(std::string(internal_app_error));
    }
    auto lock = shared->lock();
    if (!lock) {
        return std::unexpected(std::string(internal_app_error));
    }
    return std::forward<Body>(body)(**lock);
}

// The bodies.

CommandAnswer save_settings(App& app, Settings settings)
{
    return with_state(app, [&](AppState& state) -> CommandAnswer {
        // The new record is current even when the write fails.
        if (auto saved = state.settings_manager.save(std::move(settings)); !saved) {
            return std::unexpected(saved.error().display());
        }
        return Answer();
    });
}

CommandAnswer update_shortcuts(App& app, std::vector<ShortcutPrompt> list)
{
    return with_state(app, [&](AppState& state) -> CommandAnswer {
        state.shortcut_manager.set_shortcuts(std::move(list));
        if (auto saved = state.shortcut_manager.save(); !saved) {
            return std::unexpected(saved.error().display());
        }
        return Answer();
    });
}

// The token file is read and written outside the state's lock: the key lookup behind it may wait on the
// Secret Service, and the file is replaced atomically, so a reader sees the old token or the new one.
std::expected<std::filesystem::path, std::string> config_dir_of(App& app)
{
    return with_state(app, [](AppState& state) -> std::expected<std::filesystem::path, std::string> {
        return state.settings_manager.config_dir;
    });
}

// An empty token signs out: the file goes, so that no shortcut acts for the account any more.
CommandAnswer save_token_local(App& app, std::string_view token)
{
    const auto folder = config_dir_of(app);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    if (auto written = token.empty() ? remove_token_file(*folder) : write_token_file(*folder, token); !written) {
        return std::unexpected(written.error().display());
    }
    return Answer();
}

CommandAnswer fetch_shortcuts(App& app)
{
    return with_state(app, [](AppState& state) -> CommandAnswer {
        return fetch_shortcuts_result_json(state.shortcut_manager.fetch_shortcuts());
    });
}

// The handlers: each reads its one argument, then runs its body. `name` is the name as called, which
// the argument errors quote (save_settings and update_settings share a handler).
using Handler = CommandAnswer (*)(App& app, std::string_view name, const Arguments& arguments);

CommandAnswer handle_load_settings(App& app, std::string_view /*name*/, const Arguments& /*arguments*/)
{
    auto settings = load_settings(app);
    if (!settings) {
        return std::unexpected(std::move(settings.error()));
    }
    return settings_to_value(*settings);
}

CommandAnswer handle_save_settings(App& app, std::string_view name, const Arguments& arguments)
{
    auto settings = read_argument(name, "settings", arguments, settings_command_arg);
    if (!settings) {
        return std::unexpected(std::move(settings.error()));
    }
    return save_settings(app, std::move(*settings));
}

CommandAnswer handle_update_shortcuts(App& app, std::string_view name, const Arguments& arguments)
{
    auto list = read_argument(name, "shortcuts", arguments, shortcuts_command_arg);
    if (!list) {
        return std::unexpected(std::move(list.error()));
    }
    return update_shortcuts(app, std::move(*list));
}

CommandAnswer handle_save_token_local(App& app, std::string_view name, const Arguments& arguments)
{
    auto token = read_argument(name, "token", arguments, string_arg);
    if (!token) {
        return std::unexpected(std::move(token.error()));
    }
    return save_token_local(app, *token);
}

CommandAnswer handle_load_token_local(App& app, std::string_view /*name*/, const Arguments& /*arguments*/)
{
    auto token = load_token_local(app);
    if (!token) {
        return std::unexpected(std::move(token.error()));
    }
    return Answer(std::move(*token));
}

CommandAnswer handle_fetch_shortcuts(App& app, std::string_view /*name*/, const Arguments& /*arguments*/)
{
    return fetch_shortcuts(app);
}

// No state: the list is only compared, never stored.
CommandAnswer handle_has_duplicates(App& /*app*/, std::string_view name, const Arguments& arguments)
{
    auto list = read_argument(name, "shortcuts", arguments, shortcuts_command_arg);
    if (!list) {
        return std::unexpected(std::move(list.error()));
    }
    const std::size_t given = list->size();
    return Answer(dedupe_shortcuts(std::move(*list)).size() < given);
}

// No state; the parse error's text is not answered. A text that parses but needs a modifier is no valid
// shortcut either: it would take a typing key from every program.
CommandAnswer handle_is_shortcut_valid(App& /*app*/, std::string_view name, const Arguments& arguments)
{
    auto text = read_argument(name, "shortcut", arguments, string_arg);
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    return Answer(!shortcut_problem(*text).has_value());
}

// No state: why `is_shortcut_valid` answers false for a text, or null when it answers true.
CommandAnswer handle_shortcut_problem(App& /*app*/, std::string_view name, const Arguments& arguments)
{
    auto text = read_argument(name, "shortcut", arguments, string_arg);
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    const auto problem = shortcut_problem(*text);
    return problem ? Answer(std::string(shortcut_problem_word(*problem))) : Answer();
}

// What the last registration pass left unregistered (the pass at start-up runs before the page exists).
CommandAnswer handle_unregistered_shortcuts(App& app, std::string_view /*name*/, const Arguments& /*arguments*/)
{
    return with_state(app, [](AppState& state) -> CommandAnswer {
        return unregistered_shortcuts_json(state.unregistered);
    });
}

struct Command {
    std::string_view name;
    Handler handler;
};

constexpr std::array<Command, 11> commands = {{
    {"load_settings", handle_load_settings},
    {"save_settings", handle_save_settings},
    {"update_settings", handle_save_settings},
    {"update_shortcuts", handle_update_shortcuts},
    {"save_token_local", handle_save_token_local},
    {"load_token_local", handle_load_token_local},
    {"fetch_shortcuts", handle_fetch_shortcuts},
    {"has_duplicates", handle_has_duplicates},
    {"is_shortcut_valid", handle_is_shortcut_valid},
    {"shortcut_problem", handle_shortcut_problem},
    {"unregistered_shortcuts", handle_unregistered_shortcuts},
}};

constexpr std::array<std::string_view, commands.size()> names = [] {
    std::array<std::string_view, commands.size()> list{};
    for (std::size_t index = 0; index < commands.size(); ++index) {
        list[index] = commands[index].name;
    }
    return list;
}();

} // namespace

std::span<const std::string_view> command_names()
{
    return names;
}

std::optional<CommandAnswer> dispatch_command(App& app, std::string_view name, const nlohmann::json& arguments)
{
    for (const Command& command : commands) {
        if (command.name == name) {
            return command.handler(app, name, arguments);
        }
    }
    return std::nullopt;
}

std::string command_not_found_text(std::string_view name)
{
    return fmt::format("Command {} not found", name);
}

std::expected<Settings, std::string> load_settings(App& app)
{
    return with_state(app, [](AppState& state) -> std::expected<Settings, std::string> {
        return state.settings_manager.settings;
    });
}

std::expected<std::string, std::string> load_token_local(App& app)
{
    auto token = stored_token(app);
    if (!token) {
        return std::unexpected(std::move(token.error().text));
    }
    return std::move(*token);
}

std::expected<std::string, TokenUnavailable> stored_token(App& app)
{
    const auto folder = config_dir_of(app);
    if (!folder) {
        return std::unexpected(TokenUnavailable{.signed_out = false, .text = folder.error()});
    }
    auto token = read_token_file(*folder);
    if (!token) {
        return std::unexpected(TokenUnavailable{.signed_out = token.error().kind == IoErrorKind::NotFound,
                                                .text = token.error().display()});
    }
    if (token->empty()) {
        return std::unexpected(TokenUnavailable{.signed_out = true, .text = std::string(not_signed_in)});
    }
    return std::move(*token);
}

std::expected<void, std::string> forget_token_if_unchanged(App& app, std::string_view token)
{
    const auto folder = config_dir_of(app);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    if (const auto now = read_token_file(*folder); now && *now == token) {
        if (auto removed = remove_token_file(*folder); !removed) {
            return std::unexpected(removed.error().display());
        }
    }
    return {};
}

} // namespace corvella
