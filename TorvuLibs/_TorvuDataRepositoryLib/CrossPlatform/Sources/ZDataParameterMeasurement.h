#pragma once

#include "Enumerations/ZDataKinds.h"
#include "Repository/IRepositoryRunControl.h"
#include "Sources/IAggregateDataSetOwner.h"
#include "Sources/IDataParameterReferenceMeasurementAccess.h"
#include "Sources/ITrialMeasurement.h"
#include "Sources/ZDataMeasurementInterfaceOf.h"
#include "Sources/ZDataParameterMeasurementRunToDataInfoMap.h"

#include <QVariant>

namespace ZData {
class IDataParameterControl;
class IRepository;
class ZDataParameterRowChangedEventArgs;
class ZDataParameterValueChangedEventArgs;
} // namespace ZData

// One run or trial parameter of the parameter manager as a measurement
// (kinds 1014 and 1015). It keeps no values: each run (or trial) is a data set
// of one point read from the manager on request, the reference data sets show
// all values as one series, and aggregates collect chosen runs or trials. It
// follows the manager's and the repository's events so that its runs and
// trials, its series, its numeric-or-text verdict and its precision stay current.
class ZDataParameterMeasurement : public ZDataMeasurementInterfaceOf<ZDataMeasurement, ZData::IDataMeasurement>,
                                  public ZData::ITrialMeasurement,
                                  public ZData::IDataParameterReferenceMeasurementAccess,
                                  public ZData::IAggregateDataSetOwner
{
public:
    // A trial parameter for group 2048, a run parameter otherwise.
    ZDataParameterMeasurement(ZData::DataParameter::DataGroup::Enum group, const ExperimentUID& parameter);
    // Everything else comes from Open.
    ZDataParameterMeasurement();
    ~ZDataParameterMeasurement() override;

    // ---- data source ----
    ZData::DataSourceType::Enum GetDataSourceType() const override { return mDataSourceType; }
    int GetSourceFamily() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override;
    bool IsUserDefined() const override { return mUserDefined; }
    bool CanSetCustomUnit() const override { return false; }
    bool CanSetGenericType() const override { return false; }
    bool CanSetBaseUnit() const override { return false; }
    bool DataSetsTrackRuns() const override { return true; }
    bool IsComputedSource() const override { return false; }
    bool IsAuxiliaryMeasurement() const override { return false; }
    // Renames the parameter too.
    void SetLongName(const QString& name) override;
    // The precision no longer follows the values.
    void SetNumberFormatter(ZNumberFormatter& formatter) override;
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

    // ---- measurement ----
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
    IndependentType GetNaturalIndependentVariableType(const ExperimentUID& id, ExperimentUID& source) const override;
    ZData::IAggregateDataSetOwner* GetAggregateDataSetOwner() override { return this; }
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

    // -2 before the first check, 0 when every value is a number, else the run or trial whose value
    // is text (-1 when that row is unknown).
    qint32 GetDataTypeIndicator() const { return mDataTypeIndicator; }
    bool GetAutoDetectNumberFormat() const { return mAutoDetectNumberFormat; }
    quint32 GetAggregateCounter() const { return mAggregateCounter; }
    ZDataSet* GetRunReferenceDataSet() const { return mRunReferenceDataSet; }
    ZDataSet* GetTrialReferenceDataSet() const { return mTrialReferenceDataSet; }
    const ZDataParameterMeasurementRunToDataInfoMap& GetRunMap() const { return mRunMap; }
    const ZDataParameterMeasurementTrialNumberToInfoMap& GetTrialMap() const { return mTrialMap; }

private:
    bool IsTrialParameter() const;
    void CommonInit(ZData::DataParameter::DataGroup::Enum group, bool createReferenceSets);
    void CreateReferenceDataSets();
    void ConnectToEvents();
    void DisconnectFromEvents();
    void ConnectEvents(bool subscribe);
    void RefreshAllRunParameterTrialDataSets();
    void RefreshParameterReferenceDataSets();
    void RefreshRunParameterTrialDataSet(const ExperimentUID& trialID, quint32 trial);
    void DetermineDataTypeBasedOnNewValue(const QVariant& value, quint32 number);
    void DetermineDataTypeBasedOnNewValue(quint32 number, ZData::DataType::Enum type);
    void UpdateFixedPrecision(int decimals, bool onlyRaise);
    void RaiseDataTypeChanged(ZData::DataType::Enum oldType, ZData::DataType::Enum newType);
    void RaiseTrialEvent(ZEvent<ZData::ITrialMeasurement&, ZData::TrialEventArgs&>& event,
                         ZData::TrialEventArgs& args);
    static QVariant ValueOfRun(const ZDataParameterMeasurement& m, quint32 run, int& result);

    bool mUserDefined = false;
    bool mAutoDetectNumberFormat = true;
    quint32 mAggregateCounter = 0;
    ZData::DataSourceType::Enum mDataSourceType = ZData::DataSourceType::RunParameterMeasurement;
    qint32 mDataTypeIndicator = -2;
    ZDataParameterMeasurementRunToDataInfoMap mRunMap;
    ZDataParameterMeasurementTrialNumberToInfoMap mTrialMap;
    ZDataSet* mRunReferenceDataSet = nullptr;
    ZDataSet* mTrialReferenceDataSet = nullptr;
    bool mConnected = false;
};
