// Ratios against a reference measured in the same run, over several rounds: a shared
// machine's load comes and goes, so one round's ratio says little; the median and the
// spread of five say how far to trust it.
#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

namespace tess::bench {

inline constexpr int RatioRounds = 5;

struct Spread
{
    double median = 0;
    double low = 0;
    double high = 0;
};

inline Spread spreadOf(std::vector<double> values)
{
    if (values.empty()) {
        return {};
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    const double median =
        values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    return {median, values.front(), values.back()};
}

// One line: "<what>: median 1.12 (1.08-1.19 over 5 rounds) (goal <= 1.25) met".
inline void printRatio(const char *what, const std::vector<double> &ratios, double goal)
{
    const Spread spread = spreadOf(ratios);
    std::printf("%s: median %.2f (%.2f-%.2f over %zu rounds) (goal <= %.2f) %s\n", what,
                spread.median, spread.low, spread.high, ratios.size(), goal,
                spread.median <= goal ? "met" : "NOT met");
}

// The same without a goal, for the figures that only explain the others.
inline void printSpread(const char *what, const std::vector<double> &values, const char *unit,
                        double scale = 1.0)
{
    const Spread spread = spreadOf(values);
    std::printf("%s: median %.4g%s (%.4g-%.4g)\n", what, spread.median * scale, unit,
                spread.low * scale, spread.high * scale);
}

} // namespace tess::bench
