// When the page is loaded again after its web process ended: at once for the first few ends, then after
// a delay that grows, never given up. The clock is the test's own: each step says when it happens.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/shell/page_restarts.hpp"

namespace corvella::shell {
namespace {

using namespace std::chrono_literals;

// One step of a page's life: a load, or an end of its process with the delay expected before the next load.
struct Step {
    std::chrono::seconds at;
    bool load;
    std::chrono::seconds delay = 0s; // for an end
};

constexpr Step load(std::chrono::seconds at) { return {at, true}; }
constexpr Step end(std::chrono::seconds at, std::chrono::seconds delay) { return {at, false, delay}; }

struct Case {
    std::string name;
    std::vector<Step> steps;
};

TEST(PageRestarts, TheFirstEndsAreLoadedAtOnceThenAfterADelayThatGrowsUpToItsLongest)
{
    const std::vector<Case> cases = {
        {"a page that dies at every load",
         {load(0s), end(1s, 0s), load(1s), end(2s, 0s), load(2s), end(3s, 0s), load(3s),
          end(4s, 5s), load(9s), end(10s, 10s), load(20s), end(21s, 20s), load(41s), end(42s, 40s), load(82s),
          end(83s, 80s), load(163s), end(164s, 160s), load(324s), end(325s, 300s), load(625s),
          end(626s, 300s), load(926s), end(927s, 300s)}},
        {"the quick loads are counted within a minute",
         {load(0s), end(10s, 0s), load(10s), end(20s, 0s), load(20s), end(30s, 0s), load(30s),
          // each load lived ten seconds: the oldest quick end is 60 s old at 70 s, not at 69 s
          end(69s, 5s), load(74s), end(75s, 10s)}},
        {"a quick end a minute old no longer counts",
         {load(0s), end(10s, 0s), load(10s), end(20s, 0s), load(20s), end(30s, 0s), load(30s), end(70s, 0s)}},
        {"a load that lives a minute starts afresh",
         {load(0s), end(1s, 0s), load(1s), end(2s, 0s), load(2s), end(3s, 0s), load(3s), end(4s, 5s),
          load(9s), end(10s, 10s), load(20s), end(80s, 0s), load(80s), end(81s, 0s), load(81s), end(82s, 0s),
          load(82s), end(83s, 5s)}},
        {"a load on request keeps the delays growing when the page dies again at once",
         {load(0s), end(1s, 0s), load(1s), end(2s, 0s), load(2s), end(3s, 0s), load(3s), end(4s, 5s),
          load(5s) /* the window was asked for */, end(6s, 10s), load(7s), end(8s, 20s)}},
        {"a page that never ended loads at once after a long life",
         {load(0s), end(3600s, 0s)}},
    };
    for (const auto& [name, steps] : cases) {
        PageRestarts restarts;
        const auto start = PageRestarts::Clock::time_point{};
        for (const auto& step : steps) {
            if (step.load) {
                restarts.loaded(start + step.at);
                continue;
            }
            EXPECT_EQ(restarts.after_end(start + step.at), PageRestarts::Clock::duration(step.delay))
                << name << ": the end at " << step.at.count() << " s";
        }
    }
}

} // namespace
} // namespace corvella::shell
