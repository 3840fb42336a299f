// The updater: minisign signatures (made by the minisign tool with this build's own key pair), the
// package's extraction and the swap of the program's folder, the version order, the endpoint's address,
// the release's description, and the whole check-download-install against the stand-in service.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sched.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include "base/logging.hpp"
#include "build_settings.hpp"
#include "config/semantic_version.hpp"
#include "platform/updater/manifest.hpp"
#include "platform/updater/minisign.hpp"
#include "platform/updater/package.hpp"
#include "platform/updater/release.hpp"
#include "platform/updater/updater.hpp"
#include "platform/updater/work_folder.hpp"
#include "support/process.hpp"
#include "support/stand_in_service.hpp"
#include "support/temp_folder.hpp"

namespace corvella::updater {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_command;
using test::TempFolder;
using test::write_file;

// Encodes with the original alphabet and "=" padding, the form of minisign's base64 lines. For
// example, 4 bytes give 8 characters, and the length macro asks for 9 to make room for the NUL.
std::string base64(std::string_view bytes)
{
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1); // the terminating NUL
    return text;
}

// The trusted comment that the release command writes for `version` on this machine.
std::string release_comment(std::string_view version = "0.1.12")
{
    // On an x86_64 machine the default gives "corvella 0.1.12 linux x86_64". An install offered
    // 0.1.12 expects exactly that text, as the test of other versions and machines shows.
    return fmt::format("corvella {} linux {}", version, machine_arch());
}

// Signs the file with the minisign tool; gives the signature file's text.
std::string minisign(const fs::path& file, const fs::path& secret_key, bool legacy = false,
                     const std::string& trusted_comment = release_comment())
{
    // The signature goes next to the file, so signing the same file again overwrites it; each call
    // reads its text back at once.
    const fs::path signature = file.string() + ".minisig";
    // -S signs, -s names the secret key, -m the file, -x the signature to write and -t its trusted
    // comment. -l asks for the legacy form that signs the file's bytes instead of their hash.
    std::vector<std::string> command{CORVELLA_MINISIGN, "-S", "-s", secret_key.string(), "-m", file.string(),
                                     "-x", signature.string(), "-t", trusted_comment};
    if (legacy) {
        command.push_back("-l");
    }
    const auto signed_file = run_command(command);
    // A failed signing is reported but does not stop the test; the text read back is then whatever
    // the signature file holds.
    EXPECT_EQ(signed_file.exit_code, 0) << "minisign could not sign " << file;
    return read_file(signature);
}

PublicKey build_key()
{
    // build::updater_pubkey is the base64 of a whole minisign public key file, comment line
    // included, as the public key test below decodes it.
    auto key = parse_public_key_base64(build::updater_pubkey);
    // gtest builds the streamed message only when the expectation fails, so error() is only read
    // when there is no key.
    EXPECT_TRUE(key) << key.error().message;
    // After a failure the empty key makes every later verification fail instead of the test
    // stopping here.
    return key.value_or(PublicKey{});
}

