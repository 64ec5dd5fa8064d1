/*
 * Creates, fills, clears and removes the data sets that a calculation produces, and ties them to
 * the start and stop of data collection. When collection starts, StartCollectingData either
 * computes the new set at once or, while events are suspended, queues the same request;
 * StartComputingDataSet then prepares a bundle, creates the set and completes the bundle, in that
 * order. Sets live in mDataSets by id, and mCurrentDataSet points at the one in work, so code that
 * removes sets must also keep that pointer valid. RecoverDataSetToCompute takes a similar route
 * for a set that comes back.
 */
#include "Calculations/ZCalculationMeasurement.h"

#include "Bundles/IDataBundlenD.h"
#include "Calculations/ZCalculationThread.h"
#include "DataSets/IDataInfo.h"
#include "DataSets/ZDataSet.h"
#include "Repository/IRepository.h"
#include "Repository/ZDataRepository.h"
#include "Sources/ZDataAssociation.h"

#include <memory>

using Group = ZData::DataParameter::DataGroup;

namespace {

using SamplingDelegate = ZTwoArgDelegate<ZCalculationMeasurement, ZCalculationMeasurement, ZData::IRepository&,
                                         const ZData::ManualSamplingTargetsChangedEventArgs&>;

// Without a repository the answer is false, so a set computed then is not left open for further
// data.
bool RepositoryIsCollecting()
{
    ZData::IRepository* repository = ZData::Repository();
    return repository && repository->GetCurrentRecordingMode() != ZData::RecordingMode::None;
}

} // namespace

// ---- creation and removal ----

int ZCalculationMeasurement::CreateDataSet(const ExperimentUID& id, unsigned int groupNumber, DataGroup group,
                                           unsigned int storageHint, double, bool)
{
    // The name flag is false, so NameDataSet is skipped for a set made this way, and the last two
    // arguments of the call have no effect.
    _CreateDataSet(id, groupNumber, group, storageHint, 0.0, false, false);
    return 0;
}

// On each path mCurrentDataSet ends up as the set for this id, whether it was found or newly made;
// StartComputingDataSet relies on that when it marks the current set.
void ZCalculationMeasurement::_CreateDataSet(const ExperimentUID& id, unsigned int groupNumber, DataGroup group,
                                             unsigned int storageHint, double, bool, bool name)
{
    // With run-tracked UED an existing run set is reused with its values intact. This test has to
    // come before the general one below, which would clear them.
    if (group == Group::Run && mBasedOnRunTrackedUED) {
        if (ZDataSet* existing = GetDataSet(id)) {
            mCurrentDataSet = existing;
            return;
        }
    }
    if (ZDataSet* existing = GetDataSet(id)) {
        // A second set of one id would replace the first in the map and lose it: the set is computed again.
        existing->ClearAllData();
        mCurrentDataSet = existing;
        return;
    }
    IDataStorage* dependent = nullptr;
    IDataStorage* independent = nullptr;
    // Fills the two pointers in the order dependent, independent, while the ZDataSet constructor
    // takes independent first. Swapping them would still compile.
    _CreateStorage(id, storageHint, &dependent, &independent);
    auto* set = new ZDataSet(id, groupNumber, group, true, IndependentType(mIndependentVariableType), independent,
                             dependent, this);
    if (name)
        NameDataSet(set, id, false);
    AddEvaluatedDataSetToList(set);
    // Only the newest set is still being computed as collection goes on.
    if (mCurrentDataSet && mCurrentDataSet != set && mCurrentDataSet->IsDataSetUpdating())
        mCurrentDataSet->SetDataSetUpdating(false);
    mCurrentDataSet = set;
    // If the set under replay has just been created anew, the replay is started again on it with
    // the stored control.
    if (mReplaying && mReplayDataSetID == id)
        StartDataReplay(id, mReplayControl);
}

// Used by the tests; nothing in the core calls it.
int ZCalculationMeasurement::RemoveDataSet(const ExperimentUID& id)
{
    DeleteEvaluatedDataSetFromList(id, false);
    return 0;
}

// The change handler is unsubscribed while the set still exists; after the removal there may be no
// object left to unsubscribe from. An unknown id skips that step and goes straight to the list
// removal.
void ZCalculationMeasurement::DeleteEvaluatedDataSetFromList(const ExperimentUID& id, bool keep)
{
    if (ZDataSet* set = GetDataSet(id))
        set->DataSetValuesChanged.Unsubscribe(
            ZTwoArgDelegate<ZCalculationMeasurement, ZCalculationMeasurement, ZDataSet&, ZData::ZDataChangedEventArgs&>(
                this, &ZCalculationMeasurement::OnDataValuesHaveChanged));
    DeleteDataSetFromList(id, keep);
}

int ZCalculationMeasurement::RemoveAllDataSets() { return RemoveAllDataSets(false); }

