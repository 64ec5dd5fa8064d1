#pragma once

// The repository summaries the "DataEngineHandler" parts walk: every
// visibility, normal runs only. Data-engine thread.
#include "Repository/IRepository.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/ZDataSummary.h"

#include <initializer_list>

namespace DataEngineSummaries {

// Empty without a repository.
inline void Summarize(ZDataSummary& summary, const ZDataSummaryDefinition& definition,
                      ZData::GenericMeasurementType::Enum generic = static_cast<ZData::GenericMeasurementType::Enum>(-1),
                      const QList<ZData::GenericMeasurementType::Enum>& excluded = {})
{
    if (ZData::IRepository* repository = ZData::Repository())
        repository->GetDataSummaryList(summary, definition, DataSummaryFilter::AnyVisibility,
                                       ZData::DataSetFilter::NormalSets, generic,
                                       ZData::UnitType::None, excluded);
}

// Groups of the given types under the root, each with data-source children.
inline void DefineGroups(ZDataSummaryDefinition& definition, std::initializer_list<ZDataSummaryType::Enum> groups)
{
    for (ZDataSummaryType::Enum type : groups)
        if (ZDataSummaryDefinition* group = definition.AddChildGroup(type))
            group->AddChildGroup(ZDataSummaryType::DataSource);
}

inline bool HasDataSets(ZData::IDataSource* source)
{
    auto* measurement = dynamic_cast<ZData::IDataMeasurement*>(source);
    return measurement && measurement->GetNumberOfDataSets(ZData::DataSetFilter::AllSets) != 0;
}

} // namespace DataEngineSummaries