// The signature file's lines, to change one and put them back together.
std::vector<std::string> lines_of(const std::string& text)
{
    // For example, "a\nb\n" and "a\nb" both give {"a", "b"}, while "a\n\nb" gives {"a", "", "b"}.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines)
{
    // Ends every line with a newline, so joined(lines_of(text)) gives text back for any text that
    // ends in one.
    std::string text;
    for (const auto& line : lines) {
        text += line + "\n";
    }
    return text;
}

// Flips one bit of the bytes that a base64 line carries, at `offset`.
std::string flip_in_base64(const std::string& line, std::size_t offset)
{
    // Decodes the line, flips the lowest bit of the byte at offset and encodes again; offset must
    // be inside the decoded bytes.
    auto bytes = decode_base64(line);
    EXPECT_TRUE(bytes);
    (*bytes)[offset] = static_cast<char>((*bytes)[offset] ^ 0x01);
    return base64(*bytes);
}

class Signatures : public ::testing::Test {
protected:
    void SetUp() override
    {
        // libsodium must be set up before its base64 helpers run; sodium_init gives a negative
        // value only on failure.
        ASSERT_GE(sodium_init(), 0);
        std::string bytes;
        // 200000 bytes of a fixed pattern with values 0 to 250, long enough for the changed byte
        // at offset 123456 below.
        for (int index = 0; index < 200000; ++index) {
            bytes.push_back(static_cast<char>((index * 7919) % 251));
        }
        write_file(m_package, bytes);
        // Both forms come from the same key over the same package. The legacy signing overwrites
        // the .minisig file, but the prehashed text was read before that.
        m_prehashed = minisign(m_package, CORVELLA_UPDATER_TEST_KEY);
        m_legacy = minisign(m_package, CORVELLA_UPDATER_TEST_KEY, true);
        // A signature with no line break at all would make every line check below meaningless.
        ASSERT_TRUE(m_prehashed.find("\n") != std::string::npos);
    }

    TempFolder m_folder;
    fs::path m_package = m_folder / "package.tar.gz";
    std::string m_prehashed;
    std::string m_legacy;
};

TEST_F(Signatures, GoodSignaturesOfBothFormsVerify)
{
    const PublicKey key = build_key();
    EXPECT_EQ(decode_base64(lines_of(m_prehashed)[1])->substr(0, 2), "ED");
    EXPECT_EQ(decode_base64(lines_of(m_legacy)[1])->substr(0, 2), "Ed");
    // Each form is checked by both entry points, from a file on disk and from bytes in memory;
    // both must give the same trusted comment.
    for (const auto* signature : {&m_prehashed, &m_legacy}) {
        const auto on_disk = verify_file(key, *signature, m_package);
        ASSERT_TRUE(on_disk) << on_disk.error().message;
        const auto in_memory = verify_bytes(key, *signature, read_file(m_package));
        ASSERT_TRUE(in_memory) << in_memory.error().message;
        // The signer's trusted comment comes with a good signature.
        EXPECT_EQ(*on_disk, release_comment());
        EXPECT_EQ(*in_memory, release_comment());
    }
    // Line breaks of another system are read too.
    std::string crlf;
    // Rebuilds the prehashed signature with "\r\n" after every line, including the last.
    for (const auto& line : lines_of(m_prehashed)) {
        crlf += line + "\r\n";
    }
    EXPECT_TRUE(verify_file(key, crlf, m_package));
}

TEST_F(Signatures, ChangedOrForeignSignaturesAreRefused)
{
    const PublicKey key = build_key();
    // Another key pair, with its own key id.
    const fs::path other_secret = m_folder / "other.key";
    // -G makes a key pair, -W without a password, writing the public key to -p and the secret key
    // to -s.
    ASSERT_EQ(run_command({CORVELLA_MINISIGN, "-G", "-W", "-p", (m_folder / "other.pub").string(), "-s",
                           other_secret.string()})
                  .exit_code,
              0);
    // Signing an identical copy with the other key gives that key's signature over the same bytes
    // as the package.
    fs::copy_file(m_package, m_folder / "copy.tar.gz");
    const std::string foreign = minisign(m_folder / "copy.tar.gz", other_secret);

    std::string changed_file = read_file(m_package);
    // Flipping bit 0x40 of one byte leaves the length as it was, so only the content check can
    // catch it.
    changed_file[123456] = static_cast<char>(changed_file[123456] ^ 0x40);

    // Replaces one line of a signature and joins the lines again, giving four lines each ending in
    // a newline.
    const auto with_line = [](const std::string& signature, std::size_t index, const std::string& line) {
        auto lines = lines_of(signature);
        lines[index] = line;
        return joined(lines);
    };
    const std::string mismatch = "The update's signature does not match the downloaded package";
    const std::string comment = "The update's trusted comment does not match its signature";
    // The expected messages show what each flip hits: offset 4 changes the key id and is refused
    // as another key. Offset 40 changes the signature and is caught by the global signature, over
    // the signature and the trusted comment, before the package is checked.
    const auto line1 = lines_of(m_prehashed)[1];

    struct Case {
        std::string name;
        std::string signature;
        std::string bytes;
        std::string error;
    };
    const std::string good = read_file(m_package);
    // Each case pairs a signature with the bytes it is checked against and the one message both
    // entry points must give. The base64 lines must decode to exactly 74 and 64 bytes. Claiming
    // "Ed" for an "ED" signature passes the line checks and fails only against the package.
    const std::vector<Case> cases{
        {"signed with another key", foreign, good, "The update is signed with another key than this program trusts"},
        {"another key id, same key", with_line(m_prehashed, 1, flip_in_base64(line1, 4)), good,
         "The update is signed with another key than this program trusts"},
        {"a changed byte of the file (ED)", m_prehashed, changed_file, mismatch},
        {"a changed byte of the file (Ed)", m_legacy, changed_file, mismatch},
        {"a changed byte of the signature", with_line(m_prehashed, 1, flip_in_base64(line1, 40)), good, comment},
        {"a changed trusted comment", with_line(m_prehashed, 2, "trusted comment: corvella test releasf"), good, comment},
        {"a changed global signature", with_line(m_prehashed, 3, flip_in_base64(lines_of(m_prehashed)[3], 0)), good,
         comment},
        {"Ed claimed for an ED signature",
         with_line(m_prehashed, 1, base64("Ed" + decode_base64(line1)->substr(2))), good, mismatch},
        {"an unknown algorithm", with_line(m_prehashed, 1, base64("EX" + decode_base64(line1)->substr(2))), good,
         "The update's signature is malformed: its algorithm is neither ED nor Ed"},
        {"a signature line that is not base64", with_line(m_prehashed, 1, "RWQ*not-base64*"), good,
         "The update's signature is malformed: the signature line is not the base64 of 74 bytes"},
        {"a signature line without padding", with_line(m_prehashed, 1, line1.substr(0, line1.size() - 1)), good,
         "The update's signature is malformed: the signature line is not the base64 of 74 bytes"},
        {"a short signature line", with_line(m_prehashed, 1, base64(decode_base64(line1)->substr(0, 70))), good,
         "The update's signature is malformed: the signature line is not the base64 of 74 bytes"},
        {"a global line that is not base64", with_line(m_prehashed, 3, "%%%%"), good,
         "The update's signature is malformed: the global signature line is not the base64 of 64 bytes"},
        {"no untrusted comment", with_line(m_prehashed, 0, "comment: x"), good,
         "The update's signature is malformed: the first line is not an untrusted comment"},
        {"no trusted comment", with_line(m_prehashed, 2, "trusted: x"), good,
         "The update's signature is malformed: the third line is not a trusted comment"},
        {"three lines", joined({lines_of(m_prehashed)[0], line1, lines_of(m_prehashed)[2]}), good,
         "The update's signature is malformed: it must have four lines"},
        {"empty", "", good, "The update's signature is malformed: it must have four lines"},
    };
    // Each case is written to the same candidate file, so verify_file reads exactly the bytes
    // verify_bytes gets.
    for (const auto& [name, signature, bytes, error] : cases) {
        write_file(m_folder / "candidate", bytes);
        const auto on_disk = verify_file(key, signature, m_folder / "candidate");
        ASSERT_FALSE(on_disk) << name;
        EXPECT_EQ(on_disk.error().message, error) << name;
        const auto in_memory = verify_bytes(key, signature, bytes);
        ASSERT_FALSE(in_memory) << name;
        EXPECT_EQ(in_memory.error().message, error) << name;
    }
}

TEST(PublicKeys, TheBuildsKeyIsReadAndMalformedKeysAreRefused)
{
    const auto key = parse_public_key_base64(build::updater_pubkey);
    // The key must parse before its id can be compared with the comment line of the decoded file.
    ASSERT_TRUE(key) << key.error().message;
    // The comment line names the key id (stored most significant byte last), in hexadecimal without
    // leading zeros as minisign writes it.
    const std::string text = *decode_base64(build::updater_pubkey);
    // Walks key_id from its last byte to its first, two upper-case hex digits each, giving the
    // most significant digits first.
    std::string id;
    for (auto byte = key->key_id.rbegin(); byte != key->key_id.rend(); ++byte) {
        id += fmt::format("{:02X}", *byte);
    }
    // Drops leading zeros but always keeps one digit: "00A1B2" becomes "A1B2" and "0000" becomes
    // "0".
    id.erase(0, std::min(id.find_first_not_of('0'), id.size() - 1));
    // The decoded file's comment line must end with "public key " and this id.
    EXPECT_NE(text.find("public key " + id + "\n"), std::string::npos) << text;

    // The second line of the decoded file, taken as 56 characters: the base64 of a 42-byte
    // minisign public key.
    const std::string key_line = text.substr(text.find('\n') + 1, 56);
    // Refused in turn: text that is not base64, a comment with no key line, an extra third line,
    // and 42 key bytes beginning "ED". Then 41 bytes instead of 42, and a first line that is not
    // an untrusted comment.
    for (const auto& malformed : {std::string("not base64!"), base64("untrusted comment: x\n"),
                                  base64("untrusted comment: x\n" + key_line + "\nthird line\n"),
                                  base64("untrusted comment: x\n" + base64("ED" + std::string(40, 'k')) + "\n"),
                                  base64("untrusted comment: x\n" + base64(std::string(41, 'k')) + "\n"),
                                  base64("comment: x\n" + key_line + "\n")}) {
        EXPECT_FALSE(parse_public_key_base64(malformed)) << malformed;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Packages

struct Member {
    // The member's name inside the archive, taken as written, so absolute paths and ".." parts
    // reach the extractor unchanged.
    std::string path;
    // One of libarchive's AE_IF* file types.
    unsigned type = AE_IFREG;
    // For a hard link it names the member it links to.
    std::string content; // a file's bytes, or a link's target
    // Permission bits only; the file type comes from type.
    unsigned mode = 0644;
    // When set, the entry is written as a hard link to content, and no data follows it.
    bool hard_link = false;
};

// Writes a gzip-compressed tar of the members (pax format, as GNU tar and libarchive write it).
void write_package(const fs::path& file, const std::vector<Member>& members)
{
    // Writes a gzip-compressed pax tar to file; a failed open or header stops the helper through
    // ASSERT, leaving the archive unfinished.
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    ASSERT_EQ(archive_write_open_filename(writer, file.c_str()), ARCHIVE_OK);
    for (const auto& member : members) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, member.path.c_str());
        archive_entry_set_filetype(entry, member.type);
        archive_entry_set_perm(entry, member.mode);
        if (member.hard_link) {
            archive_entry_set_hardlink(entry, member.content.c_str());
        } else if (member.type == AE_IFLNK) {
            archive_entry_set_symlink(entry, member.content.c_str());
        } else if (member.type == AE_IFCHR) {
            // A character device entry needs a device number; the value only has to be present.
            archive_entry_set_rdev(entry, makedev(1, 3));
        } else if (member.type == AE_IFREG) {
            // Only regular files declare a size, and only they are followed by data below.
            archive_entry_set_size(entry, static_cast<la_int64_t>(member.content.size()));
        }
        ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << member.path;
        // A hard link carries no data of its own even though its type is a regular file.
        if (member.type == AE_IFREG && !member.hard_link) {
            archive_write_data(writer, member.content.data(), member.content.size());
        }
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
}

// A folder entry "./" and paths starting "./", with an executable corvella at the top. NEW is
// present here but not in the installed copy, and OLD the other way round.
const std::vector<Member> good_members{
    {.path = "./", .type = AE_IFDIR, .mode = 0755},
    {.path = "./corvella", .content = "#!/bin/sh\necho new\n", .mode = 0755},
    {.path = "./resources/", .type = AE_IFDIR, .mode = 0755},
    {.path = "./resources/notification_sound.ogg", .content = std::string(70000, 'o')},
    {.path = "./resources/NEW", .content = "only in the new version"},
};

// Every path under the folder with its kind and content, to compare a folder before and after.
std::map<std::string, std::string> snapshot(const fs::path& folder)
{
    // Keyed by path relative to folder, so two folders with the same contents compare equal
    // wherever they are.
    std::map<std::string, std::string> seen;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto relative = fs::relative(entry.path(), folder).string();
        // Pipes are named, not read, since reading a named pipe with no writer would block;
        // symlink_status keeps a link from being taken for its target.
        seen[relative] = entry.is_directory() ? "<folder>"
            : fs::is_fifo(entry.symlink_status()) ? "<pipe>"
                                                  : read_file(entry.path());
    }
    return seen;
}

std::vector<std::string> names_in(const fs::path& folder)
{
    // Sorted, so a folder beside the program's one, such as a staging or backup folder left
    // behind, shows up as an extra name.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
}

// The list of installed files naming `files`, as the install writes it.
std::string manifest_of(const std::vector<std::string>& files)
{
    // Two comment lines and then one path per line, relative to the folder; the list does not name
    // itself or any folder.
    std::string text = "# The files that installing Corvella put in this folder. Its updater replaces this folder "
                       "only while it\n# holds these files and nothing else.\n";
    for (const auto& file : files) {
        text += file + "\n";
    }
    return text;
}

// An installed copy: <prefix>/lib/corvella with the program, its resources and the list of them.
fs::path make_installed_copy(const TempFolder& prefix)
{
    // The copy lists its three files, corvella, resources/OLD and
    // resources/notification_sound.ogg, and holds nothing else.
    const fs::path folder = prefix / "lib" / "corvella";
    write_file(folder / "installed-files.txt",
               manifest_of({"corvella", "resources/OLD", "resources/notification_sound.ogg"}));
    write_file(folder / "corvella", "#!/bin/sh\necho old\n");
    // Gives the old program mode 0755.
    fs::permissions(folder / "corvella", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                                            fs::perms::group_read | fs::perms::others_read);
    write_file(folder / "resources" / "notification_sound.ogg", "old sound");
    write_file(folder / "resources" / "OLD", "only in the old version");
    // The folder gets 0755, which the replacing folder must keep.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    return folder;
}

TEST(Packages, AGoodPackageReplacesTheFolderAsAWholeAndLeavesNothingBesideIt)
{
    TempFolder prefix;
    const fs::path folder = make_installed_copy(prefix);
    // Kept to check that the new folder takes over the mode of the one it replaces.
    const auto mode_before = fs::status(folder).permissions();
    write_package(prefix / "package.tar.gz", good_members);

    const auto installed = install_package(prefix / "package.tar.gz", folder);
    ASSERT_TRUE(installed) << installed.error().message;
    // OLD is gone and NEW is there. The package carries no installed-files.txt, yet the new folder
    // holds one naming the package's files.
    EXPECT_EQ(snapshot(folder), (std::map<std::string, std::string>{
                                    {"corvella", "#!/bin/sh\necho new\n"},
                                    {"installed-files.txt",
                                     manifest_of({"corvella", "resources/NEW", "resources/notification_sound.ogg"})},
                                    {"resources", "<folder>"},
                                    {"resources/NEW", "only in the new version"},
                                    {"resources/notification_sound.ogg", std::string(70000, 'o')},
                                }));
    // The new folder is one an update may replace again.
    EXPECT_TRUE(check_installed_folder(folder));
    // The program must still be executable by its owner after extraction.
    EXPECT_NE(fs::status(folder / "corvella").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(fs::status(folder).permissions(), mode_before);
    // Only the program's folder is left in lib: no staging or backup folder stays beside it.
    EXPECT_EQ(names_in(prefix / "lib"), std::vector<std::string>{"corvella"});
}

TEST(Packages, RefusedPackagesWriteNothingAndLeaveTheOldProgramInPlace)
{
    // Appends the extra members to good_members, so each case differs from a good package by what
    // it adds.
    const auto with = [](std::vector<Member> extra) {
        auto members = good_members;
        members.insert(members.end(), extra.begin(), extra.end());
        return members;
    };
    struct Case {
        std::string name;
        std::vector<Member> members;
        std::string error;
    };
    // The first eight cases add one bad member to a good package; the message names the member as
    // written in the archive. The last three lack a usable corvella: it is missing, not
    // executable, or a folder.
    const std::vector<Case> cases{
        {"an absolute path", with({{.path = "/tmp/corvella-escaped", .content = "x"}}),
         "The update's package is refused: its member \"/tmp/corvella-escaped\" is an absolute path"},
        {"a .. at the start", with({{.path = "../escaped", .content = "x"}}),
         "The update's package is refused: its member \"../escaped\" leads out of the program's folder (\"..\")"},
        {"a .. inside", with({{.path = "resources/../../escaped", .content = "x"}}),
         "The update's package is refused: its member \"resources/../../escaped\" leads out of the program's "
         "folder (\"..\")"},
        {"a link pointing outside", with({{.path = "resources/passwd", .type = AE_IFLNK, .content = "/etc/passwd"}}),
         "The update's package is refused: its member \"resources/passwd\" is a symbolic link"},
        {"a link pointing inside", with({{.path = "resources/again", .type = AE_IFLNK, .content = "NEW"}}),
         "The update's package is refused: its member \"resources/again\" is a symbolic link"},
        {"a hard link", with({{.path = "resources/hard", .content = "./corvella", .hard_link = true}}),
         "The update's package is refused: its member \"resources/hard\" is a hard link"},
        {"a device", with({{.path = "resources/null", .type = AE_IFCHR}}),
         "The update's package is refused: its member \"resources/null\" is a special file"},
        {"a named pipe", with({{.path = "resources/pipe", .type = AE_IFIFO}}),
         "The update's package is refused: its member \"resources/pipe\" is a special file"},
        {"no corvella", {good_members[0], good_members[2], good_members[3]},
         "The update's package holds no executable \"corvella\""},
        {"a corvella that is not executable",
         {{.path = "corvella", .content = "#!/bin/sh\n", .mode = 0644}, good_members[3]},
         "The update's package holds no executable \"corvella\""},
        {"a corvella that is a folder", {{.path = "corvella/", .type = AE_IFDIR, .mode = 0755}},
         "The update's package holds no executable \"corvella\""},
    };
    // A fresh prefix per case, so nothing written by one case can hide what the next writes.
    for (const auto& [name, members, error] : cases) {
        TempFolder prefix;
        const fs::path folder = make_installed_copy(prefix);
        const auto before = snapshot(folder);
        write_package(prefix / "package.tar.gz", members);

        // extract_package is checked alone first: it must leave its empty destination empty, even
        // after members it accepted.
        const fs::path staging = prefix / "staging";
        fs::create_directory(staging);
        const auto extracted = extract_package(prefix / "package.tar.gz", staging);
        ASSERT_FALSE(extracted) << name;
        EXPECT_EQ(extracted.error().message, error) << name;
        EXPECT_TRUE(fs::is_empty(staging)) << name;
        fs::remove(staging);

        // install_package must fail with the same message as extraction and leave the old folder
        // exactly as it was.
        const auto installed = install_package(prefix / "package.tar.gz", folder);
        ASSERT_FALSE(installed) << name;
        EXPECT_EQ(installed.error().message, error) << name;
        EXPECT_EQ(snapshot(folder), before) << name;
        EXPECT_EQ(names_in(prefix / "lib"), std::vector<std::string>{"corvella"}) << name;
        // None of the escaping members may have been written at the place it names, relative to
        // the folder or from the root.
        EXPECT_FALSE(fs::exists("/tmp/corvella-escaped")) << name;
        EXPECT_FALSE(fs::exists(prefix / "escaped")) << name;
        EXPECT_FALSE(fs::exists(prefix / "lib" / "escaped")) << name;
    }
}

TEST(Packages, DamagedArchivesAreRefused)
{
    TempFolder prefix;
    const fs::path folder = make_installed_copy(prefix);
    const auto before = snapshot(folder);
    write_package(prefix / "good.tar.gz", good_members);
    const std::string good = read_file(prefix / "good.tar.gz");
    // Half an archive, an archive missing its last 12 bytes, bytes that are no archive at all, and
    // an empty file.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"truncated in the middle", good.substr(0, good.size() / 2)},
        {"truncated near the end", good.substr(0, good.size() - 12)},
        {"not an archive", std::string(4096, 'z')},
        {"empty", ""},
    };
    for (const auto& [name, bytes] : cases) {
        write_file(prefix / "damaged.tar.gz", bytes);
        const auto installed = install_package(prefix / "damaged.tar.gz", folder);
        ASSERT_FALSE(installed) << name;
        // The message after the common prefix depends on the reader's error, so only the prefix is
        // compared.
        EXPECT_TRUE(installed.error().message.starts_with("The update's package cannot be read: ")) << name << ": "
                                                                                                  << installed.error().message;
        EXPECT_EQ(snapshot(folder), before) << name;
        EXPECT_EQ(names_in(prefix / "lib"), std::vector<std::string>{"corvella"}) << name;
    }
}

TEST(Packages, ABuildFolderOrAMissingFolderIsNotReplaced)
{
    TempFolder prefix;
    const fs::path folder = make_installed_copy(prefix);
    write_package(prefix / "package.tar.gz", good_members);
    // A CMakeCache.txt in the folder is what marks it as a build folder, even with a valid list of
    // installed files.
    write_file(folder / "CMakeCache.txt", "# a build folder");
    const auto before = snapshot(folder);
    const auto refused = install_package(prefix / "package.tar.gz", folder);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              folder.string() + " is a build folder: updates are installed only over an installed copy");
    EXPECT_EQ(snapshot(folder), before);

    // With the build folder marker gone, a folder that does not exist is refused and nothing is
    // made in its place.
    fs::remove(folder / "CMakeCache.txt");
    const auto missing = install_package(prefix / "package.tar.gz", prefix / "nowhere");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, fmt::format("The program's folder {} cannot be found", (prefix / "nowhere").string()));
    EXPECT_EQ(names_in(prefix / "lib"), std::vector<std::string>{"corvella"});
}

