#pragma once

#include <QtGlobal>

#include <algorithm>
#include <vector>

// Small pieces the benchmarks share to turn their samples into counters.
namespace BenchFigures {
// The value at `fraction` (0 to 1) of `sorted`, nearest rank; 0 when empty.
inline double percentile(const std::vector<double> &sorted, double fraction)
{
    if (sorted.empty())
        return 0;
    const size_t index = std::min(sorted.size() - 1, size_t(fraction * double(sorted.size() - 1) + 0.5));
    return sorted[index];
}

// A positive whole number from the environment variable `name`, else `fallback`.
inline int environmentNumber(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}
} // namespace BenchFigures
