#pragma once

#include <expected>
#include <filesystem>
#include <string>

// The program's own process: what it was started as, and starting it again.
namespace corvella::process {

// Remembers the program file and the arguments the process was started with. Call once, first thing in
// main, before any thread starts: an update may later replace the file that /proc/self/exe names.
void remember_start(int argc, char** argv);

// The program file remembered at start; before `remember_start` (a test's process), the one running now.
std::filesystem::path program_file();

// Replaces the process by the program file remembered at start, with the same arguments; no descriptor
// of this process is passed on. Returns only when that fails, with the system's reason.
std::expected<void, std::string> restart();

} // namespace corvella::process
