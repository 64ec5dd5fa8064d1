/*
 * Chooses which data sets a calculation should have and brings the existing ones in line with that
 * choice. IdentifyOldDataSetsToCompute derives the wanted sets from the dependencies into
 * mDataSetInfoList; PrepareDataSetsForComputation then merges that list with the existing sets,
 * reusing, creating or removing them and preparing a bundle for those it computes. Finite and
 * model calculations bypass this and keep one set, set up by PrepareOneDataSet. The storage
 * helpers pick index, interval or buffer storage, relying on the processing info of the set, so a
 * bundle has to be prepared before storage is corrected.
 */
#include "Calculations/ZCalculationMeasurement.h"

#include "Bundles/IBundleDetail.h"
#include "Bundles/IDataBundlenD.h"
#include "DataSets/IDataInfo.h"
#include "DataSets/ZDataSet.h"
#include "Evaluation/ZCalcEvaluationData.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Model/ICalculationExpression.h"
#include "Parameters/IDataParameterControl.h"
#include "Repository/IRepository.h"
#include "Repository/ZDataRepository.h"
#include "Storage/ZEvaluationCache.h"
#include "Storage/ZModelRangeCache.h"

#include <algorithm>

using Group = ZData::DataParameter::DataGroup;

namespace {

// Yields null both without a repository and for an id the repository does not resolve, so callers
// need just one check.
ZData::IDataMeasurement* MeasurementOf(const ExperimentUID& id)
{
    ZData::IRepository* repository = ZData::Repository();
    return repository ? repository->GetDataMeasurement(id) : nullptr;
}

// Used for the buffer storages made by _CreateStorage and _CorrectStorage; ConstructFiniteDataSet
// passes 1.0 in the same position.
constexpr double kStorageTolerance = 1e-9;

// Evaluates each index of [first, last] and hands every point that evaluated cleanly to write.
template <typename Write>
void WriteEvaluatedRange(ZCalculationSupport::ICalculationExpression* expression, bool timerMode, ZDataSet* set,
                         ZData::IDataBundlenD* bundle, unsigned int first, unsigned int last, Write write)
{
    if (!set || !expression)
        return;
    for (unsigned int i = first; i <= last; ++i) {
        ZDataPoint2D point;
        // Only a result of 0 is written. Any other result skips that index and the loop goes on,
        // unlike AppendDataSetOverRange, which stops at 3 or above.
        if (expression->OnEvaluate(set->GetSetID(), i, bundle, nullptr, timerMode, point) == 0)
            write(i, point);
        // Leaving here instead of through the loop condition matters when last is the largest
        // unsigned value: i would wrap to 0 and the loop would never end.
        if (i == last)
            break;
    }
}

} // namespace

// Given to a new set by PrepareOneDataSet when the data group is Model.
QString ZCalculationMeasurement::sModelDataSetDefaultName = QStringLiteral("!Model!");
// The fallback of NameDataSet when the master dependency offers no name to copy.
QString ZCalculationMeasurement::sSetDataSetDefaultName = QStringLiteral("!Set!");

// ---- the choice of data sets ----

