#pragma once

#include <compare>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "config/semantic_version.hpp"

// What the release endpoint is asked and what it answers, without any network: the endpoint's address for
// this program, the version order, and the release's description. Any thread.
namespace corvella::updater {

// Semantic-version precedence: major, minor and patch as numbers; a version with a pre-release comes
// before the same version without one; pre-release identifiers compare numerically when both are numbers,
// a number before a word, words by their bytes, and a longer list after its own prefix. Build metadata
// plays no part.
std::strong_ordering compare_versions(const config::SemanticVersion& a, const config::SemanticVersion& b);

// The endpoint with {{target}}, {{arch}} and {{current_version}} replaced (also where they are written
// percent-encoded, %7B%7Btarget%7D%7D), the values percent-encoded where a URL needs it. Only an https
// address is accepted.
std::expected<std::string, Error> expand_endpoint(std::string_view endpoint, std::string_view target,
                                                  std::string_view arch, std::string_view current_version);

// The processor architecture as the release endpoint names it ("x86_64", "aarch64", "armv7", "i686"...).
std::string machine_arch();

// A release as the endpoint describes it (a 200 answer).
struct Release {
    std::string version;   // a semantic version
    std::string notes;     // release notes, text; empty when none
    std::string pub_date;  // as given; empty when none
    std::string url;       // https address of the package
    std::string signature; // the text of the package's signature file (decoded from base64)
};

// Reads the JSON object {"version", "notes", "pub_date", "url", "signature"}: version, url and signature
// are required strings; notes and pub_date may be missing or null. The url must be https and the version
// a semantic version.
std::expected<Release, Error> parse_release(std::string_view json);

} // namespace corvella::updater
