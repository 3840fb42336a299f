#pragma once

#include <string>
#include <string_view>

namespace corvella::http {

// Decodes a reply body to UTF-8 text. The charset parameter of `content_type` names the encoding by a
// label of the WHATWG Encoding Standard; without one, or with a label the standard does not define, the
// body is UTF-8. A byte-order mark (UTF-8, UTF-16LE, UTF-16BE) at the start wins over the label and is
// removed. Invalid byte sequences become U+FFFD: decoding never fails. Any thread.
std::string decode_body(std::string_view body, std::string_view content_type);

} // namespace corvella::http
