/*
 * Works out which data sets a calculation should have and brings the sets it already holds in line
 * with them. IdentifyOldDataSetsToCompute fills mDataSetInfoList from the dependencies, and
 * PrepareDataSetsForComputation then compares that list with the existing sets, so the two have to
 * run in that order. Storage of reused sets is checked after their bundle is prepared, because the
 * interval is read from the bundle in mProcessingInfo. Calculations of the Model group take
 * another path and end up with a single set built through PrepareOneDataSet.
 */
#include "Calculations/ZCalculationMeasurement.h"

#include "Bundles/IBundleDetail.h"
#include "Bundles/IDataBundlenD.h"
#include "DataSets/ZDataSet.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Model/ICalculationExpression.h"
#include "Parameters/IDataParameterControl.h"
#include "Repository/IRepository.h"
#include "Repository/ZDataRepository.h"
#include "Storage/IDataStorage.h"
#include "Storage/ZEvaluationCache.h"

namespace {

using Group = ZData::DataParameter::DataGroup;
// Stands in for group and number once one of the two lists in PrepareDataSetsForComputation has
// run out. It has to stay larger than the real groups and numbers, so that the remaining entries
// of the other list sort before it.
constexpr unsigned int kExhausted = 0xFFFF;
constexpr ZData::DataSetFilter::Enum kOwnDataSets = ZData::DataSetFilter::Enum(1);

} // namespace

QString ZCalculationMeasurement::sModelDataSetDefaultName = QStringLiteral("!Model!");
QString ZCalculationMeasurement::sSetDataSetDefaultName = QStringLiteral("!Set!");

// Appends to mDataSetInfoList without clearing it, so entries from an earlier call stay unless the
// caller empties the list first. The cases are tested from the most specific to the most general
// and the first that fits ends the method. An early return for missing dependencies, expression or
// repository leaves the list as it was.
void ZCalculationMeasurement::IdentifyOldDataSetsToCompute(bool keepExisting)
{
    ZData::IRepository* repository = ZData::Repository();
    if (mDataDependencies.isEmpty() || !mCalculationExpression || !repository)
        return;
    // A result that needs a named set cannot be computed while that set is absent from its source,
    // so nothing is listed at all, not even for the dependencies that are present.
    if (mCalculationExpression->SomeDependenciesHaveSpecifiedRuns() && !SpecifiedMeasurementDataSetsExist())
        return;
    // Takes over the ids of the source's own sets, so a result and the set it is computed from
    // share one id, group and number. Ids for which the source returns no info are skipped.
    auto appendSetsOf = [this](ZData::IDataMeasurement* m) {
        if (!m)
            return;
        QList<ExperimentUID> ids;
        m->GetDataSetIDList(ids, GetPreferredDependencyDataSetFilter(m));
        for (const ExperimentUID& id : ids) {
            if (ZData::IDataInfo* info = m->GetDataInfo(id))
                mDataSetInfoList.append({id, info->GetDataGroup(), info->GetDataGroupNumber()});
        }
    };
    // With every input fixed to one set there is nothing to iterate over, and the calculation
    // yields a single set numbered 1. The sole existing set keeps its id when keepExisting is set;
    // otherwise GetUnassociatedDataSetID supplies a reused or a new id, and its return value does
    // not matter here.
    if (mCalculationExpression->AllDependenciesHaveSpecifiedRuns() || AllDependenciesEffectivelyHaveSpecifiedRuns()) {
        ExperimentUID id;
        if (keepExisting && mDataSets.size() == 1)
            id = mDataSets.firstKey();
        else
            GetUnassociatedDataSetID(id);
        mDataSetInfoList.append({id, GetDataGroup(), 1});
        return;
    }
    if (mDataDependencies.size() == 1) {
        // The map is needed only when the single dependency is also the alignment master at index
        // 0. Otherwise the source's ids serve directly.
        if (!mUEDAligned || mMasterDependencyIndex != 0)
            appendSetsOf(repository->GetDataMeasurement(mDataDependencies.first().mDataSourceID));
        else
            ConstructDataSetInfoAndDependencyDataSetIDMapForNRTUED(0);
        return;
    }
    if (mDataSetsTrackRuns) {
        // The search returns -1 when no dependency qualifies, and max turns that into 0, so the
        // at() calls below get a valid index. The choice is stored in the member and therefore
        // also steers naming and later calls.
        if (mMasterDependencyIndex == -1)
            mMasterDependencyIndex = std::max(FindRunTrackedDependencyIndex(), 0);
        if (mRunAlignedNonRunTrackedUED) {
            ConstructDataSetInfoAndDependencyDataSetIDMapForRunsAndNRTUED(mMasterDependencyIndex);
            return;
        }
        QList<ExperimentUID> runs;
        // FindCommonRuns leaves the list empty when the master does not track runs or a
        // run-following source is missing, and then no set is wanted.
        FindCommonRuns(mMasterDependencyIndex, runs);
        ZData::IDataMeasurement* m =
            repository->GetDataMeasurement(mDataDependencies.at(mMasterDependencyIndex).mDataSourceID);
        for (const ExperimentUID& run : runs) {
            if (ZData::IDataInfo* info = m ? m->GetDataInfo(run) : nullptr)
                mDataSetInfoList.append({run, info->GetDataGroup(), info->GetDataGroupNumber()});
        }
        return;
    }
    if (mMasterDependencyIndex == -1)
        mMasterDependencyIndex = std::max(FindNonSingleSetDependencyIndex(), 0);
    if (mUEDAligned) {
        ConstructDataSetInfoAndDependencyDataSetIDMapForNRTUED(mMasterDependencyIndex);
        return;
    }
    ZData::IDataMeasurement* m =
        repository->GetDataMeasurement(mDataDependencies.at(mMasterDependencyIndex).mDataSourceID);
    if (m && PrefersUsingTrialDataSets(m)) {
        ZData::IDataParameterControl* control = ZData::DataParameterControl();
        // The condition yields an empty vector when there is no parameter control, so the body
        // never uses a null control. Trials for which the master holds no set are dropped by the
        // info check.
        for (unsigned int trial : control ? control->GetListOfTrialNumbers() : QVector<unsigned int>()) {
            const ExperimentUID id = control->GetTrialID(trial);
            if (ZData::IDataInfo* info = m->GetDataInfo(id))
                mDataSetInfoList.append({id, info->GetDataGroup(), info->GetDataGroupNumber()});
        }
        return;
    }
    appendSetsOf(m);
}

