/*
 * Converts a space-separated HSL triple into 8-bit sRGB channels, and keeps the page's background
 * colour, converted once from the style sheet text built into the program. `read_number` reads one
 * number and moves a cursor that all three reads share, so they must run in order.
 * `rgb_of_hsl_triple` refuses trailing text, wraps the hue into [0, 360) and clamps saturation and
 * lightness to [0, 1].
 */
#include "platform/shell/page_background.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "page_background_css.hpp"

namespace corvella::shell {
namespace {

// One number of the triple, with its unit ("%" or none), from `text` at `at`; `at` moves past it.
std::optional<double> read_number(std::string_view text, std::size_t& at, bool percent)
{
    while (at < text.size() && text[at] == ' ') {
        ++at;
    }
    // A copy, because `strtod` needs text that ends in a NUL and a string_view need not.
    const std::string rest(text.substr(at));
    char* end = nullptr;
    const double value = std::strtod(rest.c_str(), &end);
    // An unmoved end means no digits were read; `strtod` also accepts "inf" and "nan", which are
    // refused here.
    if (end == rest.c_str() || !std::isfinite(value)) {
        return std::nullopt;
    }
    at += static_cast<std::size_t>(end - rest.c_str());
    if (percent) {
        // The sign must follow the digits directly: "44.17 %" is refused.
        if (at >= text.size() || text[at] != '%') {
            return std::nullopt;
        }
        ++at;
    }
    return value;
}

std::uint8_t channel(double value)
{
    // Clamps, then rounds halves away from zero: 0.5 gives 127.5, which gives 128.
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

} // namespace

std::optional<Rgb> rgb_of_hsl_triple(std::string_view triple)
{
    std::size_t at = 0;
    const auto hue = read_number(triple, at, false);
    // Each read runs only if the one before it succeeded, since they share `at`.
    const auto saturation = hue ? read_number(triple, at, true) : std::nullopt;
    const auto lightness = saturation ? read_number(triple, at, true) : std::nullopt;
    while (at < triple.size() && triple[at] == ' ') {
        ++at;
    }
    if (!lightness || at != triple.size()) {
        return std::nullopt;
    }
    // CSS Color 4: hsl() to sRGB.
    const double h = std::fmod(std::fmod(*hue, 360.0) + 360.0, 360.0);
    const double s = std::clamp(*saturation / 100.0, 0.0, 1.0);
    const double l = std::clamp(*lightness / 100.0, 0.0, 1.0);
    const auto component = [&](double n) {
        // Worked case: h 0, s 1, l 0.5 gives a = 0.5; red (n 0) has k 0, so it is 0.5 + 0.5 = 1
        // (255), and green (n 8) and blue (n 4) each give 0.5 - 0.5 = 0.
        const double k = std::fmod(n + h / 30.0, 12.0);
        const double a = s * std::min(l, 1.0 - l);
        return l - a * std::max(-1.0, std::min({k - 3.0, 9.0 - k, 1.0}));
    };
    return Rgb{channel(component(0)), channel(component(8)), channel(component(4))};
}

Rgb page_background()
{
    // Converted on the first call only; text that is not a triple gives Rgb{}, all channels zero.
    static const Rgb colour = rgb_of_hsl_triple(page_background_hsl).value_or(Rgb{});
    return colour;
}

} // namespace corvella::shell
