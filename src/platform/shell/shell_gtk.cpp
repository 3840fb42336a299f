#include "platform/shell/shell.hpp"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "lib/logging.hpp"
#include "lib/workers.hpp"
#include "platform/dialog/dialog.hpp"
#include "platform/dirs/dirs.hpp"
#include "platform/shell/bridge_script.hpp"
#include "platform/shell/pages.hpp"

namespace corvella::shell {
namespace {

constexpr const char* scheme = "corvella";
constexpr std::string_view origin = "corvella://localhost";

spdlog::logger& log()
{
    static const auto logger = logging::get("corvella::shell");
    return *logger;
}

template <typename Function>
void on_main_thread_later(Function work)
{
    auto* heap = new Function(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<Function*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<Function*>(data); });
}

// A call of the page that arrived while setup was still running.
struct HeldMessage {
    nlohmann::json message;
    WebKitScriptMessageReply* reply;
    JSCContext* context;
};

class ShellApp final : public App {
public:
    ShellApp(const ShellConfig& config, const CommandHandler& commands) : m_config(config), m_commands(commands) {}

    // --- App ---
    [[nodiscard]] std::optional<std::filesystem::path> roaming_app_data() const override
    {
        return dirs::roaming_app_data();
    }
    void show_error_dialog(std::string_view title, std::string_view text) override { dialog::show_error(title, text); }
    void manage_state(std::shared_ptr<SharedState> state) override
    {
        const std::scoped_lock lock(m_mutex);
        m_state = std::move(state);
    }
    [[nodiscard]] std::shared_ptr<SharedState> state() const override
    {
        const std::scoped_lock lock(m_mutex);
        return m_state;
    }

    std::expected<void, std::string> emit(std::string_view event, const nlohmann::json& payload) override
    {
        const std::string script =
            "globalThis.__corvellaDeliver && __corvellaDeliver(" +
            nlohmann::json(std::string(event)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ", " +
            payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
        on_main_thread_later([this, script] {
            if (m_view != nullptr) {
                webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()),
                                                    bridge_world, nullptr, nullptr, nullptr, nullptr);
            }
        });
        return {};
    }

    void listen(std::string_view event, std::function<void(std::string payload)> listener) override
    {
        const std::scoped_lock lock(m_mutex);
        m_listeners[std::string(event)].push_back(std::move(listener));
    }

    std::expected<void, std::string> install_hotkeys(hotkeys::Handler handler) override
    {
        auto connected = hotkeys::connect(std::move(handler));
        if (!connected) {
            return std::unexpected(connected.error().message);
        }
        m_hotkeys = std::move(*connected);
        return {};
    }
    [[nodiscard]] hotkeys::GlobalHotkeys* hotkeys() override { return m_hotkeys.get(); }

    [[nodiscard]] clipboard::Clipboard& clipboard() override
    {
        std::call_once(m_clipboard_once, [this] {
            auto connected = clipboard::connect();
            if (connected) {
                m_clipboard = std::move(*connected);
            } else {
                log().error("Cannot reach the clipboard: {}", connected.error().message);
                m_clipboard = std::make_unique<NoClipboard>(connected.error().message);
            }
        });
        return *m_clipboard;
    }

    void run_on_main_thread(std::function<void()> work) override
    {
        if (std::this_thread::get_id() == m_main_thread) {
            work();
            return;
        }
        std::promise<void> done;
        auto finished = done.get_future();
        on_main_thread_later([&work, &done] {
            work();
            done.set_value();
        });
        finished.wait();
    }

    void spawn(std::function<void()> task) override { m_workers->submit(std::move(task)); }

    // --- the shell's own ---
    void set_view(WebKitWebView* view) { m_view = view; }

    // A message from the bridge world: a command call or an event of the page.
    void receive(nlohmann::json message, WebKitScriptMessageReply* reply, JSCContext* context)
    {
        if (!m_setup_done) {
            webkit_script_message_reply_ref(reply);
            g_object_ref(context);
            m_held.push_back({std::move(message), reply, context});
            return;
        }
        answer(message, reply, context);
    }

    void finish_setup()
    {
        m_setup_done = true;
        for (auto& held : m_held) {
            answer(held.message, held.reply, held.context);
            webkit_script_message_reply_unref(held.reply);
            g_object_unref(held.context);
        }
        m_held.clear();
    }

private:
    class NoClipboard final : public clipboard::Clipboard {
    public:
        explicit NoClipboard(std::string why) : m_why(std::move(why)) {}
        std::expected<std::string, clipboard::ClipboardError> read_text() override
        {
            return std::unexpected(clipboard::ClipboardError{m_why});
        }
        std::expected<void, clipboard::ClipboardError> write_text(std::string_view /*text*/) override
        {
            return std::unexpected(clipboard::ClipboardError{m_why});
        }

