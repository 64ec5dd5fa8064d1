/*
 * Holds the process-wide pointer to the current repository and finds data sets by group and
 * number. The pointer is atomic, but the object is not owned here, so whoever registers it must
 * clear it.
 */
#include "Repository/IRepository.h"

#include "Sources/IDataMeasurement.h"

#include <atomic>

namespace {
std::atomic<ZData::IRepository*> sRepository{nullptr};
}

ZData::IRepository* ZData::Repository() { return sRepository.load(); }

void ZData::RegisterRepository(IRepository* repository) { sRepository.store(repository); }

// Returns the first match, so run 3 needs both the run group and number 3; an unknown measurement
// also gives NullSetID.
ExperimentUID ZData::IRepository::GetDataSetIDFromDataGroupID(const ExperimentUID& sourceID,
                                                              DataParameter::DataGroup::Enum group,
                                                              unsigned int number)
{
    IDataMeasurement* measurement = GetDataMeasurement(sourceID);
    if (!measurement)
        return NullSetID;
    QList<ExperimentUID> ids;
    measurement->GetDataSetIDList(ids, DataSetFilter::AllSets);
    for (const ExperimentUID& id : ids) {
        const IDataInfo* info = measurement->GetDataInfo(id);
        if (info && info->GetDataGroup() == group && info->GetDataGroupNumber() == number)
            return id;
    }
    return NullSetID;
}
