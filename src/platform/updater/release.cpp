/*
 * Builds the release endpoint's address, orders semantic versions and reads the endpoint's JSON
 * answer into a Release, with no network and no state shared between calls. expand_endpoint checks
 * the configured address with is_https_url, then substitutes each percent-encoded value through
 * replace_placeholder. compare_versions compares the three numbers and then walks the
 * dot-separated pre-release identifiers with compare_identifiers. parse_release reads the fields
 * with required_string or optional_string, then checks the version and the url and decodes the
 * signature from base64.
 */
#include "platform/updater/release.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sys/utsname.h>

#include "platform/updater/minisign.hpp"

namespace corvella::updater {
namespace {

// Lowercases ASCII letters only and leaves every other byte as it is, so the result does not
// depend on the locale.
char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
        std::ranges::equal(text.substr(0, prefix.size()), prefix, [](char a, char b) { return lower(a) == lower(b); });
}

// Keeps letters, digits and "-._~" as they are and writes every other byte as %XX in uppercase
// hex, for example "1.0 b" becomes "1.0%20b". The cast to unsigned char keeps bytes above 0x7F
// valid for isalnum and prints them as two hex digits.
std::string percent_encode(std::string_view value)
{
    std::string encoded;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += c;
        } else {
            encoded += fmt::format("%{:02X}", byte);
        }
    }
    return encoded;
}

// Replaces every occurrence of `name` written as {{name}} or as %7B%7Bname%7D%7D (hex digits in any case).
std::string replace_placeholder(std::string_view text, std::string_view name, std::string_view value)
{
    // Doubled braces are literal in fmt, so for the name "arch" this is "{{arch}}".
    const std::string plain = fmt::format("{{{{{}}}}}", name);
    // Written with uppercase hex but matched ignoring case, so "%7b%7barch%7d%7d" is replaced too.
    const std::string encoded = fmt::format("%7B%7B{}%7D%7D", name);
    std::string out;
    // Scans left to right and appends each replacement to `out` without scanning it again.
    while (!text.empty()) {
        if (text.starts_with(plain)) {
            out += value;
            text.remove_prefix(plain.size());
        } else if (starts_with_ignoring_case(text, encoded)) {
            out += value;
            text.remove_prefix(encoded.size());
        } else {
            out += text.front();
            text.remove_prefix(1);
        }
    }
    return out;
}

