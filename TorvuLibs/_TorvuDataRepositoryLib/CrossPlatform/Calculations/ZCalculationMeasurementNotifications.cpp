/*
 * Keeps the calculated data sets in step with the measurements they depend on. Several
 * notifications turn the association into an index that also selects the matching dependency, then
 * create, recompute, clear or delete the affected set. A new set goes through
 * PrepareCalculationDataBundle, creation and CompleteCalculationDataBundle, in that order. Where a
 * calculated set and its inputs have different IDs, mDependencyDataSetIDMap links them with one
 * input ID per dependency. The flags mUEDAligned and mRunAlignedNonRunTrackedUED choose how sets
 * are paired, and several handlers return early because of them.
 */
#include "Calculations/ZCalculationMeasurement.h"

#include "Bundles/IDataBundlenD.h"
#include "Calculations/ZCalculationThread.h"
#include "DataSets/ZDataSet.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Model/ICalculationExpression.h"
#include "Model/ICalculationServices.h"
#include "Parameters/IDataParameterControl.h"
#include "Repository/IRepository.h"
#include "Repository/ZDataRepository.h"
#include "Sources/ZDataAssociation.h"

#include <algorithm>

namespace {

using SourceType = ZData::DataSourceType;
using Group = ZData::DataParameter::DataGroup;
using Action = ZData::DataValueChangeAction;
using ValuesDelegate = ZTwoArgDelegate<ZCalculationMeasurement, ZCalculationMeasurement, ZDataSet&,
                                       ZData::ZDataChangedEventArgs&>;

// Every data set of a measurement, deleted ones excluded.
constexpr ZData::DataSetFilter::Enum kAllDataSets = ZData::DataSetFilter::AllSets;

bool IsRunLike(Group::Enum group) { return group == Group::Run || group == Group::Enum(1536); }

bool IsInternalCalculation(const ZData::IDataMeasurement* m)
{
    return m && m->IsInternal() && m->GetDataSourceType() == SourceType::CalculationMeasurement;
}

} // namespace

// ---- positions of associations ----

static int PositionOf(const std::vector<ZDataAssociation*>& associations, const ZDataAssociation& association)
{
    // Compares addresses, so the argument must be the very object held in the list and not a copy.
    // Callers have to handle -1 before using the result as an index.
    auto it = std::find(associations.begin(), associations.end(), &association);
    return it == associations.end() ? -1 : int(it - associations.begin());
}

// ---- dependency data sets added, removed, recovered or replaced ----

