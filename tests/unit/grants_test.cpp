#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "config/grants.hpp"
#include "support/process.hpp"
#include "support/temp_folder.hpp"

namespace corvella::grants {
namespace {

using Commands = std::map<std::string, std::vector<std::string>>;

// The granted commands of each facility, sorted by name.
const Commands& expected_grants()
{
    static const Commands commands = {
        {"app", {"name", "shell_version", "version"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu",
         {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
          "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
          "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
          "set_text", "text"}},
        {"path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
        {"resources", {"close"}},
        {"tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
          "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
        {"webview",
         {"create_webview_window", "get_all_webviews", "internal_toggle_devtools", "webview_position",
          "webview_size"}},
        {"window",
         {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position",
          "inner_size", "internal_toggle_maximize", "is_closable", "is_decorated", "is_enabled", "is_focused",
          "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable",
          "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "scale_factor",
          "theme", "title"}},
        {"clipboard", {"read_image", "read_text", "write_image", "write_text"}},
        {"dialog", {"ask", "confirm", "message", "open", "save"}},
        {"notification",
         {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
          "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
          "register_listener", "remove_active", "request_permission", "show"}},
        {"os", {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"}},
        {"process", {"exit", "restart"}},
        {"updater", {"check", "download", "download_and_install", "install"}},
    };
    return commands;
}

// The calls that the program's own page makes.
constexpr std::pair<std::string_view, std::string_view> page_calls[] = {
    {"clipboard", "read_text"},
    {"clipboard", "write_text"},
    {"event", "listen"},
    {"event", "unlisten"},
    {"event", "emit"},
    {"updater", "check"},
    {"updater", "download_and_install"},
    {"process", "restart"},
};

// Commands that the catalogues know and no window is granted.
constexpr std::pair<std::string_view, std::string_view> refused_calls[] = {
    {"global-shortcut", "is_registered"},
    {"global-shortcut", "register"},
    {"global-shortcut", "register_all"},
    {"global-shortcut", "unregister"},
    {"global-shortcut", "unregister_all"},
    {"log", "log"},
    {"clipboard", "clear"},
    {"clipboard", "write_html"},
    {"window", "close"},
    {"window", "set_title"},
    {"os", "hostname"},
    {"app", "show"},
    {"webview", "create_webview"},
};

constexpr std::string_view other_windows[] = {"other", "Main", "main2", "mainwindow", "amain", "main ", "", "*"};

TEST(Grants, TableHoldsExactlyTheGrantedCommandsOfEachFacility)
{
    // Guards the expectation above against a slip: the number of commands per facility.
    const std::pair<std::string_view, std::size_t> counts[] = {
        {"app", 3},       {"event", 4},         {"image", 5},   {"menu", 22},    {"path", 8},
        {"resources", 1}, {"tray", 11},         {"webview", 5}, {"window", 25},  {"clipboard", 4},
        {"dialog", 5},    {"notification", 16}, {"os", 7},      {"process", 2},  {"updater", 4},
    };
    std::size_t total = 0;
    for (const auto& [facility, count] : counts) {
        EXPECT_EQ(expected_grants().at(std::string(facility)).size(), count) << facility;
        total += count;
    }
    ASSERT_EQ(total, 122U);
    ASSERT_EQ(expected_grants().size(), std::size(counts));

    Commands granted;
    for (const GrantedCommand& entry : granted_commands()) {
        granted[std::string(entry.facility)].emplace_back(entry.command);
    }
    EXPECT_EQ(granted_commands().size(), 122U);
    EXPECT_EQ(granted, expected_grants());
}

TEST(Grants, EveryEntryIsForWindowMainAndLocalPages)
{
    for (const GrantedCommand& entry : granted_commands()) {
        EXPECT_EQ(std::vector<std::string_view>(entry.windows.begin(), entry.windows.end()),
                  std::vector<std::string_view>{"main"})
            << entry.facility << '.' << entry.command;
        EXPECT_EQ(entry.context, Origin::Local) << entry.facility << '.' << entry.command;
    }
}

// The look-ups search the tables by halves.
TEST(Grants, TablesAreSortedWithoutDuplicates)
{
    const auto granted_key = [](const GrantedCommand& entry) { return std::pair{entry.facility, entry.command}; };
    const auto catalogue_key = [](const CataloguedCommand& entry) {
        return std::pair{entry.facility, entry.command};
    };
    EXPECT_TRUE(std::ranges::is_sorted(granted_commands(), {}, granted_key));
    EXPECT_EQ(std::ranges::adjacent_find(granted_commands(), {}, granted_key), granted_commands().end());
    EXPECT_TRUE(std::ranges::is_sorted(catalogued_commands(), {}, catalogue_key));
    EXPECT_EQ(std::ranges::adjacent_find(catalogued_commands(), {}, catalogue_key), catalogued_commands().end());
    for (const GrantedCommand& entry : granted_commands()) {
        EXPECT_TRUE(catalogued(entry.facility, entry.command)) << entry.facility << '.' << entry.command;
    }
}

TEST(Grants, ThePagesCallsAreAllowedOnlyFromLocalPagesInWindowMain)
{
    for (const auto& [facility, command] : page_calls) {
        SCOPED_TRACE(fmt::format("{}.{}", facility, command));
        EXPECT_TRUE(allowed("main", Origin::Local, facility, command));
        EXPECT_FALSE(allowed("main", Origin::Remote, facility, command));
        for (const std::string_view window : other_windows) {
            EXPECT_FALSE(allowed(window, Origin::Local, facility, command)) << '"' << window << '"';
        }
    }
}

TEST(Grants, EveryGrantedCommandIsAllowedOnlyFromLocalPagesInWindowMain)
{
    for (const GrantedCommand& entry : granted_commands()) {
        SCOPED_TRACE(fmt::format("{}.{}", entry.facility, entry.command));
        EXPECT_TRUE(allowed("main", Origin::Local, entry.facility, entry.command));
        EXPECT_FALSE(allowed("main", Origin::Remote, entry.facility, entry.command));
        EXPECT_FALSE(allowed("other", Origin::Local, entry.facility, entry.command));
    }
}

TEST(Grants, CataloguedCommandsOutsideTheGrantsAreRefusedEverywhere)
{
    for (const auto& [facility, command] : refused_calls) {
        SCOPED_TRACE(fmt::format("{}.{}", facility, command));
        // They exist, so the refusal comes from the grants and not from a missing command.
        EXPECT_TRUE(catalogued(facility, command));
        for (const Origin origin : {Origin::Local, Origin::Remote}) {
            EXPECT_FALSE(allowed("main", origin, facility, command));
            for (const std::string_view window : other_windows) {
                EXPECT_FALSE(allowed(window, origin, facility, command)) << '"' << window << '"';
            }
        }
    }
}

TEST(Grants, UnknownCommandsAreRefused)
{
    const std::pair<std::string_view, std::string_view> unknown[] = {
        {"clipboard", "read_files"}, {"clipboard", "read-text"}, {"Clipboard", "read_text"},
        {"", "read_text"},           {"clipboard", ""},          {"", "load_settings"},
        {"clipboard", "read_text "},
    };
    for (const auto& [facility, command] : unknown) {
        EXPECT_FALSE(catalogued(facility, command)) << facility << '.' << command;
        EXPECT_FALSE(allowed("main", Origin::Local, facility, command)) << facility << '.' << command;
    }
}

TEST(Grants, RefusalTexts)
{
    EXPECT_EQ(refusal_text("main", Origin::Local, "global-shortcut", "register"),
              "global-shortcut.register not allowed: no grant for window \"main\" on a local page");
    EXPECT_EQ(refusal_text("other", Origin::Remote, "clipboard", "read_text"),
              "clipboard.read_text not allowed: no grant for window \"other\" on a remote page");
    EXPECT_EQ(refusal_text("main", Origin::Local, "clipboard", "read_files"),
              "clipboard.read_files not allowed: no such command");
}

TEST(Grants, WindowPatternsAreGlobsOfTheWholeLabel)
{
    struct Case {
        std::string_view pattern;
        std::string_view label;
        bool matches;
    };
    const Case cases[] = {
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main2", false},
        {"main", "amain", false},
        {"main", "", false},
        {"", "", true},
        {"", "main", false},
        {"*", "", true},
        {"*", "anything", true},
        {"main*", "main", true},
        {"main*", "main-2", true},
        {"main*", "mai", false},
        {"*-settings", "main-settings", true},
        {"*-settings", "main-settings2", false},
        {"a*b*c", "abc", true},
        {"a*b*c", "axxbyybzc", true},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"a*b*c", "acb", false},
        {"*a*a", "aaa", true},
        {"**", "x", true},
        {"m?in", "main", true},
        {"m?in", "min", false},
        {"?", "", false},
        {"win[0-9]", "win7", true},
        {"win[0-9]", "winx", false},
        {"win[!0-9]", "winx", true},
        {"win[!0-9]", "win7", false},
        {"win[^0-9]", "win7", false},
        {"[]x]", "]", true},
        {"[a-]", "-", true},
        {"[abc", "[abc", true},
        {"[abc", "a", false},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(matches_pattern(test.pattern, test.label), test.matches)
            << '"' << test.pattern << "\" against \"" << test.label << '"';
    }
}

// The resolver run on small catalogues of its own: what it writes, and how it fails the build.
class ResolveGrants : public ::testing::Test {
protected:
    test::TempFolder m_folder;

    static constexpr std::string_view clip_catalogue = R"({
        "facility": "clip", "description": "A clipboard",
        "commands": ["read", "wipe", "write_all"],
        "sets": [
            {"identifier": "default", "description": "", "permissions": ["allow-read", "allow-write-all", "deny-wipe"]},
            {"identifier": "reading", "description": "", "permissions": ["allow-read"]}
        ]})";
    static constexpr std::string_view core_catalogue = R"({
        "facility": "core", "description": "", "commands": [],
        "sets": [{"identifier": "default", "description": "", "permissions": ["clip:reading"]}]})";

    static std::string capability(std::string_view permissions, std::string_view windows = R"(["main"])",
                                  std::string_view context = "local")
    {
        return fmt::format(R"({{"identifier": "x", "description": "", "windows": {}, "context": "{}",
                               "permissions": {}}})",
                           windows, context, permissions);
    }

    struct Run {
        std::optional<int> exit_code;
        std::string errors;
        std::string output;
    };

    // Writes the capabilities and catalogues (file name → text) and runs the resolver on them.
    Run resolve(const std::vector<std::pair<std::string, std::string>>& capabilities,
                const std::vector<std::pair<std::string, std::string>>& catalogues)
    {
        std::filesystem::remove(m_folder / "table.cpp");
        std::vector<std::string> arguments = {CORVELLA_RESOLVE_GRANTS, "--output", (m_folder / "table.cpp").string()};
        for (const auto& [name, text] : capabilities) {
            test::write_file(m_folder / ("capabilities/" + name), text);
            arguments.insert(arguments.end(), {"--capability", (m_folder / ("capabilities/" + name)).string()});
        }
        for (const auto& [name, text] : catalogues) {
            test::write_file(m_folder / ("permissions/" + name), text);
            arguments.insert(arguments.end(), {"--catalogue", (m_folder / ("permissions/" + name)).string()});
        }
        test::Process process(arguments, {}, m_folder.path());
        Run run{.exit_code = process.wait_for_exit(std::chrono::seconds(30))};
        run.errors = process.standard_error();
        run.output = test::read_file(m_folder / "table.cpp");
        return run;
    }
};

