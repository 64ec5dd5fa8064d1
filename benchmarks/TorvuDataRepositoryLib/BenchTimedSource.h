#pragma once

#include "BenchRunSource.h"
#include "BenchStaging.h"

#include <vector>

// A measurement over time whose one run set (of that run number) holds the given
// times and values (value = 2 t without values).
class BenchTimedSource : public BenchTimeRunSource
{
public:
    BenchTimedSource(const std::vector<double>& times, unsigned run, const std::vector<double>& values = {})
    {
        QVector<ZDataValue> x(static_cast<int>(times.size()));
        QVector<ZDataValue> y(static_cast<int>(times.size()));
        for (size_t i = 0; i < times.size(); ++i) {
            x[int(i)] = ZDataValue(times[i]);
            y[int(i)] = ZDataValue(values.empty() ? 2.0 * times[i] : values[i]);
        }
        // A run of its own, apart from the other benchmarks' runs on the shared time axis.
        AddRunSet(QUuid::createUuid(), run, x, y);
    }
};
