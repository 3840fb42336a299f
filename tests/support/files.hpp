#pragma once

#include <filesystem>
#include <string>

#include <sys/types.h>

// Reading files back, with nothing of the test framework: the start-up benchmark shares these too.
namespace corvella::test {

// The file's bytes, or "<missing>" when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// The permission bits of a file or folder (0777 at most; 0 when it cannot be read).
mode_t mode_of(const std::filesystem::path& path);

} // namespace corvella::test
