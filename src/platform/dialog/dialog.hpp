#pragma once

#include <string_view>

// Message dialogs. Main thread only (GTK must be initialised).
namespace corvella::dialog {

// Shows a dialog with the error icon, the title, the text and one OK button, owned by no window, and
// returns when the user has closed it.
void show_error(std::string_view title, std::string_view text);

} // namespace corvella::dialog
