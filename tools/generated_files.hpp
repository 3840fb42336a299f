#pragma once

// What the build's code generators share: reading their inputs whole and writing their outputs only
// when the text changed, so that the build sees no change for the same inputs.

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace corvella::tools {

inline std::optional<std::string> read_all(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream bytes;
    // An empty file inserts nothing, which marks `bytes` failed; only a read error counts.
    bytes << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return std::move(bytes).str();
}

inline bool write_if_changed(const std::filesystem::path& path, const std::string& text)
{
    if (read_all(path) == text) {
        return true;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

} // namespace corvella::tools
