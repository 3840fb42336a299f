#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/shell/page_restarts.hpp"

// Keeps a window's page alive. When the view's web process ends unasked, the page is loaded again (at
// once, or after the growing delay of `PageRestarts`), and until the new page has loaded, a line of the
// window itself (not of the page, which is gone) says so. Asking for the window loads a waiting page at once.
namespace corvella::shell {

class PageKeeper {
public:
    // Watches `view`, which `overlay` shows, and lays the line over it. Both outlive the keeper; it is
    // made just before the view's first load.
    PageKeeper(WebKitWebView* view, GtkOverlay* overlay);
    ~PageKeeper();
    PageKeeper(const PageKeeper&) = delete;
    PageKeeper& operator=(const PageKeeper&) = delete;

    // The window was asked for (the tray's "Show Window", a later start): a page waiting for its delayed
    // load is loaded now.
    void load_now_if_waiting();

private:
    void ended(WebKitWebProcessTerminationReason reason);
    void load();
    void show_line(bool shown);

    WebKitWebView* m_view;
    GtkWidget* m_line;
    PageRestarts m_restarts;
    guint m_timer = 0; // the delayed load, while one waits
};

} // namespace corvella::shell
