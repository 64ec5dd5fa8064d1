#include "Sources/ZDataParameterCalculationMeasurement.h"

#include "Adapters/ZDataParameterBaseAdapter.h"
#include "DataSets/ZAggregateDataSet.h"
#include "DataSets/ZDataSet.h"
#include "Events/ZDelegate.h"
#include "Parameters/IDataParameterControl.h"
#include "Parameters/IDataParameterRowAccessor.h"
#include "Parameters/ZDataParameterManager.h"
#include "Repository/IRepositoryTrialControl.h"
#include "Repository/ZDataRepository.h"
#include "Sources/ZDataParameterMeasurementSupport.h"
#include "Storage/ZParameterReferenceCache.h"
#include "Strings/QStringHelper.h"

#include <QDomElement>

#include <algorithm>

namespace Parameter = ZData::DataParameter;
using Group = ZData::DataParameter::DataGroup;
using Kind = ZData::DataSourceType;
using ZData::DataError;
using ZData::DataSetFilter;
using CacheType = ZData::DataParameterCacheType;
using Control = ZData::IDataParameterControl;
using ValueArgs = ZData::ZDataParameterValueChangedEventArgs;
using RowArgs = ZData::ZDataParameterRowChangedEventArgs;
using Calculated = ZDataParameterCalculationMeasurement;

namespace {

using ValueDelegate = ZTwoArgDelegate<Calculated, Calculated, Control&, ValueArgs&>;
using RowDelegate = ZTwoArgDelegate<Calculated, Calculated, Control&, RowArgs&>;
using TrialDelegate = ZTwoArgDelegate<Calculated, Calculated, ZData::IRepository&, ZData::TrialEventArgs&>;
using MovedDelegate = ZTwoArgDelegate<Calculated, Calculated, ZData::IRepository&, ZData::ZRunMovedToTrialEventArgs&>;

const QString kDataGroup = QStringLiteral("DataGroup");
const QString kSourceType = QStringLiteral("DataMeasSourceType");
const QString kIndependentType = QStringLiteral("MeasurementIndVarType");
const QString kDataSet = QStringLiteral("DataSet");

// The run sets of the trials, and the trial sets together with the run sets.
constexpr auto kTrialAndNormalSets = DataSetFilter::Enum(DataSetFilter::TrialSets | DataSetFilter::NormalSets);

Control* Parameters() { return ZData::DataParameterControl(); }

ExperimentUID TrialIDOf(unsigned int trial)
{
    Control* control = Parameters();
    return control ? control->GetTrialID(trial) : ZData::NullSetID;
}

unsigned int RunNumberOf(const ExperimentUID& id)
{
    Control* control = Parameters();
    return control ? control->GetCorrespondingRunNumber(id) : 0;
}

unsigned int TrialNumberOf(const ExperimentUID& id)
{
    Control* control = Parameters();
    return control ? control->GetCorrespondingTrialNumber(id) : 0;
}

QVector<unsigned int> TrialNumbers()
{
    Control* control = Parameters();
    return control ? control->GetListOfTrialNumbers() : QVector<unsigned int>();
}

// A computed value as the table stores it: nothing for an empty value, NaN for an imaginary one.
QVariant TableValue(const ZDataValue& value)
{
    if (value.IsEmpty())
        return QVariant();
    if (value.IsImaginary())
        return QVariant(std::numeric_limits<double>::quiet_NaN());
    return QVariant(value.GetValue());
}

// A stored table value as a number; an empty value and InvalidValue when it is none.
DataError::Enum NumberOf(const QVariant& stored, ZDataValue& value)
{
    bool ok = false;
    const double number = stored.toDouble(&ok);
    if (!ok) {
        value = ZDataValue();
        return DataError::InvalidValue;
    }
    value = ZDataValue(number);
    return DataError::NoError;
}

// A value the parameter table answered (result 0) as a number or as text.
DataError::Enum ReadStored(int result, const QVariant& stored, ZDataValue& value)
{
    return result != 0 ? DataError::NoDataConnection : NumberOf(stored, value);
}

DataError::Enum ReadStored(int result, const QVariant& stored, ZStringValue& value)
{
    if (result != 0)
        return DataError::NoDataConnection;
    value = ZStringValue(stored.toString());
    return DataError::NoError;
}

int ForceTableValue(const ExperimentUID& row, const ExperimentUID& parameter, QVariant value)
{
    ZDataParameterManager* manager = ZDataParameterManager::Instance();
    return manager ? manager->ForceSetDataParameterValue(row, parameter, value) : -1;
}

} // namespace

// ---- construction ----

ZDataParameterCalculationMeasurement::ZDataParameterCalculationMeasurement(const ExperimentUID& id,
                                                                           ZData::DataSourceType::Enum type)
    : ZCalculationMeasurement(id),
      mDataSourceType(type == Kind::TrialParameterCalculation ? Kind::TrialParameterCalculation
                                                              : Kind::RunParameterCalculation)
{
    CreateReferenceDataSets(CacheType::NumericValues);
    Control* control = Parameters();
    Parameter::Attribute::Enum attributes = Parameter::Attribute::None;
    if (control && control->GetDataParameterAttributes(GetID(), attributes) == 0) {
        if (IsTrialParameter())
            mTrialMap.PopulateFromExistingTrialParameters(Access(), GetID());
        else
            mRunMap.PopulateFromExistingRunParameters(Access(), GetID());
    }
    ConnectToEvents();
    RefreshAllRunParameterTrialDataSets();
}

