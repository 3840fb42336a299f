#pragma once

// Runs scripts in the main window's page of the program running in this process (benchmarks). The
// program knows nothing of it: the probe finds the main window among the GTK windows once the main loop
// runs. Main thread.

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/shell/bridge_script.hpp"

namespace corvella::bench {

class PageProbe {
public:
    using Done = std::function<void(std::expected<std::string, std::string> json)>;

    explicit PageProbe(WebKitWebView* view) : m_view(view) {}

    // Evaluates an expression; `done` gets the JSON of its value, or the error.
    void evaluate(const std::string& expression, Done done)
    {
        webkit_web_view_evaluate_javascript(m_view, expression.c_str(), static_cast<gssize>(expression.size()),
                                            nullptr, nullptr, nullptr, finished, new Done(std::move(done)));
    }

    // Runs the body of an async function and waits for its promise; `done` gets the JSON of its value.
    void call_async(const std::string& body, Done done)
    {
        webkit_web_view_call_async_javascript_function(m_view, body.c_str(), static_cast<gssize>(body.size()),
                                                       nullptr, nullptr, nullptr, nullptr, call_finished,
                                                       new Done(std::move(done)));
    }

    // The same in the bridge's own script world, where the service's message handler is reached
    // directly (the floor that the page's round trip is measured against).
    void call_async_in_bridge_world(const std::string& body, Done done)
    {
        webkit_web_view_call_async_javascript_function(m_view, body.c_str(), static_cast<gssize>(body.size()),
                                                       nullptr, shell::bridge_world, nullptr, nullptr, call_finished,
                                                       new Done(std::move(done)));
    }

private:
    static void deliver(JSCValue* value, GError* error, gpointer data)
    {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        if (value == nullptr) {
            (*done)(std::unexpected(std::string(error != nullptr ? error->message : "no value")));
            g_clear_error(&error);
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

// Calls `loaded` once, on the main thread, when the page of the window named `window_name` has finished
// loading. Call before the program's main loop starts: the search runs on the loop's first idle turn, when
// the start-up windows exist; without such a window the process ends with 1.
inline void when_page_loaded(std::string_view window_name, std::function<void(PageProbe& page)> loaded)
{
    struct Waiting {
        std::string window_name;
        std::function<void(PageProbe&)> loaded;
        std::unique_ptr<PageProbe> probe;

        void begin(WebKitWebView* view)
        {
            if (!probe) {
                probe = std::make_unique<PageProbe>(view);
                loaded(*probe);
            }
        }
    };
    // Lives to the end of the process, as the page does.
    auto* waiting = new Waiting{std::string(window_name), std::move(loaded), nullptr};
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto& state = *static_cast<Waiting*>(data);
            WebKitWebView* view = nullptr;
            GList* windows = gtk_window_list_toplevels();
            for (GList* item = windows; item != nullptr && view == nullptr; item = item->next) {
                GtkWidget* window = GTK_WIDGET(item->data);
                GtkWidget* child = GTK_IS_BIN(window) ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
                if (state.window_name == gtk_widget_get_name(window) && child != nullptr && WEBKIT_IS_WEB_VIEW(child)) {
                    view = WEBKIT_WEB_VIEW(child);
                }
            }
            g_list_free(windows);
            if (view == nullptr) {
                std::fprintf(stderr, "no window %s with a page\n", state.window_name.c_str());
                std::_Exit(1);
            }
            if (!webkit_web_view_is_loading(view) && webkit_web_view_get_estimated_load_progress(view) >= 1.0) {
                state.begin(view);
                return G_SOURCE_REMOVE;
            }
            g_signal_connect(view, "load-changed",
                             G_CALLBACK(+[](WebKitWebView* loaded_view, WebKitLoadEvent event, gpointer inner) {
                                 if (event == WEBKIT_LOAD_FINISHED) {
                                     static_cast<Waiting*>(inner)->begin(loaded_view);
                                 }
                             }),
                             &state);
            return G_SOURCE_REMOVE;
        },
        waiting);
}

} // namespace corvella::bench
