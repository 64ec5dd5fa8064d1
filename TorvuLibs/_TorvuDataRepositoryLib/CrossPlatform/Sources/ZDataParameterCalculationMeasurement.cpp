/*
 * Maintains a calculated parameter with one value per run or per trial. When a calculation
 * finishes, its first value is written to the parameter table; if the table refuses it and the
 * calculation is internal, the value goes into the measurement's own reference series instead.
 * Reference sets and the per-trial sets of a run parameter are then refreshed from what was
 * stored. Handlers for table rows and repository trials keep the run and trial maps in step and
 * pass the changes on as events. Many methods therefore branch twice: trial or run parameter, and
 * internal or table-backed.
 */
#include "Sources/ZDataParameterCalculationMeasurement.h"

#include "Adapters/ZDataParameterBaseAdapter.h"
#include "DataSets/ZDataSet.h"
#include "Parameters/IDataParameterControl.h"
#include "Parameters/IDataParameterRowAccessor.h"
#include "Parameters/ZDataParameterManager.h"
#include "Repository/IRepositoryTrialControl.h"
#include "Repository/ZDataRepository.h"
#include "Sources/ZDataParameterMeasurementSupport.h"
#include "Storage/ZParameterReferenceCache.h"

#include <QDomElement>

using Group = ZData::DataParameter::DataGroup;
using Kind = ZData::DataSourceType;
using ZData::DataError;
using ZData::DataSetFilter;
using CacheType = ZData::DataParameterCacheType;
using Control = ZData::IDataParameterControl;
using ValueArgs = ZData::ZDataParameterValueChangedEventArgs;
using RowArgs = ZData::ZDataParameterRowChangedEventArgs;

namespace {

const QString kDataGroup = QStringLiteral("DataGroup");
const QString kSourceType = QStringLiteral("DataMeasSourceType");
const QString kIndependentType = QStringLiteral("MeasurementIndVarType");

// The run sets of the trials, and the trial sets together with the run sets.
constexpr auto kTrialAndNormalSets = DataSetFilter::Enum(DataSetFilter::TrialSets | DataSetFilter::NormalSets);

// Can be null, so the helpers below turn a missing control into a neutral answer: NullSetID, 0 or
// an empty list. Code further down relies on this and reads run or trial 0 as "none".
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
    // Text that spells a number converts too: "12.5" gives 12.5, while "abc" or an invalid variant
    // leaves ok false.
    const double number = stored.toDouble(&ok);
    if (!ok) {
        value = ZDataValue();
        return DataError::InvalidValue;
    }
    // A stored NaN converts successfully, so an imaginary result reads back as NaN with NoError
    // and not as InvalidValue.
    value = ZDataValue(number);
    return DataError::NoError;
}

// A value the parameter table answered (result 0) as a number or as text.
DataError::Enum ReadStored(int result, const QVariant& stored, ZDataValue& value)
{
    // On a failed lookup value keeps what the caller had in it; it is emptied only when the table
    // did answer but with something that is no number.
    return result != 0 ? DataError::NoDataConnection : NumberOf(stored, value);
}

DataError::Enum ReadStored(int result, const QVariant& stored, ZStringValue& value)
{
    if (result != 0)
        return DataError::NoDataConnection;
    // Text has no invalid case: an empty cell becomes an empty string with NoError.
    value = ZStringValue(stored.toString());
    return DataError::NoError;
}

int ForceTableValue(const ExperimentUID& row, const ExperimentUID& parameter, QVariant value)
{
    // Callers take 0 as success. A missing manager gives -1 and so follows the same path as a
    // value the table refused.
    ZDataParameterManager* manager = ZDataParameterManager::Instance();
    return manager ? manager->ForceSetDataParameterValue(row, parameter, value) : -1;
}

} // namespace

// ---- construction ----

ZDataParameterCalculationMeasurement::ZDataParameterCalculationMeasurement(const ExperimentUID& id,
                                                                           ZData::DataSourceType::Enum type)
    : ZDataParameterMeasurementOf(id,
                                  type == Kind::TrialParameterCalculation ? Kind::TrialParameterCalculation
                                                                          : Kind::RunParameterCalculation,
                                  true)
{
    // By now a type other than TrialParameterCalculation has become RunParameterCalculation. The
    // reference sets and the known parameter's contents are set up before the events are
    // connected, so that handlers do not start on a half-built measurement; the per-trial sets are
    // brought up to date last.
    CreateReferenceDataSets(CacheType::NumericValues, false);
    PopulateFromKnownParameter();
    ConnectToEvents();
    RefreshAllRunParameterTrialDataSets();
}

