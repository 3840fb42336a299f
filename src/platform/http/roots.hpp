#pragma once

#include <string_view>

namespace corvella::http {

// The root certificates that server certificates are checked against, as one PEM bundle: Mozilla's set,
// taken when the program was built, followed by the build's extra root, if it has one. Any thread.
std::string_view built_in_roots();

} // namespace corvella::http
