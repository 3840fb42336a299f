#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>

// When the page's web process ends unasked (a crash, the system short of memory), the window would keep
// its last picture and take no input: the page is loaded again, and never given up while the program
// runs. The first few ends within `span` are followed by a load at once; a page that keeps bringing its
// process down is then loaded after a delay that doubles with each further end, up to `longest_delay`, so
// that it does not keep the machine busy. Once a load has lived for `span`, the next end starts afresh.
namespace corvella::shell {

class PageRestarts {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t quick_loads = 3;
    static constexpr std::chrono::seconds span{60};
    static constexpr std::chrono::seconds first_delay{5};
    static constexpr std::chrono::seconds longest_delay{300};

    // The page was loaded at `now`: at start, after an end, or at once because the window was asked for.
    void loaded(Clock::time_point now)
    {
        m_last_load = now;
        m_ever_loaded = true;
    }

    // The page's process ended unasked at `now`: how long to wait before loading the page again (zero:
    // at once). The load itself is reported with `loaded`.
    Clock::duration after_end(Clock::time_point now)
    {
        if (m_ever_loaded && now - m_last_load >= span) {
            m_delays = 0;
        }
        while (!m_quick.empty() && now - m_quick.front() >= span) {
            m_quick.pop_front();
        }
        if (m_delays == 0 && m_quick.size() < quick_loads) {
            m_quick.push_back(now);
            return Clock::duration::zero();
        }
        // Doubling from the first delay; the shift stays far below the width of the count.
        const auto doubled = first_delay * (std::int64_t{1} << std::min<std::size_t>(m_delays, 16));
        ++m_delays;
        return std::min<Clock::duration>(doubled, longest_delay);
    }

private:
    std::deque<Clock::time_point> m_quick; // the ends within `span` that were followed by a load at once
    std::size_t m_delays = 0;              // the delayed loads since the page last lived for `span`
    Clock::time_point m_last_load{}; // the last load, once there has been one
    bool m_ever_loaded = false;
};

} // namespace corvella::shell
