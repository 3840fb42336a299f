/*
 * Converts text between Latin-1 and UTF-8 in both directions. The Latin-1 direction expands each
 * byte on its own. The UTF-8 direction steps through the input with decode_one, which checks one
 * sequence at a time, and writes '?' for each malformed byte or out-of-range character.
 */
#include "platform/clipboard/text_encoding.hpp"

#include <cstddef>
#include <cstdint>

namespace corvella::clipboard {
namespace {

// The length of the well-formed UTF-8 sequence at `at` and its code point, or 0 when it is malformed.
std::size_t decode_one(std::string_view text, std::size_t at, char32_t& code_point)
{
    const auto byte = [&text](std::size_t index) { return static_cast<uint8_t>(text[index]); };
    const uint8_t lead = byte(at);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        code_point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        code_point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        code_point = lead & 0x07;
    } else {
        return 0;
    }
    // Checked before any continuation byte is read, so a sequence cut off by the end of the text
    // never reads past it.
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t index = 1; index < length; ++index) {
        const uint8_t next = byte(at + index);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        code_point = (code_point << 6) | (next & 0x3F);
    }
    // Rejects overlong forms, values past U+10FFFF and surrogates; e.g. C0 80 decodes to 0, below
    // the minimum 0x80, so it counts as malformed.
    if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        return 0;
    }
    return length;
}

} // namespace

std::string latin1_to_utf8(std::string_view latin1)
{
    std::string utf8;
    utf8.reserve(latin1.size());
    for (const char c : latin1) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            // Bytes 0x80 to 0xFF take two bytes; e.g. 0xE9 gives 0xC3 (0xC0 | 3) and then 0xA9
            // (0x80 | 0x29).
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

std::string utf8_to_latin1(std::string_view utf8)
{
    std::string latin1;
    latin1.reserve(utf8.size());
    std::size_t at = 0;
    while (at < utf8.size()) {
        char32_t code_point = 0;
        const std::size_t length = decode_one(utf8, at, code_point);
        if (length == 0) {
            latin1 += '?';
            // Only one byte is skipped, so the following bytes are decoded afresh and each
            // malformed byte yields its own '?'.
            ++at;
            continue;
        }
        latin1 += code_point <= 0xFF ? static_cast<char>(code_point) : '?';
        at += length;
    }
    return latin1;
}

} // namespace corvella::clipboard
