#pragma once

#include "Events/ZEventArgs.h"

namespace Zelka {

class IVideoMeasurement;
class IVideoSensor;

// A hardware event about one camera.
class VideoSensorEventArgs : public ZEventArgs
{
public:
    explicit VideoSensorEventArgs(IVideoSensor* sensor = nullptr) : mVideoSensor(sensor) {}
    IVideoSensor* mVideoSensor;
};

// A camera went; recoverable when it may come back.
class VideoSensorRemovedEventArgs : public VideoSensorEventArgs
{
public:
    VideoSensorRemovedEventArgs(IVideoSensor* sensor, bool recoverable)
        : VideoSensorEventArgs(sensor), mRecoverable(recoverable)
    {
    }
    bool mRecoverable;
};

// A camera connected or disconnected.
class VideoSensorConnectionEventArgs : public VideoSensorEventArgs
{
public:
    VideoSensorConnectionEventArgs(IVideoSensor* sensor, bool connected)
        : VideoSensorEventArgs(sensor), mConnected(connected)
    {
    }
    bool mConnected;
};

// Whether a camera may be removed; the listeners write the answer. The camera may be null.
class VideoSensorQueryEventArgs : public VideoSensorEventArgs
{
public:
    VideoSensorQueryEventArgs(IVideoSensor* sensor, bool answer) : VideoSensorEventArgs(sensor), mAnswer(answer) {}
    bool mAnswer;
};

// A hardware event about one video measurement of a camera.
class VideoMeasurementEventArgs : public ZEventArgs
{
public:
    explicit VideoMeasurementEventArgs(IVideoMeasurement* measurement = nullptr) : mVideoMeasurement(measurement) {}
    IVideoMeasurement* mVideoMeasurement;
};

// A video measurement went; recoverable when it may come back.
class VideoMeasurementRemovedEventArgs : public VideoMeasurementEventArgs
{
public:
    VideoMeasurementRemovedEventArgs(IVideoMeasurement* measurement, bool recoverable)
        : VideoMeasurementEventArgs(measurement), mRecoverable(recoverable)
    {
    }
    bool mRecoverable;
};

} // namespace Zelka