ZDataParameterCalculationMeasurement::ZDataParameterCalculationMeasurement()
    : ZCalculationMeasurement(ZData::NullDataSourceID)
{
}

ZDataParameterCalculationMeasurement::~ZDataParameterCalculationMeasurement() { DisconnectFromEvents(); }

bool ZDataParameterCalculationMeasurement::IsTrialParameter() const
{
    return mDataSourceType == Kind::TrialParameterCalculation;
}

ZData::IDataParameterReferenceMeasurementAccess* ZDataParameterCalculationMeasurement::Access()
{
    return static_cast<ZData::IDataParameterReferenceMeasurementAccess*>(this);
}

CacheType::Enum ZDataParameterCalculationMeasurement::ReferenceCacheType() const
{
    return IsInternal() ? CacheType::NumericStoredReads : CacheType::NumericValues;
}

void ZDataParameterCalculationMeasurement::CreateReferenceDataSets(CacheType::Enum cacheType)
{
    mRunReferenceDataSet = ZDataParameterMeasurementSupport::CreateDataParameterReferenceDataSet(this, true, cacheType);
    if (mRunReferenceDataSet)
        AddDataSetToList(mRunReferenceDataSet);
    if (!IsTrialParameter())
        return;
    mTrialReferenceDataSet =
        ZDataParameterMeasurementSupport::CreateDataParameterReferenceDataSet(this, false, cacheType);
    if (mTrialReferenceDataSet) {
        mTrialReferenceDataSet->SetName(QStringHelper::mTrialParamReferenceDataSetName);
        AddDataSetToList(mTrialReferenceDataSet);
    }
}

void ZDataParameterCalculationMeasurement::ConnectToEvents()
{
    if (mConnected)
        return;
    mConnected = true;
    ConnectEvents(true);
}

void ZDataParameterCalculationMeasurement::DisconnectFromEvents()
{
    if (!mConnected)
        return;
    mConnected = false;
    ConnectEvents(false);
}

void ZDataParameterCalculationMeasurement::ConnectEvents(bool subscribe)
{
    if (Control* control = ZData::RunParameterControl()) {
        ConnectEvent(subscribe, control->RunParameterValueChanged,
                     ValueDelegate(this, &Calculated::OnDataParameterValueChanged));
        ConnectEvent(subscribe, control->RunParameterSetDeleted, RowDelegate(this, &Calculated::OnDataParameterRowChanged));
        ConnectEvent(subscribe, control->RunParameterSetRecovered,
                     RowDelegate(this, &Calculated::OnDataParameterRowChanged));
        if (IsTrialParameter()) {
            ConnectEvent(subscribe, control->TrialParameterValueChanged,
                         ValueDelegate(this, &Calculated::OnDataParameterValueChanged));
        } else {
            ConnectEvent(subscribe, control->RunParameterSetDeleted,
                         RowDelegate(this, &Calculated::OnRunParameterRowDeleted));
            ConnectEvent(subscribe, control->RunParameterSetRecovered,
                         RowDelegate(this, &Calculated::OnRunParameterRowRestored));
        }
    }
    if (ZData::IRepositoryTrialControl* trials = ZData::RepositoryTrialControl()) {
        ConnectEvent(subscribe, trials->TrialAdded, TrialDelegate(this, &Calculated::OnTrialAdded));
        ConnectEvent(subscribe, trials->PreTrialDeleted, TrialDelegate(this, &Calculated::OnPreTrialDeleted));
        ConnectEvent(subscribe, trials->TrialDeleted, TrialDelegate(this, &Calculated::OnTrialDeleted));
        ConnectEvent(subscribe, trials->TrialUndeleted, TrialDelegate(this, &Calculated::OnTrialUndeleted));
        ConnectEvent(subscribe, trials->RunMovedToTrial, MovedDelegate(this, &Calculated::OnRunMovedToTrial));
    }
}

// ---- the series ----

void ZDataParameterCalculationMeasurement::RefreshAllRunParameterTrialDataSets()
{
    for (unsigned int trial : TrialNumbers())
        RefreshRunParameterTrialDataSet(TrialIDOf(trial), trial);
}

void ZDataParameterCalculationMeasurement::RefreshRunParameterTrialDataSet(const ExperimentUID& trialID, quint32 trial)
{
    if (ZDataSet* set = GetDataSet(trialID)) {
        ZDataParameterMeasurementSupport::RefreshRunParameterTrialDataSet(this, set, trial);
        return;
    }
    // A row without a trial has no set of runs.
    if (trialID == ZData::NullSetID)
        return;
    const CacheType::Enum cacheType = IsInternal() ? CacheType::NumericStoredReads : CacheType::NumericValues;
    if (ZDataSet* set = ZDataParameterMeasurementSupport::CreateRunParameterTrialDataSet(this, trialID, trial, cacheType))
        AddDataSetToList(set);
}

void ZDataParameterCalculationMeasurement::RefreshParameterReferenceDataSets()
{
    ZDataParameterMeasurementSupport::RefreshDataParameterReferenceDataSets(this, mRunReferenceDataSet,
                                                                            mTrialReferenceDataSet);
}

