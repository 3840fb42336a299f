// shortcuts.json as the program reads it at start: what it writes reads back as the same list, and the
// list as the page sends it reads the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "shortcuts/shortcut_prompt.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto list = corvella::parse_shortcuts_text(text);
    if (!list) {
        FUZZ_CHECK(!list.error().message.empty());
        return 0;
    }
    const std::string written = corvella::shortcuts_file_text(*list);
    auto again = corvella::parse_shortcuts_text(written);
    FUZZ_CHECK(again);
    FUZZ_CHECK(*again == *list);
    FUZZ_CHECK(corvella::shortcuts_file_text(*again) == written);
    auto argument = corvella::shortcuts_command_arg(nlohmann::json::parse(corvella::shortcut_list_pretty_text(*list)));
    FUZZ_CHECK(argument);
    FUZZ_CHECK(*argument == *list);
    FUZZ_CHECK(corvella::has_duplicate_shortcuts(*list) == (corvella::dedupe_shortcuts(*list).size() < list->size()));
    return 0;
}