    private:
        std::string m_why;
    };

    void answer(const nlohmann::json& message, WebKitScriptMessageReply* reply, JSCContext* context)
    {
        const std::string kind = message.value("kind", "");
        if (kind == "invoke" && message.contains("cmd") && message["cmd"].is_string()) {
            static const nlohmann::json no_arguments = nlohmann::json::object();
            const auto arguments = message.find("args");
            auto result = m_commands(*this, message["cmd"].get<std::string>(),
                                     arguments != message.end() ? *arguments : no_arguments);
            if (result) {
                reply_value(reply, context, result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            } else {
                webkit_script_message_reply_return_error_message(reply, result.error().c_str());
            }
            return;
        }
        if (kind == "emit" && message.contains("event") && message["event"].is_string()) {
            const auto payload = message.find("payload");
            const std::string text = payload != message.end()
                ? payload->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                : "null";
            std::vector<std::function<void(std::string)>> listeners;
            {
                const std::scoped_lock lock(m_mutex);
                if (auto found = m_listeners.find(message["event"].get<std::string>()); found != m_listeners.end()) {
                    listeners = found->second;
                }
            }
            for (auto& listener : listeners) {
                spawn([listener, text] { listener(text); });
            }
            reply_value(reply, context, "null");
            return;
        }
        webkit_script_message_reply_return_error_message(reply, "unknown request");
    }

    static void reply_value(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& json)
    {
        JSCValue* value = jsc_value_new_from_json(context, json.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }

    const ShellConfig& m_config;
    const CommandHandler& m_commands;
    mutable std::mutex m_mutex;
    std::shared_ptr<SharedState> m_state;
    std::map<std::string, std::vector<std::function<void(std::string)>>> m_listeners;
    std::unique_ptr<hotkeys::GlobalHotkeys> m_hotkeys;
    std::once_flag m_clipboard_once;
    std::unique_ptr<clipboard::Clipboard> m_clipboard;
    // Never destroyed: a task that waits forever must not hold up the end of the program.
    WorkerPool* m_workers = new WorkerPool();
    std::thread::id m_main_thread = std::this_thread::get_id();
    WebKitWebView* m_view = nullptr;
    bool m_setup_done = false;
    std::vector<HeldMessage> m_held;
};

class ViewProbe final : public PageProbe {
public:
    explicit ViewProbe(WebKitWebView* view) : m_view(view) {}

    void evaluate(const std::string& expression, Done done) override
    {
        webkit_web_view_evaluate_javascript(m_view, expression.c_str(), static_cast<gssize>(expression.size()),
                                            nullptr, nullptr, nullptr, finished, new Done(std::move(done)));
    }

    void call_async(const std::string& body, Done done) override
    {
        webkit_web_view_call_async_javascript_function(m_view, body.c_str(), static_cast<gssize>(body.size()),
                                                       nullptr, nullptr, nullptr, nullptr, call_finished,
                                                       new Done(std::move(done)));
    }

private:
    static void deliver(JSCValue* value, GError* error, gpointer data)
    {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        if (value == nullptr) {
            (*done)(std::unexpected(std::string(error != nullptr ? error->message : "no value")));
            if (error != nullptr) {
                g_error_free(error);
            }
            return;
        }
        char* json = jsc_value_to_json(value, 0);
        (*done)(std::string(json != nullptr ? json : "null"));
        g_free(json);
        g_object_unref(value);
    }
    static void finished(GObject* source, GAsyncResult* result, gpointer data)
    {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        deliver(value, error, data);
    }
    static void call_finished(GObject* source, GAsyncResult* result, gpointer data)
    {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        deliver(value, error, data);
    }

    WebKitWebView* m_view;
};

struct Shell {
    const ShellConfig* config = nullptr;
    const SetupHook* setup = nullptr;
    ShellApp* app = nullptr;
    GtkWidget* main_window = nullptr;
    WebKitWebView* view = nullptr;
    std::unique_ptr<ViewProbe> probe;
    bool page_loaded = false;
    int exit_code = 0;
};

void serve_page(WebKitURISchemeRequest* request, gpointer /*data*/)
{
    const std::string_view path = webkit_uri_scheme_request_get_path(request);
    const auto page = find_page(path);
    if (!page) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s not found", std::string(path).c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GBytes* bytes = g_bytes_new_static(page->bytes.data(), page->bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(page->bytes.size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, std::string(page->media_type).c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

bool is_own(std::string_view uri)
{
    return uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/');
}

// The page may only move within the program's own origin, frames included; new windows are refused.
gboolean decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer /*data*/)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !is_own(uri != nullptr ? uri : "")) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

gboolean on_bridge_message(WebKitUserContentManager* /*manager*/, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    char* text = jsc_value_to_json(value, 0);
    nlohmann::json message = nlohmann::json::parse(text != nullptr ? text : "null", nullptr, false);
    g_free(text);
    if (!message.is_object()) {
        webkit_script_message_reply_return_error_message(reply, "unknown request");
        return TRUE;
    }
    shell.app->receive(std::move(message), reply, jsc_value_get_context(value));
    return TRUE;
}

WebKitUserContentManager* make_content_manager(Shell& shell)
{
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, bridge_handler, bridge_world);
    g_signal_connect(manager, (std::string("script-message-with-reply-received::") + bridge_handler).c_str(),
                     G_CALLBACK(on_bridge_message), &shell);
    const std::string allowed = std::string(origin) + "/*";
    const char* const allow_list[] = {allowed.c_str(), nullptr};
    const std::string source(bridge_script);
    WebKitUserScript* script = webkit_user_script_new_for_world(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_world,
        allow_list, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    return manager;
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

WebKitWebView* create_view(Shell& shell, WebKitWebContext* context)
{
    WebKitUserContentManager* manager = make_content_manager(shell);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              manager, "is-controlled-by-automation", shell.config->automation,
                                              nullptr));
    g_object_unref(manager);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    // Without a GPU the accelerated renderer only costs memory.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
    return view;
}