void ZCalculationMeasurement::IdentifyOldDataSetsToCompute(bool keepExisting)
{
    // Without dependencies or an expression nothing is wanted, and preparation then removes the
    // existing sets except the stored ones.
    if (mDataDependencies.isEmpty() || !mCalculationExpression)
        return;
    // A dependency tied to a set that its measurement no longer has cannot be computed, so no set
    // is requested at all.
    if (mCalculationExpression->SomeDependenciesHaveSpecifiedRuns() && !SpecifiedMeasurementDataSetsExist())
        return;

    // When every dependency is tied to one set there is exactly one result, whatever number of
    // sets the measurements hold. It is requested as group number 1, under the id of the only
    // existing set if that is to be kept, else under an unassociated id.
    if (mCalculationExpression->AllDependenciesHaveSpecifiedRuns() || AllDependenciesEffectivelyHaveSpecifiedRuns()) {
        DataSetInfo info;
        QList<ExperimentUID> own;
        GetDataSetIDList(own, ZData::DataSetFilter::NormalSets);
        if (keepExisting && own.size() == 1)
            info.mDataSetID = own.first();
        else
            GetUnassociatedDataSetID(info.mDataSetID);
        info.mDataGroup = GetDataGroup();
        info.mGroupNumber = 1;
        mDataSetInfoList.append(info);
        return;
    }

    auto appendSetsOf = [this](ZData::IDataMeasurement* m, const QList<ExperimentUID>& ids) {
        for (const ExperimentUID& id : ids) {
            // Ids the measurement lists without information are skipped.
            if (ZData::IDataInfo* info = m->GetDataInfo(id))
                mDataSetInfoList.append({id, info->GetDataGroup(), info->GetDataGroupNumber()});
        }
    };

    // A single dependency gives one result set for each of its sets that passes the preferred
    // filter. Only an aligned calculation with master index 0 needs the id map instead.
    if (mDataDependencies.size() == 1) {
        if (!mUEDAligned || mMasterDependencyIndex != 0) {
            if (ZData::IDataMeasurement* m = MeasurementOf(mDataDependencies.first().mDataSourceID)) {
                QList<ExperimentUID> ids;
                m->GetDataSetIDList(ids, GetPreferredDependencyDataSetFilter(m));
                appendSetsOf(m, ids);
            }
        } else {
            ConstructDataSetInfoAndDependencyDataSetIDMapForNRTUED(0);
        }
        return;
    }

    // Works on a local copy; the fallbacks below do not write mMasterDependencyIndex, which the
    // naming code still reads as -1.
    int master = mMasterDependencyIndex;
    if (mDataSetsTrackRuns) {
        if (master == -1)
            master = std::max(FindRunTrackedDependencyIndex(), 0);
        if (mRunAlignedNonRunTrackedUED) {
            ConstructDataSetInfoAndDependencyDataSetIDMapForRunsAndNRTUED(master);
            return;
        }
        QList<ExperimentUID> runs;
        // Only runs common to the dependencies can be computed; the master then supplies the group
        // and number for each of them.
        FindCommonRuns(master, runs);
        if (master < mDataDependencies.size())
            if (ZData::IDataMeasurement* m = MeasurementOf(mDataDependencies.at(master).mDataSourceID))
                appendSetsOf(m, runs);
        return;
    }
    if (master == -1)
        master = std::max(FindNonSingleSetDependencyIndex(), 0);
    if (mUEDAligned) {
        ConstructDataSetInfoAndDependencyDataSetIDMapForNRTUED(master);
        return;
    }
    if (master >= mDataDependencies.size())
        return;
    ZData::IDataMeasurement* m = MeasurementOf(mDataDependencies.at(master).mDataSourceID);
    if (!m)
        return;
    // The master's sets shape the result: each listed id that the master has information for
    // becomes one wanted set.
    QList<ExperimentUID> ids;
    if (PrefersUsingTrialDataSets(m))
        ConstructTrialDataSetIDList(ids);
    else
        m->GetDataSetIDList(ids, GetPreferredDependencyDataSetFilter(m));
    appendSetsOf(m, ids);
}

// Checks only dependencies tied to a set. If none is tied the answer is true, so callers ask first
// whether some are.
bool ZCalculationMeasurement::SpecifiedMeasurementDataSetsExist() const
{
    for (const ZExpressionDataDependencyInfo& dependency : mDataDependencies) {
        if (dependency.mDataSetID == ZData::NullSetID)
            continue;
        ZData::IDataMeasurement* m = MeasurementOf(dependency.mDataSourceID);
        if (!m || !m->GetDataInfo(dependency.mDataSetID))
            return false;
    }
    return true;
}

