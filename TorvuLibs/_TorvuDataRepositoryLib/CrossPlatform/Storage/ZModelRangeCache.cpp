/*
 * Computes the points of a fixed range from begin, end, increment and step count, and finds the
 * index of a value by the reverse arithmetic. The constructors or Open settle these numbers;
 * reads, lookups and the range check only use them, and excluding or including points touches
 * nothing but the attribute list. A range of mSteps steps has mSteps + 1 points, so mSteps is
 * itself the last valid index, and that last point is treated apart from the others. Text reads
 * are handed to ZStorageReadAs together with this object.
 */
#include "Storage/ZModelRangeCache.h"
#include "Storage/ZAttributeListElement.h"
#include "Storage/ZStorageReadAs.h"

#include "Enumerations/ZDataFixedIDs.h"
#include "Xml/DomUtils.h"

#include <QDomElement>

#include <algorithm>
#include <cmath>

using ZData::DataError;

namespace {

// These names are part of the saved form; Save and Open must use the same ones, and renaming one
// makes stored ranges lose that number.
const QString kBegin = QStringLiteral("ModelRangeCacheBegin");
const QString kEnd = QStringLiteral("ModelRangeCacheEnd");
const QString kSteps = QStringLiteral("ModelRangeCacheSteps");
const QString kIncrement = QStringLiteral("ModelRangeCacheInc");
const QString kEpsilon = QStringLiteral("CacheEpsilon");
const QString kLastIsEnd = QStringLiteral("ModelRangeCacheLastValueIsEnd");

// An index computed from a double, or none when it is not a number or out of range.
bool ToIndex(double q, quint32& index)
{
    // Written as a negation so that NaN, for which both comparisons are false, is turned away too.
    if (!(q >= -4294967296.0 && q < 4294967296.0))
        return false;
    // Drops the fraction toward zero: 2.9 gives 2 and -0.4 gives 0. The way through qint64 matters
    // because casting a double of -1 or less straight to an unsigned type is undefined.
    index = quint32(qint64(std::trunc(q)));
    return true;
}

} // namespace

// The other members keep their zeros, which make a single point at 0.
ZModelRangeCache::ZModelRangeCache() : mEpsilon(ZData::MaxMeasurementResolution) {}

ZModelRangeCache::ZModelRangeCache(double begin, double end, unsigned int steps)
    : mBegin(begin), mEnd(end), mSteps(steps), mEpsilon(ZData::MaxMeasurementResolution)
{
    // Steps are gaps: 0 to 10 in 4 steps gives the increment 2.5 and five points. With 0 steps the
    // division is skipped and the single point reads as end.
    if (steps > 0)
        mIncrement = (end - begin) / steps;
    else
        mLastValueIsEnd = true;
}

ZModelRangeCache::ZModelRangeCache(double begin, double end, double increment)
    : mBegin(begin), mEnd(end), mEpsilon(ZData::MaxMeasurementResolution)
{
    // Positive only where the increment leads from begin toward end: 10 down to 0 by -2 gives 20,
    // by 2 it gives -20. NaN fails both tests below.
    const double product = (end - begin) * increment;
    if (product > 0 && std::isfinite(end)) {
        mIncrement = increment;
        // Only whole steps count: 0 to 10 by 3 gives 3 steps, with a rest of 1 before end.
        const double steps = std::trunc((end - begin) / increment);
        // The cap keeps mSteps + 1, the number of points, within an unsigned int.
        mSteps = steps < 4294967295.0 ? unsigned(steps) : 4294967294u;
        // One decimal place finer than the digit count of the increment: a count of 2 gives 0.001.
        mEpsilon = std::pow(10.0, -(ZDoubleHelper::GetNumberOfSignificantDigits(increment) + 1));
    } else if (product > 0) {
        // With an infinite end no step count can be worked out, so the range becomes two points,
        // begin and end, and the increment is kept for lookups.
        mIncrement = increment;
        mSteps = 1;
        mLastValueIsEnd = true;
    } else {
        // The increment is zero or leads away from end, or the range has no length; mIncrement
        // stays 0, so nothing may divide by it.
        mSteps = 1;
        mLastValueIsEnd = increment == 0.0;
    }
}

// Index 0 reads begin because the increment stays 0, and index 1 reads end because of the flag.
ZModelRangeCache::ZModelRangeCache(double begin, double end)
    : mBegin(begin), mEnd(end), mSteps(1), mEpsilon(ZData::MaxMeasurementResolution), mLastValueIsEnd(true)
{
}

