/*
 * Gates the raises of a bundle's events and turns a plain range read into a block read. The gate
 * compares addresses, so it works only on the bundle's own event members. The block read hands the
 * sink one block at most, and none on an error or an empty result.
 */
#include "Bundles/IDataBundle.h"

#include "DataSets/ZDataBlock.h"

#include <algorithm>

namespace ZData {

namespace {
constexpr int kTwoInputBundleType = 1;
}

bool IDataBundle::IsDroppedWhileSuppressed(const ZEventBase& event) const
{
    if (&event == &BundleDataChangedEvent || &event == &BaseUnitChangedEvent || &event == &DefaultUnitChangedEvent
        || &event == &InputNumberFormatterChangedEvent || &event == &InputAdapterChangedEvent
        || &event == &StatisticsChangedEvent)
        return true;
    return &event == &InputDataSourceRecoveredEvent && GetBundleType() == kTwoInputBundleType;
}

bool IDataBundle::ShouldRaise(const ZEventBase& event, bool eventsSuppressed) const
{
    if (!event.HasDelegates())
        return false;
    return !(eventsSuppressed && IsDroppedWhileSuppressed(event));
}

DataError::Enum IDataBundle::ReadDataBlocksFromInput(Index input, unsigned int row, unsigned int& count,
                                                     ZDataBlockSink& sink) const
{
    QVector<ZDataValue> values;
    const DataError::Enum code = GetDataRangeAtIndexFromInput(input, row, count, values);
    if (code != DataError::NoError) {
        count = 0;
        return code;
    }
    // The range read takes its count by value: with 10 rows asked and 7 read, this line makes it
    // 7.
    count = std::min(count, unsigned(values.size()));
    if (count > 0)
        sink.Take(ZDataBlock::OfValues(values.constData(), count));
    return code;
}

} // namespace ZData
