#pragma once

#include "Events/ZEvent.h"
#include "Events/ZEventArgs.h"
#include "Numerics/ZPointEx.h"
#include "Zelka/MeasurementEventArgs.h"

namespace Zelka {

class IZelka;
class IDataStreamProvider;
class IMeasurement;

// A batch of new (time, value) points of a measurement; the points stay the
// sender's and are valid only during the call.
class ZNewDataEventArgs : public ZEventArgs
{
public:
    ZNewDataEventArgs(const ZPointEx<double>* points, unsigned int count, IMeasurement* measurement = nullptr)
        : mPoints(points), mCount(count), mMeasurement(measurement)
    {
    }
    const ZPointEx<double>* mPoints;
    unsigned int mCount;
    IMeasurement* mMeasurement;
};

// The hardware stream a data set listens to while it records.
class IDataStreamProvider
{
public:
    virtual ~IDataStreamProvider() = default;

    ZEvent<IDataStreamProvider&, ZNewDataEventArgs&> NewData;
    ZEvent<IZelka&, MeasurementEventArgs&> BurstStarted;
    ZEvent<IZelka&, MeasurementEventArgs&> BurstDone;
    ZEvent<IDataStreamProvider&, ZNewDataEventArgs&> DefaultDataValue;
};

} // namespace Zelka
