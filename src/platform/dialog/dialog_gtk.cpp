/*
 * Shows a blocking, modal GTK error dialog: gtk_dialog_run runs a nested loop until the user
 * closes it, and then the widget is destroyed.
 */
#include "platform/dialog/dialog.hpp"

#include <string>

#include <gtk/gtk.h>

namespace corvella::dialog {

void show_error(std::string_view title, std::string_view text)
{
    const std::string message(text);
    // The text goes through "%s" so that a '%' in it is shown as written rather than read as a
    // format directive.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                               message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(title).c_str());
    // GTK 3 message dialogs draw no icon of their own.
    GtkWidget* icon = gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG);
    gtk_widget_show(icon);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), icon);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

} // namespace corvella::dialog
