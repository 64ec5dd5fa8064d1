/*
 * Replaces the dependent values of the upstream with smoothed ones as they are read. The two
 * indexed reads fetch raw values, and SmoothPoint then asks the operator how far the window
 * reaches, has the cache filled and smooths from the cached raw values. The reads by independent
 * value and of the current value end in GetDataAtIndex. Span, half width, operator and cache have
 * to agree, so SetSpan changes them together under the mutex. Changes other than appending empty
 * the cache before they are told on.
 */
#include "Adapters/ZSmoothAdapter.h"

#include "Enumerations/ZDataNotifications.h"

#include <QDomElement>
#include "Threads/ZMutex.h"

#include <algorithm>
#include <vector>

using ZData::DataError;

namespace {
const QString kCount = QStringLiteral("Count");
}

ZSmoothAdapter::ZSmoothAdapter(unsigned int rank) : ZDataAdapter(rank)
{
    // Brings the operator to the span that mSpan, mHalfWidth and mCache already start with.
    mOperator.SetSmoothingSpanAlgorithm(kDefaultSpan, ZSmoothOperator::SavitzkyGolay);
}

// The default span is set up first, so a span of 0 or 1, which SetSpan ignores, leaves a working
// adapter with span 5.
ZSmoothAdapter::ZSmoothAdapter(unsigned int rank, unsigned int span) : ZSmoothAdapter(rank) { SetSpan(span); }

ZSmoothAdapter::~ZSmoothAdapter()
{
    // A reader on another thread finishes before the operator and the cache go.
    mMutex.lock();
    mMutex.unlock();
}

void ZSmoothAdapter::SetSpan(unsigned int span)
{
    ZMutexLocker locker(&mMutex);
    if (span <= 1)
        return;
    // Setting the lowest bit makes the span odd: 4 becomes 5, and 5 stays 5. The half width is
    // then 5 >> 1 = 2, the same number of neighbours on both sides of the middle point.
    mSpan = span | 1;
    mHalfWidth = mSpan >> 1;
    mOperator.SetSmoothingSpanAlgorithm(mSpan, ZSmoothOperator::SavitzkyGolay);
    mCache.SetDataSpan(mSpan);
}

void ZSmoothAdapter::ClearCache()
{
    ZMutexLocker locker(&mMutex);
    mCache.Clear();
}

// ---- reads ----

DataError::Enum ZSmoothAdapter::GetDataAtIndex(unsigned int index, ZDataValue& value)
{
    // The size is read once, so that the operator and SmoothPoint work with the same number
    // throughout this read. One or two points are passed on raw.
    const unsigned int size = GetDataSize();
    if (size <= 2)
        return ZDataAdapter::GetDataAtIndex(index, value);
    ZMutexLocker locker(&mMutex);
    if (!mUpstreamReader)
        return DataError::NoDataConnection;
    const DataError::Enum result = mUpstreamReader->GetDataAtIndex(index, value);
    if (result != DataError::NoError)
        return result;
    mOperator.NotifyDataSize(size);
    return SmoothPoint(index, size, value);
}

DataError::Enum ZSmoothAdapter::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                    QVector<ZDataValue>& values)
{
    const unsigned int size = GetDataSize();
    if (size <= 2)
        return ZDataAdapter::GetDataRangeAtIndex(first, count, values);
    ZMutexLocker locker(&mMutex);
    if (!mUpstreamReader)
        return DataError::NoDataConnection;
    DataError::Enum result = mUpstreamReader->GetDataRangeAtIndex(first, count, values);
    if (result != DataError::NoError)
        return result;
    mOperator.NotifyDataSize(size);
    // The upstream may change count and fills the vector itself, so the loop is bound by the
    // smaller of the two and cannot run past the end of the vector.
    const unsigned int n = std::min(count, unsigned(values.size()));
    // Overwriting values with smoothed ones does not disturb the points that follow, because
    // SmoothPoint takes its window from the cache of raw values and not from this vector.
    for (unsigned int k = 0; k < n; ++k)
        result = SmoothPoint(first + k, size, values[int(k)]);
    return result;
}

DataError::Enum ZSmoothAdapter::GetDataByIndependentVar(const ZDataValue& x, unsigned int& index, ZDataValue& value)
{
    if (!mUpstreamReader)
        return DataError::NoDataConnection;
    const DataError::Enum result = mUpstreamReader->GetDataByIndependentVar(x, index, value);
    if (result != DataError::NoError)
        return result;
    // The first read serves to find the index. The value is then read again by that index, which
    // is where it gets smoothed.
    return GetDataAtIndex(index, value);
}

