#pragma once

#include "Events/ZEventArgs.h"

namespace Zelka {

class IMeasurement;
class ISensor;

// A hardware event about one sensor; the sensor may be null.
class SensorEventArgs : public ZEventArgs
{
public:
    explicit SensorEventArgs(ISensor* sensor = nullptr) : mSensor(sensor) {}
    ISensor* mSensor;
};

// Whether a sensor may be removed; the listeners write the answer.
class SensorQueryEventArgs : public SensorEventArgs
{
public:
    SensorQueryEventArgs(ISensor* sensor, bool answer) : SensorEventArgs(sensor), mAnswer(answer) {}
    bool mAnswer;
};

// A constant (or the range selector) of a sensor was set.
class SensorConstantEventArgs : public SensorEventArgs
{
public:
    SensorConstantEventArgs(ISensor* sensor, IMeasurement* measurement)
        : SensorEventArgs(sensor), mMeasurement(measurement)
    {
    }
    IMeasurement* mMeasurement;
};

} // namespace Zelka
