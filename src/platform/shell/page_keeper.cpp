/*
 * Reloads a web view's page after its web process ends unasked, and shows a warning bar over the
 * view until a load finishes. `ended` asks `PageRestarts` for a delay and then reloads at once or
 * starts a GLib timeout whose id is kept in `m_timer`. `load` cancels any waiting timeout, records
 * the load and reloads, and `load_now_if_waiting` lets a request to show the window skip the
 * delay. A nonzero `m_timer` means a delayed load waits; `ended` and the load-changed handler both
 * read it. The keeper holds a reference to the view and, when destroyed, removes its timeout and
 * disconnects its handlers.
 */
#include "platform/shell/page_keeper.hpp"

#include <chrono>

#include "base/logging.hpp"

namespace corvella::shell {
namespace {

// The window's own words while its page is gone.
constexpr const char* reloading_text = "The window stopped working and is being loaded again.";

spdlog::logger& log()
{
    static const auto logger = logging::get("corvella::shell");
    return *logger;
}

const char* termination_reason(WebKitWebProcessTerminationReason reason)
{
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
        return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return "it exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        return "it was ended on purpose";
    }
    // Reached by any value outside the three cases; the switch has no default, so a compiler can
    // warn about a new enumerator.
    return "for an unknown reason";
}

} // namespace

PageKeeper::PageKeeper(WebKitWebView* view, GtkOverlay* overlay)
    : m_view(WEBKIT_WEB_VIEW(g_object_ref(view))), m_line(gtk_info_bar_new())
{
    gtk_info_bar_set_message_type(GTK_INFO_BAR(m_line), GTK_MESSAGE_WARNING);
    GtkWidget* label = gtk_label_new(reloading_text);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(m_line))), label);
    gtk_widget_show(label);
    gtk_widget_set_name(m_line, "page-reloading");
    gtk_widget_set_valign(m_line, GTK_ALIGN_START);
    gtk_widget_set_halign(m_line, GTK_ALIGN_FILL);
    // Shown only while the page is gone, whatever shows the window.
    gtk_widget_set_no_show_all(m_line, TRUE);
    gtk_overlay_add_overlay(overlay, m_line);

    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
                         static_cast<PageKeeper*>(data)->ended(reason);
                     }),
                     this);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         auto& keeper = *static_cast<PageKeeper*>(data);
                         // A load that a crash cut short finishes too: the line stays while a load waits.
                         if (event == WEBKIT_LOAD_FINISHED && keeper.m_timer == 0) {
                             keeper.show_line(false);
                         }
                     }),
                     this);
    // Counts the first load from now, so that an end more than `span` later resets the delay
    // count.
    m_restarts.loaded(PageRestarts::Clock::now());
}

PageKeeper::~PageKeeper()
{
    // The timeout's callback uses this keeper, so it must not run after the keeper is gone.
    if (m_timer != 0) {
        g_source_remove(m_timer);
    }
    // Both handlers were connected with this keeper as their data.
    g_signal_handlers_disconnect_by_data(m_view, this);
    g_object_unref(m_view);
}

void PageKeeper::load_now_if_waiting()
{
    if (m_timer == 0) {
        return;
    }
    log().info("The window was asked for: loading the page again now");
    load();
}

void PageKeeper::ended(WebKitWebProcessTerminationReason reason)
{
    // An end the program asked for is not reloaded and shows no bar.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
        return;
    }
    show_line(true);
    // The bar is shown even when a delayed load already waits.
    if (m_timer != 0) {
        return; // a load already waits
    }
    const auto delay = m_restarts.after_end(PageRestarts::Clock::now());
    if (delay == PageRestarts::Clock::duration::zero()) {
        log().error("The page's process ended ({}): loading the page again", termination_reason(reason));
        load();
        return;
    }
    // The delays are whole seconds (5, 10, 20, ... up to 300), so the cast loses nothing.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(delay);
    log().error("The page's process ended ({}) again: loading the page again in {} s", termination_reason(reason),
                seconds.count());
    m_timer = g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(seconds.count()),
        +[](gpointer data) -> gboolean {
            auto& keeper = *static_cast<PageKeeper*>(data);
            // Cleared before `load`, so that `load` does not remove the source that is running
            // now; a zero `m_timer` also lets the finished load hide the bar.
            keeper.m_timer = 0;
            log().info("Loading the page again");
            keeper.load();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void PageKeeper::load()
{
    // A load asked for early cancels the waiting one, so the page is not loaded twice.
    if (m_timer != 0) {
        g_source_remove(m_timer);
        m_timer = 0;
    }
    // `after_end` measures how long the page lived from this time.
    m_restarts.loaded(PageRestarts::Clock::now());
    webkit_web_view_reload(m_view);
}

void PageKeeper::show_line(bool shown)
{
    if (shown) {
        gtk_widget_show(m_line);
    } else {
        gtk_widget_hide(m_line);
    }
}

} // namespace corvella::shell
