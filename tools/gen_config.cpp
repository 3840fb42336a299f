// Turns config/app.json into the C++ that defines corvella::config::detail::context_from_data(), so that the
// program carries its configuration and reads no file for it at run time.
//
// Usage: gen_config <app.json> <output.cpp>
//
// Every key of every section must be present and known: a property left out or misspelt fails the build.
// A string may name a build setting as ${api_origin}, ${updater_pubkey} or ${version}; the generated code
// takes it from build_settings.hpp.

#include "generated_files.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/semantic_version.hpp"

namespace {

using corvella::tools::cpp_literal;

using nlohmann::json;

enum class Kind {
    String,
    Version, // a string that must be a constant: a literal or one whole build setting
    Bool,
    Int,
    OptionalInt,
    OptionalBool,
    OptionalString,
    StringList,
    StringPairs, // an object of strings, kept in key order
    OptionalTheme,
    OptionalBackgroundThrottling,
    TitleBarStyle,
};

struct Field {
    std::string_view key;
    std::string_view member; // the member that takes the value, relative to the section's object
    Kind kind;
};

struct EnumValue {
    std::string_view text;
    std::string_view enumerator;
};

constexpr EnumValue theme_values[] = {{"light", "Theme::Light"}, {"dark", "Theme::Dark"}};
constexpr EnumValue throttling_values[] = {{"disabled", "BackgroundThrottling::Disabled"},
                                           {"suspend", "BackgroundThrottling::Suspend"},
                                           {"throttle", "BackgroundThrottling::Throttle"}};
constexpr EnumValue title_bar_values[] = {{"standard", "TitleBarStyle::Standard"},
                                          {"transparent", "TitleBarStyle::Transparent"},
                                          {"overlay", "TitleBarStyle::Overlay"}};

struct BuildSetting {
    std::string_view name;
    std::string_view expression;
};

constexpr BuildSetting build_settings[] = {
    {"api_origin", "build::api_origin"},
    {"updater_pubkey", "build::updater_pubkey"},
    {"version", "build::version"},
};

constexpr Field identity_fields[] = {
    {"product_name", "product_name", Kind::String},
    {"version", "version", Kind::Version},
    {"identifier", "identifier", Kind::String},
};

// The package's name and version are derived from the identity when the context is built.
constexpr Field package_fields[] = {
    {"description", "description", Kind::String},
    {"package_name", "package_name", Kind::String},
};

constexpr Field window_fields[] = {
    {"label", "label", Kind::String},
    {"create_at_startup", "create_at_startup", Kind::Bool},
    {"page", "page", Kind::String},
    {"title", "title", Kind::String},
    {"width", "width", Kind::Int},
    {"height", "height", Kind::Int},
    {"x", "x", Kind::OptionalInt},
    {"y", "y", Kind::OptionalInt},
    {"centered", "centered", Kind::Bool},
    {"min_width", "min_width", Kind::OptionalInt},
    {"min_height", "min_height", Kind::OptionalInt},
    {"max_width", "max_width", Kind::OptionalInt},
    {"max_height", "max_height", Kind::OptionalInt},
    {"resizable", "resizable", Kind::Bool},
    {"maximizable", "maximizable", Kind::Bool},
    {"minimizable", "minimizable", Kind::Bool},
    {"closable", "closable", Kind::Bool},
    {"fullscreen", "fullscreen", Kind::Bool},
    {"maximized", "maximized", Kind::Bool},
    {"focused", "focused", Kind::Bool},
    {"visible", "visible", Kind::Bool},
    {"decorations", "decorations", Kind::Bool},
    {"transparent", "transparent", Kind::Bool},
    {"shadow", "shadow", Kind::Bool},
    {"always_on_top", "always_on_top", Kind::Bool},
    {"always_on_bottom", "always_on_bottom", Kind::Bool},
    {"visible_on_all_workspaces", "visible_on_all_workspaces", Kind::Bool},
    {"content_protected", "content_protected", Kind::Bool},
    {"skip_taskbar", "skip_taskbar", Kind::Bool},
    {"theme", "theme", Kind::OptionalTheme},
    {"background_color", "background_color", Kind::OptionalString},
    {"window_effects", "window_effects", Kind::StringList},
    {"parent", "parent", Kind::OptionalString},
    {"window_class_name", "window_class_name", Kind::OptionalString},
    {"file_drops_handled", "file_drops_handled", Kind::Bool},
    {"user_agent", "user_agent", Kind::OptionalString},
    {"additional_webview_arguments", "additional_webview_arguments", Kind::StringList},
    {"proxy_url", "proxy_url", Kind::OptionalString},
    {"private_browsing", "private_browsing", Kind::Bool},
    {"zoom_hotkeys", "zoom_hotkeys", Kind::Bool},
    {"browser_extensions", "browser_extensions", Kind::Bool},
    {"https_scheme", "https_scheme", Kind::Bool},
    {"developer_tools", "developer_tools", Kind::OptionalBool},
    {"background_throttling", "background_throttling", Kind::OptionalBackgroundThrottling},
    {"title_bar_style", "title_bar_style", Kind::TitleBarStyle},
    {"hidden_title", "hidden_title", Kind::Bool},
    {"tabbing_identifier", "tabbing_identifier", Kind::OptionalString},
    {"first_click_activation", "first_click_activation", Kind::Bool},
};

constexpr Field app_fields[] = {
    {"tray_icon", "tray_icon", Kind::OptionalString},
    {"global_script_interface", "global_script_interface", Kind::Bool},
};

constexpr Field security_fields[] = {
    {"content_security_policy", "content_security_policy", Kind::OptionalString},
    {"development_content_security_policy", "development_content_security_policy", Kind::OptionalString},
    {"freeze_prototypes", "freeze_prototypes", Kind::Bool},
    {"extra_response_headers", "extra_response_headers", Kind::StringPairs},
    {"local_files_served", "local_files_served", Kind::Bool},
    {"local_file_paths", "local_file_paths", Kind::StringList},
    {"isolation_page", "isolation_page", Kind::OptionalString},
    {"capabilities", "capabilities", Kind::StringList},
};

constexpr Field bundle_fields[] = {
    {"icons", "bundle_icons", Kind::StringList},
};

constexpr std::string_view top_level_keys[] = {"identity", "package", "windows", "app",
                                               "security", "updater", "bundle"};

// Writes the generated code; collects every problem of the data rather than stopping at the first.
struct Generator {
    std::vector<std::string> m_errors;
    std::string m_body;

