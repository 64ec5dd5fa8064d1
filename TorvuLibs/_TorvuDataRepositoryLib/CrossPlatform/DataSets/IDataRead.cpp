/*
 * Supplies the default block reads of IDataRead, which copy values out through the range getters
 * and pass them to a sink. Both go through CopyBlocks and differ only in the getter they wrap.
 */
#include "DataSets/IDataRead.h"

#include <algorithm>

namespace ZData {

namespace {

// Values a copying block read takes at once: small enough to stay in the cache.
constexpr unsigned int kCopyBlock = 4096;

// For 10000 wanted values from index 0 the reads are 4096, 4096 and 1808 long. An error is
// returned only if nothing was delivered before it; after that the smaller count tells how far the
// read came.
template <typename Read>
DataError::Enum CopyBlocks(unsigned int first, unsigned int& count, ZDataBlockSink& sink, Read read)
{
    const unsigned int wanted = count;
    count = 0;
    if (wanted == 0)
        return DataError::NoError;
    QVector<ZDataValue> values;
    while (count < wanted) {
        unsigned int n = std::min(kCopyBlock, wanted - count);
        const DataError::Enum result = read(first + count, n, values);
        if (result != DataError::NoError)
            return count == 0 ? result : DataError::NoError;
        n = std::min(n, unsigned(values.size()));
        if (n == 0)
            break;
        // Counted before the sink answers, so a block on which Take returns false is included.
        count += n;
        if (!sink.Take(ZDataBlock::OfValues(values.constData(), n)))
            break;
        // A short read is the end of what the reader holds.
        if (n < std::min(kCopyBlock, wanted - (count - n)))
            break;
    }
    return DataError::NoError;
}

} // namespace

DataError::Enum IDataRead::ReadDataBlocks(unsigned int first, unsigned int& count, ZDataBlockSink& sink)
{
    return CopyBlocks(first, count, sink, [this](unsigned int f, unsigned int& n, QVector<ZDataValue>& values) {
        return GetDataRangeAtIndex(f, n, values);
    });
}

DataError::Enum IDataRead::ReadIndependentBlocks(unsigned int first, unsigned int& count, ZDataBlockSink& sink)
{
    return CopyBlocks(first, count, sink, [this](unsigned int f, unsigned int& n, QVector<ZDataValue>& values) {
        return GetIndependentDataRangeAtIndex(f, n, values);
    });
}

} // namespace ZData
