/*
 * Finds the runs that the dependencies have in common and pairs each result with the sets it is
 * computed from. The pairing is kept in mDependencyDataSetIDMap, where a calculated id leads to a
 * list of set ids in the order of mDataDependencies. mLastUEDDataSetIDs remembers the last
 * user-entered set of a source and has to be recorded before the pairs are built, because runs
 * without a set of their own number fall back on it. The handlers patch these pairs when
 * user-entered sets appear, go or return, and the lookups at the end read the map in both
 * directions.
 */
#include "Calculations/ZCalculationMeasurement.h"

#include "DataSets/IDataInfo.h"
#include "DataSets/ZDataSet.h"
#include "Parameters/IDataParameterControl.h"
#include "Repository/IRepository.h"
#include "Repository/ZDataRepository.h"

using Group = ZData::DataParameter::DataGroup;

namespace {

ZData::IDataMeasurement* MeasurementOf(const ExperimentUID& id)
{
    ZData::IRepository* repository = ZData::Repository();
    return repository ? repository->GetDataMeasurement(id) : nullptr;
}

ZData::IDataInfo* InfoOf(ZData::IDataRead* read) { return read ? read->GetDataInfo() : nullptr; }

} // namespace

// ---- common runs ----

void ZCalculationMeasurement::GetDependencyDataSetIDList(ZData::IDataMeasurement* m, QList<ExperimentUID>& ids,
                                                         ZData::DataSetFilter::Enum filter) const
{
    ids.clear();
    if (!m)
        return;
    if (!IsTrialParameterDependencyForNonTrialParameterCalculation(m)) {
        m->GetDataSetIDList(ids, filter);
        return;
    }
    // A trial parameter stands for the runs of its trials.
    ZData::IDataParameterControl* control = ZData::DataParameterControl();
    if (!control)
        return;
    QList<ExperimentUID> trials;
    m->GetDataSetIDList(trials, filter);
    for (const ExperimentUID& trial : trials) {
        // One trial can expand to several runs, so the result may be longer than the list of
        // trials. Runs without a group id are left out.
        const unsigned int trialNumber = control->GetCorrespondingTrialNumber(trial);
        for (unsigned int run : control->GetCorrespondingRunNumbersForTrialNumber(trialNumber)) {
            const ExperimentUID id = control->GetUniqueRunGroupID(run);
            if (id != ZData::NullSetID)
                ids.append(id);
        }
    }
}

// Intersects the runs of the master with those of each other dependency that is not fixed to one
// set. Example: master runs 1, 2, 3 and a second source with 2, 3, 4 leave 2 and 3. The result is
// empty if the index is out of range or the master does not track runs.
int ZCalculationMeasurement::FindCommonRuns(int index, QList<ExperimentUID>& runs) const
{
    runs.clear();
    if (index < 0 || index >= mDataDependencies.size())
        return 0;
    auto* self = const_cast<ZCalculationMeasurement*>(this);
    ZData::IDataMeasurement* master = MeasurementOf(mDataDependencies.at(index).mDataSourceID);
    if (!master || !master->DataSetsTrackRuns())
        return 0;
    GetDependencyDataSetIDList(master, runs, self->GetPreferredDependencyDataSetFilter(master));
    if (runs.isEmpty())
        return 0;
    for (int i = 0; i < mDataDependencies.size(); ++i) {
        if (i == index || !FollowsRuns(i))
            continue;
        ZData::IDataMeasurement* m = MeasurementOf(mDataDependencies.at(i).mDataSourceID);
        // A source that cannot be found makes the whole calculation impossible, so no run remains.
        // A source that merely does not track runs places no restriction and is passed over.
        if (!m) {
            runs.clear();
            return 0;
        }
        if (!m->DataSetsTrackRuns())
            continue;
        QList<ExperimentUID> own;
        GetDependencyDataSetIDList(m, own, self->GetPreferredDependencyDataSetFilter(m));
        QList<ExperimentUID> common;
        // The order is that of the dependency intersected last, not necessarily that of the
        // master.
        for (const ExperimentUID& id : own)
            if (runs.contains(id))
                common.append(id);
        runs = common;
    }
    return runs.size();
}

// True if the dependency changes its set from run to run, meaning that neither the dependency nor
// mDependencyDataSetIDs fixes one. An index out of range gives false.
bool ZCalculationMeasurement::FollowsRuns(int index) const
{
    return index >= 0 && index < mDataDependencies.size() && mDataDependencies.at(index).mDataSetID == ZData::NullSetID
        && (index >= mDependencyDataSetIDs.size() || mDependencyDataSetIDs.at(index) == ZData::NullSetID);
}