// Merges two lists ordered by group and number: the sets held now and the sets wanted. A match is
// reused, a set found only among the old ones is marked for removal, and one found only among the
// wanted ones is prepared. The wanted list is not sorted here, so it has to arrive in that order
// for the matches to be found.
void ZCalculationMeasurement::PrepareDataSetsForComputation(bool removeFlag, bool checkEvaluated)
{
    QList<DataSetInfo> old;
    GetDataSetInfoList(old);
    // A copy, so that changes to mDataSetInfoList during the pass cannot disturb the walk.
    const QList<DataSetInfo> wanted = mDataSetInfoList;

    // Returns the set only if it was found or recovered. A failed bundle and a freshly created set
    // both give null, and a created set skips the storage correction. The bundle is completed in
    // either case once it has been prepared.
    auto prepare = [this](const DataSetInfo& w) -> ZDataSet* {
        if (!PrepareCalculationDataBundle(w.mDataSetID, w.mGroupNumber, false, ShouldProcessImmediately(w.mDataSetID)))
            return nullptr;
        bool existed = false;
        const bool restored = RestoreOrCreateDataSet(w, existed);
        if (restored && mCurrentDataSet)
            _CorrectStorage(mCurrentDataSet, 0);
        CompleteCalculationDataBundle(GetDataBundle(w.mDataSetID), w.mDataSetID);
        return restored ? GetDataSet(w.mDataSetID) : nullptr;
    };

    if (old.isEmpty()) {
        for (const DataSetInfo& w : wanted)
            prepare(w);
        return;
    }
    if (wanted.isEmpty()) {
        // Goes backwards and releases the processing info before the set itself leaves the list.
        for (int i = old.size() - 1; i >= 0; --i) {
            ReleaseCalculationProcessingInfo(old.at(i).mDataSetID);
            RemoveOldDataSet(old.at(i).mDataSetID, removeFlag);
        }
        return;
    }
    QList<ExperimentUID> marked;
    int o = 0;
    int n = 0;
    // Example: old sets 1 and 3 and wanted sets 1 and 2 of the same group. The 1s match, then 3
    // against 2 takes the last branch and prepares 2. Now the wanted side reads as 0xFFFF, so 3
    // counts as smaller and is marked. At least one side still has an entry in each round, so two
    // exhausted sides never match.
    while (o < old.size() || n < wanted.size()) {
        const unsigned int og = o < old.size() ? unsigned(old.at(o).mDataGroup) : kExhausted;
        const unsigned int on = o < old.size() ? old.at(o).mGroupNumber : kExhausted;
        const unsigned int ng = n < wanted.size() ? unsigned(wanted.at(n).mDataGroup) : kExhausted;
        const unsigned int nn = n < wanted.size() ? wanted.at(n).mGroupNumber : kExhausted;
        if (og == ng && on == nn) {
            // The match is by group and number, not by id. From here on the id of the existing set
            // is used, even if the wanted entry carries another one.
            const DataSetInfo& existing = old.at(o);
            ZDataSet* set = GetDataSet(existing.mDataSetID);
            // Stored values stay; they only get a bundle.
            const bool evaluated = !checkEvaluated || IsDataSetEvaluated(existing.mDataSetID, true);
            if (evaluated && set) {
                set->ClearAllData();
                // Dropping the entry makes IsDataSetEvaluated fall back to its default for this
                // set until a new type is recorded.
                mCalcDataTypes.remove(existing.mDataSetID);
            }
            RestoreDataSetEvents(set);
            // The bundle is prepared for each matching set, but storage correction and completion
            // follow only for evaluated ones. Correcting the storage earlier would miss the
            // interval, which DetermineUsesIntervalStorage takes from the prepared bundle.
            if (PrepareCalculationDataBundle(existing.mDataSetID, existing.mGroupNumber, false,
                                             ShouldProcessImmediately(existing.mDataSetID))
                && evaluated && set) {
                _CorrectStorage(set, 0);
                CompleteCalculationDataBundle(GetDataBundle(existing.mDataSetID), existing.mDataSetID);
            }
            // Runs are not renamed. The size test is needed because at() must not be called past
            // the end, and a list in the map can be shorter than the number of dependencies.
            if (evaluated && set && existing.mDataGroup != Group::Run
                && mDependencyDataSetIDMap.contains(existing.mDataSetID) && mMasterDependencyIndex >= 0
                && mMasterDependencyIndex < mDependencyDataSetIDMap.value(existing.mDataSetID).size())
                NameDataSet(set, mDependencyDataSetIDMap.value(existing.mDataSetID).at(mMasterDependencyIndex), false);
            ++o;
            ++n;
        } else if (og < ng || (og == ng && on < nn)) {
            // A set without a recorded type counts as evaluated and goes. One recorded as another
            // type stays although it is no longer wanted.
            if (IsDataSetEvaluated(old.at(o).mDataSetID, true))
                marked.append(old.at(o).mDataSetID);
            ++o;
        } else {
            const DataSetInfo& w = wanted.at(n);
            ZDataSet* set = prepare(w);
            if (set && w.mDataGroup != Group::Run && mDependencyDataSetIDMap.contains(w.mDataSetID)
                && mMasterDependencyIndex >= 0
                && mMasterDependencyIndex < mDependencyDataSetIDMap.value(w.mDataSetID).size())
                NameDataSet(set, mDependencyDataSetIDMap.value(w.mDataSetID).at(mMasterDependencyIndex), false);
            ++n;
        }
    }
    // Removal waits until the walk is over, so the sets are still in place while wanted ones are
    // looked up or recovered.
    for (int i = marked.size() - 1; i >= 0; --i) {
        ReleaseCalculationProcessingInfo(marked.at(i));
        RemoveOldDataSet(marked.at(i), removeFlag);
    }
}

