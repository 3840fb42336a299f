// Resolves the capability grants against the facilities' permission catalogues and writes the table of
// granted commands that corvella::grants checks at run time.
//
// Usage: resolve_grants --output <file.cpp> (--capability <file.json>)... (--catalogue <file.json>)...
//
// A catalogue (config/permissions/<facility>.json) lists its facility's commands and named permission sets,
// one of them "default". Every command `some_command` has the permissions "allow-some-command" and
// "deny-some-command". A set lists permissions of its own facility ("allow-x") or of others ("app:default").
// A capability (config/capabilities/*.json) grants permissions, always written "facility:permission", to
// window label patterns for local pages. A denied command is refused in every capability. Anything unknown
// or malformed fails the build, with every problem reported at once.

#include "generated_files.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace {

using corvella::tools::cpp_literal;

using nlohmann::json;
using CommandKey = std::pair<std::string, std::string>; // facility, command

struct Catalogue {
    std::string facility;
    std::string path;
    std::set<std::string> commands;
    std::map<std::string, std::vector<std::string>> sets;
};

struct Capability {
    std::string path;
    std::vector<std::string> windows;
    std::vector<std::string> permissions;
};

struct Resolution {
    std::set<CommandKey> allowed;
    std::set<CommandKey> denied;
};

class Resolver {
public:
    std::vector<std::string> m_errors;

    void fail(std::string_view where, std::string_view what)
    {
        m_errors.push_back(fmt::format("{}: {}", where, what));
    }

    void add_catalogue(const std::string& path, const json& document)
    {
        if (!has_exactly(document, path, {"facility", "description", "commands", "sets"})) {
            return;
        }
        Catalogue catalogue{.facility = text_of(document.at("facility"), path + ": facility"), .path = path};
        if (catalogue.facility != std::filesystem::path(path).stem().string()) {
            fail(path, fmt::format("the file is not named after its facility \"{}\"", catalogue.facility));
        }
        if (m_catalogues.contains(catalogue.facility)) {
            fail(path, fmt::format("a second catalogue of \"{}\"", catalogue.facility));
            return;
        }
        for (const std::string& command : texts_of(document.at("commands"), path + ": commands")) {
            if (command.empty() || !std::ranges::all_of(command, [](char c) {
                    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
                })) {
                fail(path, fmt::format("command \"{}\" is not made of a-z, 0-9 and _", command));
            } else if (!catalogue.commands.insert(command).second) {
                fail(path, fmt::format("command \"{}\" is listed twice", command));
            }
        }
        const json& sets = document.at("sets");
        if (!sets.is_array()) {
            fail(path, "sets: expected a list");
        } else {
            for (const json& set : sets) {
                if (!has_exactly(set, path + ": a set", {"identifier", "description", "permissions"})) {
                    continue;
                }
                const std::string identifier = text_of(set.at("identifier"), path + ": a set's identifier");
                if (identifier.starts_with("allow-") || identifier.starts_with("deny-") || identifier.empty()) {
                    fail(path, fmt::format("set \"{}\": the name is empty or looks like a command's permission",
                                           identifier));
                }
                auto members = texts_of(set.at("permissions"), fmt::format("{}: set \"{}\"", path, identifier));
                if (!catalogue.sets.emplace(identifier, std::move(members)).second) {
                    fail(path, fmt::format("set \"{}\" is defined twice", identifier));
                }
            }
        }
        if (!catalogue.sets.contains("default")) {
            fail(path, "no \"default\" set");
        }
        m_catalogues.emplace(catalogue.facility, std::move(catalogue));
    }

    void add_capability(const std::string& path, const json& document)
    {
        if (!has_exactly(document, path, {"identifier", "description", "windows", "context", "permissions"})) {
            return;
        }
        text_of(document.at("identifier"), path + ": identifier");
        text_of(document.at("description"), path + ": description");
        Capability capability{.path = path,
                              .windows = texts_of(document.at("windows"), path + ": windows"),
                              .permissions = texts_of(document.at("permissions"), path + ": permissions")};
        if (capability.windows.empty() || std::ranges::any_of(capability.windows, &std::string::empty)) {
            fail(path, "windows: expected at least one label pattern, none of them empty");
        }
        // Remote pages would need URL patterns that the run-time check does not have.
        if (document.at("context") != "local") {
            fail(path, "context: only \"local\" pages can be granted");
        }
        m_capabilities.push_back(std::move(capability));
    }

