#pragma once

#include "FakeHardware.h"
#include "Zelka/IDataStreamProvider.h"

#include <initializer_list>
#include <utility>
#include <vector>

// A hardware stream that raises its four events on demand: batches of
// (time, value) points, burst start and end, and a default value. Bursts come
// from a fake hardware manager, which is the running one while the provider lives.
class FakeDataStreamProvider : public Zelka::IDataStreamProvider
{
public:
    using Point = ZPointEx<double>;

    void SendPoints(const std::vector<Point>& points)
    {
        Zelka::ZNewDataEventArgs args(points.empty() ? nullptr : points.data(), unsigned(points.size()));
        NewData.Raise(*this, args);
    }
    void SendPoints(std::initializer_list<std::pair<double, double>> points)
    {
        std::vector<Point> batch;
        for (const auto& p : points)
            batch.emplace_back(p.first, p.second);
        SendPoints(batch);
    }
    // Times first, first + step, ... with the values value(0), value(1), ...
    template <typename Value>
    void SendSeries(double first, double step, unsigned count, Value value)
    {
        std::vector<Point> batch;
        for (unsigned i = 0; i < count; ++i)
            batch.emplace_back(first + step * i, value(i));
        SendPoints(batch);
    }
    void SendBurstStarted()
    {
        Zelka::MeasurementEventArgs args;
        BurstStarted.Raise(mHardware, args);
    }
    void SendBurstDone()
    {
        Zelka::MeasurementEventArgs args;
        BurstDone.Raise(mHardware, args);
    }
    // A default value, or none (an empty batch).
    void SendDefaultValue(const std::vector<Point>& points)
    {
        Zelka::ZNewDataEventArgs args(points.empty() ? nullptr : points.data(), unsigned(points.size()));
        DefaultDataValue.Raise(*this, args);
    }

    bool HasSubscribers() const
    {
        return NewData.HasDelegates() || BurstStarted.HasDelegates() || BurstDone.HasDelegates()
            || DefaultDataValue.HasDelegates();
    }

private:
    OstranaTest::FakeHardware mHardware;
};
