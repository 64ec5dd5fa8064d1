#pragma once

#include "DataSets/ZFileSet.h"
#include "Sources/ZCameraDataSourceOf.h"

// The data source of a camera that records video: one file set per run,
// listed, deleted and recovered with its run, replayed and saved. It answers
// the measurement interface but holds no values.
class ZVideoDataSource : public ZCameraDataSourceOf<ZData::IVideoFileDataSource, ZFileSet>
{
public:
    explicit ZVideoDataSource(const ExperimentUID& id);
    ~ZVideoDataSource() override;

    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::VideoDataSource; }

    // ---- measurement side ----
    virtual void NotifyFileSetAdded(ZData::ZDataSetAddedEventArgs& args);
    virtual void NotifyFileSetRemoved(ZData::ZDataSetDeletedEventArgs& args);

    // ---- video side ----
    // Part of the operations this class offers; only the tests call it today.
    ZData::IVideoFileDataSource* GetVideoFileDataSource() override { return this; }
    ZData::IVideoSnapshotDataSource* GetVideoSnapshotDataSource() override { return nullptr; }
    // Part of the operations this class offers; only the tests call it today.
    void CreateFileSet(ExperimentUID& id, unsigned int groupNumber) override;
    void DeleteFileSet(const ExperimentUID& id, bool keepForRecovery) override
    {
        DeleteFileSetFromList(id, keepForRecovery);
    }
    void RecoverFileSet(const ExperimentUID& id) override { RecoverDeletedFileSet(id); }
    bool SetFileName(const ExperimentUID&, const QString&) override { return false; }
    bool GetFileName(const ExperimentUID& id, QString& name) const override;
    ZFileSet* GetFileSet(const ExperimentUID& id) const override { return mSets.Find(id); }
    unsigned int GetNumberOfFileSets() const override { return unsigned(mSets.Count()); }

    // ---- recording, called by the repository ----
    virtual void StartRecordingData(const ExperimentUID& runID, DataGroup group, unsigned int groupNumber,
                                    ZData::RecordingMode::Enum mode);
    virtual void StartKeepingData(double triggerTime, bool keepPreTrigger, ZData::RecordingMode::Enum mode);
    virtual void StopRecordingData() { StopRecordingWith(GetVideoSensor()); }
    virtual ZFileSet* GetFileSet(const ExperimentUID& id);
    virtual void RaiseFileSetAddedEvent(ZData::ZDataSetAddedEventArgs& args);
    virtual void RaiseFileSetRemovedEvent(ZData::ZDataSetDeletedEventArgs& args);
    virtual void RaiseFileSetRecoveredEvent(ZData::ZDataSetUndeletedEventArgs& args);
    // Part of the operations this class offers; only the tests call it today.
    virtual ExperimentUID GetLastFileSetID() const { return mSets.LastID(); }

    bool ConnectToMeasurement(Zelka::IVideoMeasurement* measurement) { return BindMeasurement(measurement); }

    // ---- replay ----
    void StartDataReplay(const ExperimentUID& runID)
    {
        if (ZFileSet* set = mSets.Value(runID))
            mSets.SetReplay(set);
    }
    void StopDataReplay() { mSets.SetReplay(nullptr); }

    // ---- lists ----
    // False when the set is not listed; a set under a taken identifier is destroyed.
    bool AddFileSetToList(ZFileSet* set) { return mSets.Add(set); }
    void DeleteFileSetFromList(const ExperimentUID& id, bool keepForRecovery) { mSets.Delete(id, keepForRecovery); }
    void RecoverDeletedFileSet(const ExperimentUID& id) { mSets.Recover(id); }
    void ClearFileSetList() { mSets.Clear(); }
    // Part of the operations this class offers; only the tests call it today.
    void GetFileSetIDList(QList<ExperimentUID>& ids, DataSetFilter filter) const { mSets.IDs(ids, filter); }
    // The file sets by group and order, for the video tools; nothing asks it today.
    void GetGroupedOrderedFileSetIDList(QMap<DataGroup, QMap<unsigned int, ExperimentUID>>& out,
                                        DataSetFilter filter) const
    {
        mSets.GroupedOrderedIDs(out, filter);
    }
    // Part of the operations this class offers; only the tests call it today.
    void GetOrderedFileSetIDListOfGroup(QMap<unsigned int, ExperimentUID>& out, DataGroup group,
                                        DataSetFilter filter) const
    {
        mSets.OrderedIDsOfGroup(out, group, filter);
    }
    // Read by the tests; the core never asks.
    unsigned int GetNumberOfDeletedFileSets() const { return unsigned(mSets.DeletedCount()); }

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;
};
