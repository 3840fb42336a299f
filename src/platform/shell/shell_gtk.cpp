#include "platform/shell/shell.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include "base/error.hpp"
#include "base/logging.hpp"
#include "config/grants.hpp"
#include "platform/process/process.hpp"
#include "platform/shell/bridge_script.hpp"
#include "platform/shell/instance.hpp"
#include "platform/shell/page_background.hpp"
#include "platform/shell/page_keeper.hpp"
#include "platform/shell/page_request.hpp"
#include "platform/shell/web_view.hpp"
#include "platform/shell/window_icon.hpp"
#include "platform/updater/updater.hpp"

namespace corvella::shell {
namespace {

constexpr std::string_view main_label = "main";

spdlog::logger& log()
{
    static const auto logger = logging::get("corvella::shell");
    return *logger;
}

std::string to_json(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Runs `work` where a GLib callback would otherwise let an exception through, which ends the program:
// the failure is logged and `work` counts as done.
template <typename Work>
bool guarded(std::string_view where, Work&& work) noexcept
{
    try {
        std::forward<Work>(work)();
        return true;
    } catch (const std::exception& failure) {
        log().error("{} failed: {}", where, failure.what());
    } catch (...) {
        log().error("{} failed", where);
    }
    return false;
}

template <typename Function>
void on_main_thread_later(Function work)
{
    auto* heap = new Function(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            guarded("Work on the main thread", *static_cast<Function*>(data));
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<Function*>(data); });
}

// An answer the page waits for, kept until it is given (possibly from another thread's work).
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : m_reply(webkit_script_message_reply_ref(reply)), m_context(JSC_CONTEXT(g_object_ref(context)))
    {
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply()
    {
        webkit_script_message_reply_unref(m_reply);
        g_object_unref(m_context);
    }
    void value(const std::string& json) { reply_json(m_reply, m_context, json); }
    void error(const std::string& text) { webkit_script_message_reply_return_error_message(m_reply, text.c_str()); }

private:
    WebKitScriptMessageReply* m_reply;
    JSCContext* m_context;
};

GdkPixbuf* default_icon_pixbuf()
{
    static GdkPixbuf* icon = [] {
        const auto rgba = default_window_icon();
        const int size = static_cast<int>(window_icon_size);
        return gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4, nullptr,
                                        nullptr);
    }();
    return icon;
}

// Until the page paints its first frame, the window and the web view show the page's own background
// rather than the theme's grey and the view's white.
void paint_page_background(GtkWidget* window, WebKitWebView* view)
{
    const Rgb colour = page_background();
    const GdkRGBA rgba{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, 1.0};
    webkit_web_view_set_background_color(view, &rgba);
    static GtkCssProvider* provider = [colour] {
        GtkCssProvider* made = gtk_css_provider_new();
        const std::string css = "window { background-color: rgb(" + std::to_string(colour.red) + "," +
            std::to_string(colour.green) + "," + std::to_string(colour.blue) + "); }";
        gtk_css_provider_load_from_data(made, css.c_str(), static_cast<gssize>(css.size()), nullptr);
        return made;
    }();
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

class GtkShell final : public Shell {
public:
    explicit GtkShell(const ShellConfig& config)
        : m_config(config), m_context(make_web_context(config.context->identity.identifier))
    {
        if (config.automation) {
            start_automation();
        }
        auto settings = updater::settings_from_config(config.context->updater, config.context->identity.version,
                                                      process::program_file().parent_path());
        if (settings) {
            m_updater = std::make_unique<updater::Updater>(std::move(*settings));
            // What an install ended by a kill or a crash left behind.
            m_config.spawn([this] { m_updater->remove_stale_files(); });
        } else {
            log().error("The updater cannot start: {}", settings.error().message);
            m_updater_error = settings.error().message;
        }
    }

    // --- Shell ---
    void emit(std::string_view event, const nlohmann::json& payload) override
    {
        const std::string script = "globalThis.__corvellaDeliver && __corvellaDeliver(" +
            to_json(std::string(event)) + ", " + to_json(payload) + ");";
        on_main_thread_later([this, script] {
            for (const auto& [label, window] : m_windows) {
                webkit_web_view_evaluate_javascript(window.view, script.c_str(), static_cast<gssize>(script.size()),
                                                    bridge_world, nullptr, nullptr, nullptr, nullptr);
            }
        });
    }

    void run_on_main_thread(std::function<void()> work) override
    {
        if (std::this_thread::get_id() == m_main_thread) {
            work();
            return;
        }
        // The promise goes with the work: work that throws hands its exception over, and work dropped
        // unrun (the loop ended) breaks the promise; either way the wait ends here.
        std::promise<void> done;
        auto finished = done.get_future();
        on_main_thread_later([&work, done = std::move(done)]() mutable {
            try {
                work();
                done.set_value();
            } catch (...) {
                done.set_exception(std::current_exception());
            }
        });
        finished.get();
    }

    void exit(int code) override
    {
        m_exit_code = code;
        gtk_main_quit();
    }

    [[nodiscard]] bool has_window(std::string_view label) const override
    {
        return m_windows.contains(std::string(label));
    }

    std::expected<void, std::string> create_window(const config::WindowEntry& entry) override
    {
        if (m_windows.contains(entry.label)) {
            return std::unexpected("a window labelled " + entry.label + " already exists");
        }
        auto& window = m_windows[entry.label];
        window.owner = this;
        window.label = entry.label;
        window.receiver = [this, label = entry.label](std::string message, WebKitScriptMessageReply* reply,
                                                     JSCContext* context) {
            guarded("A message of the page", [&] { receive(label, std::move(message), reply, context); });
        };
        window.view = make_web_view(m_context, entry, m_config.automation, &window.receiver);
        window.widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* gtk_window = GTK_WINDOW(window.widget);
        gtk_widget_set_name(window.widget, entry.label.c_str());
        gtk_window_set_title(gtk_window, entry.title.c_str());
        gtk_window_set_default_size(gtk_window, entry.width, entry.height);
        gtk_window_set_resizable(gtk_window, entry.resizable);
        gtk_window_set_decorated(gtk_window, entry.decorations);
        gtk_window_set_deletable(gtk_window, entry.closable);
        gtk_window_set_skip_taskbar_hint(gtk_window, entry.skip_taskbar);
        gtk_window_set_keep_above(gtk_window, entry.always_on_top);
        gtk_window_set_keep_below(gtk_window, entry.always_on_bottom);
        gtk_window_set_focus_on_map(gtk_window, entry.focused);
        gtk_window_set_icon(gtk_window, default_icon_pixbuf());
        if (entry.centered) {
            gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
        }
        if (entry.x && entry.y) {
            gtk_window_move(gtk_window, *entry.x, *entry.y);
        }
        paint_page_background(window.widget, window.view);
        // The view fills the window; the line that tells of a page being loaded again lies over it.
        GtkWidget* overlay = gtk_overlay_new();
        gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(window.view));
        gtk_container_add(GTK_CONTAINER(window.widget), overlay);
        window.keeper = std::make_unique<PageKeeper>(window.view, GTK_OVERLAY(overlay));
        g_signal_connect(window.widget, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                             auto& closed = *static_cast<Window*>(data);
                             closed.owner->window_closed(closed.label);
                         }),
                         &window);
        // WebDriver ends its session by closing the view.
        g_signal_connect(window.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                             gtk_widget_destroy(static_cast<Window*>(data)->widget);
                         }),
                         &window);
        const std::string page = std::string(origin) + "/" + entry.page;
        webkit_web_view_load_uri(window.view, page.c_str());
        if (entry.maximized) {
            gtk_window_maximize(gtk_window);
        }
        if (entry.fullscreen) {
            gtk_window_fullscreen(gtk_window);
        }
        if (entry.visible) {
            gtk_widget_show_all(window.widget);
        } else {
            gtk_widget_show(overlay);
            gtk_widget_show(GTK_WIDGET(window.view));
        }
        return {};
    }

    void present_window(std::string_view label, const std::string& startup_id) override
    {
        const auto found = m_windows.find(std::string(label));
        if (found == m_windows.end()) {
            return;
        }
        GtkWindow* window = GTK_WINDOW(found->second.widget);
        if (!startup_id.empty()) {
            // Ends the desktop's start-up notification of the start that asked.
            gtk_window_set_startup_id(window, startup_id.c_str());
        }
        gtk_window_deiconify(window);
        gtk_window_present_with_time(window, focus_time(found->second.widget, startup_id));
        // A page that is gone comes back now rather than after its delay.
        found->second.keeper->load_now_if_waiting();
    }

    // --- the shell's own ---
    void finish_setup()
    {
        m_setup_done = true;
        auto held = std::move(m_held);
        for (auto& call : held) {
            answer_guarded(call.label, call.request, call.reply);
        }
    }

    [[nodiscard]] const ShellConfig& config() const { return m_config; }
    [[nodiscard]] int exit_code() const { return m_exit_code; }
    void set_exit_code(int code) { m_exit_code = code; }

