#include "Sources/DataSetCache.h"

#include "DataSets/ZDataSet.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>

using ZData::DataError;

namespace {

double Number(const ZDataValue& value)
{
    return value.GetValue();
}

// ZDoubleHelper::Compare with the search's tolerance, inline: the same sums and tests.
constexpr double kSearchTolerance = 1e-09;

inline int CompareStored(double a, double b)
{
    const double d = b - a;
    if (kSearchTolerance > std::fabs(d))
        return 0;
    return a < b ? -1 : 1;
}

constexpr unsigned int kPreviewAttribute = 0x400;

bool IsPreview(const ZDataValue& value)
{
    return (value.GetAttributes() & kPreviewAttribute) != 0;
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
    ForgetOrder();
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
        ForgetOrder();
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
    ForgetOrder();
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
    const int before = mDependent.size();
    if (before == 0)
        mOrder = Order::Ascending;
    mIndependent += independent;
    mDependent += dependent;
    KeepOrdered(before - 1, mDependent.size());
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
    if (mDependent.isEmpty())
        mOrder = Order::Ascending;
    int gap = 0;
    if (qint64(index) > WindowEnd()) {
        gap = int(qint64(index) - WindowEnd());
        mIndependent.insert(mIndependent.size(), gap, ZDataValue());
        mDependent.insert(mDependent.size(), gap, ZDataValue());
        mSize += unsigned(gap);
    }
    const int at = int(index - unsigned(mWindowStart));
    mIndependent.insert(at, independent);
    mDependent.insert(at, dependent);
    KeepOrdered(at - gap - 1, at + 2);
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
    KeepOrdered(at - 1, at + 2);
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

bool DataSetCache::Ascends(int first, int end) const
{
    first = std::max(first, 0);
    end = std::min(end, mDependent.size());
    const ZDataValue* values = mDependent.constData();
    double previous = 0.0;
    for (int k = first; k < end; ++k) {
        const double v = Number(values[k]);
        if (v != v || (k > first && v < previous))
            return false;
        previous = v;
    }
    return true;
}

void DataSetCache::KeepOrdered(int first, int end)
{
    if (mOrder == Order::Ascending && !Ascends(first, end))
        mOrder = Order::NotAscending;
}

int DataSetCache::InsertOrderedValues(const ZDataValue* values, int from, int count, unsigned int& hint)
{
    // The window must stand for the end of the set and be known to ascend:
    // then a stored value's comparison with a new one only rises along the
    // window, and the linear scan and the binary search of the per-value path
    // both find the one place where it first stops being below.
    if (from >= count || mWindowStart < 0 || mDependent.isEmpty() || !WindowReachesEnd())
        return from;
    if (mOrder == Order::Unknown)
        mOrder = Ascends(0, mDependent.size()) ? Order::Ascending : Order::NotAscending;
    if (mOrder != Order::Ascending)
        return from;

    const int m = mDependent.size();
    const ZDataValue* window = mDependent.constData();
    const qint64 start = mWindowStart;
    const double last = Number(mLastValue);
    // The per-value path's state as it moves on.
    qint64 h = hint;
    qint32 advance = mLastAdvance;
    // The window's first value as the bounds search sees it.
    double first = Number(window[0]);
    // The next stored value not yet passed (by its position before the run) and the values inserted.
    int j = 0;
    int inserted = 0;
    // The value where the last one went: it must lie below the next by the tolerance.
    bool placed = false;
    double placedValue = 0.0;
    double previous = -std::numeric_limits<double>::infinity();
    if (mPlan.size() < size_t(count - from))
        mPlan.resize(size_t(count - from));
    // Filled field by field: a change built whole and copied in stalls on its store.
    PlannedChange* const plan = mPlan.data();
    int planned = 0;
    auto note = [&](int before, int valueIndex, bool insert) {
        PlannedChange& change = plan[planned++];
        change.mBefore = before;
        change.mValue = valueIndex;
        change.mInsert = insert ? 1 : 0;
    };

    int i = from;
    for (; i < count; ++i) {
        const ZDataValue& value = values[i];
        const double x = Number(value);
        // Values out of order, NaN and empty values take the per-value path,
        // and so do those at or beyond the last value (appended or equal to it).
        if (value.IsEmpty() || !(x >= previous) || CompareStored(x, last) >= 0)
            break;
        // Below the window the bounds search would load the set's values before it.
        if (start != 0 && x < first)
            break;
        if (!placed) {
            // The run begins at the hint, or at the window when the hint lies before it.
            if (h > start)
                j = int(std::min<qint64>(h - start, m));
            if (j > 0 && CompareStored(Number(window[j - 1]), x) >= 0)
                break;
        } else if (CompareStored(placedValue, x) >= 0) {
            break;
        }
        // CompareStored(w, x) < 0 is x - w >= the tolerance and == 0 is the
        // tolerance above |x - w|: an ascending window holds no NaN, so no
        // imaginary value either, and its numbers are its values.
        int k = j;
        while (k < m && x - window[k].GetNumber() >= kSearchTolerance)
            ++k;
        const bool exists = k < m && kSearchTolerance > std::fabs(x - window[k].GetNumber());
        if (exists && k + 1 < m && kSearchTolerance > std::fabs(x - window[k + 1].GetNumber()))
            break;
        if (!exists && m + inserted + 1 >= kWriteBackLength)
            break;
        const qint64 result = start + k + inserted;
        advance = qint32(result - h);
        if (exists) {
            if (IsPreview(value) && !IsPreview(window[k])) {
                note(k, i, false);
                placedValue = x;
                if (result == start)
                    first = x;
            } else {
                placedValue = Number(window[k]);
            }
            j = k + 1;
        } else {
            note(k, i, true);
            ++inserted;
            placedValue = x;
            if (result == start)
                first = x;
            j = k;
        }
        placed = true;
        previous = x;
        h = result + 1;
    }
    if (i == from)
        return from;

    hint = unsigned(h);
    mLastAdvance = advance;
    if (planned == 0)
        return i;

    // Modifications first, then the inserts from the back, both columns in one pass.
    if (inserted > 0) {
        mIndependent.resize(m + inserted);
        mDependent.resize(m + inserted);
    }
    ZDataValue* independent = mIndependent.data();
    ZDataValue* dependent = mDependent.data();
    for (int c = 0; c < planned; ++c)
        if (!plan[c].mInsert)
            independent[plan[c].mBefore] = dependent[plan[c].mBefore] = values[plan[c].mValue];
    int read = m - 1;
    int write = m + inserted - 1;
    for (int c = planned - 1; c >= 0 && write > read; --c) {
        if (!plan[c].mInsert)
            continue;
        for (; read >= plan[c].mBefore; --read, --write) {
            independent[write] = independent[read];
            dependent[write] = dependent[read];
        }
        independent[write] = dependent[write] = values[plan[c].mValue];
        --write;
    }

    // The first change is the earliest: the places only rise along the run.
    const PlannedChange& earliest = plan[0];
    qint64 firstChange = start + earliest.mBefore;
    if (mFirstChangedIndex < 0 || mFirstChangedIndex > firstChange)
        mFirstChangedIndex = qint32(firstChange);
    mSize += unsigned(inserted);
    mDirty = true;
    return i;
}
