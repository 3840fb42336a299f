#pragma once

#include <cstddef>
#include <string_view>

// Reading UTF-8 text: checking it, decoding it one code point at a time, trimming its white space.
namespace corvella::utf8 {

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool is_valid(std::string_view bytes);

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

} // namespace corvella::utf8
