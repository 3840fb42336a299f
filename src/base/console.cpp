#include "base/console.hpp"

#include <cstdio>
#include <string>

namespace corvella {

void print_line(std::string_view line)
{
    // One write of the whole line: the standard output's own lock then keeps a log record written from
    // another thread from landing between the text and its line break.
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line).push_back('\n');
    std::fwrite(whole.data(), 1, whole.size(), stdout);
    std::fflush(stdout);
}

} // namespace corvella
