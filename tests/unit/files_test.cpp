#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/fs/files.hpp"
#include "support/temp_folder.hpp"

namespace corvella {
namespace {

using test::read_file;
using test::TempFolder;
using test::write_file;

std::size_t entries(const std::filesystem::path& folder)
{
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

mode_t mode_of(const std::filesystem::path& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

TEST(ReplaceAtomically, ReplacesTheWholeFileAndLeavesNothingBeside)
{
    TempFolder folder;
    write_file(folder / "settings.json", std::string(10000, 'x'));
    ASSERT_TRUE(fs::replace_atomically(folder / "settings.json", "short"));
    EXPECT_EQ(read_file(folder / "settings.json"), "short");
    EXPECT_EQ(entries(folder.path()), 1U);

    const std::string large(10 * 1024 * 1024, 'y');
    ASSERT_TRUE(fs::replace_atomically(folder / "big", large));
    EXPECT_EQ(read_file(folder / "big"), large);
}

TEST(ReplaceAtomically, OwnerOnlyFilesAreReadableByTheOwnerAlone)
{
    TempFolder folder;
    ::umask(022);
    ASSERT_TRUE(fs::replace_atomically(folder / "secret", "s", fs::Visibility::OwnerOnly));
    EXPECT_EQ(mode_of(folder / "secret"), 0600U);
    ASSERT_TRUE(fs::replace_atomically(folder / "open", "o"));
    EXPECT_EQ(mode_of(folder / "open"), 0644U);
}

TEST(ReplaceAtomically, AFailureLeavesTheOldFileAndNoTemporaryFile)
{
    TempFolder folder;
    // A folder standing at the target's name: the rename fails after the bytes were written.
    std::filesystem::create_directory(folder / "target");
    write_file(folder / "target/inner", "keep");
    auto replaced = fs::replace_atomically(folder / "target", "new");
    ASSERT_FALSE(replaced);
    EXPECT_EQ(read_file(folder / "target/inner"), "keep");
    EXPECT_EQ(entries(folder.path()), 1U);

    auto nowhere = fs::replace_atomically(folder / "missing/file", "x");
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().kind, IoErrorKind::NotFound);
    EXPECT_EQ(nowhere.error().display(), "No such file or directory (os error 2)");
}

TEST(ReadFiles, TextMustBeUtf8AndErrorsAreTheSystems)
{
    TempFolder folder;
    write_file(folder / "good", "caf\xC3\xA9");
    write_file(folder / "bad", "caf\xE9");
    write_file(folder / "surrogate", "\xED\xA0\x80");
    EXPECT_EQ(fs::read_utf8(folder / "good").value(), "caf\xC3\xA9");
    EXPECT_EQ(fs::read_bytes(folder / "bad").value(), "caf\xE9");
    for (const char* name : {"bad", "surrogate"}) {
        auto text = fs::read_utf8(folder / name);
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error().display(), "stream did not contain valid UTF-8");
        EXPECT_EQ(text.error().kind, IoErrorKind::InvalidData);
    }
    auto missing = fs::read_utf8(folder / "none");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().diagnostic(), R"(Os { code: 2, kind: NotFound, message: "No such file or directory" })");
    EXPECT_FALSE(fs::metadata_readable(folder / "none"));
    EXPECT_TRUE(fs::metadata_readable(folder.path()));
}

} // namespace
} // namespace corvella
