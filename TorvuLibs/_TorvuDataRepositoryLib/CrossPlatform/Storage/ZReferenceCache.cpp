#include "Storage/ZReferenceCache.h"

#include "DataSets/IDataInfo.h"
#include "DataSets/IDataRead.h"

#include <algorithm>
#include <cmath>

using ZData::DataError;

namespace {

const unsigned int kPreview = 0x400u;
const unsigned int kChunk = 100000;

} // namespace

ZReferenceCache::ZReferenceCache(ZData::IDataRead* data) : ZStorageCacheBase(false), mData(data) {}

ZReferenceCache::~ZReferenceCache()
{
    mData = nullptr;
}

DataError::Enum ZReferenceCache::GetDataAtIndex(unsigned int index, ZDataValue& value) const
{
    value.SetEmpty();
    if (index >= mCount)
        return DataError::InvalidIndex;
    value = RecordAt(index);
    if (!IsReference(value))
        return DataError::NoError;
    if (!mData)
        return DataError::UnitializedStorage;
    const quint32 number = ReferenceNumber(value);
    return mData->GetDataAtIndex(number, value);
}

DataError::Enum ZReferenceCache::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                     QVector<ZDataValue>& values) const
{
    const DataError::Enum read = RecordsAt(first, count, values);
    if (read != DataError::NoError)
        return read;
    if (values.isEmpty())
        return DataError::NoError;

    // Walked through plain pointers: the vector is this read's own, detached once.
    ZDataValue* out = values.data();
    const int size = values.size();
    int firstRef = -1, lastRef = -1;
    for (int i = 0; i < size; ++i)
        if (IsReference(out[i])) {
            if (firstRef < 0)
                firstRef = i;
            lastRef = i;
        }
    if (firstRef < 0)
        return DataError::NoError;
    const quint32 f = ReferenceNumber(out[firstRef]);
    const quint32 g = ReferenceNumber(out[lastRef]);
    if (g < f)
        return DataError::NoError;
    if (!mData)
        return DataError::UnitializedStorage;

    QVector<ZDataValue> data;
    unsigned int wanted = g - f + 1;
    const DataError::Enum result = mData->GetDataRangeAtIndex(f, wanted, data);
    if (result != DataError::NoError)
        return result;

    const ZDataValue* source = data.constData();
    const quint64 available = quint64(data.size());
    int stop = size;
    for (int i = firstRef; i <= lastRef; ++i) {
        if (!IsReference(out[i]))
            continue;
        const quint32 number = ReferenceNumber(out[i]);
        const quint64 at = quint64(number) - f;
        if (number < f || at >= available) {
            stop = i;
            break;
        }
        out[i] = source[at];
    }
    // References that were not replaced: dropped at the end, emptied before it.
    while (!values.isEmpty() && IsReference(values.last()))
        values.removeLast();
    for (int i = stop; i < values.size(); ++i)
        if (IsReference(values[i]))
            values[i].SetEmpty();
    count = unsigned(values.size());
    return DataError::NoError;
}

unsigned int ZReferenceCache::GetNonPreviewDataSize() const
{
    if (!mData)
        return 0;
    ZData::IDataInfo* info = mData->GetDataInfo();
    if (!info)
        return 0;
    if (!info->IsCollectingPreviewData())
        return mCount;
    unsigned int total = 0;
    QVector<ZDataValue> block;
    for (unsigned int first = 0; first < mCount; first += kChunk) {
        unsigned int n = std::min(kChunk, mCount - first);
        if (GetDataRangeAtIndex(first, n, block) != DataError::NoError)
            break;
        unsigned int leading = 0;
        while (leading < unsigned(block.size()) && !(block[int(leading)].GetState() & kPreview))
            ++leading;
        total += leading;
    }
    return total;
}

quint32 ZReferenceCache::GetReferenceIndexAtIndex(unsigned int position, bool forward) const
{
    if (position >= mCount) {
        if (mCount == 0 || forward)
            return kNoIndex;
        return GetLastValidReferenceIndex();
    }
    if (forward) {
        for (unsigned int p = position; p < mCount; ++p) {
            const ZDataValue r = RecordAt(p);
            if (IsReference(r))
                return ReferenceNumber(r);
        }
        return kNoIndex;
    }
    return GetLastValidReferenceIndex(position);
}

quint32 ZReferenceCache::GetLastValidReferenceIndex() const
{
    return mCount == 0 ? kNoIndex : GetLastValidReferenceIndex(mCount - 1);
}

quint32 ZReferenceCache::GetLastValidReferenceIndex(unsigned int position) const
{
    if (mCount == 0)
        return kNoIndex;
    for (qint64 p = std::min(position, mCount - 1); p >= 0; --p) {
        const ZDataValue r = RecordAt(unsigned(p));
        if (IsReference(r))
            return ReferenceNumber(r);
    }
    return kNoIndex;
}

quint32 ZReferenceCache::GetIndexOfValidReference(const ZDataValue& index) const
{
    for (qint64 p = qint64(mCount) - 1; p >= 0; --p) {
        const ZDataValue r = RecordAt(unsigned(p));
        if (IsReference(r) && ZDoubleHelper::Compare(r.GetValue(), index.GetValue(), mEpsilon) == 0)
            return quint32(p);
    }
    return kNoIndex;
}
