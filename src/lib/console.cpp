/*
 * Writes one line to standard output under a function-local lock, so concurrent print_line calls
 * do not interleave, then flushes at once.
 */
#include "lib/console.hpp"

#include <cstdio>
#include <mutex>

namespace corvella {

void print_line(std::string_view line)
{
    static std::mutex mutex;
    const std::scoped_lock lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace corvella