void ZCalculationMeasurement::NotifyDataSetAdded(ZDataAssociation& association, ZData::ZDataSetAddedEventArgs& args)
{
    const bool runLike = IsRunLike(args.mDataGroup);
    const int p = PositionOf(mDataAssociations, association);
    // Once aligned, sets outside the run groups are paired by group number instead of by ID, so
    // they take a separate path and skip the rest of this method.
    if (!runLike && mUEDAligned) {
        if (p >= 0)
            HandleUEDAlignedNonRunTrackedUEDDataSetAdded(p, args);
        return;
    }
    // The count drops only when the added ID is the awaited one, because the decrement comes last
    // in the condition. With a count of 2, the first matching notification leaves 1 and does
    // nothing more; the second reaches 0 and starts the postponed calculation.
    if (mPendingComputeMissingCount > 0 && args.mDataSetID == mPendingComputeDataSetID
        && --mPendingComputeMissingCount == 0) {
        const ExperimentUID pending = mPendingComputeDataSetID;
        if (PrepareCalculationDataBundle(pending, false, ShouldProcessImmediately(pending))) {
            _CreateDataSet(pending, mPendingComputeGroupNumber, Group::Enum(mPendingComputeDataGroup), 0, 1.0, true,
                           true);
            CompleteCalculationDataBundle(GetDataBundle(pending), pending);
            ZData::IRepository* repository = ZData::Repository();
            if (mHasSensorMeasurementDependencies && mCurrentDataSet && repository
                && repository->GetCurrentRecordingMode() != ZData::RecordingMode::None)
                mCurrentDataSet->SetCollectingData(true);
        }
    }
    if (runLike && !mBasedOnRunTrackedUED)
        return;
    ZData::IDataMeasurement* added = args.mDataSet ? args.mDataSet->GetContainingMeasurement() : nullptr;
    ExperimentUID key = args.mDataSetID;
    int missing = 0;
    ExperimentUID computeID;
    // The master dependency drives the creation of calculated sets. With a single run-tracked
    // dependency its new set is enough on its own; with two or more, CanComputeDataSet must first
    // confirm that the others have matching data.
    if (p >= 0 && p == mMasterDependencyIndex) {
        if (mRunTrackedDependencyCount >= 2
            && !CanComputeDataSet(args.mDataSetID, args.mDataGroup, args.mGroupNumber, missing, computeID))
            return;
        // A second data set means the dependency can no longer be treated as one fixed input, so
        // its pin is cleared before alignment is reconsidered. TransitionToAlignNonRunTrackedUED
        // may set mUEDAligned, which the next check then sees.
        if (NonRunTrackedDependencyTransitionedToNDataSets(added, p, 2)) {
            // The dependency now follows the calculated data sets.
            if (p < mDependencyDataSetIDs.size())
                mDependencyDataSetIDs[p] = ZData::NullSetID;
            bool runTracked = false;
            if (CalculationBasedOnUED(false, true, runTracked) && !runTracked)
                TransitionToAlignNonRunTrackedUED();
        }
        // In aligned mode the calculated set has an ID of its own, unrelated to the added set's
        // ID. The call returns NullSetID when some dependency has no set for this group number
        // yet, and the null check further down then stops the creation.
        if (mUEDAligned)
            key = ConstructNewDependencyDataSetIDMapEntry(Group::UserEnteredData, args.mGroupNumber);
    } else {
        if (NonRunTrackedDependencyTransitionedToNDataSets(added, p, 2)) {
            RevalidateExpression();
            return;
        }
        if (mRunAlignedNonRunTrackedUED && association.mMeasurement && !association.mMeasurement->DataSetsTrackRuns()) {
            HandleRunAlignedNonRunTrackedUEDDataSetAdded(p, args);
            return;
        }
        // Below two run-tracked dependencies, a set added to a dependency other than the master
        // creates nothing. With two or more, the last input to arrive triggers the calculation,
        // whichever dependency it belongs to.
        if (mRunTrackedDependencyCount < 2 || mUEDAligned)
            return;
        if (!CanComputeDataSet(args.mDataSetID, args.mDataGroup, args.mGroupNumber, missing, computeID))
            return;
    }
    // No calculated data set can be named without a key.
    if (key == ZData::NullSetID)
        return;
    // The data set is created only if the bundle could be prepared, and the bundle is completed
    // only after the data set exists.
    if (PrepareCalculationDataBundle(key, args.mGroupNumber, false, ShouldProcessImmediately(key))) {
        _CreateDataSet(key, args.mGroupNumber, args.mDataGroup, 0, 1.0, true, true);
        CompleteCalculationDataBundle(GetDataBundle(key), key);
    }
}

// Creates the calculated set for a group number once every dependency can supply its part. The
// result is true as soon as a set ID to compute is known, even if preparing the bundle then fails,
// so true does not prove that a set was created.
bool ZCalculationMeasurement::HandleUEDAlignedNonRunTrackedUEDDataSetAdded(int index,
                                                                          ZData::ZDataSetAddedEventArgs& args)
{
    ZData::IDataMeasurement* added = args.mDataSet ? args.mDataSet->GetContainingMeasurement() : nullptr;
    if (NonRunTrackedDependencyTransitionedToNDataSets(added, index, 2)) {
        RevalidateExpression();
        return false;
    }
    int missing = 0;
    ExperimentUID computeID;
    if (!CanComputeDataSet(args.mDataSetID, args.mDataGroup, args.mGroupNumber, missing, computeID))
        return false;
    // CanComputeDataSet can succeed and still hand back a null ID, when the pairing for this group
    // number could not be built, so both results need checking.
    if (computeID == ZData::NullSetID)
        return false;
    if (!PrepareCalculationDataBundle(computeID, args.mGroupNumber, false, ShouldProcessImmediately(computeID)))
        return true;
    _CreateDataSet(computeID, args.mGroupNumber, args.mDataGroup, 0, 1.0, true, true);
    CompleteCalculationDataBundle(GetDataBundle(computeID), computeID);
    return true;
}

