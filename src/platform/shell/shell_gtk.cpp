#include "platform/shell/shell.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/dialog/dialog.hpp"
#include "platform/dirs/dirs.hpp"

namespace corvella::shell {
namespace {

constexpr const char* scheme = "corvella";
constexpr std::string_view origin = "corvella://localhost";

// Shown until the interface is embedded.
constexpr std::string_view placeholder_page = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Corvella</title>
<style>
  html, body { height: 100%; margin: 0; }
  body { display: flex; align-items: center; justify-content: center; font-family: sans-serif;
         background: #0f172a; color: #e2e8f0; }
  main { text-align: center; }
  h1 { font-size: 40px; margin: 0 0 12px; letter-spacing: 0.02em; }
  p { margin: 0; color: #94a3b8; }
</style>
</head>
<body><main><h1>Corvella</h1><p>Copy some text, press a shortcut, paste the answer.</p></main></body>
</html>
)";

class ShellApp final : public App {
public:
    [[nodiscard]] std::optional<std::filesystem::path> roaming_app_data() const override
    {
        return dirs::roaming_app_data();
    }
    void show_error_dialog(std::string_view title, std::string_view text) override { dialog::show_error(title, text); }
    void manage_state(std::shared_ptr<SharedState> state) override { m_state = std::move(state); }
    [[nodiscard]] std::shared_ptr<SharedState> state() const override { return m_state; }

private:
    std::shared_ptr<SharedState> m_state;
};

struct Shell {
    const ShellConfig* config = nullptr;
    const SetupHook* setup = nullptr;
    ShellApp app;
    GtkWidget* main_window = nullptr;
    int exit_code = 0;
};

void serve_page(WebKitURISchemeRequest* request, gpointer /*data*/)
{
    const std::string_view path = webkit_uri_scheme_request_get_path(request);
    if (path != "/" && path != "/index.html") {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s not found", std::string(path).c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GBytes* bytes = g_bytes_new_static(placeholder_page.data(), placeholder_page.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(placeholder_page.size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, "text/html; charset=utf-8");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The page may only move within the program's own origin; links elsewhere go nowhere.
gboolean decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer /*data*/)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view target = uri != nullptr ? uri : "";
    const bool own = target.starts_with(origin) && (target.size() == origin.size() || target[origin.size()] == '/');
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !own) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

WebKitWebContext* make_web_context(const ShellConfig& config)
{
    std::string data_folder;
    std::string cache_folder;
    if (auto local = dirs::local_app_data()) {
        data_folder = (*local / config.identifier / "webview").string();
        cache_folder = (*local / config.identifier / "webview-cache").string();
    }
    WebKitWebsiteDataManager* manager = data_folder.empty()
        ? webkit_website_data_manager_new_ephemeral()
        : webkit_website_data_manager_new("base-data-directory", data_folder.c_str(), "base-cache-directory",
                                          cache_folder.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_register_uri_scheme(context, scheme, serve_page, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), scheme);
    return context;
}

GtkWidget* create_main_window(Shell& shell)
{
    const WindowEntry& entry = shell.config->main_window;
    WebKitWebContext* context = make_web_context(*shell.config);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    g_object_unref(context);
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    // Without a GPU the accelerated renderer only costs memory.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window, entry.label.c_str());
    gtk_window_set_title(GTK_WINDOW(window), entry.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), entry.width, entry.height);
    gtk_container_add(GTK_CONTAINER(window), view);
    // Closing the main window ends the program.
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    const std::string page = std::string(origin) + "/" + entry.page;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page.c_str());
    gtk_widget_show_all(window);
    return window;
}

gboolean run_setup(gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    if (auto done = (*shell.setup)(shell.app); !done) {
        if (!done.error().reported) {
            std::fprintf(stderr, "error while running the application: %s\n", done.error().message.c_str());
        }
        shell.exit_code = done.error().exit_code != 0 ? done.error().exit_code : 1;
        gtk_main_quit();
    }
    return G_SOURCE_REMOVE;
}

} // namespace

int run(const ShellConfig& config, const SetupHook& setup)
{
    // These open a listening inspector socket in any build.
    ::unsetenv("WEBKIT_INSPECTOR_SERVER");
    ::unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");

    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "error while running the application: cannot open the display\n");
        return 1;
    }
    Shell shell;
    shell.config = &config;
    shell.setup = &setup;
    shell.main_window = create_main_window(shell);
    // Setup runs on the loop's first turn, once the window is on screen.
    g_idle_add_full(G_PRIORITY_HIGH, run_setup, &shell, nullptr);
    gtk_main();
    return shell.exit_code;
}

} // namespace corvella::shell
