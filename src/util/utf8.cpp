/*
 * Checks, decodes and trims UTF-8 text byte by byte. is_valid scans a whole buffer with exact
 * ranges for the second byte of each lead. decode_at decodes one sequence and reports malformed
 * input as an invalid code point of size 1. trim_white_space walks the text through decode_at and
 * is_white_space.
 */
#include "util/utf8.hpp"

#include <algorithm>
#include <cstdint>

namespace corvella::utf8 {

bool is_valid(std::string_view bytes)
{
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // Every continuation byte must be 80..BF by default. The leads E0, ED, F0 and F4 narrow
        // only the second byte, which rules out overlong forms, surrogates (ED A0..BF) and code
        // points past U+10FFFF (F4 90 and above).
        std::size_t length = 0;
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) {
                low = 0xA0;
            } else if (lead == 0xED) {
                high = 0x9F;
            }
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) {
                low = 0x90;
            } else if (lead == 0xF4) {
                high = 0x8F;
            }
        } else {
            // Bytes 80..C1 and F5..FF start no sequence; C0 and C1 could only ever encode overlong
            // two-byte forms.
            return false;
        }
        // A sequence cut off by the end of the buffer makes the whole buffer invalid.
        if (n - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(bytes[i + k]);
            const std::uint8_t lo = k == 1 ? low : 0x80;
            const std::uint8_t hi = k == 1 ? high : 0xBF;
            if (next < lo || next > hi) {
                return false;
            }
        }
        i += length;
    }
    return true;
}


Decoded decode_at(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t size = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // Leads are matched by bit pattern here, so C0, C1 and F5..F7 get through; the minimum and
    // U+10FFFF checks below reject what they yield. For example, C1 81 gives 0x41, which is below
    // the two-byte minimum 0x80.
    if ((lead & 0xE0) == 0xC0) {
        size = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        size = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        size = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return {};
    }
    if (at + size > text.size()) {
        return {};
    }
    for (std::size_t i = 1; i < size; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            return {};
        }
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return {};
    }
    return {value, size};
}

bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_white_space(std::string_view text)
{
    // begin starts past the end and end starts at 0, so text with no non-white code point (empty
    // or all white) ends with begin >= end and gives an empty view. Otherwise they mark the first
    // non-white code point and the end of the last one: " a " gives begin 1, end 2, "a".
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Decoded decoded = decode_at(text, at);
        if (!is_white_space(decoded.code_point)) {
            begin = std::min(begin, at);
            end = at + decoded.size;
        }
        at += decoded.size;
    }
    return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

} // namespace corvella::utf8
