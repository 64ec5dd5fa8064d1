/*
 * Looks up a value of a referenced measurement each time it is asked for: no values are held here,
 * only the measurement's ID, which Save and Open carry through the XML element. Both getters share
 * one template that finds the repository, the measurement and the run's data set in turn and
 * returns an error code at the first one missing. The values belong to the measurement, so its
 * current state decides each answer.
 */
#include "Storage/ZRunReferenceCache.h"

#include "DataSets/IDataRead.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Parameters/IDataParameterControl.h"
#include "Repository/IRepository.h"
#include "Sources/IDataMeasurement.h"

#include <QDomElement>

using ZData::DataError;

namespace {

const QString kID = QStringLiteral("EUID");

} // namespace

ZRunReferenceCache::ZRunReferenceCache() : mMeasurementID(ZData::NullDataSourceID) {}

ZRunReferenceCache::ZRunReferenceCache(ExperimentUID measurementID) : mMeasurementID(measurementID) {}

template <typename Value>
DataError::Enum ZRunReferenceCache::ReadCurrent(unsigned int run, Value& value) const
{
    // Emptied before any lookup, so that an early error return does not leave the result of a
    // previous read in value.
    value.SetEmpty();
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataMeasurement* measurement = repository ? repository->GetDataMeasurement(mMeasurementID) : nullptr;
    ZData::IDataParameterControl* parameters = ZData::DataParameterControl();
    if (!measurement || !parameters)
        return DataError::UndefinedResult;
    ZData::IDataRead* data = measurement->GetData(parameters->GetUniqueRunGroupID(run));
    if (!data)
        return DataError::DataSetNotFound;
    return data->GetCurrentDataValue(value);
}

DataError::Enum ZRunReferenceCache::GetDoubleValueForRunNumber(unsigned int run, ZDataValue& value) const
{
    return ReadCurrent(run, value);
}

DataError::Enum ZRunReferenceCache::GetStringValueForRunNumber(unsigned int run, ZStringValue& value) const
{
    return ReadCurrent(run, value);
}

void ZRunReferenceCache::Save(QDomElement& element)
{
    ZStorageCacheBase::Save(element);
    element.setAttribute(kID, mMeasurementID.toString());
}

void ZRunReferenceCache::Open(QDomElement& element)
{
    ZStorageCacheBase::Open(element);
    mMeasurementID = ExperimentUID(element.attribute(kID));
}