    void fail(std::string_view where, std::string_view what)
    {
        m_errors.push_back(fmt::format("{}: {}", where, what));
    }

    void line(std::string_view text)
    {
        m_body += "    ";
        m_body += text;
        m_body += '\n';
    }

    // Checks that `object` has exactly the keys of `fields` and assigns each to `target` + member.
    void section(const json& object, std::string_view where, std::span<const Field> fields, std::string_view target)
    {
        if (!object.is_object()) {
            fail(where, "expected an object");
            return;
        }
        for (const auto& [key, value] : object.items()) {
            if (std::ranges::none_of(fields, [&key](const Field& field) { return field.key == key; })) {
                fail(fmt::format("{}.{}", where, key), "unknown key");
            }
        }
        for (const Field& field : fields) {
            const std::string field_where = fmt::format("{}.{}", where, field.key);
            if (!object.contains(field.key)) {
                fail(field_where, "missing: every property is stated, even when it is not set");
                continue;
            }
            if (auto expression = value_expression(object.at(field.key), field.kind, field_where)) {
                line(fmt::format("{}{} = {};", target, field.member, *expression));
            }
        }
    }

    std::optional<std::string> value_expression(const json& value, Kind kind, const std::string& where)
    {
        switch (kind) {
        case Kind::String:
            if (!value.is_string()) {
                fail(where, "expected a string");
                return std::nullopt;
            }
            return string_expression(value.get<std::string>(), where);
        case Kind::Version:
            return version_expression(value, where);
        case Kind::Bool:
            if (!value.is_boolean()) {
                fail(where, "expected true or false");
                return std::nullopt;
            }
            return value.get<bool>() ? "true" : "false";
        case Kind::Int:
            return int_expression(value, where);
        case Kind::OptionalInt:
            return value.is_null() ? std::optional<std::string>("std::nullopt") : int_expression(value, where);
        case Kind::OptionalBool:
            if (value.is_null()) {
                return "std::nullopt";
            }
            return value_expression(value, Kind::Bool, where);
        case Kind::OptionalString:
            if (value.is_null()) {
                return "std::nullopt";
            }
            if (auto text = value_expression(value, Kind::String, where)) {
                return fmt::format("std::string({})", *text);
            }
            return std::nullopt;
        case Kind::StringList:
            return string_list_expression(value, where);
        case Kind::StringPairs:
            return string_pairs_expression(value, where);
        case Kind::OptionalTheme:
            return value.is_null() ? std::optional<std::string>("std::nullopt")
                                   : enum_expression(value, theme_values, where);
        case Kind::OptionalBackgroundThrottling:
            return value.is_null() ? std::optional<std::string>("std::nullopt")
                                   : enum_expression(value, throttling_values, where);
        case Kind::TitleBarStyle:
            return enum_expression(value, title_bar_values, where);
        }
        return std::nullopt;
    }

    std::optional<std::string> int_expression(const json& value, const std::string& where)
    {
        if (!value.is_number_integer()) {
            fail(where, "expected a whole number");
            return std::nullopt;
        }
        const auto number = value.get<std::int64_t>();
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
            fail(where, "the number is out of range");
            return std::nullopt;
        }
        return std::to_string(number);
    }

