/*
 * Decides whether a calculation can produce a result for a data set, and under which ID that
 * result is stored. CanComputeDataSet resolves each dependency to a data set in its source
 * measurement, counting the ones that are not there yet. For aligned user-entered data it then
 * records the matched IDs in mDependencyDataSetIDMap, in dependency order. Bundle preparation
 * later reads that map by the same ID and index, so the list order must keep following
 * mDataDependencies.
 */
#include "Calculations/ZCalculationMeasurement.h"

#include "DataSets/IDataInfo.h"
#include "DataSets/ZDataSet.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Model/ICalculationExpression.h"
#include "Repository/IRepository.h"

using Group = ZData::DataParameter::DataGroup;
using SourceType = ZData::DataSourceType;

namespace {

ZData::IDataMeasurement* MeasurementOf(const ExperimentUID& id)
{
    ZData::IRepository* repository = ZData::Repository();
    return repository ? repository->GetDataMeasurement(id) : nullptr;
}

} // namespace

// On false, missing tells a wait from a refusal: above zero after the full loop means sources lack
// data, while the early exits return before the count is complete. A true result can also add a
// map entry, so this is more than a query.
bool ZCalculationMeasurement::CanComputeDataSet(const ExperimentUID& id, DataGroup group, unsigned int groupNumber,
                                                int& missing, ExperimentUID& computeID)
{
    missing = 0;
    computeID = id;
    if (mDataDependencies.isEmpty() || !mCalculationExpression || !mCalculationExpression->IsExpressionValid(true))
        return false;
    const bool some = mCalculationExpression->SomeDependenciesHaveSpecifiedRuns();
    const bool all = mCalculationExpression->AllDependenciesHaveSpecifiedRuns();
    const bool trialCalc = SourceType::IsTrialParameterDataSource(GetDataSourceType());
    // If the expression names a run for each dependency, the result does not vary with id, so one
    // existing data set is enough and another is refused.
    if (some && ((all && GetNumberOfDataSets(ZData::DataSetFilter::AllSets) > 0) || !SpecifiedMeasurementDataSetsExist()))
        return false;
    if (CanComputeDataSetViaDependencyMap(id, missing, computeID))
        return true;

    bool someHasID = false;
    for (int i = 0; i < mDataDependencies.size(); ++i) {
        const ZExpressionDataDependencyInfo& dependency = mDataDependencies.at(i);
        ZData::IDataMeasurement* m = MeasurementOf(dependency.mDataSourceID);
        if (!m)
            return false;
        if (dependency.mDataSetID != ZData::NullSetID) {
            if (!m->GetDataInfo(dependency.mDataSetID))
                return false;
            continue;
        }
        if (i < mDependencyDataSetIDs.size() && mDependencyDataSetIDs.at(i) != ZData::NullSetID) {
            if (!m->GetDataInfo(mDependencyDataSetIDs.at(i)))
                return false;
            continue;
        }
        bool found = false;
        if (m->GetDataInfo(id)) {
            found = true;
            someHasID = true;
        } else if (mUEDAligned || mRunAlignedNonRunTrackedUED) {
            found = m->GetDataInfo(Group::UserEnteredData, groupNumber) != nullptr;
            if (!found && mRunAlignedNonRunTrackedUED) {
                // Without an entry for this group number, the source's last user-entered set may
                // stand in, provided it is older: a last set numbered 3 serves run 4, but a last
                // set numbered 5 does not.
                auto last = mLastUEDDataSetIDs.constFind(dependency.mDataSourceID);
                ZData::IDataInfo* info = last == mLastUEDDataSetIDs.constEnd() ? nullptr : m->GetDataInfo(last.value());
                found = info && info->GetDataGroupNumber() < groupNumber;
            }
        }
        if (!found && !trialCalc && !SourceType::IsTrialParameterDataSource(m->GetDataSourceType()))
            ++missing;
    }
    if (missing > 0)
        return false;
    // The run-aligned case is tested first and keeps id as the key. The aligned case replaces
    // computeID with the key returned by the map builder.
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

ExperimentUID ZCalculationMeasurement::ConstructNewDependencyDataSetIDMapEntry(DataGroup group,
                                                                             unsigned int groupNumber)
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
        ZData::IDataInfo* info = m ? m->GetDataInfo(group, groupNumber) : nullptr;
        if (!info)
            return ZData::NullSetID;
        list.append(info->GetSetID());
    }
    // An ID already held by this group number, live or deleted, is reused so that the map entry
    // stays tied to the same data set. A new one is drawn only when neither exists. An unresolved
    // dependency has returned earlier, leaving the map untouched.
    ExperimentUID id;
    if (ZDataSet* own = GetDataSet(group, groupNumber))
        id = own->GetSetID();
    else if (ZData::IDataInfo* deleted = GetDeletedDataInfo(group, groupNumber))
        id = deleted->GetSetID();
    else
        id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    mDependencyDataSetIDMap[id] = list;
    return id;
}
