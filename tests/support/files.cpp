#include "support/files.hpp"

#include <array>
#include <fstream>

#include <sys/stat.h>

namespace corvella::test {

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return "<missing>";
    }
    // Read in pieces: GCC's optimiser sees a null dereference in the stream-iterator form that cannot happen.
    std::string content;
    std::array<char, 1 << 16> piece{};
    while (in) {
        in.read(piece.data(), piece.size());
        content.append(piece.data(), static_cast<std::size_t>(in.gcount()));
    }
    return content;
}

mode_t mode_of(const std::filesystem::path& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

} // namespace corvella::test
