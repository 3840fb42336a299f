/*
 * Creates a uniquely named folder with mkdtemp and removes it recursively on destruction;
 * write_file fills it.
 */
#include "support/temp_folder.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace corvella::test {

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "corvella-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the real name; on failure the
    // test is marked failed and m_path keeps the pattern.
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot create a temporary folder";
    }
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // A test may have taken permissions away; give them back so everything can go.
    for (auto it = std::filesystem::recursive_directory_iterator(
             m_path, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Every error goes into ignored, so the destructor never throws.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(m_path, ignored);
}

void write_file(const std::filesystem::path& path, std::string_view bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // ASSERT_TRUE returns only from this void function; the calling test goes on unless it checks
    // for a fatal failure.
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

} // namespace corvella::test