void ZDataParameterCalculationMeasurement::StoreReferenceValue(ZDataSet* set, quint32 number, const ZDataValue& value)
{
    if (!set)
        return;
    // Run numbers have gaps and the monitoring run is far beyond the set: the point is found by its number.
    const unsigned int index = set->GetIndexOfIndependentData(ZDataValue(double(number)));
    if (index == IDataStorage::kNoIndex)
        return;
    // The point keeps the value itself: a write through its reference would change the table.
    QVector<ZDataValue> independent{ZDataValue(double(number))};
    QVector<ZDataValue> dependent{value};
    set->ModifyDataRangeAtIndex(index, independent, dependent);
}

// ---- data source ----

void ZDataParameterCalculationMeasurement::SetInternal(bool internal)
{
    if (internal != IsInternal()) {
        const CacheType::Enum cacheType = internal ? CacheType::NumericStoredReads : CacheType::NumericValues;
        for (ZDataSet* set : {mRunReferenceDataSet, mTrialReferenceDataSet}) {
            if (!set)
                continue;
            set->ReplaceStorage(new ZParameterReferenceCache(GetID(), mDataSourceType, cacheType),
                                ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, 0,
                                                                         ZData::MaxMeasurementResolution / 10.0,
                                                                         true, false));
        }
    }
    ZDataSource::SetInternal(internal);
    // An internal calculation is not saved.
    SetSaveFlag(!internal);
}

void ZDataParameterCalculationMeasurement::SetLongName(const QString& name)
{
    ZCalculationMeasurement::SetLongName(name);
    if (Control* control = Parameters())
        control->SetDataParameterName(GetID(), name);
}

// ---- measurement ----

ZData::IndependentVariableType::Enum ZDataParameterCalculationMeasurement::GetIndependentVariableType() const
{
    return IsTrialParameter() ? ZData::IndependentVariableType::TrialParameterReference
                              : ZData::IndependentVariableType::RunParameterReference;
}

ZData::IndependentVariableType::Enum ZDataParameterCalculationMeasurement::GetNaturalIndependentVariableType(
    const ExperimentUID& id, ExperimentUID& source) const
{
    source = ZData::NullDataSourceID;
    if (id == ZData::RunParamReferenceDataSetID)
        return ZData::IndependentVariableType::RunParameterReference;
    if (id == ZData::TrialParamReferenceDataSetID)
        return ZData::IndependentVariableType::TrialParameterReference;
    return ZData::IndependentVariableType::Index;
}

ZData::IDataRead* ZDataParameterCalculationMeasurement::GetData(const ExperimentUID& id) const
{
    ZData::IDataRead* read = IsTrialParameter() ? mTrialMap.GetData(id) : mRunMap.GetData(id);
    return read ? read : ZCalculationMeasurement::GetData(id);
}

ZData::IDataRead* ZDataParameterCalculationMeasurement::GetLatestData(DataGroup group) const
{
    ZData::IDataRead* read = IsTrialParameter() ? mTrialMap.GetLatestData(group) : mRunMap.GetLatestData(group);
    return read ? read : ZCalculationMeasurement::GetLatestData(group);
}

ExperimentUID ZDataParameterCalculationMeasurement::GetLatestDataSetID(DataGroup group) const
{
    if (group == Group::RunControlParameter)
        return ZData::RunParamReferenceDataSetID;
    if (!IsTrialParameter()) {
        const ExperimentUID id = mRunMap.GetLatestDataSetID(group);
        if (id != ZData::NullSetID)
            return id;
    }
    return ZData::NullSetID;
}

ZData::IDataEdit* ZDataParameterCalculationMeasurement::GetDataEdit(const ExperimentUID& id)
{
    return ZCalculationMeasurement::GetDataEdit(id);
}

ZData::IDataInfo* ZDataParameterCalculationMeasurement::GetDataInfo(DataGroup group, unsigned int number) const
{
    if (ZData::IDataInfo* run = mRunMap.GetDataInfo(group, number))
        return run;
    return ZCalculationMeasurement::GetDataInfo(group, number);
}

ZData::IDataInfo* ZDataParameterCalculationMeasurement::GetDataInfo(const ExperimentUID& id) const
{
    if (id == ZData::RunParamReferenceDataSetID || id == ZData::TrialParamReferenceDataSetID)
        return ZCalculationMeasurement::GetDataInfo(id);
    ZData::IDataInfo* info = IsTrialParameter() ? mTrialMap.GetTrialInfo(id) : mRunMap.GetDataInfo(id);
    return info ? info : ZCalculationMeasurement::GetDataInfo(id);
}

void ZDataParameterCalculationMeasurement::GetDataSetList(QList<ZData::IDataInfo*>& sets, DataSetFilter filter) const
{
    sets.clear();
    if (filter & DataSetFilter::TrialSets) {
        for (unsigned int trial : TrialNumbers())
            if (ZDataSet* set = GetDataSet(TrialIDOf(trial)))
                sets.append(set);
    } else if (filter & DataSetFilter::NormalSets) {
        if (IsTrialParameter())
            mTrialMap.GetDataSetList(sets);
        else
            mRunMap.GetDataSetList(sets);
    }
}

