#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/reader.hpp"

namespace corvella {

// The base instruction put before every shortcut's prompt when the user has not written another.
std::string default_system_prompt();

// The user's settings. Handed out whole, as copies.
struct Settings {
    bool sound_enabled = true;
    bool cursor_enabled = true;
    std::string system_prompt = default_system_prompt();

    static Settings defaults() { return {}; }
    bool operator==(const Settings&) const = default;
};

// {"sound_enabled":true,"cursor_enabled":true,"system_prompt":"..."}: compact, members in this order,
// no line break at the end. The form of settings.json and of the settings the page loads.
std::string settings_to_json(const Settings& settings);
nlohmann::ordered_json settings_to_value(const Settings& settings);

// Reads settings.json's text: an object (members in any order, others skipped, each at most once;
// `system_prompt` may be left out) or the array form [sound, cursor, prompt?]. Only white space
// may follow the value.
json::Result<Settings> parse_settings_text(std::string_view text);

// Reads the settings a command was given (a value already read by the shell).
json::Result<Settings> settings_command_arg(const nlohmann::json& value);

} // namespace corvella
