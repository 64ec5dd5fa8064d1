/*
 * Copies a range of values through the virtual range read and hands it to the sink in blocks of at
 * most 4096.
 */
#include "Storage/IDataStorage.h"

#include <algorithm>

namespace {

// Values a copying block read takes at once.
constexpr unsigned int kCopyBlock = 4096;

} // namespace

ZData::DataError::Enum IDataStorage::ReadBlocks(unsigned int first, unsigned int& count, ZDataBlockSink& sink) const
{
    const unsigned int wanted = count;
    count = 0;
    if (wanted == 0)
        return ZData::DataError::NoError;
    const unsigned int size = GetDataSize();
    if (first >= size)
        return ZData::DataError::InvalidIndex;
    // Clamping before adding avoids wraparound: first 10, size 15, wanted 0xFFFFFFFF gives end 15.
    const unsigned int end = first + std::min(wanted, size - first);
    QVector<ZDataValue> values;
    for (unsigned int at = first; at < end;) {
        unsigned int n = std::min(kCopyBlock, end - at);
        const ZData::DataError::Enum result = GetDataRangeAtIndex(at, n, values);
        if (result != ZData::DataError::NoError)
            return result;
        n = std::min(n, unsigned(values.size()));
        // An empty read would never advance the loop.
        if (n == 0)
            break;
        count += n;
        at += n;
        // The block is already counted, even if the sink stops here, which still returns NoError.
        if (!sink.Take(ZDataBlock::OfValues(values.constData(), n)))
            break;
    }
    return ZData::DataError::NoError;
}
