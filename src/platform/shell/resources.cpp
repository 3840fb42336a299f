#include "platform/shell/resources.hpp"

#include <algorithm>
#include <cstdint>

#include <brotli/decode.h>
#include <fmt/format.h>

// all_resources() and script_hashes() come from the source that embed_resources generates.

namespace corvella::shell {

const EmbeddedResource* find_resource(std::string_view path) noexcept
{
    const auto table = all_resources();
    const auto found = std::ranges::lower_bound(table, path, {}, &EmbeddedResource::path);
    if (found == table.end() || found->path != path) {
        return nullptr;
    }
    return &*found;
}

std::expected<std::string, std::string> decompress(const EmbeddedResource& resource)
{
    // One byte more than expected: a stream that decodes to more than `plain_size` fails instead of being cut.
    std::string buffer(resource.plain_size + 1, '\0');
    std::size_t decoded = buffer.size();
    const auto result = BrotliDecoderDecompress(resource.compressed.size(), resource.compressed.data(), &decoded,
                                                reinterpret_cast<std::uint8_t*>(buffer.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS) {
        return std::unexpected(fmt::format("the embedded resource {} cannot be decompressed", resource.path));
    }
    if (decoded != resource.plain_size) {
        return std::unexpected(fmt::format("the embedded resource {} decompresses to {} bytes, not {}",
                                           resource.path, decoded, resource.plain_size));
    }
    buffer.resize(decoded);
    return buffer;
}

} // namespace corvella::shell
