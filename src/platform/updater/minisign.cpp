/*
 * Parses minisign public keys and signatures and verifies data with libsodium's Ed25519 and
 * BLAKE2b. Both verify calls go through prepare, which starts libsodium, parses the four-line
 * signature and checks the key id and the global signature over the trusted comment before any
 * data is read. The file signature is then checked over the BLAKE2b-512 hash of the data for an
 * "ED" signature, or over the data itself for "Ed". trusted_comment_of turns a passed check into
 * the trusted comment's text, which is what callers get back.
 */
#include "platform/updater/minisign.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

namespace corvella::updater {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";
constexpr std::size_t signature_size = crypto_sign_BYTES; // 64
constexpr std::size_t hash_size = crypto_generichash_BYTES_MAX; // 64: BLAKE2b-512

// Chosen by the first two bytes of the signature line: "ED" is Prehashed, "Ed" is Legacy.
enum class Algorithm { Prehashed, Legacy };

// A parsed signature file: algorithm, key_id and signature come from its 74-byte second line,
// global_signature from its fourth line.
struct Signature {
    Algorithm algorithm = Algorithm::Prehashed;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, signature_size> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, signature_size> global_signature{};
};

Error malformed(std::string_view what)
{
    return Error{fmt::format("The update's signature is malformed: {}", what)};
}

bool start_sodium()
{
    // sodium_init runs on the first call only; a function-local static makes concurrent first
    // calls wait for that one start, and later calls reuse its result.
    static const bool started = sodium_init() >= 0;
    return started;
}

// The text's lines, each without its line break ("\n" or "\r\n"). A final line break ends the last line
// and starts no new one.
std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    // For "a\r\nb\n" the lines are "a" and "b"; an empty text gives no lines, and "a\n\n" gives
    // "a" and one empty line.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::expected<Signature, Error> parse_signature(std::string_view text)
{
    const auto lines = lines_of(text);
    // Exactly four lines: a fifth, even an empty one from a doubled final line break, makes the
    // signature malformed.
    if (lines.size() != 4) {
        return std::unexpected(malformed("it must have four lines"));
    }
    if (!lines[0].starts_with(untrusted_prefix)) {
        return std::unexpected(malformed("the first line is not an untrusted comment"));
    }
    if (!lines[2].starts_with(trusted_prefix)) {
        return std::unexpected(malformed("the third line is not a trusted comment"));
    }
    auto first = decode_base64(lines[1]);
    // The second line decodes to 2 algorithm bytes, an 8-byte key id and a 64-byte signature: 74
    // bytes in all.
    if (!first || first->size() != 2 + 8 + signature_size) {
        return std::unexpected(malformed("the signature line is not the base64 of 74 bytes"));
    }
    auto global = decode_base64(lines[3]);
    if (!global || global->size() != signature_size) {
        return std::unexpected(malformed("the global signature line is not the base64 of 64 bytes"));
    }
    Signature signature;
    // Compared case by case, so only "ED" and "Ed" pass.
    const std::string_view algorithm = std::string_view(*first).substr(0, 2);
    if (algorithm == "ED") {
        signature.algorithm = Algorithm::Prehashed;
    } else if (algorithm == "Ed") {
        signature.algorithm = Algorithm::Legacy;
    } else {
        return std::unexpected(malformed("its algorithm is neither ED nor Ed"));
    }
    // Offsets follow the layout checked above: the key id is bytes 2 to 9, the signature bytes 10
    // to 73.
    std::copy_n(first->begin() + 2, 8, signature.key_id.begin());
    std::copy_n(first->begin() + 10, signature_size, signature.signature.begin());
    // The text after the prefix, as the global signature covers it; lines_of has already taken off
    // a trailing '\r'.
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    std::copy_n(global->begin(), signature_size, signature.global_signature.begin());
    return signature;
}

// Checks what does not depend on the file: the key id and the global signature over the trusted comment.
std::expected<void, Error> check_key_and_comment(const PublicKey& key, const Signature& signature)
{
    // Compared before any verification, so a signature made with another key is refused without
    // checking a signature.
    if (signature.key_id != key.key_id) {
        return std::unexpected(Error{"The update is signed with another key than this program trusts"});
    }
    // The global signature covers the 64 bytes of the file signature followed by the trusted
    // comment's text, so a comment cannot be moved onto another signature.
    std::vector<std::uint8_t> signed_text(signature.signature.begin(), signature.signature.end());
    signed_text.insert(signed_text.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), signed_text.data(), signed_text.size(),
                                    key.key.data()) != 0) {
        return std::unexpected(Error{"The update's trusted comment does not match its signature"});
    }
    return {};
}

std::expected<void, Error> check_file_signature(const PublicKey& key, const Signature& signature,
                                                const std::uint8_t* message, std::size_t size)
{
    // message is the data itself for Legacy or its 64-byte hash for Prehashed; the caller chooses
    // which.
    if (crypto_sign_verify_detached(signature.signature.data(), message, size, key.key.data()) != 0) {
        return std::unexpected(Error{"The update's signature does not match the downloaded package"});
    }
    return {};
}

