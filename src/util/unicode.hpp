#pragma once

#include <cstddef>
#include <string_view>

namespace corvella::unicode {

inline constexpr char32_t invalid = 0xFFFFFFFF;

struct Decoded {
    char32_t code_point = invalid; // `invalid` for a byte that starts no well-formed sequence
    std::size_t size = 1;
};

// One UTF-8 sequence at `at`. A malformed byte decodes as `invalid` of size 1, so it is never white space
// and never matches a character.
Decoded decode_at(std::string_view text, std::size_t at);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// `text` without the white space (Unicode White_Space) at its beginning and its end.
std::string_view trim_white_space(std::string_view text);

} // namespace corvella::unicode
