#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The colour the window and its web view paint until the page has painted its first frame: the page's own
// background, so that a start shows no grey or white before the page.
namespace corvella::shell {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

// The colour of an HSL triple as the page's style sheet writes it ("245.09 44.17% 52.94%": hue in
// degrees, saturation and lightness in per cent), rounded as a browser rounds it; nothing when the text
// is not such a triple.
std::optional<Rgb> rgb_of_hsl_triple(std::string_view triple);

// The page's background colour, read from its style sheet when the program was built.
Rgb page_background();

} // namespace corvella::shell