void ZDataParameterCalculationMeasurement::GetDataSetIDList(QList<ExperimentUID>& ids, DataSetFilter filter) const
{
    ids.clear();
    if (filter & DataSetFilter::TrialSets) {
        if (IsTrialParameter()) {
            if (mTrialReferenceDataSet)
                ids.append(ZData::TrialParamReferenceDataSetID);
            return;
        }
        for (unsigned int trial : TrialNumbers()) {
            const ExperimentUID id = TrialIDOf(trial);
            if (GetDataSet(id))
                ids.append(id);
        }
        return;
    }
    if (!(filter & DataSetFilter::NormalSets))
        return;
    if (IsTrialParameter()) {
        mTrialMap.GetDataSetIDList(ids);
        return;
    }
    if (!IsInternal()) {
        mRunMap.GetDataSetIDList(ids);
        return;
    }
    // An internal calculation is no column of the table: its runs are its computed sets.
    Control* control = Parameters();
    if (!control)
        return;
    for (unsigned int run : control->GetListOfRunParameterIDs()) {
        const ExperimentUID id = control->GetUniqueRunGroupID(run);
        if (GetDataSet(id))
            ids.append(id);
    }
}

unsigned int ZDataParameterCalculationMeasurement::GetNumberOfDataSets(DataSetFilter filter) const
{
    if (!(filter & DataSetFilter::TrialSets))
        return ZCalculationMeasurement::GetNumberOfDataSets(filter);
    if (IsTrialParameter())
        return mTrialReferenceDataSet ? 1u : ZCalculationMeasurement::GetNumberOfDataSets(filter);
    unsigned int count = 0;
    for (unsigned int trial : TrialNumbers())
        if (GetDataSet(TrialIDOf(trial)))
            ++count;
    return count;
}

void ZDataParameterCalculationMeasurement::GetDataSetInfoList(QList<DataSetInfo>& list) const
{
    list.clear();
    QList<ZData::IDataInfo*> sets;
    GetDataSetList(sets, DataSetFilter::NormalSets);
    for (ZData::IDataInfo* info : qAsConst(sets)) {
        if (!info || !GetDataSet(info->GetSetID()))
            continue;
        DataSetInfo entry;
        entry.mDataSetID = info->GetSetID();
        entry.mDataGroup = info->GetDataGroup();
        entry.mGroupNumber = info->GetDataGroupNumber();
        list.append(entry);
    }
}

ZDataAdapter* ZDataParameterCalculationMeasurement::GetDataSetAdapter(const ExperimentUID& id)
{
    if (id == ZData::RunParamReferenceDataSetID || id == ZData::TrialParamReferenceDataSetID || GetDataSet(id))
        return ZCalculationMeasurement::GetDataSetAdapter(id);
    if (IsTrialParameter()) {
        const unsigned int trial = TrialNumberOf(id);
        return trial != 0 ? new ZDataParameterMeasurementTrialAdapter(Access(), trial) : nullptr;
    }
    const unsigned int run = RunNumberOf(id);
    return run != 0 ? new ZDataParameterMeasurementRunAdapter(Access(), run) : nullptr;
}

void ZDataParameterCalculationMeasurement::StartCollectingData(const ExperimentUID& id, DataGroup group,
                                                               unsigned int number, ZData::RecordingMode::Enum mode,
                                                               double countdownTime, bool countdown, double stopTime,
                                                               bool markCollecting)
{
    ZCalculationMeasurement::StartCollectingData(id, group, number, mode, countdownTime, countdown, stopTime,
                                                 markCollecting);
    if (!IsEventFiringSuspended())
        RefreshParameterReferenceDataSets();
}

void ZDataParameterCalculationMeasurement::DeleteDataSet(const ExperimentUID& id, bool keep)
{
    DeleteDataSet(id, keep, ZData::DeleteRunReason::Enum(0));
}

void ZDataParameterCalculationMeasurement::DeleteDataSet(const ExperimentUID& id, bool keep,
                                                         ZData::DeleteRunReason::Enum)
{
    ZRunParameterDataInfo* info = mRunMap.RemoveDataInfo(id, keep);
    if (ZDataSet* set = GetDataSet(id)) {
        set->ClearAllData();
        DeleteEvaluatedDataSetFromList(id, keep);
    } else if (info) {
        ZData::ZDataSetDeletedEventArgs args(id, info, keep);
        RaiseDataSetRemovedEvent(args);
    }
    // A kept information waits in the run map for the run to come back.
    if (!keep)
        delete info;
}

void ZDataParameterCalculationMeasurement::RecoverDataSet(const ExperimentUID& id)
{
    const unsigned int run = RunNumberOf(id);
    if (run == 0 || mRunMap.ContainsRun(run))
        return;
    ZRunParameterDataInfo* info = mRunMap.RecoverDataInfo(run);
    if (!info) {
        info = new ZRunParameterDataInfo(Access(), id, run);
        mRunMap.AssignDataInfo(run, info);
    }
    ZData::ZDataSetUndeletedEventArgs args(id, info);
    RaiseDataSetRecoveredEvent(args);
}

int ZDataParameterCalculationMeasurement::RemoveAllDataSets(bool)
{
    QList<ExperimentUID> ids;
    ZCalculationMeasurement::GetDataSetIDList(ids, DataSetFilter::AllSets);
    for (const ExperimentUID& id : qAsConst(ids))
        if (id != ZData::RunParamReferenceDataSetID && id != ZData::TrialParamReferenceDataSetID)
            DeleteEvaluatedDataSetFromList(id, false);
    mCurrentDataSet = nullptr;
    return 0;
}

