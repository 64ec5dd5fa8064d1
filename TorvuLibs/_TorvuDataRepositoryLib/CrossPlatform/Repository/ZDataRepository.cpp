#include "Repository/ZDataRepository.h"

#include "Sources/IDataMeasurement.h"
#include "Sources/ZDataSource.h"

ZDataRepository* ZDataRepository::sInstance = nullptr;

ZData::IDataSource* ZDataRepository::GetDataSource(const ExperimentUID& id)
{
    for (ZDataSource* source : mDataSources)
        if (source->GetID() == id && !source->IsDeleted())
            return source->GetDataSourceInterface();
    return nullptr;
}

ZData::IDataMeasurement* ZDataRepository::GetDataMeasurement(const ExperimentUID& id) const
{
    if (id.isNull())
        return nullptr;
    for (ZDataSource* source : mDataSources) {
        if (source->GetID() != id)
            continue;
        if (source->IsDeleted() || !ZData::DataSourceType::SupportsIDataMeasurement(source->GetDataSourceType()))
            return nullptr;
        return dynamic_cast<ZData::IDataMeasurement*>(source->GetDataSourceInterface());
    }
    return nullptr;
}
