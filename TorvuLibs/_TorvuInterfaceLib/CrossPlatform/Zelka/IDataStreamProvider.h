#pragma once

#include "Events/ZEvent.h"
#include "Events/ZEventArgs.h"
#include "Numerics/ZPointEx.h"
#include "Zelka/MeasurementEventArgs.h"

namespace Zelka {

class IZelka;
class IDataStreamProvider;

// A batch of new (time, value) points; the points stay the sender's.
class ZNewDataEventArgs : public ZEventArgs
{
public:
    ZNewDataEventArgs(const ZPointEx<double>* points, unsigned int count) : mPoints(points), mCount(count) {}
    const ZPointEx<double>* mPoints;
    unsigned int mCount;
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
