#pragma once

#include "Identifiers/ExperimentUID.h"

#include <QList>
#include <QString>

namespace Zelka {

class IVideoMeasurement;

// A camera as the repository sees it. How it records is the camera's own
// business; the video sources only call these in a fixed order.
class IVideoSensor
{
public:
    virtual ~IVideoSensor() = default;
    virtual QString GetName() const = 0;
    virtual ExperimentUID GetSensorID() const = 0;
    virtual bool IsConnected() const = 0;
    virtual bool CanRecordVideo() const = 0;
    // Whether the camera takes still snapshots rather than recording video.
    virtual bool TakesSnapshots() const = 0;
    virtual QList<IVideoMeasurement*> GetVideoMeasurements() const = 0;

    virtual void SetRecordingPaused(bool paused) = 0;
    virtual void SetPreStartRecording(bool preStart) = 0;
    virtual void MarkKeepStart() = 0;
    virtual void StartRecordingToFile(const QString& fileName) = 0;
    // Appended to a recording's file name, e.g. ".mp4".
    virtual QString GetRecordingFileExtension() const = 0;
    // Seconds between the start of the video and the start of the run.
    virtual double GetSyncOffset() const = 0;
};

} // namespace Zelka