void ZModelRangeCache::GetDataAtLastIndex(ZDataValue& value) const
{
    double last = mEnd;
    // Without the flag, end is only a limit. For 0 to 10 by 3, c is 9 and end lies 1 above it,
    // more than mEpsilon, so 9 is read; where the two agree within mEpsilon, end is given without
    // the rounding error of c.
    if (!mLastValueIsEnd) {
        const double c = mBegin + double(mSteps) * mIncrement;
        if (mEnd - c > mEpsilon)
            last = c;
    }
    value = ZDataValue(last);
    mAttributes.ApplyAttributes(mSteps, value);
}

DataError::Enum ZModelRangeCache::GetDataAtIndex(unsigned int index, ZDataValue& value) const
{
    // An index equal to mSteps is still valid. The value is emptied so that a failed read leaves
    // no old number behind.
    if (index > mSteps) {
        value.SetEmpty();
        return DataError::InvalidIndex;
    }
    if (index == mSteps) {
        GetDataAtLastIndex(value);
        return DataError::NoError;
    }
    // Multiplying anew for each index keeps rounding errors from adding up along the range.
    value = ZDataValue(mBegin + double(index) * mIncrement);
    mAttributes.ApplyAttributes(index, value);
    return DataError::NoError;
}

DataError::Enum ZModelRangeCache::GetDataAtIndex(unsigned int index, ZStringValue& value) const
{
    return ZStorageReadAs::Value<ZDataValue>(*this, index, value);
}

DataError::Enum ZModelRangeCache::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                      QVector<ZDataValue>& values) const
{
    if (first > mSteps)
        return DataError::InvalidIndex;
    if (first == mSteps) {
        count = 1;
        values.resize(1);
        GetDataAtLastIndex(values[0]);
        return DataError::NoError;
    }
    // Clips to the points that are left: with mSteps 4, first 3 and count 10 the read gives 2. The
    // sum is taken in 64 bits so that it cannot wrap.
    count = unsigned(std::min<quint64>(count, quint64(mSteps) + 1 - first));
    values.resize(int(count));
    for (unsigned int i = 0; i < count; ++i)
        values[int(i)] = ZDataValue(mBegin + double(first + i) * mIncrement);
    if (count && first + count - 1 == mSteps)
        values[int(count) - 1] = ZDataValue(mEnd);
    // Has to come last, because the assignments above replace whole values and would drop the
    // bits.
    mAttributes.ApplyAttributes(first, values);
    return DataError::NoError;
}

DataError::Enum ZModelRangeCache::GetDataRangeAtIndex(unsigned int first, unsigned int& count,
                                                      QVector<ZStringValue>& values) const
{
    return ZStorageReadAs::Range<ZDataValue>(*this, first, count, values);
}

quint32 ZModelRangeCache::GetIndexOfData(const ZDataValue& value)
{
    const double x = value.GetValue();
    // NaN would pass the test for being outside, since its comparisons are all false.
    if (std::isnan(x))
        return kNoIndex;
    // The bounds change places for a falling range; both ends belong to it.
    const bool outside = mEnd > mBegin ? (x < mBegin || x > mEnd) : (x < mEnd || x > mBegin);
    if (outside)
        return kNoIndex;
    if (mIncrement == 0.0)
        return 0;
    quint32 index = kNoIndex;
    // The added 0.5 turns truncation into rounding to the nearest point: with begin 0 and
    // increment 2.5, the value 6 gives 2.4 + 0.5 = 2.9 and so index 2.
    return ToIndex((x - mBegin) / mIncrement + 0.5, index) ? index : kNoIndex;
}

// Rounds as GetIndexOfData does but tests no bounds, so the index may lie past the last point: 0
// to 10 by 2.5 gives 8 for the value 20.
quint32 ZModelRangeCache::GetIndexOfAnyData(const ZDataValue& value)
{
    if (mIncrement == 0.0)
        return 0;
    quint32 index = kNoIndex;
    return ToIndex((value.GetValue() - mBegin) / mIncrement + 0.5, index) ? index : kNoIndex;
}

