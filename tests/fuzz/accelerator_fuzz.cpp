// Accelerator text: whatever parses prints as canonical text, which parses to the same hotkey and
// prints the same again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "keys/hotkey.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto hotkey = corvella::parse_hotkey(text);
    if (!hotkey) {
        FUZZ_CHECK(!hotkey.error().message.empty());
        return 0;
    }
    const std::string canonical = corvella::hotkey_to_string(*hotkey);
    auto again = corvella::parse_hotkey(canonical);
    FUZZ_CHECK(again);
    FUZZ_CHECK(*again == *hotkey);
    FUZZ_CHECK(corvella::hotkey_to_string(*again) == canonical);
    return 0;
}
