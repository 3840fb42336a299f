// How often the page is loaded again after its web process ended.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/shell/page_restarts.hpp"

namespace corvella::shell {
namespace {

using namespace std::chrono_literals;

TEST(PageRestarts, AtMostThreeLoadsWithinAMinuteThenAgainOnceTheOldestIsAMinuteOld)
{
    struct Step {
        std::chrono::seconds at;
        bool allowed;
    };
    const std::vector<Step> steps = {
        {0s, true}, {1s, true}, {2s, true},  // three ends close together: each is loaded again
        {3s, false}, {59s, false},           // the fourth within the minute is not
        {60s, true},                          // the first has aged out
        {61s, true}, {62s, true}, {63s, false}, // and so on, the window sliding
        {200s, true},                         // long after: allowed again
    };
    PageRestarts restarts;
    const auto start = PageRestarts::Clock::time_point{};
    for (const auto& [at, allowed] : steps) {
        EXPECT_EQ(restarts.allow(start + at), allowed) << "at " << at.count() << " s";
    }
}

} // namespace
} // namespace corvella::shell