private:
    struct Window {
        GtkShell* owner = nullptr;
        std::string label;
        GtkWidget* widget = nullptr;
        WebKitWebView* view = nullptr;
        BridgeReceiver receiver;
        std::unique_ptr<PageKeeper> keeper;
    };

    struct HeldCall {
        std::string label;
        PageRequest request;
        std::shared_ptr<PendingReply> reply;
    };

    void start_automation()
    {
        webkit_web_context_set_automation_allowed(m_context, TRUE);
        g_signal_connect(m_context, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                             WebKitApplicationInfo* info = webkit_application_info_new();
                             webkit_application_info_set_name(info, "Corvella");
                             webkit_automation_session_set_application_info(session, info);
                             webkit_application_info_unref(info);
                             g_signal_connect(session, "create-web-view",
                                              G_CALLBACK(+[](WebKitAutomationSession*, gpointer inner) {
                                                  return static_cast<GtkShell*>(inner)->main_view();
                                              }),
                                              data);
                         }),
                         this);
    }

    // The time stamp a window manager weighs a focus request by: the start-up id's, else the X server's
    // time now. The request comes over D-Bus, with no input event of ours to take a time from, and
    // GDK's default (the last event this program saw) can be long past, which a window manager may take
    // for a window stealing the focus.
    static guint32 focus_time(GtkWidget* widget, const std::string& startup_id)
    {
        if (const auto mark = startup_id.rfind("_TIME"); mark != std::string::npos) {
            const std::string digits = startup_id.substr(mark + 5);
            char* end = nullptr;
            const unsigned long time = std::strtoul(digits.c_str(), &end, 10);
            if (!digits.empty() && end != nullptr && *end == '\0' && time != 0) {
                return static_cast<guint32>(time);
            }
        }
        GdkWindow* gdk_window = gtk_widget_get_window(widget);
        if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) {
            return gdk_x11_get_server_time(gdk_window);
        }
        return GDK_CURRENT_TIME;
    }

    WebKitWebView* main_view()
    {
        const auto found = m_windows.find(std::string(main_label));
        return found != m_windows.end() ? found->second.view : nullptr;
    }

    void window_closed(const std::string& label)
    {
        m_windows.erase(label);
        // Closing the last window ends the program.
        if (m_windows.empty()) {
            gtk_main_quit();
        }
    }

    void receive(const std::string& label, std::string message_json, WebKitScriptMessageReply* reply,
                 JSCContext* context)
    {
        auto pending = std::make_shared<PendingReply>(reply, context);
        auto request = read_page_request(message_json);
        if (!request) {
            pending->error(request.error());
            return;
        }
        if (!m_setup_done) {
            m_held.push_back({label, std::move(*request), std::move(pending)});
            return;
        }
        answer_guarded(label, *request, pending);
    }

    // Whatever goes wrong inside, the page gets an answer and the program runs on.
    void answer_guarded(const std::string& label, const PageRequest& request, const std::shared_ptr<PendingReply>& reply)
    {
        if (!guarded("A request of the page", [&] { answer(label, request, reply); })) {
            reply->error("the request failed");
        }
    }

    // A reply answered later (from a worker's result) is kept on the main thread until then.
    void answer(const std::string& label, const PageRequest& request, const std::shared_ptr<PendingReply>& reply)
    {
        if (request.kind == PageRequest::Kind::Facility) {
            call_facility(label, request, reply);
            return;
        }
        auto result = m_config.commands(request.command, request.arguments);
        if (result) {
            reply->value(result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        } else {
            reply->error(result.error());
        }
    }

    grants::Origin origin_of(const std::string& label) const
    {
        const auto found = m_windows.find(label);
        const char* uri = found != m_windows.end() ? webkit_web_view_get_uri(found->second.view) : nullptr;
        return uri != nullptr && is_own_page(uri) ? grants::Origin::Local : grants::Origin::Remote;
    }

    // The shell's own facilities, behind the grants: nothing reaches a facility that the grants do not hold
    // for the calling window and its page's origin. The calls themselves are in `facility_calls`.
    void call_facility(const std::string& label, const PageRequest& request, const std::shared_ptr<PendingReply>& reply)
    {
        const std::string& facility = request.facility;
        const std::string& command = request.command;
        const grants::Origin page_origin = origin_of(label);
        if (!grants::allowed(label, page_origin, facility, command)) {
            reply->error(grants::refusal_text(label, page_origin, facility, command));
            return;
        }
        const auto calls = facility_calls();
        const auto found = std::ranges::find_if(calls, [&](const FacilityCall& entry) {
            return entry.facility == facility && entry.command == command;
        });
        if (found == calls.end()) {
            reply->error(facility + "." + command + " is not available in this version of Corvella");
            return;
        }
        (this->*found->call)(label, request, reply);
    }

    // Every facility command the shell serves, with its call. The grants decide who may make it.
    struct FacilityCall {
        std::string_view facility;
        std::string_view command;
        void (GtkShell::*call)(const std::string& label, const PageRequest& request,
                               const std::shared_ptr<PendingReply>& reply);
    };
    static std::span<const FacilityCall> facility_calls();

    // A call that may block runs `work` on a worker, and its answer (JSON text, or the error) goes back to
    // the page from the main thread. The worker carries a ticket, never the reply, so that the reply is
    // released on the main thread however the threads finish. Whatever `work` throws answers the page
    // with `failure` and the reason.
    void answer_from_worker(const std::shared_ptr<PendingReply>& reply, std::string_view failure,
                            std::function<std::expected<std::string, Error>()> work)
    {
        const auto ticket = m_waiting_replies.keep(reply);
        m_config.spawn([this, ticket, failure = std::string(failure), work = std::move(work)] {
            std::expected<std::string, Error> answer;
            try {
                answer = work();
            } catch (const std::exception& thrown) {
                answer = std::unexpected(Error{failure + ": " + thrown.what()});
            }
            on_main_thread_later([this, ticket, answer = std::move(answer)] {
                if (const auto waiting = m_waiting_replies.take(ticket)) {
                    answer ? waiting->value(*answer) : waiting->error(answer.error().message);
                }
            });
        });
    }

    // clipboard.read_text. The clipboard may wait for another program.
    void read_clipboard(const std::string& /*label*/, const PageRequest& /*request*/,
                        const std::shared_ptr<PendingReply>& reply)
    {
        answer_from_worker(reply, "The clipboard failed", [this]() -> std::expected<std::string, Error> {
            auto read = m_config.clipboard().read_text();
            if (!read) {
                return std::unexpected(std::move(read.error()));
            }
            return to_json(*read);
        });
    }

    // clipboard.write_text.
    void write_clipboard(const std::string& /*label*/, const PageRequest& request,
                         const std::shared_ptr<PendingReply>& reply)
    {
        auto text = string_argument(request.arguments, "text", "");
        if (!text) {
            reply->error(text.error());
            return;
        }
        answer_from_worker(reply, "The clipboard failed",
                           [this, text = std::move(*text)]() -> std::expected<std::string, Error> {
                               if (auto written = m_config.clipboard().write_text(text); !written) {
                                   return std::unexpected(std::move(written.error()));
                               }
                               return std::string("null");
                           });
    }

    // event.listen. Events reach every page anyway; the page keeps its own handlers by subscription id.
    void listen(const std::string& /*label*/, const PageRequest& /*request*/, const std::shared_ptr<PendingReply>& reply)
    {
        reply->value(std::to_string(m_next_listen_id++));
    }

    // event.unlisten.
    void unlisten(const std::string& /*label*/, const PageRequest& /*request*/,
                  const std::shared_ptr<PendingReply>& reply)
    {
        reply->value("null");
    }

    // event.emit.
    void emit_from_page(const std::string& /*label*/, const PageRequest& request,
                        const std::shared_ptr<PendingReply>& reply)
    {
        const auto event = request.arguments.find("event");
        if (event == request.arguments.end() || !event->is_string()) {
            reply->error("emit needs the name of an event");
            return;
        }
        m_config.page_event(event->get<std::string>(), to_json(request.arguments.value("payload", nlohmann::json())));
        reply->value("null");
    }

    // process.restart. Answers only when the program could not be started again.
    void restart(const std::string& /*label*/, const PageRequest& /*request*/, const std::shared_ptr<PendingReply>& reply)
    {
        log().info("Restarting");
        logging::get(logging::service_target)->flush();
        std::fflush(nullptr);
        auto restarted = process::restart();
        log().error("The program could not be started again: {}", restarted.error());
        reply->error("the program could not be started again: " + restarted.error());
    }

    // Whether the updater runs; otherwise the page is told why not.
    bool updater_ready(PendingReply& reply)
    {
        if (!m_updater) {
            reply.error(m_updater_error);
            return false;
        }
        return true;
    }

    // updater.check. Blocks on the network.
    void check_update(const std::string& /*label*/, const PageRequest& /*request*/,
                      const std::shared_ptr<PendingReply>& reply)
    {
        if (!updater_ready(*reply)) {
            return;
        }
        answer_from_worker(reply, "The updater failed", [this]() -> std::expected<std::string, Error> {
            auto found = m_updater->check();
            if (!found) {
                return std::unexpected(std::move(found.error()));
            }
            return *found ? to_json(updater::to_page_json(**found)) : std::string("null");
        });
    }

    // updater.download_and_install, reporting the download to the page as it goes. Blocks on the network
    // and the disk.
    void download_and_install(const std::string& label, const PageRequest& request,
                              const std::shared_ptr<PendingReply>& reply)
    {
        if (!updater_ready(*reply)) {
            return;
        }
        std::optional<std::uint64_t> handle;
        if (const auto found = request.arguments.find("handle");
            found != request.arguments.end() && found->is_number_unsigned()) {
            handle = found->get<std::uint64_t>();
        }
        answer_from_worker(reply, "The updater failed", [this, label, request_id = request.id, handle] {
            return install_update(label, request_id, handle);
        });
    }

    // Downloads and installs the update that `handle` names, each step of the download sent to the page as
    // a progress message of the request. On a worker.
    std::expected<std::string, Error> install_update(const std::string& label, const nlohmann::json& request_id,
                                                     std::optional<std::uint64_t> handle)
    {
        const auto report = [this, &label, &request_id](nlohmann::json payload) {
            send_progress(label, request_id, std::move(payload));
        };
        const updater::DownloadProgress progress{
            .started = [&](std::optional<std::uint64_t> length) {
                nlohmann::json data = nlohmann::json::object();
                if (length) {
                    data["contentLength"] = *length;
                }
                report({{"event", "Started"}, {"data", data}});
            },
            .chunk = [&](std::uint64_t length) {
                report({{"event", "Progress"}, {"data", {{"chunkLength", length}}}});
            },
            .finished = [&] { report({{"event", "Finished"}}); },
        };
        if (auto installed = m_updater->download_and_install(handle, progress); !installed) {
            return std::unexpected(std::move(installed.error()));
        }
        return std::string("null");
    }

    // A progress message of a running request, to the page of the window that made it.
    void send_progress(const std::string& label, const nlohmann::json& request_id, nlohmann::json payload)
    {
        const std::string script = "globalThis.__corvellaProgress && __corvellaProgress(" + to_json(request_id) +
            ", " + to_json(payload) + ");";
        on_main_thread_later([this, label, script] {
            if (const auto found = m_windows.find(label); found != m_windows.end()) {
                webkit_web_view_evaluate_javascript(found->second.view, script.c_str(),
                                                    static_cast<gssize>(script.size()), bridge_world, nullptr,
                                                    nullptr, nullptr, nullptr);
            }
        });
    }

    const ShellConfig& m_config;
    WebKitWebContext* m_context;
    std::thread::id m_main_thread = std::this_thread::get_id();
    std::map<std::string, Window> m_windows;
    std::unique_ptr<updater::Updater> m_updater;
    std::string m_updater_error;
    bool m_setup_done = false;
    std::vector<HeldCall> m_held;
    WaitingReplies<PendingReply> m_waiting_replies; // main thread only
    int m_exit_code = 0;
    long m_next_listen_id = 1;
};