// ---- the wanted data sets under user-entered alignment ----

void ZCalculationMeasurement::ConstructDataSetInfoAndDependencyDataSetIDMapForNRTUED(int index)
{
    if (index < 0 || index >= mDataDependencies.size())
        return;
    ZData::IDataMeasurement* m = MeasurementOf(mDataDependencies.at(index).mDataSourceID);
    if (!m)
        return;
    QList<ExperimentUID> ids;
    m->GetDataSetIDList(ids, GetPreferredDependencyDataSetFilter(m));
    for (const ExperimentUID& id : ids) {
        ZData::IDataInfo* info = m->GetDataInfo(id);
        if (!info)
            continue;
        // The id comes from the new map entry, while group and number are those of the source's
        // set. A null id means that no pairing was made, and the set is then not listed.
        const ExperimentUID calculated =
            ConstructNewDependencyDataSetIDMapEntry(info->GetDataGroup(), info->GetDataGroupNumber());
        if (calculated != ZData::NullSetID)
            mDataSetInfoList.append({calculated, info->GetDataGroup(), info->GetDataGroupNumber()});
    }
}

void ZCalculationMeasurement::ConstructDataSetInfoAndDependencyDataSetIDMapForRunsAndNRTUED(int index)
{
    // Records the latest set of each source that does not track runs before any pair is built,
    // since ConstructNewDependencyDataSetIDMapEntryWithRuns consults this record below.
    for (int i = 0; i < mDataDependencies.size(); ++i) {
        if (i == index || !FollowsRuns(i))
            continue;
        ZData::IDataMeasurement* m = MeasurementOf(mDataDependencies.at(i).mDataSourceID);
        if (!m || m->DataSetsTrackRuns())
            continue;
        if (ZData::IDataInfo* latest = InfoOf(m->GetLatestData(m->GetDataGroup())))
            mLastUEDDataSetIDs[m->GetID()] = latest->GetSetID();
    }
    if (index < 0 || index >= mDataDependencies.size())
        return;
    ZData::IDataMeasurement* master = MeasurementOf(mDataDependencies.at(index).mDataSourceID);
    QList<ExperimentUID> runs;
    if (!master || FindCommonRuns(index, runs) == 0)
        return;
    for (const ExperimentUID& run : runs) {
        ZData::IDataInfo* info = master->GetDataInfo(run);
        if (!info)
            continue;
        // The group passed is the one searched in sources that do not track runs; the run's own
        // group goes into the list. A run that cannot be paired with every dependency is not
        // wanted.
        if (ConstructNewDependencyDataSetIDMapEntryWithRuns(run, Group::UserEnteredData, info->GetDataGroupNumber()))
            mDataSetInfoList.append({run, info->GetDataGroup(), info->GetDataGroupNumber()});
    }
}

// Builds one id per dependency: a fixed set, the run itself, the user-entered set with the run's
// number, or an earlier last set. The map is written only after all were found, so a failure
// leaves an existing entry unchanged.
bool ZCalculationMeasurement::ConstructNewDependencyDataSetIDMapEntryWithRuns(const ExperimentUID& run,
                                                                            DataGroup group, unsigned int number)
{
    QList<ExperimentUID> list;
    for (int i = 0; i < mDataDependencies.size(); ++i) {
        const ZExpressionDataDependencyInfo& dependency = mDataDependencies.at(i);
        if (dependency.mDataSetID != ZData::NullSetID) {
            list.append(dependency.mDataSetID);
            continue;
        }
        if (i < mDependencyDataSetIDs.size() && mDependencyDataSetIDs.at(i) != ZData::NullSetID) {
            list.append(mDependencyDataSetIDs.at(i));
            continue;
        }
        ZData::IDataMeasurement* m = MeasurementOf(dependency.mDataSourceID);
        if (!m)
            return false;
        if (m->DataSetsTrackRuns()) {
            list.append(run);
            continue;
        }
        if (ZData::IDataInfo* same = m->GetDataInfo(group, number)) {
            list.append(same->GetSetID());
            continue;
        }
        // The last set entered before this run, when its number does not pass the run's.
        ZData::IDataInfo* last = nullptr;
        auto recorded = mLastUEDDataSetIDs.constFind(m->GetID());
        // The recorded set may no longer be in the source, in which case the source's latest set
        // takes its place.
        if (recorded != mLastUEDDataSetIDs.constEnd())
            last = m->GetDataInfo(recorded.value());
        if (!last)
            last = InfoOf(m->GetLatestData(group));
        // Example: with a last set 3, run 5 is paired with set 3. With sets 1 and 4, run 3 finds
        // no set 3, and the last set 4 lies beyond it, so the run gets no pairing.
        if (!last || last->GetDataGroupNumber() > number)
            return false;
        list.append(last->GetSetID());
    }
    if (list.size() != mDataDependencies.size())
        return false;
    mDependencyDataSetIDMap[run] = list;
    return true;
}