// The cases are tried from widest to narrowest effect: loss of a pinned set, which affects all
// results, then a drop to one remaining set, then run-aligned pairing, and last the single
// calculated set that belongs to the deleted one. Associations at or beyond mDataAssociationCount
// are ignored.
void ZCalculationMeasurement::NotifyDataSetDeleted(ZDataAssociation& association,
                                                   ZData::ZDataSetDeletedEventArgs& args)
{
    const int p = PositionOf(mDataAssociations, association);
    if (p < 0 || p >= mDataAssociationCount)
        return;
    const bool internalCalc = IsInternalCalculation(association.mMeasurement);
    if (association.mSpecificDataSetID == args.mDataSetID
        || (p < mDependencyDataSetIDs.size() && mDependencyDataSetIDs.at(p) == args.mDataSetID)) {
        // The data set a dependency is pinned to is gone.
        ReleaseAllCalculationProcessingInfo();
        // When the source is an internal calculation, the calculated sets are cleared and not
        // removed. The same distinction is made for a single set further down and in
        // NotifyDataSourceDeleted.
        if (internalCalc)
            ClearAllDataSets(true);
        else
            RemoveAllDataSets(args.mKept);
        return;
    }
    ZData::IDataMeasurement* removedFrom = args.mDataSet ? args.mDataSet->GetContainingMeasurement() : nullptr;
    if (NonRunTrackedDependencyTransitionedToNDataSets(removedFrom, p, 1)) {
        RevalidateExpression();
        return;
    }
    if (mRunAlignedNonRunTrackedUED && association.mMeasurement && !association.mMeasurement->DataSetsTrackRuns()) {
        HandleRunAlignedNonRunTrackedUEDDataSetDeleted(p, args);
        return;
    }
    ZDataSet* set = GetAssociatedDataSet(association, args.mDataSet);
    if (!set)
        return;
    if (internalCalc) {
        // The worker is stopped before the data is cleared, so it cannot go on writing results
        // into a set that has just been emptied.
        if (ZCalculationThread* thread = GetCalculationThread(set->GetSetID()))
            thread->StopWorkerThread(true);
        set->ClearAllData();
        return;
    }
    set->ClearAllData();
    DeleteEvaluatedDataSetFromList(set->GetSetID(), args.mKept);
}

void ZCalculationMeasurement::NotifyDataSetUndeleted(ZDataAssociation& association,
                                                     ZData::ZDataSetUndeletedEventArgs& args)
{
    ZData::IDataMeasurement* m = args.mDataSet ? args.mDataSet->GetContainingMeasurement() : nullptr;
    // Evaluated before the suspension check, because the count of data sets may have changed by
    // the time a queued action runs. The answer travels with the action in mRevalidate.
    const bool transitioned = m && !m->DataSetsTrackRuns()
                              && NonRunTrackedDependencyTransitionedToNDataSets(
                                  m, PositionOf(mDataAssociations, association), 2);
    const Group::Enum group = args.mDataSet ? args.mDataSet->GetDataGroup() : Group::None;
    const unsigned int number = args.mDataSet ? args.mDataSet->GetDataGroupNumber() : 0;
    if (IsEventFiringSuspended()) {
        // While events are suspended the work is queued with all it needs copied into it, since
        // args is not available later. Without data set info the group is None and the number 0.
        auto* action = new ZPendingCreateAndComputeDataSetAction;
        action->mDataSetID = args.mDataSetID;
        action->mDataGroup = group;
        action->mGroupNumber = number;
        action->mRecover = true;
        action->mRevalidate = transitioned;
        action->mMarkCollecting = false;
        AddPendingItemToList(kRecoverDataSetToCompute, action);
        return;
    }
    if (transitioned)
        RevalidateExpression();
    else
        RecoverDataSetToCompute(args.mDataSetID, group, number);
}

void ZCalculationMeasurement::NotifyDataSetReplaced(ZDataAssociation& association, ZData::ZDataSetAddedEventArgs& args)
{
    const int p = PositionOf(mDataAssociations, association);
    if (p < 0 || p >= mDataDependencies.size() || !mCalculationExpression)
        return;
    // An index of -1 means there are no independent data dependencies. Otherwise the entries from
    // that index onwards are not handled here.
    if (mIndependentDataDependencyIndex != -1 && p >= mIndependentDataDependencyIndex)
        return;
    ZExpressionDataDependencyInfo& dependency = mDataDependencies[p];
    // The expression is given both the old and the new ID, so this call has to come before the
    // stored ID is overwritten.
    mCalculationExpression->DataDependencyDataSetChanged(p, dependency.mDataSourceID, dependency.mDataSetID,
                                                         args.mDataSetID);
    dependency.mDataSetID = args.mDataSetID;
    RecomputeDataSets();
}

void ZCalculationMeasurement::NotifyDataSetsTrackRunsChanged(ZDataAssociation&,
                                                             ZData::ZDataSetsTrackRunsChangedEventArgs&)
{
    RecomputeCalculations(false);
}

// Rebuilds the list of sets to compute from scratch. Processing info is released first, so no
// worker or bundle from the earlier computation is kept alongside the new ones.
void ZCalculationMeasurement::RecomputeDataSets()
{
    const bool tracked = mDataSetsTrackRuns;
    if (!mProcessingInfo.isEmpty())
        ReleaseAllCalculationProcessingInfo();
    mDataSetInfoList.clear();
    bool first = false;
    bool second = false;
    if (mCalculationExpression && mCalculationExpression->IsModel(first, second)) {
        // A model for which both flags come back false gets a finite data set. If either flag is
        // true, nothing is built here.
        if (!first && !second)
            ConstructFiniteDataSet();
    } else {
        ZData::IRepository* repository = ZData::Repository();
        ZCalculationSupport::ICalculationServices* services =
            repository ? repository->GetCalculationServices() : nullptr;
        if (!services || !services->GetDelayComputation(GetID())) {
            IdentifyOldDataSetsToCompute(false);
            PrepareDataSetsForComputation(true, false);
        }
    }
    // The flag can change during the steps above, so it is compared with the value saved on entry
    // and listeners hear of it only when it differs.
    if (mDataSetsTrackRuns != tracked) {
        ZData::ZDataSetsTrackRunsChangedEventArgs args(mDataSetsTrackRuns);
        RaiseDataSetsTrackRunsChangedEvent(args);
    }
}

