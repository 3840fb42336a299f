#pragma once

#include <string>
#include <string_view>

// The X selection's STRING target carries Latin-1; everything else here is UTF-8.
namespace corvella::clipboard {

// Every Latin-1 byte becomes its UTF-8 form.
std::string latin1_to_utf8(std::string_view latin1);

// Characters past U+00FF, and bytes that are not well-formed UTF-8, become '?'.
std::string utf8_to_latin1(std::string_view utf8);

} // namespace corvella::clipboard