// A dependency counts as fixed if the expression names its set or if mDependencyDataSetIDs holds
// one at the same index. That list may be shorter than the dependencies, and a missing entry
// counts as not fixed.
bool ZCalculationMeasurement::AllDependenciesEffectivelyHaveSpecifiedRuns() const
{
    for (int i = 0; i < mDataDependencies.size(); ++i) {
        if (mDataDependencies.at(i).mDataSetID != ZData::NullSetID)
            continue;
        if (i >= mDependencyDataSetIDs.size() || mDependencyDataSetIDs.at(i) == ZData::NullSetID)
            return false;
    }
    return true;
}

// Dependencies already fixed to one set are passed over even if their measurement tracks runs,
// since they cannot lead a calculation over several runs.
int ZCalculationMeasurement::FindRunTrackedDependencyIndex() const
{
    for (int i = 0; i < mDataDependencies.size(); ++i) {
        const ZExpressionDataDependencyInfo& dependency = mDataDependencies.at(i);
        if (dependency.mDataSetID != ZData::NullSetID)
            continue;
        if (i < mDependencyDataSetIDs.size() && mDependencyDataSetIDs.at(i) != ZData::NullSetID)
            continue;
        ZData::IDataMeasurement* m = MeasurementOf(dependency.mDataSourceID);
        if (m && m->DataSetsTrackRuns())
            return i;
    }
    return -1;
}

int ZCalculationMeasurement::FindNonSingleSetDependencyIndex() const
{
    for (int i = 0; i < mDataDependencies.size(); ++i) {
        if (mDataDependencies.at(i).mDataSetID != ZData::NullSetID)
            continue;
        if (i >= mDependencyDataSetIDs.size() || mDependencyDataSetIDs.at(i) == ZData::NullSetID)
            return i;
    }
    return -1;
}

// Appends without clearing, in the order in which the control lists the trials.
void ZCalculationMeasurement::ConstructTrialDataSetIDList(QList<ExperimentUID>& ids) const
{
    ZData::IDataParameterControl* control = ZData::DataParameterControl();
    if (!control)
        return;
    for (unsigned int trial : control->GetListOfTrialNumbers())
        ids.append(control->GetTrialID(trial));
}

// Provides an id for a result that belongs to no single source set. It prefers a live mixed-data
// set, then the deleted one nearest the end of the list, and last a new id. The id is filled in
// every case; the return value says only whether it was reused. RestoreOrCreateDataSet can later
// recover a deleted set under such an id.
bool ZCalculationMeasurement::GetUnassociatedDataSetID(ExperimentUID& id) const
{
    for (ZDataSet* set : mDataSets) {
        if (set->GetDataGroup() == Group::MixedDataCalculation) {
            id = set->GetSetID();
            return true;
        }
    }
    for (int i = mDeletedDataSets.size() - 1; i >= 0; --i) {
        if (mDeletedDataSets.at(i)->GetDataGroup() == Group::MixedDataCalculation) {
            id = mDeletedDataSets.at(i)->GetSetID();
            return true;
        }
    }
    id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    return false;
}

// Succeeds only if one dependency leads to one set, either named by the expression or the sole one
// passing the filter. The outputs may already be written when it returns false, so they must not
// be used then.
bool ZCalculationMeasurement::GetDependencyDataSetID(ExperimentUID& dataSourceID, ExperimentUID& dataSetID)
{
    if (mDataDependencies.size() != 1)
        return false;
    const ZExpressionDataDependencyInfo& dependency = mDataDependencies.first();
    dataSourceID = dependency.mDataSourceID;
    dataSetID = dependency.mDataSetID;
    if (dataSetID != ZData::NullSetID)
        return true;
    ZData::IDataMeasurement* m = MeasurementOf(dataSourceID);
    if (!m)
        return false;
    QList<ExperimentUID> ids;
    m->GetDataSetIDList(ids, GetPreferredDependencyDataSetFilter(m));
    if (ids.size() != 1)
        return false;
    dataSetID = ids.first();
    return true;
}