// Decides whether each dependency can supply data for the given set. On failure, missing holds how
// many dependencies lack data, but only if the loop ran to its end: the earlier exits can return
// false with missing at 0, so callers must go by the return value. On success, computeID is the ID
// to calculate, which may differ from id.
bool ZCalculationMeasurement::CanComputeDataSet(const ExperimentUID& id, ZData::DataParameter::DataGroup::Enum group,
                                                unsigned int groupNumber, int& missing, ExperimentUID& computeID)
{
    missing = 0;
    computeID = id;
    if (!mCalculationExpression || mDataDependencies.isEmpty() || !mCalculationExpression->IsExpressionValid(true))
        return false;
    const bool some = mCalculationExpression->SomeDependenciesHaveSpecifiedRuns();
    const bool all = mCalculationExpression->AllDependenciesHaveSpecifiedRuns();
    const bool trialCalc = SourceType::IsTrialParameterDataSource(GetDataSourceType());
    // When all dependencies name specific runs there is only one result to compute, so an existing
    // data set blocks another. When only some do, the named sets merely have to exist.
    if (some && ((all && GetNumberOfDataSets(kAllDataSets) > 0) || !SpecifiedMeasurementDataSetsExist()))
        return false;
    if (CanComputeDataSetViaDependencyMap(id, missing, computeID))
        return true;
    ZData::IRepository* repository = ZData::Repository();
    if (!repository)
        return false;
    bool someHasID = false;
    for (int i = 0; i < mDataDependencies.size(); ++i) {
        const ZExpressionDataDependencyInfo& dependency = mDataDependencies.at(i);
        ZData::IDataMeasurement* m = repository->GetDataMeasurement(dependency.mDataSourceID);
        if (!m)
            return false;
        // A dependency tied to one data set, here or through mDependencyDataSetIDs, gives the same
        // input for every calculated set. It needs to exist, but it is never counted as missing,
        // because no later set could fill its place.
        if (dependency.mDataSetID != ZData::NullSetID) {
            if (!m->GetDataInfo(dependency.mDataSetID))
                return false;
            continue;
        }
        const ExperimentUID pinned = i < mDependencyDataSetIDs.size() ? mDependencyDataSetIDs.at(i)
                                                                       : ExperimentUID(ZData::NullSetID);
        if (pinned != ZData::NullSetID) {
            if (!m->GetDataInfo(pinned))
                return false;
            continue;
        }
        bool found = false;
        if (m->GetDataInfo(id)) {
            found = true;
            someHasID = true;
        } else if (mUEDAligned || mRunAlignedNonRunTrackedUED) {
            found = m->GetDataInfo(Group::UserEnteredData, groupNumber) != nullptr;
            // A run may reuse the last entered set from a lower group number. If that set has
            // number 2, run 4 accepts it since 2 < 4, while run 2 must find its own match through
            // the lookup above.
            if (!found && mRunAlignedNonRunTrackedUED) {
                const ExperimentUID last = mLastUEDDataSetIDs.value(dependency.mDataSourceID, ZData::NullSetID);
                ZData::IDataInfo* info = last != ZData::NullSetID ? m->GetDataInfo(last) : nullptr;
                found = info && info->GetDataGroupNumber() < groupNumber;
            }
        }
        // Trial parameter sources do not hold a calculation back, nor does anything if this
        // calculation is itself one.
        if (!found && !trialCalc && !SourceType::IsTrialParameterDataSource(m->GetDataSourceType()))
            ++missing;
    }
    if (missing > 0)
        return false;
    // Pairing is recorded only when at least one dependency holds the ID itself and the group
    // number is set. In aligned mode computeID may become null here although the method still
    // returns true.
    if (groupNumber != 0 && someHasID) {
        if (mRunAlignedNonRunTrackedUED) {
            if (group == Group::Run
                && ConstructNewDependencyDataSetIDMapEntryWithRuns(id, Group::UserEnteredData, groupNumber)) {
                mDataSetInfoList.append({id, Group::Run, groupNumber});
                computeID = id;
            }
        } else if (mUEDAligned) {
            computeID = ConstructNewDependencyDataSetIDMapEntry(Group::UserEnteredData, groupNumber);
        }
    }
    return true;
}

