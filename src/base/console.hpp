#pragma once

#include <string_view>

namespace corvella {

// Prints one plain line (no time stamp, no level) on standard output, at once. Any thread.
void print_line(std::string_view line);

} // namespace corvella
