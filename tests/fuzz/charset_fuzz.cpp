// Reply bodies in any charset: the first line is the media type, the rest the body. Decoding never fails
// and always gives UTF-8.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "platform/http/charset.hpp"
#include "util/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto line_end = input.find('\n');
    const std::string_view content_type = line_end == std::string_view::npos ? input : input.substr(0, line_end);
    const std::string_view body = line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
    const std::string text = corvella::http::decode_body(body, content_type);
    FUZZ_CHECK(corvella::utf8::is_valid(text));
    // UTF-8 that is already valid, labelled as such, comes through unchanged (a leading mark aside).
    if (content_type == "application/json; charset=utf-8" && corvella::utf8::is_valid(body) &&
        !body.starts_with("\xEF\xBB\xBF")) {
        FUZZ_CHECK(text == body);
    }
    return 0;
}
