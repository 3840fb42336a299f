/*
 * Turns Settings into JSON and reads them back. settings_to_value builds the ordered object that
 * settings_to_json dumps. parse_settings_text and settings_command_arg both run a json::Reader
 * over an event stream into read_settings, which picks the object reader or the array reader from
 * the first event. Only the text path then calls reader.finish to check what follows the value.
 */
#include "settings/settings.hpp"

#include <optional>

namespace corvella {
namespace {

// The type name that invalid_type reports when the first event opens neither an object nor an
// array.
constexpr std::string_view record_name = "struct Settings";

// Runs after BeginObject has been consumed. It takes one key event with next(), and the reader
// call chosen for that key then consumes its value; this repeats until EndObject. A missing
// sound_enabled or cursor_enabled fails at the closing brace, while a missing system_prompt
// becomes default_system_prompt().
json::Result<Settings> read_settings_object(json::Reader& reader)
{
    std::optional<bool> sound_enabled;
    std::optional<bool> cursor_enabled;
    std::optional<std::string> system_prompt;
    for (;;) {
        auto event = reader.next();
        if (!event) {
            return std::unexpected(event.error());
        }
        const json::Event& current = **event;
        if (current.type == json::EventType::EndObject) {
            if (!sound_enabled) {
                return std::unexpected(reader.missing_field(current, "sound_enabled"));
            }
            if (!cursor_enabled) {
                return std::unexpected(reader.missing_field(current, "cursor_enabled"));
            }
            return Settings{
                .sound_enabled = *sound_enabled,
                .cursor_enabled = *cursor_enabled,
                .system_prompt = system_prompt ? std::move(*system_prompt) : default_system_prompt(),
            };
        }
        // Only keys and the closing brace come at this level of a well-formed object.
        auto read_member = [&]<typename T>(std::optional<T>& slot, auto read) -> json::Result<void> {
            // A known key that appears a second time fails with duplicate_field, even when both
            // values are equal. Unknown keys go to skip_value every time and get no such check.
            if (slot) {
                return std::unexpected(reader.duplicate_field(current, current.text));
            }
            auto value = read();
            if (!value) {
                return std::unexpected(value.error());
            }
            slot = std::move(*value);
            return {};
        };
        json::Result<void> member;
        if (current.text == "sound_enabled") {
            member = read_member(sound_enabled, [&] { return reader.read_bool(); });
        } else if (current.text == "cursor_enabled") {
            member = read_member(cursor_enabled, [&] { return reader.read_bool(); });
        } else if (current.text == "system_prompt") {
            member = read_member(system_prompt, [&] { return reader.read_string(); });
        } else {
            member = reader.skip_value();
        }
        if (!member) {
            return std::unexpected(member.error());
        }
    }
}

// Positions are fixed: 0 is sound, 1 is cursor, 2 is the prompt. peek shows a closing bracket
// before anything is consumed. For example, [true,false] meets EndArray at index 2, consumes it
// and keeps the prompt that Settings defaults to. [true] meets it at index 1 and fails with
// invalid_length.
json::Result<Settings> read_settings_array(json::Reader& reader)
{
    Settings settings;
    for (std::size_t index = 0; index < 3; ++index) {
        auto event = reader.peek();
        if (!event) {
            return std::unexpected(event.error());
        }
        if ((*event)->type == json::EventType::EndArray) {
            if (index < 2) {
                return std::unexpected(reader.invalid_length(**event, index, "struct Settings with 3 elements"));
            }
            reader.next();
            return settings; // the base instruction may be left out
        }
        if (index == 2) {
            auto prompt = reader.read_string();
            if (!prompt) {
                return std::unexpected(prompt.error());
            }
            settings.system_prompt = std::move(*prompt);
        } else {
            auto flag = reader.read_bool();
            if (!flag) {
                return std::unexpected(flag.error());
            }
            (index == 0 ? settings.sound_enabled : settings.cursor_enabled) = *flag;
        }
    }
    // After three elements have been read, end_fixed_array(3) has to close the array.
    if (auto end = reader.end_fixed_array(3); !end) {
        return std::unexpected(end.error());
    }
    return settings;
}

json::Result<Settings> read_settings(json::Reader& reader)
{
    auto event = reader.next();
    if (!event) {
        return std::unexpected(event.error());
    }
    switch ((*event)->type) {
    case json::EventType::BeginObject:
        return read_settings_object(reader);
    case json::EventType::BeginArray:
        return read_settings_array(reader);
    default:
        return std::unexpected(reader.invalid_type(**event, record_name));
    }
}

} // namespace

std::string default_system_prompt()
{
    return "Don't explain anything and be as succint as possible. Don't use any formatting only if you are "
           "explicitly asked to.";
}

// ordered_json keeps members in insertion order, so the written text always lists sound_enabled,
// then cursor_enabled, then system_prompt.
nlohmann::ordered_json settings_to_value(const Settings& settings)
{
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["sound_enabled"] = settings.sound_enabled;
    value["cursor_enabled"] = settings.cursor_enabled;
    value["system_prompt"] = settings.system_prompt;
    return value;
}

std::string settings_to_json(const Settings& settings)
{
    return settings_to_value(settings).dump();
}

json::Result<Settings> parse_settings_text(std::string_view text)
{
    json::EventStream stream = json::events_from_text(text);
    json::Reader reader(stream);
    auto settings = read_settings(reader);
    // A read error returns before finish, so text after a bad value is never looked at.
    if (!settings) {
        return settings;
    }
    if (auto rest = reader.finish(); !rest) {
        return std::unexpected(rest.error());
    }
    return settings;
}

// The value is read with no reader.finish step after it.
json::Result<Settings> settings_command_arg(const nlohmann::json& value)
{
    json::EventStream stream = json::events_from_value(value);
    json::Reader reader(stream);
    return read_settings(reader);
}

} // namespace corvella