quint32 ZModelRangeCache::GetNearestIndexOfAnyData(const ZDataValue& value, bool next, bool mustExist)
{
    // The grid point at or below the value, found as an interval storage finds it.
    const double x = value.GetValue();
    const double d = x - mBegin;
    // The tolerance pushes the distance away from zero, so a value just short of a grid point
    // counts as on it: distance 0.295, tolerance 0.01 and increment 0.1 give 3.05 and not 2.95.
    const double q = d >= 0 ? (d + mEpsilon) / mIncrement : (d - mEpsilon) / mIncrement;
    // A negative quotient lies before begin. The upper limit leaves room for the ++k below.
    if (!ZDoubleHelper::IsValid(q) || ZDoubleHelper::Compare(q, 0.0, ZData::MaxMeasurementEpsilon) < 0
        || ZDoubleHelper::Compare(q, 4294967294.0, ZData::MaxMeasurementEpsilon) > 0)
        return kNoIndex;
    quint32 k = quint32(std::max(0.0, std::trunc(q)));
    // Moves up to the following point unless the value is on the grid already: with begin 0 and
    // increment 2.5, the value 6 goes from index 2 to 3, while 5 stays at 2.
    if (next && ZDoubleHelper::Compare(mBegin + double(k) * mIncrement, x, mEpsilon) != 0)
        ++k;
    // Without mustExist an index past the last point is handed back as it is.
    if (mustExist && k > mSteps)
        return kNoIndex;
    return k;
}

DataError::Enum ZModelRangeCache::ExcludeDataRange(unsigned int first, unsigned int count,
                                                   QVector<IncludeExcludeRecoveryRec>& records)
{
    if (count == 0 || first > mSteps)
        return DataError::InvalidIndex;
    // The end is inclusive and clipped to the last index: first 2 and count 100 with mSteps 4
    // cover 2 to 4. The 64-bit sum keeps a huge count from wrapping; a count of 0 was refused
    // above because it has no last index.
    mAttributes.Exclude(first, unsigned(std::min<quint64>(quint64(first) + count - 1, mSteps)), records);
    return DataError::NoError;
}

DataError::Enum ZModelRangeCache::IncludeDataRange(unsigned int first, unsigned int count,
                                                   QVector<IncludeExcludeRecoveryRec>& records)
{
    if (count == 0 || first > mSteps)
        return DataError::InvalidIndex;
    mAttributes.Include(first, unsigned(std::min<quint64>(quint64(first) + count - 1, mSteps)), records);
    return DataError::NoError;
}

DataError::Enum ZModelRangeCache::IsValueInRange(const ZDataValue& value) const
{
    if (!value.IsValid())
        return DataError::InvalidValue;
    const double x = value.GetValue();
    // Ordering the ends first lets one test serve rising and falling ranges.
    const double low = std::min(mBegin, mEnd), high = std::max(mBegin, mEnd);
    return x >= low && x <= high ? DataError::NoError : DataError::InputValueOutOfRange;
}

IDataStorage* ZModelRangeCache::Clone()
{
    // The caller owns the new object. Members are copied one by one, so a new member has to be
    // added here as well as in Save and Open.
    auto* clone = new ZModelRangeCache();
    clone->mBegin = mBegin;
    clone->mEnd = mEnd;
    clone->mIncrement = mIncrement;
    clone->mSteps = mSteps;
    clone->mEpsilon = mEpsilon;
    clone->mLastValueIsEnd = mLastValueIsEnd;
    clone->mAttributes = mAttributes;
    return clone;
}

void ZModelRangeCache::Save(QDomElement& element)
{
    DomUtils::WriteDouble(element, kBegin, mBegin);
    DomUtils::WriteDouble(element, kEnd, mEnd);
    DomUtils::WriteInt(element, kSteps, mSteps);
    DomUtils::WriteDouble(element, kIncrement, mIncrement);
    DomUtils::WriteDouble(element, kEpsilon, mEpsilon);
    // Without it a reopened two-point range would read its begin twice.
    DomUtils::WriteBool(element, kLastIsEnd, mLastValueIsEnd);
    ZAttributeListElement::Save(mAttributes, element);
}

void ZModelRangeCache::Open(QDomElement& element)
{
    double begin = 0.0, end = 0.0, increment = 0.0, epsilon = ZData::MaxMeasurementResolution;
    unsigned int steps = 0;
    DomUtils::ReadDouble(element, kBegin, begin);
    DomUtils::ReadDouble(element, kEnd, end);
    DomUtils::ReadInt(element, kSteps, steps);
    DomUtils::ReadDouble(element, kIncrement, increment);
    // A stored range without a tolerance gets the default, whatever the failed read left in the
    // variable.
    if (!DomUtils::ReadDouble(element, kEpsilon, epsilon))
        epsilon = ZData::MaxMeasurementResolution;
    mBegin = begin;
    mEnd = end;
    mIncrement = increment;
    // The last value is mSteps + 1 values away; a saved count of 2^32 values cannot be addressed.
    mSteps = std::min(steps, 0xFFFFFFFEu);
    mEpsilon = epsilon;
    DomUtils::ReadBool(element, kLastIsEnd, mLastValueIsEnd);
    ZAttributeListElement::Open(mAttributes, element);
}