// Creates no reference sets and connects no events. An object made this way is completed by Open,
// which does both.
ZDataParameterCalculationMeasurement::ZDataParameterCalculationMeasurement()
    : ZDataParameterMeasurementOf(ZData::NullDataSourceID, Kind::RunParameterCalculation, true)
{
}

ZDataParameterCalculationMeasurement::~ZDataParameterCalculationMeasurement() = default;

// Open uses this when it has to create the reference sets. SetInternal repeats the choice from its
// own argument, because IsInternal() still reports the old state at that point.
CacheType::Enum ZDataParameterCalculationMeasurement::ReferenceCacheType() const
{
    return IsInternal() ? CacheType::NumericStoredReads : CacheType::NumericValues;
}

void ZDataParameterCalculationMeasurement::StoreReferenceValue(ZDataSet* set, quint32 number, const ZDataValue& value)
{
    // Only an existing point is overwritten. With no set, or no point for the number, the value is
    // dropped and nothing is appended. An empty value is allowed and blanks the point.
    if (!set)
        return;
    // Run numbers have gaps and the monitoring run is far beyond the set: the point is found by its number.
    const unsigned int index = set->GetIndexOfIndependentData(ZDataValue(double(number)));
    if (index == IDataStorage::kNoIndex)
        return;
    // The point keeps the value itself: a write through its reference would change the table.
    QVector<ZDataValue> independent{ZDataValue(double(number))};
    // Both ranges hold one element. If run 7 sits at index 4, the point at index 4 is rewritten
    // with 7 as its independent value and the new result as its dependent one.
    QVector<ZDataValue> dependent{value};
    set->ModifyDataRangeAtIndex(index, independent, dependent);
}

// ---- data source ----

// Used by the tests; nothing in the core calls it.
void ZDataParameterCalculationMeasurement::SetInternal(bool internal)
{
    // The storage type follows the internal flag, so the storage is swapped only when the flag
    // really changes; repeating the current state must not replace it. The base call and the save
    // flag below run either way.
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
    // The parameter control is told the name separately under this calculation's id; the base call
    // alone would rename only the measurement.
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
    // The answer never refers to another source, so source is always reset to the null id. Ids
    // other than the two reference sets are counted by index.
    source = ZData::NullDataSourceID;
    if (id == ZData::RunParamReferenceDataSetID)
        return ZData::IndependentVariableType::RunParameterReference;
    if (id == ZData::TrialParamReferenceDataSetID)
        return ZData::IndependentVariableType::TrialParameterReference;
    return ZData::IndependentVariableType::Index;
}

ExperimentUID ZDataParameterCalculationMeasurement::GetLatestDataSetID(DataGroup group) const
{
    // Run control parameters are answered with the run reference set for both kinds of
    // calculation. Otherwise only a run parameter can have a latest set, and a trial parameter
    // yields NullSetID.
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
    // The run map comes first because a run can be known from the table without having a computed
    // data set; the base is asked only when the map has no entry.
    if (ZData::IDataInfo* run = mRunMap.GetDataInfo(group, number))
        return run;
    return ZCalculationMeasurement::GetDataInfo(group, number);
}

ZData::IDataInfo* ZDataParameterCalculationMeasurement::GetDataInfo(const ExperimentUID& id) const
{
    // Reference sets are not runs or trials, so their ids bypass the maps. For other ids the map
    // matching the parameter kind decides, with the base as fallback.
    if (id == ZData::RunParamReferenceDataSetID || id == ZData::TrialParamReferenceDataSetID)
        return ZCalculationMeasurement::GetDataInfo(id);
    ZData::IDataInfo* info = IsTrialParameter() ? mTrialMap.GetTrialInfo(id) : mRunMap.GetDataInfo(id);
    return info ? info : ZCalculationMeasurement::GetDataInfo(id);
}

