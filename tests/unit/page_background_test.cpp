#include <gtest/gtest.h>

#include "page_background_css.hpp"
#include "platform/shell/page_background.hpp"

namespace corvella::shell {
namespace {

TEST(PageBackground, HslTriplesBecomeTheColoursABrowserPaints)
{
    struct Case {
        std::string_view triple;
        std::optional<Rgb> colour;
    };
    const Case cases[] = {
        {"0 100% 50%", Rgb{255, 0, 0}},
        {"120 100% 25%", Rgb{0, 128, 0}},
        {"240 100% 50%", Rgb{0, 0, 255}},
        {"0 0% 100%", Rgb{255, 255, 255}},
        {"0 0% 24.31%", Rgb{62, 62, 62}},
        // The page's violet, as WebKit computes the body's background-color.
        {"245.09 44.17% 52.94%", Rgb{91, 82, 188}},
        {"-120 100% 50%", Rgb{0, 0, 255}},
        {" 61.94 100% 63.53% ", Rgb{249, 255, 69}},
        {"", std::nullopt},
        {"245 44% 52", std::nullopt},
        {"245, 44%, 52%", std::nullopt},
        {"245 44% 52% 1", std::nullopt},
        {"hsl(245 44% 52%)", std::nullopt},
    };
    for (const auto& [triple, colour] : cases) {
        SCOPED_TRACE(std::string(triple));
        EXPECT_EQ(rgb_of_hsl_triple(triple), colour);
    }
}

// The colour comes from the page's style sheet at build time: a form the window cannot read fails here,
// not as a black window.
TEST(PageBackground, ThePageStyleSheetGivesAColour)
{
    const auto colour = rgb_of_hsl_triple(page_background_hsl);
    ASSERT_TRUE(colour) << page_background_hsl;
    EXPECT_EQ(page_background(), *colour);
}

} // namespace
} // namespace corvella::shell
