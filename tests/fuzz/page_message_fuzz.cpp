// A message of the page as the shell receives it: read without throwing, a request or the error the page
// is answered with; a facility call's arguments are always an object. The seeds nest as deep as the
// bound allows and one level further.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "json/document.hpp"
#include "platform/shell/page_request.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace corvella::shell;
    const std::string_view message(reinterpret_cast<const char*>(data), size);
    auto request = read_page_request(message);
    if (!request) {
        // Too deep a message is refused where it goes too deep, as the reader says it.
        FUZZ_CHECK(request.error() == "unknown request" || request.error().starts_with(corvella::json::too_deep));
        return 0;
    }
    if (request->kind == PageRequest::Kind::Facility) {
        FUZZ_CHECK(request->arguments.is_object());
        for (const char* name : {"text", "event"}) {
            auto text = string_argument(request->arguments, name, "");
            const auto found = request->arguments.find(name);
            FUZZ_CHECK(text.has_value() == (found == request->arguments.end() || found->is_string() || found->is_null()));
        }
    } else {
        FUZZ_CHECK(request->facility.empty());
    }
    return 0;
}
