/*
 * Keeps the access token in one file of the configuration directory: it is written protected for
 * the current user through an atomic replace, removed, or read back and unprotected. When the
 * content does not unprotect, the bytes themselves are taken as a token stored as plain text.
 */
#include "settings/token_file.hpp"

#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/files.hpp"
#include "platform/protect/protect.hpp"
#include "util/utf8.hpp"

namespace corvella {

std::expected<void, IoError> write_token_file(const std::filesystem::path& config_dir, std::string_view token)
{
    const protect::Protected stored = protect::protect_for_user(token);
    if (stored.bytes.size() > token_file_max_size) {
        // It could never be read back.
        return std::unexpected(IoError::custom(
            IoErrorKind::InvalidData, fmt::format("the token is too long to keep (more than {} bytes)", token_file_max_size)));
    }
    return fs::replace_atomically(config_dir / token_file_name, stored.bytes, fs::Links::OwnFileOnly);
}

std::expected<void, IoError> remove_token_file(const std::filesystem::path& config_dir)
{
    // Removes a link itself, never what it leads to.
    std::error_code failure;
    // With an error code, a missing file makes remove return false and leaves the code clear, so
    // it is no failure.
    std::filesystem::remove(config_dir / token_file_name, failure);
    if (failure) {
        return std::unexpected(IoError::from_error_code(failure));
    }
    return {};
}

std::expected<std::string, IoError> read_token_file(const std::filesystem::path& config_dir)
{
    auto content = fs::read_bytes(config_dir / token_file_name, token_file_max_size, fs::Links::OwnFileOnly);
    if (!content) {
        return std::unexpected(std::move(content.error()));
    }
    std::optional<std::string> opened = protect::unprotect_for_user(*content);
    // Content that does not open with this user's key is taken as the token itself.
    std::string token = opened ? std::move(*opened) : std::move(*content);
    if (!utf8::is_valid(token)) {
        return std::unexpected(IoError::invalid_utf8());
    }
    return token;
}

} // namespace corvella
