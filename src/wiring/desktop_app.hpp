#pragma once

namespace corvella {

// Runs the service inside the desktop shell until the program stops and gives the exit code: the
// application that the service sees is put together here from the shell and the desktop's facilities.
// Main thread; once per process.
int serve(bool automation);

} // namespace corvella