void ZDataParameterCalculationMeasurement::NotifyPendingActionExecuted(int kind)
{
    if (kind == kRecoverDataSetToCompute || kind > kStartComputingDataSet)
        return;
    RefreshParameterReferenceDataSets();
    if (kind != ZPendingActionItem::DataSetAdded && kind != kStartComputingDataSet)
        return;
    ZData::IRepositoryTrialControl* trials = ZData::RepositoryTrialControl();
    const unsigned int trial = trials ? trials->GetCurrentTrial() : 0;
    const ExperimentUID trialID = TrialIDOf(trial);
    RefreshRunParameterTrialDataSet(trialID, trial);
    ZData::TrialEventArgs args(trialID, trial, nullptr, false);
    RaiseTrialEvent(TrialRunAdded, args);
}

void ZDataParameterCalculationMeasurement::_NotifyDataReadFilterChanged(const ExperimentUID&)
{
    RefreshAllRunParameterTrialDataSets();
}

// ---- calculation ----

void ZDataParameterCalculationMeasurement::NotifyTrialAdded(ZDataAssociation& association, ZData::TrialEventArgs& args)
{
    ZCalculationMeasurement::NotifyTrialAdded(association, args);
    RefreshParameterReferenceDataSets();
}

void ZDataParameterCalculationMeasurement::NotifyTrialDeleted(ZDataAssociation& association,
                                                              ZData::TrialEventArgs& args)
{
    ZCalculationMeasurement::NotifyTrialDeleted(association, args);
    RefreshParameterReferenceDataSets();
}

void ZDataParameterCalculationMeasurement::NotifyTrialUndeleted(ZDataAssociation& association,
                                                                ZData::TrialEventArgs& args)
{
    ZCalculationMeasurement::NotifyTrialUndeleted(association, args);
    RefreshParameterReferenceDataSets();
}

void ZDataParameterCalculationMeasurement::InvalidateAllDataSets()
{
    if (IsInternal())
        return;
    if (mRunReferenceDataSet)
        mRunReferenceDataSet->ClearAllData();
    if (mTrialReferenceDataSet)
        mTrialReferenceDataSet->ClearAllData();
}

void ZDataParameterCalculationMeasurement::OnCalculationDataBundleCompleted(ZData::IDataBundlenD*,
                                                                           const ExperimentUID& id)
{
    ZDataSet* computed = GetDataSet(id);
    if (!computed)
        return;
    ZDataValue value;
    if (computed->GetDataAtIndex(0, value) == DataError::NoError) {
        if (ForceTableValue(id, GetID(), TableValue(value)) == 0) {
            RefreshParameterReferenceDataSets();
            if (IsTrialParameter())
                return;
            const unsigned int run = RunNumberOf(id);
            Control* control = Parameters();
            const unsigned int trial = run != 0 && control ? control->GetCorrespondingTrialNumberForRunNumber(run) : 0;
            if (trial != 0)
                RefreshRunParameterTrialDataSet(TrialIDOf(trial), trial);
            return;
        }
        // Not a column of the table: an internal calculation keeps its values in its own series.
        if (!IsInternal())
            return;
        if (IsTrialParameter()) {
            const unsigned int trial = TrialNumberOf(id);
            if (trial != 0 && mTrialReferenceDataSet && GetDataSet(ZData::TrialParamReferenceDataSetID))
                StoreReferenceValue(mTrialReferenceDataSet, trial, value);
        } else {
            const unsigned int run = RunNumberOf(id);
            if (run != 0)
                StoreReferenceValue(mRunReferenceDataSet, run, value);
        }
        return;
    }
    if (computed->GetDataSize() != 0)
        return;
    // Nothing was computed.
    if (IsInternal()) {
        const unsigned int trial = IsTrialParameter() ? TrialNumberOf(id) : 0;
        if (trial != 0 && mTrialReferenceDataSet && GetDataSet(ZData::TrialParamReferenceDataSetID))
            StoreReferenceValue(mTrialReferenceDataSet, trial, ZDataValue());
        return;
    }
    if (IsTrialParameter()) {
        ForceTableValue(id, GetID(), QVariant());
        RefreshParameterReferenceDataSets();
        return;
    }
    const unsigned int run = RunNumberOf(id);
    if (run != 0)
        StoreReferenceValue(mRunReferenceDataSet, run, ZDataValue());
}

bool ZDataParameterCalculationMeasurement::IsTrialParameterCalculationFollowingRunData()
{
    return IsTrialParameter() && DataSetsTrackRuns();
}

bool ZDataParameterCalculationMeasurement::PrefersUsingTrialDataSets(ZData::IDataMeasurement* dependency)
{
    return dependency && dependency->IsInternal() && dependency->GetDataSourceType() == Kind::TrialParameterCalculation
           && IsTrialParameter();
}

ZData::DataSetFilter::Enum
ZDataParameterCalculationMeasurement::GetPreferredDependencyDataSetFilter(ZData::IDataMeasurement* dependency)
{
    if (!IsTrialParameter() || !dependency)
        return DataSetFilter::NormalSets;
    return Kind::IsRunParameterDataSource(dependency->GetDataSourceType()) ? kTrialAndNormalSets
                                                                          : DataSetFilter::NormalSets;
}

// ---- ZData::ITrialMeasurement ----

ZData::IDataMeasurement* ZDataParameterCalculationMeasurement::GetCorrespondingDataMeasurement() const
{
    return const_cast<Calculated*>(this);
}

