#pragma once

// What the build's code generators share: reading their inputs whole, writing their outputs only when the
// text changed (so that the build sees no change for the same inputs), and writing C++ string literals.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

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

// A C++ string literal holding `text`: quotes and backslashes escaped, control characters as octal escapes
// (which end after three digits, unlike hex ones, so a following digit stays a digit).
inline std::string cpp_literal(std::string_view text)
{
    std::string literal = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            literal += '\\';
            literal += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\%03o", static_cast<unsigned>(byte));
            literal += escaped;
        } else {
            literal += c;
        }
    }
    return literal + "\"";
}

} // namespace corvella::tools