void start_automation(Shell& shell, WebKitWebContext* context)
{
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext* /*context*/, WebKitAutomationSession* session, gpointer data) {
                         WebKitApplicationInfo* info = webkit_application_info_new();
                         webkit_application_info_set_name(info, "Corvella");
                         webkit_automation_session_set_application_info(session, info);
                         webkit_application_info_unref(info);
                         g_signal_connect(session, "create-web-view",
                                          G_CALLBACK(+[](WebKitAutomationSession* /*session*/, gpointer inner) {
                                              return static_cast<Shell*>(inner)->view;
                                          }),
                                          data);
                     }),
                     &shell);
}

GtkWidget* create_main_window(Shell& shell)
{
    const WindowEntry& entry = shell.config->main_window;
    WebKitWebContext* context = make_web_context(*shell.config);
    if (shell.config->automation) {
        start_automation(shell, context);
    }
    shell.view = create_view(shell, context);
    g_object_unref(context);
    shell.app->set_view(shell.view);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window, entry.label.c_str());
    gtk_window_set_title(GTK_WINDOW(window), entry.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), entry.width, entry.height);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(shell.view));
    // Closing the main window ends the program; so does WebDriver closing its view.
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(shell.view, "close", G_CALLBACK(+[](WebKitWebView* /*view*/, gpointer) { gtk_main_quit(); }),
                     nullptr);

    if (shell.config->on_page_loaded) {
        g_signal_connect(shell.view, "load-changed",
                         G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                             auto& owner = *static_cast<Shell*>(data);
                             if (event != WEBKIT_LOAD_FINISHED || owner.page_loaded) {
                                 return;
                             }
                             owner.page_loaded = true;
                             owner.probe = std::make_unique<ViewProbe>(view);
                             owner.config->on_page_loaded(*owner.probe);
                         }),
                         &shell);
    }

    const std::string page = std::string(origin) + "/" + entry.page;
    webkit_web_view_load_uri(shell.view, page.c_str());
    gtk_widget_show_all(window);
    return window;
}

gboolean run_setup(gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    if (auto done = (*shell.setup)(*shell.app); !done) {
        if (!done.error().reported) {
            std::fprintf(stderr, "error while running the application: %s\n", done.error().message.c_str());
        }
        shell.exit_code = done.error().exit_code != 0 ? done.error().exit_code : 1;
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    shell.app->finish_setup();
    return G_SOURCE_REMOVE;
}

} // namespace

int run(const ShellConfig& config, const SetupHook& setup, const CommandHandler& commands)
{
    // These open a listening inspector socket in any build.
    if (!config.automation) {
        ::unsetenv("WEBKIT_INSPECTOR_SERVER");
        ::unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "error while running the application: cannot open the display\n");
        return 1;
    }
    Shell shell;
    shell.config = &config;
    shell.setup = &setup;
    // Lives to the end of the process: worker threads may still use it while the program ends.
    shell.app = new ShellApp(config, commands);
    shell.main_window = create_main_window(shell);
    // Setup runs on the loop's first turn, once the window is on screen.
    g_idle_add_full(G_PRIORITY_HIGH, run_setup, &shell, nullptr);
    gtk_main();
    return shell.exit_code;
}

} // namespace corvella::shell