// Compares the current number of sets with count and keeps no earlier value, so it must be called
// right after the change. Callers pass 2 after an addition or recovery and 1 after a deletion. The
// match is exact: a third set gives 3 against 2 and does not trigger the transition again.
bool ZCalculationMeasurement::NonRunTrackedDependencyTransitionedToNDataSets(ZData::IDataMeasurement* m, int index,
                                                                             int count) const
{
    if (!m || index < 0 || index >= mDataDependencies.size())
        return false;
    if (mIndependentDataDependencyIndex != -1 && index >= mIndependentDataDependencyIndex)
        return false;
    return mDataDependencies.at(index).mDataSourceID == m->GetID() && !m->DataSetsTrackRuns()
           && int(m->GetNumberOfDataSets(kAllDataSets)) == count;
}

void ZCalculationMeasurement::TransitionToAlignNonRunTrackedUED()
{
    // The flag is set even when there is no calculated set to pair yet. Otherwise only the first
    // listed set is paired here.
    mUEDAligned = true;
    if (mDataSetInfoList.isEmpty())
        return;
    const ExperimentUID id = mDataSetInfoList.first().mDataSetID;
    const unsigned int number = mDataSetInfoList.first().mGroupNumber;
    for (int i = 0; i < mDataDependencies.size(); ++i) {
        const ZExpressionDataDependencyInfo& dependency = mDataDependencies.at(i);
        if (dependency.mDataSetID != ZData::NullSetID
            || (i < mDependencyDataSetIDs.size() && mDependencyDataSetIDs.at(i) != ZData::NullSetID))
            continue;
        // One lookup records the pairing; a failed one ends the attempt rather than looping.
        ExperimentUID found;
        if (!mDependencyDataSetIDMap.contains(id)
            && !FindCorrespondingUEDDataSetID(dependency.mDataSourceID, id, number, true, i, found))
            break;
    }
}

// Collects one input ID per dependency, in dependency order, so position i in the list belongs to
// dependency i. Fixed and pinned IDs are taken as they are and the rest are looked up by group
// number. With the first dependency fixed to X and the second holding Y for group 3, the list is
// X, Y. If any lookup fails, the result is null and the map stays unchanged.
ExperimentUID ZCalculationMeasurement::ConstructNewDependencyDataSetIDMapEntry(
    ZData::DataParameter::DataGroup::Enum group, unsigned int groupNumber)
{
    ZData::IRepository* repository = ZData::Repository();
    if (!repository)
        return ZData::NullSetID;
    QList<ExperimentUID> ids;
    for (int i = 0; i < mDataDependencies.size(); ++i) {
        const ZExpressionDataDependencyInfo& dependency = mDataDependencies.at(i);
        if (dependency.mDataSetID != ZData::NullSetID) {
            ids.append(dependency.mDataSetID);
            continue;
        }
        if (i < mDependencyDataSetIDs.size() && mDependencyDataSetIDs.at(i) != ZData::NullSetID) {
            ids.append(mDependencyDataSetIDs.at(i));
            continue;
        }
        ZData::IDataMeasurement* m = repository->GetDataMeasurement(dependency.mDataSourceID);
        ZData::IDataInfo* info = m ? m->GetDataInfo(group, groupNumber) : nullptr;
        if (!info)
            return ZData::NullSetID;
        ids.append(info->GetSetID());
    }
    // An existing set for the group keeps its ID, then a deleted one is tried, and only then is a
    // new ID drawn. Recomputing a group therefore replaces its map entry instead of adding a
    // second one.
    ExperimentUID id;
    if (ZDataSet* own = GetDataSet(group, groupNumber))
        id = own->GetSetID();
    else if (ZData::IDataInfo* deleted = GetDeletedDataInfo(group, groupNumber))
        id = deleted->GetSetID();
    else
        id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    mDependencyDataSetIDMap[id] = ids;
    return id;
}

