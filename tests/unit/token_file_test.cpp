/*
 * Exercises write_token_file, read_token_file and remove_token_file in a temporary configuration
 * folder with the Secret Service present, absent and hanging. With a reachable key service the
 * file is expected to hold protect::protected_header, a nonce, ciphertext as long as the token and
 * a tag, with mode 0600; without one, the token as plain owner-only text. Fixtures that need the
 * service skip when its bus name has no owner. The no-service cases rerun the current test in a
 * child process of this binary with a marker variable and a different session bus address.
 * protect::forget_cached_key is called between writes and reads so the key must be looked up again
 * rather than reused from memory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/logging.hpp"
#include "platform/protect/protect.hpp"
#include "settings/token_file.hpp"
#include "support/process.hpp"
#include "support/temp_folder.hpp"

namespace corvella {
namespace {

using namespace std::chrono_literals;
using test::read_file;
using test::TempFolder;
using test::write_file;

// Framing the size checks assume around the ciphertext: a sealed file is header + 24 + token
// length + 16 bytes.
constexpr std::size_t nonce_size = 24;
constexpr std::size_t tag_size = 16;
// Set in a process this test binary started for one of its own cases.
constexpr const char* child_marker = "CORVELLA_TOKEN_TEST_CHILD";

// Only the permission bits, so the file type bits drop out; the stat result is unchecked, so a
// missing path yields 0 from the zeroed struct.
mode_t mode_of(const std::filesystem::path& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// Near the largest token that is kept: its protected form stays within the file's bound.
std::string long_token()
{
    std::string token;
    // Each chunk is 21 bytes, so with the 65536-byte bound the loop stops once the size reaches
    // 64512, at most 20 bytes past it, leaving room for header, nonce and tag under the bound.
    while (token.size() < token_file_max_size - 1024) {
        token += "Zeile ü € 😀 \t\r\n";
    }
    return token;
}

// A label for SCOPED_TRACE and the exact bytes to store.
struct TokenCase {
    std::string_view name;
    std::string token;
};

const std::vector<TokenCase>& token_cases()
{
    // Built once on first call, so long_token runs once and every test shares the same cases; the
    // empty, whitespace-edged and multi-byte tokens show that nothing is trimmed or re-encoded.
    static const std::vector<TokenCase> cases = {
        {"empty", ""},
        {"trailing line feed", "sk-live-4711\n"},
        {"trailing CR LF", "sk-live-4711\r\n"},
        {"leading blanks", "  \tsk-live-4711"},
        {"non-ASCII", "jetón-Ünïcødé-トークン-😀"},
        {"almost 64 KiB", long_token()},
    };
    return cases;
}

std::filesystem::path token_path_in(const std::filesystem::path& folder)
{
    return folder / "corvella_token";
}

// The token path inside a TempFolder, as the code under test is expected to place it.
std::filesystem::path token_path(const TempFolder& folder)
{
    return token_path_in(folder.path());
}

bool secret_service_running()
{
    // Exit code 0 alone is not enough, since a reply of false also succeeds; the printed boolean
    // must be true.
    const auto answer = test::run_command({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                           "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                           "string:org.freedesktop.secrets"});
    return answer.exit_code == 0 && answer.output.find("boolean true") != std::string::npos;
}

// The token keys stored in the Secret Service, one "label<TAB>secret" line each, read with libsecret's
// Python binding; or with "clear" as `action`, removes them. Nothing on failure.
std::optional<std::string> stored_keys(std::string_view action)
{
    // Both actions use the same schema name and purpose attribute; the listing searches with ALL,
    // UNLOCK and LOAD_SECRETS so each matching item comes back with its secret text.
    static constexpr std::string_view script = R"(
import sys, gi
gi.require_version("Secret", "1")
from gi.repository import Secret
schema = Secret.Schema.new("app.corvella.TokenKey", Secret.SchemaFlags.NONE,
                           {"purpose": Secret.SchemaAttributeType.STRING})
attributes = {"purpose": "token-file"}
if sys.argv[1] == "clear":
    Secret.password_clear_sync(schema, attributes, None)
else:
    service = Secret.Service.get_sync(Secret.ServiceFlags.NONE, None)
    flags = Secret.SearchFlags.ALL | Secret.SearchFlags.UNLOCK | Secret.SearchFlags.LOAD_SECRETS
    for item in service.search_sync(schema, attributes, flags, None):
        print(item.get_label() + "\t" + item.get_secret().get_text())
)";
    // The action arrives as sys.argv[1]; any value other than "clear" lists.
    auto answer = test::run_command({"/usr/bin/python3", "-c", std::string(script), std::string(action)});
    if (answer.exit_code != 0) {
        return std::nullopt;
    }
    return std::move(answer.output);
}

void expect_invalid_utf8(const std::expected<std::string, IoError>& read, std::string_view what)
{
    // The streamed read->size() is evaluated only when the assertion fails, that is, when a value
    // is present.
    ASSERT_FALSE(read.has_value()) << what << ": read " << read->size() << " bytes";
    EXPECT_EQ(read.error().kind, IoErrorKind::InvalidData) << what;
    // Tampered sealed files and non-UTF-8 plain files are both expected to surface as this same
    // kind and message.
    EXPECT_EQ(read.error().display(), "stream did not contain valid UTF-8") << what;
}

class TokenFileWithSecretService : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!secret_service_running()) {
            GTEST_SKIP() << "no Secret Service (org.freedesktop.secrets) on the session bus";
        }
    }

    TempFolder m_folder;
};

TEST_F(TokenFileWithSecretService, RoundTripsByteForByteInTheProtectedForm)
{
    for (const auto& [name, token] : token_cases()) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(write_token_file(m_folder.path(), token));

        const std::string stored = read_file(token_path(m_folder));
        EXPECT_TRUE(stored.starts_with(protect::protected_header));
        // For example, "sk-live-4711\n" is 13 bytes, so the file must be the header size plus 24 +
        // 13 + 16 = 53 bytes.
        EXPECT_EQ(stored.size(), protect::protected_header.size() + nonce_size + token.size() + tag_size);
        // The empty token is found in every string, so the plaintext check is skipped for it.
        if (!token.empty()) {
            EXPECT_EQ(stored.find(token), std::string::npos) << "the token stands in the file as it is";
        }
        EXPECT_EQ(mode_of(token_path(m_folder)), 0600);

        auto read = read_token_file(m_folder.path());
        ASSERT_TRUE(read) << read.error().diagnostic();
        // Comparing inside EXPECT_TRUE prints only the two sizes on failure, not strings of nearly
        // 64 KiB.
        EXPECT_TRUE(*read == token) << "read back " << read->size() << " bytes instead of " << token.size();

        // The key must come back from the Secret Service, not only from this process's memory.
        protect::forget_cached_key();
        read = read_token_file(m_folder.path());
        ASSERT_TRUE(read) << read.error().diagnostic();
        EXPECT_TRUE(*read == token) << "after the key was looked up again";
    }
}

TEST_F(TokenFileWithSecretService, OneKeyIsMadeAndFoundAgainWithAFreshNonceEachWrite)
{
    // Clearing first means the next write must create the key, so the listing afterwards shows
    // exactly the item that write made.
    ASSERT_TRUE(stored_keys("clear")) << "cannot clear the stored key with /usr/bin/python3 (python3-gi)";
    protect::forget_cached_key();
    ASSERT_TRUE(write_token_file(m_folder.path(), "sk-first"));
    const std::string made = stored_keys("list").value_or("<error>");
    // Exactly one item: the label, a tab, then 43 base64 characters and one '=' pad, the encoded
    // length of 32 bytes.
    EXPECT_TRUE(std::regex_match(made, std::regex("Corvella token key\t[A-Za-z0-9+/]{43}=\n"))) << made;

    TempFolder second;
    protect::forget_cached_key();
    ASSERT_TRUE(write_token_file(second.path(), "sk-first"));
    // A write into a second folder with the cache dropped must find and reuse the stored key; a
    // second item or a new secret changes the listing.
    EXPECT_EQ(stored_keys("list").value_or("<error>"), made) << "the key was made anew";
    protect::forget_cached_key();

    // Same token, same key, yet the files differ, since each write draws a new nonce.
    EXPECT_NE(read_file(token_path(m_folder)), read_file(token_path(second)));
    EXPECT_EQ(read_token_file(m_folder.path()).value_or("<error>"), "sk-first");
    EXPECT_EQ(read_token_file(second.path()).value_or("<error>"), "sk-first");
}

// Four writers start with no key stored or cached; every file must then open with the key fetched
// fresh, which holds only if all threads sealed with one key.
TEST_F(TokenFileWithSecretService, ThreadsThatStartTogetherShareOneNewKey)
{
    ASSERT_TRUE(stored_keys("clear")) << "cannot clear the stored key with /usr/bin/python3 (python3-gi)";
    protect::forget_cached_key();
    std::vector<std::unique_ptr<TempFolder>> folders;
    std::vector<std::thread> writers;
    for (int index = 0; index < 4; ++index) {
        // All folders exist before any thread starts, and unique_ptr keeps each at a fixed
        // address, so the references the threads capture stay valid until join.
        folders.push_back(std::make_unique<TempFolder>());
    }
    for (int index = 0; index < 4; ++index) {
        writers.emplace_back([&folder = *folders[index], index] {
            EXPECT_TRUE(write_token_file(folder.path(), fmt::format("sk-thread-{}", index)));
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    protect::forget_cached_key();
    for (int index = 0; index < 4; ++index) {
        EXPECT_TRUE(read_file(token_path(*folders[index])).starts_with(protect::protected_header));
        EXPECT_EQ(read_token_file(folders[index]->path()).value_or("<error>"), fmt::format("sk-thread-{}", index));
    }
}

TEST_F(TokenFileWithSecretService, APlainFileIsReadAsTextAndTheNextWriteProtectsIt)
{
    // A hand-written 0644 file without the header is returned untouched, leading blanks and line
    // feed included.
    write_file(token_path(m_folder), "  sk-by-hand\n");
    ::chmod(token_path(m_folder).c_str(), 0644);
    EXPECT_EQ(read_token_file(m_folder.path()).value_or("<error>"), "  sk-by-hand\n");

    // The next write replaces the plain file with the sealed form and narrows the mode to 0600.
    ASSERT_TRUE(write_token_file(m_folder.path(), "sk-next"));
    const std::string stored = read_file(token_path(m_folder));
    EXPECT_TRUE(stored.starts_with(protect::protected_header));
    EXPECT_EQ(stored.find("sk-next"), std::string::npos);
    EXPECT_EQ(mode_of(token_path(m_folder)), 0600);
    EXPECT_EQ(read_token_file(m_folder.path()).value_or("<error>"), "sk-next");
}

TEST_F(TokenFileWithSecretService, AnAlteredProtectedFileIsNotOpened)
{
    ASSERT_TRUE(write_token_file(m_folder.path(), "sk-tamper-me"));
    const std::string sealed = read_file(token_path(m_folder));
    const std::size_t header = protect::protected_header.size();
    // "sk-tamper-me" is 12 bytes, so exactly 12 ciphertext bytes sit between nonce and tag.
    ASSERT_EQ(sealed.size(), header + nonce_size + 12 + tag_size);

    // A copy of the sealed bytes with the lowest bit of one byte toggled.
    auto flipped = [&](std::size_t at) {
        std::string bytes = sealed;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        return bytes;
    };
    struct Tampering {
        std::string_view name;
        std::string bytes;
    };
    // Changed bytes, truncations down to the bare header, and an appended byte must all be refused
    // with the same invalid-UTF-8 error, never returned as bytes.
    const Tampering cases[] = {
        {"nonce changed", flipped(header)},
        {"ciphertext changed", flipped(header + nonce_size + 3)},
        {"tag changed", flipped(sealed.size() - 1)},
        {"last byte cut", sealed.substr(0, sealed.size() - 1)},
        {"bytes added", sealed + "x"},
        {"ciphertext gone", sealed.substr(0, header + nonce_size + tag_size)},
        {"header alone", sealed.substr(0, header)},
    };
    for (const auto& [name, bytes] : cases) {
        write_file(token_path(m_folder), bytes);
        expect_invalid_utf8(read_token_file(m_folder.path()), name);
    }
}

TEST_F(TokenFileWithSecretService, WritingIntoAMissingFolderFails)
{
    const auto written = write_token_file(m_folder / "gone", "sk-nowhere");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, IoErrorKind::NotFound);
    // The failed write must not create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "gone"));
}

// Reads that never reach the Secret Service: the content is not in the protected form.
TEST(TokenFileRead, AFileOfPlainTextIsThatTextExactly)
{
    TempFolder folder;
    // None of these carries the full sealed header: the "CVTOKEN1" text lacks the leading 0xFF
    // byte, and the case with a leading three-byte prefix shows that prefix is kept, not stripped.
    const std::string_view cases[] = {"", "  sk-live\n", "\xEF\xBB\xBFsk-with-mark", "CVTOKEN1 but plain text",
                                      "ü"};
    for (const std::string_view text : cases) {
        write_file(token_path(folder), text);
        EXPECT_EQ(read_token_file(folder.path()).value_or("<error>"), text);
    }
}

TEST(TokenFileRead, FailuresComeBackAsIoErrors)
{
    TempFolder missing;
    // No file at all is NotFound; a directory in its place is IsADirectory.
    const auto not_there = read_token_file(missing.path());
    ASSERT_FALSE(not_there);
    EXPECT_EQ(not_there.error().kind, IoErrorKind::NotFound);

    TempFolder directory;
    std::filesystem::create_directory(token_path(directory));
    const auto is_directory = read_token_file(directory.path());
    ASSERT_FALSE(is_directory);
    EXPECT_EQ(is_directory.error().kind, IoErrorKind::IsADirectory);

    TempFolder invalid;
    const std::string_view not_utf8[] = {"sk-\xC3\x28", "\xFF", "sk-\xED\xA0\x80-surrogate",
                                         // Our header, too short to be anything sealed.
                                         std::string_view("\xFF" "CVTOKEN1" "short", 14)};
    for (const std::string_view bytes : not_utf8) {
        write_file(token_path(invalid), bytes);
        expect_invalid_utf8(read_token_file(invalid.path()), fmt::format("{} bytes", bytes.size()));
    }
}

// What stands at a path, to see that it was left alone: its kind, mode and content (a folder's names).
std::string state_of(const std::filesystem::path& path)
{
    // lstat, so a link is described as a link and never followed; the octal mode includes type
    // bits, so a file turned into a link or folder changes the result.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return "<nothing>";
    }
    std::string state = fmt::format("mode {:o}: ", info.st_mode);
    if (S_ISDIR(info.st_mode)) {
        std::vector<std::string> names;
        // A folder is described by its sorted entry names rather than their contents.
        for (const auto& entry : std::filesystem::directory_iterator(path)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return state + fmt::format("{}", fmt::join(names, ","));
    }
    return state + read_file(path);
}

struct LinkCase {
    std::string_view name;
    std::string_view target; // under the user's folder "dotfiles"
    // Creates the target under home/dotfiles and makes the token path lead to it.
    std::function<void(const std::filesystem::path& target, const std::filesystem::path& token)> make;
};

// corvella_token in the configuration folder leads to a file of the user's own.
const std::vector<LinkCase>& link_cases()
{
    // Four symbolic links (file, missing target, folder, relative) and one hard link; the hard
    // link shares the file's inode, so only its link count tells the two names apart.
    static const std::vector<LinkCase> cases = {
        {"a link to a file", "my-notes.txt",
         [](const auto& target, const auto& token) {
             write_file(target, "my notes\n");
             ::chmod(target.c_str(), 0644);
             std::filesystem::create_symlink(target, token);
         }},
        {"a link to a missing target", "not-yet.txt",
         [](const auto& target, const auto& token) {
             // Only the parent is created, so the link dangles.
             std::filesystem::create_directories(target.parent_path());
             std::filesystem::create_symlink(target, token);
         }},
        {"a link to a folder", "notes",
         [](const auto& target, const auto& token) {
             write_file(target / "my-notes.txt", "my notes\n");
             std::filesystem::create_directory_symlink(target, token);
         }},
        {"a relative link to a file", "my-notes.txt",
         [](const auto& target, const auto& token) {
             write_file(target, "my notes\n");
             // Relative to the link's own folder, so for home/config/corvella_token the link text
             // is ../dotfiles/my-notes.txt.
             std::filesystem::create_symlink(std::filesystem::relative(target, token.parent_path()), token);
         }},
        {"a second name of a file", "my-notes.txt",
         [](const auto& target, const auto& token) {
             write_file(target, "my notes\n");
             ::chmod(target.c_str(), 0644);
             std::filesystem::create_hard_link(target, token);
         }},
    };
    return cases;
}

// The token file is the program's own: reading, saving and removing it never go through a link.
TEST(TokenFileLinks, ReadAsNoTokenReplacedOnSaveRemovedOnLogoutTheTargetUntouched)
{
    // Every case and step gets a fresh home, so no step sees another's leftovers.
    for (const LinkCase& c : link_cases()) {
        SCOPED_TRACE(c.name);
        for (const std::string_view step : {"read", "save", "logout"}) {
            SCOPED_TRACE(step);
            TempFolder home;
            const std::filesystem::path config = home / "config";
            std::filesystem::create_directory(config);
            const std::filesystem::path target = home / "dotfiles" / c.target;
            c.make(target, token_path_in(config));
            const std::string before = state_of(target);

            if (step == "read") {
                const auto read = read_token_file(config);
                // A link at the token path must read as no token at all, never as the target's
                // content.
                ASSERT_FALSE(read) << "read through the link: " << *read;
                EXPECT_EQ(read.error().kind, IoErrorKind::NotFound) << read.error().display();
            } else if (step == "save") {
                ASSERT_TRUE(write_token_file(config, "sk-new")) << "the link is replaced by the program's file";
                struct stat info {};
                ASSERT_EQ(::lstat(token_path_in(config).c_str(), &info), 0);
                EXPECT_TRUE(S_ISREG(info.st_mode));
                // A link count of 1 shows even the hard-link case was replaced by a new file
                // rather than written through.
                EXPECT_EQ(info.st_nlink, 1U);
                EXPECT_EQ(info.st_mode & 0777, 0600U);
                EXPECT_EQ(read_token_file(config).value_or("<error>"), "sk-new");
            } else {
                ASSERT_TRUE(remove_token_file(config));
                // symlink_status, so a dangling link left behind would still count as existing.
                EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(token_path_in(config))));
            }
            // Whatever the step did, the user's target must be unchanged in kind, mode and
            // content.
            EXPECT_EQ(state_of(target), before);
        }
    }
}

// Neither waits on a writer nor reads a file past the bound; such a file is unreadable, not absent.
TEST(TokenFileRead, APipeOrAnOversizedFileIsUnreadableAtOnceAndStays)
{
    TempFolder folder;
    // Opening a FIFO for reading blocks until a writer appears, so the read must reject it before
    // waiting, with "not a regular file".
    ASSERT_EQ(::mkfifo(token_path(folder).c_str(), 0600), 0);
    const auto pipe = read_token_file(folder.path());
    ASSERT_FALSE(pipe);
    EXPECT_EQ(pipe.error().display(), "not a regular file");

    std::filesystem::remove(token_path(folder));
    std::string token(token_file_max_size, 'k');
    write_file(token_path(folder), token);
    // A file of exactly token_file_max_size bytes is accepted as plain text.
    EXPECT_EQ(read_token_file(folder.path()).value_or("<error>"), token) << "a file at the bound is read";

    token += 'k';
    write_file(token_path(folder), token);
    const auto large = read_token_file(folder.path());
    ASSERT_FALSE(large);
    // One byte over the bound is an error, not NotFound, so the caller cannot mistake it for no
    // token; the file is left as it was.
    EXPECT_NE(large.error().kind, IoErrorKind::NotFound);
    EXPECT_EQ(large.error().display(), "file is larger than 65536 bytes");
    EXPECT_EQ(read_file(token_path(folder)), token);

    // Nor is such a token kept, which could not be read back.
    const auto kept = write_token_file(folder.path(), token);
    // Writing that oversized token fails and leaves the existing file's bytes unchanged.
    ASSERT_FALSE(kept);
    EXPECT_EQ(read_file(token_path(folder)), token);
}

// These cases run again in a fresh process of this binary, which has neither a session bus connection
// nor a cached key yet, with the session bus pointed elsewhere.
class TokenFileWithoutSecretService : public ::testing::Test {
protected:
    static bool in_child() { return std::getenv(child_marker) != nullptr; }

    // Runs only the current test in a new process of this executable, found through
    // /proc/self/exe, with the marker set and the session bus address replaced.
    void rerun_in_fresh_process(const std::string& bus_address)
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string filter = fmt::format("--gtest_filter={}.{}", info->test_suite_name(), info->name());
        test::Process child({std::filesystem::read_symlink("/proc/self/exe").string(), filter},
                            {{child_marker, "1"}, {"DBUS_SESSION_BUS_ADDRESS", bus_address}}, m_scratch.path());
        // The 60 s limit bounds a hung child; the PASSED line proves the filter matched one test,
        // since a run of zero tests also exits 0.
        const auto exit_code = child.wait_for_exit(60s);
        ASSERT_TRUE(exit_code) << "the test hangs in its own process\n" << child.standard_output();
        EXPECT_EQ(*exit_code, 0) << child.standard_output() << child.standard_error();
        EXPECT_NE(child.standard_output().find("[  PASSED  ] 1 test."), std::string::npos)
            << child.standard_output();
    }

    TempFolder m_scratch;
};

TEST_F(TokenFileWithoutSecretService, WithNoSessionBusTheTokenIsKeptAsPlainOwnerOnlyText)
{
    if (!in_child()) {
        // A socket path that does not exist makes the bus connection fail outright.
        rerun_in_fresh_process("unix:path=/nonexistent");
        return;
    }
    ASSERT_TRUE(logging::attach(m_scratch / "logs", "Corvella"));

    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(write_token_file(m_scratch.path(), "sk-never-in-the-log"));
    // Failing to reach the bus must end in the plain-text fallback within 5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "hang guard";
    EXPECT_EQ(read_file(token_path(m_scratch)), "sk-never-in-the-log");
    EXPECT_EQ(mode_of(token_path(m_scratch)), 0600);

    const std::string log = read_file(m_scratch / "logs" / "logs.log");
    // The protect logger must warn that the token is stored as plain owner-only text, without
    // writing the token itself into the log.
    EXPECT_NE(log.find("[corvella::protect][WARN]"), std::string::npos) << log;
    EXPECT_NE(log.find("plain text in a file only this user can read"), std::string::npos) << log;
    EXPECT_EQ(log.find("sk-never-in-the-log"), std::string::npos) << log;
    logging::detach_all();

    // Plain storage must keep every case byte for byte, just as the sealed form does.
    for (const auto& [name, token] : token_cases()) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(write_token_file(m_scratch.path(), token));
        EXPECT_TRUE(read_file(token_path(m_scratch)) == token) << "the plain file differs from the token";
        EXPECT_EQ(mode_of(token_path(m_scratch)), 0600);
        const auto read = read_token_file(m_scratch.path());
        ASSERT_TRUE(read) << read.error().diagnostic();
        EXPECT_TRUE(*read == token) << "read back " << read->size() << " bytes instead of " << token.size();
    }
}

// A socket that accepts connections into its backlog and never says a word: a bus that hangs.
class SilentListener {
public:
    // Bound and listening but never accepting, so a client's connect completes into the backlog
    // and no reply ever comes.
    explicit SilentListener(const std::filesystem::path& path) : m_fd(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string text = path.string();
        // At most sun_path size minus one bytes are copied, so the zeroed last byte stays as the
        // terminator; a longer path is truncated.
        text.copy(address.sun_path, sizeof address.sun_path - 1);
        // Short-circuited: bind runs only on a valid socket and listen only after a successful
        // bind.
        m_listening = m_fd >= 0 &&
                      ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                      ::listen(m_fd, 16) == 0;
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    ~SilentListener()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    [[nodiscard]] bool listening() const { return m_listening; }

private:
    int m_fd;
    bool m_listening = false;
};

TEST_F(TokenFileWithoutSecretService, ABusThatNeverAnswersCostsOnlyTheTimeOut)
{
    if (!in_child()) {
        // The listener lives in the parent for the whole child run, since rerun_in_fresh_process
        // waits for the child to exit.
        const SilentListener bus(m_scratch / "bus");
        ASSERT_TRUE(bus.listening());
        rerun_in_fresh_process("unix:path=" + (m_scratch / "bus").string());
        return;
    }
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(write_token_file(m_scratch.path(), "sk-silent\n"));
    // The write must give up on the silent bus within 5 s and store plain text.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "hang guard";
    EXPECT_EQ(read_file(token_path(m_scratch)), "sk-silent\n");
    EXPECT_EQ(mode_of(token_path(m_scratch)), 0600);
    EXPECT_EQ(read_token_file(m_scratch.path()).value_or("<error>"), "sk-silent\n");

    // A sealed file that cannot be opened now is an error, never its raw bytes taken as the token.
    std::string sealed(protect::protected_header);
    // 24 + 8 + 16 filler bytes give the shape of an 8-byte token sealed; with no key to be had,
    // the read must still fail as invalid UTF-8.
    sealed += std::string(nonce_size + 8 + tag_size, 'A');
    write_file(token_path(m_scratch), sealed);
    started = std::chrono::steady_clock::now();
    expect_invalid_utf8(read_token_file(m_scratch.path()), "sealed file, no key to be had");
    // The read, too, must not hang on the silent bus.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "hang guard";
}

} // namespace
} // namespace corvella