// defaultValue answers for sets with no recorded type. Preparation passes true, so an unrecorded
// set is treated as computed and may be cleared or removed.
bool ZCalculationMeasurement::IsDataSetEvaluated(const ExperimentUID& id, bool defaultValue) const
{
    auto entry = mCalcDataTypes.constFind(id);
    return entry == mCalcDataTypes.constEnd() ? defaultValue : entry.value() == Evaluated;
}

void ZCalculationMeasurement::GetDataSetInfoList(QList<DataSetInfo>& list) const
{
    list.clear();
    QList<ExperimentUID> ids;
    GetDataSetIDList(ids, ZData::DataSetFilter::NormalSets);
    for (const ExperimentUID& id : ids)
        if (ZDataSet* set = GetDataSet(id))
            list.append({id, set->GetDataGroup(), set->GetDataGroupNumber()});
}

// ---- bringing the existing data sets in line ----

void ZCalculationMeasurement::PrepareDataSetsForComputation(bool removeFlag, bool checkEvaluated)
{
    QList<DataSetInfo> existing;
    GetDataSetInfoList(existing);
    const QList<DataSetInfo> wanted = mDataSetInfoList;

    // Names a set made current from an existing or recovered one after its dependency's set.
    auto nameFromMap = [this](ZDataSet* set, const ExperimentUID& id) {
        auto entry = mDependencyDataSetIDMap.constFind(id);
        if (!set || entry == mDependencyDataSetIDMap.constEnd() || mMasterDependencyIndex < 0
            || mMasterDependencyIndex >= entry->size())
            return;
        NameDataSet(set, entry->at(mMasterDependencyIndex), false);
    };
    auto prepare = [&](const DataSetInfo& w) {
        // The bundle comes first, because _CorrectStorage looks it up in mProcessingInfo to find
        // the interval. A failed bundle leaves the set uncreated.
        if (!PrepareCalculationDataBundle(w.mDataSetID, w.mGroupNumber, false, ShouldProcessImmediately(w.mDataSetID)))
            return false;
        bool existed = false;
        const bool reused = RestoreOrCreateDataSet(w, existed);
        if (reused)
            _CorrectStorage(mCurrentDataSet, 0);
        CompleteCalculationDataBundle(GetDataBundle(w.mDataSetID), w.mDataSetID);
        // False for a newly created set as well as for a failed bundle, so callers rename only
        // sets that were found or recovered.
        return reused;
    };

    if (existing.isEmpty()) {
        for (const DataSetInfo& w : wanted)
            prepare(w);
        return;
    }
    if (wanted.isEmpty()) {
        // Stored values are not the expression's to remove.
        for (int i = existing.size() - 1; i >= 0; --i) {
            const ExperimentUID& id = existing.at(i).mDataSetID;
            if (mCalcDataTypes.value(id) == Stored)
                continue;
            ReleaseCalculationProcessingInfo(id);
            RemoveOldDataSet(id, removeFlag);
        }
        return;
    }

    // Fills in for the group at an exhausted end. The size tests in oldFirst and newFirst already
    // settle those cases, so the value does not have to exceed every real group.
    constexpr qint64 kExhausted = 0xFFFF;
    QList<ExperimentUID> obsolete;
    int o = 0;
    int n = 0;
    while (o < existing.size() || n < wanted.size()) {
        const qint64 oldGroup = o < existing.size() ? qint64(existing.at(o).mDataGroup) : kExhausted;
        const qint64 newGroup = n < wanted.size() ? qint64(wanted.at(n).mDataGroup) : kExhausted;
        const quint32 oldNumber = o < existing.size() ? existing.at(o).mGroupNumber : 0;
        const quint32 newNumber = n < wanted.size() ? wanted.at(n).mGroupNumber : 0;
        const bool oldFirst = o < existing.size()
            && (n >= wanted.size() || oldGroup < newGroup || (oldGroup == newGroup && oldNumber < newNumber));
        const bool newFirst = n < wanted.size()
            && (o >= existing.size() || newGroup < oldGroup || (oldGroup == newGroup && newNumber < oldNumber));

        // Neither side comes first, so group and number agree. The existing id is kept from here
        // on, even if the wanted entry carries a different one.
        if (!oldFirst && !newFirst) {
            const DataSetInfo& old = existing.at(o);
            ZDataSet* set = GetDataSet(old.mDataSetID);
            // A stored set keeps its values whether or not the caller asks about evaluation.
            const bool stored = mCalcDataTypes.value(old.mDataSetID) == Stored;
            // Without checkEvaluated any set that is not stored is recomputed. With it, a set
            // recorded as something other than Evaluated keeps its values too.
            const bool evaluated = !stored && (!checkEvaluated || IsDataSetEvaluated(old.mDataSetID, true));
            if (set && evaluated) {
                set->ClearAllData();
                // Dropping the record makes the cleared set count as unrecorded, for which
                // IsDataSetEvaluated returns the caller's default.
                mCalcDataTypes.remove(old.mDataSetID);
            }
            RestoreDataSetEvents(set);
            if (PrepareCalculationDataBundle(old.mDataSetID, old.mGroupNumber, false,
                                             ShouldProcessImmediately(old.mDataSetID))
                && evaluated && set) {
                _CorrectStorage(set, 0);
                CompleteCalculationDataBundle(GetDataBundle(old.mDataSetID), old.mDataSetID);
            }
            if (evaluated && set && set->GetDataGroup() != Group::Run)
                nameFromMap(set, old.mDataSetID);
            ++o;
            ++n;
        } else if (oldFirst) {
            const ExperimentUID& id = existing.at(o).mDataSetID;
            // Sets recorded as not evaluated stay even though nobody wants them. Removal waits
            // until the merge is over, so the sets do not change while the walk is under way.
            if (IsDataSetEvaluated(id, true))
                obsolete.append(id);
            ++o;
        } else {
            const DataSetInfo& w = wanted.at(n);
            if (prepare(w) && w.mDataGroup != Group::Run)
                nameFromMap(mCurrentDataSet, w.mDataSetID);
            ++n;
        }
    }
    for (int i = obsolete.size() - 1; i >= 0; --i) {
        ReleaseCalculationProcessingInfo(obsolete.at(i));
        RemoveOldDataSet(obsolete.at(i), removeFlag);
    }
}