TEST(Packages, AFolderWeCannotWriteBesideIsNotReplaced)
{
    // Root ignores the folder's permission bits, so the refusal could not happen; the mount-based
    // form of this case is in the updater service tests.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may write any folder";
    }
    TempFolder prefix;
    const fs::path folder = make_installed_copy(prefix);
    write_package(prefix / "package.tar.gz", good_members);
    const auto before = snapshot(folder);
    // The parent becomes read and search only, so nothing can be created or renamed in it.
    fs::permissions(prefix / "lib", fs::perms::owner_read | fs::perms::owner_exec);
    const auto unwritable = install_package(prefix / "package.tar.gz", folder);
    // Write permission comes back before the ASSERT, so a failure still leaves the prefix
    // removable.
    fs::permissions(prefix / "lib", fs::perms::owner_all);
    ASSERT_FALSE(unwritable);
    EXPECT_TRUE(unwritable.error().message.starts_with("Cannot write beside the program's folder")) << unwritable.error().message;
    EXPECT_EQ(snapshot(folder), before);
    EXPECT_EQ(names_in(prefix / "lib"), std::vector<std::string>{"corvella"});
}

// Runs `body` on a thread of its own in a mount namespace of its own, so that the file systems it mounts
// are seen by nobody else and go with the thread. False (and `body` not run) where that is not allowed.
bool in_private_mounts(const std::function<void()>& body)
{
    // Written only by the thread and read after join, which orders the two.
    bool made = false;
    std::thread thread([&] {
        // Mounts are first made private recursively, so what body mounts does not spread back to
        // the host's namespace.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return;
        }
        made = true;
        body();
    });
    // The namespace ends with the thread, and the mounts made in it go with it.
    thread.join();
    return made;
}

