/*
 * Keeps a column whose entry i has the value i, so the count is all that is stored, saved or
 * changed. Reads build numbers from the index, and lookups go the other way by testing that a
 * number is a whole index. Writes check their input at most and then adjust the count, so no
 * written value survives as such. After a deletion the remaining entries are numbered from 0
 * again.
 */
#include "Storage/ZIndexCache.h"
#include "Storage/ZStorageReadAs.h"

#include "Xml/DomUtils.h"

#include <QDomElement>

#include <algorithm>
#include <cmath>

using ZData::DataError;

namespace {

const QString kCount = QStringLiteral("CacheDataCount");
// Tried on reading when kCount is absent; Save writes kCount alone.
const QString kOldCount = QStringLiteral("DataCacheDataSize");

// A number that is exactly a whole index (no tolerance).
bool ExactIndex(const ZDataValue& value, quint64& index)
{
    if (value.IsImaginary())
        return false;
    const double x = value.GetNumber();
    // The first test is negated so that NaN fails too. 3.0 passes as 3, while 3.5 and -1.0 are
    // refused. 4294967295 still passes, so callers that need a lower limit test for it themselves.
    if (!(x >= 0.0) || x > 4294967295.0 || std::trunc(x) != x)
        return false;
    index = quint64(x);
    return true;
}

} // namespace

DataError::Enum ZIndexCache::GetDataAtIndex(unsigned int index, ZDataValue& value) const
{
    if (index >= mCount) {
        value.SetEmpty();
        return DataError::InvalidIndex;
    }
    value = ZDataValue(double(index));
    return DataError::NoError;
}

DataError::Enum ZIndexCache::GetDataAtIndex(unsigned int index, ZStringValue& value) const
{
    return ZStorageReadAs::Value<ZDataValue>(*this, index, value);
}

template <typename Value>
DataError::Enum ZIndexCache::ReadRange(unsigned int first, unsigned int& count, QVector<Value>& values) const
{
    if (first >= mCount)
        return DataError::InvalidIndex;
    // Count is both request and answer. With mCount 10, first 8 and count 5 it becomes 2; the
    // subtraction cannot wrap because first is below mCount here.
    count = std::min(count, mCount - first);
    values.resize(int(count));
    for (unsigned int i = 0; i < count; ++i)
        values[int(i)] = ZDataValue(double(first + i));
    return DataError::NoError;
}

DataError::Enum ZIndexCache::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                 QVector<ZDataValue>& values) const
{
    return ReadRange(first, count, values);
}

DataError::Enum ZIndexCache::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                 QVector<ZStringValue>& values) const
{
    return ReadRange(first, count, values);
}

quint32 ZIndexCache::GetIndexOfData(const ZDataValue& value)
{
    quint64 k = 0;
    if (value.IsEmpty() || !ExactIndex(value, k) || k >= mCount)
        return kNoIndex;
    return quint32(k);
}

quint32 ZIndexCache::GetIndexOfAnyData(const ZDataValue& value)
{
    quint64 k = 0;
    // Unlike GetIndexOfData this ignores mCount: with 10 entries the value 50 still gives 50.
    return ExactIndex(value, k) ? quint32(k) : kNoIndex;
}

quint32 ZIndexCache::GetNearestIndexOfAnyData(const ZDataValue& value, bool next, bool mustExist)
{
    const double x = value.IsImaginary() ? 0.0 : value.GetNumber();
    const double whole = value.IsImaginary() ? 0.0 : std::trunc(x);
    // Stopping at 4294967294 leaves room for the increment below, which would otherwise wrap to 0.
    if (!(whole >= 0.0) || whole > 4294967294.0)
        return kNoIndex;
    quint32 k = quint32(whole);
    // A value between two entries goes down by default and up with next: 2.5 gives 2, or 3 with
    // next. An exact 2.0 gives 2 both ways.
    if ((value.IsImaginary() || x != whole) && next)
        ++k;
    if (mustExist && k >= mCount)
        return kNoIndex;
    return k;
}

DataError::Enum ZIndexCache::AddData(const ZDataValue&)
{
    ++mCount;
    return DataError::NoError;
}

DataError::Enum ZIndexCache::AddDataRange(QVector<ZDataValue>& values)
{
    mCount += unsigned(values.size());
    return DataError::NoError;
}

DataError::Enum ZIndexCache::AddRawDataRange(double*, double*, int count, int, unsigned int)
{
    // A negative count would turn into a huge unsigned number, so it adds nothing.
    if (count > 0)
        mCount += unsigned(count);
    return DataError::NoError;
}

DataError::Enum ZIndexCache::InsertDataAtIndex(unsigned int index, const ZDataValue& value)
{
    quint64 k = 0;
    if (!ExactIndex(value, k))
        return DataError::InvalidValue;
    // Inserting past the end also fills the gap: 5 entries become 6 for index 2, but 10 for index
    // 9.
    mCount = std::max(mCount, index) + 1;
    return DataError::NoError;
}

DataError::Enum ZIndexCache::SetIntervalEndValue(const ZDataValue& end, bool)
{
    quint64 k = 0;
    // The highest index is refused because adding 1 to it would wrap the count to 0.
    if (!ExactIndex(end, k) || k >= 0xFFFFFFFFull)
        return DataError::InvalidValue;
    mCount = unsigned(k) + 1;
    return DataError::NoError;
}

DataError::Enum ZIndexCache::ModifyDataAtIndex(unsigned int index, const ZDataValue& value)
{
    quint64 k = 0;
    if (!ExactIndex(value, k))
        return DataError::InvalidValue;
    if (index >= mCount)
        return DataError::InvalidIndex;
    // Nothing is stored; the entry goes on reading as its index.
    return DataError::NoError;
}

DataError::Enum ZIndexCache::ModifyDataRangeAtIndex(unsigned int first, QVector<ZDataValue>& values)
{
    // Adding in 64 bits keeps the sum from wrapping before the comparison. With 5 entries, first 3
    // and four values, the count becomes 7.
    mCount = unsigned(std::max<quint64>(mCount, quint64(first) + unsigned(values.size())));
    return DataError::NoError;
}

DataError::Enum ZIndexCache::DeleteDataAtIndex(unsigned int index)
{
    if (index >= mCount)
        return DataError::InvalidIndex;
    --mCount;
    return DataError::NoError;
}

DataError::Enum ZIndexCache::DeleteDataRange(unsigned int first, unsigned int last)
{
    if (last < first || first >= mCount)
        return DataError::InvalidIndex;
    // The last index is inclusive and cut to the final entry: with 10 entries, 7 to 20 removes 3
    // and leaves 7.
    mCount -= std::min(last, mCount - 1) - first + 1;
    return DataError::NoError;
}

IDataStorage* ZIndexCache::Clone()
{
    auto* clone = new ZIndexCache();
    clone->mCount = mCount;
    return clone;
}

void ZIndexCache::Save(QDomElement& element)
{
    DomUtils::WriteInt(element, kCount, mCount);
}

void ZIndexCache::Open(QDomElement& element)
{
    unsigned int count = 0;
    // The second name is read only if the first one fails; with neither present the storage opens
    // empty.
    if (!DomUtils::ReadInt(element, kCount, count) && !DomUtils::ReadInt(element, kOldCount, count))
        count = 0;
    mCount = count;
}