    // Resolves every capability; gives one table row per capability and granted command.
    std::vector<std::pair<CommandKey, std::size_t>> resolve()
    {
        std::vector<Resolution> resolutions;
        std::set<CommandKey> denied;
        for (const Capability& capability : m_capabilities) {
            Resolution& resolution = resolutions.emplace_back();
            for (const std::string& permission : capability.permissions) {
                if (permission.find(':') == std::string::npos) {
                    fail(capability.path,
                         fmt::format("permission \"{}\" does not name its facility (\"facility:permission\")",
                                     permission));
                    continue;
                }
                std::vector<std::string> trail;
                add_permission(permission, "", capability.path, trail, resolution);
            }
            denied.insert(resolution.denied.begin(), resolution.denied.end());
        }
        std::vector<std::pair<CommandKey, std::size_t>> rows;
        for (std::size_t index = 0; index < resolutions.size(); ++index) {
            for (const CommandKey& command : resolutions[index].allowed) {
                if (!denied.contains(command)) {
                    rows.emplace_back(command, index);
                }
            }
        }
        std::ranges::stable_sort(rows, {}, &std::pair<CommandKey, std::size_t>::first);
        return rows;
    }

    [[nodiscard]] const std::vector<Capability>& capabilities() const
    {
        return m_capabilities;
    }

    [[nodiscard]] std::vector<CommandKey> all_commands() const
    {
        std::vector<CommandKey> commands;
        for (const auto& [facility, catalogue] : m_catalogues) {
            for (const std::string& command : catalogue.commands) {
                commands.emplace_back(facility, command);
            }
        }
        return commands;
    }

private:
    std::map<std::string, Catalogue> m_catalogues;
    std::vector<Capability> m_capabilities;

    // `reference` is "facility:name", or "name" inside a set of `facility`. `trail` holds the sets being
    // expanded, to catch a set that contains itself.
    void add_permission(const std::string& reference, const std::string& facility, const std::string& where,
                        std::vector<std::string>& trail, Resolution& resolution)
    {
        const std::size_t colon = reference.find(':');
        const std::string facility_id = colon == std::string::npos ? facility : reference.substr(0, colon);
        const std::string name = colon == std::string::npos ? reference : reference.substr(colon + 1);
        const std::string full_name = fmt::format("{}:{}", facility_id, name);

        const auto catalogue = m_catalogues.find(facility_id);
        if (catalogue == m_catalogues.end()) {
            fail(where, fmt::format("unknown permission \"{}\": no catalogue of facility \"{}\"", full_name,
                                    facility_id));
            return;
        }
        if (const auto set = catalogue->second.sets.find(name); set != catalogue->second.sets.end()) {
            if (std::ranges::find(trail, full_name) != trail.end()) {
                fail(where, fmt::format("permission set \"{}\" contains itself", full_name));
                return;
            }
            trail.push_back(full_name);
            for (const std::string& member : set->second) {
                add_permission(member, facility_id, catalogue->second.path, trail, resolution);
            }
            trail.pop_back();
            return;
        }
        const std::pair<std::string_view, std::set<CommandKey>*> kinds[] = {{"allow-", &resolution.allowed},
                                                                           {"deny-", &resolution.denied}};
        for (const auto& [prefix, target] : kinds) {
            // Permission names spell a command's underscores as dashes, and only so.
            if (name.starts_with(prefix) && name.find('_') == std::string::npos) {
                std::string command = name.substr(prefix.size());
                std::ranges::replace(command, '-', '_');
                if (catalogue->second.commands.contains(command)) {
                    target->emplace(facility_id, command);
                    return;
                }
            }
        }
        fail(where, fmt::format("unknown permission \"{}\"", full_name));
    }

    bool has_exactly(const json& object, const std::string& where, std::initializer_list<std::string_view> keys)
    {
        if (!object.is_object()) {
            fail(where, "expected an object");
            return false;
        }
        bool complete = true;
        for (const std::string_view key : keys) {
            if (!object.contains(key)) {
                fail(where, fmt::format("\"{}\" is missing", key));
                complete = false;
            }
        }
        for (const auto& [key, value] : object.items()) {
            if (std::ranges::find(keys, key) == keys.end()) {
                fail(where, fmt::format("unknown key \"{}\"", key));
            }
        }
        return complete;
    }

    std::string text_of(const json& value, const std::string& where)
    {
        if (!value.is_string()) {
            fail(where, "expected a string");
            return {};
        }
        return value.get<std::string>();
    }

