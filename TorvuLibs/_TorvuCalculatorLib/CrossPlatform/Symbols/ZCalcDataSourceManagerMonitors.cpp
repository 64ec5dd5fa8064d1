// Subscriptions of the data-source manager to the renaming of single data sets.
#include "Symbols/ZCalcDataSourceManager.h"

#include "Language/ZCalcParser.h"
#include "Model/ZCalcScopeContainer.h"
#include "DataSets/IDataInfo.h"
#include "Sources/IDataMeasurement.h"
#include "Repository/IRepository.h"

using namespace ZCalcParserLib;

namespace {
using NameDelegate = ZTwoArgDelegate<ZCalcDataSourceManager, ZCalcDataSourceManager, ZData::IDataInfo&,
                                     ZData::ZDataSetNameChangedEventArgs&>;

// Keeps one subscription per data set to its name changes, however many users ask for it, and
// passes each change on to the scope containers. The first request for a pair of source and data
// set ids adds a counted record and subscribes; later ones only raise the count, and the release
// that brings it to zero unsubscribes. Records hold ids, not pointers, so the data set is looked
// up in the repository each time, and the lookup gives null when repository, measurement or data
// set is missing.
ZData::IDataInfo* DataSetOf(const ExperimentUID& sourceID, const ExperimentUID& dataSetID)
{
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataMeasurement* measurement = repository ? repository->GetDataMeasurement(sourceID) : nullptr;
    return measurement ? measurement->GetDataInfo(dataSetID) : nullptr;
}
} // namespace

int ZCalcDataSourceManager::FindDataSetNameChangeMonitor(const ExperimentUID& sourceID,
                                                         const ExperimentUID& dataSetID) const
{
    for (int i = 0; i < mDataSetNameChangeMonitors.size(); ++i) {
        const DataSetNameChangeMonitor& monitor = mDataSetNameChangeMonitors.at(i);
        if (monitor.mDataSourceID == sourceID && monitor.mDataSetID == dataSetID)
            return i;
    }
    return -1;
}

// A data set that can't be found leaves no record, so a later decrement for it returns false.
void ZCalcDataSourceManager::IncrementDataSetNameChangeMonitor(const ExperimentUID& sourceID,
                                                               const ExperimentUID& dataSetID)
{
    const int position = FindDataSetNameChangeMonitor(sourceID, dataSetID);
    if (position >= 0) {
        ++mDataSetNameChangeMonitors[position].mCount;
        return;
    }
    ZData::IDataInfo* info = DataSetOf(sourceID, dataSetID);
    if (!info)
        return;
    DataSetNameChangeMonitor monitor;
    monitor.mDataSourceID = sourceID;
    monitor.mDataSetID = dataSetID;
    monitor.mCount = 1;
    mDataSetNameChangeMonitors.append(monitor);
    info->DataSetNameChanged.Subscribe(NameDelegate(this, &ZCalcDataSourceManager::OnDataSetNameChanged));
}

// Returns true only when the last reference goes: after two increments, the first call takes the
// count from 2 to 1 and returns false, the second reaches 0 and returns true.
bool ZCalcDataSourceManager::DecrementDataSetNameChangeMonitor(const ExperimentUID& sourceID,
                                                               const ExperimentUID& dataSetID)
{
    // Every position counts, the first one included.
    const int position = FindDataSetNameChangeMonitor(sourceID, dataSetID);
    if (position < 0)
        return false;
    if (--mDataSetNameChangeMonitors[position].mCount > 0)
        return false;
    // The record goes even if the data set can no longer be found to unsubscribe from.
    mDataSetNameChangeMonitors.removeAt(position);
    if (ZData::IDataInfo* info = DataSetOf(sourceID, dataSetID))
        info->DataSetNameChanged.Unsubscribe(NameDelegate(this, &ZCalcDataSourceManager::OnDataSetNameChanged));
    return true;
}

// Drops every record whatever its count, so decrements still outstanding then return false.
void ZCalcDataSourceManager::ClearDataSetNameChangeMonitors()
{
    for (const DataSetNameChangeMonitor& monitor : mDataSetNameChangeMonitors)
        if (ZData::IDataInfo* info = DataSetOf(monitor.mDataSourceID, monitor.mDataSetID))
            info->DataSetNameChanged.Unsubscribe(NameDelegate(this, &ZCalcDataSourceManager::OnDataSetNameChanged));
    mDataSetNameChangeMonitors.clear();
}

void ZCalcDataSourceManager::OnDataSetNameChanged(ZData::IDataInfo& info, ZData::ZDataSetNameChangedEventArgs&)
{
    if (!mParser)
        return;
    // Containers receive only the ids, not the new name, and a scope without a container is
    // skipped.
    const ZDataToken token = info.GetDataToken();
    for (ScopeType scope : {ScopeSmoothing, ScopeCalculation, ScopeGlobal})
        if (ZCalcScopeContainer* container = mParser->GetCalculationScopeContainer(scope))
            container->OnDataSetNameChanged(token.GetDataSourceID(), token.GetDataSetID());
}
