#include "Sources/DataSetCache.h"

#include "DataSets/ZDataSet.h"

#include <QDebug>

#include <algorithm>

using ZData::DataError;

namespace {

double Number(const ZDataValue& value)
{
    return value.GetValue();
}

} // namespace

DataSetCache::DataSetCache(ZDataSet& set) : mDataSet(&set)
{
    Initialize();
}

DataSetCache::~DataSetCache()
{
    ClearCache();
}

void DataSetCache::Initialize()
{
    ClearCache();
    mSize = mDataSet->GetDataSizeFullAccess();
    if (mDataSet->_GetCurrentDataValue(mLastValue, true) != DataError::NoError)
        mLastValue.SetEmpty();
}

void DataSetCache::ClearCache()
{
    if (mDirty)
        FlushCache();
    mIndependent.clear();
    mDependent.clear();
    mWindowStart = -1;
    mFirstChangedIndex = -1;
    mLoadedCount = 0;
    mSize = 0;
    mLastValue.SetEmpty();
}

bool DataSetCache::WindowHolds(unsigned int index) const
{
    return mWindowStart >= 0 && qint64(index) >= mWindowStart && qint64(index) < WindowEnd();
}

bool DataSetCache::WindowReachesEnd() const
{
    return mWindowStart >= 0 && WindowEnd() >= qint64(mSize);
}

DataError::Enum DataSetCache::FlushCache()
{
    DataError::Enum result = DataError::NoError;
    if (mDirty) {
        mDirty = false;
        if (mFirstChangedIndex >= 0 && mFirstChangedIndex > mWindowStart) {
            // The values before the first change are the set's own.
            const int unchanged = std::min(mFirstChangedIndex - mWindowStart, mDependent.size());
            mIndependent.remove(0, unchanged);
            mDependent.remove(0, unchanged);
            mLoadedCount -= unchanged;
            mWindowStart = mFirstChangedIndex;
        }
        result = WriteWindow();
        if (result != DataError::NoError) {
            ClearCache();
            return result;
        }
        mSize = mDataSet->GetDataSizeFullAccess();
        if (mDataSet->_GetCurrentDataValue(mLastValue, true) != DataError::NoError)
            mLastValue.SetEmpty();
    }
    mFirstChangedIndex = -1;
    // A small window now mirrors the set and serves the next inserts there; a large one is let go.
    if (mDependent.size() >= int(kWindowLength) || mDependent.isEmpty()) {
        mIndependent.clear();
        mDependent.clear();
        mWindowStart = -1;
        mLoadedCount = 0;
    } else {
        mLoadedCount = mDependent.size();
    }
    return DataError::NoError;
}

DataError::Enum DataSetCache::WriteWindow()
{
    if (mWindowStart < 0 || mDependent.isEmpty())
        return DataError::NoError;
    const unsigned int setSize = mDataSet->GetDataSizeFullAccess();
    const qint64 restStart = qint64(mWindowStart) + mLoadedCount;
    const int gained = mDependent.size() - mLoadedCount;
    if (gained <= 0 || restStart >= qint64(setSize)) {
        QVector<ZDataValue> independent = mIndependent;
        QVector<ZDataValue> dependent = mDependent;
        return mDataSet->_ModifyDataRangeAtIndex(unsigned(mWindowStart), independent, dependent, false, true);
    }
    // The values after the window move up by what the window gained; each
    // block is read before the write that covers it.
    QVector<ZDataValue> pendingIndependent = mIndependent;
    QVector<ZDataValue> pendingDependent = mDependent;
    unsigned int writeAt = unsigned(mWindowStart);
    unsigned int readAt = unsigned(restStart);
    const unsigned int blockLength = std::max(kBlockLength, unsigned(gained));
    while (!pendingDependent.isEmpty()) {
        QVector<ZDataValue> nextIndependent;
        QVector<ZDataValue> nextDependent;
        if (readAt < setSize) {
            unsigned int count = std::min(blockLength, setSize - readAt);
            DataError::Enum error = mDataSet->_GetDataRangeAtIndex(readAt, count, nextDependent, true);
            if (error != DataError::NoError)
                return error;
            error = mDataSet->_GetIndependentDataRangeAtIndex(readAt, count, nextIndependent, true);
            if (error != DataError::NoError)
                return error;
            nextDependent.resize(int(count));
            readAt += count;
        }
        const DataError::Enum error =
            mDataSet->_ModifyDataRangeAtIndex(writeAt, pendingIndependent, pendingDependent, false, true);
        if (error != DataError::NoError)
            return error;
        writeAt += unsigned(pendingDependent.size());
        pendingIndependent.swap(nextIndependent);
        pendingDependent.swap(nextDependent);
    }
    return DataError::NoError;
}

DataError::Enum DataSetCache::CacheMoreData(unsigned int index)
{
    if (mDirty) {
        const DataError::Enum error = FlushCache();
        if (error != DataError::NoError)
            return error;
    }
    unsigned int start = 0;
    if (index >= kWindowLead && mSize >= kWindowLength)
        start = std::min(index - kWindowLead, mSize - kWindowLength);
    unsigned int count = kWindowLength;
    QVector<ZDataValue> dependent;
    QVector<ZDataValue> independent;
    DataError::Enum error = mDataSet->_GetDataRangeAtIndex(start, count, dependent, true);
    if (error == DataError::NoError)
        error = mDataSet->_GetIndependentDataRangeAtIndex(start, count, independent, true);
    if (error != DataError::NoError) {
        ClearCache();
        return error;
    }
    dependent.resize(int(count));
    independent.resize(int(count));
    mDependent.swap(dependent);
    mIndependent.swap(independent);
    mWindowStart = qint32(start);
    mLoadedCount = qint32(count);
    mFirstChangedIndex = -1;
    return DataError::NoError;
}