// Only the run with the same group number as the added set is affected, and without such a run
// nothing happens. The latest run is recomputed directly with the new input, whereas an older run
// goes through the change from its recorded input to the new one.
void ZCalculationMeasurement::HandleRunAlignedNonRunTrackedUEDDataSetAdded(int index,
                                                                          ZData::ZDataSetAddedEventArgs& args)
{
    const unsigned int n = args.mGroupNumber;
    if (!GetDataSet(Group::Run, n))
        return;
    // GetLatestData does not return an IDataInfo directly, and a failed cast gives null, which
    // leads to the path for older runs.
    ZData::IDataInfo* latest = dynamic_cast<ZData::IDataInfo*>(GetLatestData(Group::Run));
    if (latest && latest->GetDataGroupNumber() == n) {
        RecomputeDataRunWithNewDependencySet(latest->GetSetID(), n, index, args.mDataSetID);
        if (args.mDataSet && args.mDataSet->GetContainingMeasurement())
            mLastUEDDataSetIDs[args.mDataSet->GetContainingMeasurement()->GetID()] = args.mDataSetID;
        return;
    }
    ZDataSet* run = GetDataSet(Group::Run, n);
    const auto list = mDependencyDataSetIDMap.constFind(run->GetSetID());
    // A run without a pairing, or with a short one, is not indexed.
    if (list == mDependencyDataSetIDMap.constEnd() || index < 0 || index >= list->size()
        || index >= mDataDependencies.size())
        return;
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataMeasurement* m =
        repository ? repository->GetDataMeasurement(mDataDependencies.at(index).mDataSourceID) : nullptr;
    ZData::IDataInfo* paired = m ? m->GetDataInfo(list->at(index)) : nullptr;
    if (paired)
        HandleRunAlignedNonRunTrackedUEDLastDataSetChanged(index, paired, args.mDataSet);
}

// Returns true only if the calculated run was deleted. Pairing it with an earlier set, or finding
// nothing to act on, returns false.
bool ZCalculationMeasurement::HandleRunAlignedNonRunTrackedUEDDataSetDeleted(int index,
                                                                            ZData::ZDataSetDeletedEventArgs& args)
{
    const unsigned int n = args.mDataSet ? args.mDataSet->GetDataGroupNumber() : 0;
    ZDataSet* run = GetDataSet(Group::Run, n);
    if (!run || !mDependencyDataSetIDMap.contains(run->GetSetID()) || index < 0 || index >= mDataDependencies.size())
        return false;
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataMeasurement* m =
        repository ? repository->GetDataMeasurement(mDataDependencies.at(index).mDataSourceID) : nullptr;
    ZData::IDataInfo* latest = m ? dynamic_cast<ZData::IDataInfo*>(m->GetLatestData(Group::UserEnteredData)) : nullptr;
    if (!latest)
        return false;
    // If set 3 is deleted and the latest remaining one is 2, run 3 falls back to set 2. If the
    // latest is 4, no fallback is made and run 3 is deleted.
    if (latest->GetDataGroupNumber() < n) {
        // The run now pairs with the dependency's previous data set.
        HandleRunAlignedNonRunTrackedUEDLastDataSetChanged(index, args.mDataSet, latest);
        return false;
    }
    const ExperimentUID id = run->GetSetID();
    run->ClearAllData();
    DeleteEvaluatedDataSetFromList(id, args.mKept);
    return true;
}

// Finds the calculated set that used the given input. A shared ID settles it at once. Otherwise,
// for sources that do not track runs, the set with the same group and number is a candidate.
ZDataSet* ZCalculationMeasurement::GetAssociatedDataSet(ZDataAssociation& association, ZData::IDataInfo* info) const
{
    if (!info)
        return nullptr;
    if (ZDataSet* set = GetDataSet(info->GetSetID()))
        return set;
    ZData::IDataMeasurement* m = association.mMeasurement;
    if (!m || m->DataSetsTrackRuns())
        return nullptr;
    ZDataSet* set = GetDataSet(info->GetDataGroup(), info->GetDataGroupNumber());
    if (!set)
        return nullptr;
    const auto list = mDependencyDataSetIDMap.constFind(set->GetSetID());
    if (list == mDependencyDataSetIDMap.constEnd())
        return nullptr;
    for (int i = 0; i < list->size() && i < mDataDependencies.size(); ++i) {
        // An equal group number is not proof enough, so the recorded input must match at the
        // position of the dependency that reads from this source.
        if (list->at(i) == info->GetSetID() && mDataDependencies.at(i).mDataSourceID == m->GetID())
            return set;
    }
    return nullptr;
}

// ---- single values, trials, sources, data and frames ----

void ZCalculationMeasurement::NotifyDataSetSingletonValueChanged(ZDataAssociation& association,
                                                                 ZData::ZDataSetSingletonValueChangedEventArgs& args)
{
    ZData::IDataMeasurement* m = association.mMeasurement;
    if (m && SourceType::IsTrialParameterDataSource(m->GetDataSourceType())
        && IsTrialParameterDependencyForNonTrialParameterCalculation(m)) {
        ZData::IDataParameterControl* control = ZData::DataParameterControl();
        if (!control)
            return;
        // One trial can cover several runs, so a changed trial value is passed on to the
        // calculated set of each of those runs. Runs without a group ID are skipped.
        const unsigned int trial = control->GetCorrespondingTrialNumber(args.mDataSetID);
        for (unsigned int run : control->GetCorrespondingRunNumbersForTrialNumber(trial)) {
            const ExperimentUID id = control->GetUniqueRunGroupID(run);
            if (id != ZData::NullSetID)
                HandleDataSetSingletonValueChanged(id);
        }
        return;
    }
    if (mCalculationExpression && args.mDataInfo && mProcessingInfo.contains(args.mDataSetID))
        HandleDataSetSingletonValueChanged(args.mDataSetID);
}

