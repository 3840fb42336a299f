/* The floor of the start-up benchmark: a bare GTK window with a web view set up as the program sets up
 * its own (a persistent data folder, a scheme of its own counted as secure, no hardware acceleration,
 * 800 x 600), showing a one-line page served from memory. Closing the window ends it.
 *
 *   bench_bare_webview DATA_FOLDER [PAGE_FOLDER]
 *
 * With PAGE_FOLDER it serves the files of that folder instead (the built page, say), to tell the page's
 * own cost from the program's.
 */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char page[] = "<!doctype html><body style=\"margin:0;background:#faff45\">Corvella</body>";

static const char *media_type(const char *path)
{
    if (g_str_has_suffix(path, ".js")) return "text/javascript";
    if (g_str_has_suffix(path, ".css")) return "text/css";
    if (g_str_has_suffix(path, ".png")) return "image/png";
    if (g_str_has_suffix(path, ".svg")) return "image/svg+xml";
    return "text/html";
}

static void serve(WebKitURISchemeRequest *request, gpointer data)
{
    const char *folder = data;
    if (folder == NULL) {
        GInputStream *stream = g_memory_input_stream_new_from_data(page, sizeof page - 1, NULL);
        webkit_uri_scheme_request_finish(request, stream, sizeof page - 1, "text/html");
        g_object_unref(stream);
        return;
    }
    const char *path = webkit_uri_scheme_request_get_path(request);
    if (path == NULL || strcmp(path, "/") == 0 || strstr(path, "..") != NULL) path = "/index.html";
    char *file = g_build_filename(folder, path, NULL);
    char *contents = NULL;
    gsize length = 0;
    GError *error = NULL;
    if (!g_file_get_contents(file, &contents, &length, &error)) {
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    } else {
        GInputStream *stream = g_memory_input_stream_new_from_data(contents, (gssize)length, g_free);
        webkit_uri_scheme_request_finish(request, stream, (gint64)length, media_type(path));
        g_object_unref(stream);
    }
    g_free(file);
}

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    if (argc < 2) {
        g_printerr("usage: %s DATA_FOLDER [PAGE_FOLDER]\n", argv[0]);
        return 2;
    }
    char *data = g_build_filename(argv[1], "webview", NULL);
    char *cache = g_build_filename(argv[1], "webview-cache", NULL);
    WebKitWebsiteDataManager *manager =
        webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, NULL);
    WebKitWebContext *context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    const char *folder = argc > 2 ? argv[2] : NULL;
    webkit_web_context_register_uri_scheme(context, "corvella", serve, (gpointer)folder, NULL);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                          "corvella");

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare");
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    WebKitWebView *view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_uri(view, "corvella://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    g_free(data);
    g_free(cache);
    return 0;
}
