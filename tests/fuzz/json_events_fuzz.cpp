// The JSON event reader under the strict readers: it accepts exactly the texts the JSON library accepts
// (a byte-order mark, zero bytes and nesting past the bound aside, which it refuses), and its errors point
// inside the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "json/document.hpp"
#include "json/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace corvella::json;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    EventStream stream = events_from_text(text);
    Reader reader(stream);
    auto value = reader.skip_value();
    auto rest = value ? reader.finish() : Result<void>(std::unexpected(value.error()));
    if (!rest) {
        const JsonError& error = rest.error();
        FUZZ_CHECK(error.line >= 1);
        FUZZ_CHECK(!error.message.empty());
    }
    if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) {
        // The library skips a byte-order mark and ends its input at a zero byte; both are errors here.
        FUZZ_CHECK(!rest);
    } else if (!rest && rest.error().message == too_deep) {
        // Refused where the container past the bound opens, as the whole-document reader refuses it.
        const auto whole = read_document(text);
        FUZZ_CHECK(!whole && whole.error().message == too_deep);
    } else {
        FUZZ_CHECK(rest.has_value() == nlohmann::json::accept(text));
    }
    // Skipping once more at the end takes nothing and fails.
    if (rest) {
        FUZZ_CHECK(!reader.skip_value());
    }
    return 0;
}