// Needs both a bundle and a thread for the ID and otherwise does nothing. The worker is started
// with fresh values before it receives its work order, and the bundle is marked completed last.
void ZCalculationMeasurement::HandleDataSetSingletonValueChanged(const ExperimentUID& id)
{
    auto entry = mProcessingInfo.constFind(id);
    if (entry == mProcessingInfo.constEnd() || !entry->mBundle || !entry->mThread)
        return;
    // Both pointers are copied out of the entry, so the calls below do not depend on the iterator
    // staying valid.
    ZData::IDataBundlenD* bundle = entry->mBundle;
    ZCalculationThread* thread = entry->mThread;
    QVector<ZDataValue> values;
    ConstructDataValueVectorIfNecessary(id, values);
    ZDataSet* set = GetDataSet(id);
    thread->StartWorkerThread(mCalculationExpression, bundle, values, set, nullptr);
    if (set && IsTrialParameterCalculationFollowingRunData()) {
        ZData::IDataParameterControl* control = ZData::DataParameterControl();
        const unsigned int runs =
            control ? control->GetCorrespondingRunCountForTrialNumber(set->GetDataGroupNumber()) : 0;
        // The range is inclusive: 3 runs give indices 0 to 2. The test for zero keeps the unsigned
        // subtraction from wrapping, so no runs give 0 to 0.
        SendWorkOrder(thread, Action::Modified, 0, runs ? runs - 1 : 0, false);
    } else {
        thread->OnNewWorkOrder(Action::Modified, 0, 0, false, mTimerMode);
    }
    OnCalculationDataBundleCompleted(bundle, id);
}

// Restarts the worker for the calculated set that shares the changed set's ID, then queues a
// single modification at index 0.
void ZCalculationMeasurement::NotifyDataChanged(ZDataAssociation&, ZDataSet& set, ZData::ZDataChangedEventArgs&)
{
    const ExperimentUID id = set.GetSetID();
    ZData::IDataBundlenD* bundle = GetDataBundle(id);
    ZCalculationThread* thread = GetCalculationThread(id);
    // Calculations with bundle inputs follow their bundle's own change events.
    if (!bundle || bundle->GetNumberOfInputs() != 0 || !mCalculationExpression || !thread)
        return;
    QVector<ZDataValue> values;
    ConstructDataValueVectorIfNecessary(id, values);
    ZDataSet* own = GetDataSet(id);
    if (!own)
        return;
    thread->StartWorkerThread(mCalculationExpression, bundle, values, own, nullptr);
    thread->OnNewWorkOrder(Action::Modified, 0, 0, false, mTimerMode);
    OnCalculationDataBundleCompleted(bundle, id);
}

// The trial ID doubles as the ID of the calculated set. RestoreOrCreateDataSet can bring back an
// earlier set, which is why NotifyTrialUndeleted can use this same path.
void ZCalculationMeasurement::NotifyTrialAdded(ZDataAssociation&, ZData::TrialEventArgs& args)
{
    if (!mDataSetsTrackTrials)
        return;
    if (!PrepareCalculationDataBundle(args.mTrialID, args.mTrialNumber, false, false))
        return;
    DataSetInfo info;
    info.mDataSetID = args.mTrialID;
    info.mDataGroup = args.mDataInfo ? args.mDataInfo->GetDataGroup() : Group::Trial;
    info.mGroupNumber = args.mTrialNumber;
    bool existed = false;
    if (RestoreOrCreateDataSet(info, existed) && mCurrentDataSet)
        _CorrectStorage(mCurrentDataSet, 0);
    CompleteCalculationDataBundle(GetDataBundle(args.mTrialID), args.mTrialID);
}

void ZCalculationMeasurement::NotifyTrialUndeleted(ZDataAssociation& association, ZData::TrialEventArgs& args)
{
    NotifyTrialAdded(association, args);
}

void ZCalculationMeasurement::NotifyTrialDeleted(ZDataAssociation&, ZData::TrialEventArgs& args)
{
    if (!mDataSetsTrackTrials)
        return;
    // Processing info is released before the set goes, so nothing is left computing into it. The
    // false flag is fixed here, whereas NotifyDataSetDeleted passes on args.mKept.
    ReleaseCalculationProcessingInfo(args.mTrialID);
    if (GetDataSet(args.mTrialID))
        DeleteEvaluatedDataSetFromList(args.mTrialID, false);
}