DataError::Enum ZSmoothAdapter::GetCurrentDataValue(ZDataValue& value)
{
    const unsigned int size = GetDataSize();
    // Without this check, size - 1 would wrap to the largest unsigned number.
    if (size == 0)
        return DataError::UndefinedResult;
    return GetDataAtIndex(size - 1, value);
}

DataError::Enum ZSmoothAdapter::SmoothPoint(unsigned int index, unsigned int size, ZDataValue& value)
{
    int left = 0;
    int right = 0;
    if (!mOperator.GetNumLeftRightSuggestion(index, size, left, right))
        return DataError::NoError;
    // Both ends belong to the window: index 10 with left 2 and right 2 gives 8 to 12, five values.
    // The operator must not suggest a left larger than index, or first would wrap.
    const unsigned int first = index - unsigned(left);
    const unsigned int last = index + unsigned(right);
    const DataError::Enum result = RetrieveDataValuesForSmoothing(first, last);
    if (result != DataError::NoError)
        return result;
    // The cache may hold more than the window, and holds less where the
    // upstream delivered less than asked: then the value stays raw.
    unsigned int cachedFirst = 0;
    unsigned int cachedEnd = 0;
    // cachedEnd is one past the last cached index while last is inside the window, hence >= here.
    if (!mCache.GetIndexRange(cachedFirst, cachedEnd) || first < cachedFirst || last >= cachedEnd)
        return DataError::NoError;
    // The pointer is moved to the window's first value: with a cache that starts at 6 and a window
    // that starts at 8, it skips two values.
    value = mOperator.Smooth(index, left, right, mCache.GetData() + (first - cachedFirst), size_t(last - first) + 1);
    return DataError::NoError;
}

DataError::Enum ZSmoothAdapter::RetrieveDataValuesForSmoothing(unsigned int first, unsigned int last)
{
    bool needed = false;
    // The indices are this method's own copies, so narrowing them to the missing part leaves the
    // window in SmoothPoint as it was. The test first > last keeps the count below from wrapping.
    if (!mCache.AdjustIndicesForAppend(first, last, needed) || !needed || first > last)
        return DataError::NoError;
    unsigned int count = last - first + 1;
    QVector<ZDataValue> values;
    const DataError::Enum result = mUpstreamReader->GetDataRangeAtIndex(first, count, values);
    if (result == DataError::NoError)
        mCache.AppendDataValues(first, std::vector<ZDataValue>(values.cbegin(), values.cend()));
    return result;
}

// ---- changes ----

void ZSmoothAdapter::OnDataValuesChanged(ZData::IDataRead&, ZData::ZDataChangedEventArgs& args)
{
    // Cached raw values stay true only while values are added after them.
    if (args.mAction != ZData::DataValueChangeAction::Appended)
        ClearCache();
    const unsigned int size = GetDataSize();
    if (size == 0 || !DataValuesChanged.HasDelegates())
        return;
    // With a half width of 2 and 100 points, a change of 10 to 12 is told as 8 to 14, a first
    // index of 1 becomes 0 and a last index of 98 becomes 99. The sum is made in 64 bits so that a
    // very large last index cannot overflow. The return above keeps size - 1 from wrapping for
    // empty data.
    args.mFirstIndex = args.mFirstIndex > mHalfWidth ? args.mFirstIndex - mHalfWidth : 0;
    args.mLastIndex = unsigned(std::min<quint64>(quint64(args.mLastIndex) + mHalfWidth, size - 1));
    DataValuesChanged.Raise(*this, args);
}

void ZSmoothAdapter::InsertAdapter(ZDataAdapter* upstream)
{
    // Another upstream has other values.
    ClearCache();
    ZDataAdapter::InsertAdapter(upstream);
}

// ---- kind, token, persistence ----

ZAdapterToken ZSmoothAdapter::GetAdapterToken() const
{
    ZAdapterToken token = PlainAdapterToken(ZData::DataAdapterType::Smooth);
    // The span is part of the token, so smoothing adapters with different spans give different
    // tokens.
    token.mParameter1 = mSpan;
    return token;
}

void ZSmoothAdapter::SetAdapterParameter1(const QVariant& value)
{
    bool ok = false;
    const unsigned int span = value.toUInt(&ok);
    if (ok)
        SetSpan(span);
}

void ZSmoothAdapter::Save(QDomElement& element)
{
    ZDataAdapter::Save(element);
    element.setAttribute(kCount, QString::number(mSpan));
}

void ZSmoothAdapter::Open(QDomElement& element)
{
    ZDataAdapter::Open(element);
    if (!element.hasAttribute(kCount))
        return;
    const int span = element.attribute(kCount).toInt();
    // A text that is not a number reads as 0 and, like a negative one, leaves the span as it was.
    // The check comes before the cast, which would turn -3 into a huge span.
    if (span > 0)
        SetSpan(unsigned(span));
}