DataError::Enum DataSetCache::GetDataAtIndex(unsigned int index, ZDataValue& value)
{
    if (index == kNoIndex)
        return DataError::InvalidIndex;
    if (!WindowHolds(index)) {
        const DataError::Enum error = CacheMoreData(index);
        if (error != DataError::NoError) {
            value.SetEmpty();
            return error;
        }
    }
    if (WindowHolds(index)) {
        value = mDependent[int(index - unsigned(mWindowStart))];
        return DataError::NoError;
    }
    qDebug().noquote() << QStringLiteral("DataSetCache::GetDataAtIndex: Index is not in cache, index = %1, base "
                                         "index = %2, end index = %3, cache size = %4")
                              .arg(index)
                              .arg(mWindowStart)
                              .arg(WindowEnd() - 1)
                              .arg(mDependent.size());
    return DataError::InvalidIndex;
}

DataError::Enum DataSetCache::GetCurrentDataValue(ZDataValue& value) const
{
    value = mLastValue;
    return DataError::NoError;
}

DataError::Enum DataSetCache::WriteBackWhenFull()
{
    if (mDependent.size() < kWriteBackLength)
        return DataError::NoError;
    const DataError::Enum error = FlushCache();
    return error;
}

DataError::Enum DataSetCache::AppendDataRange(QVector<ZDataValue>& independent, QVector<ZDataValue>& dependent)
{
    // Appended values belong after the whole set, not after a window in its middle.
    if (mWindowStart >= 0 && !WindowReachesEnd()) {
        const DataError::Enum error = FlushCache();
        if (error != DataError::NoError)
            return error;
        mIndependent.clear();
        mDependent.clear();
        mWindowStart = -1;
        mLoadedCount = 0;
    }
    if (mWindowStart < 0) {
        mWindowStart = qint32(mSize);
        mLoadedCount = 0;
    }
    if (mFirstChangedIndex < 0)
        mFirstChangedIndex = qint32(WindowEnd());
    mIndependent += independent;
    mDependent += dependent;
    mSize += unsigned(dependent.size());
    mDirty = true;
    return WriteBackWhenFull();
}

void DataSetCache::BringIntoWindow(unsigned int index)
{
    if (mWindowStart < 0 || qint64(index) < mWindowStart || qint64(index) > WindowEnd())
        CacheMoreData(index);
    if (mWindowStart < 0 && mDataSet->GetDataSizeFullAccess() == 0) {
        // Nothing to load: the window begins the empty set.
        mWindowStart = 0;
        mLoadedCount = 0;
        mSize = 0;
    }
}

DataError::Enum DataSetCache::InsertDataAtIndex(unsigned int index, const ZDataValue& independent,
                                                const ZDataValue& dependent)
{
    BringIntoWindow(index);
    // A window that could not be loaded takes nothing: written back it would overwrite the set.
    if (mWindowStart < 0 || qint64(index) < mWindowStart)
        return DataError::InvalidIndex;
    if (qint64(index) > WindowEnd()) {
        const int gap = int(qint64(index) - WindowEnd());
        mIndependent.insert(mIndependent.size(), gap, ZDataValue());
        mDependent.insert(mDependent.size(), gap, ZDataValue());
        mSize += unsigned(gap);
    }
    const int at = int(index - unsigned(mWindowStart));
    mIndependent.insert(at, independent);
    mDependent.insert(at, dependent);
    if (mFirstChangedIndex < 0 || mFirstChangedIndex > qint32(index))
        mFirstChangedIndex = qint32(index);
    ++mSize;
    mDirty = true;
    return WriteBackWhenFull();
}

DataError::Enum DataSetCache::ModifyDataAtIndex(unsigned int index, const ZDataValue& independent,
                                                const ZDataValue& dependent)
{
    BringIntoWindow(index);
    if (!WindowHolds(index))
        return DataError::NoError;
    const int at = int(index - unsigned(mWindowStart));
    mIndependent[at] = independent;
    mDependent[at] = dependent;
    if (mFirstChangedIndex < 0 || mFirstChangedIndex > qint32(index))
        mFirstChangedIndex = qint32(index);
    mDirty = true;
    return DataError::NoError;
}

void DataSetCache::CacheDataAroundDataValue(const ZDataValue& value, unsigned int& low, unsigned int& high)
{
    low = high = kNoIndex;
    if (value.IsEmpty() || mSize == 0)
        return;
    const double x = Number(value);
    for (;;) {
        if (mWindowStart < 0 || mDependent.isEmpty()) {
            if (CacheMoreData(0) != DataError::NoError)
                return;
            continue;
        }
        const double first = Number(mDependent.first());
        const double last = Number(mDependent.last());
        const bool below = x < first;
        const bool above = x > last;
        if (!below && !above) {
            low = unsigned(mWindowStart);
            high = unsigned(WindowEnd() - 1);
            return;
        }
        if (below) {
            if (mWindowStart == 0) {
                low = 0;
                high = unsigned(WindowEnd() - 1);
                return;
            }
            if (CacheMoreData(unsigned(mWindowStart)) != DataError::NoError)
                return;
            continue;
        }
        if (WindowReachesEnd()) {
            low = unsigned(mWindowStart);
            high = unsigned(WindowEnd() - 1);
            return;
        }
        if (CacheMoreData(unsigned(WindowEnd())) != DataError::NoError)
            return;
        mSize = std::max(mSize, mDataSet->GetDataSizeFullAccess());
    }
}
