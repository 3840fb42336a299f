#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/semantic_version.hpp"

// The application configuration built into the executable. It is written as data in config/app.json and
// turned into code when the program is built (tools/gen_config.cpp); nothing is read from a file at run
// time. After `build_app_context` has made it, it never changes: any thread may read it without a lock.
namespace corvella::config {

struct Identity {
    std::string product_name; // names the product's log file and the package
    std::string version;      // a semantic version
    std::string identifier;   // names the per-user folders

    friend bool operator==(const Identity&, const Identity&) = default;
};

struct PackageInfo {
    std::string name; // the product name
    SemanticVersion version;
    std::string description;
    std::string package_name;

    friend bool operator==(const PackageInfo&, const PackageInfo&) = default;
};

enum class Theme { Light, Dark };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };
enum class TitleBarStyle { Standard, Transparent, Overlay };

// One window that the shell can create. Sizes and positions are in device-independent pixels; an unset
// optional leaves the choice to the system or the web view.
struct WindowEntry {
    std::string label;
    bool create_at_startup = false;
    std::string page; // a page of the embedded resources, served from the shell's own origin
    std::string title;
    int width = 0;
    int height = 0;
    std::optional<int> x;
    std::optional<int> y;
    bool centered = false;
    std::optional<int> min_width;
    std::optional<int> min_height;
    std::optional<int> max_width;
    std::optional<int> max_height;
    bool resizable = false;
    bool maximizable = false;
    bool minimizable = false;
    bool closable = false;
    bool fullscreen = false;
    bool maximized = false; // at creation
    bool focused = false;   // at creation
    bool visible = false;   // at creation
    bool decorations = false;
    bool transparent = false;
    bool shadow = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false; // from screen capture
    bool skip_taskbar = false;
    std::optional<Theme> theme;
    std::optional<std::string> background_color;
    std::vector<std::string> window_effects;
    std::optional<std::string> parent;
    std::optional<std::string> window_class_name;
    bool file_drops_handled = false; // files dragged onto the web view go to the shell, not the page
    std::optional<std::string> user_agent;
    std::vector<std::string> additional_webview_arguments;
    std::optional<std::string> proxy_url;
    bool private_browsing = false; // true would drop the page's local storage at the end of each run
    bool zoom_hotkeys = false;
    bool browser_extensions = false;
    bool https_scheme = false; // for the shell's own origin
    std::optional<bool> developer_tools;
    std::optional<BackgroundThrottling> background_throttling;
    // Settings that only other operating systems read.
    TitleBarStyle title_bar_style = TitleBarStyle::Standard;
    bool hidden_title = false;
    std::optional<std::string> tabbing_identifier;
    bool first_click_activation = false;

    friend bool operator==(const WindowEntry&, const WindowEntry&) = default;
};

struct AppSettings {
    std::optional<std::string> tray_icon; // none: setup makes the tray
    bool global_script_interface = false; // the page reaches the commands through its own bundle

    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

struct SecuritySettings {
    // No policy: the pages are served without a Content-Security-Policy header, in every build.
    std::optional<std::string> content_security_policy;
    std::optional<std::string> development_content_security_policy;
    bool freeze_prototypes = false;
    std::vector<std::pair<std::string, std::string>> extra_response_headers;
    bool local_files_served = false;
    std::vector<std::string> local_file_paths;
    std::optional<std::string> isolation_page;
    std::vector<std::string> capabilities; // empty: the grants are the built-in ones (config/grants.hpp)

    friend bool operator==(const SecuritySettings&, const SecuritySettings&) = default;
};

struct AppContext {
    Identity identity;
    PackageInfo package;
    std::vector<WindowEntry> windows;
    AppSettings app;
    SecuritySettings security;
    // Handed as it is to the updater facility when it is registered.
    nlohmann::json updater;
    std::vector<std::string> bundle_icons; // the application icon files, in packaging order
};

// The context, built on the first call and kept until the process ends. Any thread.
const AppContext& build_app_context();

// The window entry with exactly this label, or nullptr.
const WindowEntry* find_window_entry(std::string_view label);

namespace detail {
// What config/app.json states, without the values derived from it; the generated code defines it.
AppContext context_from_data();
} // namespace detail

} // namespace corvella::config
