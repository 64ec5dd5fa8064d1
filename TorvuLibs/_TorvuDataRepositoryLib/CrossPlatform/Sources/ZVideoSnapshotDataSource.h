#pragma once

#include "DataSets/ZVideoSnapshotSet.h"
#include "Sources/ZCameraDataSourceOf.h"

namespace ZData {
class IDataReplayControl;
}

// The data source of a camera that takes still snapshots: one snapshot set per
// run, listed, deleted and recovered with its run, replayed and saved. A source
// made without sensor (a camera of the computer itself) is never bound.
class ZVideoSnapshotDataSource : public ZCameraDataSourceOf<ZData::IVideoSnapshotDataSource, ZVideoSnapshotSet>
{
public:
    explicit ZVideoSnapshotDataSource(const ExperimentUID& id);
    ZVideoSnapshotDataSource(const ExperimentUID& id, bool withoutSensor);
    ~ZVideoSnapshotDataSource() override;

    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::VideoSnapshotDataSource; }

    // ---- measurement side ----
    virtual void NotifyVideoSnapshotSetAdded(ZData::ZDataSetAddedEventArgs& args);
    virtual void NotifyVideoSnapshotSetRemoved(ZData::ZDataSetDeletedEventArgs& args);

    // ---- video side ----
    // Part of the operations this class offers; only the tests call it today.
    ZData::IVideoFileDataSource* GetVideoFileDataSource() override { return nullptr; }
    ZData::IVideoSnapshotDataSource* GetVideoSnapshotDataSource() override { return this; }
    void CreateVideoSnapshotSet(ExperimentUID& id, unsigned int groupNumber) override;
    void DeleteVideoSnapshotSet(const ExperimentUID& id, bool keepForRecovery) override
    {
        DeleteVideoSnapshotSetFromList(id, keepForRecovery);
    }
    void RecoverVideoSnapshotSet(const ExperimentUID& id) override { RecoverDeletedVideoSnapshotSet(id); }
    ZVideoSnapshotSet* GetVideoSnapshotSet(const ExperimentUID& id) const override { return mSets.Find(id); }
    // Part of the operations this class offers; only the tests call it today.
    unsigned int GetNumberOfVideoSnapshotSets() const override { return unsigned(mSets.Count()); }

    // ---- recording, called by the repository; without sensor only the listing steps ----
    virtual void StartRecordingData(const ExperimentUID& runID, DataGroup group, unsigned int groupNumber,
                                    ZData::RecordingMode::Enum mode);
    virtual void StartKeepingData(double triggerTime, bool keepPreTrigger, ZData::RecordingMode::Enum mode);
    virtual void StopRecordingData() { StopRecordingWith(mHasSensor ? GetVideoSensor() : nullptr); }
    virtual ZVideoSnapshotSet* GetVideoSnapshotSet(const ExperimentUID& id);
    virtual void RaiseVideoSnapshotSetAddedEvent(ZData::ZDataSetAddedEventArgs& args);
    virtual void RaiseVideoSnapshotSetRemovedEvent(ZData::ZDataSetDeletedEventArgs& args);
    virtual void RaiseVideoSnapshotSetRecoveredEvent(ZData::ZDataSetUndeletedEventArgs& args);
    // Part of the operations this class offers; only the tests call it today.
    virtual ExperimentUID GetLastVideoSnapshotSetID() const { return mSets.LastID(); }

    bool ConnectToMeasurement(Zelka::IVideoMeasurement* measurement)
    {
        return mHasSensor && BindMeasurement(measurement);
    }
    // Read by the tests; the core never asks.
    bool HasSensor() const { return mHasSensor; }

    // ---- replay: the replayed run's set follows the control ----
    void StartDataReplay(const ExperimentUID& runID, ZData::IDataReplayControl* control);
    void StopDataReplay();

    // ---- lists ----
    // False when the set is not listed; a set under a taken identifier is destroyed.
    bool AddVideoSnapshotSetToList(ZVideoSnapshotSet* set) { return mSets.Add(set); }
    void DeleteVideoSnapshotSetFromList(const ExperimentUID& id, bool keepForRecovery)
    {
        mSets.Delete(id, keepForRecovery);
    }
    void RecoverDeletedVideoSnapshotSet(const ExperimentUID& id) { mSets.Recover(id); }
    void ClearVideoSnapshotSetList() { mSets.Clear(); }
    // The snapshot source offers the video source's set queries under its own names; only the plain list is read today.
    void GetVideoSnapshotSetIDList(QList<ExperimentUID>& ids, DataSetFilter filter) const { mSets.IDs(ids, filter); }
    void GetGroupedOrderedVideoSnapshotSetIDList(QMap<DataGroup, QMap<unsigned int, ExperimentUID>>& out,
                                                 DataSetFilter filter) const
    {
        mSets.GroupedOrderedIDs(out, filter);
    }
    void GetOrderedVideoSnapshotSetIDListOfGroup(QMap<unsigned int, ExperimentUID>& out, DataGroup group,
                                                 DataSetFilter filter) const
    {
        mSets.OrderedIDsOfGroup(out, group, filter);
    }

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

private:
    bool mHasSensor = true;
};