// Makes the set of the given id available, looking among live sets, then deleted ones, before
// creating it. Returns true for a live or recovered set; existed tells the two apart, being true
// only for a live one.
bool ZCalculationMeasurement::RestoreOrCreateDataSet(const DataSetInfo& info, bool& existed)
{
    existed = false;
    if (ZDataSet* set = GetDataSet(info.mDataSetID)) {
        existed = true;
        mCurrentDataSet = set;
        return true;
    }
    RecoverEvaluatedDataSet(info.mDataSetID);
    if (ZDataSet* set = GetDataSet(info.mDataSetID)) {
        mCurrentDataSet = set;
        return true;
    }
    _CreateDataSet(info.mDataSetID, info.mGroupNumber, info.mDataGroup, 0, 0.0, false, true);
    return false;
}

// With removeFlag the values are cleared as well; without it the set leaves the list with its
// values untouched. An unknown id does nothing.
void ZCalculationMeasurement::RemoveOldDataSet(const ExperimentUID& id, bool removeFlag)
{
    ZDataSet* set = GetDataSet(id);
    if (!set)
        return;
    if (removeFlag) {
        DeleteEvaluatedDataSetFromList(id, true);
        set->ClearAllData();
    } else {
        DeleteEvaluatedDataSetFromList(id, false);
    }
}

