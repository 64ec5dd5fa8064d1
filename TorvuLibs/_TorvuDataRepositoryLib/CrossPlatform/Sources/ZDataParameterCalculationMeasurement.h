#pragma once

#include "Calculations/ZCalculationMeasurement.h"
#include "Repository/IRepositoryRunControl.h"
#include "Sources/IAggregateDataSetOwner.h"
#include "Sources/IDataParameterReferenceMeasurementAccess.h"
#include "Sources/ITrialMeasurement.h"
#include "Sources/ZDataParameterMeasurementRunToDataInfoMap.h"

#include <QVariant>

namespace ZData {
class IDataParameterControl;
class IRepository;
class ZDataParameterRowChangedEventArgs;
class ZDataParameterValueChangedEventArgs;
} // namespace ZData

// A calculation whose result is one value per run (kind 1016) or per trial
// (kind 1017), shown as a column of the run or trial table under the
// measurement's own id. Each computed data set's single value is written back
// into the table; around that it keeps what a data-parameter measurement
// keeps: run and trial informations, the reference series, the runs of each
// trial and the aggregates.
class ZDataParameterCalculationMeasurement : public ZCalculationMeasurement,
                                             public ZData::ITrialMeasurement,
                                             public ZData::IDataParameterReferenceMeasurementAccess,
                                             public ZData::IAggregateDataSetOwner
{
public:
    ZDataParameterCalculationMeasurement(const ExperimentUID& id, ZData::DataSourceType::Enum type);
    // Everything else comes from Open.
    ZDataParameterCalculationMeasurement();
    ~ZDataParameterCalculationMeasurement() override;

    // ---- data source ----
    ZData::DataSourceType::Enum GetDataSourceType() const override { return mDataSourceType; }
    void SetInternal(bool internal) override;
    // Renames the table's column too.
    void SetLongName(const QString& name) override;
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

    // ---- measurement ----
    ZData::BufferStorageType::Enum GetBufferStorageType() const override
    {
        return ZData::BufferStorageType::Numeric;
    }
    IndependentType GetIndependentVariableType() const override;
    IndependentType GetNaturalIndependentVariableType() const override { return GetIndependentVariableType(); }
    IndependentType GetNaturalIndependentVariableType(ExperimentUID&) const { return GetIndependentVariableType(); }
    IndependentType GetNaturalIndependentVariableType(const ExperimentUID& id, ExperimentUID& source) const override;
    ZData::IDataRead* GetData(const ExperimentUID& id) const override;
    ZData::IDataRead* GetLatestData(DataGroup group) const override;
    ExperimentUID GetLatestDataSetID() const override { return GetLatestDataSetID(GetDataGroup()); }
    ExperimentUID GetLatestDataSetID(DataGroup group) const override;
    ZData::IDataEdit* GetDataEdit(const ExperimentUID& id) override;
    ZData::IDataInfo* GetDataInfo(DataGroup group, unsigned int number) const override;
    ZData::IDataInfo* GetDataInfo(const ExperimentUID& id) const override;
    // Bit 0x10000 (the trials) wins over bit 1 (the runs or trials as data sets).
    void GetDataSetList(QList<ZData::IDataInfo*>& sets, DataSetFilter filter) const override;
    void GetDataSetIDList(QList<ExperimentUID>& ids, DataSetFilter filter) const override;
    unsigned int GetNumberOfDataSets(DataSetFilter filter) const override;
    // A new adapter the caller owns, or null.
    ZDataAdapter* GetDataSetAdapter(const ExperimentUID& id) override;
    ZData::IAggregateDataSetOwner* GetAggregateDataSetOwner() override { return this; }
    void StartCollectingData(const ExperimentUID& id, DataGroup group, unsigned int number,
                             ZData::RecordingMode::Enum mode, double countdownTime, bool countdown, double stopTime,
                             bool markCollecting) override;
    void DeleteDataSet(const ExperimentUID& id, bool keep) override;
    void DeleteDataSet(const ExperimentUID& id, bool keep, ZData::DeleteRunReason::Enum reason);
    void RecoverDataSet(const ExperimentUID& id) override;
    int RemoveAllDataSets(bool flag) override;
    void NotifyPendingActionExecuted(int kind) override;
    void _NotifyDataReadFilterChanged(const ExperimentUID& id) override;

    // ---- calculation ----
    void NotifyTrialAdded(ZDataAssociation& association, ZData::TrialEventArgs& args) override;
    void NotifyTrialDeleted(ZDataAssociation& association, ZData::TrialEventArgs& args) override;
    void NotifyTrialUndeleted(ZDataAssociation& association, ZData::TrialEventArgs& args) override;
    void InvalidateAllDataSets() override;
    void OnCalculationDataBundleCompleted(ZData::IDataBundlenD* bundle, const ExperimentUID& id) override;
    bool IsTrialParameterCalculationFollowingRunData() override;
    bool PrefersUsingTrialDataSets(ZData::IDataMeasurement* dependency) override;
    ZData::DataSetFilter::Enum GetPreferredDependencyDataSetFilter(ZData::IDataMeasurement* dependency) override;
    void GetDataSetInfoList(QList<DataSetInfo>& list) const override;

    // ---- ZData::ITrialMeasurement ----
    ZData::IDataMeasurement* GetCorrespondingDataMeasurement() const override;
    ZData::ITrialInfo* GetTrialInfo(const ExperimentUID& trialID) const override;
    void GetTrialList(QList<ZData::ITrialInfo*>& trials) const override;

    // ---- ZData::IDataParameterReferenceMeasurementAccess ----
    ExperimentUID GetDataSourceID() const override { return GetID(); }
    ZDataToken GetMeasurementToken() const override { return GetDataToken(); }
    ZData::IDataMeasurement* GetDataMeasurement() const override;
    ZData::IDataInfo* GetRunDataInfo(quint32 run) const override;
    ZData::ITrialInfo* GetTrialDataInfo(quint32 trial) const override;
    // A trial-parameter calculation answers the value of the run's trial.
    ZData::DataError::Enum GetValueForRun(quint32 run, ZDataValue& value) const override;
    ZData::DataError::Enum GetValueForRun(quint32 run, ZStringValue& value) const override;
    ZData::DataError::Enum GetValueForTrial(quint32 trial, ZDataValue& value) const override;
    ZData::DataError::Enum GetValueForTrial(quint32 trial, ZStringValue& value) const override;

    // ---- ZData::IAggregateDataSetOwner ----
    ZData::IDataMeasurement* GetAggregateDataSetMeasurement() const override;
    ZDataToken CreateAggregateDataSet(const ExperimentUID& id, bool hidden) override;
    int DeleteAggregateDataSet(const ExperimentUID& id) override;
    int SetAggregateDataSetUsesRunMappingForTrialData(const ExperimentUID& id, bool uses) override;
    int AddDataSetToAggregateDataSet(const ExperimentUID& id, const ExperimentUID& set) override;
    int AddDataSetsToAggregateDataSet(const ExperimentUID& id, const QList<ExperimentUID>& sets) override;
    int AddGroupDataSetsToAggregateDataSet(const ExperimentUID& id, DataGroup group) override;
    int RemoveDataSetFromAggregateDataSet(const ExperimentUID& id, const ExperimentUID& set, bool keep) override;
    int RemoveDataSetsFromAggregateDataSet(const ExperimentUID& id, const QList<ExperimentUID>& sets,
                                           bool keep) override;
    int RemoveAllDataSetsFromAggregateDataSet(const ExperimentUID& id) override;
    int RecoverDataSetFromAggregateDataSet(const ExperimentUID& id, const ExperimentUID& set) override;
    int UpdateDataSetOfAggregateDataSet(const ExperimentUID& id, const ExperimentUID& set) override;
    int SetAggregateDataSetRemoved(const ExperimentUID& id, bool removed) override;
    int AggregateDataSetContainsDataSet(const ExperimentUID& id, const ExperimentUID& set) const override;
    int GetAggregateDataSetList(const ExperimentUID& id, QList<ExperimentUID>& sets) const override;

    // ---- handlers ----
    void OnDataParameterValueChanged(ZData::IDataParameterControl& control,
                                     ZData::ZDataParameterValueChangedEventArgs& args);
    void OnDataParameterRowChanged(ZData::IDataParameterControl& control, ZData::ZDataParameterRowChangedEventArgs& args);
    void OnRunParameterRowDeleted(ZData::IDataParameterControl& control, ZData::ZDataParameterRowChangedEventArgs& args);
    void OnRunParameterRowRestored(ZData::IDataParameterControl& control,
                                   ZData::ZDataParameterRowChangedEventArgs& args);
    void OnTrialAdded(ZData::IRepository& repository, ZData::TrialEventArgs& args);
    void OnPreTrialDeleted(ZData::IRepository& repository, ZData::TrialEventArgs& args);
    void OnTrialDeleted(ZData::IRepository& repository, ZData::TrialEventArgs& args);
    void OnTrialUndeleted(ZData::IRepository& repository, ZData::TrialEventArgs& args);
    void OnRunMovedToTrial(ZData::IRepository& repository, ZData::ZRunMovedToTrialEventArgs& args);

    quint32 GetAggregateCounter() const { return mAggregateCounter; }
    ZDataSet* GetRunReferenceDataSet() const { return mRunReferenceDataSet; }
    ZDataSet* GetTrialReferenceDataSet() const { return mTrialReferenceDataSet; }
    const ZDataParameterMeasurementRunToDataInfoMap& GetRunMap() const { return mRunMap; }
    const ZDataParameterMeasurementTrialNumberToInfoMap& GetTrialMap() const { return mTrialMap; }

private:
    bool IsTrialParameter() const;
    ZData::IDataParameterReferenceMeasurementAccess* Access();
    ZData::DataParameterCacheType::Enum ReferenceCacheType() const;
    void CreateReferenceDataSets(ZData::DataParameterCacheType::Enum cacheType);
    void ConnectToEvents();
    void DisconnectFromEvents();
    void ConnectEvents(bool subscribe);
    void RefreshAllRunParameterTrialDataSets();
    void RefreshRunParameterTrialDataSet(const ExperimentUID& trialID, quint32 trial);
    void RefreshParameterReferenceDataSets();
    // Writes a value into the reference set at the point of that run or trial; nothing when there is none.
    void StoreReferenceValue(ZDataSet* set, quint32 number, const ZDataValue& value);
    void RaiseTrialEvent(ZEvent<ZData::ITrialMeasurement&, ZData::TrialEventArgs&>& event,
                         ZData::TrialEventArgs& args);
    // The stored value of a run (a run parameter) or of the run's trial; result 0 when read.
    QVariant ValueOfRun(quint32 run, int& result) const;
    // The stored value of a trial of a trial-parameter calculation; result 0 when read.
    QVariant ValueOfTrial(quint32 trial, int& result) const;

    ZData::DataSourceType::Enum mDataSourceType = ZData::DataSourceType::RunParameterCalculation;
    quint32 mAggregateCounter = 0;
    ZDataParameterMeasurementRunToDataInfoMap mRunMap;
    ZDataSet* mRunReferenceDataSet = nullptr;
    ZDataSet* mTrialReferenceDataSet = nullptr;
    ZDataParameterMeasurementTrialNumberToInfoMap mTrialMap;
    bool mConnected = false;
};
