#pragma once

#include "Sources/IVideoDataSource.h"
#include "Sources/ZDataSourceInterfaceOf.h"
#include "Sources/ZSourceSetList.h"

#include <QMap>

class ZFileSet;

// The data source of a camera that records video: one file set per run,
// listed, deleted and recovered with its run, replayed and saved. It answers
// the measurement interface but holds no values.
class ZVideoDataSource : public ZDataSourceInterfaceOf<ZDataSource, ZData::IVideoFileDataSource>
{
public:
    using DataGroup = ZData::DataParameter::DataGroup::Enum;
    using DataSetFilter = ZData::DataSetFilter::Enum;
    using IndependentType = ZData::IndependentVariableType::Enum;

    explicit ZVideoDataSource(const ExperimentUID& id);
    ~ZVideoDataSource() override;

    ZData::IDataSource* GetDataSourceInterface() override { return static_cast<ZData::IVideoFileDataSource*>(this); }

    // ---- fixed answers of the data-source side ----
    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::VideoDataSource; }
    int GetSourceFamily() const override { return 2; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Enum(4); }
    ZData::DataParameter::DataGroup::Enum GetDataGroup() const override
    {
        return ZData::DataParameter::DataGroup::Run;
    }
    bool DataSetsTrackRuns() const override { return true; }
    bool CanSetCustomUnit() const override { return false; }
    bool CanSetGenericType() const override { return false; }
    bool CanSetBaseUnit() const override { return false; }
    bool IsComputedSource() const override { return false; }
    ZNumberFormatter GetNumberFormatter() const override { return ZNumberFormatter(0.0); }
    void ResetDefaults() override {}
    void SetCustomUnit(const QString&, bool) override {}
    void SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum, ZData::UnitType::Enum, bool, bool) override {}
    void SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Enum, const QString&, bool) override {}
    void SetNumberFormatter(ZNumberFormatter&) override {}
    // Only with a subscriber to MeasurementNameChangedEvent; the event carries name kind 4.
    void SetMeasurementName(const QString& name) override;

    // ---- measurement side ----
    virtual void NotifyFileSetAdded(ZData::ZDataSetAddedEventArgs& args);
    virtual void NotifyFileSetRemoved(ZData::ZDataSetDeletedEventArgs& args);
    bool HasData() const override { return !mFileSets.IsEmpty(); }
    ZData::IDataRead* GetData(const ExperimentUID&) const override { return nullptr; }
    ZData::IDataRead* GetLatestData(DataGroup) const override { return nullptr; }
    ExperimentUID GetLatestDataSetID() const override
    {
        return GetLatestDataSetID(ZData::DataParameter::DataGroup::Run);
    }
    ExperimentUID GetLatestDataSetID(DataGroup) const override { return GetLastFileSetID(); }
    ZData::IDataEdit* GetDataEdit(const ExperimentUID&) override { return nullptr; }
    ZData::IDataInfo* GetDataInfo(DataGroup group, unsigned int number) const override;
    ZData::IDataInfo* GetDataInfo(const ExperimentUID& id) const override;
    void GetDataSetList(QList<ZData::IDataInfo*>& sets, DataSetFilter filter) const override;
    void GetDataSetIDList(QList<ExperimentUID>& ids, DataSetFilter filter) const override
    {
        GetFileSetIDList(ids, filter);
    }
    unsigned int GetNumberOfDataSets(DataSetFilter) const override { return unsigned(mFileSets.Count()); }
    ZDataAdapter* GetDataSetAdapter(const ExperimentUID&) override { return nullptr; }
    ZData::BufferStorageType::Enum GetBufferStorageType() const override
    {
        return ZData::BufferStorageType::Enum(0);
    }
    IndependentType GetIndependentVariableType() const override { return IndependentType(1); }
    bool HasRegularInterval() const override { return false; }
    double GetRegularInterval() const override { return 0.0; }
    bool IsStartValueOnInterval(const ExperimentUID&) const override { return false; }
    IndependentType GetNaturalIndependentVariableType() const override { return IndependentType(1); }
    IndependentType GetNaturalIndependentVariableType(const ExperimentUID&, ExperimentUID&) const override
    {
        return IndependentType(1);
    }
    double GetIndependentVariableDefaultAccuracy() const override { return 0.0; }
    bool IsSampled() const override { return false; }
    double GetSampleRate(const ExperimentUID&) const override { return 0.0; }
    // Leaves both values as they are.
    // A camera suggests no range: the values stay, and the answer is 17, outside the named codes.
    ZData::DataError::Enum GetDefaultDataRange(ZDataValue&, ZDataValue&) const override
    {
        return ZData::DataError::Enum(17);
    }
    void SetNeverPreviews(bool) override {}
    void SetExpectsFramedData(bool) override {}
    void CreatePredictionDataSet(ExperimentUID&, const QString&, unsigned int, IndependentType) override {}
    void CreateReferenceDataSet(DataGroup, unsigned int, ExperimentUID&) override {}
    void RestorePreferredColorUse(ZColor) override {}
    void RestorePreferredColorUse(const QMap<ExperimentUID, ZDataSymbol>&) override {}
    bool GetOmitDataSetsOnSave() const override { return true; }

    // ---- video side ----
    void GetVideoDataSetList(QList<ZData::IDataInfo*>& sets) const override
    {
        GetDataSetList(sets, ZData::DataSetFilter::AllSets);
    }
    Zelka::IVideoSensor* GetVideoSensor() const override;
    Zelka::IVideoMeasurement* GetVideoMeasurement() const override { return mVideoMeasurement; }
    ZData::IVideoFileDataSource* GetVideoFileDataSource() override { return this; }
    ZData::IVideoSnapshotDataSource* GetVideoSnapshotDataSource() override { return nullptr; }
    void CreateFileSet(ExperimentUID& id, unsigned int groupNumber) override;
    void DeleteFileSet(const ExperimentUID& id, bool keepForRecovery) override
    {
        DeleteFileSetFromList(id, keepForRecovery);
    }
    void RecoverFileSet(const ExperimentUID& id) override { RecoverDeletedFileSet(id); }
    bool SetFileName(const ExperimentUID&, const QString&) override { return false; }
    bool GetFileName(const ExperimentUID& id, QString& name) const override;
    ZFileSet* GetFileSet(const ExperimentUID& id) const override;
    unsigned int GetNumberOfFileSets() const override { return unsigned(mFileSets.Count()); }

    // ---- recording, called by the repository ----
    virtual void StartRecordingData(const ExperimentUID& runID, DataGroup group, unsigned int groupNumber,
                                    ZData::RecordingMode::Enum mode);
    virtual void StartKeepingData(double triggerTime, bool keepPreTrigger, ZData::RecordingMode::Enum mode);
    virtual void StopRecordingData();
    virtual ZFileSet* GetFileSet(const ExperimentUID& id);
    virtual void RaiseFileSetAddedEvent(ZData::ZDataSetAddedEventArgs& args);
    virtual void RaiseFileSetRemovedEvent(ZData::ZDataSetDeletedEventArgs& args);
    virtual void RaiseFileSetRecoveredEvent(ZData::ZDataSetUndeletedEventArgs& args);
    virtual ExperimentUID GetLastFileSetID() const;

    // ---- binding ----
    bool ConnectToMeasurement(Zelka::IVideoMeasurement* measurement);
    void DisconnectFromMeasurement() { mVideoMeasurement = nullptr; }
    bool IsSensorConnected() const;

    // ---- replay ----
    void StartDataReplay(const ExperimentUID& runID);
    void StopDataReplay() { mFileSets.SetReplay(nullptr); }
    ZFileSet* GetReplaySet() const { return mFileSets.Replay(); }
    ZFileSet* GetRecordingSet() const { return mFileSets.Recording(); }

    // ---- lists ----
    // False when the set is not listed; a set under a taken identifier is destroyed.
    bool AddFileSetToList(ZFileSet* set);
    void DeleteFileSetFromList(const ExperimentUID& id, bool keepForRecovery);
    void RecoverDeletedFileSet(const ExperimentUID& id);
    void ClearFileSetList();
    void GetFileSetIDList(QList<ExperimentUID>& ids, DataSetFilter filter) const;
    void GetGroupedOrderedFileSetIDList(QMap<DataGroup, QMap<unsigned int, ExperimentUID>>& out,
                                        DataSetFilter filter) const;
    void GetOrderedFileSetIDListOfGroup(QMap<unsigned int, ExperimentUID>& out, DataGroup group,
                                        DataSetFilter filter) const;
    unsigned int GetNumberOfDeletedFileSets() const { return unsigned(mFileSets.DeletedCount()); }

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

private:
    ZSourceSetList<ZFileSet> mFileSets;
    Zelka::IVideoMeasurement* mVideoMeasurement = nullptr;
};