    std::optional<std::string> enum_expression(const json& value, std::span<const EnumValue> values,
                                               const std::string& where)
    {
        if (value.is_string()) {
            const auto text = value.get<std::string>();
            for (const EnumValue& candidate : values) {
                if (candidate.text == text) {
                    return std::string(candidate.enumerator);
                }
            }
        }
        std::string allowed;
        for (const EnumValue& candidate : values) {
            allowed += fmt::format("{}\"{}\"", allowed.empty() ? "" : ", ", candidate.text);
        }
        fail(where, fmt::format("expected one of {}", allowed));
        return std::nullopt;
    }

    // A literal version is checked here; a build setting when the generated code is compiled, so it must be
    // a constant expression.
    std::optional<std::string> version_expression(const json& value, const std::string& where)
    {
        if (!value.is_string()) {
            fail(where, "expected a string");
            return std::nullopt;
        }
        const auto text = value.get<std::string>();
        std::string constant;
        if (text.starts_with("${")) {
            const auto setting = find_setting(text.substr(2, text.find('}') - 2));
            if (!setting || text != fmt::format("${{{}}}", setting->name)) {
                fail(where, "expected a literal version or one whole build setting such as ${version}");
                return std::nullopt;
            }
            constant = std::string(setting->expression);
        } else if (text.find("${") != std::string::npos) {
            fail(where, "expected a literal version or one whole build setting such as ${version}");
            return std::nullopt;
        } else if (auto parsed = corvella::config::parse_semantic_version(text); !parsed) {
            fail(where, fmt::format("\"{}\" is not a semantic version: {}", text, parsed.error()));
            return std::nullopt;
        } else {
            constant = cpp_literal(text);
        }
        line(fmt::format("static_assert(parse_semantic_version({}).has_value(), {});", constant,
                         cpp_literal(fmt::format("{} is not a semantic version", where))));
        return fmt::format("std::string({})", constant);
    }

    std::optional<std::string> string_list_expression(const json& value, const std::string& where)
    {
        if (!value.is_array()) {
            fail(where, "expected a list of strings");
            return std::nullopt;
        }
        std::string expression = "{";
        for (std::size_t index = 0; index < value.size(); ++index) {
            const std::string item_where = fmt::format("{}[{}]", where, index);
            if (!value[index].is_string()) {
                fail(item_where, "expected a string");
                continue;
            }
            if (auto item = string_expression(value[index].get<std::string>(), item_where)) {
                expression += fmt::format("{}{}", index == 0 ? "" : ", ", *item);
            }
        }
        return expression + "}";
    }

    std::optional<std::string> string_pairs_expression(const json& value, const std::string& where)
    {
        if (!value.is_object()) {
            fail(where, "expected an object of strings");
            return std::nullopt;
        }
        std::string expression = "{";
        for (const auto& [key, item] : value.items()) {
            const std::string item_where = fmt::format("{}.{}", where, key);
            if (!item.is_string()) {
                fail(item_where, "expected a string");
                continue;
            }
            if (auto text = string_expression(item.get<std::string>(), item_where)) {
                expression += fmt::format("{}{{{}, {}}}", expression.size() == 1 ? "" : ", ", cpp_literal(key), *text);
            }
        }
        return expression + "}";
    }

    std::optional<std::string> json_expression(const json& value, const std::string& where)
    {
        switch (value.type()) {
        case json::value_t::null:
            return "nullptr";
        case json::value_t::boolean:
            return value.get<bool>() ? "true" : "false";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return fmt::format("nlohmann::json({})", value.dump());
        case json::value_t::number_float:
            return fmt::format("nlohmann::json({:.17g})", value.get<double>());
        case json::value_t::string:
            if (auto text = string_expression(value.get<std::string>(), where)) {
                return fmt::format("nlohmann::json({})", *text);
            }
            return std::nullopt;
        case json::value_t::array: {
            std::string expression = "nlohmann::json::array({";
            for (std::size_t index = 0; index < value.size(); ++index) {
                if (auto item = json_expression(value[index], fmt::format("{}[{}]", where, index))) {
                    expression += fmt::format("{}{}", index == 0 ? "" : ", ", *item);
                }
            }
            return expression + "})";
        }
        case json::value_t::object: {
            std::string expression = "nlohmann::json::object({";
            bool first = true;
            for (const auto& [key, item] : value.items()) {
                if (auto member = json_expression(item, fmt::format("{}.{}", where, key))) {
                    expression += fmt::format("{}{{{}, {}}}", first ? "" : ", ", cpp_literal(key), *member);
                    first = false;
                }
            }
            return expression + "})";
        }
        default:
            fail(where, "a value that JSON text cannot hold");
            return std::nullopt;
        }
    }

