#pragma once

#include "Sources/IDataMeasurement.h"

#include <QList>
#include <QString>

class ZFileSet;
class ZVideoSnapshotSet;

namespace Zelka {
class IVideoMeasurement;
class IVideoSensor;
} // namespace Zelka

namespace ZData {

class IVideoFileDataSource;
class IVideoSnapshotDataSource;

// A camera's data source: its sets are recordings or snapshots, one per run,
// handled with the data-set vocabulary of a measurement.
class IVideoDataSource : public IDataMeasurement
{
public:
    // A no-op without a subscriber to MeasurementNameChangedEvent.
    virtual void SetMeasurementName(const QString& name) = 0;
    virtual void GetVideoDataSetList(QList<IDataInfo*>& sets) const = 0;
    virtual Zelka::IVideoSensor* GetVideoSensor() const = 0;
    virtual Zelka::IVideoMeasurement* GetVideoMeasurement() const = 0;
    virtual IVideoFileDataSource* GetVideoFileDataSource() = 0;
    virtual IVideoSnapshotDataSource* GetVideoSnapshotDataSource() = 0;

    ZEvent<IDataSource&, ZNameChangedEventArgs&> MeasurementNameChangedEvent;
    ZEvent<IVideoDataSource&, ZDataSetAddedEventArgs&> VideoDataSetAddedEvent;
    ZEvent<IVideoDataSource&, ZDataSetDeletedEventArgs&> VideoDataSetRemovedEvent;
    ZEvent<IVideoDataSource&, ZDataSetUndeletedEventArgs&> VideoDataSetRecoveredEvent;
};

// A camera that records one video file per run.
class IVideoFileDataSource : public IVideoDataSource
{
public:
    virtual void CreateFileSet(ExperimentUID& id, unsigned int groupNumber) = 0;
    virtual void DeleteFileSet(const ExperimentUID& id, bool keepForRecovery) = 0;
    virtual void RecoverFileSet(const ExperimentUID& id) = 0;
    virtual bool SetFileName(const ExperimentUID& id, const QString& name) = 0;
    // The full path of the set's file; false and name untouched when there is no such set.
    virtual bool GetFileName(const ExperimentUID& id, QString& name) const = 0;
    virtual ZFileSet* GetFileSet(const ExperimentUID& id) const = 0;
    virtual unsigned int GetNumberOfFileSets() const = 0;
};

// A camera that takes still snapshots, kept as one snapshot set per run.
class IVideoSnapshotDataSource : public IVideoDataSource
{
public:
    virtual void CreateVideoSnapshotSet(ExperimentUID& id, unsigned int groupNumber) = 0;
    virtual void DeleteVideoSnapshotSet(const ExperimentUID& id, bool keepForRecovery) = 0;
    virtual void RecoverVideoSnapshotSet(const ExperimentUID& id) = 0;
    virtual ZVideoSnapshotSet* GetVideoSnapshotSet(const ExperimentUID& id) const = 0;
    virtual unsigned int GetNumberOfVideoSnapshotSets() const = 0;
};

} // namespace ZData