// The trusted comment of a signature whose file signature verified.
std::expected<std::string, Error> trusted_comment_of(const Signature& signature,
                                                     std::expected<void, Error> verified)
{
    if (!verified) {
        return std::unexpected(verified.error());
    }
    return signature.trusted_comment;
}

// Everything that needs no data: gives the parsed signature only once its key id and trusted
// comment check out, so a bad signature fails before a large file is read.
std::expected<Signature, Error> prepare(const PublicKey& key, std::string_view signature_text)
{
    if (!start_sodium()) {
        return std::unexpected(Error{"Cannot start libsodium"});
    }
    auto signature = parse_signature(signature_text);
    if (!signature) {
        return std::unexpected(signature.error());
    }
    if (auto checked = check_key_and_comment(key, *signature); !checked) {
        return std::unexpected(checked.error());
    }
    return signature;
}

std::string read_failure(const std::filesystem::path& path)
{
    return fmt::format("Cannot read the downloaded package {}", path.string());
}

} // namespace

std::expected<std::string, Error> decode_base64(std::string_view text)
{
    if (!start_sodium()) {
        return std::unexpected(Error{"Cannot start libsodium"});
    }
    // Sized for the most bytes the text could decode to, 3 for every 4 characters plus slack: 100
    // characters give room for 78; length then trims it to what was decoded.
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Refused: empty text, a length that is not a multiple of 4 (padding is required), anything
    // libsodium rejects, and any character left unread, since end must reach the text's end.
    if (text.empty() || text.size() % 4 != 0 ||
        sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                          nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::unexpected(Error{"not base64"});
    }
    bytes.resize(length);
    return bytes;
}

std::expected<PublicKey, Error> parse_public_key(std::string_view file_text)
{
    const auto lines = lines_of(file_text);
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix)) {
        return std::unexpected(
            Error{"The updater's public key is malformed: it must be a comment line and a key line"});
    }
    auto decoded = decode_base64(lines[1]);
    // 42 bytes: "Ed", the 8-byte key id and the 32-byte key; the prefix is checked case by case.
    if (!decoded || decoded->size() != 2 + 8 + 32 || !decoded->starts_with("Ed")) {
        return std::unexpected(Error{"The updater's public key is malformed: its key line is not an Ed25519 key"});
    }
    PublicKey key;
    std::copy_n(decoded->begin() + 2, 8, key.key_id.begin());
    std::copy_n(decoded->begin() + 10, 32, key.key.begin());
    return key;
}

std::expected<PublicKey, Error> parse_public_key_base64(std::string_view base64)
{
    // Two layers: this base64 decodes to a public-key file's text, whose second line is base64
    // again.
    auto text = decode_base64(base64);
    if (!text) {
        return std::unexpected(Error{"The updater's public key is malformed: it is not base64"});
    }
    return parse_public_key(*text);
}

std::expected<std::string, Error> verify_bytes(const PublicKey& key, std::string_view signature_text,
                                               std::string_view bytes)
{
    auto signature = prepare(key, signature_text);
    if (!signature) {
        return std::unexpected(signature.error());
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // A legacy signature signs the bytes themselves; otherwise what was signed is their unkeyed
    // BLAKE2b-512 hash.
    if (signature->algorithm == Algorithm::Legacy) {
        return trusted_comment_of(*signature, check_file_signature(key, *signature, data, bytes.size()));
    }
    std::array<std::uint8_t, hash_size> hash{};
    crypto_generichash(hash.data(), hash.size(), data, bytes.size(), nullptr, 0);
    return trusted_comment_of(*signature, check_file_signature(key, *signature, hash.data(), hash.size()));
}

std::expected<std::string, Error> verify_file(const PublicKey& key, std::string_view signature_text,
                                              const std::filesystem::path& path)
{
    auto signature = prepare(key, signature_text);
    if (!signature) {
        return std::unexpected(signature.error());
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::unexpected(Error{read_failure(path)});
    }
    // Read in pieces: kept whole for a legacy signature, which signs the bytes themselves; hashed as they
    // come otherwise.
    const bool legacy = signature->algorithm == Algorithm::Legacy;
    std::string whole;
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, hash_size);
    std::vector<char> piece(1 << 16);
    // The stream stays good until a read falls short; that last read sets eof and fail, yet gcount
    // still gives the bytes it got, and they are used before the loop ends.
    while (file) {
        file.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const auto got = static_cast<std::size_t>(file.gcount());
        if (legacy) {
            whole.append(piece.data(), got);
        } else {
            crypto_generichash_update(&state, reinterpret_cast<const std::uint8_t*>(piece.data()), got);
        }
    }
    // bad() marks a real read error; the eof and fail bits that end every read loop are expected.
    if (file.bad()) {
        return std::unexpected(Error{read_failure(path)});
    }
    // A legacy signature is checked over the whole file held in memory; otherwise the hash is
    // finished, and its 64 bytes are what the signature must match.
    if (legacy) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(whole.data());
        return trusted_comment_of(*signature, check_file_signature(key, *signature, data, whole.size()));
    }
    std::array<std::uint8_t, hash_size> hash{};
    crypto_generichash_final(&state, hash.data(), hash.size());
    return trusted_comment_of(*signature, check_file_signature(key, *signature, hash.data(), hash.size()));
}

} // namespace corvella::updater