// Makes `folder` read-only for this thread (a read-only bind mount over itself): nobody, root included,
// can create or rename anything in it. Folders in it that are mount points of their own stay as they were.
void make_read_only(const fs::path& folder)
{
    // A bind mount cannot be made read-only in the same call, hence the bind first and then a
    // read-only remount of it.
    ASSERT_EQ(::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
}

TEST(Packages, AFullDiskLeavesTheOldProgramInPlaceAndNoStaging)
{
    // A package larger than the disk's free space, and one with more members than the disk has inodes.
    auto large = good_members;
    // 600000 bytes of data against a 256 KiB disk.
    large.push_back({.path = "./resources/large", .content = std::string(600000, 'l')});
    auto many = good_members;
    // 40 more members against 24 inodes.
    for (int index = 0; index < 40; ++index) {
        many.push_back({.path = fmt::format("./resources/small-{}", index), .content = "s"});
    }
    struct Case {
        std::string name;
        std::string mount_options;
        std::vector<Member> members;
    };
    const std::vector<Case> cases{
        {"no space for the data", "size=256k", large},
        {"no inode for a member", "size=4m,nr_inodes=24", many},
    };
    // Each case mounts its own tmpfs over an empty folder in a private namespace; the package lies
    // outside that disk.
    for (const auto& [name, options, members] : cases) {
        TempFolder outside;
        write_package(outside / "package.tar.gz", members);
        const fs::path disk = outside / "disk";
        fs::create_directory(disk);
        const bool mounted = in_private_mounts([&] {
            // The tmpfs options set the disk's size and, in the second case, its number of inodes.
            ASSERT_EQ(::mount("corvella-test", disk.c_str(), "tmpfs", 0, options.c_str()), 0) << std::strerror(errno);
            const fs::path folder = disk / "lib" / "corvella";
            write_file(folder / "installed-files.txt", manifest_of({"corvella", "resources/OLD"}));
            write_file(folder / "corvella", "#!/bin/sh\necho old\n");
            fs::permissions(folder / "corvella", fs::perms::owner_all);
            write_file(folder / "resources" / "OLD", "only in the old version");
            // The old copy is written on the small disk itself, so extraction fills the same disk.
            const auto before = snapshot(folder);

            const fs::path staging = disk / "staging";
            fs::create_directory(staging);
            // Extraction alone must fail on the full disk with a write error and remove whatever
            // it had written.
            const auto extracted = extract_package(outside / "package.tar.gz", staging);
            ASSERT_FALSE(extracted) << name;
            EXPECT_TRUE(extracted.error().message.starts_with("Cannot write the update's member")) << name << ": "
                                                                                                   << extracted.error().message;
            EXPECT_TRUE(fs::is_empty(staging)) << name;
            fs::remove(staging);

            // The whole install must fail the same way and leave the old folder and its parent
            // untouched.
            const auto installed = install_package(outside / "package.tar.gz", folder);
            ASSERT_FALSE(installed) << name;
            EXPECT_TRUE(installed.error().message.starts_with("Cannot write the update's member")) << name << ": "
                                                                                                   << installed.error().message;
            EXPECT_EQ(snapshot(folder), before) << name;
            EXPECT_EQ(names_in(disk / "lib"), std::vector<std::string>{"corvella"}) << name;
        });
        // Without the right to make a mount namespace, the body never ran and the case is skipped.
        if (!mounted) {
            GTEST_SKIP() << "no mount namespace of our own here (it needs root)";
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Versions, the endpoint, the release's description

config::SemanticVersion version(std::string_view text)
{
    // On a parse failure the test fails here and gets a default version, so the comparison still
    // runs.
    auto parsed = config::parse_semantic_version(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(config::SemanticVersion{});
}

TEST(Versions, FollowSemanticVersionPrecedence)
{
    // Each is older than the next.
    const std::vector<std::string> ascending{
        "0.1.9", "0.1.11", "0.1.12-alpha", "0.1.12-alpha.1", "0.1.12-alpha.beta", "0.1.12-beta", "0.1.12-beta.2",
        "0.1.12-beta.11", "0.1.12-rc.1", "0.1.12", "0.2.0", "0.10.0", "1.0.0", "1.0.1", "2.0.0", "10.0.0",
    };
    // Every pair is compared, so each result must match the order of the two indices: equal on the
    // diagonal, less below it and greater above.
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        for (std::size_t j = 0; j < ascending.size(); ++j) {
            // Numeric parts compare as numbers, so beta.2 comes before beta.11 and 0.1.9 before
            // 0.1.11. A pre-release with fewer fields comes first (alpha before alpha.1), and any
            // pre-release comes before its release.
            EXPECT_EQ(compare_versions(version(ascending[i]), version(ascending[j])), i <=> j)
                << ascending[i] << " against " << ascending[j];
        }
    }
    // Build metadata plays no part.
    EXPECT_EQ(compare_versions(version("0.1.12+linux.1"), version("0.1.12+other")), std::strong_ordering::equal);
    // Build metadata after "+" is ignored after a pre-release too.
    EXPECT_EQ(compare_versions(version("0.1.12-rc.1+b"), version("0.1.12-rc.1")), std::strong_ordering::equal);
    // The largest 64-bit major number must compare greater, so parts are compared as full 64-bit
    // values.
    EXPECT_EQ(compare_versions(version("18446744073709551615.0.0"), version("18446744073709551614.9.9")),
              std::strong_ordering::greater);
}

TEST(Endpoint, PlaceholdersAreReplacedAndOnlyHttpsIsAccepted)
{
    // The three placeholders the updater's endpoint template uses.
    const std::string standard = "https://api.example.test/releases/{{target}}/{{arch}}/{{current_version}}";
    struct Case {
        std::string endpoint;
        std::string target;
        std::string arch;
        std::string version;
        std::string expected; // empty: refused
    };
    // Placeholders are replaced wherever they appear, also percent-encoded in either case and more
    // than once. Values are percent-encoded: "+" becomes %2B and a space %20. Unknown or
    // single-brace placeholders stay. The scheme is matched in any case, and http, ftp, no host, a
    // space, or an empty address are refused.
    const std::vector<Case> cases{
        {standard, "linux", "x86_64", "0.1.11", "https://api.example.test/releases/linux/x86_64/0.1.11"},
        {standard, "windows", "x86_64", "0.1.11", "https://api.example.test/releases/windows/x86_64/0.1.11"},
        {"https://h/releases/%7B%7Btarget%7D%7D/%7b%7barch%7d%7d/%7B%7Bcurrent_version%7D%7D", "linux", "aarch64",
         "0.1.11", "https://h/releases/linux/aarch64/0.1.11"},
        {"https://h/{{target}}-{{target}}?v={{current_version}}", "linux", "x86_64", "1.0.0-rc.1+b.2",
         "https://h/linux-linux?v=1.0.0-rc.1%2Bb.2"},
        {"https://h/{{arch}}/{{other}}/{target}", "linux", "arm v7", "1.0.0", "https://h/arm%20v7/{{other}}/{target}"},
        {"HTTPS://h:8443/latest", "linux", "x86_64", "1.0.0", "HTTPS://h:8443/latest"},
        {"http://h/releases/{{target}}", "linux", "x86_64", "1.0.0", ""},
        {"ftp://h/releases", "linux", "x86_64", "1.0.0", ""},
        {"https:///releases", "linux", "x86_64", "1.0.0", ""},
        {"https://h/a b", "linux", "x86_64", "1.0.0", ""},
        {"", "linux", "x86_64", "1.0.0", ""},
    };
    for (const auto& [endpoint, target, arch, version_text, expected] : cases) {
        const auto url = expand_endpoint(endpoint, target, arch, version_text);
        if (expected.empty()) {
            ASSERT_FALSE(url) << endpoint;
            // The refusal quotes the endpoint as given, before any placeholder is replaced.
            EXPECT_EQ(url.error().message, fmt::format("The update endpoint {} is not an https address", endpoint));
        } else {
            ASSERT_TRUE(url) << endpoint;
            EXPECT_EQ(*url, expected);
        }
    }
    // The machine name goes into a path segment of the endpoint, so it must be non-empty and hold
    // no "/".
    const std::string arch = machine_arch();
    EXPECT_FALSE(arch.empty());
    EXPECT_EQ(arch.find('/'), std::string::npos);
}

TEST(Releases, TheDescriptionIsReadStrictly)
{
    // A four-line text that is not a valid signature: the description only has to carry base64
    // text, and signatures are checked later.
    const std::string signature_text = "untrusted comment: x\nRWQ=\ntrusted comment: y\nAAAA\n";
    const nlohmann::json good{{"version", "0.1.12"},
                              {"notes", "Fixes"},
                              {"pub_date", "2026-12-17T08:00:00Z"},
                              {"url", "https://h/p.tar.gz"},
                              {"signature", base64(signature_text)}};
    // parse_release decodes the signature field, so read->signature is the plain text again.
    const auto read = parse_release(good.dump());
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->version, "0.1.12");
    EXPECT_EQ(read->notes, "Fixes");
    EXPECT_EQ(read->pub_date, "2026-12-17T08:00:00Z");
    EXPECT_EQ(read->url, "https://h/p.tar.gz");
    EXPECT_EQ(read->signature, signature_text);

    // Gives the JSON text of the good description after one change.
    const auto changed = [&](const std::function<void(nlohmann::json&)>& change) {
        auto document = good;
        change(document);
        return document.dump();
    };
    // A missing "notes" and a null "pub_date" are both read as empty text.
    const auto bare = parse_release(changed([](auto& d) { d.erase("notes"); d["pub_date"] = nullptr; }));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->notes, "");
    EXPECT_EQ(bare->pub_date, "");

    // "[]" and "{" are both refused as not an object. A field of another type is reported as
    // missing text for required fields and as not a text for notes. The version must parse as
    // semantic, the url must use https, and the signature must be base64.
    const std::vector<std::pair<std::string, std::string>> refused{
        {"[]", "The update's description is not a JSON object"},
        {"{", "The update's description is not a JSON object"},
        {changed([](auto& d) { d.erase("url"); }), "The update's description has no text \"url\""},
        {changed([](auto& d) { d["version"] = 12; }), "The update's description has no text \"version\""},
        {changed([](auto& d) { d.erase("signature"); }), "The update's description has no text \"signature\""},
        {changed([](auto& d) { d["notes"] = 1; }), "The update's \"notes\" is not a text"},
        {changed([](auto& d) { d["version"] = "v0.1.12"; }), "The update's version \"v0.1.12\" is not a semantic version"},
        {changed([](auto& d) { d["url"] = "http://h/p.tar.gz"; }), "The update is offered at http://h/p.tar.gz, not over https"},
        {changed([](auto& d) { d["signature"] = "not base64!"; }), "The update's signature is not base64"},
    };
    for (const auto& [json, error] : refused) {
        const auto release = parse_release(json);
        ASSERT_FALSE(release) << json;
        EXPECT_EQ(release.error().message, error);
    }
}

// ---------------------------------------------------------------------------------------------------------
// The whole path against the stand-in service

class UpdaterService : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The service's log is shown when it did not start, since every test of this fixture needs
        // it.
        ASSERT_TRUE(m_service.started()) << m_service.log();
        // Each test starts from a fresh installed copy and a snapshot of it to compare against.
        m_folder = make_installed_copy(m_prefix);
        m_before = snapshot(m_folder);
    }

    // Each call makes a new updater over the same folder and endpoint; a new one keeps nothing of
    // what an earlier one found.
    Updater updater(std::string version = "0.1.11", std::chrono::seconds stall_limit = std::chrono::seconds(30))
    {
        // The endpoint is a template the updater expands for every check, as the recorded request
        // paths show.
        return Updater(UpdaterSettings{
            .endpoints = {m_service.origin() + "/releases/{{target}}/{{arch}}/{{current_version}}"},
            .pubkey = build::updater_pubkey,
            .current_version = std::move(version),
            .program_folder = m_folder,
            .download_stall_limit = stall_limit,
        });
    }

    // Offers `package`, signed with `signature_text`, as version `version` at `url` (default: the stand-in).
    void offer(const fs::path& package, const std::string& signature_text, const std::string& version = "0.1.12",
               std::string url = {}, bool no_length = false)
    {
        // Replaces what the service serves at the package path; no_length serves it without
        // announcing its length.
        m_service.serve_file("/packages/corvella.tar.gz", package, no_length);
        if (url.empty()) {
            url = m_service.origin() + "/packages/corvella.tar.gz";
        }
        const nlohmann::json release{{"version", version},
                                     {"notes", "Faster and kinder"},
                                     {"pub_date", "2026-12-17T08:00:00Z"},
                                     {"url", url},
                                     {"signature", base64(signature_text)}};
        // Every later check is answered with status 200 and this description, until it is set
        // again.
        m_service.set_release(200, release.dump());
    }

    test::StandInService m_service;
    TempFolder m_prefix;
    TempFolder m_work;
    fs::path m_folder;
    std::map<std::string, std::string> m_before;
};