void ZCalculationMeasurement::NameDataSet(ZDataSet* set, const ExperimentUID& id, bool)
{
    if (!set || set->GetDataGroup() == Group::Run)
        return;
    if (mMasterDependencyIndex != -1 && mMasterDependencyIndex < mDataDependencies.size()) {
        if (ZData::IDataMeasurement* m = MeasurementOf(mDataDependencies.at(mMasterDependencyIndex).mDataSourceID)) {
            // The id may be that of this calculation's own set or already that of the
            // dependency's. If the calculation is aligned and the map knows the id, it is
            // translated to the set of the master dependency, whose name is then copied.
            ExperimentUID source = id;
            auto entry = mDependencyDataSetIDMap.constFind(id);
            if (mUEDAligned && entry != mDependencyDataSetIDMap.constEnd() && mMasterDependencyIndex < entry->size())
                source = entry->at(mMasterDependencyIndex);
            if (ZData::IDataInfo* info = m->GetDataInfo(source)) {
                set->SetName(info->GetName());
                return;
            }
        }
    }
    // Without a master, a calculation whose group is Run leaves the set's name as it is.
    if (mMasterDependencyIndex == -1 && GetDataGroup() == Group::Run)
        return;
    set->SetName(sSetDataSetDefaultName);
}

// ---- the single data set of finite and model calculations ----

bool ZCalculationMeasurement::ConstructFiniteDataSet()
{
    mDataGroup = Group::Model;
    if (!mCalculationExpression)
        return false;
    mDataDependencies.clear();
    mCalculationExpression->GetExpressionDataDependencies(mDataDependencies);
    ExperimentUID source;
    ExperimentUID set;
    if (!GetDependencyDataSetID(source, set))
        return false;
    PrepareOneDataSet(set, ZDataRepository::CreateIntervalDataStorage(1.0),
                      ZDataRepository::CreateBufferDataStorage(GetBufferStorageType(), 0, 1.0, true, false));
    mDependencyDataSetIDs = {set};
    AddDataAssociation(source, set);
    mDataAssociationCount = int(mDataAssociations.size());
    mDataDependencies.first().mInputIndex = 0;
    // RecomputeCalculations compares this flag with its earlier value and raises the change event,
    // so it is not raised here.
    mDataSetsTrackRuns = false;
    mDataSetsTrackTrials = false;
    // The expression is told of the input indices only once index 0 has been assigned to its one
    // dependency, and before the bundle is prepared.
    mCalculationExpression->DataDependencyInputIndicesReady(mDataDependencies);
    PrepareCalculationDataBundle(set, true, mIsReferenced);
    return true;
}

bool ZCalculationMeasurement::ConstructModelDataSet(double minimum, double maximum)
{
    mDataGroup = Group::Model;
    ExperimentUID source;
    ExperimentUID set;
    if (!GetDependencyDataSetID(source, set))
        return false;
    // Both storages are allocated after the dependency check, so a failed call leaves nothing
    // allocated.
    PrepareOneDataSet(set, new ZModelRangeCache(minimum, maximum), new ZEvaluationCache(mCalculationExpression));
    return true;
}

// Leaves exactly one set for the calculation, equipped with the given storages. It uses the
// current set if one survives the removal, otherwise a recovered one, otherwise a new one.
bool ZCalculationMeasurement::PrepareOneDataSet(ExperimentUID id, IDataStorage* independent, IDataStorage* dependent)
{
    if (id != ZData::NullSetID)
        RemoveAllDataSetsEx(id);
    else
        RemoveAllDataSets();
    if (!mCurrentDataSet) {
        RecoverEvaluatedDataSet(id);
        mCurrentDataSet = GetDataSet(id);
        if (mCurrentDataSet) {
            // The recovered set holds the values of the storages it had.
            mCurrentDataSet->ClearAllData();
            mCurrentDataSet->ReplaceStorage(dependent, independent);
            return true;
        }
        // The constructor takes the independent storage first, while ReplaceStorage takes the
        // dependent one first; keep this in mind when editing either call.
        auto* set = new ZDataSet(id, 1, GetDataGroup(), true, IndependentType(mIndependentVariableType), independent,
                                 dependent, this);
        if (GetDataGroup() == Group::Model)
            set->SetName(sModelDataSetDefaultName);
        AddEvaluatedDataSetToList(set);
        mCurrentDataSet = set;
        return true;
    }
    mCurrentDataSet->ClearAllData();
    mCurrentDataSet->ReplaceStorage(dependent, independent);
    mCurrentDataSet->SetDataSetUpdating(false);
    return true;
}

