#pragma once

namespace corvella {

// Builds the application on the desktop shell and runs it; gives the process's exit code.
int run();

} // namespace corvella