// Tries three steps: a set that is in use, one that can be recovered, and a new one. The result is
// true for the first two and existed for the first alone, so callers can tell a recovered set from
// one that was there all along. A created set gives false, which does not mean failure.
bool ZCalculationMeasurement::RestoreOrCreateDataSet(const DataSetInfo& info, bool& existed)
{
    existed = false;
    if (ZDataSet* set = GetDataSet(info.mDataSetID)) {
        mCurrentDataSet = set;
        existed = true;
        return true;
    }
    RecoverEvaluatedDataSet(info.mDataSetID);
    if (ZDataSet* set = GetDataSet(info.mDataSetID)) {
        mCurrentDataSet = set;
        return true;
    }
    _CreateDataSet(info.mDataSetID, info.mGroupNumber, info.mDataGroup, 0, 1.0, true, true);
    return false;
}

void ZCalculationMeasurement::RemoveOldDataSet(const ExperimentUID& id, bool removeFlag)
{
    ZDataSet* set = GetDataSet(id);
    if (!set)
        return;
    if (removeFlag) {
        // Kept in the deleted list, emptied: a recovery recomputes it.
        set->ClearAllData();
        DeleteEvaluatedDataSetFromList(id, true);
    } else {
        DeleteEvaluatedDataSetFromList(id, false);
    }
}