// ---- storages ----

int ZCalculationMeasurement::_CreateStorage(const ExperimentUID& id, unsigned int capacity, IDataStorage** dependent,
                                            IDataStorage** independent)
{
    *dependent = ZDataRepository::CreateBufferDataStorage(GetBufferStorageType(), capacity, kStorageTolerance, true,
                                                          false);
    const bool singleValue = mCalculationExpression && mCalculationExpression->IsSingleValuePerDataSetCalculation();
    if (!singleValue && mIndependentVariableType != ZData::IndependentVariableType::Index) {
        double interval = 0.0;
        if (DetermineUsesIntervalStorage(id, interval))
            *independent = ZDataRepository::CreateIntervalDataStorage(interval);
        else
            *independent = ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, capacity,
                                                                    kStorageTolerance, true, false);
    } else {
        *independent = ZDataRepository::CreateIndexDataStorage();
    }
    return 0;
}

int ZCalculationMeasurement::_CorrectStorage(ZDataSet* set, unsigned int capacity)
{
    if (!set)
        return 0;
    const bool singleValue = mCalculationExpression && mCalculationExpression->IsSingleValuePerDataSetCalculation();
    if (!singleValue && mIndependentVariableType != ZData::IndependentVariableType::Index) {
        double interval = 0.0;
        const bool wantsInterval = DetermineUsesIntervalStorage(set->GetSetID(), interval);
        const bool hasInterval = set->IndependentDataHasRegularInterval();
        const double current = hasInterval ? set->GetIndependentDataInterval() : 0.0;
        if (wantsInterval == hasInterval && (!wantsInterval || current == interval))
            return 0;
        IDataStorage* dependent = nullptr;
        IDataStorage* independent = nullptr;
        _CreateStorage(set->GetSetID(), 0, &dependent, &independent);
        set->ReplaceStorage(dependent, independent);
        return 0;
    }
    // The wanted storage is an index here, so a set that is already index-based needs no change.
    if (set->GetIndependentVariableType() == ZData::IndependentVariableType::Index)
        return 0;
    set->ReplaceStorage(ZDataRepository::CreateBufferDataStorage(GetBufferStorageType(), capacity, kStorageTolerance,
                                                                 true, false),
                        ZDataRepository::CreateIndexDataStorage());
    return 0;
}

// Answers whether values can be stored by a fixed spacing. This takes processing info for the set,
// a sensor-based calculation, a nonzero aligning interval and an expression that keeps it regular.
// A spacing of 0.1 with a possibly irregular expression returns false but still leaves 0.1 in
// interval, so check the return value first.
bool ZCalculationMeasurement::DetermineUsesIntervalStorage(const ExperimentUID& id, double& interval)
{
    interval = 0.0;
    auto entry = mProcessingInfo.find(id);
    if (entry == mProcessingInfo.end() || !mSensorBased)
        return false;
    bool first = false;
    bool second = false;
    const bool regular = !mCalculationExpression || !mCalculationExpression->MayHaveIrregularInterval(first, second);
    ZData::IRepository* repository = ZData::Repository();
    IBundleDetail* detail = repository && entry->mBundle ? repository->GetIBundleDetailInterface(entry->mBundle)
                                                         : nullptr;
    if (detail) {
        interval = detail->GetCurrentAligningInterval();
        // A side effect to keep in mind: the sample rate is stored in the processing info even
        // when the answer turns out to be false.
        entry->mAligningSampleRate = detail->GetAligningSampleRate();
    }
    return interval != 0.0 && regular;
}

