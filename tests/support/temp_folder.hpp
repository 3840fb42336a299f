#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/files.hpp"

namespace corvella::test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
    [[nodiscard]] std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Writes the bytes, creating parent folders; fails the test on error.
void write_file(const std::filesystem::path& path, std::string_view bytes);

} // namespace corvella::test