// The loop ends when the map is empty, so it depends on each deletion really taking its key out of
// mDataSets. The bool argument has no influence.
int ZCalculationMeasurement::RemoveAllDataSets(bool)
{
    // Every set goes, whatever its data group: the latest set of the measurement's own group
    // would miss run sets of a calculation whose group is another.
    while (!mDataSets.isEmpty()) {
        // A copy: the key lives in the map node that the removal frees.
        const ExperimentUID id = mDataSets.lastKey();
        DeleteEvaluatedDataSetFromList(id, false);
    }
    mCurrentDataSet = nullptr;
    return 0;
}

// Removes the sets except the one to keep, which becomes current. With sets A, B and C and keep =
// B, A and C go and mCurrentDataSet is B; if the id to keep is not in the map, all go and the
// pointer stays null.
void ZCalculationMeasurement::RemoveAllDataSetsEx(const ExperimentUID& keep)
{
    // The keys are copied first because the deletions in the loop change the map.
    const QList<ExperimentUID> ids = mDataSets.keys();
    mCurrentDataSet = nullptr;
    for (const ExperimentUID& id : ids) {
        if (id == keep)
            mCurrentDataSet = GetDataSet(id);
        else
            DeleteEvaluatedDataSetFromList(id, false);
    }
}

// Empties the values but leaves the sets in the map, so ids and mCurrentDataSet remain valid.
// Workers keep running unless stopThreads is set.
void ZCalculationMeasurement::ClearAllDataSets(bool stopThreads)
{
    for (auto it = mDataSets.begin(); it != mDataSets.end(); ++it) {
        if (stopThreads) {
            auto entry = mProcessingInfo.constFind(it.key());
            // The stop waits until the worker has ended, so nothing writes into the cleared set.
            if (entry != mProcessingInfo.constEnd() && entry->mThread)
                entry->mThread->StopWorkerThread(true);
        }
        it.value()->ClearAllData();
    }
}

// ---- collection ----

void ZCalculationMeasurement::StartCollectingData(const ExperimentUID& id, DataGroup group, unsigned int groupNumber,
                                                  ZData::RecordingMode::Enum mode, double d1, bool b, double d2,
                                                  bool markCollecting)
{
    // A calculation whose sets do not follow runs gets no new set from a run. StopCollectingData
    // makes the same test, so start and stop stay paired.
    if (!DataSetsTrackRuns())
        return;
    ZDataMeasurement::StartCollectingData(id, group, groupNumber, mode, d1, b, d2, markCollecting);
    if (ZData::IRepository* repository = ZData::Repository()) {
        // Once per run, even when collection starts twice.
        repository->ManualSamplingTargetsChanged.Unsubscribe(
            SamplingDelegate(this, &ZCalculationMeasurement::OnManualSamplingTargetsChanged));
        repository->ManualSamplingTargetsChanged.Subscribe(
            SamplingDelegate(this, &ZCalculationMeasurement::OnManualSamplingTargetsChanged));
    }
    // While events are suspended nothing is computed here. The arguments of StartComputingDataSet
    // are stored in an action instead, so that the same call can be made later.
    if (!mEventFiringSuspended) {
        StartComputingDataSet(id, group, groupNumber, markCollecting);
        return;
    }
    auto* action = new ZPendingCreateAndComputeDataSetAction;
    action->mDataSetID = id;
    action->mDataGroup = group;
    action->mGroupNumber = groupNumber;
    action->mMarkCollecting = markCollecting;
    AddPendingItemToList(kStartComputingDataSet, action);
}

// Moves the recording mode on from PreStart and leaves any other mode as it is; the three double
// arguments are not used.
void ZCalculationMeasurement::StartKeepingData(double, double, ZData::RecordingMode::Enum mode, double)
{
    if (mRecordingMode == ZData::RecordingMode::PreStart)
        mRecordingMode = mode;
}

void ZCalculationMeasurement::StopCollectingData(double stopTime)
{
    if (!DataSetsTrackRuns())
        return;
    // The set is closed for new data before the base class handles the stop.
    if (mCurrentDataSet) {
        mCurrentDataSet->SetCollectingData(false);
        mCurrentDataSet->StopDoubleBuffering();
    }
    if (ZData::IRepository* repository = ZData::Repository())
        repository->ManualSamplingTargetsChanged.Unsubscribe(
            SamplingDelegate(this, &ZCalculationMeasurement::OnManualSamplingTargetsChanged));
    ZDataMeasurement::StopCollectingData(stopTime);
}

void ZCalculationMeasurement::StartCollectingRemoteData(const ExperimentUID& id, DataGroup group,
                                                        unsigned int groupNumber, ZData::RecordingMode::Enum mode)
{
    StartCollectingData(id, group, groupNumber, mode, 0.0, false, 0.0, true);
}

// Remote collection passes no stop time, so the largest time value is used in its place.
void ZCalculationMeasurement::StopCollectinRemoteData() { StopCollectingData(ZData::MaxTimeValue); }

// Values are cleared before the set is taken out of the list. An id without a set still reaches
// DeleteDataSetFromList.
void ZCalculationMeasurement::DeleteDataSet(const ExperimentUID& id, bool keep)
{
    if (ZDataSet* set = GetDataSet(id)) {
        set->ClearAllData();
        DeleteEvaluatedDataSetFromList(id, keep);
        return;
    }
    DeleteDataSetFromList(id, keep);
}

