#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

// When the page's web process ends unasked (a crash, the system short of memory), the window would stay
// blank: the page is loaded again. A page that brings its process down at every load is not loaded for
// ever: at most `limit` times within `span`.
namespace corvella::shell {

class PageRestarts {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t limit = 3;
    static constexpr std::chrono::seconds span{60};

    // Whether the page may be loaded again now; counts the load when it may.
    bool allow(Clock::time_point now)
    {
        while (!m_recent.empty() && now - m_recent.front() >= span) {
            m_recent.pop_front();
        }
        if (m_recent.size() >= limit) {
            return false;
        }
        m_recent.push_back(now);
        return true;
    }

private:
    std::deque<Clock::time_point> m_recent;
};

} // namespace corvella::shell