// Borrows the name of the matching set of the master dependency. The id may be that of the
// master's set or that of a calculated set: with alignment on, a calculated id is translated
// through the map first, and an id that is no key in the map is used as it is. Without a name to
// borrow the default is set.
void ZCalculationMeasurement::NameDataSet(ZDataSet* set, const ExperimentUID& id, bool)
{
    if (!set || set->GetDataGroup() == Group::Run)
        return;
    ZData::IRepository* repository = ZData::Repository();
    if (mMasterDependencyIndex != -1 && repository && mMasterDependencyIndex < mDataDependencies.size()) {
        if (ZData::IDataMeasurement* m =
                repository->GetDataMeasurement(mDataDependencies.at(mMasterDependencyIndex).mDataSourceID)) {
            ExperimentUID key = id;
            const auto mapped = mDependencyDataSetIDMap.constFind(id);
            if (mUEDAligned && mapped != mDependencyDataSetIDMap.constEnd() && mMasterDependencyIndex < mapped->size())
                key = mapped->at(mMasterDependencyIndex);
            if (ZData::IDataInfo* info = m->GetDataInfo(key)) {
                set->SetName(info->GetName());
                return;
            }
        }
    }
    // A run calculation without a master keeps whatever name the set has.
    if (mMasterDependencyIndex == -1 && GetDataGroup() == Group::Run)
        return;
    set->SetName(sSetDataSetDefaultName);
}

// The dependencies are read afresh before GetDependencyDataSetID, which accepts exactly one. If
// that fails, the group and the dependencies have already been changed and only the data sets are
// untouched.
bool ZCalculationMeasurement::ConstructFiniteDataSet()
{
    mDataGroup = Group::Model;
    mDataDependencies.clear();
    if (mCalculationExpression)
        mCalculationExpression->GetExpressionDataDependencies(mDataDependencies);
    ExperimentUID source;
    ExperimentUID set;
    if (!GetDependencyDataSetID(source, set))
        return false;
    PrepareOneDataSet(set, ZDataRepository::CreateIntervalDataStorage(1.0),
                      ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, 0, 1.0, true, false));
    // Pins the dependency to this set, so AllDependenciesEffectivelyHaveSpecifiedRuns treats it as
    // specified even if the expression names no set.
    mDependencyDataSetIDs = {set};
    AddDataAssociation(source, set);
    mDataAssociationCount = int(mDataAssociations.size());
    mDataDependencies.first().mInputIndex = 0;
    mDataSetsTrackRuns = false;
    mDataSetsTrackTrials = false;
    if (mCalculationExpression)
        mCalculationExpression->DataDependencyInputIndicesReady(mDataDependencies);
    PrepareCalculationDataBundle(set, true, mIsReferenced);
    return true;
}

// Relies on mDataDependencies as it stands and does not reread it. The group is set first because
// PrepareOneDataSet gives a new set its group and its default name from it.
bool ZCalculationMeasurement::ConstructModelDataSet(double minimum, double maximum)
{
    mDataGroup = Group::Model;
    ExperimentUID source;
    ExperimentUID set;
    if (!GetDependencyDataSetID(source, set))
        return false;
    return PrepareOneDataSet(set, ZDataRepository::CreateRangeDataStorage(minimum, maximum, 0u),
                             new ZEvaluationCache(mCalculationExpression));
}

// Reduces the calculation to one set under the given id. A current set left after the removal is
// reused, then a recovered one, and only then is a new set made.
bool ZCalculationMeasurement::PrepareOneDataSet(ExperimentUID id, IDataStorage* independent, IDataStorage* dependent)
{
    if (id != ZData::NullSetID)
        RemoveAllDataSetsEx(id);
    else
        RemoveAllDataSets();
    if (!mCurrentDataSet) {
        RecoverEvaluatedDataSet(id);
        mCurrentDataSet = GetDataSet(id);
    }
    if (!mCurrentDataSet) {
        auto* set = new ZDataSet(id, 1, GetDataGroup(), true, IndependentType(mIndependentVariableType), independent,
                                 dependent, this);
        if (GetDataGroup() == Group::Model)
            set->SetName(sModelDataSetDefaultName);
        AddEvaluatedDataSetToList(set);
        mCurrentDataSet = set;
        return true;
    }
    mCurrentDataSet->ClearAllData();
    // ReplaceStorage takes the dependent storage first, while the constructor above and this
    // method's own parameters have the independent one first.
    mCurrentDataSet->ReplaceStorage(dependent, independent);
    mCurrentDataSet->SetDataSetUpdating(false);
    return true;
}