ExperimentUID ZCalculationMeasurement::AddSpecialDataSet(DataGroup group, unsigned int number, const ExperimentUID& id,
                                                         const QString& name, IndependentType type, bool readOnly,
                                                         IDataStorage* independent, IDataStorage* dependent,
                                                         double zeroOffset)
{
    const ExperimentUID added = ZDataMeasurement::AddSpecialDataSet(group, number, id, name, type, readOnly,
                                                                    independent, dependent, zeroOffset);
    // Snapshot sets are entered as Stored under the id the base class returned, not the one passed
    // in; a null id means there is nothing to enter.
    if (!added.isNull() && ZData::DataParameter::DataGroup::IsSnapshotData(group))
        mCalcDataTypes[added] = Stored;
    return added;
}

// Used by the tests; nothing in the core calls it.
void ZCalculationMeasurement::CreatePredictionDataSet(ExperimentUID& id, const QString& name, unsigned int number,
                                                      IndependentType type)
{
    ZDataMeasurement::CreatePredictionDataSet(id, name, number, type);
    // The id is passed by reference and tested after the base call, which may have changed it.
    if (!id.isNull())
        mCalcDataTypes[id] = Prediction;
}

// Returns true on every path, so the result does not tell whether a set was computed; look at
// mCurrentDataSet or the pending fields for that.
bool ZCalculationMeasurement::StartComputingDataSet(const ExperimentUID& id, DataGroup group, unsigned int groupNumber,
                                                    bool markCollecting)
{
    ExperimentUID computeID;
    if (CanComputeDataSet(id, group, groupNumber, mPendingComputeMissingCount, computeID)) {
        if (group == Group::Run && mBasedOnRunTrackedUED && GetDataSet(id)) {
            mCurrentDataSet = GetDataSet(id);
        } else if (PrepareCalculationDataBundle(id, groupNumber, false, mIsReferenced)) {
            CreateDataSet(id, groupNumber, group, 0, 1.0, true);
            CompleteCalculationDataBundle(GetDataBundle(id), id);
            // The new set stays open only while the repository is recording and sensors feed the
            // expression. markCollecting chooses between marking it as collecting and merely as
            // updating.
            if (mHasSensorMeasurementDependencies && mCurrentDataSet && RepositoryIsCollecting()) {
                if (markCollecting)
                    mCurrentDataSet->SetCollectingData(true);
                else
                    mCurrentDataSet->SetDataSetUpdating(true);
            }
        }
    } else if (mPendingComputeMissingCount > 0) {
        // Something the set needs is still missing, so the request is remembered and can be taken
        // up again later.
        mPendingComputeDataSetID = id;
        mPendingComputeDataGroup = group;
        mPendingComputeGroupNumber = groupNumber;
    }
    return true;
}

void ZCalculationMeasurement::RecoverDataSetToCompute(const ExperimentUID& id, DataGroup group,
                                                      unsigned int groupNumber)
{
    if (group == Group::UserEnteredData && mRunAlignedNonRunTrackedUED) {
        int index = -1;
        const unsigned int number = GetGroupNumberFromDataSet(id, index);
        // The index tells whether a dependency owns the set. The number cannot, because 0 is also
        // what comes back when nothing was found.
        if (index >= 0) {
            HandleRunAlignedNonRunTrackedUEDDataSetRecovered(index, id, number);
            return;
        }
    }
    int missing = 0;
    ExperimentUID computeID;
    // A set that cannot be named (no map entry for that number) creates nothing.
    if (!CanComputeDataSet(id, group, groupNumber, missing, computeID) || computeID == ZData::NullSetID
        || GetDataSet(computeID))
        return;
    int referencing = 0;
    int existing = 0;
    // When the set is a specified dependency, no new set is created. The two counts decide: with 3
    // and 2 this call does nothing, with 3 and 3 it recomputes the calculations.
    if (SpecifiedDataSetDependencyExists(computeID, referencing, existing)) {
        if (referencing == existing)
            RecomputeCalculations(false);
        return;
    }
    // Preparation may decline, and then neither the recovery nor the completion runs.
    if (PrepareCalculationDataBundle(computeID, false, ShouldProcessImmediately(computeID))) {
        RecoverEvaluatedDataSet(computeID);
        CompleteCalculationDataBundle(GetDataBundle(computeID), computeID);
    }
}

void ZCalculationMeasurement::OnManualSamplingTargetsChanged(ZData::IRepository&,
                                                             const ZData::ManualSamplingTargetsChangedEventArgs&)
{
    // Leaves only a mark; nothing is recomputed inside the event.
    mManualSamplingTargetsChanged = true;
}

void ZCalculationMeasurement::OnDataSetNameChanged(ZData::IDataInfo& info, ZData::ZDataSetNameChangedEventArgs& args)
{
    if (ZDataSet* set = GetDataSet(info.GetSetID()))
        set->SetName(args.mName);
}