// events collapses runs of chunks into one "Progress"; received adds up their lengths.
struct Recorded {
    std::vector<std::string> events;
    std::uint64_t received = 0;
};

// The callbacks hold recorded by reference, so it must outlive every download they are passed to.
DownloadProgress recorder(Recorded& recorded)
{
    return {
        .started = [&](std::optional<std::uint64_t> length) {
            // With a known length, for example 512 bytes, the event is "Started 512"; without one,
            // it is "Started".
            recorded.events.push_back(length ? fmt::format("Started {}", *length) : "Started");
        },
        .chunk = [&](std::uint64_t length) {
            // Any number of chunks in a row adds a single "Progress" after the previous event.
            if (recorded.events.back() != "Progress") {
                recorded.events.push_back("Progress");
            }
            recorded.received += length;
        },
        .finished = [&] { recorded.events.push_back("Finished"); },
    };
}

TEST_F(UpdaterService, NoUpdateNewerOnlyAndFailuresOfTheCheck)
{
    auto checker = updater();
    // The service offers nothing yet, so the check succeeds with no update.
    const auto none = checker.check();
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_FALSE(*none);
    // One request is made, with the target, machine and current version put into the endpoint.
    EXPECT_EQ(m_service.release_requests(),
              std::vector<std::string>{fmt::format("/releases/linux/{}/0.1.11", machine_arch())});

    write_package(m_work / "package.tar.gz", good_members);
    const std::string signature = minisign(m_work / "package.tar.gz", CORVELLA_UPDATER_TEST_KEY);
    // An equal version and older ones, including a pre-release of the current version, are not
    // offered.
    for (const auto* same_or_older : {"0.1.11", "0.1.10", "0.1.11-rc.1", "0.0.99"}) {
        offer(m_work / "package.tar.gz", signature, same_or_older);
        const auto not_newer = checker.check();
        ASSERT_TRUE(not_newer) << not_newer.error().message;
        EXPECT_FALSE(*not_newer) << same_or_older;
    }
    offer(m_work / "package.tar.gz", signature, "0.1.12");
    const auto found = checker.check();
    ASSERT_TRUE(found && *found) << (found ? "none" : found.error().message);
    // The page gets the offered version, its date and notes, the running version and a handle for
    // the update found.
    EXPECT_EQ(to_page_json(**found), (nlohmann::json{{"available", true},
                                                     {"version", "0.1.12"},
                                                     {"date", "2026-12-17T08:00:00Z"},
                                                     {"body", "Faster and kinder"},
                                                     {"currentVersion", "0.1.11"},
                                                     {"handle", (*found)->handle}}));

    // A status other than 200 or 204 fails the check and names the expanded address and the
    // status.
    m_service.set_release(500, R"({"error":"down"})");
    const auto failed = checker.check();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message,
              fmt::format("The update endpoint {}/releases/linux/{}/0.1.11 answered with status 500",
                          m_service.origin(), machine_arch()));
    // A body that is not a description fails the check.
    m_service.set_release(200, "<html>");
    ASSERT_FALSE(checker.check());
    // A later "no update" forgets the update found before.
    m_service.set_release(204);
    // A 204 answer is "no update", and it replaces the update found earlier.
    ASSERT_TRUE(checker.check());
    // With nothing found, the install refuses at once.
    EXPECT_EQ(checker.download_and_install(std::nullopt, {}).error().message, "There is no update to install");
    // Nothing was downloaded or changed by checking.
    EXPECT_EQ(snapshot(m_folder), m_before);
}

TEST_F(UpdaterService, AGoodPackageIsDownloadedWithProgressAndInstalled)
{
    write_package(m_work / "package.tar.gz", good_members);
    const auto size = fs::file_size(m_work / "package.tar.gz");
    // Runs once with the length announced and once without, each time over a fresh installed copy.
    for (const bool no_length : {false, true}) {
        fs::remove_all(m_prefix / "lib");
        m_folder = make_installed_copy(m_prefix);
        offer(m_work / "package.tar.gz", minisign(m_work / "package.tar.gz", CORVELLA_UPDATER_TEST_KEY), "0.1.12", {},
              no_length);
        auto installer = updater();
        // An error becomes an empty optional, so a failed check fails the ASSERT like a check that
        // finds nothing.
        ASSERT_TRUE(installer.check().value_or(std::nullopt));
        Recorded recorded;
        const auto installed = installer.download_and_install(std::nullopt, recorder(recorded));
        ASSERT_TRUE(installed) << installed.error().message;
        // Started comes first, with the package's size when announced, then a single Progress run,
        // then Finished.
        EXPECT_EQ(recorded.events,
                  (std::vector<std::string>{no_length ? "Started" : fmt::format("Started {}", size), "Progress", "Finished"}));
        EXPECT_EQ(recorded.received, size);
        EXPECT_EQ(read_file(m_folder / "corvella"), "#!/bin/sh\necho new\n");
        EXPECT_FALSE(fs::exists(m_folder / "resources" / "OLD"));
        EXPECT_EQ(names_in(m_prefix / "lib"), std::vector<std::string>{"corvella"});
    }
}

TEST_F(UpdaterService, BadSignaturesHttpAndUnknownHandlesChangeNothing)
{
    write_package(m_work / "package.tar.gz", good_members);
    const std::string good = minisign(m_work / "package.tar.gz", CORVELLA_UPDATER_TEST_KEY);
    // Same bytes plus one, so for_other is a good signature of a file other than the one served.
    write_file(m_work / "other.tar.gz", read_file(m_work / "package.tar.gz") + "x");
    const std::string for_other = minisign(m_work / "other.tar.gz", CORVELLA_UPDATER_TEST_KEY);

    auto installer = updater();
    // Counts the updater's work folders in the system's temporary folder, to show the refused
    // download leaves none.
    const auto temporary_files = [] {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
            count += entry.path().filename().string().starts_with("corvella-update-") ? 1 : 0;
        }
        return count;
    };
    const std::size_t temporary_before = temporary_files();

    // A new updater that has not checked has nothing to install.
    EXPECT_EQ(installer.download_and_install(std::nullopt, {}).error().message, "There is no update to install");

    // The served package does not match this signature, which covers other.tar.gz.
    offer(m_work / "package.tar.gz", for_other);
    ASSERT_TRUE(installer.check().value_or(std::nullopt));
    Recorded recorded;
    const auto refused = installer.download_and_install(std::nullopt, recorder(recorded));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "The update's signature does not match the downloaded package");
    // The whole package was downloaded, then refused before anything was extracted.
    EXPECT_EQ(recorded.events.back(), "Finished");
    // Neither the program's folder nor its parent changes when the package is refused.
    EXPECT_EQ(snapshot(m_folder), m_before);
    EXPECT_EQ(names_in(m_prefix / "lib"), std::vector<std::string>{"corvella"});
    EXPECT_EQ(temporary_files(), temporary_before);

    // Offered over http: the check refuses the description, nothing is fetched.
    m_service.serve_file("/packages/corvella.tar.gz", m_work / "package.tar.gz");
    // The same service, but addressed over plain http.
    const std::string plain_url = fmt::format("http://127.0.0.1:{}/packages/corvella.tar.gz", m_service.port());
    offer(m_work / "package.tar.gz", good, "0.1.12", plain_url);
    const auto over_http = installer.check();
    ASSERT_FALSE(over_http);
    EXPECT_EQ(over_http.error().message, fmt::format("The update is offered at {}, not over https", plain_url));

    // An unknown handle finds nothing, even though an update was found before.
    EXPECT_EQ(installer.download_and_install(999, {}).error().message, "There is no update to install");
    // Nothing was installed by any of these attempts.
    EXPECT_EQ(snapshot(m_folder), m_before);
}

