/*
 * Reacts to each work order that ZCalculationThread has handled: pending user edits are put back
 * on the recomputed data set first, and with none pending the bundle is reported as completed.
 */
#include "Calculations/ZCalculationMeasurement.h"

#include "DataSets/ZDataSet.h"

#include <QDebug>

bool ZCalculationMeasurement::OnWorkOrderCompleted(ZData::IDataBundlenD* bundle, ZDataSet* dataSet,
                                                   ZData::ZDataIndex /*startIndex*/, ZData::ZDataIndex /*endIndex*/)
{
    if (!dataSet)
        return false;
    if (mRestoredTransactionRecords && !mRestoredTransactionRecords->mTransactionRecords.isEmpty()) {
        auto& records = mRestoredTransactionRecords->mTransactionRecords;
        auto entry = records.find(dataSet->GetSetID());
        if (entry == records.end())
            return false;
        ZDataSetTransactionRecord* record = entry.value();
        // The user's edits wait until the recomputed data reach them.
        if (dataSet->GetDataSize() < record->GetRequiredDataSizeToProcess())
            return false;
        dataSet->ApplyDataSetTransactionRecord(*record);
        // The entry leaves the map before its record is freed, so the map never holds a dangling
        // pointer.
        records.erase(entry);
        delete record;
        // Records of other sets are still pending; false keeps the calls coming, while true makes
        // the thread drop its owner.
        if (!records.isEmpty())
            return false;
        delete mRestoredTransactionRecords;
        mRestoredTransactionRecords = nullptr;
        return true;
    }
    OnCalculationDataBundleCompleted(bundle, dataSet->GetSetID());
    // Other calculations need one completed order; a parameter based one stays subscribed.
    if (!ZData::DataSourceType::IsParameterBasedCalculation(GetDataSourceType()))
        return true;
    qDebug().noquote() << "For calculation" << GetLongName() << ", we got a OnWorkOrderCompleted() message for data set"
                       << dataSet->GetName();
    return false;
}
