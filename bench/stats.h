#pragma once
// The figures of a benchmark: order statistics of its samples, each taking the figure to
// report for an empty sample (`none`), as benchmarks print one line per run whether or not it
// measured anything; and durations in seconds.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <utility>
#include <vector>

namespace tavrin::bench {

// The sample at share p (0..1) of the sorted samples: index p * n, the largest at most.
inline double Percentile(std::vector<double> v, double p, double none = 0) {
    if (v.empty()) return none;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

inline double Median(std::vector<double> v, double none = 0) {
    return Percentile(std::move(v), 0.5, none);
}

template <class Rep, class Period>
double Seconds(std::chrono::duration<Rep, Period> d) {
    return std::chrono::duration<double>(d).count();
}

inline double Max(const std::vector<double>& v, double none = 0) {
    return v.empty() ? none : *std::max_element(v.begin(), v.end());
}

}  // namespace tavrin::bench