TEST_F(UpdaterService, APackageSignedForAnotherVersionOrMachineIsRefused)
{
    write_package(m_work / "package.tar.gz", good_members);
    // Any machine name other than this one will do; two names cover both cases.
    const std::string other_arch = machine_arch() == "x86_64" ? "aarch64" : "x86_64";
    // Each comment is signed with the right key over the right package but differs from the one
    // expected for 0.1.12 on this machine. They differ by version, pre-release, machine, system, a
    // trailing space, or by being a different text.
    const std::vector<std::string> comments{
        release_comment("0.1.10"),                         // an older build offered as 0.1.12
        release_comment("0.1.12-rc.1"),
        "corvella 0.1.12 linux " + other_arch,            // another machine's build
        fmt::format("corvella 0.1.12 windows {}", machine_arch()),
        release_comment() + " ",
        "corvella test release",
    };
    auto installer = updater();
    for (const auto& comment : comments) {
        // Each round offers the same package under a new signature and checks again before
        // installing.
        offer(m_work / "package.tar.gz", minisign(m_work / "package.tar.gz", CORVELLA_UPDATER_TEST_KEY, false, comment));
        ASSERT_TRUE(installer.check().value_or(std::nullopt)) << comment;
        const auto refused = installer.download_and_install(std::nullopt, {});
        ASSERT_FALSE(refused) << comment;
        // The refusal quotes both the comment found and the one the offer called for.
        EXPECT_EQ(refused.error().message,
                  fmt::format("The update's package is signed as \"{}\", not as \"{}\"", comment, release_comment()));
        EXPECT_EQ(snapshot(m_folder), m_before) << comment;
        EXPECT_EQ(names_in(m_prefix / "lib"), std::vector<std::string>{"corvella"}) << comment;
    }
    // The same package signed for what is offered is installed.
    offer(m_work / "package.tar.gz", minisign(m_work / "package.tar.gz", CORVELLA_UPDATER_TEST_KEY));
    // The same updater, after all these refusals, still finds and installs the update.
    ASSERT_TRUE(installer.check().value_or(std::nullopt));
    const auto installed = installer.download_and_install(std::nullopt, {});
    ASSERT_TRUE(installed) << installed.error().message;
    EXPECT_EQ(read_file(m_folder / "corvella"), "#!/bin/sh\necho new\n");
}

TEST_F(UpdaterService, AStalledDownloadFailsAndUpdateCanBeTriedAgain)
{
    auto members = good_members;
    // 300000 more bytes, so the package takes more than one chunk to send.
    members.push_back({.path = "./resources/large", .content = std::string(300000, 'l')});
    write_package(m_work / "package.tar.gz", members);
    offer(m_work / "package.tar.gz", minisign(m_work / "package.tar.gz", CORVELLA_UPDATER_TEST_KEY));
    // The last argument makes the service stop sending partway, as the expected error and events
    // show.
    m_service.serve_file("/packages/corvella.tar.gz", m_work / "package.tar.gz", false, true);
    // A short limit stands for the program's 30 s.
    auto installer = updater("0.1.11", std::chrono::seconds(1));
    // Uses the 1 s stall limit set just above.
    ASSERT_TRUE(installer.check().value_or(std::nullopt));
    Recorded recorded;
    const auto stalled = installer.download_and_install(std::nullopt, recorder(recorded));
    ASSERT_FALSE(stalled);
    // The limit is named in whole seconds.
    EXPECT_EQ(stalled.error().message, "Cannot download the update: no byte arrived for 1 s");
    // Bytes arrived before the stall, but the download never finished, so there is no Finished
    // event.
    EXPECT_EQ(recorded.events,
              (std::vector<std::string>{fmt::format("Started {}", fs::file_size(m_work / "package.tar.gz")), "Progress"}));
    EXPECT_EQ(snapshot(m_folder), m_before);
    EXPECT_EQ(names_in(m_prefix / "lib"), std::vector<std::string>{"corvella"});

    // The install has ended: pressing "Update" again downloads anew.
    m_service.serve_file("/packages/corvella.tar.gz", m_work / "package.tar.gz");
    // The update found by the earlier check is still known, so no second check is needed.
    const auto installed = installer.download_and_install(std::nullopt, {});
    ASSERT_TRUE(installed) << installed.error().message;
    EXPECT_EQ(read_file(m_folder / "resources" / "large"), std::string(300000, 'l'));
}

