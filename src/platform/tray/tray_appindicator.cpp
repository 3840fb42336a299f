#include "platform/tray/tray.hpp"

#include <filesystem>

#include <sys/stat.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>


namespace corvella::tray {
namespace {

// The indicator names its icon by file: the image goes to a private folder of this process.
std::expected<std::filesystem::path, Error> write_icon(const std::string& identifier,
                                                       std::span<const unsigned char> rgba, int size)
{
    if (size <= 0 || rgba.size() != static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4) {
        return std::unexpected(Error{"the tray icon is not a square RGBA image"});
    }
    const char* runtime = g_get_user_runtime_dir();
    // One folder per user; a second running copy writes the same picture.
    const std::filesystem::path folder = std::filesystem::path(runtime != nullptr ? runtime : g_get_tmp_dir()) / identifier;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    ::chmod(folder.c_str(), 0700);
    const std::filesystem::path file = folder / "tray-icon.png";
    GdkPixbuf* image = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4,
                                                nullptr, nullptr);
    GError* error = nullptr;
    const gboolean saved = gdk_pixbuf_save(image, file.c_str(), "png", &error, nullptr);
    g_object_unref(image);
    if (!saved) {
        Error failure{error != nullptr ? error->message : "cannot write the tray icon"};
        g_clear_error(&error);
        return std::unexpected(failure);
    }
    return file;
}

// Adds the folder to the default icon theme's search folders, unless it is there already.
void add_icon_search_folder(const std::string& folder)
{
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    gchar** folders = nullptr;
    gint count = 0;
    gtk_icon_theme_get_search_path(theme, &folders, &count);
    bool present = false;
    for (gint index = 0; index < count && !present; ++index) {
        present = g_strcmp0(folders[index], folder.c_str()) == 0;
    }
    g_strfreev(folders);
    if (!present) {
        gtk_icon_theme_append_search_path(theme, folder.c_str());
    }
}

} // namespace

std::expected<void, Error> create(const std::string& identifier, std::span<const unsigned char> rgba, int size,
                                  const std::vector<MenuItem>& items,
                                  std::function<void(std::string id)> on_menu_event)
{
    auto icon = write_icon(identifier, rgba, size);
    if (!icon) {
        return std::unexpected(icon.error());
    }
    // Lives as long as the process: the menu items point into it.
    auto* handler = new std::function<void(std::string)>(std::move(on_menu_event));

    GtkWidget* menu = gtk_menu_new();
    for (const auto& item : items) {
        GtkWidget* entry = gtk_menu_item_new_with_label(item.caption.c_str());
        g_object_set_data_full(G_OBJECT(entry), "corvella-menu-id", g_strdup(item.id.c_str()), g_free);
        g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* chosen, gpointer data) {
                             const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(chosen), "corvella-menu-id"));
                             (*static_cast<std::function<void(std::string)>*>(data))(id != nullptr ? id : "");
                         }),
                         handler);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    }
    gtk_widget_show_all(menu);

    const std::string folder = icon->parent_path().string();
    const std::string name = icon->stem().string();
    // Without a panel that hosts status notifier items, the indicator falls back to a status icon and
    // then looks for its theme path among the default icon theme's search folders; when it is not
    // there, that lookup reads past the end of the list. So the folder is in the list before the
    // indicator exists (a panel that hosts the item still gets the path with the item).
    add_icon_search_folder(folder);
    AppIndicator* indicator = app_indicator_new(identifier.c_str(), name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (indicator == nullptr) {
        return std::unexpected(Error{"cannot create the tray icon"});
    }
    app_indicator_set_icon_theme_path(indicator, folder.c_str());
    app_indicator_set_icon_full(indicator, name.c_str(), "");
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    // The indicator stays until the process ends.
    return {};
}

} // namespace corvella::tray