// ---- renewing the pairing as user-entered sets come and go ----

bool ZCalculationMeasurement::RecomputeDataRunWithNewDependencySet(const ExperimentUID& run, unsigned int number,
                                                                   int dependencyIndex, ExperimentUID newSet)
{
    // The old processing info goes first because it was set up for the previous pairing.
    ReleaseCalculationProcessingInfo(run);
    auto entry = mDependencyDataSetIDMap.find(run);
    if (entry != mDependencyDataSetIDMap.end()) {
        // A short list is not indexed.
        if (dependencyIndex >= 0 && dependencyIndex < entry->size())
            (*entry)[dependencyIndex] = newSet;
        bool listed = false;
        for (const DataSetInfo& info : qAsConst(mDataSetInfoList))
            listed = listed || info.mDataSetID == run;
        // A paired run that is not in the wanted list is started as a computation of its own, and
        // the steps below are skipped.
        if (!listed) {
            StartComputingDataSet(run, Group::Run, number, false);
            return true;
        }
    } else {
        if (!ConstructNewDependencyDataSetIDMapEntryWithRuns(run, Group::UserEnteredData, number))
            return false;
        mDataSetInfoList.append({run, Group::Run, number});
    }
    if (!PrepareCalculationDataBundle(run, number, false, ShouldProcessImmediately(run)))
        return false;
    bool existed = false;
    RestoreOrCreateDataSet({run, Group::Run, number}, existed);
    // The values were computed from the previous set and have to be gone before the bundle is
    // completed for the new one.
    if (mCurrentDataSet)
        mCurrentDataSet->ClearAllData();
    CompleteCalculationDataBundle(GetDataBundle(run), run);
    return false;
}

void ZCalculationMeasurement::HandleRunAlignedNonRunTrackedUEDLastDataSetChanged(int dependencyIndex,
                                                                               ZData::IDataInfo* oldLast,
                                                                               ZData::IDataInfo* newLast)
{
    if (!newLast)
        return;
    // Runs below the threshold keep their pairing. When the last set moves from 3 to 5, runs from
    // 5 on change and run 4 stays with set 3. When it falls back from 5 to 3, the threshold is 4,
    // because run 3 matches set 3 by number.
    unsigned int threshold = newLast->GetDataGroupNumber();
    if (!oldLast || oldLast->GetDataGroupNumber() >= newLast->GetDataGroupNumber())
        ++threshold;
    const ExperimentUID newID = newLast->GetSetID();
    // Recomputing changes the list: walk a copy.
    const QList<DataSetInfo> infos = mDataSetInfoList;
    for (const DataSetInfo& info : infos)
        if (info.mGroupNumber >= threshold)
            RecomputeDataRunWithNewDependencySet(info.mDataSetID, info.mGroupNumber, dependencyIndex, newID);
    // Makes the new set the fallback for pairings built later.
    if (ZData::IDataMeasurement* owner = newLast->GetContainingMeasurement())
        mLastUEDDataSetIDs[owner->GetID()] = newID;
}

void ZCalculationMeasurement::HandleRunAlignedNonRunTrackedUEDDataSetRecovered(int dependencyIndex,
                                                                             const ExperimentUID& id,
                                                                             unsigned int number)
{
    if (dependencyIndex < 0 || dependencyIndex >= mDataDependencies.size())
        return;
    const ExperimentUID source = mDataDependencies.at(dependencyIndex).mDataSourceID;
    auto recorded = mLastUEDDataSetIDs.constFind(source);
    ZData::IDataMeasurement* m = MeasurementOf(source);
    if (recorded == mLastUEDDataSetIDs.constEnd() || !m)
        return;
    ZData::IDataInfo* last = m->GetDataInfo(recorded.value());
    ZData::IDataInfo* recovered = m->GetDataInfo(id);
    if (!last || !recovered)
        return;
    // A recovered set at or beyond the recorded last one becomes the last set and can affect many
    // runs. One that lies before it concerns just the run with the given number.
    if (recovered->GetDataGroupNumber() >= last->GetDataGroupNumber()) {
        HandleRunAlignedNonRunTrackedUEDLastDataSetChanged(dependencyIndex, last, recovered);
        return;
    }
    ZData::IDataInfo* run = GetDataInfo(Group::Run, number);
    // The run may itself have been deleted, and its pairing is renewed all the same.
    if (!run)
        run = GetDeletedDataInfo(Group::Run, number);
    if (run)
        RecomputeDataRunWithNewDependencySet(run->GetSetID(), number, dependencyIndex, id);
}