TEST_F(ResolveGrants, WritesOneRowPerCapabilityAndCommandWithDeniedCommandsLeftOut)
{
    const Run run = resolve(
        {{"a.json", capability(R"(["core:default", "clip:default", "clip:allow-wipe"])", R"(["main", "tool-*"])")},
         {"b.json", capability(R"(["clip:allow-write-all"])", R"(["other"])")}},
        {{"clip.json", std::string(clip_catalogue)}, {"core.json", std::string(core_catalogue)}});
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(run.output, R"(// Generated by tools/resolve_grants from config/capabilities and config/permissions. Do not edit.
#include "config/grants.hpp"

namespace corvella::grants::detail {
namespace {

// capabilities/a.json
constexpr std::string_view windows_0[] = {"main", "tool-*"};
// capabilities/b.json
constexpr std::string_view windows_1[] = {"other"};

// 3 granted commands.
constexpr GrantedCommand granted[] = {
    {"clip", "read", windows_0, Origin::Local},
    {"clip", "write_all", windows_0, Origin::Local},
    {"clip", "write_all", windows_1, Origin::Local},
};

constexpr CataloguedCommand catalogue[] = {
    {"clip", "read"},
    {"clip", "wipe"},
    {"clip", "write_all"},
};

} // namespace

std::span<const GrantedCommand> granted_table()
{
    return granted;
}

std::span<const CataloguedCommand> catalogue_table()
{
    return catalogue;
}

} // namespace corvella::grants::detail
)");
}