ZData::ITrialInfo* ZDataParameterCalculationMeasurement::GetTrialInfo(const ExperimentUID& trialID) const
{
    return mTrialMap.GetTrialInfo(trialID);
}

void ZDataParameterCalculationMeasurement::GetTrialList(QList<ZData::ITrialInfo*>& trials) const
{
    trials.clear();
    mTrialMap.GetTrialList(trials);
}

// ---- ZData::IDataParameterReferenceMeasurementAccess ----

ZData::IDataMeasurement* ZDataParameterCalculationMeasurement::GetDataMeasurement() const
{
    return const_cast<Calculated*>(this);
}

ZData::IDataInfo* ZDataParameterCalculationMeasurement::GetRunDataInfo(quint32 run) const
{
    return GetDataInfo(Group::Run, run);
}

ZData::ITrialInfo* ZDataParameterCalculationMeasurement::GetTrialDataInfo(quint32 trial) const
{
    return mTrialMap.GetTrialInfo(Group::Trial, trial);
}

QVariant ZDataParameterCalculationMeasurement::ValueOfRun(quint32 run, int& result) const
{
    QVariant value;
    result = 1;
    Control* control = Parameters();
    if (!control)
        return value;
    // A trial parameter's run shows the value of the trial it belongs to.
    if (IsTrialParameter())
        result = control->GetTrialParameterValue(value, control->GetCorrespondingTrialNumberForRunNumber(run), GetID());
    else
        result = control->GetRunParameterValue(value, run, GetID());
    return value;
}

QVariant ZDataParameterCalculationMeasurement::ValueOfTrial(quint32 trial, int& result) const
{
    QVariant value;
    result = 1;
    Control* control = Parameters();
    if (IsTrialParameter() && control)
        result = control->GetTrialParameterValue(value, trial, GetID());
    return value;
}

DataError::Enum ZDataParameterCalculationMeasurement::GetValueForRun(quint32 run, ZDataValue& value) const
{
    int result = 0;
    const QVariant stored = ValueOfRun(run, result);
    return ReadStored(result, stored, value);
}

DataError::Enum ZDataParameterCalculationMeasurement::GetValueForRun(quint32 run, ZStringValue& value) const
{
    int result = 0;
    const QVariant stored = ValueOfRun(run, result);
    return ReadStored(result, stored, value);
}

DataError::Enum ZDataParameterCalculationMeasurement::GetValueForTrial(quint32 trial, ZDataValue& value) const
{
    int result = 0;
    const QVariant stored = ValueOfTrial(trial, result);
    return ReadStored(result, stored, value);
}

DataError::Enum ZDataParameterCalculationMeasurement::GetValueForTrial(quint32 trial, ZStringValue& value) const
{
    int result = 0;
    const QVariant stored = ValueOfTrial(trial, result);
    return ReadStored(result, stored, value);
}

// ---- ZData::IAggregateDataSetOwner ----

ZData::IDataMeasurement* ZDataParameterCalculationMeasurement::GetAggregateDataSetMeasurement() const
{
    return const_cast<Calculated*>(this);
}

ZDataToken ZDataParameterCalculationMeasurement::CreateAggregateDataSet(const ExperimentUID& id, bool hidden)
{
    ++mAggregateCounter;
    ZAggregateDataSet* set = ZDataParameterMeasurementSupport::CreateAggregateDataSet(this, id, mAggregateCounter,
                                                                                      hidden);
    if (!set)
        return ZDataToken(ZData::NullDataSourceID, ZData::NullSetID, Kind::Enum(0), ZData::UnitType::Enum(-1));
    AddDataSetToList(set);
    return set->GetDataToken();
}

int ZDataParameterCalculationMeasurement::DeleteAggregateDataSet(const ExperimentUID& id)
{
    if (!GetDataSet(id))
        return 16;
    DeleteDataSetFromList(id, false);
    return 0;
}

int ZDataParameterCalculationMeasurement::SetAggregateDataSetUsesRunMappingForTrialData(const ExperimentUID& id,
                                                                                        bool uses)
{
    return ZDataParameterMeasurementSupport::SetAggregateDataSetUsesRunMappingForTrialData(this, id, uses);
}

int ZDataParameterCalculationMeasurement::AddDataSetToAggregateDataSet(const ExperimentUID& id,
                                                                       const ExperimentUID& set)
{
    return ZDataParameterMeasurementSupport::AddDataSetToAggregateDataSet(this, id, set);
}

int ZDataParameterCalculationMeasurement::AddDataSetsToAggregateDataSet(const ExperimentUID& id,
                                                                        const QList<ExperimentUID>& sets)
{
    return ZDataParameterMeasurementSupport::AddDataSetsToAggregateDataSet(this, id, sets);
}

int ZDataParameterCalculationMeasurement::AddGroupDataSetsToAggregateDataSet(const ExperimentUID& id, DataGroup group)
{
    return ZDataParameterMeasurementSupport::AddGroupDataSetsToAggregateDataSet(this, id, group);
}

int ZDataParameterCalculationMeasurement::RemoveDataSetFromAggregateDataSet(const ExperimentUID& id,
                                                                            const ExperimentUID& set, bool keep)
{
    return ZDataParameterMeasurementSupport::RemoveDataSetFromAggregateDataSet(this, id, set, keep);
}

