#pragma once

namespace corvella {

// Builds the application on the desktop shell and runs it until the program stops; never returns. A
// normal build reads no argument of its own; a build made for automation accepts --automation.
[[noreturn]] void run(int argc, char** argv);

} // namespace corvella
