#pragma once

#include "Bundles/IDataBundle.h"
#include "DataSets/ZDataBlock.h"

#include <algorithm>

namespace ZData {

// The bundle of one input: meters read its current value, conditions test
// against it, the histogram bins its values.
class IDataBundle1D : public IDataBundle
{
public:
    ~IDataBundle1D() override = default;

    // The number of values of the input.
    virtual unsigned int GetDataSize() const = 0;
    // 2 for a start at or past the end; a count reaching past the end is lowered.
    virtual DataError::Enum GetDataPointRangeAtIndex(unsigned int start, unsigned int& count,
                                                     QVector<ZDataValue>& values) const = 0;
    // The values GetDataPointRangeAtIndex reads, handed to the sink in blocks;
    // this default reads them through it in one go.
    virtual DataError::Enum ReadDataPointBlocks(unsigned int start, unsigned int& count, ZDataBlockSink& sink) const
    {
        QVector<ZDataValue> values;
        const DataError::Enum result = GetDataPointRangeAtIndex(start, count, values);
        if (result != DataError::NoError)
            return result;
        count = std::min(count, unsigned(values.size()));
        if (count > 0)
            sink.Take(ZDataBlock::OfValues(values.constData(), count));
        return result;
    }
    virtual DataError::Enum GetCurrentDataValue(ZDataValue& value) const = 0;
    virtual DataError::Enum GetCurrentDataValue(ZStringValue& value) const = 0;
    // The current value and its text from one read: the value as
    // GetCurrentDataValue(value) gives it (the answer is its code), the text
    // as GetCurrentDataValue(text) would.
    virtual DataError::Enum GetCurrentDataValue(ZDataValue& value, ZStringValue& text) const
    {
        const DataError::Enum code = GetCurrentDataValue(value);
        GetCurrentDataValue(text);
        return code;
    }
    // The offset of the input's offset adapter, which is added when missing.
    virtual void ConfigureAdapterOffset(unsigned int inputIndex, double offset) = 0;
    virtual void StartFindNearestDataPoint(double value) = 0;
    virtual void StopFindNearestDataPoint() = 0;

    ZEvent<IDataBundle&, ZFindNearestPointEventArgs&> NearestDataPoint1DFoundEvent;
};

} // namespace ZData
