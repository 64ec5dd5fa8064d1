#pragma once

#include "Enumerations/ZDataKinds.h"
#include "Enumerations/ZDataParameter.h"
#include "Repository/IRepositoryRunControl.h"
#include "Sources/IAggregateDataSetOwner.h"
#include "Sources/IDataParameterReferenceMeasurementAccess.h"
#include "Sources/ITrialMeasurement.h"
#include "Sources/ZDataParameterMeasurementRunToDataInfoMap.h"

#include <QVariant>

class QDomElement;
class ZDataSet;

namespace ZData {
class IDataParameterControl;
class IRepository;
class ZDataParameterRowChangedEventArgs;
class ZDataParameterValueChangedEventArgs;
} // namespace ZData

// What the two measurements of a data parameter share, the data-parameter
// measurement and the calculated data parameter: the run and trial
// informations, the reference series, the runs of each trial, the aggregates,
// the trial accessors and the hook-up to the parameter manager's and the
// repository's events. Base is the measurement each one is; the concrete
// measurement handles value changes, run rows and the run side of the trial
// events, and does its own saving and opening around the shared parts.
// Instantiated for the two bases in its source file.
template <class Base>
class ZDataParameterMeasurementOf : public Base,
                                    public ZData::ITrialMeasurement,
                                    public ZData::IDataParameterReferenceMeasurementAccess,
                                    public ZData::IAggregateDataSetOwner
{
public:
    using DataGroup = ZData::DataParameter::DataGroup::Enum;
    using Control = ZData::IDataParameterControl;
    using ValueArgs = ZData::ZDataParameterValueChangedEventArgs;
    using RowArgs = ZData::ZDataParameterRowChangedEventArgs;

    // everyRowRefreshes: run-row deletions and recoveries also refresh the reference sets of a run parameter.
    ZDataParameterMeasurementOf(const ExperimentUID& id, ZData::DataSourceType::Enum type, bool everyRowRefreshes);
    ~ZDataParameterMeasurementOf() override;

    ZData::DataSourceType::Enum GetDataSourceType() const override { return mDataSourceType; }
    ZData::IDataRead* GetData(const ExperimentUID& id) const override;
    ZData::IDataRead* GetLatestData(DataGroup group) const override;
    ZData::IAggregateDataSetOwner* GetAggregateDataSetOwner() override { return this; }

    // ---- ZData::ITrialMeasurement ----
    ZData::IDataMeasurement* GetCorrespondingDataMeasurement() const override;
    ZData::ITrialInfo* GetTrialInfo(const ExperimentUID& trialID) const override;
    void GetTrialList(QList<ZData::ITrialInfo*>& trials) const override;

    // ---- ZData::IDataParameterReferenceMeasurementAccess ----
    ExperimentUID GetDataSourceID() const override { return this->GetID(); }
    ZDataToken GetMeasurementToken() const override { return this->GetDataToken(); }
    ZData::IDataMeasurement* GetDataMeasurement() const override;
    ZData::IDataInfo* GetRunDataInfo(quint32 run) const override;
    ZData::ITrialInfo* GetTrialDataInfo(quint32 trial) const override;

    // ---- ZData::IAggregateDataSetOwner ----
    ZData::IDataMeasurement* GetAggregateDataSetMeasurement() const override;
    ZDataToken CreateAggregateDataSet(const ExperimentUID& id, bool hidden) override;
    // Part of the operations this class offers; only the tests call it today.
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
    virtual void OnDataParameterValueChanged(Control& control, ValueArgs& args) = 0;
    void OnDataParameterRowChanged(Control& control, RowArgs& args);
    virtual void OnRunParameterRowDeleted(Control& control, RowArgs& args) = 0;
    virtual void OnRunParameterRowRestored(Control& control, RowArgs& args) = 0;
    virtual void OnTrialAdded(ZData::IRepository& repository, ZData::TrialEventArgs& args) = 0;
    void OnPreTrialDeleted(ZData::IRepository& repository, ZData::TrialEventArgs& args);
    virtual void OnTrialDeleted(ZData::IRepository& repository, ZData::TrialEventArgs& args) = 0;
    virtual void OnTrialUndeleted(ZData::IRepository& repository, ZData::TrialEventArgs& args) = 0;
    void OnRunMovedToTrial(ZData::IRepository& repository, ZData::ZRunMovedToTrialEventArgs& args);

    // Read by the tests; the core never asks.
    quint32 GetAggregateCounter() const { return mAggregateCounter; }
    ZDataSet* GetRunReferenceDataSet() const { return mRunReferenceDataSet; }
    ZDataSet* GetTrialReferenceDataSet() const { return mTrialReferenceDataSet; }

protected:
    bool IsTrialParameter() const;
    // The cache of the series made after construction.
    virtual ZData::DataParameterCacheType::Enum ReferenceCacheType() const = 0;
    // namedRunSet: the runs' reference set gets its name too (the trials' always does).
    void CreateReferenceDataSets(ZData::DataParameterCacheType::Enum cacheType, bool namedRunSet);
    // Fills the run or trial informations from the parameter's rows, when the manager knows the parameter.
    void PopulateFromKnownParameter();
    void ConnectToEvents();
    void DisconnectFromEvents();
    void RefreshAllRunParameterTrialDataSets();
    void RefreshRunParameterTrialDataSet(const ExperimentUID& trialID, quint32 trial);
    void RefreshParameterReferenceDataSets();
    void RaiseTrialEvent(ZEvent<ZData::ITrialMeasurement&, ZData::TrialEventArgs&>& event,
                         ZData::TrialEventArgs& args);
    // The trial-parameter side of the repository's trial events: a trial information per trial.
    void AddTrialInfo(ZData::TrialEventArgs& args);
    void RemoveTrialInfo(ZData::TrialEventArgs& args);
    void RecoverTrialInfo(ZData::TrialEventArgs& args);
    // The stored value of a run (a run parameter) or of the run's trial; result 0 when read.
    QVariant ValueOfRun(quint32 run, int& result) const;
    // The stored value of a trial of a trial parameter; result 0 when read.
    QVariant ValueOfTrial(quint32 trial, int& result) const;
    // The run or trial informations from the parameter's rows, then their saved symbols.
    void OpenRunsAndTrials(QDomElement& element);
    void OpenAggregateDataSets(QDomElement& element);
    void SaveRunsTrialsAndAggregates(QDomElement& element);

    ZData::DataSourceType::Enum mDataSourceType;
    quint32 mAggregateCounter = 0;
    ZDataParameterMeasurementRunToDataInfoMap mRunMap;
    ZDataParameterMeasurementTrialNumberToInfoMap mTrialMap;
    ZDataSet* mRunReferenceDataSet = nullptr;
    ZDataSet* mTrialReferenceDataSet = nullptr;

private:
    void ConnectEvents(bool subscribe);

    const bool mEveryRowRefreshes;
    bool mConnected = false;
};
