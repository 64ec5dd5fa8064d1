#include "Calculations/ZCalculationMeasurement.h"

#include "DataSets/ZDataSet.h"
#include "Parameters/IDataParameterControl.h"
#include "Repository/IRepository.h"

namespace {

using Group = ZData::DataParameter::DataGroup;

ZData::IDataMeasurement* MeasurementOf(const ExperimentUID& id)
{
    ZData::IRepository* repository = ZData::Repository();
    return repository ? repository->GetDataMeasurement(id) : nullptr;
}

} // namespace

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
    ZData::IDataParameterControl* control = ZData::DataParameterControl();
    if (!control)
        return;
    QList<ExperimentUID> trials;
    m->GetDataSetIDList(trials, filter);
    for (const ExperimentUID& trial : trials) {
        for (unsigned int run : control->GetCorrespondingRunNumbersForTrialNumber(control->GetCorrespondingTrialNumber(trial))) {
            const ExperimentUID id = control->GetUniqueRunGroupID(run);
            if (id != ZData::NullSetID)
                ids.append(id);
        }
    }
}

int ZCalculationMeasurement::FindCommonRuns(int index, QList<ExperimentUID>& runs) const
{
    runs.clear();
    if (index < 0 || index >= mDataDependencies.size())
        return 0;
    ZData::IDataMeasurement* master = MeasurementOf(mDataDependencies.at(index).mDataSourceID);
    if (!master || !master->DataSetsTrackRuns())
        return 0;
    GetDependencyDataSetIDList(master, runs, const_cast<ZCalculationMeasurement*>(this)->GetPreferredDependencyDataSetFilter(master));
    for (int i = 0; i < mDataDependencies.size() && !runs.isEmpty(); ++i) {
        const ZExpressionDataDependencyInfo& dependency = mDataDependencies.at(i);
        if (i == index || dependency.mDataSetID != ZData::NullSetID
            || (i < mDependencyDataSetIDs.size() && mDependencyDataSetIDs.at(i) != ZData::NullSetID))
            continue;
        ZData::IDataMeasurement* m = MeasurementOf(dependency.mDataSourceID);
        if (!m) {
            runs.clear();
            break;
        }
        if (!m->DataSetsTrackRuns())
            continue;
        QList<ExperimentUID> own;
        GetDependencyDataSetIDList(m, own, const_cast<ZCalculationMeasurement*>(this)->GetPreferredDependencyDataSetFilter(m));
        QList<ExperimentUID> common;
        for (const ExperimentUID& id : own) {
            if (runs.contains(id))
                common.append(id);
        }
        runs = common;
    }
    return runs.size();
}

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
        const ExperimentUID calculated = ConstructNewDependencyDataSetIDMapEntry(info->GetDataGroup(),
                                                                                 info->GetDataGroupNumber());
        if (calculated != ZData::NullSetID)
            mDataSetInfoList.append({calculated, info->GetDataGroup(), info->GetDataGroupNumber()});
    }
}

void ZCalculationMeasurement::ConstructDataSetInfoAndDependencyDataSetIDMapForRunsAndNRTUED(int index)
{
    for (int i = 0; i < mDataDependencies.size(); ++i) {
        const ZExpressionDataDependencyInfo& dependency = mDataDependencies.at(i);
        if (i == index || dependency.mDataSetID != ZData::NullSetID
            || (i < mDependencyDataSetIDs.size() && mDependencyDataSetIDs.at(i) != ZData::NullSetID))
            continue;
        ZData::IDataMeasurement* m = MeasurementOf(dependency.mDataSourceID);
        if (!m || m->DataSetsTrackRuns())
            continue;
        auto* latest = dynamic_cast<ZData::IDataInfo*>(m->GetLatestData(m->GetDataGroup()));
        if (latest)
            mLastUEDDataSetIDs[dependency.mDataSourceID] = latest->GetSetID();
    }
    if (index < 0 || index >= mDataDependencies.size())
        return;
    ZData::IDataMeasurement* master = MeasurementOf(mDataDependencies.at(index).mDataSourceID);
    QList<ExperimentUID> runs;
    if (!master || FindCommonRuns(index, runs) == 0)
        return;
    for (const ExperimentUID& run : runs) {
        ZData::IDataInfo* info = master->GetDataInfo(run);
        if (info && ConstructNewDependencyDataSetIDMapEntryWithRuns(run, Group::UserEnteredData,
                                                                    info->GetDataGroupNumber()))
            mDataSetInfoList.append({run, info->GetDataGroup(), info->GetDataGroupNumber()});
    }
}

