#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace corvella::shell {

// One file of the built page, taken from the page's build output when the program was built and stored
// in the executable compressed with Brotli (window 22 bits).
struct EmbeddedResource {
    std::string_view path;                     // the key: the path below the origin, e.g. "/index.html"
    std::span<const unsigned char> compressed; // what the executable stores
    std::size_t plain_size;                    // the size of the bytes served
    std::string_view media_type;               // by the key's extension, e.g. "text/javascript; charset=utf-8"
};

// The entry whose key equals `path` exactly (case and all), or nullptr. The table is fixed at build time:
// a look-up reads no file and allocates nothing. Any thread.
[[nodiscard]] const EmbeddedResource* find_resource(std::string_view path) noexcept;

// Every entry, sorted by key. Any thread.
[[nodiscard]] std::span<const EmbeddedResource> all_resources() noexcept;

// The resource's plain bytes, decompressed whole; exactly `plain_size` of them. Fails only on stored bytes
// that do not decode to that size (a damaged table), with a text that names the key. Any thread.
[[nodiscard]] std::expected<std::string, std::string> decompress(const EmbeddedResource& resource);

// For each script under /assets/, "'sha256-" + base64 of the SHA-256 of its plain bytes + "'": the source
// expressions that a content-security policy's script-src would list to allow the page's scripts.
[[nodiscard]] std::span<const std::string_view> script_hashes() noexcept;

} // namespace corvella::shell
