#pragma once

#include <functional>

#include "platform/shell/shell.hpp"

namespace corvella {

// Runs the service inside the desktop shell until the program stops and gives the exit code: the
// application that the service sees is put together here from the shell and the desktop's facilities.
// `on_page_loaded` lets a benchmark into the main window's page. Main thread; once per process.
int serve(bool automation, std::function<void(shell::PageProbe& page)> on_page_loaded = {});

} // namespace corvella