bool ZCalculationMeasurement::ConstructNewDependencyDataSetIDMapEntryWithRuns(
    const ExperimentUID& run, ZData::DataParameter::DataGroup::Enum group, unsigned int number)
{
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
        ZData::IDataMeasurement* m = MeasurementOf(dependency.mDataSourceID);
        if (!m)
            return false;
        if (m->DataSetsTrackRuns()) {
            ids.append(run);
            continue;
        }
        ZData::IDataInfo* info = m->GetDataInfo(group, number);
        if (!info) {
            const ExperimentUID last = mLastUEDDataSetIDs.value(dependency.mDataSourceID, ZData::NullSetID);
            info = last != ZData::NullSetID ? m->GetDataInfo(last) : nullptr;
            if (!info)
                info = dynamic_cast<ZData::IDataInfo*>(m->GetLatestData(group));
            if (!info || info->GetDataGroupNumber() > number)
                return false;
        }
        ids.append(info->GetSetID());
    }
    mDependencyDataSetIDMap[run] = ids;
    return true;
}

bool ZCalculationMeasurement::RecomputeDataRunWithNewDependencySet(const ExperimentUID& run, unsigned int number,
                                                                   int dependencyIndex, ExperimentUID newSet)
{
    ReleaseCalculationProcessingInfo(run);
    auto entry = mDependencyDataSetIDMap.find(run);
    if (entry != mDependencyDataSetIDMap.end()) {
        if (dependencyIndex >= 0 && dependencyIndex < entry->size())
            (*entry)[dependencyIndex] = newSet;
        const bool listed = std::any_of(mDataSetInfoList.cbegin(), mDataSetInfoList.cend(),
                                        [&run](const DataSetInfo& info) { return info.mDataSetID == run; });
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
    unsigned int threshold = newLast->GetDataGroupNumber();
    if (oldLast && oldLast->GetDataGroupNumber() >= newLast->GetDataGroupNumber())
        ++threshold;
    const QList<DataSetInfo> entries = mDataSetInfoList;
    for (const DataSetInfo& entry : entries) {
        if (entry.mGroupNumber >= threshold)
            RecomputeDataRunWithNewDependencySet(entry.mDataSetID, entry.mGroupNumber, dependencyIndex,
                                                 newLast->GetSetID());
    }
    if (ZData::IDataMeasurement* m = newLast->GetContainingMeasurement())
        mLastUEDDataSetIDs[m->GetID()] = newLast->GetSetID();
}

void ZCalculationMeasurement::HandleRunAlignedNonRunTrackedUEDDataSetRecovered(int dependencyIndex,
                                                                              const ExperimentUID& id,
                                                                              unsigned int number)
{
    if (dependencyIndex < 0 || dependencyIndex >= mDataDependencies.size())
        return;
    const ExperimentUID source = mDataDependencies.at(dependencyIndex).mDataSourceID;
    if (!mLastUEDDataSetIDs.contains(source))
        return;
    ZData::IDataMeasurement* m = MeasurementOf(source);
    ZData::IDataInfo* last = m ? m->GetDataInfo(mLastUEDDataSetIDs.value(source)) : nullptr;
    ZData::IDataInfo* recovered = m ? m->GetDataInfo(id) : nullptr;
    if (!last || !recovered)
        return;
    if (recovered->GetDataGroupNumber() >= last->GetDataGroupNumber()) {
        HandleRunAlignedNonRunTrackedUEDLastDataSetChanged(dependencyIndex, last, recovered);
        return;
    }
    ZData::IDataInfo* run = GetDataSet(Group::Run, number);
    if (!run)
        run = GetDeletedDataInfo(Group::Run, number);
    if (run)
        RecomputeDataRunWithNewDependencySet(run->GetSetID(), number, dependencyIndex, id);
}

bool ZCalculationMeasurement::FindCorrespondingUEDDataSetID(const ExperimentUID& dataSourceID,
                                                            const ExperimentUID& calculatedID, unsigned int number,
                                                            bool record, int dependencyIndex, ExperimentUID& found)
{
    ZData::IDataMeasurement* m = MeasurementOf(dataSourceID);
    ZData::IDataInfo* info = m ? m->GetDataInfo(Group::UserEnteredData, number) : nullptr;
    if (!info)
        return false;
    found = info->GetSetID();
    if (record && dependencyIndex >= 0) {
        QList<ExperimentUID>& list = mDependencyDataSetIDMap[calculatedID];
        while (list.size() <= dependencyIndex)
            list.append(ZData::NullSetID);
        list[dependencyIndex] = found;
    }
    return true;
}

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
        if (!m)
            return false;
        if (i >= list.size() || !m->GetDataInfo(list.at(i))) {
            ++missing;
            answer = false;
        }
    }
    return answer;
}

bool ZCalculationMeasurement::FindDependencyDataSetIDsKey(const ExperimentUID& setID, bool, ExperimentUID& key,
                                                          int& index) const
{
    if (mDependencyDataSetIDMap.contains(setID)) {
        key = setID;
        index = -1;
        return true;
    }
    for (auto entry = mDependencyDataSetIDMap.constBegin(); entry != mDependencyDataSetIDMap.constEnd(); ++entry) {
        const int position = entry->indexOf(setID);
        if (position >= 0) {
            key = entry.key();
            index = position;
            return true;
        }
    }
    return false;
}

bool ZCalculationMeasurement::SpecifiedDataSetDependencyExists(const ExperimentUID& setID, int& referencing,
                                                               int& existing) const
{
    referencing = 0;
    existing = 0;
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