int ZDataParameterCalculationMeasurement::RemoveDataSetsFromAggregateDataSet(const ExperimentUID& id,
                                                                             const QList<ExperimentUID>& sets,
                                                                             bool keep)
{
    return ZDataParameterMeasurementSupport::RemoveDataSetsFromAggregateDataSet(this, id, sets, keep);
}

int ZDataParameterCalculationMeasurement::RemoveAllDataSetsFromAggregateDataSet(const ExperimentUID& id)
{
    return ZDataParameterMeasurementSupport::RemoveAllDataSetsFromAggregateDataSet(this, id);
}

int ZDataParameterCalculationMeasurement::RecoverDataSetFromAggregateDataSet(const ExperimentUID& id,
                                                                             const ExperimentUID& set)
{
    return ZDataParameterMeasurementSupport::RecoverDataSetFromAggregateDataSet(this, id, set);
}

int ZDataParameterCalculationMeasurement::UpdateDataSetOfAggregateDataSet(const ExperimentUID& id,
                                                                          const ExperimentUID& set)
{
    return ZDataParameterMeasurementSupport::UpdateDataSetOfAggregateDataSet(this, id, set);
}

int ZDataParameterCalculationMeasurement::SetAggregateDataSetRemoved(const ExperimentUID& id, bool removed)
{
    return ZDataParameterMeasurementSupport::SetAggregateDataSetRemoved(this, id, removed);
}

int ZDataParameterCalculationMeasurement::AggregateDataSetContainsDataSet(const ExperimentUID& id,
                                                                          const ExperimentUID& set) const
{
    return ZDataParameterMeasurementSupport::AggregateDataSetContainsDataSet(this, id, set);
}

int ZDataParameterCalculationMeasurement::GetAggregateDataSetList(const ExperimentUID& id,
                                                                  QList<ExperimentUID>& sets) const
{
    return ZDataParameterMeasurementSupport::GetAggregateDataSetList(this, id, sets);
}

// ---- parameter-manager handlers ----

void ZDataParameterCalculationMeasurement::OnDataParameterValueChanged(Control&, ValueArgs& args)
{
    if (args.GetParameterID() != GetID())
        return;
    const quint32 number = quint32(args.GetGroupNumber());
    const bool firstValue = !args.GetOldValue().isValid() || args.GetOldValue().isNull();
    if (firstValue && args.GetDataGroup() != Group::Trial && !mRunMap.ContainsRun(number))
        mRunMap.AssignDataInfo(number, new ZRunParameterDataInfo(Access(), args.GetRowID(), number));
    if (!DataSetSingletonValueChangedEvent.HasDelegates())
        return;
    if (args.GetDataGroup() == Group::Trial)
        mTrialMap.NotifyDataSetSingletonValueChanged(Group::Trial, number);
    else
        mRunMap.NotifyDataSetSingletonValueChanged(args.GetDataGroup(), number);
}

void ZDataParameterCalculationMeasurement::OnDataParameterRowChanged(Control&, RowArgs&)
{
    RefreshParameterReferenceDataSets();
}

void ZDataParameterCalculationMeasurement::OnRunParameterRowDeleted(Control&, RowArgs& args)
{
    if (!args.GetRowAccessor()) {
        RefreshParameterReferenceDataSets();
        return;
    }
    ExperimentUID trialID;
    quint32 trial = 0;
    ZDataParameterMeasurementSupport::TrialOfRow(args, trialID, trial);
    RefreshRunParameterTrialDataSet(trialID, trial);
    RefreshParameterReferenceDataSets();
    if (trial != 0) {
        ZData::TrialEventArgs trialArgs(trialID, trial, nullptr, true);
        RaiseTrialEvent(TrialRunRemoved, trialArgs);
    }
}

void ZDataParameterCalculationMeasurement::OnRunParameterRowRestored(Control&, RowArgs& args)
{
    ExperimentUID trialID;
    quint32 trial = 0;
    if (args.GetRowAccessor()) {
        ZDataParameterMeasurementSupport::TrialOfRow(args, trialID, trial);
        RefreshRunParameterTrialDataSet(trialID, trial);
    }
    RefreshParameterReferenceDataSets();
    // Told also for a row that carries no trial.
    ZData::TrialEventArgs trialArgs(trialID, trial, nullptr, false);
    RaiseTrialEvent(TrialRunAdded, trialArgs);
}

// ---- repository trial handlers ----

void ZDataParameterCalculationMeasurement::RaiseTrialEvent(
    ZEvent<ZData::ITrialMeasurement&, ZData::TrialEventArgs&>& event, ZData::TrialEventArgs& args)
{
    if (event.HasDelegates())
        event.Raise(*static_cast<ZData::ITrialMeasurement*>(this), args);
}

void ZDataParameterCalculationMeasurement::OnTrialAdded(ZData::IRepository&, ZData::TrialEventArgs& args)
{
    if (IsTrialParameter()) {
        if (mTrialMap.ContainsTrial(args.mTrialNumber))
            return;
        auto* info = new ZTrialParameterTrialInfo(Access(), args.mTrialID, args.mTrialNumber);
        mTrialMap.AssignDataInfo(args.mTrialNumber, info);
        ZData::TrialEventArgs own(args.mTrialID, args.mTrialNumber, info, args.mKeepRecoverable);
        RaiseTrialEvent(TrialAdded, own);
        return;
    }
    RefreshRunParameterTrialDataSet(args.mTrialID, args.mTrialNumber);
    RaiseTrialEvent(TrialAdded, args);
}