// ---- lookups in the map ----

bool ZCalculationMeasurement::FindCorrespondingUEDDataSetID(const ExperimentUID& dataSourceID,
                                                            const ExperimentUID& calculatedID, unsigned int number,
                                                            bool record, int dependencyIndex, ExperimentUID& found)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    ZDataSource* source = repository ? repository->GetActualDataMeasurement(dataSourceID) : nullptr;
    auto* m = dynamic_cast<ZDataMeasurement*>(source);
    if (!m)
        return false;
    ZData::IDataInfo* info = m->GetDataInfo(Group::UserEnteredData, number);
    if (!info)
        return false;
    found = info->GetSetID();
    if (record && dependencyIndex >= 0) {
        QList<ExperimentUID>& list = mDependencyDataSetIDMap[calculatedID];
        // Entries can be recorded in any order, so gaps are filled with null ids. For index 2 and
        // an empty list, two null ids come before the found one.
        while (list.size() <= dependencyIndex)
            list.append(ZData::NullSetID);
        list[dependencyIndex] = found;
    }
    return true;
}

// Answers whether every dependency paired with the given set is present in its source. The missing
// counter is only increased, never reset, so the caller has to start it at zero. The calculated id
// is filled as soon as the pairing is found, even if the answer is then false.
bool ZCalculationMeasurement::CanComputeDataSetViaDependencyMap(const ExperimentUID& dependencySetID, int& missing,
                                                                ExperimentUID& calculatedID)
{
    ExperimentUID key;
    int index = -1;
    if (!FindDependencyDataSetIDsKey(dependencySetID, false, key, index))
        return false;
    calculatedID = key;
    const QList<ExperimentUID> list = mDependencyDataSetIDMap.value(key);
    bool answer = true;
    for (int i = 0; i < mDataDependencies.size(); ++i) {
        ZData::IDataMeasurement* m = MeasurementOf(mDataDependencies.at(i).mDataSourceID);
        // Ends at once without counting, so after this exit the counter does not cover all
        // dependencies.
        if (!m)
            return false;
        // A short list cannot say which set this dependency needs.
        if (i >= list.size() || !m->GetDataInfo(list.at(i))) {
            ++missing;
            answer = false;
        }
    }
    return answer;
}

// Accepts a calculated id or a dependency's set id. For a calculated id the index is -1; otherwise
// it is the position in the list and thus the dependency's index. One user-entered set can serve
// several runs, and then only the first entry met is returned.
bool ZCalculationMeasurement::FindDependencyDataSetIDsKey(const ExperimentUID& setID, bool, ExperimentUID& key,
                                                          int& index) const
{
    if (mDependencyDataSetIDMap.contains(setID)) {
        key = setID;
        index = -1;
        return true;
    }
    for (auto it = mDependencyDataSetIDMap.cbegin(); it != mDependencyDataSetIDMap.cend(); ++it) {
        const int position = it->indexOf(setID);
        if (position >= 0) {
            key = it.key();
            index = position;
            return true;
        }
    }
    return false;
}

// True means that some dependency names this set, not that the set is there. Comparing the two
// counts tells whether each dependency naming it can find it in its source. Both counts are reset
// first, so a null id gives zeros.
bool ZCalculationMeasurement::SpecifiedDataSetDependencyExists(const ExperimentUID& setID, int& referencing,
                                                               int& existing) const
{
    referencing = 0;
    existing = 0;
    if (setID == ZData::NullSetID)
        return false;
    for (const ZExpressionDataDependencyInfo& dependency : mDataDependencies) {
        if (dependency.mDataSetID != setID)
            continue;
        ++referencing;
        ZData::IDataMeasurement* m = MeasurementOf(dependency.mDataSourceID);
        if (m && m->GetDataInfo(setID))
            ++existing;
    }
    return referencing > 0;
}