// Must agree with the index branch of _CreateStorage, which tests the same two conditions.
bool ZCalculationMeasurement::DetermineUsesIndexStorage(const ExperimentUID&) const
{
    if (mCalculationExpression && mCalculationExpression->IsSingleValuePerDataSetCalculation())
        return true;
    return mIndependentVariableType == ZData::IndependentVariableType::Index;
}

// ---- offered beside the work-order pipeline ----

ExperimentUID ZCalculationMeasurement::GetBestDataSetID(const ExperimentUID& dataSourceID) const
{
    ZData::IDataMeasurement* m = MeasurementOf(dataSourceID);
    if (!m)
        return ZData::NullSetID;
    QList<ExperimentUID> ids;
    m->GetDataSetIDList(ids, ZData::DataSetFilter::NormalSets);
    ExperimentUID best = ZData::NullSetID;
    unsigned int bestNumber = 0;
    for (const ExperimentUID& id : ids) {
        ZData::IDataInfo* info = m->GetDataInfo(id);
        const unsigned int number = info ? info->GetDataGroupNumber() : 0;
        // The lowest positive group number wins and a tie keeps the earlier set: of the numbers 0,
        // 3, 2 and 2, the first 2 is chosen. Sets without information count as 0 and are passed
        // over.
        if (number > 0 && (best == ZData::NullSetID || number < bestNumber)) {
            best = id;
            bestNumber = number;
        }
    }
    return best;
}

// Synchronous recomputation of a range for callers that cannot wait for the calculation thread; nothing does today.
void ZCalculationMeasurement::ModifyDataSetOverRange(ZDataSet* set, ZData::IDataBundlenD* bundle, unsigned int first,
                                                     unsigned int last)
{
    WriteEvaluatedRange(mCalculationExpression, mTimerMode, set, bundle, first, last,
                        [set](unsigned int i, const ZDataPoint2D& point) {
                            set->_ModifyDataAtIndex(i, point.x, point.y, true);
                        });
}

// Synchronous recomputation of a range for callers that cannot wait for the calculation thread; nothing does today.
void ZCalculationMeasurement::InsertDataSetOverRange(ZDataSet* set, ZData::IDataBundlenD* bundle, unsigned int first,
                                                     unsigned int last)
{
    WriteEvaluatedRange(mCalculationExpression, mTimerMode, set, bundle, first, last,
                        [set](unsigned int i, const ZDataPoint2D& point) {
                            set->_InsertDataAtIndex(i, point.x, point.y, true);
                        });
}

// Synchronous recomputation of a range for callers that cannot wait for the calculation thread; nothing does today.
void ZCalculationMeasurement::AppendDataSetOverRange(ZDataSet* set, ZData::IDataBundlenD* bundle, unsigned int first,
                                                     unsigned int last)
{
    if (!set || !mCalculationExpression)
        return;
    // Points are gathered first and appended in one call, where the modify and insert variants
    // write each point as it is evaluated.
    QVector<ZDataValue> xs;
    QVector<ZDataValue> ys;
    for (unsigned int i = first; i <= last; ++i) {
        ZDataPoint2D point;
        const int result = mCalculationExpression->OnEvaluate(set->GetSetID(), i, bundle, nullptr, mTimerMode, point);
        // Results of 3 or more end the range, while 1 and 2 skip one index. With results 0, 1, 0,
        // 3 the points of the first and third index are appended and nothing after the fourth is
        // evaluated.
        if (result >= 3)
            break;
        if (result == 0) {
            xs.append(point.x);
            ys.append(point.y);
        }
        // The last index may be the largest unsigned value.
        if (i == last)
            break;
    }
    set->_AppendDataRange(xs, ys, true);
}