void ZDataParameterCalculationMeasurement::OnPreTrialDeleted(ZData::IRepository&, ZData::TrialEventArgs& args)
{
    if (!IsTrialParameter()) {
        RaiseTrialEvent(PreTrialDeleted, args);
        return;
    }
    ZData::ITrialInfo* info = mTrialMap.GetTrialInfo(args.mTrialID);
    if (!info)
        return;
    ZData::TrialEventArgs own(args.mTrialID, args.mTrialNumber, info, args.mKeepRecoverable);
    RaiseTrialEvent(PreTrialDeleted, own);
}

void ZDataParameterCalculationMeasurement::OnTrialDeleted(ZData::IRepository&, ZData::TrialEventArgs& args)
{
    if (IsTrialParameter()) {
        ZTrialParameterTrialInfo* info = mTrialMap.RemoveTrialInfo(args.mTrialID, args.mKeepRecoverable);
        if (!info)
            return;
        ZData::TrialEventArgs own(args.mTrialID, args.mTrialNumber, info, args.mKeepRecoverable);
        RaiseTrialEvent(TrialDeleted, own);
        if (!args.mKeepRecoverable)
            delete info;
        return;
    }
    RefreshRunParameterTrialDataSet(args.mTrialID, args.mTrialNumber);
    RefreshParameterReferenceDataSets();
    ZData::TrialEventArgs own(args.mTrialID, args.mTrialNumber, nullptr, args.mKeepRecoverable);
    RaiseTrialEvent(TrialDeleted, own);
}

void ZDataParameterCalculationMeasurement::OnTrialUndeleted(ZData::IRepository&, ZData::TrialEventArgs& args)
{
    if (IsTrialParameter()) {
        ZTrialParameterTrialInfo* info = mTrialMap.RecoverTrialInfo(args.mTrialNumber);
        if (!info && !mTrialMap.ContainsTrial(args.mTrialNumber)) {
            info = new ZTrialParameterTrialInfo(Access(), args.mTrialID, args.mTrialNumber);
            mTrialMap.AssignDataInfo(args.mTrialNumber, info);
        }
        if (!info)
            info = static_cast<ZTrialParameterTrialInfo*>(mTrialMap.GetTrialInfo(Group::Trial, args.mTrialNumber));
        ZData::TrialEventArgs own(args.mTrialID, args.mTrialNumber, info, args.mKeepRecoverable);
        RaiseTrialEvent(TrialUndeleted, own);
        return;
    }
    RefreshRunParameterTrialDataSet(args.mTrialID, args.mTrialNumber);
    ZData::TrialEventArgs own(args.mTrialID, args.mTrialNumber, nullptr, args.mKeepRecoverable);
    RaiseTrialEvent(TrialUndeleted, own);
}

void ZDataParameterCalculationMeasurement::OnRunMovedToTrial(ZData::IRepository&,
                                                             ZData::ZRunMovedToTrialEventArgs& args)
{
    RefreshParameterReferenceDataSets();
    if (IsTrialParameter())
        return;
    RefreshRunParameterTrialDataSet(TrialIDOf(args.mPreviousTrialNumber), args.mPreviousTrialNumber);
    RefreshRunParameterTrialDataSet(TrialIDOf(args.mNewTrialNumber), args.mNewTrialNumber);
}

// ---- persistence ----

void ZDataParameterCalculationMeasurement::Save(QDomElement& element)
{
    // The calculation's own data sets are recomputed, not saved.
    ZDataSource::Save(element);
    element.setAttribute(kDataGroup, qint64(mDataGroup));
    element.setAttribute(kSourceType, int(mDataSourceType));
    element.setAttribute(kIndependentType, mIndependentVariableType);
    if (IsTrialParameter())
        mTrialMap.Save(element);
    else
        mRunMap.Save(element);
    ZDataParameterMeasurementSupport::SaveAggregateDataSets(this, element);
}

void ZDataParameterCalculationMeasurement::Open(QDomElement& element)
{
    ZDataSource::Open(element);
    mDataGroup = element.attribute(kDataGroup, QString::number(mDataGroup)).toInt();
    mDataSourceType = element.attribute(kSourceType).toInt() == Kind::TrialParameterCalculation
                          ? Kind::TrialParameterCalculation
                          : Kind::RunParameterCalculation;
    mIndependentVariableType = element.attribute(kIndependentType, QString::number(mIndependentVariableType)).toInt();
    SetSaveFlag(true);
    if (IsTrialParameter()) {
        mTrialMap.PopulateFromExistingTrialParameters(Access(), GetID());
        mTrialMap.Open(element);
    } else {
        mRunMap.PopulateFromExistingRunParameters(Access(), GetID());
        mRunMap.Open(element);
    }
    if (!mRunReferenceDataSet && !mTrialReferenceDataSet)
        CreateReferenceDataSets(ReferenceCacheType());
    ConnectToEvents();
    RefreshAllRunParameterTrialDataSets();
    for (QDomElement child = element.firstChildElement(kDataSet); !child.isNull();
         child = child.nextSiblingElement(kDataSet)) {
        auto* set = new ZAggregateDataSet(this);
        set->Open(child);
        mAggregateCounter = std::max(mAggregateCounter, set->GetDataGroupNumber());
        AddDataSetToList(set);
    }
}
