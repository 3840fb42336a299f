#pragma once

#include <optional>
#include <string_view>

namespace corvella::shell {

struct Page {
    std::string_view bytes;
    std::string_view media_type;
};

// The pages the program serves itself under corvella://localhost/, by path ("/index.html").
std::optional<Page> find_page(std::string_view path);

} // namespace corvella::shell
