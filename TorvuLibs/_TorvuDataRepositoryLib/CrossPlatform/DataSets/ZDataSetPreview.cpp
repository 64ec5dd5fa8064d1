/*
 * Supplies bodies that do no work: the void methods return without changing anything, keeping a
 * preview value is refused with InvalidOperation, and the preview point count is 0 with start set
 * to 0.
 */
#include "DataSets/ZDataSet.h"

// Placeholder bodies until preview data and keeping samples are built.

void ZDataSet::StartKeepingAllData(double, double) {}

void ZDataSet::DoDeletePreviewDataTask() {}

void ZDataSet::OnDeletePreviewDataTimer(ZTimer&, ZTimerElapsedEventArgs&) {}

ZData::DataError::Enum ZDataSet::KeepCurrentPreviewValue(unsigned int, ZDataValue&)
{
    return ZData::DataError::InvalidOperation;
}

void ZDataSet::DeleteAllPreviewData() {}

void ZDataSet::ClearAllPreviewAttributes() {}

void ZDataSet::SetStopTime(double) {}

unsigned int ZDataSet::ValidateNumPreviewPoints(unsigned int, unsigned int& start)
{
    start = 0;
    return 0;
}