std::span<const GtkShell::FacilityCall> GtkShell::facility_calls()
{
    static constexpr std::array calls{
        FacilityCall{"clipboard", "read_text", &GtkShell::read_clipboard},
        FacilityCall{"clipboard", "write_text", &GtkShell::write_clipboard},
        FacilityCall{"event", "listen", &GtkShell::listen},
        FacilityCall{"event", "unlisten", &GtkShell::unlisten},
        FacilityCall{"event", "emit", &GtkShell::emit_from_page},
        FacilityCall{"process", "restart", &GtkShell::restart},
        FacilityCall{"updater", "check", &GtkShell::check_update},
        FacilityCall{"updater", "download_and_install", &GtkShell::download_and_install},
    };
    return calls;
}

gboolean run_started(gpointer data)
{
    auto& shell = *static_cast<GtkShell*>(data);
    if (auto done = shell.config().started(shell); !done) {
        shell.set_exit_code(done.error());
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    shell.finish_setup();
    return G_SOURCE_REMOVE;
}

} // namespace

int run(const ShellConfig& config)
{
    // These open a listening inspector socket in any build.
    if (!config.automation) {
        ::unsetenv("WEBKIT_INSPECTOR_SERVER");
        ::unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
    }
    // Lets desktops match the windows to the installed desktop entry.
    g_set_prgname(config.context->identity.identifier.c_str());
    // The tray icon takes the application name as its title, and it has none.
    g_set_application_name("");
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "error while running the application: cannot open the display\n");
        return 1;
    }
    // Lives to the end of the process: worker threads may still use it while the program ends.
    auto* shell = new GtkShell(config);
    for (const auto& entry : config.context->windows) {
        if (entry.create_at_startup) {
            if (auto created = shell->create_window(entry); !created) {
                std::fprintf(stderr, "error while running the application: %s\n", created.error().c_str());
                return 1;
            }
        }
    }
    // A later start asks for the window instead of running a second copy.
    on_instance_activated([shell](const std::string& startup_id) {
        guarded("Showing the window to a later start", [&] {
            log().info("A later start asked for the window");
            shell->present_window(main_label, startup_id);
        });
    });
    // The service starts on the loop's first turn, once the windows are on screen.
    g_idle_add_full(G_PRIORITY_HIGH, run_started, shell, nullptr);
    gtk_main();
    return shell->exit_code();
}

} // namespace corvella::shell