// Looks for a set of the mixed group to reuse: number 1 first, then any other held set, then the
// deleted ones from the end of their list. True means the id belongs to such a set; false means it
// was newly drawn. The id is filled in both cases.
bool ZCalculationMeasurement::GetUnassociatedDataSetID(ExperimentUID& id) const
{
    if (ZDataSet* set = GetDataSet(Group::MixedDataCalculation, 1)) {
        id = set->GetSetID();
        return true;
    }
    for (auto it = mDataSets.constBegin(); it != mDataSets.constEnd(); ++it) {
        if (it.value()->GetDataGroup() == Group::MixedDataCalculation) {
            id = it.key();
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

// Succeeds only with one dependency that leads to one set, either named in the dependency or the
// sole set its source offers under the preferred filter. Zero or several sets are refused because
// the choice would be ambiguous.
bool ZCalculationMeasurement::GetDependencyDataSetID(ExperimentUID& dataSourceID, ExperimentUID& dataSetID)
{
    if (mDataDependencies.size() != 1)
        return false;
    dataSourceID = mDataDependencies.first().mDataSourceID;
    dataSetID = mDataDependencies.first().mDataSetID;
    if (dataSetID != ZData::NullSetID)
        return true;
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataMeasurement* m = repository ? repository->GetDataMeasurement(dataSourceID) : nullptr;
    if (!m)
        return false;
    QList<ExperimentUID> ids;
    m->GetDataSetIDList(ids, GetPreferredDependencyDataSetFilter(m));
    if (ids.size() != 1)
        return false;
    dataSetID = ids.first();
    return true;
}

bool ZCalculationMeasurement::IsDataSetEvaluated(const ExperimentUID& id, bool defaultValue) const
{
    auto entry = mCalcDataTypes.constFind(id);
    return entry == mCalcDataTypes.constEnd() ? defaultValue : entry.value() == Evaluated;
}

void ZCalculationMeasurement::GetDataSetInfoList(QList<DataSetInfo>& list) const
{
    list.clear();
    QList<ZData::IDataInfo*> sets;
    GetDataSetList(sets, kOwnDataSets);
    for (ZData::IDataInfo* info : sets)
        list.append({info->GetSetID(), info->GetDataGroup(), info->GetDataGroupNumber()});
    // The matching walks both lists in the order of group, then number.
    std::stable_sort(list.begin(), list.end(), [](const DataSetInfo& a, const DataSetInfo& b) {
        return a.mDataGroup != b.mDataGroup ? a.mDataGroup < b.mDataGroup : a.mGroupNumber < b.mGroupNumber;
    });
}

// Dependencies without a named set are passed over, so the answer is true when none names one. A
// missing repository or source counts as a missing set.
bool ZCalculationMeasurement::SpecifiedMeasurementDataSetsExist() const
{
    ZData::IRepository* repository = ZData::Repository();
    for (const ZExpressionDataDependencyInfo& dependency : mDataDependencies) {
        if (dependency.mDataSetID == ZData::NullSetID)
            continue;
        ZData::IDataMeasurement* m = repository ? repository->GetDataMeasurement(dependency.mDataSourceID) : nullptr;
        if (!m || !m->GetDataInfo(dependency.mDataSetID))
            return false;
    }
    return true;
}

// A set may be fixed in the dependency itself or at the same position in mDependencyDataSetIDs.
// That list may be shorter, and positions past its end count as open. No dependencies at all gives
// true.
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

int ZCalculationMeasurement::FindRunTrackedDependencyIndex() const
{
    ZData::IRepository* repository = ZData::Repository();
    for (int i = 0; i < mDataDependencies.size(); ++i) {
        if (mDataDependencies.at(i).mDataSetID != ZData::NullSetID
            || (i < mDependencyDataSetIDs.size() && mDependencyDataSetIDs.at(i) != ZData::NullSetID))
            continue;
        ZData::IDataMeasurement* m =
            repository ? repository->GetDataMeasurement(mDataDependencies.at(i).mDataSourceID) : nullptr;
        if (m && m->DataSetsTrackRuns())
            return i;
    }
    return -1;
}

// Finds the first dependency that is not fixed to one set, whether or not its source tracks runs.
int ZCalculationMeasurement::FindNonSingleSetDependencyIndex() const
{
    for (int i = 0; i < mDataDependencies.size(); ++i) {
        if (mDataDependencies.at(i).mDataSetID == ZData::NullSetID
            && (i >= mDependencyDataSetIDs.size() || mDependencyDataSetIDs.at(i) == ZData::NullSetID))
            return i;
    }
    return -1;
}

int ZCalculationMeasurement::_CreateStorage(const ExperimentUID& id, unsigned int capacity, IDataStorage** dependent,
                                            IDataStorage** independent)
{
    // Each call builds a new buffer, so the dependent and independent sides never share one
    // storage object.
    auto buffer = [capacity] {
        return ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, capacity, 1e-9, true, false);
    };
    *dependent = buffer();
    const bool single = mCalculationExpression && mCalculationExpression->IsSingleValuePerDataSetCalculation();
    if (!single && mIndependentVariableType != ZData::IndependentVariableType::Index) {
        double interval = 0.0;
        *independent = DetermineUsesIntervalStorage(id, interval) ? ZDataRepository::CreateIntervalDataStorage(interval)
                                                                  : buffer();
    } else {
        *independent = ZDataRepository::CreateIndexDataStorage();
    }
    return 0;
}

// Keeps the storage when it already has the right kind, since replacing it is only needed after a
// change. For example, a set with interval 0.1 stays as it is while 0.1 is wanted and is rebuilt
// for 0.05.
int ZCalculationMeasurement::_CorrectStorage(ZDataSet* set, unsigned int capacity)
{
    if (!set)
        return 0;
    const bool single = mCalculationExpression && mCalculationExpression->IsSingleValuePerDataSetCalculation();
    if (!single && mIndependentVariableType != ZData::IndependentVariableType::Index) {
        double interval = 0.0;
        const bool wantsInterval = DetermineUsesIntervalStorage(set->GetSetID(), interval);
        const bool hasInterval = set->IndependentDataHasRegularInterval();
        const double current = hasInterval ? set->GetIndependentDataInterval() : 0.0;
        // Kind and interval must both agree. The comparison is exact, so the smallest change of
        // the interval replaces both storages.
        if (wantsInterval == hasInterval && interval == current)
            return 0;
        IDataStorage* dependent = nullptr;
        IDataStorage* independent = nullptr;
        _CreateStorage(set->GetSetID(), 0, &dependent, &independent);
        set->ReplaceStorage(dependent, independent);
        return 0;
    }
    if (set->GetIndependentVariableType() == ZData::IndependentVariableType::Index)
        return 0;
    set->ReplaceStorage(
        ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, capacity, 1e-9, true, false),
        ZDataRepository::CreateIndexDataStorage());
    return 0;
}

// Interval storage needs a sensor-based calculation, a processing entry for the set, a non-zero
// aligning interval and an expression that keeps the spacing regular. The interval can be non-zero
// even when the answer is false, so callers must go by the return value. As a side effect the
// aligning sample rate in the processing entry is refreshed.
bool ZCalculationMeasurement::DetermineUsesIntervalStorage(const ExperimentUID& id, double& interval)
{
    interval = 0.0;
    auto entry = mProcessingInfo.find(id);
    if (entry == mProcessingInfo.end() || !mSensorBased)
        return false;
    bool first = false;
    bool second = false;
    const bool regular = !mCalculationExpression || !mCalculationExpression->MayHaveIrregularInterval(first, second);
    ZDataRepository* repository = ZDataRepository::Instance();
    if (IBundleDetail* detail = repository && entry->mBundle ? repository->GetIBundleDetailInterface(entry->mBundle)
                                                             : nullptr) {
        interval = detail->GetCurrentAligningInterval();
        entry->mAligningSampleRate = detail->GetAligningSampleRate();
    }
    return interval != 0.0 && regular;
}

// An expression that gives one value per data set uses the index whatever the type of the
// independent variable.
bool ZCalculationMeasurement::DetermineUsesIndexStorage(const ExperimentUID&) const
{
    if (mCalculationExpression && mCalculationExpression->IsSingleValuePerDataSetCalculation())
        return true;
    return mIndependentVariableType == ZData::IndependentVariableType::Index;
}
