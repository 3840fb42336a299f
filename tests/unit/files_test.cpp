/*
 * Tests the fs helpers: atomic file replacement (contents, permissions, symbolic links, failure
 * cleanup), removal of stale temporary files, private folder and file creation, and reading files
 * as bytes or UTF-8 with system-style errors. An interposed umask counts every real change of the
 * process umask, so a test can show that a save never touches it. The counter and the process
 * umask are shared by all tests, so each permission test sets the umask itself before checking
 * modes.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include "base/files.hpp"
#include "support/temp_folder.hpp"

namespace corvella {
namespace {

using test::read_file;
using test::TempFolder;
using test::write_file;

// Counts only the direct entries of the folder, not recursively, so a leftover temporary file
// beside a target shows up as one extra entry.
std::size_t entries(const std::filesystem::path& folder)
{
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

// Every change of the process umask, seen by standing in for the C library's umask.
int umask_changes = 0;

} // namespace
} // namespace corvella

// Defined with C linkage in the test binary, so calls to umask bind here instead of the C library.
// The call is forwarded to the next definition found by dlsym with RTLD_NEXT. Setting the mask it
// already had is not counted, so restoring the same value leaves the counter alone.
extern "C" mode_t umask(mode_t mask)
{
    using Umask = mode_t (*)(mode_t);
    // The static local does the symbol lookup once, on first use; later calls reuse the pointer.
    static const auto real = reinterpret_cast<Umask>(::dlsym(RTLD_NEXT, "umask"));
    const mode_t before = real(mask);
    if (before != mask) {
        ++corvella::umask_changes;
    }
    return before;
}

namespace corvella {
namespace {

// No bound these cases come near.
constexpr std::size_t any_size = std::size_t{1} << 20;

// Keeps only the permission bits and drops the file type bits. stat follows symbolic links, and if
// it fails the zeroed struct makes the result 0.
mode_t mode_of(const std::filesystem::path& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// Shrinking 10000 bytes to 5 shows the old contents are not kept past the new end, and one entry
// shows the temporary file is gone. The 10 MiB case writes a target that did not exist before.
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

// chmod 0666 first widens the old file, so 0600 afterwards shows the mode is set explicitly rather
// than kept from the old file or derived from the mask. This holds even under mask 0, where plain
// creation would allow more.
TEST(ReplaceAtomically, FilesAreTheOwnersAloneWhateverTheUmaskAndTheUmaskStays)
{
    TempFolder folder;
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
        ::umask(mask);
        const auto file = folder / ("file" + std::to_string(mask));
        write_file(file, "old");
        ::chmod(file.c_str(), 0666);
        // Reset after the test's own umask call, so only changes made by the two saves are
        // counted.
        umask_changes = 0;
        ASSERT_TRUE(fs::replace_atomically(file, "new"));
        ASSERT_TRUE(fs::replace_atomically(folder / ("new" + std::to_string(mask)), "new"));
        EXPECT_EQ(mode_of(file), 0600U) << mask;
        EXPECT_EQ(mode_of(folder / ("new" + std::to_string(mask))), 0600U) << mask;
        // The umask belongs to every thread of the process: a save never changes it, even for a moment.
        EXPECT_EQ(umask_changes, 0) << mask;
        // Setting the same mask returns the one in force, proving the saves left it as set and
        // adding nothing to the counter.
        EXPECT_EQ(::umask(mask), mask);
    }
}

TEST(ReplaceAtomically, ALinkStaysALinkAndItsTargetIsReplaced)
{
    TempFolder folder;
    write_file(folder / "dotfiles/settings.json", "old");
    std::filesystem::create_directory(folder / "config");
    // Relative, absolute, a link to a link, and one whose target is not there yet.
    std::filesystem::create_symlink("../dotfiles/settings.json", folder / "config/relative");
    std::filesystem::create_symlink(folder / "dotfiles/settings.json", folder / "config/absolute");
    // Resolves through "relative", so the save must follow links repeatedly down to the file.
    std::filesystem::create_symlink("relative", folder / "config/chained");
    std::filesystem::create_symlink("../dotfiles/later.json", folder / "config/dangling");
    for (const char* name : {"relative", "absolute", "chained"}) {
        const std::string bytes = std::string("through ") + name;
        ASSERT_TRUE(fs::replace_atomically(folder / "config" / name, bytes)) << name;
        EXPECT_TRUE(std::filesystem::is_symlink(folder / "config" / name)) << name;
        EXPECT_EQ(read_file(folder / "dotfiles/settings.json"), bytes);
    }
    // The target does not exist yet; the save creates it and leaves the link in place.
    ASSERT_TRUE(fs::replace_atomically(folder / "config/dangling", "made"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "config/dangling"));
    EXPECT_EQ(read_file(folder / "dotfiles/later.json"), "made");
    // Four links and two real files, with no temporaries left in either folder.
    EXPECT_EQ(entries(folder / "config"), 4U);
    EXPECT_EQ(entries(folder / "dotfiles"), 2U);
}

// Stale names are a dot, a listed name, a dot, then exactly six characters. The kept names miss
// this by a five- or seven-character suffix, an unlisted name, no leading dot, or a dash instead
// of the dot.
TEST(ReplaceAtomically, OnlyTheTemporaryFilesOfNamedFilesAreTakenAsStale)
{
    TempFolder folder;
    const char* stale[] = {".settings.json.a1B2c3", ".shortcuts.json.XXXXXX", ".corvella_token.zzzzzz"};
    const char* kept[] = {"settings.json", ".settings.json.a1B2c", ".settings.json.a1B2c3d", ".other.json.a1B2c3",
                          "settings.json.a1B2c3", ".settings.json-a1B2c3"};
    for (const char* name : stale) {
        write_file(folder / name, "half");
    }
    for (const char* name : kept) {
        write_file(folder / name, "keep");
    }
    // Its name fits the pattern, but it is a directory, so it must survive.
    std::filesystem::create_directory(folder / ".shortcuts.json.folder");
    fs::remove_stale_temporaries(folder.path(), {"settings.json", "shortcuts.json", "corvella_token"});
    for (const char* name : stale) {
        EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
    }
    for (const char* name : kept) {
        EXPECT_EQ(read_file(folder / name), "keep") << name;
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder / ".shortcuts.json.folder"));
}

TEST(PrivateFolders, CreatedForTheOwnerAloneAndOldOnesMadePrivate)
{
    TempFolder folder;
    ::umask(022);
    ASSERT_TRUE(fs::create_private_folder(folder / "a/b/c"));
    for (const char* name : {"a", "a/b", "a/b/c"}) {
        EXPECT_EQ(mode_of(folder / name), 0700U) << name;
    }
    ASSERT_TRUE(fs::create_private_folder(folder / "a/b/c"));
    write_file(folder / "plain", "x");
    // A regular file at the path, or at a parent of it, makes creation fail.
    EXPECT_FALSE(fs::create_private_folder(folder / "plain"));
    EXPECT_FALSE(fs::create_private_folder(folder / "plain/below"));

    std::filesystem::create_directory(folder / "old");
    ::chmod((folder / "old").c_str(), 0755);
    fs::make_private(folder / "old");
    EXPECT_EQ(mode_of(folder / "old"), 0700U);

    write_file(folder / "old.log", "lines");
    ::chmod((folder / "old.log").c_str(), 0644);
    // An existing file keeps its contents and only has its mode tightened; a missing one is
    // created empty.
    fs::create_private_file(folder / "old.log");
    fs::create_private_file(folder / "new.log");
    EXPECT_EQ(mode_of(folder / "old.log"), 0600U);
    EXPECT_EQ(read_file(folder / "old.log"), "lines");
    EXPECT_EQ(mode_of(folder / "new.log"), 0600U);
    EXPECT_EQ(read_file(folder / "new.log"), "");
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
    // A single entry means the temporary file was removed after the failed rename.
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
    EXPECT_EQ(fs::read_utf8(folder / "good", any_size).value(), "caf\xC3\xA9");
    // read_bytes returns the raw bytes with no UTF-8 check.
    EXPECT_EQ(fs::read_bytes(folder / "bad", any_size).value(), "caf\xE9");
    for (const char* name : {"bad", "surrogate"}) {
        auto text = fs::read_utf8(folder / name, any_size);
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error().display(), "stream did not contain valid UTF-8");
        EXPECT_EQ(text.error().kind, IoErrorKind::InvalidData);
    }
    auto missing = fs::read_utf8(folder / "none", any_size);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().diagnostic(), R"(Os { code: 2, kind: NotFound, message: "No such file or directory" })");
    // A missing path reports its metadata as unreadable.
    EXPECT_FALSE(fs::metadata_readable(folder / "none"));
    EXPECT_TRUE(fs::metadata_readable(folder.path()));
}

// A FIFO with no writer would block on open or read, and /dev/zero never ends. The reads must
// reject these as not regular before waiting. Links are followed first, so a link to a FIFO is
// rejected too.
TEST(ReadFiles, OnlyRegularFilesAreReadAndNothingWaits)
{
    TempFolder folder;
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "folder");
    write_file(folder / "target", "through the link");
    std::filesystem::create_symlink("target", folder / "link");
    std::filesystem::create_symlink("fifo", folder / "link-to-fifo");
    struct Case {
        std::filesystem::path path;
        std::string_view expected;
    };
    const Case cases[] = {
        {folder / "fifo", "error: not a regular file"},
        {folder / "link-to-fifo", "error: not a regular file"},
        {"/dev/zero", "error: not a regular file"},
        {"/dev/null", "error: not a regular file"},
        {folder / "folder", "error: Is a directory (os error 21)"},
        {folder / "link", "ok: through the link"},
    };
    for (const auto& [path, expected] : cases) {
        auto bytes = fs::read_utf8(path, any_size);
        // Folds success and failure into one string, so each case compares against a single
        // expected line.
        EXPECT_EQ(bytes ? "ok: " + *bytes : "error: " + bytes.error().display(), expected) << path;
    }
}

} // namespace
} // namespace corvella
