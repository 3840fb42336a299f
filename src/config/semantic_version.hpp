/*
 * Parses and holds semantic versions in constexpr code, so a build can static_assert its own
 * version. `parse_semantic_version` consumes its input left to right. `take_version_number`
 * removes each of the three numbers, the dots between them are checked in place, and
 * `take_version_identifiers` removes the pre-release and build parts. Each helper shortens the
 * `std::string_view` it gets by reference, and any text left at the end is an error.
 */
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace corvella::config {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release; // without the leading '-'; empty when there is none
    std::string build;       // without the leading '+'; empty when there is none

    // Defaulted equality compares all five members, so versions that differ only in build metadata
    // are unequal.
    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]": numbers without leading zeros, dot-separated identifiers of
// [0-9A-Za-z-], numeric pre-release identifiers without leading zeros. The error says what is wrong.
// Usable at compile time, so that the build can check its own version.
constexpr std::expected<SemanticVersion, std::string_view> parse_semantic_version(std::string_view text);

// ---------------------------------------------------------------------------------------------------------

namespace detail {

constexpr bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

constexpr bool is_identifier_char(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Takes a number from the front of `text`.
constexpr std::expected<std::uint64_t, std::string_view> take_version_number(std::string_view& text,
                                                                             std::string_view missing)
{
    std::size_t length = 0;
    while (length < text.size() && is_digit(text[length])) {
        ++length;
    }
    if (length == 0) {
        return std::unexpected(missing);
    }
    // A lone "0" is a valid number; only a longer run that starts with '0', such as "01", is
    // refused.
    if (length > 1 && text[0] == '0') {
        return std::unexpected("a version number has a leading zero");
    }
    std::uint64_t value = 0;
    for (std::size_t index = 0; index < length; ++index) {
        const auto digit = static_cast<std::uint64_t>(text[index] - '0');
        // This checks, before multiplying, that value * 10 + digit cannot pass the maximum
        // 18446744073709551615. For "18446744073709551615", at the last digit 1844674407370955161
        // is not above (max - 5) / 10, so it passes. Ending in 6 fails, since (max - 6) / 10 is
        // 1844674407370955160.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::unexpected("a version number is too large");
        }
        value = value * 10 + digit;
    }
    text.remove_prefix(length);
    return value;
}

// Takes dot-separated identifiers from the front of `text`, up to `stop` or the end.
constexpr std::expected<std::string, std::string_view> take_version_identifiers(std::string_view& text, char stop,
                                                                                bool pre_release)
{
    // When `stop` is absent, find gives npos and the part runs to the end of the text.
    const std::string_view part = text.substr(0, text.find(stop));
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = part.find('.', start);
        const std::string_view identifier =
            part.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // This catches an empty part and doubled or edge dots, as in "1.2.3-" or "1.2.3-a..b".
        if (identifier.empty()) {
            return std::unexpected("an identifier after '-' or '+' is empty");
        }
        bool numeric = true;
        for (const char c : identifier) {
            if (!is_identifier_char(c)) {
                return std::unexpected("an identifier after '-' or '+' has a character other than 0-9A-Za-z-");
            }
            numeric = numeric && is_digit(c);
        }
        // Only pre-release identifiers made only of digits must lack a leading zero: "rc.01"
        // fails, but "rc.0a" and a build part of "001" pass.
        if (pre_release && numeric && identifier.size() > 1 && identifier[0] == '0') {
            return std::unexpected("a numeric pre-release identifier has a leading zero");
        }
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    text.remove_prefix(part.size());
    return std::string(part);
}

} // namespace detail

constexpr std::expected<SemanticVersion, std::string_view> parse_semantic_version(std::string_view text)
{
    SemanticVersion version;
    auto major = detail::take_version_number(text, "the major number is missing");
    if (!major) {
        return std::unexpected(major.error());
    }
    version.major = *major;
    // A missing dot and missing digits after a dot give the same message, so "1" and "1.x" both
    // report the minor number missing.
    if (!text.starts_with('.')) {
        return std::unexpected("the minor number is missing");
    }
    text.remove_prefix(1);
    auto minor = detail::take_version_number(text, "the minor number is missing");
    if (!minor) {
        return std::unexpected(minor.error());
    }
    version.minor = *minor;
    if (!text.starts_with('.')) {
        return std::unexpected("the patch number is missing");
    }
    text.remove_prefix(1);
    auto patch = detail::take_version_number(text, "the patch number is missing");
    if (!patch) {
        return std::unexpected(patch.error());
    }
    version.patch = *patch;
    if (text.starts_with('-')) {
        text.remove_prefix(1);
        auto pre_release = detail::take_version_identifiers(text, '+', true);
        if (!pre_release) {
            return std::unexpected(pre_release.error());
        }
        version.pre_release = std::move(*pre_release);
    }
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        // The build part also stops at '+', so a second '+' stays in `text` and fails below as
        // unexpected text.
        auto build = detail::take_version_identifiers(text, '+', false);
        if (!build) {
            return std::unexpected(build.error());
        }
        version.build = std::move(*build);
    }
    if (!text.empty()) {
        return std::unexpected("unexpected text after the version");
    }
    return version;
}

} // namespace corvella::config