void ZDataParameterCalculationMeasurement::GetDataSetList(QList<ZData::IDataInfo*>& sets, DataSetFilter filter) const
{
    sets.clear();
    // TrialSets is tested first: when its bit is set, the NormalSets bit is not looked at. Trials
    // without a set are left out.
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
        // A trial parameter has no set per trial here. Its trials are the points of one reference
        // series, so that series is the single entry, or the list stays empty without it.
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
    // The control supplies the run numbers, and only those whose computed set exists are listed. A
    // run that has not been calculated yet is therefore absent.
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
    // Counts as GetDataSetIDList lists: one reference series for a trial parameter, otherwise the
    // trials that have a set. Five trials of which three have a set give 3.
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
        // The maps can hold information for a run that has no data set behind it; such entries are
        // dropped, so the ids listed here lead to a set.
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
    // A set that exists gets the base adapter. An id without one may still name a trial or run
    // with a value in the table, and then a new adapter built on its number is returned. An id
    // that resolves to number 0 gives null.
    if (id == ZData::RunParamReferenceDataSetID || id == ZData::TrialParamReferenceDataSetID || GetDataSet(id))
        return ZCalculationMeasurement::GetDataSetAdapter(id);
    if (IsTrialParameter()) {
        const unsigned int trial = TrialNumberOf(id);
        return trial != 0 ? new ZDataParameterMeasurementTrialAdapter(this, trial) : nullptr;
    }
    const unsigned int run = RunNumberOf(id);
    return run != 0 ? new ZDataParameterMeasurementRunAdapter(this, run) : nullptr;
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
    // The other overload leaves its reason parameter unnamed and unused, so the 0 passed here has
    // no effect on the deletion.
    DeleteDataSet(id, keep, ZData::DeleteRunReason::Enum(0));
}

void ZDataParameterCalculationMeasurement::DeleteDataSet(const ExperimentUID& id, bool keep,
                                                         ZData::DeleteRunReason::Enum)
{
    // The information leaves the run map before anything is reported, so a handler that looks the
    // run up no longer finds it there. The result is null for an id the map does not know.
    ZRunParameterDataInfo* info = mRunMap.RemoveDataInfo(id, keep);
    if (ZDataSet* set = GetDataSet(id)) {
        set->ClearAllData();
        DeleteEvaluatedDataSetFromList(id, keep);
    } else if (info) {
        // Reached when the run had information but no computed set, so its removal still has to be
        // announced. The arguments carry the info pointer itself, which is why the delete below
        // must come after the event.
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
    // An id without a run number is ignored, and so is a run already in the map; otherwise a
    // second recovery would raise the event again.
    if (run == 0 || mRunMap.ContainsRun(run))
        return;
    // Information kept by DeleteDataSet is reused if there is any. Only when none was kept is a
    // new one created and assigned to the run.
    ZRunParameterDataInfo* info = mRunMap.RecoverDataInfo(run);
    if (!info) {
        info = new ZRunParameterDataInfo(this, id, run);
        mRunMap.AssignDataInfo(run, info);
    }
    ZData::ZDataSetUndeletedEventArgs args(id, info);
    RaiseDataSetRecoveredEvent(args);
}

int ZDataParameterCalculationMeasurement::RemoveAllDataSets(bool)
{
    QList<ExperimentUID> ids;
    // The base list is asked on purpose, since this class's own version would answer from the run
    // and trial maps. The ids are collected first because the loop then deletes from the list they
    // came from. Both reference sets stay.
    ZCalculationMeasurement::GetDataSetIDList(ids, DataSetFilter::AllSets);
    for (const ExperimentUID& id : qAsConst(ids))
        if (id != ZData::RunParamReferenceDataSetID && id != ZData::TrialParamReferenceDataSetID)
            DeleteEvaluatedDataSetFromList(id, false);
    // The current set may have been among those just deleted, so the pointer must not be kept.
    mCurrentDataSet = nullptr;
    return 0;
}

void ZDataParameterCalculationMeasurement::NotifyPendingActionExecuted(int kind)
{
    // Recovery actions and kinds beyond kStartComputingDataSet change nothing here. The remaining
    // kinds refresh the reference sets, but only an added set or the start of a computation goes
    // on to the current trial and its event.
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
    // The id is ignored: whichever set's read filter changed, the per-trial sets are all
    // refreshed.
    RefreshAllRunParameterTrialDataSets();
}

// ---- calculation ----

void ZDataParameterCalculationMeasurement::NotifyTrialAdded(ZDataAssociation& association, ZData::TrialEventArgs& args)
{
    // The base deals with the association first and the reference sets are refreshed afterwards,
    // so they reflect its result. The deletion and undeletion handlers below keep the same order.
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
    // An internal calculation has its reference series as the only place for its values, so
    // clearing would lose them. The others have the table to be refilled from.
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
    // Only the first value of the computed set counts. Suppose run 7 belongs to trial 3 and gives
    // 2.5: the table stores 2.5 and returns 0, the reference sets are refreshed, and then the
    // per-trial set of trial 3 is refreshed as well.
    if (computed->GetDataAtIndex(0, value) == DataError::NoError) {
        if (ForceTableValue(id, GetID(), TableValue(value)) == 0) {
            RefreshParameterReferenceDataSets();
            // Per-trial sets group the runs of a run parameter, so a trial parameter is finished
            // here.
            if (IsTrialParameter())
                return;
            const unsigned int run = RunNumberOf(id);
            Control* control = Parameters();
            // Trial 0 means the run is unknown or belongs to no trial, and then there is no
            // per-trial set to update.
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
            // The pointer alone is not enough: the set must also still be found under its id. The
            // value is stored as computed, without the conversion to NaN that TableValue makes for
            // the table.
            if (trial != 0 && mTrialReferenceDataSet && GetDataSet(ZData::TrialParamReferenceDataSetID))
                StoreReferenceValue(mTrialReferenceDataSet, trial, value);
        } else {
            const unsigned int run = RunNumberOf(id);
            if (run != 0)
                StoreReferenceValue(mRunReferenceDataSet, run, value);
        }
        return;
    }
    // A set that has points but whose first one could not be read is left alone. Only a truly
    // empty set means that the earlier result no longer holds.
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
        // An invalid variant empties the table cell, so the trial does not keep showing its
        // previous result. The refresh then carries the gap into the reference sets.
        ForceTableValue(id, GetID(), QVariant());
        RefreshParameterReferenceDataSets();
        return;
    }
    const unsigned int run = RunNumberOf(id);
    // For a run only the point in the reference set is blanked; the table is not written on this
    // path.
    if (run != 0)
        StoreReferenceValue(mRunReferenceDataSet, run, ZDataValue());
}

