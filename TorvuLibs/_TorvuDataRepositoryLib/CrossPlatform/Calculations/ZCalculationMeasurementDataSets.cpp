#include "Calculations/ZCalculationMeasurement.h"

#include "Calculations/ZCalculationThread.h"
#include "DataSets/ZDataSet.h"
#include "Repository/IRepository.h"
#include "Storage/IDataStorage.h"

namespace {

using Group = ZData::DataParameter::DataGroup;
using ValuesDelegate = ZTwoArgDelegate<ZCalculationMeasurement, ZCalculationMeasurement, ZDataSet&,
                                       ZData::ZDataChangedEventArgs&>;

} // namespace

void ZCalculationMeasurement::_CreateDataSet(const ExperimentUID& id, unsigned int groupNumber,
                                             ZData::DataParameter::DataGroup::Enum group, unsigned int storageHint,
                                             double, bool, bool name)
{
    if (group == Group::Run && mBasedOnRunTrackedUED) {
        if (ZDataSet* existing = GetDataSet(id)) {
            mCurrentDataSet = existing;
            return;
        }
    }
    IDataStorage* dependent = nullptr;
    IDataStorage* independent = nullptr;
    _CreateStorage(id, storageHint, &dependent, &independent);
    auto* set = new ZDataSet(id, groupNumber, group, true, IndependentType(mIndependentVariableType), independent,
                             dependent, this);
    if (name)
        NameDataSet(set, id, false);
    AddEvaluatedDataSetToList(set);
    if (mCurrentDataSet && mCurrentDataSet != set && mCurrentDataSet->IsDataSetUpdating())
        mCurrentDataSet->SetDataSetUpdating(false);
    mCurrentDataSet = set;
    if (IsReplaying() && GetReplayDataSetID() == id)
        StartDataReplay(id, mReplayControl);
}

void ZCalculationMeasurement::DeleteEvaluatedDataSetFromList(const ExperimentUID& id, bool flag)
{
    if (ZDataSet* set = GetDataSet(id))
        set->DataSetValuesChanged.Unsubscribe(ValuesDelegate(this, &ZCalculationMeasurement::OnDataValuesHaveChanged));
    DeleteDataSetFromList(id, flag);
}

int ZCalculationMeasurement::RemoveAllDataSets() { return RemoveAllDataSets(false); }

int ZCalculationMeasurement::RemoveAllDataSets(bool)
{
    // Every data set goes, whatever its group.
    while (!mDataSets.isEmpty()) {
        // A copy: the removal erases the map's own key.
        const ExperimentUID id = mDataSets.lastKey();
        DeleteEvaluatedDataSetFromList(id, false);
    }
    mCurrentDataSet = nullptr;
    return 0;
}

void ZCalculationMeasurement::RemoveAllDataSetsEx(const ExperimentUID& keep)
{
    const QList<ExperimentUID> ids = mDataSets.keys();
    mCurrentDataSet = nullptr;
    for (const ExperimentUID& id : ids) {
        if (id == keep)
            mCurrentDataSet = GetDataSet(id);
        else
            DeleteEvaluatedDataSetFromList(id, false);
    }
}

void ZCalculationMeasurement::ClearAllDataSets(bool stopThreads)
{
    for (auto it = mDataSets.constBegin(); it != mDataSets.constEnd(); ++it) {
        if (stopThreads) {
            if (ZCalculationThread* thread = GetCalculationThread(it.key()))
                thread->StopWorkerThread(true);
        }
        it.value()->ClearAllData();
    }
}

bool ZCalculationMeasurement::StartComputingDataSet(const ExperimentUID& id,
                                                    ZData::DataParameter::DataGroup::Enum group,
                                                    unsigned int groupNumber, bool markCollecting)
{
    ExperimentUID computeID;
    if (CanComputeDataSet(id, group, groupNumber, mPendingComputeMissingCount, computeID)) {
        if (group == Group::Run && mBasedOnRunTrackedUED && GetDataSet(id)) {
            mCurrentDataSet = GetDataSet(id);
        } else if (PrepareCalculationDataBundle(id, groupNumber, false, mIsReferenced)) {
            _CreateDataSet(id, groupNumber, group, 0, 1.0, true, false);
            CompleteCalculationDataBundle(GetDataBundle(id), id);
            ZData::IRepository* repository = ZData::Repository();
            if (mHasSensorMeasurementDependencies && mCurrentDataSet && repository
                && repository->GetCurrentRecordingMode() != ZData::RecordingMode::None) {
                if (markCollecting)
                    mCurrentDataSet->SetCollectingData(true);
                else
                    mCurrentDataSet->SetDataSetUpdating(true);
            }
        }
    } else if (mPendingComputeMissingCount > 0) {
        mPendingComputeDataSetID = id;
        mPendingComputeDataGroup = group;
        mPendingComputeGroupNumber = groupNumber;
    }
    return true;
}

void ZCalculationMeasurement::RecoverDataSetToCompute(const ExperimentUID& id,
                                                      ZData::DataParameter::DataGroup::Enum group,
                                                      unsigned int groupNumber)
{
    if (group == Group::UserEnteredData && mRunAlignedNonRunTrackedUED) {
        int index = -1;
        const unsigned int number = GetGroupNumberFromDataSet(id, index);
        if (index >= 0) {
            HandleRunAlignedNonRunTrackedUEDDataSetRecovered(index, id, number);
            return;
        }
    }
    int count = 0;
    ExperimentUID computeID;
    if (!CanComputeDataSet(id, group, groupNumber, count, computeID) || GetDataSet(computeID))
        return;
    int referencing = 0;
    int existing = 0;
    if (SpecifiedDataSetDependencyExists(computeID, referencing, existing)) {
        if (referencing == existing)
            RecomputeCalculations(false);
        return;
    }
    if (PrepareCalculationDataBundle(computeID, false, ShouldProcessImmediately(computeID))) {
        RecoverEvaluatedDataSet(computeID);
        CompleteCalculationDataBundle(GetDataBundle(computeID), computeID);
    }
}
