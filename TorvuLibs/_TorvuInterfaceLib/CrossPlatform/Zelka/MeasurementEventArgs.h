#pragma once

#include "Events/ZEventArgs.h"

namespace Zelka {

class IMeasurement;

// A hardware event about one measurement.
class MeasurementEventArgs : public ZEventArgs
{
public:
    explicit MeasurementEventArgs(IMeasurement* measurement = nullptr) : mMeasurement(measurement) {}
    IMeasurement* mMeasurement;
};

// A measurement appeared; re-added when it comes back after it was removed.
class MeasurementAddedEventArgs : public MeasurementEventArgs
{
public:
    MeasurementAddedEventArgs(IMeasurement* measurement, bool reAdded)
        : MeasurementEventArgs(measurement), mReAdded(reAdded)
    {
    }
    bool mReAdded;
};

// A measurement went; recoverable when it may come back.
class MeasurementRemovedEventArgs : public MeasurementEventArgs
{
public:
    MeasurementRemovedEventArgs(IMeasurement* measurement, bool recoverable)
        : MeasurementEventArgs(measurement), mRecoverable(recoverable)
    {
    }
    bool mRecoverable;
};

// Whether a measurement may be removed; the listeners write the answer.
class MeasurementQueryEventArgs : public MeasurementEventArgs
{
public:
    MeasurementQueryEventArgs(IMeasurement* measurement, bool answer)
        : MeasurementEventArgs(measurement), mAnswer(answer)
    {
    }
    bool mAnswer;
};

} // namespace Zelka