TEST_F(ResolveGrants, FailsTheBuildOnDataItCannotResolve)
{
    struct Case {
        std::string_view name;
        std::string capability;
        std::string clip;
        std::string_view error;
    };
    const std::string clip(clip_catalogue);
    const Case cases[] = {
        {"unknown permission", capability(R"(["clip:allow-fly"])"), clip,
         R"(capabilities/main.json: unknown permission "clip:allow-fly")"},
        {"underscore form", capability(R"(["clip:allow-write_all"])"), clip,
         R"(unknown permission "clip:allow-write_all")"},
        {"unknown set", capability(R"(["clip:everything"])"), clip, R"(unknown permission "clip:everything")"},
        {"unknown facility", capability(R"(["paint:default"])"), clip,
         R"(unknown permission "paint:default": no catalogue of facility "paint")"},
        {"facility left out", capability(R"(["default"])"), clip,
         R"(permission "default" does not name its facility)"},
        {"remote pages", capability(R"(["clip:default"])", R"(["main"])", "remote"), clip,
         R"(context: only "local" pages can be granted)"},
        {"no window", capability(R"(["clip:default"])", "[]"), clip,
         "windows: expected at least one label pattern"},
        {"web-view patterns",
         R"({"identifier": "x", "description": "", "windows": ["main"], "webviews": ["main"], "context": "local",
             "permissions": []})",
         clip, R"(unknown key "webviews")"},
        {"set containing itself", capability(R"(["clip:default"])"),
         R"({"facility": "clip", "description": "", "commands": ["read"], "sets": [
             {"identifier": "default", "description": "", "permissions": ["again"]},
             {"identifier": "again", "description": "", "permissions": ["default"]}]})",
         R"(permission set "clip:default" contains itself)"},
        {"unknown permission in a set", capability(R"(["clip:default"])"),
         R"({"facility": "clip", "description": "", "commands": ["read"], "sets": [
             {"identifier": "default", "description": "", "permissions": ["allow-fly"]}]})",
         R"(permissions/clip.json: unknown permission "clip:allow-fly")"},
        {"no default set", capability("[]"),
         R"({"facility": "clip", "description": "", "commands": ["read"], "sets": []})", R"(no "default" set)"},
        {"file named after another facility", capability("[]"),
         R"({"facility": "clap", "description": "", "commands": [], "sets": [
             {"identifier": "default", "description": "", "permissions": []}]})",
         R"(the file is not named after its facility "clap")"},
        {"command twice", capability("[]"),
         R"({"facility": "clip", "description": "", "commands": ["read", "read"], "sets": [
             {"identifier": "default", "description": "", "permissions": []}]})",
         R"(command "read" is listed twice)"},
        {"not JSON", capability("[]"), "{", "permissions/clip.json: not valid JSON"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Run run = resolve({{"main.json", test.capability}}, {{"clip.json", test.clip}});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.errors.find(test.error), std::string::npos) << run.errors;
        EXPECT_EQ(run.output, "<missing>") << "no table is written";
    }
}

} // namespace
} // namespace corvella::grants
