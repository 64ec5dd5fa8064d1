#pragma once

#include "Sources/ZDataMeasurementInterfaceOf.h"
#include "Sources/ZDataParameterMeasurementOf.h"

#include <QVariant>

using ZDataParameterMeasurementBase =
    ZDataParameterMeasurementOf<ZDataMeasurementInterfaceOf<ZDataMeasurement, ZData::IDataMeasurement>>;
extern template class ZDataParameterMeasurementOf<
    ZDataMeasurementInterfaceOf<ZDataMeasurement, ZData::IDataMeasurement>>;

// One run or trial parameter of the parameter manager as a measurement
// (kinds 1014 and 1015). It keeps no values: each run (or trial) is a data set
// of one point read from the manager on request, the reference data sets show
// all values as one series, and aggregates collect chosen runs or trials. It
// follows the manager's and the repository's events so that its runs and
// trials, its series, its numeric-or-text verdict and its precision stay current.
class ZDataParameterMeasurement : public ZDataParameterMeasurementBase
{
public:
    // A trial parameter for group 2048, a run parameter otherwise.
    ZDataParameterMeasurement(ZData::DataParameter::DataGroup::Enum group, const ExperimentUID& parameter);
    // Everything else comes from Open.
    ZDataParameterMeasurement();
    ~ZDataParameterMeasurement() override;

    // ---- data source ----
    int GetSourceFamily() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override;
    bool IsUserDefined() const override { return mUserDefined; }
    bool CanSetCustomUnit() const override { return false; }
    bool CanSetGenericType() const override { return false; }
    bool CanSetBaseUnit() const override { return false; }
    bool DataSetsTrackRuns() const override { return true; }
    bool IsComputedSource() const override { return false; }
    // Read by the tests; the core never asks.
    bool IsAuxiliaryMeasurement() const override { return false; }
    // Renames the parameter too.
    void SetLongName(const QString& name) override;
    // The precision no longer follows the values.
    void SetNumberFormatter(ZNumberFormatter& formatter) override;
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

    // ---- measurement ----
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
    IndependentType GetNaturalIndependentVariableType(const ExperimentUID& id, ExperimentUID& source) const override;
    // Registers the run; a data parameter collects no samples.
    void StartCollectingData(const ExperimentUID& id, DataGroup group, unsigned int number,
                             ZData::RecordingMode::Enum mode, double countdownTime, bool countdown, double stopTime,
                             bool live) override;
    // Only run informations are deleted and recovered; other identifiers are ignored.
    void DeleteDataSet(const ExperimentUID& id, bool keep) override;
    void DeleteDataSet(const ExperimentUID& id, bool keep, ZData::DeleteRunReason::Enum reason);
    void RecoverDataSet(const ExperimentUID& id) override;
    void _NotifyDataReadFilterChanged(const ExperimentUID& id) override;
    void NotifyPendingActionExecuted(int kind) override;

    // ---- ZData::IDataParameterReferenceMeasurementAccess ----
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

    // -2 before the first check, 0 when every value is a number, else the run or trial whose value
    // is text (-1 when that row is unknown).
    // Read by the tests; the core never asks.
    qint32 GetDataTypeIndicator() const { return mDataTypeIndicator; }
    bool GetAutoDetectNumberFormat() const { return mAutoDetectNumberFormat; }

private:
    ZData::DataParameterCacheType::Enum ReferenceCacheType() const override
    {
        return ZData::DataParameterCacheType::TextRecords;
    }
    void CommonInit(ZData::DataParameter::DataGroup::Enum group, bool createReferenceSets);
    void DetermineDataTypeBasedOnNewValue(const QVariant& value, quint32 number);
    void DetermineDataTypeBasedOnNewValue(quint32 number, ZData::DataType::Enum type);
    void UpdateFixedPrecision(int decimals, bool onlyRaise);
    void RaiseDataTypeChanged(ZData::DataType::Enum oldType, ZData::DataType::Enum newType);

    bool mUserDefined = false;
    bool mAutoDetectNumberFormat = true;
    qint32 mDataTypeIndicator = -2;
};