    std::vector<std::string> texts_of(const json& value, const std::string& where)
    {
        std::vector<std::string> texts;
        if (!value.is_array()) {
            fail(where, "expected a list of strings");
            return texts;
        }
        for (const json& item : value) {
            texts.push_back(text_of(item, where));
        }
        return texts;
    }
};

std::string generate(const Resolver& resolver, const std::vector<std::pair<CommandKey, std::size_t>>& rows)
{
    std::string code = R"(// Generated by tools/resolve_grants from config/capabilities and config/permissions. Do not edit.
#include "config/grants.hpp"

namespace corvella::grants::detail {
namespace {

)";
    const auto& capabilities = resolver.capabilities();
    for (std::size_t index = 0; index < capabilities.size(); ++index) {
        std::string patterns;
        for (const std::string& window : capabilities[index].windows) {
            patterns += fmt::format("{}{}", patterns.empty() ? "" : ", ", cpp_literal(window));
        }
        const std::filesystem::path path = capabilities[index].path;
        code += fmt::format("// {}\nconstexpr std::string_view windows_{}[] = {{{}}};\n",
                            (path.parent_path().filename() / path.filename()).string(), index, patterns);
    }
    if (!rows.empty()) {
        code += fmt::format("\n// {} granted commands.\nconstexpr GrantedCommand granted[] = {{\n", rows.size());
        for (const auto& [command, capability] : rows) {
            code += fmt::format("    {{{}, {}, windows_{}, Origin::Local}},\n", cpp_literal(command.first),
                                cpp_literal(command.second), capability);
        }
        code += "};\n";
    }
    const auto commands = resolver.all_commands();
    if (!commands.empty()) {
        code += "\nconstexpr CataloguedCommand catalogue[] = {\n";
        for (const auto& [facility, command] : commands) {
            code += fmt::format("    {{{}, {}}},\n", cpp_literal(facility), cpp_literal(command));
        }
        code += "};\n";
    }
    code += fmt::format(R"(
}} // namespace

std::span<const GrantedCommand> granted_table()
{{
    return {};
}}

std::span<const CataloguedCommand> catalogue_table()
{{
    return {};
}}

}} // namespace corvella::grants::detail
)",
                        rows.empty() ? "{}" : "granted", commands.empty() ? "{}" : "catalogue");
    return code;
}

std::optional<json> read_json(const std::string& path, Resolver& resolver)
{
    std::ifstream input(path);
    if (!input) {
        resolver.fail(path, "cannot be read");
        return std::nullopt;
    }
    std::stringstream text;
    text << input.rdbuf();
    json document = json::parse(text.str(), nullptr, false);
    if (document.is_discarded()) {
        resolver.fail(path, "not valid JSON");
        return std::nullopt;
    }
    return document;
}

} // namespace

int main(int argc, char** argv)
{
    std::string output_path;
    std::vector<std::string> capability_paths;
    std::vector<std::string> catalogue_paths;
    for (int index = 1; index + 1 < argc; index += 2) {
        const std::string_view option = argv[index];
        if (option == "--output") {
            output_path = argv[index + 1];
        } else if (option == "--capability") {
            capability_paths.emplace_back(argv[index + 1]);
        } else if (option == "--catalogue") {
            catalogue_paths.emplace_back(argv[index + 1]);
        } else {
            output_path.clear();
            break;
        }
    }
    if (argc % 2 != 1 || output_path.empty() || capability_paths.empty()) {
        std::fputs("usage: resolve_grants --output <file.cpp> (--capability <file.json>)... "
                   "(--catalogue <file.json>)...\n",
                   stderr);
        return 2;
    }

    Resolver resolver;
    // Catalogues first: capabilities refer to them.
    for (const std::string& path : catalogue_paths) {
        if (auto document = read_json(path, resolver)) {
            resolver.add_catalogue(path, *document);
        }
    }
    for (const std::string& path : capability_paths) {
        if (auto document = read_json(path, resolver)) {
            resolver.add_capability(path, *document);
        }
    }
    const auto rows = resolver.m_errors.empty() ? resolver.resolve() : decltype(resolver.resolve()){};
    if (!resolver.m_errors.empty()) {
        for (const std::string& error : resolver.m_errors) {
            std::fprintf(stderr, "%s\n", error.c_str());
        }
        return 1;
    }

    std::ofstream output(output_path, std::ios::binary | std::ios::trunc);
    output << generate(resolver, rows);
    if (!output.flush()) {
        std::fprintf(stderr, "%s: cannot be written\n", output_path.c_str());
        return 1;
    }
    return 0;
}
