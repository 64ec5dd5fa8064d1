#pragma once
// Evenly spaced numbers for test inputs: from, from + step, ... (count of them).
#include <vector>

inline std::vector<double> Range(double from, double step, int count)
{
    std::vector<double> out;
    for (int i = 0; i < count; ++i)
        out.push_back(from + step * i);
    return out;
}
