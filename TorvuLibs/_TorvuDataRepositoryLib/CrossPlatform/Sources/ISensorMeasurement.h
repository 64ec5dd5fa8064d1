#pragma once

#include "Events/ZEventArgs.h"
#include "Sources/IDataMeasurement.h"

namespace Zelka {
class IMeasurement;
class ISensor;
} // namespace Zelka

namespace ZData {

class ISensorMeasurement;

// The measurement whose hardware connection was checked.
class ZSensorMeasurementEventArgs : public ZEventArgs
{
public:
    explicit ZSensorMeasurementEventArgs(ISensorMeasurement* measurement) : mMeasurement(measurement) {}
    ISensorMeasurement* mMeasurement;
};

// A data measurement fed by one hardware measurement, as the rest of the
// system reaches the sensor behind it.
class ISensorMeasurement : public IDataMeasurement
{
public:
    // Null while no hardware measurement is bound, or when it has no sensor.
    virtual Zelka::ISensor* GetSensor() const = 0;
    virtual Zelka::IMeasurement* GetMeasurement() const = 0;
    // The sensor is there, connected, enabled and on, and the measurement is valid and passes data on.
    virtual bool IsReadyToCollect() const = 0;
    virtual bool IsISEMeasurement() const = 0;

    ZEvent<ISensorMeasurement&, ZSensorMeasurementEventArgs&> MeasurementConnectedEvent;
    ZEvent<ISensorMeasurement&, ZSensorMeasurementEventArgs&> MeasurementDisconnectedEvent;
};

} // namespace ZData
