#pragma once

#include "Calculations/ZCalculationMeasurement.h"
#include "Sources/ZDataParameterMeasurementOf.h"

extern template class ZDataParameterMeasurementOf<ZCalculationMeasurement>;

// A calculation whose result is one value per run (kind 1016) or per trial
// (kind 1017), shown as a column of the run or trial table under the
// measurement's own id. Each computed data set's single value is written back
// into the table; around that it keeps what a data-parameter measurement
// keeps: run and trial informations, the reference series, the runs of each
// trial and the aggregates.
class ZDataParameterCalculationMeasurement : public ZDataParameterMeasurementOf<ZCalculationMeasurement>
{
public:
    ZDataParameterCalculationMeasurement(const ExperimentUID& id, ZData::DataSourceType::Enum type);
    // Everything else comes from Open.
    ZDataParameterCalculationMeasurement();
    ~ZDataParameterCalculationMeasurement() override;

    // ---- data source ----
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

    // ---- ZData::IDataParameterReferenceMeasurementAccess ----
    // A trial-parameter calculation answers the value of the run's trial.
    ZData::DataError::Enum GetValueForRun(quint32 run, ZDataValue& value) const override;
    ZData::DataError::Enum GetValueForRun(quint32 run, ZStringValue& value) const override;
    ZData::DataError::Enum GetValueForTrial(quint32 trial, ZDataValue& value) const override;
    ZData::DataError::Enum GetValueForTrial(quint32 trial, ZStringValue& value) const override;

    // ---- handlers ----
    void OnDataParameterValueChanged(Control& control, ValueArgs& args) override;
    void OnRunParameterRowDeleted(Control& control, RowArgs& args) override;
    void OnRunParameterRowRestored(Control& control, RowArgs& args) override;
    void OnTrialAdded(ZData::IRepository& repository, ZData::TrialEventArgs& args) override;
    void OnTrialDeleted(ZData::IRepository& repository, ZData::TrialEventArgs& args) override;
    void OnTrialUndeleted(ZData::IRepository& repository, ZData::TrialEventArgs& args) override;

private:
    // Stored reads for an internal calculation, the values themselves otherwise.
    ZData::DataParameterCacheType::Enum ReferenceCacheType() const override;
    // Writes a value into the reference set at the point of that run or trial; nothing when there is none.
    void StoreReferenceValue(ZDataSet* set, quint32 number, const ZDataValue& value);
};
