// settings.json as the program reads it at start: a record read back from its written form is the same
// record, and the written form reads the same as a command argument.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "settings/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto settings = corvella::parse_settings_text(text);
    if (!settings) {
        FUZZ_CHECK(!settings.error().message.empty());
        return 0;
    }
    const std::string written = corvella::settings_to_json(*settings);
    auto again = corvella::parse_settings_text(written);
    FUZZ_CHECK(again);
    FUZZ_CHECK(corvella::settings_to_json(*again) == written);
    auto argument = corvella::settings_command_arg(nlohmann::json::parse(written));
    FUZZ_CHECK(argument);
    FUZZ_CHECK(corvella::settings_to_json(*argument) == written);
    return 0;
}