bool is_https_url(std::string_view url)
{
    constexpr std::string_view scheme = "https://";
    if (!starts_with_ignoring_case(url, scheme)) {
        return false;
    }
    const std::string_view rest = url.substr(scheme.size());
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    const std::string_view host = authority.substr(authority.rfind('@') == std::string_view::npos ? 0 : authority.rfind('@') + 1);
    // Any space or control byte anywhere in the url refuses it.
    return !host.empty() && !host.starts_with(':') &&
        std::ranges::none_of(url, [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

bool is_number(std::string_view identifier)
{
    // An empty identifier is not a number.
    return !identifier.empty() && std::ranges::all_of(identifier, [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string_view> split_dots(std::string_view text)
{
    std::vector<std::string_view> parts;
    // Empty text gives no parts, while "a..b" gives an empty middle part; "rc.1" gives {"rc",
    // "1"}.
    if (text.empty()) {
        return parts;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

std::strong_ordering compare_identifiers(std::string_view a, std::string_view b)
{
    const bool a_number = is_number(a);
    const bool b_number = is_number(b);
    if (a_number && b_number) {
        // No leading zeros (the parser refuses them), so the longer number is the larger.
        if (a.size() != b.size()) {
            return a.size() <=> b.size();
        }
        return a.compare(b) <=> 0;
    }
    if (a_number != b_number) {
        // A numeric identifier sorts before a word, so "1" comes before "alpha".
        return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return a.compare(b) <=> 0;
}

// A missing key or a value of any other type is an error that names the key.
std::expected<std::string, Error> required_string(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::unexpected(Error{fmt::format("The update's description has no text \"{}\"", key)});
    }
    return found->get<std::string>();
}

// A missing key or null gives an empty string; a number or an object is an error.
std::expected<std::string, Error> optional_string(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::string();
    }
    if (!found->is_string()) {
        return std::unexpected(Error{fmt::format("The update's \"{}\" is not a text", key)});
    }
    return found->get<std::string>();
}

} // namespace

// The first of major, minor and patch that differs decides, so 1.2.3 comes before 1.10.0 because 2
// is less than 10.
std::strong_ordering compare_versions(const config::SemanticVersion& a, const config::SemanticVersion& b)
{
    for (const auto& [x, y] : {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}}) {
        if (x != y) {
            return x <=> y;
        }
    }
    // For 1.0.0-rc.1 against 1.0.0, false <=> true gives less; when neither has a pre-release they
    // are equal.
    if (a.pre_release.empty() || b.pre_release.empty()) {
        // A release comes after its own pre-releases.
        return a.pre_release.empty() <=> b.pre_release.empty();
    }
    const auto left = split_dots(a.pre_release);
    const auto right = split_dots(b.pre_release);
    // Identifiers are compared pairwise, so "alpha.1" comes before "alpha.beta". When one list is
    // a prefix of the other, the shorter one comes first, so "alpha" comes before "alpha.1".
    for (std::size_t index = 0; index < std::min(left.size(), right.size()); ++index) {
        if (const auto order = compare_identifiers(left[index], right[index]); order != 0) {
            return order;
        }
    }
    return left.size() <=> right.size();
}

std::expected<std::string, Error> expand_endpoint(std::string_view endpoint, std::string_view target,
                                                  std::string_view arch, std::string_view current_version)
{
    // The template is checked before substitution, so the scheme and host come only from the
    // configured endpoint.
    if (!is_https_url(endpoint)) {
        return std::unexpected(Error{fmt::format("The update endpoint {} is not an https address", endpoint)});
    }
    // Replaces the placeholders in the order target, arch, current_version, each value
    // percent-encoded first.
    std::string url = replace_placeholder(endpoint, "target", percent_encode(target));
    url = replace_placeholder(url, "arch", percent_encode(arch));
    url = replace_placeholder(url, "current_version", percent_encode(current_version));
    return url;
}

std::string machine_arch()
{
    // A failing uname gives "unknown" instead of an error.
    utsname name{};
    if (::uname(&name) != 0) {
        return "unknown";
    }
    const std::string_view machine(name.machine);
    // The kernel's names for 32-bit x86 vary with the processor; the endpoint knows one.
    if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") {
        return "i686";
    }
    // For example "armv7l" becomes "armv7"; other machine names pass through unchanged.
    if (machine.starts_with("armv7")) {
        return "armv7";
    }
    return std::string(machine);
}

std::expected<Release, Error> parse_release(std::string_view json)
{
    // Parses without exceptions, so malformed text gives a discarded value instead of a throw.
    const nlohmann::json document = nlohmann::json::parse(json, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return std::unexpected(Error{"The update's description is not a JSON object"});
    }
    Release release;
    // Each row holds a destination, a key and whether the key is required. The first field that
    // fails ends the parse with its error.
    for (auto [field, key, required] : std::array{
             std::tuple{&release.version, "version", true}, std::tuple{&release.url, "url", true},
             std::tuple{&release.signature, "signature", true}, std::tuple{&release.notes, "notes", false},
             std::tuple{&release.pub_date, "pub_date", false}}) {
        auto value = required ? required_string(document, key) : optional_string(document, key);
        if (!value) {
            return std::unexpected(value.error());
        }
        *field = std::move(*value);
    }
    // The parsed version serves only as a check; the text is kept as the endpoint gave it.
    if (!config::parse_semantic_version(release.version)) {
        return std::unexpected(
            Error{fmt::format("The update's version \"{}\" is not a semantic version", release.version)});
    }
    if (!is_https_url(release.url)) {
        return std::unexpected(Error{fmt::format("The update is offered at {}, not over https", release.url)});
    }
    auto signature = decode_base64(release.signature);
    if (!signature) {
        return std::unexpected(Error{"The update's signature is not base64"});
    }
    // From here on, `signature` holds the decoded signature file text, not the base64 form.
    release.signature = std::move(*signature);
    return release;
}

} // namespace corvella::updater
