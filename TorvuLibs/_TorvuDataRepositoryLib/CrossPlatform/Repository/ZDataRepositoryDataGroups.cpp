/*
 * Gathers the run numbers found in the normal data sets of the sensor measurements, adding each to
 * the caller's list once, in the order met.
 */
#include "Repository/ZDataRepository.h"

#include "Sources/ZDataMeasurement.h"

// The list is not cleared: entries already there stay and count as known. Starting with 2, the
// runs 1, 2, 3 give 2, 1, 3.
void ZDataRepository::GetListOfRunsForSensorMeasurements(QVector<unsigned int>& runs) const
{
    for (ZDataSource* source : mDataSources) {
        if (!ZData::DataSourceType::IsSensorMeasurement(source->GetDataSourceType()))
            continue;
        if (const auto* measurement = dynamic_cast<const ZDataMeasurement*>(source)) {
            QVector<unsigned int> numbers;
            measurement->GetDataSetRunNumberList(numbers, ZData::DataSetFilter::NormalSets);
            for (unsigned int number : numbers)
                if (!runs.contains(number))
                    runs.append(number);
        }
    }
}