    // A string with its build settings replaced by the constants of build_settings.hpp.
    std::optional<std::string> string_expression(const std::string& text, const std::string& where)
    {
        std::vector<std::string> parts;
        std::size_t position = 0;
        while (position < text.size()) {
            const std::size_t open = text.find("${", position);
            if (open == std::string::npos) {
                parts.push_back(cpp_literal(text.substr(position)));
                break;
            }
            if (open > position) {
                parts.push_back(cpp_literal(text.substr(position, open - position)));
            }
            const std::size_t close = text.find('}', open);
            if (close == std::string::npos) {
                fail(where, "a \"${\" without its \"}\"");
                return std::nullopt;
            }
            const auto setting = find_setting(text.substr(open + 2, close - open - 2));
            if (!setting) {
                fail(where, fmt::format("unknown build setting {}", text.substr(open, close - open + 1)));
                return std::nullopt;
            }
            parts.emplace_back(setting->expression);
            position = close + 1;
        }
        if (parts.empty()) {
            return "\"\"";
        }
        if (parts.size() == 1 && parts[0].starts_with('"')) {
            return parts[0];
        }
        std::string expression = "(std::string()";
        for (const std::string& part : parts) {
            expression += " + " + part;
        }
        return expression + ")";
    }

    static std::optional<BuildSetting> find_setting(std::string_view name)
    {
        for (const BuildSetting& setting : build_settings) {
            if (setting.name == name) {
                return setting;
            }
        }
        return std::nullopt;
    }

};

std::string generate(const json& document, Generator& generator)
{
    if (!document.is_object()) {
        generator.fail("the document", "expected an object");
        return {};
    }
    for (const auto& [key, value] : document.items()) {
        if (std::ranges::find(top_level_keys, key) == std::end(top_level_keys)) {
            generator.fail(key, "unknown key");
        }
    }
    for (const std::string_view key : top_level_keys) {
        if (!document.contains(key)) {
            generator.fail(key, "missing");
        }
    }
    if (!generator.m_errors.empty()) {
        return {};
    }

    generator.section(document.at("identity"), "identity", identity_fields, "context.identity.");
    generator.section(document.at("package"), "package", package_fields, "context.package.");

    const json& windows = document.at("windows");
    if (!windows.is_array() || windows.empty()) {
        generator.fail("windows", "expected a list of at least one window entry");
    } else {
        std::vector<std::string> labels;
        for (std::size_t index = 0; index < windows.size(); ++index) {
            const std::string where = fmt::format("windows[{}]", index);
            const json& entry = windows[index];
            if (entry.is_object() && entry.contains("label") && entry.at("label").is_string()) {
                const auto label = entry.at("label").get<std::string>();
                if (std::ranges::find(labels, label) != labels.end()) {
                    generator.fail(where, fmt::format("a second window labelled \"{}\"", label));
                }
                labels.push_back(label);
            }
            generator.line("{");
            generator.line("    WindowEntry& window = context.windows.emplace_back();");
            generator.section(entry, where, window_fields, "    window.");
            generator.line("}");
        }
    }

    generator.section(document.at("app"), "app", app_fields, "context.app.");
    generator.section(document.at("security"), "security", security_fields, "context.security.");
    if (!document.at("updater").is_object()) {
        generator.fail("updater", "expected an object");
    } else if (auto updater = generator.json_expression(document.at("updater"), "updater")) {
        generator.line(fmt::format("context.updater = {};", *updater));
    }
    generator.section(document.at("bundle"), "bundle", bundle_fields, "context.");

    return fmt::format(R"(// Generated by tools/gen_config from config/app.json. Do not edit.
#include "build_settings.hpp"
#include "config/app_config.hpp"

namespace corvella::config::detail {{

AppContext context_from_data()
{{
    AppContext context;
{}    return context;
}}

}} // namespace corvella::config::detail
)",
                       generator.m_body);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: gen_config <app.json> <output.cpp>\n", stderr);
        return 2;
    }
    const std::string input_path = argv[1];
    std::ifstream input(input_path);
    if (!input) {
        std::fprintf(stderr, "%s: cannot be read\n", input_path.c_str());
        return 1;
    }
    std::stringstream text;
    text << input.rdbuf();
    const json document = json::parse(text.str(), nullptr, false);
    if (document.is_discarded()) {
        std::fprintf(stderr, "%s: not valid JSON\n", input_path.c_str());
        return 1;
    }

    Generator generator;
    const std::string code = generate(document, generator);
    if (!generator.m_errors.empty()) {
        for (const std::string& error : generator.m_errors) {
            std::fprintf(stderr, "%s: %s\n", input_path.c_str(), error.c_str());
        }
        return 1;
    }

    std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
    output << code;
    if (!output.flush()) {
        std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
        return 1;
    }
    return 0;
}