void ZCalculationMeasurement::NotifyDataSourceDeleted(ZDataAssociation& association,
                                                      ZData::ZDataSourceDeletedEventArgs& args)
{
    const int i = PositionOf(mDataAssociations, association);
    if (i < 0)
        return;
    const bool internal = IsInternalCalculation(association.mMeasurement);
    // Unsubscribing comes before the sets are cleared or removed, so those changes do not reach
    // OnDataValuesHaveChanged and alter the recorded data types.
    if (i == mMasterDependencyIndex)
        ReleaseDataSetEvents();
    if (i < mDataAssociationCount) {
        ReleaseAllCalculationProcessingInfo();
        if (internal)
            ClearAllDataSets(true);
        else
            RemoveAllDataSets(args.mRecoverable);
        if (mCurrentDataSet)
            mCurrentDataSet->SetDataSetUpdating(false);
    }
    // A recoverable deletion keeps the association, which NotifyDataSourceUndeleted needs to find
    // its position again. Otherwise the object is erased and freed, and the caller must not use
    // its reference afterwards. With a count of 2 among 3 associations, erasing index 0 lowers the
    // count to 1, while erasing index 2 leaves it at 2.
    if (!args.mRecoverable) {
        mDataAssociations.erase(mDataAssociations.begin() + i);
        if (i < mDataAssociationCount)
            --mDataAssociationCount;
        delete &association;
    }
}

// Recomputes only when all the other dependencies have their measurement. If two sources were
// deleted, recovering the first finds the second still absent and returns; recovering the second
// starts the computation.
void ZCalculationMeasurement::NotifyDataSourceUndeleted(ZDataAssociation& association,
                                                        ZData::ZDataSourceUndeletedEventArgs&)
{
    const int i = PositionOf(mDataAssociations, association);
    ZData::IRepository* repository = ZData::Repository();
    if (i < 0 || !repository)
        return;
    for (int d = 0; d < mDataDependencies.size(); ++d) {
        if (d != i && !repository->GetDataMeasurement(mDataDependencies.at(d).mDataSourceID))
            return;
    }
    RecomputeCalculations(false);
}

// Several associations can report the start of the same frame, so the check lets only the first
// one open it.
void ZCalculationMeasurement::NotifyFrameStarted(ZDataAssociation&, ZDataSet& set)
{
    ZDataSet* own = GetDataSet(set.GetSetID());
    if (own && !own->IsInFrame())
        own->StartDataFrame();
}

// The frame ends only when every association has mFrameCompleted set, so the flag must be set
// before this call. With two associations, the first to finish returns early and the second closes
// the frame.
void ZCalculationMeasurement::NotifyFrameEnded(ZDataAssociation&, ZDataSet& set)
{
    for (const ZDataAssociation* association : mDataAssociations) {
        if (!association->mFrameCompleted)
            return;
    }
    if (ZDataSet* own = GetDataSet(set.GetSetID()))
        own->EndDataFrame();
}

// ---- subscriptions to the calculated data sets ----

void ZCalculationMeasurement::ReleaseDataSetEvents()
{
    // The delegate is built anew here and in RestoreDataSetEvents, so both must name the same
    // object and handler. Only sets still in mDataSets are reached.
    const ValuesDelegate delegate(this, &ZCalculationMeasurement::OnDataValuesHaveChanged);
    for (ZDataSet* set : qAsConst(mDataSets))
        set->DataSetValuesChanged.Unsubscribe(delegate);
}

// Null is accepted, so RecoverEvaluatedDataSet can pass on a lookup that found nothing.
void ZCalculationMeasurement::RestoreDataSetEvents(ZDataSet* set)
{
    if (set)
        set->DataSetValuesChanged.Subscribe(ValuesDelegate(this, &ZCalculationMeasurement::OnDataValuesHaveChanged));
}

// Listing and subscribing belong together, because ReleaseDataSetEvents finds the sets to
// unsubscribe by walking mDataSets.
void ZCalculationMeasurement::AddEvaluatedDataSetToList(ZDataSet* set)
{
    if (!set)
        return;
    AddDataSetToList(set);
    RestoreDataSetEvents(set);
}

void ZCalculationMeasurement::RecoverEvaluatedDataSet(const ExperimentUID& id)
{
    RecoverDeletedDataSet(id);
    RestoreDataSetEvents(GetDataSet(id));
}

// Calculations are released first so that none is still running on the sets being invalidated.
// Removal comes last, once the sets have been marked.
void ZCalculationMeasurement::HandleInvalidatedExpression()
{
    ReleaseAllCalculationProcessingInfoAndDependencies(true, false);
    InvalidateAllDataSets();
    RemoveAllDataSets(true);
}
