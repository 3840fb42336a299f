#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"

// Minisign signatures over Ed25519 (libsodium), as the maker's release tooling makes them.
//
// A public-key file is two lines: "untrusted comment: ..." and the base64 of "Ed", the 8-byte key id and
// the 32-byte public key. A signature file is four lines: "untrusted comment: ...", the base64 of the
// algorithm ("ED": the signature covers the BLAKE2b-512 hash of the file; "Ed": the file itself), the key
// id and the 64-byte signature; "trusted comment: ..."; and the base64 of a 64-byte signature over the
// first signature followed by the trusted comment's text. Any thread.
namespace corvella::updater {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// The key from the text of a public-key file.
std::expected<PublicKey, Error> parse_public_key(std::string_view file_text);

// The key from the base64 of a public-key file's text (how the build carries it).
std::expected<PublicKey, Error> parse_public_key_base64(std::string_view base64);

// Checks the signature (the text of a signature file) of the file at `path` against `key`: the key ids
// must match, and both the file's signature and the global signature over the trusted comment must verify.
// Reads the file in pieces (an "ED" signature) or whole (the older "Ed" form). Gives the trusted comment's
// text, which the signer vouches for as well.
std::expected<std::string, Error> verify_file(const PublicKey& key, std::string_view signature_text,
                                              const std::filesystem::path& path);

// The same for bytes in memory.
std::expected<std::string, Error> verify_bytes(const PublicKey& key, std::string_view signature_text,
                                               std::string_view bytes);

// Standard base64 with padding; nothing for any other text.
std::expected<std::string, Error> decode_base64(std::string_view text);

} // namespace corvella::updater