TEST_F(UpdaterService, AnInstallThisUserCannotReplaceIsOfferedNoUpdate)
{
    write_package(m_work / "package.tar.gz", good_members);
    offer(m_work / "package.tar.gz", minisign(m_work / "package.tar.gz", CORVELLA_UPDATER_TEST_KEY));
    TempFolder logs;
    ASSERT_TRUE(logging::attach(logs.path(), "corvella"));
    auto checker = updater();
    // Two checks in a row, to show the reason is logged once and neither check asks the endpoint.
    const auto check_twice = [&] {
        for (int round = 0; round < 2; ++round) {
            const auto answer = checker.check();
            ASSERT_TRUE(answer) << answer.error().message;
            EXPECT_FALSE(*answer) << "an update was offered that could not be installed";
        }
    };
    // Root can write beside the folder whatever its permission bits, so a read-only mount has to
    // take their place.
    if (::geteuid() == 0) {
        // Root may write any folder: the program's parent folder on a read-only mount stands for one this
        // user cannot change.
        ASSERT_TRUE(in_private_mounts([&] {
            // The program's folder itself stays writable: only its parent is not.
            ASSERT_EQ(::mount(m_folder.c_str(), m_folder.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
            // The bind mount just made on the folder is a mount point of its own, so it stays
            // writable while lib becomes read-only.
            make_read_only(m_prefix / "lib");
            check_twice();
        })) << "no mount namespace of our own";
    } else {
        // Read and search only on the parent, so nothing can be created or renamed beside the
        // folder.
        fs::permissions(m_prefix / "lib", fs::perms::owner_read | fs::perms::owner_exec);
        check_twice();
        // Write permission comes back before the log and the later check are looked at.
        fs::permissions(m_prefix / "lib", fs::perms::owner_all);
    }
    logging::detach_all();
    // The endpoint was not even asked, and the reason was told once.
    EXPECT_EQ(m_service.release_requests(), std::vector<std::string>{});
    // The log was attached as "corvella", so its records are in corvella.log.
    const std::string log = read_file(logs / "corvella.log");
    // Under root the read-only mount gives a known system error, so the whole message is compared;
    // otherwise only its start.
    const std::string warning = "[WARN] Updates are not offered: Cannot write beside the program's folder " +
        m_folder.string() + ": Read-only file system.";
    EXPECT_NE(log.find(::geteuid() == 0 ? warning : "[WARN] Updates are not offered: Cannot write beside"),
              std::string::npos)
        << log;
    // Counts every occurrence of the phrase in the whole log, across both checks.
    std::size_t warnings = 0;
    for (std::size_t at = log.find("Updates are not offered"); at != std::string::npos;
         at = log.find("Updates are not offered", at + 1)) {
        ++warnings;
    }
    EXPECT_EQ(warnings, 1U) << log;
    // The warning also names another prefix to install under.
    EXPECT_NE(log.find("--prefix ~/.local"), std::string::npos) << log;
    EXPECT_EQ(names_in(m_prefix / "lib"), std::vector<std::string>{"corvella"});

    // Where it can be replaced, the same updater offers the update.
    ASSERT_TRUE(checker.check().value_or(std::nullopt));
}

TEST_F(UpdaterService, TheReleaseCommandsPackageIsAccepted)
{
    // A tree with the program and one resource, from which the release command makes a package.
    const fs::path tree = m_work / "tree";
    write_file(tree / "corvella", "#!/bin/sh\necho released\n");
    fs::permissions(tree / "corvella", fs::perms::owner_all);
    write_file(tree / "resources" / "notification_sound.ogg", "released sound");
    const std::string url = m_service.origin() + "/packages/corvella.tar.gz";
    // The command takes the tree, version, secret key, download address, notes, output folder and
    // machine.
    const auto released = run_command({CORVELLA_RELEASE_SCRIPT, "--tree", tree.string(), "--version", "0.2.0", "--key",
                                       CORVELLA_UPDATER_TEST_KEY, "--url", url, "--notes", "Notes with \"quotes\"",
                                       "--out", (m_work / "out").string(), "--arch", machine_arch()});
    ASSERT_EQ(released.exit_code, 0) << released.output;
    // The package's name is built from the version, the system and the machine.
    const fs::path package = m_work / "out" / fmt::format("corvella-0.2.0-linux-{}.tar.gz", machine_arch());
    ASSERT_TRUE(fs::exists(package)) << released.output;
    EXPECT_TRUE(fs::exists(package.string() + ".minisig"));
    // The package lists exactly what it holds, and the tree it was made from is left as it was.
    const auto listed = run_command({"tar", "-xzOf", package.string(), "./installed-files.txt"});
    // Reads installed-files.txt out of the archive to standard output; it must name exactly the
    // two files of the tree.
    EXPECT_EQ(listed.exit_code, 0) << listed.output;
    EXPECT_EQ(listed.output, manifest_of({"corvella", "resources/notification_sound.ogg"}));
    // The list is added to the package only, never written into the tree.
    EXPECT_FALSE(fs::exists(tree / "installed-files.txt"));
    // The release command's description must pass the same strict reading as one from the
    // endpoint.
    const auto description = nlohmann::json::parse(read_file(m_work / "out" / "release.json"));
    EXPECT_EQ(description["version"], "0.2.0");
    EXPECT_EQ(description["notes"], "Notes with \"quotes\"");
    EXPECT_EQ(description["url"], url);
    EXPECT_TRUE(parse_release(description.dump()));

    m_service.serve_file("/packages/corvella.tar.gz", package);
    m_service.set_release(200, description.dump());
    // The installed copy is the fixture's, at 0.1.11, and the release offers 0.2.0.
    auto installer = updater();
    const auto found = installer.check();
    ASSERT_TRUE(found && *found);
    // Passes the handle from the check instead of leaving it empty.
    const auto installed = installer.download_and_install((*found)->handle, {});
    ASSERT_TRUE(installed) << installed.error().message;
    EXPECT_EQ(snapshot(m_folder), (std::map<std::string, std::string>{
                                      {"corvella", "#!/bin/sh\necho released\n"},
                                      {"installed-files.txt", manifest_of({"corvella", "resources/notification_sound.ogg"})},
                                      {"resources", "<folder>"},
                                      {"resources/notification_sound.ogg", "released sound"},
                                  }));

    // A tree with a link in it is not released.
    fs::create_symlink("/etc/passwd", tree / "resources" / "link");
    // Any nonzero exit is accepted; the command must refuse a tree holding a symbolic link.
    EXPECT_NE(run_command({CORVELLA_RELEASE_SCRIPT, "--tree", tree.string(), "--version", "0.2.1", "--key",
                           CORVELLA_UPDATER_TEST_KEY, "--url", url, "--out", (m_work / "out2").string()})
                  .exit_code,
              0);
    // A refused release writes no description.
    EXPECT_FALSE(fs::exists(m_work / "out2" / "release.json"));
}

TEST_F(UpdaterService, ASecondInstallWhileOneRunsIsRefused)
{
    write_package(m_work / "package.tar.gz", good_members);
    offer(m_work / "package.tar.gz", minisign(m_work / "package.tar.gz", CORVELLA_UPDATER_TEST_KEY));
    auto installer = updater();
    const auto found = installer.check();
    ASSERT_TRUE(found && *found);
    std::optional<std::string> second;
    // Only the chunk callback is set; the other progress callbacks stay empty.
    DownloadProgress progress{
        .chunk = [&](std::uint64_t) {
            // Tries a second install from inside the first's download, once, on the first chunk.
            if (!second) {
                auto again = installer.download_and_install((*found)->handle, {});
                // Keeps either "installed" or the refusal's message, to compare after the first
                // install returns.
                second = again ? "installed" : again.error().message;
            }
        },
    };
    // The first install must finish even though a second was tried in the middle of it.
    const auto first = installer.download_and_install((*found)->handle, progress);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(second, "An update is already being installed");
    EXPECT_EQ(read_file(m_folder / "corvella"), "#!/bin/sh\necho new\n");
}

TEST_F(UpdaterService, OnlyAFolderAnInstallMadeAndThatHoldsNothingElseIsOfferedAnUpdate)
{
    write_package(m_work / "package.tar.gz", good_members);
    const std::string signature = minisign(m_work / "package.tar.gz", CORVELLA_UPDATER_TEST_KEY);
    offer(m_work / "package.tar.gz", signature);
    struct Case {
        std::string name;
        std::function<void(const fs::path& folder)> make;
        std::string refusal; // empty: the update is offered and installs
    };
    // The refusal for a folder holding what its list does not name, for example "<folder> holds
    // thesis.odt, which its install did not put there".
    const auto held = [](const fs::path& folder, std::string_view what) {
        return fmt::format("{} holds {}, which its install did not put there", folder.string(), what);
    };
    // Any path not named in the list is refused, whether a file, an empty folder, a link or a
    // folder in place of a listed file; a listed file that is missing is not. A missing list, a
    // list that is a link, a pipe, a list naming a path outside, or a build folder is refused too.
    const std::vector<Case> cases{
        {"exactly what the list names", [](const fs::path&) {}, ""},
        {"a listed file missing", [](const fs::path& folder) { fs::remove(folder / "resources" / "OLD"); }, ""},
        {"no list (unpacked into ~/Downloads with the user's files)",
         [](const fs::path& folder) {
             fs::remove(folder / "installed-files.txt");
             write_file(folder / "holiday-photo.jpg", "a photo");
         },
         "{} holds no list of the files an install put there (installed-files.txt), so it may hold files of yours"},
        {"a user's file beside the program",
         [](const fs::path& folder) { write_file(folder / "thesis.odt", "a thesis"); }, "thesis.odt"},
        {"a user's file among the resources",
         [](const fs::path& folder) { write_file(folder / "resources" / "notes.txt", "notes"); }, "resources/notes.txt"},
        {"a user's empty folder", [](const fs::path& folder) { fs::create_directory(folder / "Projects"); }, "Projects"},
        {"a link where a listed file was",
         [](const fs::path& folder) {
             fs::remove(folder / "resources" / "OLD");
             fs::create_symlink("notification_sound.ogg", folder / "resources" / "OLD");
         },
         "resources/OLD"},
        {"a folder where a listed file was",
         [](const fs::path& folder) {
             fs::remove(folder / "resources" / "OLD");
             write_file(folder / "resources" / "OLD" / "mine", "mine");
         },
         "resources/OLD"},
        {"the list is a link",
         [](const fs::path& folder) {
             fs::rename(folder / "installed-files.txt", folder.parent_path() / "elsewhere.txt");
             fs::create_symlink(folder.parent_path() / "elsewhere.txt", folder / "installed-files.txt");
         },
         "{} holds no list of the files an install put there (installed-files.txt), so it may hold files of yours"},
        {"the list is a named pipe",
         [](const fs::path& folder) {
             fs::remove(folder / "installed-files.txt");
             ASSERT_EQ(::mkfifo((folder / "installed-files.txt").c_str(), 0600), 0);
         },
         "The list of installed files in {} is not a file of at most 1048576 bytes"},
        {"a list that names a path outside",
         [](const fs::path& folder) {
             write_file(folder / "installed-files.txt", manifest_of({"corvella", "../holiday-photo.jpg"}));
         },
         "The list of installed files in {} names \"../holiday-photo.jpg\", which is not a path inside the folder"},
        {"a build folder",
         [](const fs::path& folder) {
             fs::remove(folder / "installed-files.txt");
             write_file(folder / "CMakeCache.txt", "# a build folder");
             write_file(folder / "CMakeFiles" / "rules.ninja", "rules");
         },
         "{} is a build folder: updates are installed only over an installed copy"},
    };
    TempFolder logs;
    ASSERT_TRUE(logging::attach(logs.path(), "corvella"));
    std::size_t refused = 0;
    for (const auto& [name, make, refusal] : cases) {
        fs::remove_all(m_prefix / "lib");
        m_folder = make_installed_copy(m_prefix);
        make(m_folder);
        // An empty refusal stays empty, and one with "{}" gets the folder put in; any other is the
        // name of the unlisted path.
        const std::string why = refusal.empty() || refusal.find("{}") != std::string::npos
            ? fmt::format(fmt::runtime(refusal), m_folder.string())
            : held(m_folder, refusal);
        const auto before = snapshot(m_folder);
        // check_installed_folder alone must give exactly the reason the updater will refuse with.
        const auto checked = check_installed_folder(m_folder);
        EXPECT_EQ(checked ? std::string() : checked.error().message, why) << name;

        // The count before this case's check, so only requests made by this updater are compared.
        const std::size_t asked = m_service.release_requests().size();
        auto checker = updater();
        // A refused folder is not an error of the check: it succeeds and offers no update.
        const auto found = checker.check();
        ASSERT_TRUE(found) << name << ": " << found.error().message;
        if (!refusal.empty()) {
            ++refused;
            EXPECT_FALSE(*found) << name << ": an update was offered";
            EXPECT_EQ(m_service.release_requests().size(), asked) << name << ": the endpoint was asked";
            // Installing anyway takes nothing: the folder and everything in it stay.
            const auto installed = install_package(m_work / "package.tar.gz", m_folder);
            // install_package refuses the folder by itself, with the same reason, even when called
            // directly without a check.
            ASSERT_FALSE(installed) << name;
            EXPECT_EQ(installed.error().message, why) << name;
            EXPECT_EQ(snapshot(m_folder), before) << name;
        } else {
            ASSERT_TRUE(*found) << name << ": no update was offered";
            const auto installed = checker.download_and_install(std::nullopt, {});
            ASSERT_TRUE(installed) << name << ": " << installed.error().message;
            EXPECT_EQ(read_file(m_folder / "installed-files.txt"),
                      manifest_of({"corvella", "resources/NEW", "resources/notification_sound.ogg"}))
                << name;
        }
        // Only the moved list, elsewhere.txt, may be left beside the folder; everything else must
        // leave lib with the program's folder alone.
        EXPECT_EQ(names_in(m_prefix / "lib"), (name == "the list is a link"
                                                   ? std::vector<std::string>{"corvella", "elsewhere.txt"}
                                                   : std::vector<std::string>{"corvella"}))
            << name;
    }
    logging::detach_all();
    // Each refusing updater said why once, at WARN.
    const std::string log = read_file(logs / "corvella.log");
    // Each refusing case made a new updater, and each such updater must have warned exactly once.
    std::size_t warnings = 0;
    for (std::size_t at = log.find("[WARN] Updates are not offered: "); at != std::string::npos;
         at = log.find("[WARN] Updates are not offered: ", at + 1)) {
        ++warnings;
    }
    EXPECT_EQ(warnings, refused) << log;
    // The last case's warning is checked by its text; m_folder is the same path in every case.
    EXPECT_NE(log.find("[WARN] Updates are not offered: " + m_folder.string() + " is a build folder"),
              std::string::npos)
        << log;
}

TEST_F(UpdaterService, AReleaseDescriptionIsReadUpToOneMebibyte)
{
    // Builds a description whose JSON text is exactly size bytes. It measures the text with empty
    // notes, then fills notes with that many more 'n' characters, which need no escaping. For
    // example, a bare text of 200 bytes and a size of 1048576 give 1048376 'n's.
    const auto described = [](std::size_t size) {
        nlohmann::json release{{"version", "0.1.12"},
                               {"notes", ""},
                               {"pub_date", "2026-12-17T08:00:00Z"},
                               {"url", "https://127.0.0.1/packages/corvella.tar.gz"},
                               {"signature", base64("untrusted comment: x\nAAAA\n")}};
        const std::size_t bare = release.dump().size();
        release["notes"] = std::string(size - bare, 'n');
        return release.dump();
    };
    auto checker = updater();
    // A description of exactly the limit is still read, and its notes reach the page whole.
    m_service.set_release(200, described(max_release_description));
    const auto read = checker.check();
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_TRUE(*read);
    EXPECT_EQ((*read)->body, nlohmann::json::parse(described(max_release_description))["notes"]);
    // One byte over the limit and a far longer reply are both refused.
    for (const std::size_t size : {max_release_description + 1, std::size_t{8} << 20}) {
        m_service.set_release(200, described(size));
        const auto cut = checker.check();
        ASSERT_FALSE(cut) << size;
        EXPECT_NE(cut.error().message.find("the reply is longer than 1048576 bytes"), std::string::npos)
            << cut.error().message;
    }
}

// ---------------------------------------------------------------------------------------------------------
// What interrupted installs leave behind

// Runs `body` in a child process; false when it fails or has not ended within `limit` (the child is then
// killed), as a sweep that waits on a pipe would not.
bool ends_within(const std::function<void()>& body, std::chrono::seconds limit)
{
    // The child runs body and ends with _exit, so it never returns into the parent's test run.
    const pid_t child = ::fork();
    if (child == 0) {
        // HasFailure carries the child's failed expectations out as its exit status.
        body();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    // Polls every 20 ms instead of waiting, so a child that never ends cannot hold up the test
    // past the limit.
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (::waitpid(child, &status, WNOHANG) == child) {
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    // After the limit the child is killed and reaped, and the run counts as failed.
    return false;
}

// A work folder as a killed install leaves it: the marker, and what the install had written so far.
void make_left_over(const fs::path& folder)
{
    // The marker file is what the sweep looks for before it removes a work folder.
    write_file(folder / std::string(work_folder_marker), "made by the updater");
    write_file(folder / "corvella" / "resources" / "notification_sound.ogg", "a part of a program");
    write_file(folder / "package.tar.gz", "bytes");
}

TEST(StaleFiles, OnlyTheUpdatersOwnUnusedWorkFoldersAreRemoved)
{
    TempFolder temporary;
    TempFolder prefix;
    const fs::path folder = make_installed_copy(prefix);
    const auto before = snapshot(folder);
    const fs::path beside = prefix / "lib";
    TempFolder elsewhere;
    write_file(elsewhere / "kept", "not ours");
    make_left_over(elsewhere / "marked");
    // Each kind stands for what the sweep might meet in the temporary folder or beside the
    // program's folder.
    enum class Kind {
        LeftOver,       // marked, of this user, not in use
        LeftOverLinked, // the same, with a link inside to a folder elsewhere
        Unmarked,       // a folder of this user with a matching name
        MarkerIsALink,  // the marker is a link to a file of the user's
        Pipe,           // a named pipe (anyone may make one in /tmp)
        Link,           // a link to a marked folder elsewhere
        File,           // a download as earlier versions left it: nothing shows whose it is
        Foreign,        // marked, but another user's (root only)
    };
    struct Case {
        fs::path path;
        Kind kind;
        bool removed;
    };
    // Work folder names are a fixed prefix and six letters or digits. Five or seven characters, a
    // "-" among them, or another prefix are kept. Beside the program the prefix is
    // ".corvella.update-", and only a marked folder of this user not in use is removed.
    const std::vector<Case> cases{
        {temporary / "corvella-update-a1B2c3", Kind::LeftOver, true},
        {temporary / "corvella-update-Zz9876", Kind::LeftOverLinked, true},
        {temporary / "corvella-update-p1p2p3.tar.gz", Kind::Pipe, false},
        {temporary / "corvella-update-p1p2p4", Kind::Pipe, false},
        {temporary / "corvella-update-mine01", Kind::Unmarked, false},
        {temporary / "corvella-update-mark3r", Kind::MarkerIsALink, false},
        {temporary / "corvella-update-l1nk00", Kind::Link, false},
        {temporary / "corvella-update-a1B2c3.tar.gz", Kind::File, false},
        {temporary / "corvella-update-other1", Kind::Foreign, false},
        {temporary / "corvella-update-a1B2c", Kind::LeftOver, false},
        {temporary / "corvella-update-a1B2c3d", Kind::LeftOver, false},
        {temporary / "corvella-update-a1-2c3", Kind::LeftOver, false},
        {temporary / "other-update-a1B2c3", Kind::LeftOver, false},
        {beside / ".corvella.update-a1B2c3", Kind::LeftOver, true},
        {beside / ".corvella.old-backup", Kind::Unmarked, false},
        {beside / ".corvella.update-photos", Kind::Unmarked, false},
        {beside / ".corvella.update-p1p2p3", Kind::Pipe, false},
        {beside / ".corvella.update-l1nk00", Kind::Link, false},
        {beside / ".corvella.update-other2", Kind::Foreign, false},
        {beside / ".other.update-a1B2c3", Kind::LeftOver, false},
    };
    // Builds each case's entry on disk before the sweep runs.
    for (const auto& [path, kind, removed] : cases) {
        switch (kind) {
        case Kind::LeftOver:
        case Kind::Foreign:
            make_left_over(path);
            break;
        case Kind::LeftOverLinked:
            make_left_over(path);
            fs::create_directory_symlink(elsewhere.path(), path / "corvella" / "elsewhere");
            break;
        case Kind::Unmarked:
            write_file(path / "holiday-photo.jpg", "a user's photo");
            break;
        case Kind::MarkerIsALink:
            write_file(path / "thesis.odt", "a user's thesis");
            fs::create_symlink(elsewhere / "kept", path / std::string(work_folder_marker));
            break;
        case Kind::Pipe:
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
            break;
        case Kind::Link:
            fs::create_directory_symlink(elsewhere / "marked", path);
            break;
        case Kind::File:
            write_file(path, "bytes");
            break;
        }
        // Root gives the folder and everything in it to user and group 65534, so the folder is no
        // longer this user's.
        if (kind == Kind::Foreign && ::geteuid() == 0) {
            for (const auto& entry : fs::recursive_directory_iterator(path)) {
                // lchown changes links themselves; the recursive iterator does not enter folders
                // through links.
                ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
            }
            ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0);
        }
    }
    // Folders of installs that still run, as another process's: each holds its folder's lock.
    std::optional<WorkFolder> running_download;
    // Made in a block and moved out, so only the optional copies outlive the block.
    std::optional<WorkFolder> running_install;
    {
        // Each WorkFolder holds its folder's lock for as long as it lives, which keeps the sweep
        // from removing it.
        auto download = WorkFolder::create(temporary.path(), "corvella-update-");
        auto install = WorkFolder::create(beside, ".corvella.update-");
        ASSERT_TRUE(download && install);
        running_download.emplace(std::move(*download));
        running_install.emplace(std::move(*install));
    }
    // Gives the locked download folder content that must still be there after the sweep.
    write_file(running_download->path() / "package.tar.gz", "half a package");

    // Forked, so that a sweep that hangs on the pipes fails instead of hanging the run.
    EXPECT_TRUE(ends_within([&] { remove_stale_update_files(temporary.path(), folder); }, std::chrono::seconds(10)))
        << "the sweep did not end";

    // Checks every case after the one sweep, including links and pipes, by their own entry and not
    // what they point at.
    for (const auto& [path, kind, removed] : cases) {
        if (kind == Kind::Foreign && ::geteuid() != 0) {
            continue; // only root can give a folder away
        }
        // symlink_status sees a link or pipe itself, so a removed link and a kept one are told
        // apart.
        EXPECT_EQ(fs::exists(fs::symlink_status(path)), !removed) << path;
        // A folder that stays must keep its contents: the sweep removes a folder whole or leaves
        // it alone.
        if (!removed && fs::is_directory(fs::symlink_status(path))) {
            EXPECT_FALSE(fs::is_empty(path)) << path;
        }
    }
    // Folders still in use keep their contents and their marker.
    EXPECT_TRUE(fs::exists(running_download->path() / "package.tar.gz"));
    EXPECT_TRUE(fs::exists(running_install->path() / std::string(work_folder_marker)));
    // Nothing reached through a link is removed, neither the linked marker's file nor the marked
    // folder the links point at.
    EXPECT_EQ(read_file(elsewhere / "kept"), "not ours");
    EXPECT_EQ(read_file(elsewhere / "marked" / "package.tar.gz"), "bytes");
    // The program's own folder is left as it was.
    EXPECT_EQ(snapshot(folder), before);

    // A work folder goes with its owner, and the next sweep has nothing of it to remove.
    const fs::path download = running_download->path();
    // Destroying the WorkFolder removes its folder, so no left-over of it remains for a later
    // sweep.
    running_download.reset();
    EXPECT_FALSE(fs::exists(fs::symlink_status(download)));
}

} // namespace
} // namespace corvella::updater
