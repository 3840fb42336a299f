/*
 * Reduces a series of timings in milliseconds to its median, 90th percentile and minimum, and
 * prints them as one aligned row; figures takes its samples by value, so its sort leaves the
 * caller's vector in its order.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

// What the benchmarks share: figures of a series of timings, printed side by side.
namespace corvella::bench {

struct Figures {
    double median_ms = 0;
    double p90_ms = 0;
    double min_ms = 0;
};

inline Figures figures(std::vector<double> samples_ms)
{
    if (samples_ms.empty()) {
        return {};
    }
    std::sort(samples_ms.begin(), samples_ms.end());
    // Ten samples give the median at index 5 and p90 at index 9; an empty series gives all zeros.
    return {samples_ms[samples_ms.size() / 2], samples_ms[samples_ms.size() * 9 / 10], samples_ms.front()};
}

inline void print_row(const std::string& name, const Figures& f)
{
    std::printf("  %-44s median %8.3f ms   p90 %8.3f ms   min %8.3f ms\n", name.c_str(), f.median_ms, f.p90_ms,
                f.min_ms);
}

inline double elapsed_ms(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

} // namespace corvella::bench