bool ZDataParameterCalculationMeasurement::IsTrialParameterCalculationFollowingRunData()
{
    return IsTrialParameter() && DataSetsTrackRuns();
}

bool ZDataParameterCalculationMeasurement::PrefersUsingTrialDataSets(ZData::IDataMeasurement* dependency)
{
    // All three conditions are needed: the dependency is internal, it is a trial calculation, and
    // this is a trial parameter too. A null dependency gives false.
    return dependency && dependency->IsInternal() && dependency->GetDataSourceType() == Kind::TrialParameterCalculation
           && IsTrialParameter();
}

ZData::DataSetFilter::Enum
ZDataParameterCalculationMeasurement::GetPreferredDependencyDataSetFilter(ZData::IDataMeasurement* dependency)
{
    if (!IsTrialParameter() || !dependency)
        return DataSetFilter::NormalSets;
    // A trial calculation that depends on a run parameter asks for trial sets and run sets
    // together, since run values have to be gathered by trial. Other dependencies, and a null one,
    // get the run sets only.
    return Kind::IsRunParameterDataSource(dependency->GetDataSourceType()) ? kTrialAndNormalSets
                                                                          : DataSetFilter::NormalSets;
}

// ---- ZData::IDataParameterReferenceMeasurementAccess ----

DataError::Enum ZDataParameterCalculationMeasurement::GetValueForRun(quint32 run, ZDataValue& value) const
{
    // result is set by the lookup, and 0 means the table answered. The type of value selects the
    // conversion: a stored "abc" is InvalidValue for the numeric overload but NoError with the
    // text "abc" for the string overload. The trial versions below work alike.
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

// ---- parameter-manager handlers ----

void ZDataParameterCalculationMeasurement::OnDataParameterValueChanged(Control&, ValueArgs& args)
{
    // The control reports changes of other parameters too, so those are filtered out by id.
    if (args.GetParameterID() != GetID())
        return;
    const quint32 number = quint32(args.GetGroupNumber());
    // No valid old value means the cell was empty until now, so this may be the first sign of the
    // run. ContainsRun prevents replacing information that is already there, and trials are
    // excluded because their numbers are not run numbers.
    const bool firstValue = !args.GetOldValue().isValid() || args.GetOldValue().isNull();
    if (firstValue && args.GetDataGroup() != Group::Trial && !mRunMap.ContainsRun(number))
        mRunMap.AssignDataInfo(number, new ZRunParameterDataInfo(this, args.GetRowID(), number));
    // Checked only after the map update, which must happen with or without subscribers.
    if (!DataSetSingletonValueChangedEvent.HasDelegates())
        return;
    if (args.GetDataGroup() == Group::Trial)
        mTrialMap.NotifyDataSetSingletonValueChanged(Group::Trial, number);
    else
        mRunMap.NotifyDataSetSingletonValueChanged(args.GetDataGroup(), number);
}

void ZDataParameterCalculationMeasurement::OnRunParameterRowDeleted(Control&, RowArgs& args)
{
    // Without a row there is no way to tell the trial, so only the reference sets are refreshed
    // and no trial event is raised.
    if (!args.GetRowAccessor()) {
        RefreshParameterReferenceDataSets();
        return;
    }
    ExperimentUID trialID;
    quint32 trial = 0;
    ZDataParameterMeasurementSupport::TrialOfRow(args, trialID, trial);
    // The trial's set is refreshed before the event, so subscribers that read it find the deleted
    // run's effect already applied. A row without a trial leaves trial at 0 and raises nothing.
    RefreshRunParameterTrialDataSet(trialID, trial);
    RefreshParameterReferenceDataSets();
    if (trial != 0) {
        ZData::TrialEventArgs trialArgs(trialID, trial, nullptr, true);
        RaiseTrialEvent(TrialRunRemoved, trialArgs);
    }
}

// Used by the tests; nothing in the core calls it.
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

void ZDataParameterCalculationMeasurement::OnTrialAdded(ZData::IRepository&, ZData::TrialEventArgs& args)
{
    // For a trial parameter a new trial is an entry of its own. For a run parameter it is a group
    // of runs, so its per-trial set is refreshed before subscribers hear of it.
    if (IsTrialParameter()) {
        AddTrialInfo(args);
        return;
    }
    RefreshRunParameterTrialDataSet(args.mTrialID, args.mTrialNumber);
    RaiseTrialEvent(TrialAdded, args);
}

void ZDataParameterCalculationMeasurement::OnTrialDeleted(ZData::IRepository&, ZData::TrialEventArgs& args)
{
    if (IsTrialParameter()) {
        RemoveTrialInfo(args);
        return;
    }
    RefreshRunParameterTrialDataSet(args.mTrialID, args.mTrialNumber);
    RefreshParameterReferenceDataSets();
    // New arguments are built instead of passing the repository's on: id, number and the
    // recoverable flag are copied and the third argument is null. Undeletion below does the same.
    ZData::TrialEventArgs own(args.mTrialID, args.mTrialNumber, nullptr, args.mKeepRecoverable);
    RaiseTrialEvent(TrialDeleted, own);
}

void ZDataParameterCalculationMeasurement::OnTrialUndeleted(ZData::IRepository&, ZData::TrialEventArgs& args)
{
    if (IsTrialParameter()) {
        RecoverTrialInfo(args);
        return;
    }
    RefreshRunParameterTrialDataSet(args.mTrialID, args.mTrialNumber);
    ZData::TrialEventArgs own(args.mTrialID, args.mTrialNumber, nullptr, args.mKeepRecoverable);
    RaiseTrialEvent(TrialUndeleted, own);
}

// ---- persistence ----

void ZDataParameterCalculationMeasurement::Save(QDomElement& element)
{
    // The calculation's own data sets are recomputed, not saved.
    ZDataSource::Save(element);
    // The attributes are written here because ZDataMeasurement::Save is bypassed, and with it the
    // storing of data sets as child elements.
    element.setAttribute(kDataGroup, qint64(mDataGroup));
    element.setAttribute(kSourceType, int(mDataSourceType));
    element.setAttribute(kIndependentType, mIndependentVariableType);
    SaveRunsTrialsAndAggregates(element);
}

void ZDataParameterCalculationMeasurement::Open(QDomElement& element)
{
    ZDataSource::Open(element);
    // A missing attribute keeps the present value, which is supplied as the default text.
    // ZDataMeasurement::Open differs: there it becomes 0.
    mDataGroup = element.attribute(kDataGroup, QString::number(mDataGroup)).toInt();
    // As in the constructor, whatever is not a trial calculation is treated as a run calculation,
    // a missing attribute included.
    mDataSourceType = element.attribute(kSourceType).toInt() == Kind::TrialParameterCalculation
                          ? Kind::TrialParameterCalculation
                          : Kind::RunParameterCalculation;
    mIndependentVariableType = element.attribute(kIndependentType, QString::number(mIndependentVariableType)).toInt();
    // SetInternal clears this flag for internal calculations, so one that comes from a stored
    // element is marked to be saved again.
    SetSaveFlag(true);
    OpenRunsAndTrials(element);
    // The default constructor makes no reference sets. They are created here only if neither
    // exists after the runs and trials were read, so existing ones are not made twice.
    if (!mRunReferenceDataSet && !mTrialReferenceDataSet)
        CreateReferenceDataSets(ReferenceCacheType(), false);
    // Connected only now, so that handlers start with runs, trials and reference sets in place.
    // The per-trial sets are refreshed next, and the aggregates are read after them.
    ConnectToEvents();
    RefreshAllRunParameterTrialDataSets();
    OpenAggregateDataSets(element);
}
