#include "platform/http/roots.hpp"

#include <string>

#include "root_certificates.hpp"

namespace corvella::http {

std::string_view built_in_roots()
{
    // Joined once; a line break keeps the two PEM texts apart when the first lacks a final one.
    static const std::string bundle = [] {
        std::string joined(embedded::mozilla_roots());
        joined += '\n';
        joined += embedded::extra_root();
        return joined;
    }();
    return bundle;
}

} // namespace corvella::http
